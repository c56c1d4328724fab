#include "SidebarTestBed.h"

#include "sidebar/NewProjectForm.h"
#include "sidebar/NewProjectSheet.h"
#include "sidebar/ProjectListView.h"
#include "sidebar/ProjectRow.h"
#include "support/LogCapture.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>

namespace {

ProjectContainer projectAt(const QString& id, const QString& name, const QString& folder) {
  ProjectContainer p;
  p.id = id;
  p.name = name;
  p.folderPath = folder;
  return p;
}

TEST(NewProjectForm, PathsTargetsAndRefusals) {
  const QString home = QStringLiteral("/home/ann");
  EXPECT_EQ(NewProjectForm::normalizedPath("~/Docs/Q3/", home), "/home/ann/Docs/Q3");
  EXPECT_EQ(NewProjectForm::normalizedPath("/", home), "/");
  EXPECT_EQ(NewProjectForm::normalizedPath("", home), "");
  EXPECT_EQ(NewProjectForm::displayPath("/home/ann/Docs", home), "~/Docs");
  EXPECT_EQ(NewProjectForm::trimBlanks(" \t名 字\t "), "名 字");

  EXPECT_TRUE(NewProjectForm::isRefusedFolder("/", home));
  EXPECT_TRUE(NewProjectForm::isRefusedFolder("/home/ann/", home));
  EXPECT_TRUE(NewProjectForm::isRefusedFolder("~", home));
  for (const char* system : {"/tmp", "/tmp/", "/run", "/var", "/dev", "/proc", "/sys",
                             "/tmp/project", "/home", "/home/bob", "/etc", "/usr/share"})
    EXPECT_TRUE(NewProjectForm::isRefusedFolder(system, home)) << system;
  EXPECT_FALSE(NewProjectForm::isRefusedFolder("/home/ann/Docs", home));
  EXPECT_FALSE(NewProjectForm::isRefusedFolder("/media/usb", home));

  const ProjectContainers projects{projectAt("p1", "财报", "/home/ann/Docs/Q3/"),
                                   projectAt("p2", "周报", "~/Weekly")};
  NewProjectForm form;
  form.pickedFolder = "/home/ann/Docs/Q3";
  EXPECT_EQ(form.existingProjectName(projects, home), QStringLiteral("财报"));
  form.pickedFolder = "/home/ann/Weekly";
  EXPECT_EQ(form.existingProjectName(projects, home), QStringLiteral("周报"));
  EXPECT_FALSE(form.canCreate(projects, home));

  NewProjectForm fresh;
  EXPECT_EQ(fresh.footerHint({}, home), QStringLiteral("先选一个文件夹"));
  fresh.switchSource(NewProjectForm::Source::newFolder);
  EXPECT_EQ(fresh.name, "新项目");
  fresh.name = "  ";
  fresh.parentDir = "/home/ann/Documents";
  EXPECT_EQ(fresh.footerHint({}, home), QStringLiteral("先给项目起个名"));
  fresh.name = " Q4 ";
  EXPECT_EQ(fresh.targetFolder(), "/home/ann/Documents/Q4");
  EXPECT_FALSE(fresh.footerHint({}, home));
  EXPECT_TRUE(fresh.canCreate({}, home));

  NewProjectForm picked;
  picked.pickFolder("/data/sales/");
  EXPECT_EQ(picked.name, "sales");
  picked.name = "我的";
  picked.pickFolder("/data/other");
  EXPECT_EQ(picked.name, "我的") << "a typed name stays";
  // The default name of a new folder gives way to the picked folder's, as an empty one does.
  NewProjectForm defaulted;
  defaulted.switchSource(NewProjectForm::Source::newFolder);
  defaulted.pickFolder("/data/sales");
  EXPECT_EQ(defaulted.name, "sales");
  picked.name = " ";
  EXPECT_EQ(picked.footerHint({}, home), QStringLiteral("还差项目名"));

  NewProjectForm wholeHome;
  wholeHome.pickFolder(home);
  EXPECT_FALSE(wholeHome.canCreate({}, home)) << "the home folder itself is refused";
}

TEST(NewProjectForm, SameNamedFolderCountsOnlyWithVisibleEntries) {
  QTemporaryDir parent{QDir::homePath() + QStringLiteral("/parent-XXXXXX")};
  NewProjectForm form;
  form.switchSource(NewProjectForm::Source::newFolder);
  form.parentDir = parent.path();
  form.name = "Q3";
  EXPECT_FALSE(form.targetFolderNotEmpty());
  QDir(parent.path()).mkpath("Q3/.velto");
  EXPECT_FALSE(form.targetFolderNotEmpty()) << "hidden entries only";
  QFile visible(parent.filePath("Q3/data.csv"));
  ASSERT_TRUE(visible.open(QIODevice::WriteOnly));
  visible.close();
  EXPECT_TRUE(form.targetFolderNotEmpty());
}

class NewProjectSheetTest : public SidebarTestBed {
 protected:
  void SetUp() override {
    SidebarTestBed::SetUp();
    ASSERT_TRUE(work.isValid());
    sheet = std::make_unique<NewProjectSheet>(*containers, ThemeManager::shared(),
                                              [this](const QString& name, const QString& folder) {
                                                created.append(name + QLatin1Char('|') + folder);
                                              });
    sheet->setHomeFolder(work.filePath("home"));
    sheet->setFolderChooser([this](bool, const QString&) { return nextChoice; });
  }

  QTemporaryDir work{QDir::homePath() + QStringLiteral("/work-XXXXXX")};
  std::unique_ptr<NewProjectSheet> sheet;
  std::optional<QString> nextChoice;
  QStringList created;
};

TEST_F(NewProjectSheetTest, TheSheetKeepsItsWidthAndGrowsInHeight) {
  sheet->show();
  EXPECT_EQ(sheet->windowTitle(), QStringLiteral("新建项目"));
  EXPECT_EQ(sheet->minimumWidth(), 540);
  EXPECT_EQ(sheet->maximumWidth(), 540);
  EXPECT_EQ(sheet->maximumHeight(), QWIDGETSIZE_MAX);
  const int least = sheet->minimumHeight();
  sheet->resize(540, least + 200);
  EXPECT_EQ(sheet->height(), least + 200);
  for (const auto& [mode, name] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    ThemeManager::shared().setThemeMode(mode);
    NewProjectSheet shown(*containers, ThemeManager::shared(), {});
    shown.show();
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) continue;
    QDir().mkpath(dir);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.grab().save(
        QDir(dir).filePath(QStringLiteral("new-project-sheet-%1.png").arg(QLatin1String(name)))));
  }
  ThemeManager::shared().setThemeMode(ThemeMode::light);
}

TEST_F(NewProjectSheetTest, CreatesInAnExistingFolderWithItsNotes) {
  QDir().mkpath(work.filePath("Q3"));
  QFile sample(work.filePath("Q3/report.xlsx"));
  ASSERT_TRUE(sample.open(QIODevice::WriteOnly));
  sample.close();
  nextChoice = work.filePath("Q3");
  sheet->chooseFolder();
  EXPECT_EQ(sheet->form().name, "Q3");
  EXPECT_EQ(sheet->previewText(), "正在看这个文件夹里有什么…");
  ASSERT_TRUE(waitUntil([&] { return !sheet->isPreviewing(); }));
  EXPECT_EQ(sheet->previewText(), "1 个文件");
  sheet->goalField()->setPlainText(QStringLiteral("盯住毛利率"));

  LogCapture log(QStringLiteral("Project"));
  sheet->create();
  EXPECT_EQ(created, QStringList{"Q3|" + work.filePath("Q3")});
  QFile notes(work.filePath("Q3/.velto/instructions.md"));
  ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(notes.readAll()).contains("盯住毛利率"));
  ASSERT_EQ(log.messages().size(), 1);
  EXPECT_TRUE(log.messages().first().startsWith("建项目落说明 wrote=true file="));
}

TEST_F(NewProjectSheetTest, TheParentFolderDialogAsksWhereToPutTheProject) {
  sheet->setFolderChooser({});
  sheet->setSource(NewProjectForm::Source::newFolder);
  QDir().mkpath(work.filePath("place"));
  QString accept;
  QString title;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_TRUE(dialog);
    accept = dialog->labelText(QFileDialog::Accept);
    title = dialog->windowTitle();
    dialog->selectFile(work.filePath("place"));
    static_cast<QDialog*>(dialog)->accept();
  });
  sheet->chooseParentDir();
  EXPECT_EQ(accept, QStringLiteral("放在这里"));
  EXPECT_EQ(title, QStringLiteral("选择新项目文件夹要放在哪个目录下"));
  EXPECT_EQ(sheet->form().parentDir, work.filePath("place"));
}

TEST_F(NewProjectSheetTest, AFolderThatCannotBeMadeStopsWithTheError) {
  QFile blocker(work.filePath("notAFolder"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  sheet->setSource(NewProjectForm::Source::newFolder);
  nextChoice = work.filePath("notAFolder");
  sheet->chooseParentDir();
  sheet->nameField()->setText(QStringLiteral("Q3"));
  sheet->form().name = QStringLiteral("Q3");
  ASSERT_TRUE(sheet->form().canCreate(containers->projects(), work.filePath("home")));
  sheet->create();
  EXPECT_TRUE(created.isEmpty()) << "nothing is registered";
  EXPECT_TRUE(sheet->noticeText().startsWith("无法创建文件夹"))
      << sheet->noticeText().toStdString();
  EXPECT_FALSE(sheet->form().creating) << "the user may pick another place";
}

TEST_F(NewProjectSheetTest, RefusesTheHomeFolderAndBoundFolders) {
  QDir().mkpath(work.filePath("home"));
  nextChoice = work.filePath("home");
  sheet->chooseFolder();
  EXPECT_FALSE(sheet->createEnabled());
  EXPECT_TRUE(sheet->noticeText().contains("主目录")) << sheet->noticeText().toStdString();

  containers->setProjects({projectAt("p1", "财报", work.filePath("Q3") + "/")});
  nextChoice = work.filePath("Q3");
  sheet->chooseFolder();
  EXPECT_FALSE(sheet->createEnabled());
  EXPECT_EQ(sheet->noticeText(),
            "这个文件夹已经是项目「财报」。换一个文件夹，或直接去那个项目里开会话。");
  EXPECT_EQ(sheet->footerHintText(), "");
}

TEST_F(NewProjectSheetTest, ANewerPickSupersedesTheRunningPreview) {
  QDir().mkpath(work.filePath("A"));
  QDir().mkpath(work.filePath("B"));
  for (const char* name : {"B/one.txt", "B/two.txt"}) {
    QFile f(work.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  int settled = 0;
  QObject::connect(sheet.get(), &NewProjectSheet::previewSettled, [&] { ++settled; });
  sheet->loadPreview(work.filePath("A"));
  sheet->loadPreview(work.filePath("B"));
  ASSERT_TRUE(waitUntil([&] { return settled == 2; }));
  ASSERT_TRUE(sheet->preview());
  EXPECT_EQ(sheet->preview()->total, 2);
}

}  // namespace

namespace {

TEST_F(NewProjectSheetTest, TheProjectsListRegistersWhatTheSheetHandsBack) {
  QDir().mkpath(work.filePath("Sales"));
  fake.on("POST", QStringLiteral("/api/native/containers"),
          FakeReply::json(QJsonObject{{"id", "p7"},
                                      {"type", "project"},
                                      {"name", "Sales"},
                                      {"folder_path", work.filePath("Sales")}}));
  ProjectListView list(environment());
  list.show();
  NewProjectSheet* opened = list.openNewProjectSheet();
  ASSERT_TRUE(opened);
  opened->setFolderChooser(
      [&](bool, const QString&) { return std::optional<QString>(work.filePath("Sales")); });
  opened->chooseFolder();
  opened->create();
  ASSERT_TRUE(waitUntil([&] { return state->openedProjectId() == QStringLiteral("p7"); }));
  EXPECT_TRUE(state->showingProjectsCenter());
  const auto posts = requestsTo("POST", "/api/native/containers");
  ASSERT_EQ(posts.size(), 1);
  EXPECT_EQ(posts.first().json().value("folder_path").toString(), work.filePath("Sales"));
  ASSERT_TRUE(waitUntil([&] { return list.rows().size() == 1; }));
  EXPECT_TRUE(list.rows().first()->isActive());
}

}  // namespace
