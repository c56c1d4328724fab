#include "sidebar/ForceFigures.h"
#include "sidebar/NavEntries.h"
#include "sidebar/SidebarText.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

Conversation conversation(
    const QString& id, const QString& title, const QString& lastMessage,
    const QDateTime& updatedAt = QDateTime::fromSecsSinceEpoch(1'700'000'000)) {
  Conversation made;
  made.id = id;
  made.title = title;
  made.lastMessage = lastMessage;
  made.updatedAt = updatedAt;
  return made;
}

QStringList idsOf(const Conversations& list) {
  QStringList ids;
  for (const Conversation& c : list) ids.append(c.id);
  return ids;
}

TEST(SidebarText, VisibleConversationsKeepThePlainChatNewestFirst) {
  const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);
  Conversation project = conversation("project", "报表", "hi", t0.addSecs(50));
  project.containerId = QStringLiteral("p1");
  Conversation expert = conversation("expert", "报表", "hi", t0.addSecs(60));
  expert.agentId = QStringLiteral("e1");
  Conversation emptyContainer = conversation("blank-container", "x", "hi", t0.addSecs(5));
  emptyContainer.containerId = QString();
  Conversation bound = conversation("bound", "网页", "", t0.addSecs(1));
  bound.webURL = QStringLiteral("https://example.com");
  const Conversations all{conversation("old", "旧的", "hello", t0),
                          conversation("new", "Report Q3", "done", t0.addSecs(100)),
                          conversation("tie", "同时", "x", t0),
                          project,
                          expert,
                          emptyContainer,
                          conversation("empty", "新对话", "", t0.addSecs(200)),
                          conversation("current", "新对话", "", t0.addSecs(300)),
                          bound};

  struct Case {
    const char* name;
    QString search;
    QStringList expected;
  };
  const Case cases[] = {
      {"no search: messages and bound ones, not an empty current one; stable for equal times",
       "",
       {"new", "blank-container", "bound", "old", "tie"}},
      {"search matches title, any case", "report", {"new"}},
      {"search matches the last message", "hello", {"old"}},
      {"a space matches only texts holding one; empty sessions are not kept", " ", {"new"}},
      {"project and expert sessions never match", "报表", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(idsOf(SidebarText::visibleConversations(all, c.search)), c.expected) << c.name;
}

TEST(SidebarText, DisplayTitleFallsBackToTheMessageThenNewChat) {
  EXPECT_EQ(SidebarText::displayTitle(conversation("a", "  标题 \n", "x")), "标题");
  EXPECT_EQ(SidebarText::displayTitle(
                conversation("a", "  ", "  一二三四五六七八九十一二三四五六七八九十尾巴 ")),
            "一二三四五六七八九十一二三四五六七八九十");
  EXPECT_EQ(SidebarText::displayTitle(conversation("a", "\n", " \t")), "新对话");
}

TEST(SidebarText, RelativeTimeTable) {
  const QDateTime now(QDate(2026, 3, 12), QTime(15, 0), QTimeZone::systemTimeZone());
  struct Case {
    QDateTime at;
    QString expected;
  };
  const Case cases[] = {
      {now.addSecs(-30), "刚刚"},
      {now.addSecs(120), "刚刚"},
      {now.addSecs(-60), "1分钟前"},
      {now.addSecs(-59 * 60), "59分钟前"},
      {now.addSecs(-60 * 60), "14:00"},
      {QDateTime(QDate(2026, 3, 11), QTime(23, 0), QTimeZone::systemTimeZone()), "昨天"},
      {QDateTime(QDate(2026, 3, 9), QTime(15, 0), QTimeZone::systemTimeZone()), "周一"},
      {now.addDays(-7), "3/5"},
      {QDateTime(QDate(2025, 12, 24), QTime(9, 0), QTimeZone::systemTimeZone()), "12/24"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SidebarText::relativeTime(c.at, now), c.expected) << c.at.toString().toStdString();
}

TEST(SidebarText, ChipsAndMoveTargets) {
  ProjectContainer p1;
  p1.id = "p1";
  p1.name = "财报";
  ProjectContainer p2;
  p2.id = "p2";
  p2.name = "周报";
  Expert e1;
  e1.expertId = "e1";
  e1.name = "法务";
  Conversation both = conversation("c", "t", "m");
  both.containerId = QStringLiteral("p1");
  both.agentId = QStringLiteral("e1");
  EXPECT_EQ(SidebarText::currentProject(both, {p1, p2})->name, "财报");
  EXPECT_EQ(SidebarText::expertLabel(both, {e1}), QStringLiteral("法务"));
  Conversation unknownExpert = conversation("c", "t", "m");
  unknownExpert.agentId = QStringLiteral("agent-9");
  EXPECT_EQ(SidebarText::expertLabel(unknownExpert, {e1}), QStringLiteral("agent-9"));
  EXPECT_FALSE(SidebarText::currentProject(unknownExpert, {p1}));
  EXPECT_EQ(SidebarText::moveTargets(both, {p1, p2}).size(), 1);
  EXPECT_EQ(SidebarText::moveTargets(unknownExpert, {p1, p2}).size(), 2);
}

TEST(SidebarText, BadgeTextTable) {
  EXPECT_FALSE(SidebarText::badgeText(std::nullopt));
  EXPECT_FALSE(SidebarText::badgeText(0));
  EXPECT_FALSE(SidebarText::badgeText(-3));
  EXPECT_EQ(SidebarText::badgeText(1), QStringLiteral("1"));
  EXPECT_EQ(SidebarText::badgeText(99), QStringLiteral("99"));
  EXPECT_EQ(SidebarText::badgeText(100), QStringLiteral("99+"));
  EXPECT_EQ(SidebarText::badgeText(12345), QStringLiteral("99+"));
}

TEST(ForceFigures, PillAndQuotaTexts) {
  const auto stats = [](std::optional<qint64> limit, std::optional<qint64> remaining, qint64 used,
                        std::optional<bool> unlimited, bool sufficient = true) {
    ForceUsageStats s;
    s.dailyForceLimit = limit;
    s.dailyForceRemaining = remaining;
    s.todayForceUsed = used;
    s.isUnlimited = unlimited;
    s.isSufficient = sufficient;
    return std::optional<ForceUsageStats>(s);
  };
  struct Case {
    const char* name;
    std::optional<ForceUsageStats> stats;
    QString label, value, title, detail;
  };
  const Case cases[] = {
      {"absent", std::nullopt, "今日剩余", "…", "当日原力限额", "加载中…"},
      {"limited, remaining given", stats(1000, 250, 750, std::nullopt), "今日剩余", "250",
       "当日原力限额", "250 可用"},
      {"limited, clamped at 0", stats(500, std::nullopt, 620, std::nullopt), "今日剩余", "0",
       "当日原力限额", "0 可用"},
      {"unlimited by absence", stats(std::nullopt, std::nullopt, 12345, std::nullopt), "今日已用",
       "12,345", "当日原力", "今日已用 12,345 · 不限额"},
      {"unlimited wins over a limit", stats(100, 5, 7, true), "今日已用", "7", "当日原力",
       "今日已用 7 · 不限额"},
      {"unassigned", stats(0, std::nullopt, 0, false), "当日额度", "未分配", "当日原力限额",
       "未分配额度"},
      {"warning only on the pill", stats(1000, 250, 750, std::nullopt, false), "公司余额", "不足",
       "当日原力限额", "250 可用"},
  };
  for (const Case& c : cases) {
    const ForceFigures::PillTexts pill = ForceFigures::pillTexts(c.stats);
    const ForceFigures::QuotaTexts quota = ForceFigures::quotaTexts(c.stats);
    EXPECT_EQ(pill.label, c.label) << c.name;
    EXPECT_EQ(pill.value, c.value) << c.name;
    EXPECT_EQ(quota.title, c.title) << c.name;
    EXPECT_EQ(quota.detail, c.detail) << c.name;
  }
}

QStringList labelsOf(const QList<NavEntries::Entry>& entries) {
  QStringList labels;
  for (const auto& e : entries) labels.append(e.label);
  return labels;
}

TEST(NavEntries, WhichEntriesShow) {
  NavEntries::Inputs in;
  EXPECT_EQ(labelsOf(NavEntries::build(in)),
            (QStringList{"办公", "设计", "场景馆", "我的项目", "资料库", "我的分身", "数据"}));
  in.hasExperts = true;
  in.featureConfig.features.insert("tab_pattern", true);
  in.featureConfig.features.insert("tab_knowledge", true);
  EXPECT_EQ(labelsOf(NavEntries::build(in)),
            (QStringList{"办公", "设计", "场景馆", "我的项目", "我的专家", "知识库", "资料库",
                         "我的分身", "数据"}))
      << "the pattern centre also needs the hidden setting";
  in.sidebarShowPattern = true;
  EXPECT_TRUE(labelsOf(NavEntries::build(in)).contains("纸样"));

  NavEntries::Inputs library;
  library.featureConfig.features.insert("tab_assets", false);
  library.showingCloudDocInbox = true;
  library.inboxUnread = 4;
  const auto entries = NavEntries::build(library);
  const auto row = std::find_if(entries.begin(), entries.end(),
                                [](const auto& e) { return e.kind == NavEntries::Kind::library; });
  ASSERT_NE(row, entries.end());
  EXPECT_TRUE(row->isActive);
  EXPECT_EQ(row->badgeCount, 4);
  library.featureConfig.features.insert("tab_cloud_docs", false);
  EXPECT_FALSE(labelsOf(NavEntries::build(library)).contains("资料库"));

  NavEntries::Inputs persona;
  persona.personaBadge = 0;
  persona.showingPelkoTasks = true;
  for (const auto& e : NavEntries::build(persona)) {
    if (e.kind != NavEntries::Kind::persona) continue;
    EXPECT_TRUE(e.isActive) << "the task board shows inside the persona page";
    EXPECT_FALSE(e.badgeCount);
  }
}

TEST(Expert, SymbolNamesAndSensitivity) {
  const auto symbol = [](std::optional<QString> icon) {
    Expert e;
    e.icon = std::move(icon);
    return e.symbolName();
  };
  EXPECT_EQ(symbol(QStringLiteral("compass")), "safari");
  EXPECT_EQ(symbol(QStringLiteral("chart")), "chart.bar");
  EXPECT_EQ(symbol(QStringLiteral("people")), "person.2");
  EXPECT_EQ(symbol(QStringLiteral("brain")), "brain.head.profile");
  EXPECT_EQ(symbol(QStringLiteral("megaphone")), "megaphone");
  EXPECT_EQ(symbol(QStringLiteral("doc.text")), "doc.text");
  EXPECT_EQ(symbol(QStringLiteral("Compass")), "person.crop.circle.badge.checkmark");
  EXPECT_EQ(symbol(std::nullopt), "person.crop.circle.badge.checkmark");
  const auto sensitive = [](std::optional<QString> level) {
    Expert e;
    e.sensitivity = std::move(level);
    return e.isHighlySensitive();
  };
  EXPECT_TRUE(sensitive(QStringLiteral("HiGh")));
  EXPECT_FALSE(sensitive(QStringLiteral(" high")));
  EXPECT_FALSE(sensitive(QString()));
  EXPECT_FALSE(sensitive(std::nullopt));
}

}  // namespace
