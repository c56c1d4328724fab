#include "api/PanelVisibility.h"

#include <gtest/gtest.h>

namespace {

using Cell = PanelVisibility::Cell;
using Condition = PanelVisibility::Condition;

TEST(PanelVisibility, VisibleKeysFollowTheControllingValue) {
  const QList<Cell> cells = {
      {"kind", "a", std::nullopt},
      {"onlyB", "", Condition{"kind", {"b"}}},
      {"aOrB", "", Condition{"kind", {"a", "b"}}},
      {"ghost", "", Condition{"nowhere", {"x"}}},
      // A second cell of the same key: the first one's default counts.
      {"kind", "b", std::nullopt},
  };
  struct Case {
    const char* name;
    QHash<QString, QStringList> values;
    QStringList visible;
  };
  const Case cases[] = {
      {"defaults", {}, {"kind", "aOrB", "ghost", "kind"}},
      {"value b", {{"kind", {"b"}}}, {"kind", "onlyB", "aOrB", "ghost", "kind"}},
      {"first non-empty value",
       {{"kind", {"", "b", "a"}}},
       {"kind", "onlyB", "aOrB", "ghost", "kind"}},
      {"empty values use the default", {{"kind", {""}}}, {"kind", "aOrB", "ghost", "kind"}},
      {"unknown value", {{"kind", {"c"}}}, {"kind", "ghost", "kind"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PanelVisibility::visibleKeys(cells, c.values), c.visible) << c.name;
}

TEST(PanelVisibility, HiddenControllerStillControls) {
  const QList<Cell> cells = {
      {"mode", "x", Condition{"gate", {"open"}}},
      {"gate", "closed", std::nullopt},
      {"child", "", Condition{"mode", {"x"}}},
  };
  EXPECT_EQ(PanelVisibility::visibleKeys(cells, {}), (QStringList{"gate", "child"}));
}

}  // namespace
