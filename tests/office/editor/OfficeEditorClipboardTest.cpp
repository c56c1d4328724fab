// Copy and paste between spreadsheet editors through the app's private clipboard: the store's
// limits, and pages of one account and of another.
#include "OfficeEditorRig.h"

#include "office/OfficePrivateClipboard.h"

#include <QRegularExpression>

namespace {

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

TEST(OfficePrivateClipboardTest, KeepsTheNewestEntriesWithinTheirLimits) {
  OfficePrivateClipboard store;
  const QDateTime now = QDateTime::currentDateTimeUtc();
  const QString scope = QStringLiteral("T1\nu1");
  const QString big(OfficePrivateClipboard::entryLimit, u'a');

  struct Put {
    QString token;
    QString data;
    QString expected;
  };
  const Put puts[] = {
      {QStringLiteral("not-a-token"), QStringLiteral("x"), QStringLiteral("内部剪贴板数据无效或过大")},
      {uuid(), big + u'a', QStringLiteral("内部剪贴板数据无效或过大")},
      {uuid().toUpper(), big, QStringLiteral("ok")},
  };
  for (const Put& put : puts) {
    const auto outcome = store.put(scope, put.token, put.data, now);
    EXPECT_EQ(outcome.isOk() ? QStringLiteral("ok") : outcome.error().message, put.expected);
  }
  ASSERT_EQ(store.size(), 1);

  // Two of 12 MiB fit together; a third non-empty entry evicts the oldest.
  const QString second = uuid(), third = uuid();
  ASSERT_TRUE(store.put(scope, second, big, now.addSecs(1)).isOk());
  EXPECT_EQ(store.size(), 2);
  ASSERT_TRUE(store.put(scope, third, QStringLiteral("品名"), now.addSecs(2)).isOk());
  EXPECT_EQ(store.size(), 2);
  EXPECT_EQ(store.find(scope, second, now.addSecs(3)), big);

  // At most four: the fifth put evicts the oldest.
  store.clear();
  QStringList tokens;
  for (int i = 0; i < 5; ++i) {
    tokens << uuid();
    ASSERT_TRUE(store.put(scope, tokens.last(), QString::number(i), now.addSecs(i)).isOk());
  }
  EXPECT_EQ(store.size(), 4);
  EXPECT_EQ(store.find(scope, tokens.first(), now.addSecs(5)), std::nullopt);
  EXPECT_EQ(store.find(scope, tokens.last(), now.addSecs(5)), QStringLiteral("4"));
  // Another account never reads it, and nobody does once it has expired.
  EXPECT_EQ(store.find(QStringLiteral("T1\nu2"), tokens.last(), now.addSecs(5)), std::nullopt);
  EXPECT_EQ(store.find(scope, tokens.last(), now.addSecs(4 + 601)), std::nullopt);
}

class OfficeEditorClipboardTest : public OfficeEditorRig {
 protected:
  std::unique_ptr<OfficeEditor> spreadsheet(const QString& name) {
    auto editor = open(writeFile(name, "品名,数量\n办公椅,20\n"));
    scriptPage(*editor, QStringLiteral("csv"), QStringLiteral("{}"),
               {{QStringLiteral("privateClipboardVersion"), 1}});
    return editor;
  }
  static void clipboard(OfficeEditor& editor, const QJsonObject& payload) {
    postFromPage(editor, QJsonObject{
        {QStringLiteral("proto"), QString::fromLatin1(OfficeEditor::proto)},
        {QStringLiteral("type"), QStringLiteral("clipboard_private")},
        {QStringLiteral("instanceId"), *editor.instance()},
        {QStringLiteral("documentKey"), *editor.documentKey()},
        {QStringLiteral("payload"), payload}});
  }
  // A LibreOffice-made workbook in a real, shown sheet page.
  std::unique_ptr<OfficeEditor> sheetEditor(const QString& name, const QString& fixture) {
    auto editor = open(writeFixture(name, fixture));
    editor->webView()->resize(1000, 700);
    EXPECT_TRUE(opened(*editor)) << editor->status().toStdString();
    editor->webView()->show();
    return editor;
  }
  static QString state(OfficeEditor& editor) {
    return eval(editor, QStringLiteral("document.getElementById('state').textContent")).toString();
  }
  // The number a saved workbook's first sheet holds at `ref`, with the code of its number format.
  static std::pair<double, QString> savedNumber(const QString& path, const QString& ref) {
    const QMap<QString, QByteArray> entries = OfficeDeckFixture::entries(path);
    const QString sheet =
        QString::fromUtf8(entries.value(QStringLiteral("xl/worksheets/sheet1.xml")));
    const QString styles = QString::fromUtf8(entries.value(QStringLiteral("xl/styles.xml")));
    const QRegularExpressionMatch cell =
        QRegularExpression(
            QStringLiteral("<c r=\"%1\"(?: s=\"(\\d+)\")?[^>]*><v>([^<]*)</v>").arg(ref))
            .match(sheet);
    if (!cell.hasMatch()) return {-1, QStringLiteral("(no cell)")};
    const QString xfs = QRegularExpression(QStringLiteral("<cellXfs[^>]*>(.*?)</cellXfs>"),
                                           QRegularExpression::DotMatchesEverythingOption)
                            .match(styles)
                            .captured(1);
    const QStringList formats = [&] {
      QStringList out;
      auto it = QRegularExpression(QStringLiteral("<xf [^>]*numFmtId=\"(\\d+)\"")).globalMatch(xfs);
      while (it.hasNext()) out << it.next().captured(1);
      return out;
    }();
    const QString id = formats.value(cell.captured(1).toInt());
    const QString code =
        QRegularExpression(
            QStringLiteral("<numFmt numFmtId=\"%1\" formatCode=\"([^\"]*)\"").arg(id))
            .match(styles)
            .captured(1);
    return {cell.captured(2).toDouble(), code};
  }
  // The page's last clipboard answer, without its request id.
  static QJsonObject answer(OfficeEditor& editor, const QString& requestId) {
    QJsonObject out;
    waitUntil([&] {
      const QString seen = lastSeen(editor, QStringLiteral("clipboard_private.result"));
      if (!seen.contains(requestId)) return false;
      out = QJsonDocument::fromJson(seen.section(u' ', 1).toUtf8()).object();
      return true;
    });
    out.remove(QStringLiteral("requestId"));
    return out;
  }
};

TEST_F(OfficeEditorClipboardTest, PastesIntoAnotherEditorOfTheSameAccountOnly) {
  auto first = spreadsheet(QStringLiteral("库存.csv"));
  auto second = spreadsheet(QStringLiteral("采购.csv"));
  EXPECT_TRUE(first->privateClipboardSupported());
  EXPECT_TRUE(lastSeen(*first, QStringLiteral("clipboard_private.ready")).contains("\"version\":1"));

  const QString token = uuid();
  const QString copied = QStringLiteral("办公椅\t20");
  const QString put = uuid();
  clipboard(*first, {{QStringLiteral("requestId"), put},
                     {QStringLiteral("token"), token},
                     {QStringLiteral("kind"), QStringLiteral("put")},
                     {QStringLiteral("data"), copied}});
  EXPECT_EQ(answer(*first, put),
            (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("data"), QJsonValue()}}));

  struct Get {
    const char* what;
    QJsonObject payload;
    QJsonObject expected;
  };
  const QString unknown = uuid();
  const Get gets[] = {
      {"the copied token", {{QStringLiteral("token"), token}, {QStringLiteral("kind"), QStringLiteral("get")}},
       {{QStringLiteral("ok"), true}, {QStringLiteral("data"), copied}}},
      {"an unknown kind", {{QStringLiteral("token"), token}, {QStringLiteral("kind"), QStringLiteral("cut")}},
       {{QStringLiteral("ok"), false}, {QStringLiteral("message"), QStringLiteral("内部剪贴板操作无效")}}},
      {"no token", {{QStringLiteral("kind"), QStringLiteral("get")}},
       {{QStringLiteral("ok"), false}, {QStringLiteral("message"), QStringLiteral("内部剪贴板操作无效")}}},
  };
  for (const Get& get : gets) {
    const QString id = uuid();
    QJsonObject payload = get.payload;
    payload.insert(QStringLiteral("requestId"), id);
    clipboard(*second, payload);
    EXPECT_EQ(answer(*second, id), get.expected) << get.what;
  }

  // A token nobody put: the paste keeps looking for about a second, then finds nothing.
  const QString late = uuid();
  clipboard(*second, {{QStringLiteral("requestId"), late},
                      {QStringLiteral("token"), unknown},
                      {QStringLiteral("kind"), QStringLiteral("get")}});
  ASSERT_TRUE(waitUntil([&] { return clock->live(50ms) == 1; }));
  for (int i = 0; i < 19; ++i) clock->fire(50ms);
  EXPECT_EQ(answer(*second, late),
            (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("data"), QJsonValue()}}));

  // Another account's spreadsheet never gets it.
  owner.config.setUserUnionId(QStringLiteral("u2"));
  auto other = spreadsheet(QStringLiteral("外部.csv"));
  const QString foreign = uuid();
  clipboard(*other, {{QStringLiteral("requestId"), foreign},
                     {QStringLiteral("token"), token},
                     {QStringLiteral("kind"), QStringLiteral("get")}});
  ASSERT_TRUE(waitUntil([&] { return clock->live(50ms) == 1; }));
  for (int i = 0; i < 19; ++i) clock->fire(50ms);
  EXPECT_EQ(answer(*other, foreign),
            (QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("data"), QJsonValue()}}));
}

// A date copied from a workbook counting its days from 1900 and pasted into one counting from
// 1904, and back, is the same date in the other count (1462 days apart; LibreOffice and Excel
// paste the day number, four years and a day off) and keeps its date format; the formula bar
// shows the pasted cell. A number beside it is pasted as it is.
TEST_F(OfficeEditorClipboardTest, ADatePastedBetweenDateSystemsStaysTheSameDate) {
  struct Way {
    const char* from;
    const char* to;
    double day;  // 2026-01-15 in the count of `to`
  };
  const Way ways[] = {{"libreoffice-typed.xlsx", "libreoffice-typed-1904.xlsx", 44575},
                      {"libreoffice-typed-1904.xlsx", "libreoffice-typed.xlsx", 46037}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.to);
    auto from = sheetEditor(QStringLiteral("复制自-") + QString::fromLatin1(way.from),
                            QString::fromLatin1(way.from));
    const QString path = writeFixture(QStringLiteral("粘贴到-") + QString::fromLatin1(way.to),
                                      QString::fromLatin1(way.to));
    const QMap<QString, QByteArray> before = OfficeDeckFixture::entries(path);
    auto to = open(path);
    to->webView()->resize(1000, 700);
    ASSERT_TRUE(opened(*to)) << to->status().toStdString();
    to->webView()->show();
    // B2 holds 1 (as a number), B3 2026-01-15 (a date).
    for (const QString& cell : {QStringLiteral("B3"), QStringLiteral("B2")}) {
      const QString target = cell == u"B3" ? QStringLiteral("E1") : QStringLiteral("E2");
      goTo(*from, cell);
      press(*from, Qt::Key_C, 1, Qt::ControlModifier);
      ASSERT_TRUE(waitUntil([&] { return state(*from) == QStringLiteral("已复制"); }))
          << state(*from).toStdString();
      goTo(*to, target);
      press(*to, Qt::Key_V, 1, Qt::ControlModifier);
      ASSERT_TRUE(waitUntil([&] { return state(*to) == QStringLiteral("已粘贴"); }))
          << state(*to).toStdString();
    }
    const QString bar =
        QStringLiteral("(document.querySelector('.fortune-fx-input') || {}).textContent");
    EXPECT_TRUE(waitUntil([&] { return eval(*to, bar).toString() == QStringLiteral("1"); }))
        << eval(*to, bar).toString().toStdString();
    goTo(*to, QStringLiteral("E1"));
    EXPECT_TRUE(waitUntil([&] {
      return eval(*to, bar).toString() == QStringLiteral("2026-01-15");
    })) << eval(*to, bar).toString().toStdString();
    ASSERT_FALSE(saveAndListChanged(*to, path, before).isEmpty()) << "nothing was saved";
    const auto [day, dayFormat] = savedNumber(path, QStringLiteral("E1"));
    EXPECT_EQ(day, way.day);
    EXPECT_TRUE(dayFormat.contains(u'y') && dayFormat.contains(u'd')) << dayFormat.toStdString();
    EXPECT_EQ(savedNumber(path, QStringLiteral("E2")).first, 1.0);
  }
}

TEST_F(OfficeEditorClipboardTest, RefusesPagesThatAreNotSpreadsheets) {
  auto editor = open(writeFile(QStringLiteral("说明.md"), "# 说明\n"));
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  clipboard(*editor, {{QStringLiteral("requestId"), uuid()},
                      {QStringLiteral("token"), uuid()},
                      {QStringLiteral("kind"), QStringLiteral("get")}});
  EXPECT_TRUE(waitUntil(
      [&] { return editor->status() == QStringLiteral("当前编辑器未支持内部剪贴板"); }))
      << editor->status().toStdString();
}

}  // namespace
