// Images an answer carries for rows of its own tables.
#include "chat/ui/ChatTableImages.h"

#include <gtest/gtest.h>

namespace {

using namespace ChatTableImages;

MessageAttachment picture(const QString& id, const QStringList& anchor) {
  MessageAttachment attachment;
  attachment.image.id = id;
  attachment.image.ossUrl = QStringLiteral("https://oss.test/") + id + QStringLiteral(".png");
  attachment.rowAnchor = anchor;
  return attachment;
}

TEST(ChatTableImagesTest, AnImageNamingOneRowGetsAColumnOfItsOwn) {
  const QString table = QStringLiteral(
      "款式如下：\n| 款号 | 颜色 |\n|:--|--:|\n| A1 | 红/蓝 |\n| B2 | 黑，白 |\n结束");
  const Embedded out = embedImages(
      {table, QStringLiteral("无表格")},
      {picture(QStringLiteral("p1"), {QStringLiteral("A1"), QStringLiteral("蓝")}),
       picture(QStringLiteral("p2"), {QStringLiteral("A1")}),  // the row is taken already
       picture(QStringLiteral("p3"), {QStringLiteral("C3")})});
  EXPECT_EQ(out.placed, QSet<QString>{QStringLiteral("p1")});
  EXPECT_EQ(out.texts[0], QStringLiteral("款式如下：\n| 图 | 款号 | 颜色 |\n| :---: |:--|--:|\n"
                                         "| ![](https://oss.test/p1.png) | A1 | 红/蓝 |\n"
                                         "|  | B2 | 黑，白 |\n结束"));
  EXPECT_EQ(out.texts[1], QStringLiteral("无表格"));
}

TEST(ChatTableImagesTest, AnAnchorMatchingTwoRowsOrNoneIsNotPlaced) {
  const QString first = QStringLiteral("| 名 | 值 |\n|---|---|\n| 甲 | 1 |");
  const QString second = QStringLiteral("| 名 | 值 |\n|---|---|\n| 甲 | 2 |");
  const Embedded twice =
      embedImages({first, second}, {picture(QStringLiteral("p"), {QStringLiteral("甲")})});
  EXPECT_TRUE(twice.placed.isEmpty());
  EXPECT_EQ(twice.texts, (QStringList{first, second}));

  MessageAttachment noURL = picture(QStringLiteral("q"), {QStringLiteral("1")});
  noURL.image.ossUrl = QString();
  EXPECT_TRUE(embedImages({first}, {noURL}).placed.isEmpty());

  EXPECT_TRUE(rowMatchesAnchor(QStringLiteral("| 红、蓝 | x |"), {QStringLiteral(" 蓝 ")}));
  EXPECT_TRUE(rowMatchesAnchor(QStringLiteral("| 红、蓝 | x |"), {QStringLiteral("红、蓝")}));
  EXPECT_FALSE(
      rowMatchesAnchor(QStringLiteral("| 红 | x |"), {QStringLiteral("红"), QStringLiteral("y")}));
  EXPECT_FALSE(rowMatchesAnchor(QStringLiteral("| 红 |"), {}));
  EXPECT_EQ(findTables({QStringLiteral("|---|---|"), QStringLiteral("|---|---|")}).size(), 0);
}

}  // namespace
