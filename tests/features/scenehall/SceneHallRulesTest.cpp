// The scene hall's pure rules, each as a table: the search trim, labels and colours of
// categories, heat and its tooltip, the lock notice, the refresh tooltip, the detail body's
// limit, the design landing, the grid's columns, the chips bar's targets and the design
// service's status words and result addresses.
#include "features/scenehall/DesignService.h"
#include "features/scenehall/SceneChipsBar.h"
#include "features/scenehall/SceneHallRules.h"
#include "features/scenehall/SceneHallView.h"
#include "ui/SceneHallColors.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>

namespace {

using Rules = QList<SceneHallCategory>;

TEST(SceneHallRules, SearchTrimLabelsHeatAndNotices) {
  const struct {
    QString typed;
    QString trimmed;
  } trims[] = {
      {" 周报 ", "周报"},   {"\u3000合同\u3000", "合同"},
      {"\t请假\t", "请假"}, {"\n周报\n", "\n周报\n"},
      {"  ", ""},
  };
  for (const auto& c : trims) EXPECT_EQ(SceneHallRules::trimmedSearch(c.typed), c.trimmed);

  const Rules categories{{"hr", "人力", 2, std::nullopt}, {"doc", "", 1, std::nullopt}};
  const struct {
    QString key;
    QString label;
  } labels[] = {{"hr", "人力"}, {"doc", "文档处理"}, {"kzq", "KZQ后台"}, {"mystery", "mystery"}};
  for (const auto& c : labels) EXPECT_EQ(SceneHallRules::categoryLabel(categories, c.key), c.label);

  const struct {
    qint64 usage;
    QString text;
  } heats[] = {{0, "0"}, {999, "999"}, {1000, "1.0k"}, {1234, "1.2k"}, {15320, "15.3k"}};
  for (const auto& c : heats) EXPECT_EQ(SceneHallRules::heatText(c.usage), c.text);
  EXPECT_EQ(SceneHallRules::heatTooltip(1234, 30), "热度 1234——按近30天用量计算");

  SceneHallItem expert;
  expert.isExpert = true;
  expert.category = "hr";
  EXPECT_EQ(SceneHallRules::subtitle(expert, categories), "人力");
  EXPECT_EQ(SceneHallRules::lockedNotice(expert),
            "「该专家」尚未开通，请联系管理员在后台授权后使用");
  expert.expert = "招聘专家";
  EXPECT_EQ(SceneHallRules::subtitle(expert, categories), "招聘专家");
  EXPECT_EQ(SceneHallRules::lockedNotice(expert),
            "「招聘专家」尚未开通，请联系管理员在后台授权后使用");
  EXPECT_EQ(SceneHallRules::agentFor(expert), std::nullopt);
  expert.expertScope = "agent-7";
  EXPECT_EQ(SceneHallRules::agentFor(expert), "agent-7");

  SceneHallItem design;
  design.skill = "poster-skill";
  EXPECT_EQ(SceneHallRules::designLanding(design).capability, "poster-skill");
  design.capabilityId = "poster_design";
  EXPECT_EQ(SceneHallRules::designLanding(design).capability, "poster_design");
  EXPECT_EQ(SceneHallRules::designLanding(design).resultIndex, -1);

  qputenv("TZ", "Asia/Shanghai");
  tzset();
  EXPECT_EQ(SceneHallRules::refreshHelp(std::nullopt), "刷新技能列表");
  const qint64 at =
      QDateTime(QDate(2026, 12, 1), QTime(9, 5), QTimeZone("Asia/Shanghai")).toMSecsSinceEpoch();
  EXPECT_EQ(SceneHallRules::refreshHelp(at), "刷新技能列表（上次 09:05）");

  for (const auto& [available, limit] : {std::pair{200, 140}, {372, 140}, {1000, 768}})
    EXPECT_EQ(SceneHallRules::detailBodyLimit(available), limit);
}

TEST(SceneHallRules, CategoryColoursComeFromTheServiceTheTableOrTheKeysHash) {
  EXPECT_EQ(SceneHallColors::fnv1a(""), 2166136261u);
  EXPECT_EQ(SceneHallColors::fnv1a("a"), 0xe40c292cu);
  const struct {
    QString key;
    std::optional<QString> service;
    QColor colour;
  } cases[] = {
      {"hr", QString("#0F99AD"), QColor(0x0F, 0x99, 0xAD)},
      {"hr", QString("not a colour"), QColor::fromRgbF(0.06f, 0.60f, 0.68f)},
      {"design", std::nullopt, QColor::fromRgbF(0.85f, 0.20f, 0.52f)},
      {"", std::nullopt, SceneHallColors::forDarkMode(false).secondaryLabel},
      {"a", std::nullopt, QColor::fromHsvF(float(0xe40c292cu % 360) / 360.0f, 0.62f, 0.78f)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SceneHallColors::categoryColor(c.key, c.service, false).rgb(), c.colour.rgb())
        << c.key.toStdString();
  EXPECT_EQ(SceneHallColors::categoryColor("other", {}, false),
            SceneHallColors::categoryColor("other", {}, true))
      << "a hashed colour stays the same";
}

TEST(SceneHallRules, TheGridsColumnsFitTheWidth) {
  const struct {
    int width;
    int column;
  } cases[] = {{200, 200}, {248, 248}, {509, 360}, {510, 248}, {800, 257}, {1200, 289}};
  for (const auto& c : cases) EXPECT_EQ(SceneHallView::columnWidth(c.width), c.column) << c.width;
}

TEST(SceneHallRules, TheChipsBarsTargets) {
  using Bar = SceneChipsBar;
  const QList<Bar::Frame> frames{{"c", QRectF(200, 0, 60, 30)},
                                 {"a", QRectF(-80.5, 0, 60, 30)},
                                 {"b", QRectF(-10, 0, 60, 30)},
                                 {"d", QRectF(270, 0, 60, 30)}};
  const struct {
    const char* what;
    qreal width;
    Bar::Direction direction;
    Bar::Mode mode;
    std::optional<QString> key;
    Bar::Anchor anchor;
  } cases[] = {
      {"paging right", 300, Bar::Direction::right, Bar::Mode::page, "d", Bar::Anchor::leading},
      {"a step right", 300, Bar::Direction::right, Bar::Mode::step, "d", Bar::Anchor::trailing},
      {"paging left", 300, Bar::Direction::left, Bar::Mode::page, "b", Bar::Anchor::trailing},
      {"a step left", 300, Bar::Direction::left, Bar::Mode::step, "b", Bar::Anchor::leading},
      {"before the first layout", 0, Bar::Direction::right, Bar::Mode::page, std::nullopt, {}},
      {"all fit on the right", 330, Bar::Direction::right, Bar::Mode::page, std::nullopt, {}},
      {"half a point past the edge",
       329.5,
       Bar::Direction::right,
       Bar::Mode::page,
       std::nullopt,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Bar::ScrollRequest> target =
        Bar::scrollTarget(frames, c.width, c.direction, c.mode);
    EXPECT_EQ(Bar::canScroll(frames, c.width, c.direction), c.key.has_value());
    ASSERT_EQ(target.has_value(), c.key.has_value());
    if (!target) continue;
    EXPECT_EQ(target->key, *c.key);
    EXPECT_EQ(target->anchor, c.anchor);
  }
}

TEST(SceneHallRules, StatusWordsAndResultAddresses) {
  using State = DesignService::TaskState;
  const struct {
    std::optional<QString> status;
    State state;
  } words[] = {{"done", State::completed},        {"succeeded", State::completed},
               {"failed", State::failed},         {"expired", State::failed},
               {"cancelled", State::failed},      {"CANCELLED", State::pending},
               {"processing", State::processing}, {"running", State::processing},
               {"queued", State::pending},        {std::nullopt, State::pending},
               {"paused", State::pending}};
  for (const auto& c : words) EXPECT_EQ(DesignService::taskState(c.status), c.state);

  const struct {
    QString url;
    QString path;
  } paths[] = {{"https://oss/a.png?sig=1", "https://oss/a.png"},
               {"https://oss/a.png", "https://oss/a.png"},
               {"?x", ""},
               {"", ""}};
  for (const auto& c : paths) EXPECT_EQ(DesignService::pathWithoutQuery(c.url), c.path);
}

}  // namespace
