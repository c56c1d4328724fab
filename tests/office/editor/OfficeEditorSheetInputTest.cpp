// Text typed into cells of the real page, by real keys and through the agent's edits, is saved as
// LibreOffice reads the same typing (libreoffice-typed.expected.json, made beside its two
// workbooks by make-typed-table.py): amounts with thousands separators, negatives in parentheses,
// percentages, currencies, full-width digits, dates in their usual orders and with 年月日, times,
// fractions, scientific notation, leading zeros, apostrophes and truths, in General cells and in
// cells of a format of their own, in a workbook of each date system; formulas over them compute
// on what was read.
#include "OfficeEditorRig.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>

namespace {

// One cell as a workbook stores it: its kind ("n" number, "s" text, "b" truth, "e" error), value
// and the kind of its number format (see formatClass).
struct Stored {
  QString type;
  QJsonValue value;
  QString format;
};

// What a number format shows a number as: "general", "number", "percent", "currency",
// "scientific", "fraction", "date", "time", "datetime" or "text". Two formats of one kind are
// the same reading; each program writes its own codes ("mm/dd/yy", "MM/DD/YY", "yyyy\-mm\-dd").
QString formatClass(const QString& code) {
  if (code.isEmpty() || code.compare(u"General", Qt::CaseInsensitive) == 0)
    return QStringLiteral("general");
  if (code == u"@") return QStringLiteral("text");
  static const QRegularExpression currency(
      QStringLiteral("\\[\\$[^\\]]*[$\u00A5\uFFE5][^\\]]*\\]"));
  if (currency.match(code).hasMatch()) return QStringLiteral("currency");
  QString plain = code;
  static const QRegularExpression literals(QStringLiteral("\"[^\"]*\"|\\\\."));
  static const QRegularExpression brackets(QStringLiteral("\\[(?![hms]+\\])[^\\]]*\\]"),
                                           QRegularExpression::CaseInsensitiveOption);
  plain.remove(literals).remove(brackets);
  if (plain.contains(u'$') || plain.contains(u'\u00A5') || plain.contains(u'\uFFE5'))
    return QStringLiteral("currency");
  if (plain.contains(u'%')) return QStringLiteral("percent");
  if (plain.contains(
          QRegularExpression(QStringLiteral("E[+-]"), QRegularExpression::CaseInsensitiveOption)))
    return QStringLiteral("scientific");
  if (plain.contains(QStringLiteral("?/"))) return QStringLiteral("fraction");
  const bool day = plain.contains(
      QRegularExpression(QStringLiteral("[yd]"), QRegularExpression::CaseInsensitiveOption));
  const bool time = plain.contains(
      QRegularExpression(QStringLiteral("[hs]"), QRegularExpression::CaseInsensitiveOption));
  if (day) return time ? QStringLiteral("datetime") : QStringLiteral("date");
  return time ? QStringLiteral("time") : QStringLiteral("number");
}

// The number formats a package may name by number alone.
QString builtInFormat(int id) {
  static const QMap<int, QString> codes{{1, QStringLiteral("0")},
                                        {2, QStringLiteral("0.00")},
                                        {3, QStringLiteral("#,##0")},
                                        {4, QStringLiteral("#,##0.00")},
                                        {9, QStringLiteral("0%")},
                                        {10, QStringLiteral("0.00%")},
                                        {11, QStringLiteral("0.00E+00")},
                                        {12, QStringLiteral("# ?/?")},
                                        {13, QStringLiteral("# ?\?/?\?")},
                                        {14, QStringLiteral("mm-dd-yy")},
                                        {15, QStringLiteral("d-mmm-yy")},
                                        {16, QStringLiteral("d-mmm")},
                                        {17, QStringLiteral("mmm-yy")},
                                        {18, QStringLiteral("h:mm AM/PM")},
                                        {19, QStringLiteral("h:mm:ss AM/PM")},
                                        {20, QStringLiteral("h:mm")},
                                        {21, QStringLiteral("h:mm:ss")},
                                        {22, QStringLiteral("m/d/yy h:mm")},
                                        {45, QStringLiteral("mm:ss")},
                                        {46, QStringLiteral("[h]:mm:ss")},
                                        {47, QStringLiteral("mmss.0")},
                                        {49, QStringLiteral("@")}};
  return codes.value(id);
}

// The cells of the first sheet of the package at `path`, by reference.
QMap<QString, Stored> savedCells(const QString& path) {
  const QMap<QString, QByteArray> entries = OfficeDeckFixture::entries(path);
  const QStringList strings = OfficeDeckFixture::sharedStrings(entries);
  QStringList formats;  // by cell format index
  for (const auto& [id, code] : OfficeDeckFixture::cellFormats(entries))
    formats << (code.isEmpty() ? builtInFormat(id) : code);
  QMap<QString, Stored> cells;
  QXmlStreamReader xml(entries.value(QStringLiteral("xl/worksheets/sheet1.xml")));
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"c") continue;
    const QString ref = xml.attributes().value(QStringLiteral("r")).toString();
    const QString type = xml.attributes().value(QStringLiteral("t")).toString();
    const QString format =
        formatClass(formats.value(xml.attributes().value(QStringLiteral("s")).toInt()));
    std::optional<QString> value;
    while (xml.readNextStartElement()) {
      if (xml.name() == u"v" || xml.name() == u"is")
        value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
      else
        xml.skipCurrentElement();
    }
    if (!value) continue;
    if (type == u"s")
      cells.insert(ref, {QStringLiteral("s"), strings.value(value->toInt()), format});
    else if (type == u"str" || type == u"inlineStr")
      cells.insert(ref, {QStringLiteral("s"), *value, format});
    else if (type == u"b")
      cells.insert(ref, {QStringLiteral("b"), *value == u"1", format});
    else if (type == u"e")
      cells.insert(ref, {QStringLiteral("e"), *value, format});
    else
      cells.insert(ref, {QStringLiteral("n"), value->toDouble(), format});
  }
  return cells;
}

QString describe(const std::optional<Stored>& cell) {
  if (!cell) return QStringLiteral("(none)");
  const QString value = cell->value.isDouble() ? QString::number(cell->value.toDouble(), 'g', 15)
                                               : cell->value.toVariant().toString();
  return cell->type + u' ' + value + QStringLiteral(" [") + cell->format + u']';
}

// Whether a saved cell holds what LibreOffice stored: the same kind and value (numbers to a
// billionth), and for a number the same kind of format (a formula's, "?", is not compared: the
// formats of results are the engine's, see OfficeEditorSheetFormulaTest).
bool same(const Stored& mine, const Stored& theirs) {
  if (mine.type != theirs.type) return false;
  if (mine.type == u"n")
    return std::abs(mine.value.toDouble() - theirs.value.toDouble()) <=
               1e-9 * std::max(1.0, std::abs(theirs.value.toDouble())) &&
           (mine.format == theirs.format || theirs.format == u"?");
  if (mine.type == u"b") return mine.value.toBool() == theirs.value.toBool();
  return mine.value.toString() == theirs.value.toString();
}

// One typing of the table: its cell, its text and what LibreOffice stored for it.
struct Typing {
  QString cell;
  QString text;
  Stored expected;
};

// The table's typings (its rows, then its formulas), with LibreOffice's cells of the workbook
// counting its days from 1900 or, with `date1904`, from 1904.
QList<Typing> typings(bool date1904) {
  QFile file(QStringLiteral(":/fixtures/libreoffice-typed.expected.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
  QList<Typing> out;
  for (const char* part : {"rows", "formulas"})
    for (const QJsonValue& row : table.value(QString::fromLatin1(part)).toArray()) {
      const QJsonObject stored =
          row[date1904 ? QStringLiteral("expected1904") : QStringLiteral("expected")].toObject();
      const QJsonValue value = stored.value(QStringLiteral("v"));
      const QString format = qstrcmp(part, "formulas") == 0
                                 ? QStringLiteral("?")
                                 : formatClass(stored.value(QStringLiteral("z")).toString());
      out.append({row[QStringLiteral("cell")].toString(),
                  row[QStringLiteral("text")].toString(),
                  {stored.value(QStringLiteral("t")).toString(), value, format}});
    }
  return out;
}

class OfficeEditorSheetInputTest : public OfficeEditorRig {
 protected:
  // The LibreOffice-made workbook `fixture` opened in a shown, focused editor.
  std::unique_ptr<OfficeEditor> openBook(const QString& name, const QString& fixture) {
    path = writeFixture(name, fixture);
    before = OfficeDeckFixture::entries(path);
    return openShown(path);
  }
  // Each of `texts` down its column from `first`, typed by hand.
  void typeDown(OfficeEditor& editor, const QString& first, const QStringList& texts) {
    goTo(editor, first);
    for (const QString& text : texts) typeInto(editor, text);
  }
  // `texts` written by the agent down the column from `first`, in one edit.
  void writeDown(OfficeEditor& editor, const QString& first, const QStringList& texts) {
    const QJsonObject context = ask(editor, QStringLiteral("read_context")).value();
    QJsonArray values;
    for (const QString& text : texts) values.append(QJsonArray{text});
    const QString last = first.at(0) + QString::number(first.mid(1).toInt() + texts.size() - 1);
    const auto written =
        ask(editor, QStringLiteral("apply_edit"),
            {{QStringLiteral("range"), first + u':' + last},
             {QStringLiteral("values"), values},
             {QStringLiteral("expectedRevision"), context.value(QStringLiteral("revision"))}});
    ASSERT_EQ(outcome(written), QStringLiteral("ok"));
  }
  // `list` in runs of cells one below the other, each run with its first cell.
  static QList<std::pair<QString, QStringList>> columns(const QList<Typing>& list) {
    QList<std::pair<QString, QStringList>> out;
    QString next;
    for (const Typing& typing : list) {
      if (typing.cell != next) out.append({typing.cell, {}});
      out.last().second << typing.text;
      next = typing.cell.at(0) + QString::number(typing.cell.mid(1).toInt() + 1);
    }
    return out;
  }
  // Saves, and compares each typed cell of `list` with LibreOffice's.
  void expectSaved(OfficeEditor& editor, const QList<Typing>& list) {
    ASSERT_FALSE(saveAndListChanged(editor, path, before).isEmpty()) << "nothing was saved";
    const QMap<QString, Stored> saved = savedCells(path);
    QStringList differ;
    for (const Typing& typing : list) {
      const std::optional<Stored> mine =
          saved.contains(typing.cell) ? std::optional(saved.value(typing.cell)) : std::nullopt;
      if (!mine || !same(*mine, typing.expected))
        differ << typing.cell + QStringLiteral(" '") + typing.text + QStringLiteral("': saved ") +
                      describe(mine) + QStringLiteral(", LibreOffice ") + describe(typing.expected);
    }
    EXPECT_TRUE(differ.isEmpty()) << differ.join(u'\n').toStdString();
  }

  QString path;
  QMap<QString, QByteArray> before;
};

// The whole table typed by hand into a workbook of the 1900 date system, and its dates and times
// into one of the 1904 system: every typed cell and every formula over them is saved as
// LibreOffice saves the same typing (`=A1*2` over `1,234.5`: 2469).
TEST_F(OfficeEditorSheetInputTest, TextTypedByHandIsSavedAsLibreOfficeReadsIt) {
  for (const bool date1904 : {false, true}) {
    SCOPED_TRACE(date1904 ? "1904" : "1900");
    QList<Typing> list = typings(date1904);
    // In the 1904 workbook the texts that read as days or times, or go into a date cell.
    if (date1904)
      list.removeIf([](const Typing& typing) {
        return !typing.expected.format.startsWith(QStringLiteral("date")) &&
               typing.expected.format != u"time";
      });
    auto editor = openBook(date1904 ? QStringLiteral("手输1904.xlsx") : QStringLiteral("手输.xlsx"),
                           date1904 ? QStringLiteral("libreoffice-typed-1904.xlsx")
                                    : QStringLiteral("libreoffice-typed.xlsx"));
    for (const auto& [first, texts] : columns(list)) typeDown(*editor, first, texts);
    expectSaved(*editor, list);
  }
}

// The same texts written by the agent (its `apply_edit`) are read as typed, in each workbook.
TEST_F(OfficeEditorSheetInputTest, TextTheAgentWritesIsReadAsTyped) {
  for (const bool date1904 : {false, true}) {
    SCOPED_TRACE(date1904 ? "1904" : "1900");
    const QList<Typing> list = typings(date1904);
    auto editor = openBook(date1904 ? QStringLiteral("代理1904.xlsx") : QStringLiteral("代理.xlsx"),
                           date1904 ? QStringLiteral("libreoffice-typed-1904.xlsx")
                                    : QStringLiteral("libreoffice-typed.xlsx"));
    for (const auto& [first, texts] : columns(list)) writeDown(*editor, first, texts);
    expectSaved(*editor, list);
  }
}

// A typed amount keeps its reading through the grid's undo and redo, and the formula bar shows
// the number read.
TEST_F(OfficeEditorSheetInputTest, ATypedAmountKeepsItsReadingThroughUndoAndRedo) {
  auto editor = openBook(QStringLiteral("撤销.xlsx"), QStringLiteral("libreoffice-typed.xlsx"));
  const auto value = [&] {
    const auto read =
        ask(*editor, QStringLiteral("cells"), {{QStringLiteral("range"), QStringLiteral("A1")}});
    return read.isOk()
               ? read.value().value(QStringLiteral("values")).toArray().at(0).toArray().at(0)
               : QJsonValue(read.error().message);
  };
  typeDown(*editor, QStringLiteral("A1"), {QStringLiteral("1,234.5")});
  ASSERT_TRUE(waitUntil([&] { return value() == QJsonValue(1234.5); }))
      << value().toVariant().toString().toStdString();
  goTo(*editor, QStringLiteral("A1"));
  const QString bar =
      QStringLiteral("(document.querySelector('.fortune-fx-input') || {}).textContent");
  EXPECT_TRUE(waitUntil([&] { return eval(*editor, bar).toString() == QStringLiteral("1234.5"); }))
      << eval(*editor, bar).toString().toStdString();
  press(*editor, Qt::Key_Z, 1, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return value().isNull(); }))
      << value().toVariant().toString().toStdString();
  press(*editor, Qt::Key_Z, 1, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(waitUntil([&] { return value() == QJsonValue(1234.5); }))
      << value().toVariant().toString().toStdString();
}

}  // namespace
