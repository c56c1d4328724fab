// The skill centre offscreen against the fake service: the three lists it derives from the
// loaded skills, the built-in labels, the catalogue tab's category chips and search, the
// detail's sizes and dates, uninstall that asks first and shows a failed removal, and each
// segment with the reloads that follow a tenant switch. With VELTO_SKILL_SHOTS set to a folder,
// the segments and the catalogue detail are saved there in light and dark.
#include "SkillTestPackages.h"
#include "support/ClientRig.h"
#include "support/OutsideMarkup.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "workspace/skills/BuiltinSkillsTab.h"
#include "workspace/skills/CatalogTab.h"
#include "workspace/skills/CustomSkillsTab.h"
#include "workspace/skills/ExistingSkillEditor.h"
#include "workspace/skills/InstalledSkillsTab.h"
#include "workspace/skills/SkillCentreLists.h"
#include "workspace/skills/SkillCentreParts.h"
#include "workspace/skills/SkillChatCreator.h"
#include "workspace/skills/SkillDetailView.h"
#include "workspace/skills/SkillStoreService.h"
#include "workspace/skills/SkillStoreView.h"
#include "workspace/skills/SkillsFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

#include <sched.h>
#include <sys/mount.h>

#include <memory>

namespace {

void saveCentreShot(QWidget& widget, const QString& name) {
  const QString folder = qEnvironmentVariable("VELTO_SKILL_SHOTS");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Lets what was queued on the main thread run (deferred deletes, zero-delay timers).
void drainCentreQueue() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

void setCentreTheme(bool dark) {
  ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
  ThemeManager::shared().updateTheme();
}

// The centre in the light and the dark theme, as `name`-light and `name`-dark.
void saveCentreShotsInBothThemes(QWidget& widget, const QString& name) {
  for (const bool dark : {false, true}) {
    setCentreTheme(dark);
    drainCentreQueue();
    saveCentreShot(widget, name + (dark ? "-dark" : "-light"));
  }
  setCentreTheme(false);
}

QStringList centreNames(const QList<LoadedSkillInfo>& skills) {
  QStringList names;
  for (const LoadedSkillInfo& skill : skills) names.append(skill.name);
  return names;
}

enum class SkillOrigin { store, madeHere };

QByteArray readCentreFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeCentreSkill(const QString& id, const QString& description, SkillOrigin origin) {
  const QString folder = SkillsFolder::skillPath(id);
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile yaml(folder + QStringLiteral("/skill.yaml"));
  ASSERT_TRUE(yaml.open(QIODevice::WriteOnly));
  yaml.write("name: " + id.toUtf8() + "\ndescription: " + description.toUtf8() + "\n");
  if (origin == SkillOrigin::store)
    ASSERT_TRUE(SkillsFolder::markInstalledFromStore(folder, id, QStringLiteral("1.0.0")));
}

// The open sheet of that name over the window of `widget`, if any.
KitConfirmSheet* openCentreSheet(QWidget* widget, const QString& name) {
  for (auto* sheet : widget->window()->findChildren<KitConfirmSheet*>(name))
    if (sheet->isVisible()) return sheet;
  return nullptr;
}

// A folder the removal cannot take: a file system mounted inside it, in a mount namespace of
// this thread alone. None where the process may not mount.
class CentreBusyFolder {
 public:
  static std::unique_ptr<CentreBusyFolder> inside(const QString& folder, QString* whyNot) {
    const QString point = folder + QStringLiteral("/mounted");
    QDir().mkpath(point);
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("velto-busy", QFile::encodeName(point).constData(), "tmpfs", 0, "size=64k") != 0) {
      *whyNot = QStringLiteral("no private mount here: ") + qt_error_string(errno);
      return nullptr;
    }
    return std::unique_ptr<CentreBusyFolder>(new CentreBusyFolder(point));
  }
  ~CentreBusyFolder() { ::umount2(QFile::encodeName(point_).constData(), MNT_DETACH); }

 private:
  explicit CentreBusyFolder(QString point) : point_(std::move(point)) {}
  QString point_;
};

QJsonObject centreCatalogRecord(const QString& id, const QString& name, const QString& category,
                                const QString& description, const QStringList& tags,
                                const QString& author = {}) {
  return QJsonObject{{"id", id},
                     {"name", name},
                     {"category", category},
                     {"description", description},
                     {"tags", QJsonArray::fromStringList(tags)},
                     {"author", author},
                     {"version", "1.2.0"},
                     {"icon", "doc.richtext"},
                     {"packageSize", 1536},
                     {"updatedAt", "2024-05-01T08:30:00"},
                     {"minAgentVersion", "1.4.0"}};
}

class SkillCentreTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    endpoint = std::make_unique<MovableEndpoint>(*client);
    store = std::make_unique<SkillStoreService>(*endpoint, session, *config);
    context =
        std::make_unique<SkillViewsContext>(SkillViewsContext{*store, *endpoint, session, *config});
    setCentreTheme(false);
  }
  void TearDown() override {
    centre.reset();
    tab.reset();
    setCentreTheme(false);
  }

  void serveCatalog(const QJsonArray& skills) {
    fake.on("GET", QStringLiteral("/?action=skills_catalog"),
            FakeReply::envelope(QJsonObject{{"total", skills.size()}, {"skills", skills}}));
  }
  void serveDefaultCatalog() {
    serveCatalog(
        {centreCatalogRecord("pdf-merge", "PDF 合并", "办公", "把多个文件合成一个", {"pdf-tools"}),
         centreCatalogRecord("sheet", "表格助手", "", "Reads a Pdf table", {}),
         centreCatalogRecord("charts", "图表", "数据", "画图", {"viz"}, "PDF Corp"),
         centreCatalogRecord("notes", "笔记", "办公", " spaced text", {"memo"})});
  }
  SkillStoreView& showCentre() {
    centre = std::make_unique<SkillStoreView>(*context, ThemeManager::shared());
    centre->resize(900, 600);
    centre->show();
    return *centre;
  }
  // The centre on its catalogue tab, listing the one skill "weather"; none when it does not.
  CatalogTab* showWeatherCatalogue() {
    SkillStoreView& view = showCentre();
    serveCatalog({centreCatalogRecord("weather", "天气", "生活", "查天气", {})});
    view.selectTab(SkillStoreView::catalog);
    auto* catalog = qobject_cast<CatalogTab*>(view.content());
    if (!catalog || !waitUntil([&] { return catalog->listedIds() == QStringList{"weather"}; }))
      return nullptr;
    return catalog;
  }
  qsizetype catalogRequests() const {
    qsizetype count = 0;
    for (const RecordedRequest& request : fake.requests())
      if (request.query.queryItemValue("action") == QLatin1String("skills_catalog")) ++count;
    return count;
  }

  QNetworkAccessManager session;
  std::unique_ptr<MovableEndpoint> endpoint;
  std::unique_ptr<SkillStoreService> store;
  std::unique_ptr<SkillViewsContext> context;
  std::unique_ptr<SkillStoreView> centre;
  std::unique_ptr<QWidget> tab;
};

TEST(SkillCentreListsTest, EachSegmentTakesItsShareOfTheLoadedSkills) {
  const QList<LoadedSkillInfo> loaded{{"exec", "", "go_builtin"},     {"weather", "", "user"},
                                      {"legacy", "", "builtin"},      {"mine", "", "user"},
                                      {"odd_tool", "", "go_builtin"}, {"Weather", "", "user"},
                                      {"market", "", "other"}};
  const struct {
    const char* name;
    QSet<QString> installedIds;
    QStringList builtin, installed, custom;
  } cases[] = {
      {"nothing installed", {}, {"exec", "odd_tool"}, {}, {"weather", "mine", "Weather"}},
      {"one installed, matched exactly",
       {"weather"},
       {"exec", "odd_tool"},
       {"weather"},
       {"mine", "Weather"}},
      {"ids of other sources do not move them",
       {"exec", "legacy", "market", "mine"},
       {"exec", "odd_tool"},
       {"mine"},
       {"weather", "Weather"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centreNames(SkillCentreLists::builtinSkills(loaded)), c.builtin) << c.name;
    EXPECT_EQ(centreNames(SkillCentreLists::installedSkills(loaded, c.installedIds)), c.installed)
        << c.name;
    EXPECT_EQ(centreNames(SkillCentreLists::customSkills(loaded, c.installedIds)), c.custom)
        << c.name;
  }
}

TEST(SkillCentreListsTest, BuiltInSkillsAreLabelledFromTheTable) {
  const struct {
    const char* name;
    const char* label;
    const char* symbol;
  } cases[] = {
      {"velto_native", "本机桌面操作", "desktopcomputer"},
      {"exec", "Shell 执行", "terminal"},
      {"web_search", "网页搜索", "magnifyingglass.circle"},
      {"kzq_workflow", "KZQ 工作流", "arrow.triangle.2.circlepath"},
      {"Exec", "Exec", "puzzlepiece"},
      {"my_tool", "my_tool", "puzzlepiece"},
  };
  for (const auto& c : cases) {
    const LoadedSkillInfo skill{c.name, "第一行\n第二行", "go_builtin"};
    EXPECT_EQ(BuiltinSkillsTab::labelOf(skill), QString::fromUtf8(c.label)) << c.name;
    EXPECT_EQ(BuiltinSkillsTab::symbolOf(skill), QString::fromUtf8(c.symbol)) << c.name;
  }
  EXPECT_EQ(BuiltinSkillsTab::firstLine("第一行\n第二行"), "第一行");
  EXPECT_EQ(BuiltinSkillsTab::firstLine("one line"), "one line");
  EXPECT_EQ(BuiltinSkillsTab::firstLine(""), "");
}

TEST(SkillDetailViewTest, SizesAndDatesReadAsTheDetailShowsThem) {
  const struct {
    qint64 bytes;
    const char* shown;
  } sizes[] = {
      {1, "1 B"},       {512, "512 B"},           {1023, "1023 B"},      {1024, "1.0 KB"},
      {1536, "1.5 KB"}, {1'048'575, "1024.0 KB"}, {1'048'576, "1.0 MB"}, {3'145'728, "3.0 MB"}};
  for (const auto& c : sizes) EXPECT_EQ(SkillDetailView::formatSize(c.bytes), c.shown) << c.bytes;

  // Midday UTC stays on its day in every zone a test machine has.
  const QDate day =
      QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()).toLocalTime().date();
  const QString chinese =
      QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day());
  const struct {
    const char* stored;
    QString shown;
  } dates[] = {
      {"2024-05-01T12:00:00", chinese},
      {"2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z"},
      {"2024-05-01T12:00:00.250", "2024-05-01T12:00:00.250"},
      {"2024-05-01", "2024-05-01"},
      {"上周更新", "上周更新"},
      {"", ""},
  };
  for (const auto& c : dates)
    EXPECT_EQ(SkillDetailView::formatDate(QString::fromUtf8(c.stored)), c.shown) << c.stored;
}

TEST_F(SkillCentreTest, TheCatalogueTabFiltersByCategoryAndSearchText) {
  serveDefaultCatalog();
  auto* catalog = new CatalogTab(*store, ThemeManager::shared(), {});
  tab.reset(catalog);
  catalog->resize(800, 560);
  catalog->show();
  ASSERT_TRUE(waitUntil([&] { return !catalog->listedIds().isEmpty(); }))
      << "an empty catalogue is fetched when the tab shows";
  EXPECT_EQ(catalog->categoryChips(), (QStringList{"全部", "", "办公", "数据"}));

  const struct {
    const char* category;
    const char* search;
    QStringList ids;
    const char* emptyText;
  } cases[] = {
      {"全部", "", {"pdf-merge", "sheet", "charts", "notes"}, ""},
      {"全部", "PDF", {"pdf-merge", "sheet"}, ""},  // name, description, tag; not the author
      {"办公", "", {"pdf-merge", "notes"}, ""},
      {"", "", {"sheet"}, ""},
      {"办公", "pdf", {"pdf-merge"}, ""},
      {"数据", "pdf", {}, "未找到匹配的技能"},
      {"全部", " spaced", {"notes"}, ""},
      {"全部", "charts", {}, "未找到匹配的技能"},  // ids are not searched
      {"运维", "", {}, "暂无技能"},
  };
  for (const auto& c : cases) {
    catalog->chooseCategory(QString::fromUtf8(c.category));
    catalog->setSearchText(QString::fromUtf8(c.search));
    EXPECT_EQ(catalog->listedIds(), c.ids) << c.category << " / " << c.search;
    EXPECT_EQ(catalog->emptyText(), QString::fromUtf8(c.emptyText))
        << c.category << " / " << c.search;
  }

  // A chosen item stays in the detail while a search hides its row.
  catalog->chooseCategory("全部");
  catalog->setSearchText("");
  catalog->select("charts");
  catalog->setSearchText("PDF");
  ASSERT_TRUE(catalog->selectedSkill());
  EXPECT_EQ(catalog->selectedSkill()->id, "charts");
  auto* detail = qobject_cast<SkillDetailView*>(catalog->detail());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->skill().id, "charts");
  EXPECT_EQ(detail->findChild<QLabel*>("packageSize")->text(), "1.5 KB");
}

TEST_F(SkillCentreTest, CatalogueTextsAreShownAsTextNeverAsMarkup) {
  const QString markup = OutsideMarkup::sample();
  serveCatalog({centreCatalogRecord("evil", markup, "办公", markup, {markup}, markup)});
  auto* catalog = new CatalogTab(*store, ThemeManager::shared(), {});
  tab.reset(catalog);
  catalog->resize(800, 560);
  catalog->show();
  ASSERT_TRUE(waitUntil([&] { return !catalog->listedIds().isEmpty(); }));
  catalog->select("evil");
  int shown = 0;
  EXPECT_EQ(OutsideMarkup::richLabels(*catalog, &shown), QStringList());
  EXPECT_GE(shown, 3) << "the row's and the detail's name and description";
}

TEST_F(SkillCentreTest, TheInstalledMarkIsTheSystemsGreenCheck) {
  writeCentreSkill("weather", "Look up the weather", SkillOrigin::store);
  store->refreshInstalled();
  serveCatalog({centreCatalogRecord("weather", "天气", "生活", "查天气", {})});
  auto* catalog = new CatalogTab(*store, ThemeManager::shared(), {});
  tab.reset(catalog);
  catalog->resize(800, 560);
  catalog->show();
  ASSERT_TRUE(waitUntil([&] { return catalog->listedIds() == QStringList{"weather"}; }));
  catalog->select("weather");
  ASSERT_TRUE(catalog->detail());
  ASSERT_TRUE(catalog->detail()->findChild<QLabel*>("installedMark"));
  SkillCentreParts::SymbolTile* check = nullptr;
  // The tile has no meta-object of its own, so it is told apart from other widgets by its type.
  for (QWidget* widget : catalog->detail()->findChildren<QWidget*>())
    if (auto* tile = dynamic_cast<SkillCentreParts::SymbolTile*>(widget);
        tile && tile->symbol() == "checkmark.circle.fill")
      check = tile;
  ASSERT_TRUE(check);
  QImage drawn(check->size(), QImage::Format_ARGB32);
  drawn.fill(Qt::transparent);
  check->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
  QColor strongest(Qt::transparent);
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x)
      if (const QColor pixel = drawn.pixelColor(x, y); pixel.alpha() > strongest.alpha())
        strongest = pixel;
  EXPECT_EQ(strongest.rgb(),
            SystemColors::forDarkMode(ThemeManager::shared().isDarkMode()).green.rgb())
      << strongest.name().toStdString();
}

TEST_F(SkillCentreTest, UninstallAsksFirstAndShowsAFailedRemoval) {
  writeCentreSkill("weather", "Look up the weather", SkillOrigin::store);
  store->refreshInstalled();
  SkillStoreView& view = showCentre();
  view.reloadLoadedSkills();
  view.selectTab(SkillStoreView::installed);
  auto* installed = qobject_cast<InstalledSkillsTab*>(view.content());
  ASSERT_TRUE(installed);
  installed->select("weather");
  auto* uninstall = installed->detail()->findChild<KitButton*>("uninstallButton");
  ASSERT_TRUE(uninstall);

  // No: nothing is removed.
  uninstall->click();
  KitConfirmSheet* ask = openCentreSheet(&view, "uninstallConfirm");
  ASSERT_TRUE(ask) << "the removal asks first";
  EXPECT_TRUE(QFileInfo::exists(SkillsFolder::skillPath("weather")));
  ask->cancel();
  drainCentreQueue();
  EXPECT_TRUE(QFileInfo::exists(SkillsFolder::skillPath("weather") + "/skill.yaml"));
  EXPECT_FALSE(openCentreSheet(&view, "skillAlert"));

  // Yes, but the folder cannot go: the error is shown.
  QString whyNot;
  {
    const std::unique_ptr<CentreBusyFolder> busy =
        CentreBusyFolder::inside(SkillsFolder::skillPath("weather"), &whyNot);
    if (!busy) GTEST_SKIP() << whyNot.toStdString();
    uninstall->click();
    ask = openCentreSheet(&view, "uninstallConfirm");
    ASSERT_TRUE(ask);
    ask->confirm();
    drainCentreQueue();
    KitConfirmSheet* shown = openCentreSheet(&view, "skillAlert");
    ASSERT_TRUE(shown) << "a failed removal is shown";
    QStringList texts;
    for (QLabel* label : shown->findChildren<QLabel*>()) texts << label->text();
    EXPECT_TRUE(texts.contains("卸载失败")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("无法删除 " + SkillsFolder::skillPath("weather")))
        << texts.join(" | ").toStdString();
    EXPECT_TRUE(QFileInfo::exists(SkillsFolder::skillPath("weather")));
    EXPECT_TRUE(store->installedSkillIds().contains("weather"));
    shown->confirm();
    drainCentreQueue();
  }

  // The catalogue's uninstall asks the same way, and then removes the folder.
  writeCentreSkill("weather", "Look up the weather", SkillOrigin::store);
  serveCatalog({centreCatalogRecord("weather", "天气", "生活", "查天气", {})});
  view.selectTab(SkillStoreView::catalog);
  auto* catalog = qobject_cast<CatalogTab*>(view.content());
  ASSERT_TRUE(catalog);
  ASSERT_TRUE(waitUntil([&] { return catalog->listedIds() == QStringList{"weather"}; }));
  catalog->select("weather");
  auto* remove = catalog->detail()->findChild<KitButton*>("uninstallButton");
  ASSERT_TRUE(remove) << "the detail offers 卸载 for an installed skill";
  remove->click();
  ask = openCentreSheet(&view, "uninstallConfirm");
  ASSERT_TRUE(ask);
  EXPECT_TRUE(QFileInfo::exists(SkillsFolder::skillPath("weather")));
  ask->confirm();
  drainCentreQueue();
  EXPECT_FALSE(QFileInfo::exists(SkillsFolder::skillPath("weather")));
  EXPECT_FALSE(openCentreSheet(&view, "skillAlert"));
  EXPECT_FALSE(store->installedSkillIds().contains("weather"));
  ASSERT_TRUE(catalog->detail()->findChild<KitButton*>("installButton"))
      << "the detail follows the store";
}

// The catalogue offers 卸载 only for what the store installed: a skill the user made under the
// same id lists with 安装, and the store's removal refuses it with the reason.
TEST_F(SkillCentreTest, TheCataloguesUninstallLeavesASkillTheUserMadeUnderItsId) {
  writeCentreSkill("weather", "My own weather notes", SkillOrigin::madeHere);
  store->refreshInstalled();
  CatalogTab* catalog = showWeatherCatalogue();
  ASSERT_TRUE(catalog);
  catalog->select("weather");
  EXPECT_FALSE(catalog->detail()->findChild<KitButton*>("uninstallButton"));
  EXPECT_TRUE(catalog->detail()->findChild<KitButton*>("installButton"));
  EXPECT_FALSE(catalog->list()->findChild<KitButton*>("uninstallButton"));
  EXPECT_EQ(
      store->uninstallFromStore("weather"),
      std::optional<QString>(QStringLiteral("这个技能不是从技能商店安装的，未卸载：weather")));
  EXPECT_TRUE(QFileInfo::exists(SkillsFolder::skillPath("weather") + "/skill.yaml"));
}

// A skill the user makes while the skill centre is open, by hand in the skills folder or with the
// app's own creator, is listed as the user's at once; the store's row of the same id then offers
// 安装, which asks first: 取消 leaves the skill as it is, 仍要安装 moves it to the Trash and puts
// the store's in its place, which lists as installed with 卸载.
TEST_F(SkillCentreTest, AStoreInstallAsksBeforeTakingThePlaceOfASkillTheUserMade) {
  const struct {
    const char* name;
    QString id;
    bool byCreator;
  } cases[] = {{"made by hand", "sales-digest", false}, {"made by the creator", "pdf-merge", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString id = c.id;
    const QString folder = SkillsFolder::skillPath(id);
    const auto writeOwn = [folder, id] {
      QDir().mkpath(folder);
      QFile yaml(folder + "/skill.yaml");
      if (yaml.open(QIODevice::WriteOnly))
        yaml.write("name: " + id.toUtf8() + "\ndescription: 我的\n");
      QFile notes(folder + "/NOTES.txt");
      if (notes.open(QIODevice::WriteOnly)) notes.write("mine");
    };
    SkillStoreView& view = showCentre();
    // The centre has read the folder once before the skill is made.
    ASSERT_TRUE(waitUntil([&] { return !view.loadedSkills().isEmpty(); }));
    view.selectTab(SkillStoreView::custom);
    auto* custom = qobject_cast<CustomSkillsTab*>(view.content());
    ASSERT_TRUE(custom);
    if (c.byCreator) {
      fake.on("POST", "/api/native/chat/events", [writeOwn](const RecordedRequest&) {
        writeOwn();
        return FakeReply::stream({"data: {\"type\":\"chunk\",\"content\":\"好了\"}\n\n"});
      });
      custom->startNewSkill();
      ASSERT_TRUE(custom->creator());
      custom->creator()->setInputText("创建一个技能 " + id);
      custom->creator()->send();
      ASSERT_TRUE(waitUntil([&] { return custom->editor() != nullptr; }));
    } else {
      writeOwn();
    }
    ASSERT_TRUE(waitUntil([&] { return centreNames(custom->customSkills()).contains(id); }))
        << "the open centre lists the new skill as the user's";

    serveCatalog({centreCatalogRecord(id, "商店的技能", "办公", "商店版本", {})});
    store->resetForTenantSwitch();
    view.selectTab(SkillStoreView::catalog);
    auto* catalog = qobject_cast<CatalogTab*>(view.content());
    ASSERT_TRUE(catalog);
    ASSERT_TRUE(waitUntil([&] { return catalog->listedIds() == QStringList{id}; }));
    catalog->select(id);
    drainCentreQueue();
    EXPECT_FALSE(catalog->detail()->findChild<KitButton*>("uninstallButton"));
    fake.on("GET", "/?action=skills_package",
            skillPackageReply(id, skillZip({{"skill.yaml", "name: store\n", {}}})));
    const auto packageRequests = [&] {
      qsizetype count = 0;
      for (const RecordedRequest& request : fake.requests())
        if (request.query.queryItemValue("action") == QLatin1String("skills_package")) ++count;
      return count;
    };
    const qsizetype before = packageRequests();

    for (const bool yes : {false, true}) {
      auto* install = catalog->detail()->findChild<KitButton*>("installButton");
      ASSERT_TRUE(install);
      install->click();
      KitConfirmSheet* ask = openCentreSheet(&view, "replaceOwnSkillConfirm");
      ASSERT_TRUE(ask) << "the install asks first";
      QStringList texts;
      for (QLabel* label : ask->findChildren<QLabel*>()) texts << label->text();
      EXPECT_TRUE(
          texts.contains("这个文件夹是你自建的技能，安装前会先把你的技能移到回收站。仍要安装吗？"))
          << texts.join(" | ").toStdString();
      if (!c.byCreator && !yes) saveCentreShotsInBothThemes(view, "skill-install-over-own-ask");
      if (!yes) {
        ask->cancel();
        drainCentreQueue();
        EXPECT_EQ(packageRequests(), before);
        EXPECT_EQ(readCentreFile(folder + "/NOTES.txt"), "mine");
        continue;
      }
      ask->confirm();
      ASSERT_TRUE(waitUntil([&] { return store->storeInstalledSkillIds().contains(id); }));
      ASSERT_TRUE(waitUntil([&] { return catalog->installing().isEmpty(); }));
    }
    drainCentreQueue();
    EXPECT_EQ(readCentreFile(folder + "/skill.yaml"), "name: store\n");
    EXPECT_FALSE(QFileInfo::exists(folder + "/NOTES.txt"));
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    EXPECT_EQ(readCentreFile(trash + "/files/" + id + "/NOTES.txt"), "mine");
    EXPECT_TRUE(QFileInfo::exists(trash + "/info/" + id + ".trashinfo"));
    EXPECT_TRUE(catalog->detail()->findChild<KitButton*>("uninstallButton"));
    EXPECT_TRUE(catalog->list()->findChild<KitButton*>("uninstallButton"));
    // After the install a notice says where the user's skill went, with a way to the Trash.
    KitConfirmSheet* told = openCentreSheet(&view, "ownSkillTrashed");
    ASSERT_TRUE(told) << "the install says where the user's skill went";
    QStringList toldTexts;
    for (QLabel* label : told->findChildren<QLabel*>())
      toldTexts << label->text() << label->toolTip();
    EXPECT_TRUE(toldTexts.contains("你自建的同名技能已移到回收站："))
        << toldTexts.join(" | ").toStdString();
    EXPECT_TRUE(std::any_of(toldTexts.cbegin(), toldTexts.cend(), [&](const QString& text) {
      return text.endsWith("/Trash/files/" + id) &&
             QFileInfo(text).canonicalFilePath() ==
                 QFileInfo(trash + "/files/" + id).canonicalFilePath();
    })) << toldTexts.join(" | ").toStdString();
    EXPECT_EQ(told->confirmButton()->text(), "打开回收站");
    if (!c.byCreator) saveCentreShotsInBothThemes(view, "skill-install-over-own-trashed");
    told->cancel();
    drainCentreQueue();
    if (!c.byCreator) saveCentreShotsInBothThemes(view, "skill-install-over-own-done");
    centre.reset();
  }
}

// An install voided by a tenant switch ends its spinner without telling the next tenant that
// it failed; a failed install of the same owner is shown.
TEST_F(SkillCentreTest, AnInstallVoidedByATenantSwitchEndsWithoutAnAlert) {
  config->setTenantCode(QStringLiteral("tenant-1"));
  CatalogTab* catalog = showWeatherCatalogue();
  ASSERT_TRUE(catalog);
  SkillStoreView& view = *centre;
  auto gate = std::make_shared<StreamGate>();
  const auto opened = qScopeGuard([gate] { gate->open(); });
  fake.on("GET", "/?action=skills_package", [gate](const RecordedRequest&) {
    gate->pass();
    return FakeReply::failure(1, "已下架");
  });

  const struct {
    const char* what;
    bool switched;
  } cases[] = {{"a switch before the reply", true}, {"the same owner", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const qsizetype asked = fake.requests().size();
    catalog->select("weather");
    auto* install = catalog->detail()->findChild<KitButton*>("installButton");
    ASSERT_TRUE(install);
    install->click();
    ASSERT_TRUE(fake.waitForRequests(asked + 1));
    if (c.switched) config->setTenantCode(QStringLiteral("tenant-2"));
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return catalog->installing().isEmpty(); }));
    drainCentreQueue();
    KitConfirmSheet* shown = openCentreSheet(&view, "skillAlert");
    EXPECT_EQ(shown != nullptr, !c.switched);
    if (shown) shown->confirm();
    drainCentreQueue();
  }
}

TEST_F(SkillCentreTest, TheCentreShowsEachSegmentAndFollowsTheTenant) {
  writeCentreSkill("weather", "Look up the weather\nby city", SkillOrigin::store);
  writeCentreSkill("my-notes", "My own notes", SkillOrigin::madeHere);
  store->refreshInstalled();
  serveDefaultCatalog();
  for (const bool dark : {false, true}) {
    setCentreTheme(dark);
    const QString suffix = dark ? "-dark" : "-light";
    SkillStoreView& view = showCentre();
    EXPECT_EQ(view.selectedTab(), SkillStoreView::builtin);
    EXPECT_FALSE(view.refreshButton()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return !view.loadedSkills().isEmpty(); }))
        << "the centre reads the machine's report when it shows";

    auto* builtin = qobject_cast<BuiltinSkillsTab*>(view.content());
    ASSERT_TRUE(builtin);
    ASSERT_TRUE(builtin->list());
    EXPECT_EQ(builtin->list()->count(), 12);
    builtin->select("exec");
    drainCentreQueue();
    EXPECT_EQ(builtin->detail()->findChild<QLabel*>("detailTitle")->text(), "Shell 执行");
    EXPECT_EQ(builtin->detail()->findChild<QLabel*>("detailSubtitle")->text(),
              "内置能力 · 不可卸载");
    saveCentreShot(view, "skill-centre-builtin" + suffix);

    view.selectTab(SkillStoreView::installed);
    auto* installed = qobject_cast<InstalledSkillsTab*>(view.content());
    ASSERT_TRUE(installed);
    EXPECT_EQ(centreNames(installed->skills()), QStringList{"weather"});
    installed->select("weather");
    drainCentreQueue();
    EXPECT_EQ(installed->detail()->findChild<QLabel*>("detailSubtitle")->text(),
              "用户安装 · YAML 技能");
    saveCentreShot(view, "skill-centre-installed" + suffix);

    const qsizetype before = catalogRequests();
    view.selectTab(SkillStoreView::catalog);
    EXPECT_TRUE(view.refreshButton()->isVisible());
    auto* catalog = qobject_cast<CatalogTab*>(view.content());
    ASSERT_TRUE(catalog);
    ASSERT_TRUE(waitUntil([&] { return catalog->listedIds().size() == 4; }));
    EXPECT_EQ(catalogRequests(), dark ? before : before + 1)
        << "an empty catalogue is fetched once; a held one is not fetched again";
    saveCentreShot(view, "skill-centre-catalog" + suffix);
    catalog->select("pdf-merge");
    drainCentreQueue();
    saveCentreShot(view, "skill-catalog-detail" + suffix);

    view.selectTab(SkillStoreView::custom);
    auto* custom = qobject_cast<CustomSkillsTab*>(view.content());
    ASSERT_TRUE(custom);
    EXPECT_EQ(centreNames(custom->customSkills()), QStringList{"my-notes"});

    // A tenant switch empties the catalogue; on the catalogue segment it is fetched again.
    view.selectTab(SkillStoreView::catalog);
    const qsizetype held = catalogRequests();
    store->resetForTenantSwitch();
    ASSERT_TRUE(waitUntil([&] { return catalogRequests() > held && !store->isLoading(); }));
    EXPECT_FALSE(store->catalog().isEmpty());
    centre.reset();
  }
}

TEST_F(SkillCentreTest, ASkillMadeHereListsAsTheUsersOwnAndOpensInTheEditor) {
  // One skill from the store, one written as the form writes it.
  fake.on("GET", "/?action=skills_package",
          skillPackageReply("pdf-merge", skillZip({{"skill.yaml", "name: pdf-merge\n", {}}})));
  SkillCatalogItem item;
  item.id = "pdf-merge";
  bool installed = false;
  store->install(item, [&](const std::optional<SkillError>& error) {
    EXPECT_EQ(error, std::nullopt);
    installed = true;
  });
  ASSERT_TRUE(waitUntil([&] { return installed; }));
  SkillsFolder::SkillDefinition made;
  made.id = "my-report";
  made.description = "Weekly report";
  const QString folder = SkillsFolder::skillPath(made.id);
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile yaml(folder + "/skill.yaml");
  ASSERT_TRUE(yaml.open(QIODevice::WriteOnly));
  yaml.write(SkillsFolder::skillYaml(made));
  yaml.close();
  store->refreshInstalled();

  SkillStoreView& view = showCentre();
  ASSERT_TRUE(waitUntil([&] { return !view.loadedSkills().isEmpty(); }));
  view.selectTab(SkillStoreView::installed);
  auto* installedTab = qobject_cast<InstalledSkillsTab*>(view.content());
  ASSERT_TRUE(installedTab);
  EXPECT_EQ(centreNames(installedTab->skills()), QStringList{"pdf-merge"});

  view.selectTab(SkillStoreView::custom);
  auto* custom = qobject_cast<CustomSkillsTab*>(view.content());
  ASSERT_TRUE(custom);
  EXPECT_EQ(centreNames(custom->customSkills()), QStringList{"my-report"});
  EXPECT_FALSE(custom->showsEmptyMessage());
  custom->selectSkill("my-report");
  drainCentreQueue();
  ASSERT_TRUE(custom->editor()) << "a listed skill opens in the editor";
}

// The agent's tool calls write the skill folder while the reply streams; the creator then ends
// with that skill opened in the editor, or, when nothing was written, stays open saying so.
TEST_F(SkillCentreTest, TheCreatorEndsWithTheSkillItMadeOpenedOrSaysNoneWasMade) {
  const struct {
    const char* name;
    QString writes;  // the skill the agent writes, none when empty
  } cases[] = {{"the agent wrote a skill", "demo-skill"}, {"the agent wrote nothing", {}}};
  for (const auto& c : cases) {
    const QString writes = c.writes;
    fake.on("POST", "/api/native/chat/events", [writes](const RecordedRequest&) {
      if (!writes.isEmpty()) {
        QDir().mkpath(SkillsFolder::skillPath(writes));
        QFile yaml(SkillsFolder::skillPath(writes) + "/skill.yaml");
        if (yaml.open(QIODevice::WriteOnly)) yaml.write("name: " + writes.toUtf8() + "\n");
      }
      return FakeReply::stream({"data: {\"type\":\"chunk\",\"content\":\"好了\"}\n\n"});
    });
    SkillStoreView& view = showCentre();
    view.selectTab(SkillStoreView::custom);
    auto* custom = qobject_cast<CustomSkillsTab*>(view.content());
    ASSERT_TRUE(custom) << c.name;
    custom->startNewSkill();
    ASSERT_TRUE(custom->creator()) << c.name;
    custom->creator()->setInputText("创建一个技能 demo-skill");
    custom->creator()->send();
    if (!writes.isEmpty()) {
      ASSERT_TRUE(waitUntil([&] { return custom->editor() != nullptr; })) << c.name;
      EXPECT_EQ(custom->editor()->skill().name, writes) << c.name;
      EXPECT_EQ(centreNames(custom->customSkills()), QStringList{writes}) << c.name;
      EXPECT_FALSE(custom->isCreatingNew()) << c.name;
      for (const bool dark : {false, true}) {
        setCentreTheme(dark);
        drainCentreQueue();
        saveCentreShot(view, dark ? "skill-created-opened-dark" : "skill-created-opened-light");
      }
      setCentreTheme(false);
    } else {
      ASSERT_TRUE(waitUntil(
          [&] {
            SkillChatCreator* creator = custom->creator();
            return creator && !creator->isRunning() &&
                   creator->messages().constLast().kind == SkillChatMessage::Kind::error;
          },
          std::chrono::seconds(5)))
          << c.name << ": the creator stays open with a message";
      EXPECT_TRUE(custom->creator()->messages().constLast().text.startsWith("没有生成新技能"));
      EXPECT_TRUE(custom->isCreatingNew()) << c.name;
      for (const bool dark : {false, true}) {
        setCentreTheme(dark);
        drainCentreQueue();
        saveCentreShot(view, dark ? "skill-created-none-dark" : "skill-created-none-light");
      }
      setCentreTheme(false);
    }
    centre.reset();
  }
}

}  // namespace
