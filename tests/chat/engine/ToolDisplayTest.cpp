#include "chat/engine/ToolDisplay.h"
#include "chat/engine/ToolDisplayBuiltIns.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QJsonObject toolDisplayWithout(const QString& key) {
  QJsonObject json = ToolDisplayBuiltIns::records().value(QStringLiteral("glob")).toJson();
  json.remove(key);
  return json;
}

}  // namespace

TEST(ToolDisplay, TheObjectFormRoundTripsAndNeedsAllFourKeys) {
  const ToolDisplay glob = ToolDisplayBuiltIns::records().value(QStringLiteral("glob"));
  const QJsonObject json = glob.toJson();
  EXPECT_EQ(json.value("paramLabels").toObject().value("pattern").toString(), "匹配规则");
  EXPECT_EQ(ToolDisplay::fromJson(json), glob);
  EXPECT_EQ(ToolDisplay::fromJson(ToolDisplay::fallback().toJson()), ToolDisplay::fallback());

  for (const char* key : {"icon", "runningText", "doneText", "paramLabels"})
    EXPECT_FALSE(ToolDisplay::fromJson(toolDisplayWithout(key))) << key;
  QJsonObject numericLabel = json;
  numericLabel.insert("paramLabels", QJsonObject{{"pattern", "规则"}, {"limit", 3}});
  EXPECT_FALSE(ToolDisplay::fromJson(numericLabel));
  QJsonObject numericText = json;
  numericText.insert("doneText", 1);
  EXPECT_FALSE(ToolDisplay::fromJson(numericText));
}
