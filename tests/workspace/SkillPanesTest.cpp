// The skill panes against the fake service and the test's HOME: the custom skill form writing
// a skill folder byte for byte, the chat creator posting its one message and rendering every
// row kind from a scripted event stream, the installed skill editor listing, saving and
// deleting, and the custom skills tab moving between them. With VELTO_SKILL_SHOTS set to a
// folder, the tab, the form, the creator and the editor are saved there in light and dark.
#include "support/ClientRig.h"
#include "support/OutsideMarkup.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/KitChip.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitTextField.h"
#include "ui/SkillViewColors.h"
#include "ui/ThemeManager.h"
#include "workspace/skills/CustomSkillForm.h"
#include "workspace/skills/CustomSkillsTab.h"
#include "workspace/skills/ExistingSkillEditor.h"
#include "workspace/skills/MasterDetailLayout.h"
#include "workspace/skills/SkillChatCreator.h"
#include "workspace/skills/SkillStoreService.h"
#include "workspace/skills/SkillsFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <ostream>

// Rows read as text in a failure message.
void PrintTo(const SkillChatMessage& message, std::ostream* out) {
  *out << "{" << int(message.kind) << ", \"" << message.text.toStdString() << "\", \""
       << message.summary.toStdString() << "\", " << message.failed << "}";
}

namespace {

void savePaneShot(QWidget& widget, const QString& name) {
  const QString folder = qEnvironmentVariable("VELTO_SKILL_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

void setPaneTheme(bool dark) {
  ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
  ThemeManager::shared().updateTheme();
}

QByteArray readPaneBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writePaneBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The open alert or confirmation over `widget`'s window, if any.
KitConfirmSheet* openPaneSheet(QWidget* widget) {
  for (KitConfirmSheet* sheet : widget->window()->findChildren<KitConfirmSheet*>())
    if (sheet->isVisible() || !sheet->isHidden()) return sheet;
  return nullptr;
}

QString paneSheetTitle(KitConfirmSheet* sheet) {
  return sheet ? sheet->accessibleName() : QString();
}

QByteArray paneEvent(const QJsonObject& event) {
  return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

class SkillPanesTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    endpoint = std::make_unique<MovableEndpoint>(*client);
    store = std::make_unique<SkillStoreService>(*endpoint, session, *config);
    context =
        std::make_unique<SkillViewsContext>(SkillViewsContext{*store, *endpoint, session, *config});
  }
  void TearDown() override { setPaneTheme(false); }

  QString skillFolder(const QString& id) const { return SkillsFolder::skillPath(id); }

  // Fills the form with the documented example: a command skill with a script and two rows.
  static void fillExample(CustomSkillForm& form) {
    form.idField()->setText(QStringLiteral("Weather Report"));
    form.nameField()->setText(QStringLiteral("Weather"));
    form.descriptionEditor()->setPlainText(QStringLiteral("Look up the weather of a city"));
    form.scriptEditor()->setPlainText(QStringLiteral("echo $SKILL_CITY"));
    CustomSkillForm::ParameterRow city = form.addParameter();
    city.name->setText(QStringLiteral("city"));
    city.description->setText(QStringLiteral("City name"));
    CustomSkillForm::ParameterRow verbose = form.addParameter();
    verbose.name->setText(QStringLiteral("verbose"));
    verbose.type->setCurrentText(QStringLiteral("boolean"));
    verbose.required->setChecked(false);
  }

  QNetworkAccessManager session;
  std::unique_ptr<MovableEndpoint> endpoint;
  std::unique_ptr<SkillStoreService> store;
  std::unique_ptr<SkillViewsContext> context;
};

TEST_F(SkillPanesTest, TheFormWritesTheExampleSkillAndAnExecutableScriptByteForByte) {
  int closed = 0;
  auto* form = new CustomSkillForm(*context, [&] { ++closed; });
  form->show();
  EXPECT_FALSE(form->saveButton()->isEnabled()) << "no id and no name yet";
  fillExample(*form);
  ASSERT_TRUE(form->saveButton()->isEnabled());
  QPointer<CustomSkillForm> guard(form);
  form->saveButton()->click();

  EXPECT_EQ(form->saveError(), QString());
  const QString folder = skillFolder(QStringLiteral("weather-report"));
  EXPECT_EQ(readPaneBytes(folder + "/skill.yaml"),
            QByteArray("name: weather-report\n"
                       "description: Look up the weather of a city\n"
                       "execution_mode: command\n"
                       "command: bash run.sh\n"
                       "inputs:\n"
                       "  - name: city\n"
                       "    type: string\n"
                       "    description: City name\n"
                       "    required: true\n"
                       "  - name: verbose\n"
                       "    type: boolean\n"
                       "    required: false\n"));
  EXPECT_EQ(readPaneBytes(folder + "/run.sh"), QByteArray("#!/bin/bash\necho $SKILL_CITY"));
  struct stat script {};
  ASSERT_EQ(::stat(QFile::encodeName(folder + "/run.sh").constData(), &script), 0);
  EXPECT_EQ(script.st_mode & 07777, 0755u);
  EXPECT_TRUE(store->installedSkillIds().contains(QStringLiteral("weather-report")));

  KitConfirmSheet* saved = openPaneSheet(form);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(paneSheetTitle(saved), QStringLiteral("保存成功"));
  EXPECT_EQ(saved->accessibleDescription(),
            QStringLiteral("Skill 已保存到 ~/.velto/skills/weather-report/"));
  saved->confirmButton()->click();
  EXPECT_EQ(closed, 1);
  EXPECT_TRUE(waitUntil([&] { return guard.isNull(); })) << "the sheet deletes itself";

  // The same id again meets the folder just written and leaves it alone.
  CustomSkillForm again(*context, {});
  fillExample(again);
  again.scriptEditor()->setPlainText(QStringLiteral("#!/bin/sh\nexit 1"));
  again.save();
  EXPECT_EQ(again.saveError(),
            QStringLiteral("Skill ID \"weather-report\" 已存在，请使用不同的 ID"));
  EXPECT_EQ(readPaneBytes(folder + "/run.sh"), QByteArray("#!/bin/bash\necho $SKILL_CITY"));
}

TEST_F(SkillPanesTest, TheFormWritesOnlyTheChosenModeAndQuotesWhatYamlWouldMisread) {
  struct Case {
    QString typedId;
    QString description;
    bool http;
    QString method;
    QString error;  // empty: the save succeeds
    QString folder;
    QByteArray yaml;
  };
  const QList<Case> cases{
      {"!!!", "", false, "POST", "Skill ID 只能包含字母、数字和连字符", "", ""},
      {"Fetch It", "", true, "GET", "", "fetch-it",
       "name: fetch-it\ndescription: Fetcher\nexecution_mode: http\nurl: "
       "https://api.example.com/x\n"
       "method: GET\n"},
      {"post-it", "key: value #1\nsecond line", true, "POST", "", "post-it",
       "name: post-it\ndescription: \"key: value #1\\nsecond line\"\nexecution_mode: http\n"
       "url: https://api.example.com/x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typedId.toStdString());
    CustomSkillForm form(*context, {});
    form.idField()->setText(c.typedId);
    form.nameField()->setText(QStringLiteral("Fetcher"));
    form.descriptionEditor()->setPlainText(c.description);
    form.scriptEditor()->setPlainText(QStringLiteral("echo typed before the mode changed"));
    form.urlField()->setText(QStringLiteral("https://api.example.com/x"));
    if (c.http) form.setExecutionMode(SkillsFolder::SkillDefinition::Mode::http);
    form.setHttpMethod(c.method);
    form.save();
    EXPECT_EQ(form.saveError(), c.error);
    if (c.folder.isEmpty()) {
      EXPECT_FALSE(QFileInfo::exists(SkillsFolder::path())) << "a refused id writes nothing";
      continue;
    }
    EXPECT_EQ(readPaneBytes(skillFolder(c.folder) + "/skill.yaml"), c.yaml);
    EXPECT_FALSE(QFileInfo::exists(skillFolder(c.folder) + "/run.sh"));
  }
}

TEST_F(SkillPanesTest, TheCreatorPostsItsMessageAndRendersEveryRowKindFromTheStream) {
  client->setCachedToken(QStringLiteral("tok-1"));
  config->setTenantCode(QStringLiteral("tenant-1"));
  // "技" is E6 8A 80: its bytes arrive in two pieces.
  const QByteArray chunkWithHan =
      paneEvent(QJsonObject{{"type", "chunk"}, {"content", "技能已创建"}});
  const qsizetype split = chunkWithHan.indexOf("\xE6\x8A\x80") + 1;
  const QString longResult = QString(100, QLatin1Char('a')) + "\n" + QString(99, QLatin1Char('b'));
  fake.on(
      "POST", QStringLiteral("/api/native/chat/events"),
      FakeReply::stream(
          {
              paneEvent(QJsonObject{{"type", "status"}, {"content", "thinking"}}),
              paneEvent(QJsonObject{
                  {"type", "tool_call"},
                  {"tool_name", "file_ops"},
                  {"tool_input", QJsonObject{{"action", "write_file"}, {"path", "a/skill.yaml"}}}}),
              paneEvent(QJsonObject{{"type", "tool_call"},
                                    {"tool_name", "shell"},
                                    {"tool_input", QJsonObject{{"command", QString(100, 'c')}}}}),
              paneEvent(QJsonObject{{"type", "tool_result"}, {"content", "ERROR: disk full"}}),
              paneEvent(QJsonObject{{"type", "tool_result"}, {"content", longResult}}),
              "data:" +
                  QJsonDocument(QJsonObject{{"type", "chunk"}, {"content", "no space"}})
                      .toJson(QJsonDocument::Compact) +
                  "\n\n",
              paneEvent(QJsonObject{{"type", "chunk"}, {"content", "Hel"}}),
              paneEvent(QJsonObject{{"type", "chunk"}, {"content", ""}}),
              paneEvent(QJsonObject{{"type", "chunk"}, {"content", "lo"}}),
              chunkWithHan.left(split),
              chunkWithHan.mid(split),
              "data: {\"type\":\"chunk\",\"content\":\"crlf\"}\r\n\r\n",
              "data: {\"type\":\"chunk\",\"content\":\"never closed\"}\n",
          })
          // Each piece reaches the app on its own read.
          .pacedBy(std::chrono::milliseconds(15)));
  int created = 0;
  int cancelled = 0;
  SkillChatCreator creator(
      *context, [&] { ++created; }, [&] { ++cancelled; });
  creator.resize(640, 560);
  creator.show();
  creator.setInputText(QStringLiteral(" \n "));
  EXPECT_FALSE(creator.canSend()) << "blanks and line breaks are nothing to send";
  QTest::mouseClick(creator.exampleButtons().at(1), Qt::LeftButton);
  EXPECT_EQ(creator.inputText(), SkillChatCreator::examples().at(1));
  EXPECT_TRUE(creator.messages().isEmpty()) << "an example only fills the input";
  creator.setInputText(QStringLiteral("  创建一个技能 weather  \n"));
  ASSERT_TRUE(creator.canSend());
  creator.sendButton()->click();
  EXPECT_TRUE(creator.isRunning());
  EXPECT_FALSE(creator.cancelButton()->isVisible());
  EXPECT_EQ(creator.inputText(), QString());

  ASSERT_TRUE(waitUntil([&] { return created == 1; }));
  EXPECT_FALSE(creator.isRunning());
  EXPECT_FALSE(creator.runningRow()->isVisible());
  EXPECT_TRUE(creator.cancelButton()->isVisible());
  EXPECT_EQ(cancelled, 0);

  ASSERT_EQ(fake.requests().size(), 1);
  const RecordedRequest request = fake.requests().constFirst();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, QStringLiteral("/api/native/chat/events"));
  EXPECT_EQ(
      request.json(),
      (QJsonObject{{"messages", QJsonArray{QJsonObject{{"role", "user"},
                                                       {"content", "创建一个技能 weather"}}}}}));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("X-Client-OS"), "macos");
  expectCommonHeaders(request, QStringLiteral("tok-1"), QStringLiteral("tenant-1"));

  using Kind = SkillChatMessage::Kind;
  const QString shownResult =
      (QString(100, QLatin1Char('a')) + " " + QString(19, QLatin1Char('b')));
  const QList<SkillChatMessage> expected{
      {Kind::user, "创建一个技能 weather", {}, false},
      {Kind::toolCall, "file_ops", "write_file \u203A a/skill.yaml", false},
      {Kind::toolCall, "shell", QString(80, 'c'), false},
      {Kind::toolResult, "ERROR: disk full", {}, true},
      {Kind::toolResult, shownResult, {}, false},
      {Kind::assistant, "Hel", {}, false},
      {Kind::assistant, "lo", {}, false},
      {Kind::assistant, "技能已创建", {}, false},
  };
  EXPECT_EQ(creator.messages(), expected);
  QStringList rowKinds;
  for (QWidget* row : creator.messageRows()) rowKinds.append(row->objectName());
  EXPECT_EQ(rowKinds, (QStringList{"user", "toolCall", "toolCall", "toolResult", "toolResult",
                                   "assistant", "assistant", "assistant"}));
  QStringList shown;
  for (QLabel* text : creator.messageRows().at(1)->findChildren<QLabel*>())
    if (!text->text().isEmpty()) shown.append(text->text());
  EXPECT_EQ(shown, (QStringList{"file_ops", "write_file \u203A a/skill.yaml"}));

  for (const bool dark : {false, true}) {
    setPaneTheme(dark);
    SkillChatCreator examples(*context, {}, {});
    examples.resize(640, 620);
    examples.show();
    savePaneShot(examples,
                 dark ? "skill-chat-creator-examples-dark" : "skill-chat-creator-examples-light");
    int shotCreated = 0;
    SkillChatCreator rows(*context, [&] { ++shotCreated; }, {});
    rows.resize(640, 620);
    rows.show();
    rows.setInputText(QStringLiteral("创建一个技能 weather：输入城市名，返回今天的天气"));
    rows.send();
    ASSERT_TRUE(waitUntil([&] { return shotCreated == 1; }));
    savePaneShot(rows, dark ? "skill-chat-creator-rows-dark" : "skill-chat-creator-rows-light");
  }
}

TEST_F(SkillPanesTest, ACreatorRunThatEndedWithAnErrorStaysOpenShowingIt) {
  struct Case {
    QString name;
    std::function<void()> stage;
    QList<SkillChatMessage::Kind> kinds;
    QString error;
    qsizetype requests;
  };
  using Kind = SkillChatMessage::Kind;
  const QList<Case> cases{
      {"error event",
       [&] {
         fake.on("POST", QStringLiteral("/api/native/chat/events"),
                 FakeReply::stream({paneEvent(QJsonObject{{"type", "chunk"}, {"content", "开始"}}),
                                    paneEvent(QJsonObject{{"type", "error"}})}));
       },
       {Kind::user, Kind::assistant, Kind::error},
       "未知错误",
       1},
      {"no address",
       [&] { endpoint->base = QStringLiteral(""); },
       {Kind::user, Kind::error},
       "服务地址未配置",
       0},
      // Nothing listens on port 1 of this machine.
      {"refused connection",
       [&] { endpoint->base = QStringLiteral("http://127.0.0.1:1"); },
       {Kind::user, Kind::error},
       "连接失败：",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const qsizetype before = fake.requests().size();
    c.stage();
    int created = 0;
    SkillChatCreator creator(*context, [&] { ++created; }, {});
    bool ended = false;
    bool hadError = false;
    QObject::connect(&creator, &SkillChatCreator::runEnded, [&](bool error) {
      ended = true;
      hadError = error;
    });
    creator.setInputText(QStringLiteral("做一个技能"));
    creator.send();
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_TRUE(hadError);
    QList<Kind> kinds;
    for (const SkillChatMessage& message : creator.messages()) kinds.append(message.kind);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_TRUE(creator.messages().constLast().text.startsWith(c.error));
    EXPECT_EQ(creator.messageRows().constLast()->objectName(), QStringLiteral("error"));
    EXPECT_EQ(fake.requests().size() - before, c.requests);
    // Well past the half second after which a clean run reports its skill.
    QTest::qWait(SkillChatCreator::createdDelayMs * 3);
    EXPECT_EQ(created, 0) << "the creator stays open on its error";
    EXPECT_FALSE(creator.isRunning());
  }
}

TEST_F(SkillPanesTest, TheCreatorsStreamIsShownAsTextNeverAsMarkup) {
  fake.on("POST", QStringLiteral("/api/native/chat/events"),
          FakeReply::stream(
              {paneEvent(QJsonObject{{"type", "chunk"}, {"content", OutsideMarkup::sample()}}),
               paneEvent(QJsonObject{{"type", "error"}, {"message", OutsideMarkup::sample()}})}));
  SkillChatCreator creator(*context, [] {}, {});
  bool ended = false;
  QObject::connect(&creator, &SkillChatCreator::runEnded, [&](bool) { ended = true; });
  creator.setInputText(OutsideMarkup::sample(QStringLiteral("我的话")));
  creator.send();
  ASSERT_TRUE(waitUntil([&] { return ended; }));
  creator.resize(480, 600);
  creator.show();
  int shown = 0;
  EXPECT_EQ(OutsideMarkup::richLabels(creator, &shown), QStringList());
  EXPECT_GE(shown, 2) << "the user's message and the streamed reply reach labels";
}

TEST_F(SkillPanesTest, TheEditorListsSortsSavesOnlyChangesAndNeverWritesThePlaceholder) {
  const QString folder = skillFolder(QStringLiteral("notes"));
  writePaneBytes(folder + "/skill.yaml", "name: notes\n");
  writePaneBytes(folder + "/run.sh", "#!/bin/bash\necho hi\n");
  writePaneBytes(folder + "/README.md", "# Notes\n");
  writePaneBytes(folder + "/main.py", "print(1)\n");
  writePaneBytes(folder + "/CONFIG.YAML", "a: 1\n");
  writePaneBytes(folder + "/notes.yml", "b: 2\n");
  writePaneBytes(folder + "/data.json", "{}\n");
  writePaneBytes(folder + "/broken.txt", "\xFF\xFE not text");
  int saves = 0;
  int deletes = 0;
  ExistingSkillEditor editor(
      *context, {QStringLiteral("notes"), {}, QStringLiteral("user")}, [&] { ++saves; },
      [&] { ++deletes; });
  editor.resize(640, 480);
  editor.show();

  EXPECT_EQ(editor.files(), (QStringList{"skill.yaml", "CONFIG.YAML", "README.md", "broken.txt",
                                         "main.py", "run.sh"}));
  EXPECT_EQ(editor.fileTabs().size(), 6);
  EXPECT_EQ(editor.selectedFile(), QStringLiteral("skill.yaml"));
  EXPECT_EQ(editor.fileContent(), QStringLiteral("name: notes\n"));

  // Looking through files writes nothing.
  QTest::mouseClick(editor.fileTabs().at(3), Qt::LeftButton);
  EXPECT_EQ(editor.selectedFile(), QStringLiteral("broken.txt"));
  EXPECT_EQ(editor.fileContent(), ExistingSkillEditor::placeholderFor("broken.txt"));
  editor.saveButton()->click();
  EXPECT_EQ(paneSheetTitle(openPaneSheet(&editor)), QStringLiteral("未保存：无法读取 broken.txt"));
  openPaneSheet(&editor)->confirm();
  editor.selectFile(QStringLiteral("main.py"));
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(readPaneBytes(folder + "/broken.txt"), QByteArray("\xFF\xFE not text"));

  // An edit is saved on the way to the next tab, and announced.
  editor.setFileContent(QStringLiteral("print(2)\n"));
  QTest::mouseClick(editor.fileTabs().at(5), Qt::LeftButton);
  EXPECT_EQ(readPaneBytes(folder + "/main.py"), QByteArray("print(2)\n"));
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(paneSheetTitle(openPaneSheet(&editor)), QStringLiteral("已保存，重启 De Dirod 后生效"));
  openPaneSheet(&editor)->confirm();
  EXPECT_EQ(editor.selectedFile(), QStringLiteral("run.sh"));
  EXPECT_EQ(editor.fileContent(), QStringLiteral("#!/bin/bash\necho hi\n"));

  // The save button writes what is shown, keeping the script's mode.
  ::chmod(QFile::encodeName(folder + "/run.sh").constData(), 0755);
  editor.setFileContent(QStringLiteral("#!/bin/bash\necho bye\n"));
  editor.saveButton()->click();
  EXPECT_EQ(readPaneBytes(folder + "/run.sh"), QByteArray("#!/bin/bash\necho bye\n"));
  EXPECT_EQ(QFileInfo(folder + "/run.sh").permissions() & QFileDevice::ExeOwner,
            QFileDevice::ExeOwner);
  EXPECT_EQ(saves, 2);
  openPaneSheet(&editor)->confirm();

  for (const bool dark : {false, true}) {
    setPaneTheme(dark);
    ExistingSkillEditor shot(*context, {QStringLiteral("notes"), {}, QStringLiteral("user")}, {},
                             {});
    shot.resize(640, 480);
    shot.show();
    savePaneShot(shot, dark ? "skill-editor-dark" : "skill-editor-light");
  }
  setPaneTheme(false);

  // Deleting asks first; cancelling keeps the folder.
  editor.deleteButton()->click();
  KitConfirmSheet* ask = openPaneSheet(&editor);
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(paneSheetTitle(ask), QStringLiteral("确认删除技能「notes」？"));
  EXPECT_EQ(ask->accessibleDescription(), QStringLiteral("将删除 ~/.velto/skills/notes/ 整个目录"));
  ask->cancel();
  EXPECT_TRUE(QFileInfo::exists(folder));
  EXPECT_EQ(deletes, 0);
  editor.deleteButton()->click();
  openPaneSheet(&editor)->confirm();
  EXPECT_FALSE(QFileInfo::exists(folder));
  EXPECT_EQ(deletes, 1);
}

TEST_F(SkillPanesTest, TheEditorOfAFolderWithoutTextFilesShowsTheDefinitionAlone) {
  ExistingSkillEditor missing(*context, {QStringLiteral("gone"), {}, QStringLiteral("user")}, {},
                              {});
  EXPECT_EQ(missing.files(), QStringList{"skill.yaml"});
  EXPECT_TRUE(missing.fileTabs().isEmpty());
  EXPECT_EQ(missing.fileContent(), QStringLiteral("# 无法读取 skill.yaml\n"));
  // The placeholder of a file that is not there is not written either.
  missing.saveFile();
  EXPECT_FALSE(QFileInfo::exists(skillFolder(QStringLiteral("gone"))));

  ExistingSkillEditor outside(*context, {QStringLiteral(".."), {}, QStringLiteral("user")}, {}, {});
  outside.setFileContent(QStringLiteral("name: x\n"));
  outside.saveFile();
  EXPECT_FALSE(QFileInfo::exists(SkillsFolder::path() + "/skill.yaml"));
  EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/.velto/skill.yaml"));
}

TEST_F(SkillPanesTest, TheCustomTabMovesBetweenThePlaceholderTheCreatorAndTheEditor) {
  writePaneBytes(skillFolder("alpha") + "/skill.yaml", "name: alpha\ndescription: First\n");
  writePaneBytes(skillFolder("beta") + "/skill.yaml", "name: beta\n");
  int refreshes = 0;
  CustomSkillsTab tab(*context, {}, [&] { ++refreshes; });
  tab.resize(900, 560);
  tab.show();
  EXPECT_TRUE(tab.showsEmptyMessage());
  EXPECT_EQ(tab.layout()->detail()->objectName(), QStringLiteral("customSkillPlaceholder"));
  // Built in the light theme, its text follows a switch to dark.
  setPaneTheme(true);
  QLabel* emptyText = nullptr;
  for (QLabel* text : tab.findChildren<QLabel*>())
    if (text->text() == QStringLiteral("还没有自建技能")) emptyText = text;
  ASSERT_NE(emptyText, nullptr);
  EXPECT_EQ(emptyText->palette().color(QPalette::WindowText),
            SkillViewColors::forDarkMode(true).secondaryLabel);
  setPaneTheme(false);

  tab.newSkillButton()->click();
  EXPECT_FALSE(tab.showsEmptyMessage()) << "the creator shows the (empty) list";
  ASSERT_NE(tab.creator(), nullptr);
  tab.creator()->cancelButton()->click();
  EXPECT_TRUE(tab.showsEmptyMessage());
  EXPECT_EQ(tab.creator(), nullptr);
  EXPECT_EQ(refreshes, 0);

  tab.setCustomSkills({{"alpha", "First", "user"}, {"beta", "", "user"}});
  EXPECT_EQ(tab.skillList()->count(), 2);
  tab.newSkillButton()->click();
  tab.selectSkill(QStringLiteral("beta"));
  EXPECT_FALSE(tab.isCreatingNew()) << "choosing a skill closes the creator";
  ASSERT_NE(tab.editor(), nullptr);
  EXPECT_EQ(tab.editor()->skill().name, QStringLiteral("beta"));
  tab.selectSkill(QStringLiteral("alpha"));
  ASSERT_NE(tab.editor(), nullptr);
  EXPECT_EQ(tab.editor()->fileContent(), QStringLiteral("name: alpha\ndescription: First\n"));

  for (const bool dark : {false, true}) {
    setPaneTheme(dark);
    CustomSkillsTab shot(*context, {{"alpha", "First", "user"}, {"beta", "", "user"}}, {});
    shot.resize(900, 560);
    shot.show();
    savePaneShot(
        shot, dark ? "skill-custom-tab-empty-detail-dark" : "skill-custom-tab-empty-detail-light");
    shot.selectSkill(QStringLiteral("alpha"));
    QApplication::processEvents();
    savePaneShot(shot, dark ? "skill-custom-tab-editor-dark" : "skill-custom-tab-editor-light");
    CustomSkillsTab empty(*context, {}, {});
    empty.resize(900, 560);
    empty.show();
    savePaneShot(empty, dark ? "skill-custom-tab-empty-dark" : "skill-custom-tab-empty-light");

    auto* form = new CustomSkillForm(*context, {});
    fillExample(*form);
    form->resize(560, 760);
    form->show();
    QApplication::processEvents();
    savePaneShot(*form, dark ? "skill-custom-form-dark" : "skill-custom-form-light");
    form->setExecutionMode(SkillsFolder::SkillDefinition::Mode::http);
    form->setHttpMethod(QStringLiteral("GET"));
    form->urlField()->setText(QStringLiteral("https://api.example.com/weather"));
    QApplication::processEvents();
    savePaneShot(*form, dark ? "skill-custom-form-http-dark" : "skill-custom-form-http-light");
    delete form;
  }
  setPaneTheme(false);

  tab.editor()->deleteButton()->click();
  openPaneSheet(tab.editor())->confirm();
  EXPECT_FALSE(QFileInfo::exists(skillFolder("alpha")));
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(tab.selectedSkill(), std::nullopt);
  EXPECT_EQ(tab.layout()->detail()->objectName(), QStringLiteral("customSkillPlaceholder"));
}

// Text from the service or from disk that looks like markup is shown as the characters it is:
// the creator's rows, a listed skill's description and a question that quotes a name.
TEST_F(SkillPanesTest, OutsideTextThatLooksLikeMarkupIsShownAsText) {
  const QString markup = QStringLiteral("<b>bold</b><img src=\"/etc/x.png\">");
  fake.on("POST", QStringLiteral("/api/native/chat/events"),
          FakeReply::stream({paneEvent(QJsonObject{{"type", "chunk"}, {"content", markup}})}));
  SkillChatCreator creator(*context, {}, {});
  creator.setInputText(QStringLiteral("做一个技能"));
  creator.send();
  ASSERT_TRUE(waitUntil([&] { return !creator.isRunning(); }));
  CustomSkillsTab tab(*context, {{"x", markup, "user"}}, {});
  KitConfirmSheet sheet(&tab, {QStringLiteral("确认删除技能「") + markup + QStringLiteral("」？"),
                               markup, QStringLiteral("删除"), QStringLiteral("取消"), true});
  int shown = 0;
  for (QWidget* root : {static_cast<QWidget*>(&creator), static_cast<QWidget*>(&tab),
                        static_cast<QWidget*>(&sheet)})
    for (QLabel* text : root->findChildren<QLabel*>()) {
      if (!text->text().contains(markup)) continue;
      ++shown;
      EXPECT_EQ(text->textFormat(), Qt::PlainText) << text->text().toStdString();
    }
  EXPECT_GE(shown, 4);
}

}  // namespace
