// The references waiting for the next chat turn: one set per instance, document and
// revision, at most 8, ranges of cells that meet, and the text of a presentation selection.
#include "office/OfficeReferences.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

OfficeReference cells(const char* sheet, const char* range, qint64 revision = 5) {
  return {QStringLiteral("i1"), QStringLiteral("d1"), revision,
          QJsonObject{{QStringLiteral("sheetId"), QString::fromUtf8(sheet)},
                      {QStringLiteral("range"), QString::fromUtf8(range)}}};
}

QStringList ranges(const OfficeReferences& store) {
  QStringList out;
  for (const OfficeReference& item : store.items())
    out << item.selection.value(QStringLiteral("sheetId")).toString() + u'!' +
               item.selection.value(QStringLiteral("range")).toString();
  return out;
}

TEST(OfficeReferencesTest, CellsAndRangesParseOnlyInTheirStrictForm) {
  const struct {
    const char* text;
    const char* rectangle;  // "c1 r1 c2 r2", or the refusal
  } cases[] = {
      {"A1", "1 1 1 1"},          {"B3:A1", "1 1 2 3"},   {"AA10:C2", "3 2 27 10"},
      {"XFD1048576", "16384 1048576 16384 1048576"},    {"XFE1", "引用区域无效"},
      {"A0", "引用区域无效"},     {"A01", "引用区域无效"}, {"a1", "引用区域无效"},
      {"A1:", "引用区域无效"},    {"A1:B2:C3", "引用区域无效"}, {"$A$1", "引用区域无效"},
      {"A1048577", "引用区域无效"}, {"", "引用区域无效"},  {"1", "引用区域无效"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseReferenceRange(QString::fromUtf8(c.text));
    const QString got = parsed.isOk() ? QStringLiteral("%1 %2 %3 %4")
                                            .arg(parsed.value().firstColumn)
                                            .arg(parsed.value().firstRow)
                                            .arg(parsed.value().lastColumn)
                                            .arg(parsed.value().lastRow)
                                      : parsed.error().message;
    EXPECT_EQ(got, QString::fromUtf8(c.rectangle)) << c.text;
  }
}

TEST(OfficeReferencesTest, OneSetOfAtMostEightAndNoRepeatedRange) {
  OfficeReferences store;
  ASSERT_TRUE(store.add(cells("s1", "A1", 4)).isOk());
  ASSERT_TRUE(store.add(cells("s1", "A1:B2")).isOk());
  EXPECT_EQ(ranges(store), QStringList{QStringLiteral("s1!A1:B2")}) << "a new revision starts anew";

  ASSERT_TRUE(store.add(cells("s1", "B2:A1")).isOk());  // another text is another reference
  for (const char* range : {"C1", "C2", "C3", "C4", "C5", "C6"})
    ASSERT_TRUE(store.add(cells("s1", range)).isOk());
  ASSERT_EQ(store.items().size(), 8);
  EXPECT_TRUE(store.add(cells("s1", "A1:B2")).isOk()) << "a repeat is no ninth";
  const auto ninth = store.add(cells("s1", "D1"));
  ASSERT_FALSE(ninth.isOk());
  EXPECT_EQ(ninth.error().message, QStringLiteral("一次最多引用 8 处选区"));
  EXPECT_EQ(store.items().size(), 8);

  EXPECT_TRUE(store.drainPayload(QStringLiteral("i1"), QStringLiteral("d1"), 6).isEmpty());
  EXPECT_TRUE(store.isEmpty()) << "draining another revision empties the store too";

  ASSERT_TRUE(store.add(cells("s1", "A1")).isOk());
  const QJsonArray drained = store.drainPayload(QStringLiteral("i1"), QStringLiteral("d1"), 5);
  EXPECT_EQ(QJsonDocument(drained).toJson(QJsonDocument::Compact),
            QByteArray(R"([{"documentKey":"d1","instanceId":"i1","revision":5,)"
                       R"("selection":{"range":"A1","sheetId":"s1"}}])"));
  EXPECT_TRUE(store.isEmpty());
}

TEST(OfficeReferencesTest, RemovingARangeTakesTheReferencesItMeetsOnItsSheet) {
  OfficeReferences store;
  for (const auto& [sheet, range] : {std::pair{"s1", "A1:C3"}, {"s1", "D1:D9"}, {"s2", "A1:C3"},
                                     {"s1", "C3"}})
    ASSERT_TRUE(store.add(cells(sheet, range)).isOk());
  OfficeReference text{QStringLiteral("i1"), QStringLiteral("d1"), 5,
                       QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")}}};
  ASSERT_TRUE(store.add(text).isOk());

  ASSERT_TRUE(store.removeIntersecting(QStringLiteral("s1"), QStringLiteral("C3")).isOk());
  EXPECT_EQ(ranges(store), (QStringList{QStringLiteral("s1!D1:D9"), QStringLiteral("s2!A1:C3"),
                                        QStringLiteral("!")}));
  const auto bad = store.removeIntersecting(QStringLiteral("s1"), QStringLiteral("C3:"));
  ASSERT_FALSE(bad.isOk());
  EXPECT_EQ(bad.error().message, QStringLiteral("引用区域无效"));
  EXPECT_EQ(store.items().size(), 3);
}

TEST(OfficeReferencesTest, PresentationSelectionsMustMatchTheirListings) {
  const auto ids = [](std::initializer_list<const char*> list) {
    QJsonArray out;
    for (const char* id : list) out.append(QString::fromUtf8(id));
    return out;
  };
  QJsonArray many;
  for (int i = 1; i <= 101; ++i) many.append(QString::number(i));
  const QJsonObject objects{
      {QStringLiteral("objects"),
       QJsonArray{QJsonObject{{"id", "1"}, {"name", "标题"}, {"kind", "text"}},
                  QJsonObject{{"id", "2"}, {"name", "图片"}, {"kind", "image"}}}},
      {QStringLiteral("total"), 2}};
  const QJsonObject texts{{QStringLiteral("texts"), QJsonArray{QJsonObject{{"text", "季度汇报"}}}},
                          {QStringLiteral("total"), 1}};
  const QJsonObject cutObjects{{QStringLiteral("objects"), objects.value("objects")},
                               {QStringLiteral("total"), 3}};
  const auto selection = [](const char* kind, QJsonArray list, const char* part = nullptr) {
    QJsonObject out{{"kind", kind}, {"slideId", "s7"}, {"ids", list}};
    if (part) out.insert("part", part);
    return out;
  };
  const struct {
    QJsonObject selection;
    QJsonObject objects;
    const char* outcome;
  } cases[] = {
      {selection("objects", ids({"1", "2"})), objects, "对象 1：标题 (text)\n对象 2：图片 (image)\n季度汇报"},
      {selection("objects", ids({"1"})), objects, "PPT 选区已变化，请重新选择"},
      {selection("design", ids({"1"}), "layout1"), objects,
       "对象 1：标题 (text)\n对象 2：图片 (image)\n季度汇报"},
      {selection("design", ids({"1"})), objects, "母版选区来源缺失"},
      {selection("objects", ids({"1", "1"})), objects, "PPT 对象选区无效或已变化"},
      {selection("objects", ids({"1a"})), objects, "PPT 对象选区无效或已变化"},
      {selection("objects", many), objects, "PPT 对象选区无效或已变化"},
      {selection("objects", ids({"1", "2"})), cutObjects, "PPT 选区内容被截断，请缩小范围"},
      {selection("objects", ids({"3"})), objects, "PPT 选区已变化，请重新选择"},
  };
  for (const auto& c : cases) {
    const auto result = pptObjectSelectionText(c.selection, c.objects, texts);
    const QString got = result.isOk() ? result.value().value(QStringLiteral("text")).toString()
                                      : result.error().message;
    EXPECT_EQ(got, QString::fromUtf8(c.outcome))
        << QJsonDocument(c.selection).toJson(QJsonDocument::Compact).constData();
  }
}

}  // namespace
