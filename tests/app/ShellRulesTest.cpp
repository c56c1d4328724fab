// The app shell's plain rules as tables: what a velto:// link asks for, the hand-off key,
// hot-key coding, the menu-bar item's menu, the launch's snapshot list, MIME types and default
// prompts, and the names and paths links may use.
#include "AppServicesTestBed.h"

#include "app/HandoffInflightGate.h"
#include "app/IngestService.h"
#include "app/KeyCombo.h"
#include "app/LinkRequest.h"
#include "app/MenuBarModel.h"
#include "app/NotificationManager.h"
#include "app/SnapshotScenes.h"
#include "app/URLSchemeRouter.h"
#include "app/WindowSnapshot.h"
#include "state/MessageImage.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

// A named namespace: the directive below must not reach the other files of a unity batch.
namespace shell_rules_test {

using namespace LinkRequest;

Request parsed(const char* link) {
  const auto request = parse(QUrl(QString::fromUtf8(link)));
  EXPECT_TRUE(request.has_value()) << link;
  return request.value_or(Refused{});
}

TEST(LinkRequestTest, EveryHostOfTheTableIsReadIntoItsRequest) {
  const struct {
    const char* link;
    size_t index;  // the alternative of LinkRequest::Request
  } cases[] = {
      {"velto://persona?tab=talk", 0},
      {"velto://pelko?task=t1", 1},
      {"velto://tasks", 1},
      {"velto://chat?text=hi", 2},
      {"velto://file?path=/a", 2},
      {"velto://skill?id=s", 3},
      {"velto://usescene?id=s", 3},
      {"velto://ppt?text=x", 4},
      {"velto://data?text=q", 5},
      {"velto://ppt-export?out=a.pptx", 6},
      {"velto://session?id=s1", 7},
      {"velto://handoff?from=s1", 8},
      {"velto://ppt-share", 9},
      {"velto://doc?id=d1", 10},
      {"velto://reportauth?p=123", 11},
      {"velto://snapshot?out=a.png", 12},
      {"velto://my-todos", 13},
      {"velto://assets?category=x", 14},
      {"velto://theme?mode=dark", 15},
      {"velto://nowhere", 16},
  };
  for (const auto& c : cases) EXPECT_EQ(parsed(c.link).index(), c.index) << c.link;
  EXPECT_EQ(knownHosts().size(), 19);
  for (const QString& host : knownHosts())
    EXPECT_NE(parsed(("velto://" + host + "?out=a&p=1&mode=auto").toUtf8().constData()).index(),
              16u)
        << host.toStdString();
}

TEST(LinkRequestTest, SchemeAndHostAreReadWithoutRegardToCase) {
  EXPECT_FALSE(parse(QUrl("https://session?id=1")).has_value());
  EXPECT_EQ(std::get<Session>(parsed("VELTO://Session?id=%20s1%09")).id, "s1");
  // An office link that reached the router (its scheme not written exactly) is unknown here.
  EXPECT_EQ(std::get<Refused>(parsed("Velto://office?path=/a")).logLine,
            "未知 velto:// host=office");
}

TEST(LinkRequestTest, ParametersAreTrimmedDefaultedAndCollectedAsEachHostSays) {
  const auto persona = std::get<Persona>(parsed("velto://persona?tab=calendar&x=1&matter=&y"));
  EXPECT_EQ(persona.tab, "calendar");
  EXPECT_EQ(persona.matter, "");
  EXPECT_EQ(persona.extraNames, (QStringList{"x", "y"}));

  const auto ingest =
      std::get<Ingest>(parsed("velto://chat?text=a%20b&path=/x&path=&path&path=/y"));
  EXPECT_EQ(ingest.text, "a b");
  EXPECT_EQ(ingest.paths, (QStringList{"/x", "/y"}));
  EXPECT_EQ(std::get<Ingest>(parsed("velto://file?text")).text, std::nullopt);

  EXPECT_EQ(std::get<Skill>(parsed("velto://skill?id=%0A%20s7%20")).id, "s7");
  // Spaces and tabs only: a line break stays in a session id.
  EXPECT_EQ(std::get<Session>(parsed("velto://session?id=%20s1%0A")).id, "s1\n");

  const auto handoff = std::get<Handoff>(parsed("velto://handoff?from=%20s1&reports=b,%20a,,a"));
  EXPECT_EQ(handoff.from, "s1");
  EXPECT_EQ(handoff.reports, (QStringList{"b", "a", "a"}));

  const auto ppt = std::get<Presentation>(parsed("velto://ppt?prefill=true&outline_ref=o"));
  EXPECT_FALSE(ppt.prefill);
  EXPECT_EQ(ppt.outlineRef, "o");
  EXPECT_TRUE(std::get<Presentation>(parsed("velto://ppt?prefill=1")).prefill);

  EXPECT_EQ(std::get<DeckExport>(parsed("velto://ppt-export?out=a")).format, "pptx");
  EXPECT_EQ(std::get<Refused>(parsed("velto://ppt-export?out=")).logLine,
            "velto://ppt-export 缺 out 路径");
  EXPECT_EQ(std::get<Refused>(parsed("velto://reportauth")).logLine, "velto://reportauth 缺 p");
  EXPECT_EQ(std::get<Refused>(parsed("velto://snapshot?view=chat")).logLine,
            "velto://snapshot 缺 out 路径");

  const auto assets = std::get<Assets>(parsed("velto://assets?category=x&folder&category=y"));
  EXPECT_EQ(assets.items, (QList<QPair<QString, QString>>{{"category", "y"}}));

  EXPECT_EQ(std::get<LinkRequest::Theme>(parsed("velto://theme?mode=DARK")).mode, ThemeMode::dark);
  EXPECT_EQ(std::get<Refused>(parsed("velto://theme?mode=night")).logLine,
            "velto://theme 无效 mode=night");
}

TEST(LinkRequestTest, SnapshotDelayAndPopoverFallBackAndStayInRange) {
  const struct {
    std::optional<QString> written;
    double seconds;
  } delays[] = {{std::nullopt, 1.3}, {"abc", 1.3}, {"100", 15},
                {"0", 0.2},          {"-3", 0.2},  {"2.5", 2.5}};
  for (const auto& d : delays) EXPECT_DOUBLE_EQ(snapshotDelay(d.written), d.seconds);

  const auto snapshot =
      std::get<Snapshot>(parsed("velto://snapshot?out=a.png&view=Design&route=Both"));
  EXPECT_EQ(snapshot.view, "design");
  EXPECT_EQ(snapshot.route, "both");
  const struct {
    const char* query;
    int number;
  } popovers[] = {{"popover=2", 2}, {"popover=x", 0}, {"popover=", 0},
                  {"popover", 0},   {"", 0},          {"popover=-1", -1}};
  for (const auto& p : popovers)
    EXPECT_EQ(popoverNumber(queryItems(QUrl(QStringLiteral("velto://snapshot?") + p.query))),
              p.number)
        << p.query;
}

TEST(HandoffInflightGateTest, TheKeyIgnoresOrderAndRepeatsAndTheGateRefusesWhileInFlight) {
  EXPECT_EQ(HandoffInflightGate::key("s1", {"b", "a", "b"}), "s1|a,b");
  EXPECT_EQ(HandoffInflightGate::key("s1", {}), "s1|");
  HandoffInflightGate gate;
  EXPECT_TRUE(gate.enter(HandoffInflightGate::key("s1", {"a", "b"})));
  EXPECT_FALSE(gate.enter(HandoffInflightGate::key("s1", {"b", "a"})));
  EXPECT_TRUE(gate.enter(HandoffInflightGate::key("s1", {"c"})));
  gate.leave(HandoffInflightGate::key("s1", {"a", "b"}));
  EXPECT_TRUE(gate.enter(HandoffInflightGate::key("s1", {"b", "a"})));
}

TEST(KeyComboTest, CombinationsCodeAndDecodeByRawValues) {
  const KeyCombo combo{49, {KeyModifier::command, KeyModifier::shift}};
  EXPECT_EQ(combo.toJson(),
            (QJsonObject{{"keyCode", 49}, {"modifiers", QJsonArray{"command", "shift"}}}));
  EXPECT_EQ(KeyCombo::fromJson(combo.toJson()), combo);
  EXPECT_EQ(KeyCombo::fromJson(QJsonObject{{"keyCode", 49}, {"modifiers", QJsonArray{"hyper"}}}),
            std::nullopt);
  EXPECT_EQ(KeyCombo::fromJson(QJsonObject{{"modifiers", QJsonArray{}}}), std::nullopt);
  EXPECT_EQ(hotkeyActionFromRawValue("quit_app"), HotkeyAction::quitApp);
  EXPECT_EQ(hotkeyActionFromRawValue("sleep"), std::nullopt);
  EXPECT_EQ(allHotkeyActions().size(), 3);
  EXPECT_EQ(allKeyModifiers().size(), 4);
}

QStringList titles(const QList<MenuBarModel::Entry>& entries) {
  QStringList out;
  for (const auto& entry : entries) out << (entry.separator ? QStringLiteral("-") : entry.title);
  return out;
}

TEST(MenuBarModelTest, TheMenuFollowsItsValues) {
  MenuBarModel::Inputs in;
  in.version = "1.2.0";
  EXPECT_EQ(
      titles(MenuBarModel::entries(in)),
      (QStringList{"显示浮动窗口", "打开主界面", "打开聊天窗口", "技能状态", "-", "偏好设置...",
                   "访问密钥…", "-", "版本 v1.2.0", "检查更新", "-", "-", "退出应用"}));
  // Ctrl+C copies; the main window's entry takes no key.
  for (const MenuBarModel::Entry& entry : MenuBarModel::entries(in))
    if (entry.title == "打开主界面") EXPECT_TRUE(entry.key.isEmpty());

  in.hasState = true;
  in.userName = "";
  in.floatingWindowVisible = true;
  in.updateReady = true;
  in.stagedVersion = "2.0";
  in.updateAvailable = true;
  in.downloadingVersion = "2.1";
  in.localService = ServiceStatus::error;
  in.remoteService = ServiceStatus::normal;
  in.version.reset();
  EXPECT_EQ(titles(MenuBarModel::entries(in)),
            (QStringList{"你好，", "-", "隐藏浮动窗口", "打开主界面", "打开聊天窗口", "技能状态",
                         "-", "偏好设置...", "访问密钥…", "-", "版本 v—", "检查更新",
                         "🆕 新版 v2.0 已就绪，点击安装", "-", "✗ 本地服务异常", "-", "退出应用"}));

  in.stagedVersion.reset();
  const auto downloading = MenuBarModel::entries(in);
  EXPECT_TRUE(titles(downloading).contains("⬇️ 新版 v2.1 下载中..."));
  const auto disabled = std::find_if(downloading.begin(), downloading.end(),
                                     [](const auto& e) { return e.title.startsWith("⬇️"); });
  EXPECT_EQ(disabled->action, MenuBarModel::Action::none);

  const struct {
    ServiceStatus local, remote;
    std::optional<QString> text;
  } health[] = {
      {ServiceStatus::error, ServiceStatus::normal, "✗ 本地服务异常"},
      {ServiceStatus::normal, ServiceStatus::normal, "✓ 远端服务正常"},
      {ServiceStatus::normal, ServiceStatus::error, "✗ 远端服务异常"},
      {ServiceStatus::normal, ServiceStatus::unknown, std::nullopt},
  };
  for (const auto& h : health) EXPECT_EQ(MenuBarModel::healthText(h.local, h.remote), h.text);
}

TEST(SnapshotScenesTest, TheLaunchListKeepsWellFormedEntriesInOrder) {
  using Entries = QList<QPair<QString, QString>>;
  EXPECT_EQ(SnapshotScenes::parse("chat:/tmp/a.png;;design:/tmp/b:c.png"),
            (Entries{{"chat", "/tmp/a.png"}, {"design", "/tmp/b:c.png"}}));
  EXPECT_EQ(SnapshotScenes::parse("nocolon;:/x.png;chat:;assets:/y.png"),
            (Entries{{"assets", "/y.png"}}));
}

TEST(IngestRulesTest, MimeTypesComeFromTheExtensionAlone) {
  const struct {
    const char* path;
    const char* mime;
  } cases[] = {
      {"/a/photo.JPG", "image/jpeg"},
      {"/a/clip.MKV", "video/x-matroska"},
      {"/a/notes.md", "text/plain"},
      {"/a/pack.tar.gz", "application/octet-stream"},
      {"/a/README", "application/octet-stream"},
      {"/a.b/file", "application/octet-stream"},
      {"/a/deck.pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"/a/table.csv", "text/csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(IngestService::mimeType(c.path), c.mime) << c.path;
}

TEST(IngestRulesTest, TheDefaultPromptCountsImagesAndFiles) {
  const auto with = [](QStringList mimes) {
    QList<MessageImage> list;
    for (const QString& mime : mimes) {
      MessageImage image;
      image.mimeType = mime;
      list << image;
    }
    return IngestService::defaultPromptForAttachments(list);
  };
  EXPECT_EQ(with({"image/png"}), "帮我看下这张图片");
  EXPECT_EQ(with({"image/png", "image/png"}), "帮我看下这些图片");
  EXPECT_EQ(with({"image/png", "text/plain"}), "帮我看下这些文件");
  EXPECT_EQ(with({"application/pdf"}), "帮我看下这个文件");
  EXPECT_EQ(with({"IMAGE/PNG"}), "帮我看下这个文件");
  EXPECT_EQ(with({}), "帮我看下这个文件");
}

TEST(LinkRulesTest, OutputNamesAssetPathsAndPersonaRoutes) {
  for (const char* good : {"a.png", "shot_1-2.png", "x"})
    EXPECT_TRUE(URLSchemeRouter::isPlainFileName(good)) << good;
  for (const char* bad : {"", ".hidden.png", "../a.png", "/tmp/a.png", "a/b.png", "a b.png", "..",
                          "名字.png", "ok.pdf\n", "\nok.pdf", "ok\n.pdf"})
    EXPECT_FALSE(URLSchemeRouter::isPlainFileName(bad)) << bad;

  EXPECT_EQ(URLSchemeRouter::fallbackAssetPath({}), "/assetLibrary");
  EXPECT_EQ(URLSchemeRouter::fallbackAssetPath({{"inbox", "1"}, {"category", "a b"}, {"x", "1"}}),
            "/assetLibrary?category=a%20b&inbox=1");
  EXPECT_EQ(URLSchemeRouter::fallbackAssetPath({{"inbox", "0"}}), "/assetLibrary");

  EXPECT_EQ(URLSchemeRouter::fallbackPersonaRoute(std::nullopt), "/persona");
  EXPECT_EQ(URLSchemeRouter::fallbackPersonaRoute(" Calendar "), "/persona?tab=calendar");
  EXPECT_EQ(URLSchemeRouter::fallbackPersonaRoute("delegate"),
            "/persona?tab=delegate&view=settings");
  EXPECT_EQ(URLSchemeRouter::fallbackPersonaRoute("weather"), std::nullopt);
}

// A refused anchor is logged; with the app's services made first, the log line goes to their
// store rather than making a process-wide one that the next test's services would meet.
using NotificationRulesTest = AppServicesTestBed;

TEST_F(NotificationRulesTest, MentionAnchorsNeedAValueAndAKnownName) {
  makeServices();
  using Anchor = ShellTargets::DocAnchor;
  EXPECT_EQ(NotificationManager::mentionAnchor("t1", "thread"), (Anchor{"thread", "t1"}));
  EXPECT_EQ(NotificationManager::mentionAnchor("b1", "block"), (Anchor{"block", "b1"}));
  EXPECT_EQ(NotificationManager::mentionAnchor("", "thread"), std::nullopt);
  EXPECT_EQ(NotificationManager::mentionAnchor("x", "page"), std::nullopt);
}

TEST(WindowSnapshotRulesTest, PixelSizesRoundHalvesAwayFromZero) {
  EXPECT_EQ(WindowSnapshot::pixels(600.75, 2), 1202);
  EXPECT_EQ(WindowSnapshot::pixels(600.7, 2), 1201);
  QImage flat(32, 32, QImage::Format_ARGB32);
  flat.fill(Qt::white);
  EXPECT_TRUE(WindowSnapshot::isUniformImage(flat));
  flat.setPixelColor(20, 20, Qt::black);
  for (int y = 16; y < 32; ++y)
    for (int x = 16; x < 32; ++x) flat.setPixelColor(x, y, Qt::black);
  EXPECT_FALSE(WindowSnapshot::isUniformImage(flat));
  const WindowSnapshot::Patch patch{QRectF(0, 0, 120.6, 40.2), "web", nullptr};
  EXPECT_EQ(WindowSnapshot::patchLabel(patch, "均匀", false), "web(均匀)@120x40:失败");
  EXPECT_EQ(WindowSnapshot::patchLabel({QRectF(0, 0, 5, 9), "text", nullptr}, "", true),
            "text@5x9");
}

}  // namespace shell_rules_test
