// The side panel's values: owners, kinds, titles, activation, removal and the container flag.
#include "web/host/PanelOwner.h"
#include "web/sidepanel/SidePanelClock.h"
#include "web/sidepanel/SidePanelContainerFlag.h"
#include "web/sidepanel/SidePanelState.h"

#include <QVariant>

#include <gtest/gtest.h>

namespace {

SidePanelTab modelTab(const QString& id, SidePanelKind kind = SidePanelKind::web,
                      const QString& url = {}, const QString& title = {}) {
  SidePanelTab t;
  t.id = id;
  t.key = SidePanelKinds::rawValue(kind) + u':' + id;
  t.kind = kind;
  t.url = url;
  t.title = title;
  return t;
}

TEST(SidePanelModelTest, OwnerKeysAndNfcEquality) {
  EXPECT_EQ(PanelOwner::session("abc").key(), "s:abc");
  EXPECT_EQ(PanelOwner::project("7").key(), "p:7");
  EXPECT_EQ(PanelOwner::document("x").key(), "d:x");
  EXPECT_NE(PanelOwner::session("1"), PanelOwner::project("1"));
  EXPECT_EQ(PanelOwner::session(QString::fromUtf8("caf\u00e9")),
            PanelOwner::session(QString::fromUtf8("cafe\u0301")));
  EXPECT_EQ(PanelOwner::fromKey("p:7"), PanelOwner::project("7"));
  EXPECT_EQ(PanelOwner::fromKey("x:7"), std::nullopt);
}

TEST(SidePanelModelTest, KindsAndOpenersFromRawValues) {
  EXPECT_EQ(SidePanelKinds::fromRawValue("cloud_pc"), SidePanelKind::cloudPC);
  for (const char* bad : {"cloudPC", "Report", "pdf", ""})
    EXPECT_EQ(SidePanelKinds::fromRawValue(bad), std::nullopt) << bad;
  EXPECT_TRUE(SidePanelKinds::usesWebView(SidePanelKind::report));
  EXPECT_TRUE(SidePanelKinds::usesWebView(SidePanelKind::cloudPC));
  EXPECT_FALSE(SidePanelKinds::usesWebView(SidePanelKind::excel));
  EXPECT_EQ(SidePanelOpeners::fromRawValue("session"), SidePanelOpener::session);
  EXPECT_EQ(SidePanelOpeners::fromRawValue("agent"), std::nullopt);
}

TEST(SidePanelModelTest, DisplayTitles) {
  struct Case {
    SidePanelTab tab;
    QString shown;
  };
  const Case cases[] = {
      {modelTab("t1", SidePanelKind::file, "/Users/a/notes.docx", "old.docx"), "notes.docx"},
      {modelTab("t2", SidePanelKind::excel, "", "T"), "T"},
      {modelTab("t3", SidePanelKind::cloudPC, "https://x.test/v", ""), "云电脑"},
      {modelTab("t4", SidePanelKind::cloudPC, "", "我的"), "我的"},
      {modelTab("t5", SidePanelKind::web, "https://docs.velto.test/a/b?q=1", ""),
       "docs.velto.test"},
      {modelTab("t6", SidePanelKind::report, "not a url", ""), "not a url"},
      {modelTab("t7", SidePanelKind::report, "https://h.test/", "标题"), "标题"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.tab.displayTitle(), c.shown) << c.tab.id.toStdString();
}

TEST(SidePanelModelTest, RemovalActivatesTheRightHandNeighbour) {
  struct Case {
    const char* active;
    const char* removed;
    const char* activeAfter;
    quint64 clockAfter;
  };
  const Case cases[] = {
      {"B", "B", "C", 1},
      {"C", "C", "B", 1},
      {"B", "A", "B", 0},
      {"B", "Z", "B", 0},
  };
  for (const Case& c : cases) {
    SidePanelState state{{modelTab("A"), modelTab("B"), modelTab("C")}, QString(c.active), true};
    SidePanelClock clock;
    const auto removed = state.remove(c.removed, clock);
    EXPECT_EQ(removed.has_value(), QString(c.removed) != "Z");
    EXPECT_EQ(state.activeId, QString(c.activeAfter)) << c.removed;
    EXPECT_EQ(clock.last, c.clockAfter) << c.removed;
    EXPECT_TRUE(state.visible);
  }
  SidePanelState only{{modelTab("A")}, QString("A"), true};
  SidePanelClock clock;
  only.remove("A", clock);
  EXPECT_EQ(only, SidePanelState{});
  SidePanelState empty;
  EXPECT_FALSE(empty.remove("A", clock).has_value());
  EXPECT_EQ(empty, SidePanelState{});
}

TEST(SidePanelModelTest, ActivationStampsTheClockEvenWhenAlreadyActive) {
  SidePanelState state{{modelTab("A"), modelTab("B")}, QString("A"), false};
  SidePanelClock clock{41};
  EXPECT_TRUE(state.activate("A", clock));
  EXPECT_EQ(state.tabs[0].activatedSeq, 42u);
  EXPECT_TRUE(state.visible);
  EXPECT_FALSE(state.activate("Q", clock));
  EXPECT_EQ(clock.last, 42u);
  SidePanelClock wrapping{std::numeric_limits<quint64>::max()};
  EXPECT_EQ(wrapping.advance(), 0u);
}

TEST(SidePanelModelTest, ContainerFlagIsOnUnlessABooleanFalseIsStored) {
  EXPECT_TRUE(sidePanelContainerFlagFrom(QVariant()));
  EXPECT_TRUE(sidePanelContainerFlagFrom(QVariant(true)));
  EXPECT_FALSE(sidePanelContainerFlagFrom(QVariant(false)));
  EXPECT_FALSE(sidePanelContainerFlagFrom(QVariant(0)));
  EXPECT_TRUE(sidePanelContainerFlagFrom(QVariant(1)));
  EXPECT_TRUE(sidePanelContainerFlagFrom(QVariant(2)));
  EXPECT_TRUE(sidePanelContainerFlagFrom(QVariant(QStringLiteral("no"))));
  // The settings file gives a stored boolean back as its spelling.
  EXPECT_FALSE(sidePanelContainerFlagFrom(QVariant(QStringLiteral("false"))));
  EXPECT_TRUE(sidePanelContainerFlagFrom(QVariant(QStringList{"false"})));
}

}  // namespace
