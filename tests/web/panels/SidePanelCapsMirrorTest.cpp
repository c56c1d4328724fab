// The agent's copy of the side panel's tabs and the capability element of a turn.
#include "support/LogCapture.h"
#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelCapsMirror.h"
#include "web/sidepanel/SidePanelProtocol.h"
#include "web/sidepanel/SidePanelState.h"

#include <QJsonArray>
#include <QJsonObject>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

PanelHosts mirrorHosts() {
  PanelHosts hosts;
  hosts.reportHosts = {"kzq.velto.test"};
  hosts.ownAppHosts = {"docs.velto.test"};
  return hosts;
}

SidePanelTab mirrorTab(const QString& id, SidePanelKind kind, const QString& url,
                       bool isolated = false, const QString& title = {}) {
  SidePanelTab t;
  t.id = id;
  t.key = SidePanelKinds::rawValue(kind) + u':' + id;
  t.kind = kind;
  t.url = url;
  t.title = title;
  t.isolated = isolated;
  return t;
}

class SidePanelCapsMirrorTest : public ::testing::Test {
 protected:
  SidePanelCapsMirror mirror{mirrorHosts(),
                             [] { return QStringLiteral("https://api.velto.test"); }};
};

TEST_F(SidePanelCapsMirrorTest, EntriesCarryKindOriginTitleAndActive) {
  QHash<PanelOwner, SidePanelState> states;
  states.insert(
      PanelOwner::session("s1"),
      {{mirrorTab("t1", SidePanelKind::file, "/home/u/a.docx"),
        mirrorTab("t2", SidePanelKind::web, "https://docs.velto.test/x", true),
        mirrorTab("t3", SidePanelKind::web, "https://docs.velto.test/y"),
        mirrorTab("t4", SidePanelKind::report, "https://api.velto.test/r/live/s1", false, "R"),
        mirrorTab("t5", SidePanelKind::cloudPC, "https://api.velto.test/x"),
        mirrorTab("t6", SidePanelKind::excel, "/home/u/b.xlsx")},
       QString("t1"),
       true});
  states.insert(PanelOwner::session("s2"),
                {{mirrorTab("t7", SidePanelKind::report, "https://api.velto.test/r/live/s2")},
                 QString("t7"),
                 true});
  states.insert(
      PanelOwner::project("s3"),
      {{mirrorTab("t8", SidePanelKind::web, "https://docs.velto.test/")}, QString("t8"), true});
  mirror.update(states);

  const QList<QJsonObject> entries = mirror.tabs(QString("s1"));
  ASSERT_EQ(entries.size(), 6);
  EXPECT_EQ(entries[0], (QJsonObject{{"id", "t1"},
                                     {"kind", "file"},
                                     {"origin", "local"},
                                     {"title", "a.docx"},
                                     {"active", true}}));
  QStringList signatures;
  for (const QJsonObject& entry : entries) signatures << SidePanelProtocol::tabSignature(entry);
  EXPECT_EQ(signatures,
            (QStringList{"t1:file/local*", "t2:web/third_party", "t3:web/own_app",
                         "t4:report/own_report", "t5:cloud_pc/third_party", "t6:excel/local"}));
  EXPECT_EQ(entries[3].value("title"), "R");
  EXPECT_TRUE(mirror.hasWebTab(QString("s1")));
  EXPECT_FALSE(mirror.hasWebTab(QString("s2")));
  EXPECT_TRUE(mirror.tabs(QString("s3")).isEmpty());  // projects are never listed
  EXPECT_TRUE(mirror.tabs(std::nullopt).isEmpty());
  EXPECT_FALSE(mirror.hasWebTab(std::nullopt));

  states.remove(PanelOwner::session("s2"));
  mirror.update(states);
  EXPECT_TRUE(mirror.tabs(QString("s2")).isEmpty());
}

TEST_F(SidePanelCapsMirrorTest, CapabilityElementIsAppendedAndLogged) {
  QHash<PanelOwner, SidePanelState> states;
  states.insert(
      PanelOwner::session("session-123456"),
      {{mirrorTab("t3", SidePanelKind::web, "https://x.test/", true)}, QString("t3"), true});
  mirror.update(states);
  LogCapture log(QStringLiteral("SidePanel"));
  const QJsonArray caps{"office_editor"};
  const QJsonArray report =
      SidePanelProtocol::capabilityReport(caps, QString("session-123456"), mirror, true);
  ASSERT_EQ(report.size(), 2);
  EXPECT_EQ(report[0], "office_editor");
  const QJsonObject element = report[1].toObject().value("side_panel").toObject();
  EXPECT_EQ(report[1].toObject().keys(), QStringList{"side_panel"});
  EXPECT_EQ(element.value("v"), 1);
  EXPECT_EQ(element.value("tabs").toArray().size(), 1);

  const QJsonArray none = SidePanelProtocol::capabilityReport({}, std::nullopt, mirror, true);
  EXPECT_EQ(none[0].toObject().value("side_panel").toObject().value("tabs").toArray().size(), 0);
  EXPECT_EQ(log.messages(),
            (QStringList{"能力位 side_panel v=1 sid=session- tabs=1 [t3:web/third_party*]",
                         "能力位 side_panel v=1 sid=nil tabs=0 []"}));
  EXPECT_EQ(SidePanelProtocol::capabilityReport(caps, QString("session-123456"), mirror, false),
            caps);
}

TEST_F(SidePanelCapsMirrorTest, ReadersOnOtherThreadsSeeWholeCopiesWhileTheMainThreadUpdates) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const QList<QJsonObject> entries = mirror.tabs(QString("s"));
        // Every update holds either two web tabs or one file tab, never a mix.
        const bool whole = entries.isEmpty() ||
                           (entries.size() == 2 && entries[0].value("kind") == "web" &&
                            entries[1].value("kind") == "web") ||
                           (entries.size() == 1 && entries[0].value("kind") == "file");
        if (!whole) ++torn;
        ++reads;
      }
    });
  }
  for (int i = 0; i < 2000; ++i) {
    QHash<PanelOwner, SidePanelState> states;
    if (i % 2)
      states.insert(PanelOwner::session("s"),
                    {{mirrorTab("t1", SidePanelKind::web, "https://a.test/"),
                      mirrorTab("t2", SidePanelKind::web, "https://b.test/")},
                     QString("t1"),
                     true});
    else
      states.insert(PanelOwner::session("s"),
                    {{mirrorTab("t3", SidePanelKind::file, "/tmp/x")}, QString("t3"), true});
    mirror.update(states);
  }
  while (reads.load() < 100) std::this_thread::yield();
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
