// A name the user chose, as long as the service allows (128 characters), never pushes a row's
// dates and buttons out of the window: at the main window's smallest size each list's row keeps
// its controls inside the window and cuts the name, whose whole text its tooltip shows; and the
// access keys' tab in the main window itself keeps 生成密钥 and every key's buttons in view.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/MainWindow.h"
#include "app/MainWindowLayout.h"
#include "app/MenuBarManager.h"
#include "app/wiring/Features.h"
#include "chat/composer/PersonaDocMentionModel.h"
#include "chat/composer/PersonaDocMentionPopup.h"
#include "chat/composer/PersonaDocumentSearch.h"
#include "chat/sessions/ConversationService.h"
#include "features/accesskeys/CliKeyJson.h"
#include "features/accesskeys/CliKeyRow.h"
#include "features/accesskeys/CliKeyService.h"
#include "features/accesskeys/CliKeysPrefsTab.h"
#include "sidebar/ConversationRow.h"
#include "sidebar/ExpertRow.h"
#include "sidebar/ProjectRow.h"
#include "sidebar/SidebarServices.h"
#include "support/FakeReply.h"
#include "support/LiesInside.h"
#include "support/TestEnvironment.h"
#include "support/ToolTipAt.h"
#include "ui/KitButton.h"
#include "ui/KitElidedText.h"
#include "ui/ThemeManager.h"
#include "workspace/projects/ProjectFileRow.h"
#include "workspace/projects/ProjectSessionRow.h"
#include "workspace/projects/ProjectViewEnvironment.h"
#include "workspace/skills/CustomSkillsTab.h"
#include "workspace/skills/SkillCentreParts.h"
#include "workspace/skills/SkillViewsContext.h"

#include <QAbstractButton>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>

namespace {

// 128 characters, the longest name the service takes, ending in a mark of its own.
QString longestName() {
  QString name;
  while (name.size() < 127) name += QStringLiteral("第三季度华东门店经营复盘");
  name.truncate(127);
  return name + QStringLiteral("尾");
}

// The persona documents the popup lists: the one the case names, at once.
class OneDocument : public PersonaDocumentSearch {
 public:
  explicit OneDocument(QString name) : name_(std::move(name)) {}
  void search(const QString&, Completion completion) override {
    completion(PersonaDocSearchOutcome::found(
        {PersonaDocRef{
            .uploadId = 7, .fileName = name_, .updatedAt = QStringLiteral("2026-03-01T09:30:00Z")}},
        false));
  }

 private:
  QString name_;
};

// Where the case's name is drawn: the widget and the point the pointer rests on.
struct NameSpot {
  QWidget* widget;
  QPoint at;
};

NameSpot labelSpot(QWidget* root, const QString& objectName) {
  auto* label = root->findChild<QLabel*>(objectName);
  if (!label) return {root, {}};
  return {label, QPoint(label->width() / 2, label->height() / 2)};
}

struct LongNameCase {
  const char* list;
  // Sidebar rows stand in the 240-point sidebar, the others in the page beside it.
  bool inSidebar;
  std::function<QWidget*(AppServices& app, const QString& name)> make;
  // The name as the row draws it now.
  std::function<QString(QWidget* root)> shown;
  std::function<NameSpot(QWidget* root)> spot;
  // Painted controls (not widgets) of the row, in its own coordinates.
  std::function<QList<QRectF>(QWidget* root)> painted = [](QWidget*) { return QList<QRectF>(); };
  // Whether the row stands still, as a user would see it.
  std::function<bool(QWidget* root)> settled = [](QWidget*) { return true; };
};

class LongNameRowsTest : public AppServicesTestBed {
 protected:
  void SetUp() override {
    AppServicesTestBed::SetUp();
    fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  }

  std::unique_ptr<ProjectViewEnvironment> projectEnv;
  std::unique_ptr<PersonaDocMentionModel> persona;
  std::unique_ptr<SkillViewsContext> skills;
};

TEST_F(LongNameRowsTest, EveryListKeepsItsControlsInTheSmallestWindowAndCutsTheName) {
  AppServices& app = wiredServices();
  app.state().setIsAuthenticated(true);
  ThemeManager& theme = app.theme();
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const auto session = [now](const QString& name) {
    Conversation conversation;
    conversation.id = QStringLiteral("s-long");
    conversation.title = name;
    conversation.lastMessage = QStringLiteral("把经营数据整理成表");
    conversation.updatedAt = now.addSecs(-300);
    conversation.createdAt = conversation.updatedAt;
    return conversation;
  };
  projectEnv = std::make_unique<ProjectViewEnvironment>(ProjectViewEnvironment{
      .state = app.state(),
      .theme = theme,
      .containers = app.containers(),
      .conversations = app.conversations(),
      .chat = app.chatEngine(),
      .folders = app.sessionFolders(),
      .clock = Clock::system(),
  });
  skills = std::make_unique<SkillViewsContext>(Wiring::skillViewsContext(app));

  const QList<LongNameCase> cases = {
      {"conversations (sidebar)", true,
       [&](AppServices& a, const QString& name) -> QWidget* {
         return new ConversationRow(
             session(name), false,
             {a.conversations(), a.chatEngine(), a.containers(), a.sidebar().experts(), theme});
       },
       [](QWidget* root) { return static_cast<ConversationRow*>(root)->shownTitle(); },
       [](QWidget* root) {
         return NameSpot{root, QPoint(40, root->height() / 2)};
       }},
      {"conversations (project and expert pages)", false,
       [&](AppServices&, const QString& name) -> QWidget* {
         return new ProjectSessionRow({theme}, session(name), Qt::darkYellow, Qt::blue,
                                      {.onSelect = [] {}});
       },
       [](QWidget* root) { return static_cast<ProjectSessionRow*>(root)->shownTitle(); },
       [](QWidget* root) {
         return NameSpot{root, QPoint(40, root->height() / 2)};
       }},
      {"projects", true,
       [&](AppServices& a, const QString& name) -> QWidget* {
         ProjectContainer project;
         project.id = QStringLiteral("p-long");
         project.name = name;
         project.sessionCount = 12;
         return new ProjectRow(project, false, a.containers(), a.state(), theme);
       },
       [](QWidget* root) { return static_cast<ProjectRow*>(root)->shownName(); },
       [](QWidget* root) {
         return NameSpot{root, QPoint(60, root->height() / 2)};
       },
       [](QWidget* root) {
         return QList<QRectF>{static_cast<ProjectRow*>(root)->newSessionButtonRect()};
       }},
      {"experts", true,
       [&](AppServices&, const QString& name) -> QWidget* {
         Expert expert;
         expert.expertId = QStringLiteral("e-long");
         expert.name = name;
         expert.description = QStringLiteral("看门店的经营数据");
         expert.sensitivity = QStringLiteral("high");
         return new ExpertRow(expert, false, theme);
       },
       [](QWidget* root) { return static_cast<ExpertRow*>(root)->shownName(); },
       [](QWidget* root) {
         return NameSpot{root, QPoint(60, 12)};
       },
       [](QWidget* root) {
         auto* row = static_cast<ExpertRow*>(root);
         EXPECT_TRUE(row->showsShield());
         return QList<QRectF>{row->newSessionButtonRect(), row->shieldRect()};
       }},
      {"access keys", false,
       [&](AppServices& a, const QString& name) -> QWidget* {
         const std::optional<CliAccessKey> key =
             CliAccessKey::decode(cliKeyJson(3, "active", name, {"doc:read", "doc:write"},
                                             {{"expiringSoon", true},
                                              {"lastUsedAt", "2026-12-16T10:40:00Z"},
                                              {"expiresAt", "2026-12-24T06:00:00Z"}}));
         EXPECT_TRUE(key);
         return new CliKeyRow(*key, true, a.features().cliKeys(), theme);
       },
       [](QWidget* root) {
         return kitShownText(root->findChild<QLabel*>(QStringLiteral("keyName")));
       },
       [](QWidget* root) { return labelSpot(root, QStringLiteral("keyName")); }},
      {"skills (installed)", false,
       [&](AppServices&, const QString& name) -> QWidget* {
         QListWidget* list = SkillCentreParts::skillList(theme);
         SkillCentreParts::addListRow(
             list, SkillCentreParts::loadedSkillRow(theme, QStringLiteral("puzzlepiece"), name,
                                                    QStringLiteral("把周报整理成表"),
                                                    QStringLiteral("已安装")));
         list->setMinimumHeight(80);
         return list;
       },
       [](QWidget* root) {
         return kitShownText(root->findChild<QLabel*>(QStringLiteral("rowTitle")));
       },
       [](QWidget* root) { return labelSpot(root, QStringLiteral("rowTitle")); }},
      {"skills (the user's own)", false,
       [&](AppServices&, const QString& name) -> QWidget* {
         auto* tab = new CustomSkillsTab(
             *skills,
             {LoadedSkillInfo{name, QStringLiteral("自建的周报技能"), QStringLiteral("user")}},
             [] {});
         tab->setMinimumHeight(400);
         return tab;
       },
       [](QWidget* root) {
         return kitShownText(root->findChild<QLabel*>(QStringLiteral("customSkillName")));
       },
       [](QWidget* root) { return labelSpot(root, QStringLiteral("customSkillName")); }},
      {"documents (project files)", false,
       [&](AppServices&, const QString& name) -> QWidget* {
         return new ProjectFileRow(
             *projectEnv,
             {.rel = QStringLiteral("资料/") + name + QStringLiteral(".xlsx"),
              .abs = QStringLiteral("/tmp/资料/") + name + QStringLiteral(".xlsx"),
              .size = 48'000,
              .summary = QStringLiteral("各门店的毛利")},
             Qt::blue, {});
       },
       [](QWidget* root) { return static_cast<ProjectFileRow*>(root)->shownName(); },
       [](QWidget* root) {
         return NameSpot{root, QPoint(60, 12)};
       }},
      {"documents (persona)", false,
       [&](AppServices&, const QString& name) -> QWidget* {
         persona = std::make_unique<PersonaDocMentionModel>(
             std::make_unique<OneDocument>(name),
             [](std::chrono::milliseconds, std::function<void()> step) { step(); });
         persona->update(QString());
         auto* popup = new PersonaDocMentionPopup(*persona, {}, theme);
         return popup;
       },
       [](QWidget* root) {
         return kitShownText(root->findChild<QLabel*>(QStringLiteral("PersonaDocName")));
       },
       [](QWidget* root) { return labelSpot(root, QStringLiteral("PersonaDocName")); },
       [](QWidget*) { return QList<QRectF>(); },
       [](QWidget* root) {
         return !static_cast<PersonaDocMentionPopup*>(root)->isTransitioning();
       }},
  };

  const QString name = longestName();
  ASSERT_EQ(name.size(), 128);
  const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  for (const LongNameCase& c : cases) {
    SCOPED_TRACE(c.list);
    // The smallest main window: the sidebar and the page beside it.
    QWidget window;
    window.resize(MainWindowLayout::minimumWindowWidth, MainWindowLayout::minimumWindowHeight);
    auto* columns = new QHBoxLayout(&window);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    auto* sidebar = new QVBoxLayout;
    auto* page = new QVBoxLayout;
    auto* sidebarBox = new QWidget(&window);
    sidebarBox->setFixedWidth(MainWindowLayout::fullSidebarWidth);
    sidebarBox->setLayout(sidebar);
    columns->addWidget(sidebarBox);
    columns->addLayout(page, 1);
    QWidget* made = c.make(app, name);
    (c.inSidebar ? sidebar : page)->addWidget(made);
    // A popup shows itself once it has rows, before it was placed here.
    made->show();
    sidebar->addStretch(1);
    page->addStretch(1);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitUntil([&] { return c.settled(made); }));
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(window.size(),
              QSize(MainWindowLayout::minimumWindowWidth, MainWindowLayout::minimumWindowHeight))
        << "no row asks the window to grow";

    EXPECT_TRUE(liesInside(*made, window));
    QList<QAbstractButton*> buttons = made->findChildren<QAbstractButton*>();
    if (auto* self = qobject_cast<QAbstractButton*>(made)) buttons << self;
    for (QAbstractButton* button : buttons)
      if (button->isVisibleTo(&window))
        EXPECT_TRUE(liesInside(*button, window)) << button->text().toStdString();
    for (const QRectF& control : c.painted(made))
      EXPECT_TRUE(
          QRectF(window.rect()).contains(control.translated(made->mapTo(&window, QPointF(0, 0)))))
          << "a painted control at " << control.x() << "," << control.y();

    const QString shown = c.shown(made);
    EXPECT_NE(shown, name) << "the name is cut";
    EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
    EXPECT_LT(shown.size(), name.size());
    const NameSpot spot = c.spot(made);
    EXPECT_TRUE(spot.widget->isVisible());
    EXPECT_TRUE(toolTipAt(*spot.widget, spot.at).contains(name))
        << "the tooltip holds the whole name";
    QToolTip::hideText();

    if (!folder.isEmpty()) {
      QDir().mkpath(folder);
      const QString file = QString::fromLatin1(c.list).replace(
          QRegularExpression(QStringLiteral("[^a-z]+")), QStringLiteral("-"));
      for (const auto& [mode, suffix] :
           {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
        theme.setThemeMode(mode);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window.grab().save(
            QDir(folder).filePath(QStringLiteral("long-name-%1-%2.png").arg(file, suffix))));
      }
      theme.setThemeMode(ThemeMode::light);
    }
  }
}

// The access keys as the settings show them in the main window at its smallest: a key renamed
// to the longest name leaves 生成密钥 and every key's buttons in view.
TEST_F(LongNameRowsTest, TheKeysTabKeepsItsButtonsInTheSmallestMainWindow) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-k"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-k"));
  app.config().setUserUnionId(QStringLiteral("on_k"));
  app.config().setTenantCode(QStringLiteral("tenant-1"));
  app.state().setIsAuthenticated(true);
  const QString name = longestName();
  fake.on(
      "GET", "/api/cli/keys",
      FakeReply::envelope(QJsonObject{
          {"list",
           QJsonArray{cliKeyJson(1, "active", name, {"doc:read"},
                                 {{"expiringSoon", true}, {"expiresAt", "2026-12-24T06:00:00Z"}}),
                      cliKeyJson(2, "active", QStringLiteral("Codex · 实验机"), {"doc:read"})}},
          {"revoked", QJsonArray()},
          {"revokedTotal", 0},
          {"tenantCode", "tenant-1"}}));

  MainWindow window(app, app.updates(), false);
  window.resize(MainWindowLayout::minimumWindowWidth, MainWindowLayout::minimumWindowHeight);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  app.menuBar().accessKeysOpener();
  ASSERT_TRUE(waitUntil([&] { return window.findChild<CliKeysPrefsTab*>() != nullptr; }));
  auto* tab = window.findChild<CliKeysPrefsTab*>();
  ASSERT_TRUE(waitUntil([&] { return tab->findChildren<CliKeyRow*>().size() == 2; }));
  for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
  ASSERT_EQ(window.size(),
            QSize(MainWindowLayout::minimumWindowWidth, MainWindowLayout::minimumWindowHeight));

  // The settings scroll up and down: the user scrolls down to each button and finds it in view,
  // with no sideways scroll.
  QScrollArea* area = nullptr;
  for (QWidget* above = tab->parentWidget(); above && !area; above = above->parentWidget())
    area = qobject_cast<QScrollArea*>(above);
  ASSERT_TRUE(area);
  area->horizontalScrollBar()->setValue(0);
  QStringList titles;
  for (KitButton* button : tab->findChildren<KitButton*>()) {
    if (!button->isVisibleTo(&window)) continue;
    titles << button->text();
    area->verticalScrollBar()->setValue(button->mapTo(area->widget(), QPoint(0, 0)).y() - 20);
    QCoreApplication::processEvents();
    EXPECT_TRUE(liesInside(*button, *area->viewport())) << button->text().toStdString();
    EXPECT_TRUE(liesInside(*button, window)) << button->text().toStdString();
  }
  EXPECT_TRUE(titles.contains(QStringLiteral("生成密钥")));
  EXPECT_EQ(titles.count(QStringLiteral("撤销")), 2) << "both keys' buttons";
  auto* named = tab->findChild<CliKeyRow*>(QStringLiteral("keyRow:1"));
  ASSERT_TRUE(named);
  auto* label = named->findChild<QLabel*>(QStringLiteral("keyName"));
  ASSERT_TRUE(label);
  EXPECT_TRUE(kitShownText(label).endsWith(QStringLiteral("…")));
  EXPECT_EQ(toolTipAt(*label, label->rect().center()), name);
  QToolTip::hideText();
}

}  // namespace
