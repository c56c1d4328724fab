// Lookups in the built-in table, the fallback, and the reading of the service's "tools" object.
#include "ToolDisplayTestBed.h"

#include "chat/engine/ToolDisplayBuiltIns.h"

#include <QJsonArray>
#include <QSet>

#include <atomic>
#include <thread>

namespace {

struct BuiltInLookupCase {
  const char* name;
  const char* icon;
  const char* runningText;
  const char* doneText;
  // One label the record shows, and how many it has.
  const char* argument;
  const char* label;
  qsizetype labelCount;
};

const BuiltInLookupCase kBuiltInLookupCases[] = {
    {" Read_File\n", "doc.text", "正在读取文件…", "读取了文件", "file_path", "文件路径", 13},
    {"find_skill", "sparkle.magnifyingglass", "正在检索技能…", "检索了技能", "query", "需求", 13},
    {"FILE_MOVE", "folder.badge.gearshape", "正在移动文件…", "整理了文件", "destination",
     "目标路径", 16},
    {"\tsearch ", "magnifyingglass.circle", "🔍 正在联网搜索…", "联网搜索了一下", "query",
     "搜索内容", 13},
    {"webview_debug_tools", "globe", "正在操作浏览器…", "操作了浏览器", "url", "网址", 13},
    {"velto_native", "macwindow", "正在操作 Mac…", "完成了 Mac 操作", "action", "操作", 14},
    {"search_train", "tram", "正在搜索火车票…", "搜索了火车票", "from", "出发地", 16},
    {"pdf", "doc.richtext", "正在分析 PDF…", "分析了 PDF", "text", "文本", 13},
};

using ToolDisplayLookup = ToolDisplayTestBed;

TEST_F(ToolDisplayLookup, KnownToolsGetTheirBuiltInRecordWhateverTheCaseAndBlanks) {
  for (const BuiltInLookupCase& row : kBuiltInLookupCases) {
    SCOPED_TRACE(row.name);
    const ToolDisplay display = table->forTool(QString::fromUtf8(row.name));
    EXPECT_EQ(display.icon, QString::fromUtf8(row.icon));
    EXPECT_EQ(display.runningText, QString::fromUtf8(row.runningText));
    EXPECT_EQ(display.doneText, QString::fromUtf8(row.doneText));
    EXPECT_EQ(display.paramLabels.value(row.argument), QString::fromUtf8(row.label));
    EXPECT_EQ(display.paramLabels.size(), row.labelCount);
  }
  // A record without labels of its own carries exactly the common ones.
  EXPECT_EQ(table->forTool("read").paramLabels, ToolDisplayBuiltIns::commonParamLabels());
  EXPECT_EQ(table->forTool("find_skill").paramLabels.value("keyword"), "关键词");
}

TEST_F(ToolDisplayLookup, UnknownAndBlankNamesGetTheFallbackWithoutLabels) {
  const ToolDisplay fallback = ToolDisplay::fallback();
  EXPECT_EQ(fallback.icon, "gearshape");
  EXPECT_EQ(fallback.runningText, "正在处理…");
  EXPECT_EQ(fallback.doneText, "完成了一个步骤");
  EXPECT_TRUE(fallback.paramLabels.isEmpty());
  for (const char* name : {"", " \n\t ", "unknown_tool", "read file", "read_file_v2"})
    EXPECT_EQ(table->forTool(QString::fromUtf8(name)), fallback) << name;
}

TEST(ToolDisplayBuiltIns, EveryRecordHasARunningLineADoneLineAndTheCommonLabels) {
  const QHash<QString, ToolDisplay>& records = ToolDisplayBuiltIns::records();
  const QMap<QString, QString>& common = ToolDisplayBuiltIns::commonParamLabels();
  EXPECT_EQ(records.size(), 103);
  EXPECT_EQ(common.size(), 13);
  EXPECT_EQ(ToolDisplayBuiltIns::iconSymbols().size(), 56);

  QSet<QByteArray> distinct;
  QSet<QByteArray> searchLines;
  for (auto it = records.constBegin(); it != records.constEnd(); ++it) {
    SCOPED_TRACE(it.key().toStdString());
    const ToolDisplay& record = it.value();
    EXPECT_EQ(it.key(), ToolDisplayTable::normalizedName(it.key()));
    QString running = record.runningText;
    if (running.startsWith(QStringLiteral("🔍 "))) {
      running.remove(0, 3);
      searchLines.insert(record.runningText.toUtf8());
    }
    EXPECT_TRUE(running.startsWith(QStringLiteral("正在")) && running.endsWith(u'…'));
    EXPECT_FALSE(record.doneText.isEmpty());
    EXPECT_FALSE(record.icon.isEmpty());
    for (const QString& argument : common.keys())
      EXPECT_TRUE(record.paramLabels.contains(argument));
    distinct.insert(QJsonDocument(record.toJson()).toJson(QJsonDocument::Compact));
  }
  EXPECT_EQ(distinct.size(), 68);
  EXPECT_EQ(searchLines.size(), 2);
}

struct RemoteEntryCase {
  const char* what;
  QJsonObject entry;
  ToolDisplay expected;
};

const QString kRemoteRunning = QStringLiteral("正在处理…");
const QString kRemoteDone = QStringLiteral("完成了一个步骤");

const RemoteEntryCase kRemoteEntryCases[] = {
    {"icon key in capitals with blanks",
     {{"icon", " FILE "}},
     {"doc.text", kRemoteRunning, kRemoteDone, {}}},
    {"symbol name instead of a key",
     {{"icon", "doc.text"}},
     {"gearshape", kRemoteRunning, kRemoteDone, {}}},
    {"icon that is no string", {{"icon", 3}}, {"gearshape", kRemoteRunning, kRemoteDone, {}}},
    {"empty running text, numeric done text",
     {{"icon", "mac"}, {"running_text", ""}, {"done_text", 5}},
     {"macwindow", "", kRemoteDone, {}}},
    {"texts used as sent",
     {{"running_text", " 正在订票… "}, {"done_text", "订好了"}},
     {"gearshape", " 正在订票… ", "订好了", {}}},
    {"labels all strings",
     {{"param_labels", QJsonObject{{"city", "城市"}, {"date", "日期"}}}},
     {"gearshape", kRemoteRunning, kRemoteDone, {{"city", "城市"}, {"date", "日期"}}}},
    {"one numeric label drops them all",
     {{"param_labels", QJsonObject{{"city", "城市"}, {"count", 1}}}},
     {"gearshape", kRemoteRunning, kRemoteDone, {}}},
    {"labels that are no object",
     {{"param_labels", QJsonArray{"城市"}}},
     {"gearshape", kRemoteRunning, kRemoteDone, {}}},
};

TEST(ToolDisplayRemoteTools, EachEntryIsReadLenientlyAndGetsNoCommonLabels) {
  for (const RemoteEntryCase& row : kRemoteEntryCases) {
    SCOPED_TRACE(row.what);
    const QHash<QString, ToolDisplay> parsed =
        ToolDisplayTable::parseRemoteTools(QJsonObject{{" Book_Trip\n", row.entry}});
    ASSERT_EQ(parsed.keys(), QStringList({"book_trip"}));
    EXPECT_EQ(parsed.value("book_trip"), row.expected);
  }
}

TEST(ToolDisplayRemoteTools, EntriesThatAreNoObjectsOrHaveBlankNamesAreSkipped) {
  const QJsonObject tools{{"a", 1}, {"b", "read"}, {"c", QJsonArray()}, {" \n", QJsonObject()}};
  EXPECT_TRUE(ToolDisplayTable::parseRemoteTools(tools).isEmpty());
  EXPECT_EQ(ToolDisplayTable::parseRemoteTools({{"d", QJsonObject()}}).value("d"),
            ToolDisplay::fallback());
}

TEST_F(ToolDisplayLookup, LookupsFromAnotherThreadSeeWholeRecordsWhileTheMappingIsSwapped) {
  const QJsonObject older{{"tools", QJsonObject{{"grep", QJsonObject{{"running_text", "旧的…"}}}}}};
  const QJsonObject newer{{"tools", QJsonObject{{"grep", QJsonObject{{"done_text", "新的"}}}}}};
  const ToolDisplay olderRecord =
      ToolDisplayTable::parseRemoteTools(older["tools"].toObject())["grep"];
  const ToolDisplay newerRecord =
      ToolDisplayTable::parseRemoteTools(newer["tools"].toObject())["grep"];
  const ToolDisplay builtIn = ToolDisplayBuiltIns::records().value("grep");

  std::atomic<bool> swapping{true};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (swapping.load()) {
      const ToolDisplay seen = table->forTool(QStringLiteral("grep"));
      if (seen != olderRecord && seen != newerRecord && seen != builtIn) ++torn;
    }
  });
  for (int round = 0; round < 200; ++round) {
    cacheMapping(round % 2 ? newer : older);
    table->loadCachedMapping();
  }
  swapping.store(false);
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(table->forTool("grep"), newerRecord);
}

}  // namespace
