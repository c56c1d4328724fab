// Formulas of a LibreOffice-made workbook through the edits a user makes in the real page (rows
// and columns inserted and deleted by the grid's menu, dates computed on, circular references,
// rows typed with Tab), by real clicks and keys where the user types: every cell of every saved
// sheet holds what LibreOffice stores after the same edit (libreoffice-formulas.expected.json,
// made beside the workbook by make-formula-book.py).
#include "OfficeEditorRig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>
#include <utility>

namespace {

// One stored cell: its kind ("n" number, "s" text, "e" error, "b" truth), value, formula and
// number format (empty for General).
struct StoredCell {
  QString type;
  QJsonValue value;
  QString formula;
  QString format;
};

// A number format's code as compared: without its escapes, in lower case, General as none.
QString formatKey(QString code) {
  code = code.remove(u'\\').toLower();
  return code == u"general" ? QString() : code;
}
// A formula as compared: LibreOffice writes the truth constants as functions ("FALSE()").
QString formulaKey(QString formula) {
  static const QRegularExpression constant(QStringLiteral("\\b(TRUE|FALSE)\\(\\)"));
  return formula.replace(constant, QStringLiteral("\\1"));
}
using StoredSheet = QMap<QString, StoredCell>;
using StoredBook = QMap<QString, StoredSheet>;

// The cells of every sheet of the package at `path`, as LibreOffice's reading of it gives them
// (shared and inline strings resolved, a cell without a value left out).
StoredBook storedCells(const QString& path) {
  const QMap<QString, QByteArray> entries = OfficeDeckFixture::entries(path);
  const QStringList strings = OfficeDeckFixture::sharedStrings(entries);
  // The number format of each cell format, by index.
  QStringList formats;
  for (const auto& [id, code] : OfficeDeckFixture::cellFormats(entries))
    formats << (id == 0 ? QString() : !code.isEmpty() ? code : QStringLiteral("builtin %1").arg(id));
  QStringList names;
  QXmlStreamReader workbook(entries.value(QStringLiteral("xl/workbook.xml")));
  while (!workbook.atEnd())
    if (workbook.readNext() == QXmlStreamReader::StartElement && workbook.name() == u"sheet")
      names << workbook.attributes().value(QStringLiteral("name")).toString();
  StoredBook book;
  for (int i = 0; i < names.size(); ++i) {
    StoredSheet& sheet = book[names.at(i)];
    QXmlStreamReader xml(entries.value(QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1)));
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"c") continue;
      const QString ref = xml.attributes().value(QStringLiteral("r")).toString();
      const QString type = xml.attributes().value(QStringLiteral("t")).toString();
      const QString format =
          formatKey(formats.value(xml.attributes().value(QStringLiteral("s")).toString().toInt()));
      std::optional<QString> value;
      QString formula;
      while (xml.readNextStartElement()) {
        if (xml.name() == u"f")
          formula = xml.readElementText();
        else if (xml.name() == u"v" || xml.name() == u"is")
          value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
        else
          xml.skipCurrentElement();
      }
      if (!value) continue;
      StoredCell cell{QStringLiteral("s"), *value, formula, format};
      if (type == u"s")
        cell.value = strings.value(value->toInt());
      else if (type.isEmpty() || type == u"n")
        cell = {QStringLiteral("n"), value->toDouble(), formula, format};
      else if (type == u"e" || type == u"b")
        cell.type = type;
      sheet.insert(ref, cell);
    }
  }
  return book;
}

StoredBook expectedCells(const QString& name,
                         const QString& fixture = QStringLiteral("libreoffice-formulas")) {
  QFile file(QStringLiteral(":/fixtures/%1.expected.json").arg(fixture));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject cases = QJsonDocument::fromJson(file.readAll()).object();
  EXPECT_TRUE(cases.contains(name)) << name.toStdString();
  StoredBook book;
  const QJsonObject sheets = cases.value(name).toObject();
  for (auto sheet = sheets.begin(); sheet != sheets.end(); ++sheet) {
    const QJsonObject cells = sheet.value().toObject();
    for (auto cell = cells.begin(); cell != cells.end(); ++cell) {
      const QJsonObject stored = cell.value().toObject();
      // A truth as a workbook stores it, 1 or 0.
      const QJsonValue value = stored.value(QStringLiteral("v"));
      book[sheet.key()].insert(cell.key(),
                               {stored.value(QStringLiteral("t")).toString(),
                                value.isBool() ? QJsonValue(value.toBool() ? 1 : 0) : value,
                                stored.value(QStringLiteral("f")).toString(),
                                formatKey(stored.value(QStringLiteral("z")).toString())});
    }
  }
  return book;
}

// The cells where the saved workbook and LibreOffice differ, as "Sheet1!B9: saved …, LibreOffice
// …".
QStringList differences(const StoredBook& saved, const StoredBook& expected) {
  QStringList out;
  const auto text = [](const std::optional<StoredCell>& cell) {
    if (!cell) return QStringLiteral("(none)");
    const QString value = cell->value.isDouble() ? QString::number(cell->value.toDouble(), 'g', 15)
                                                 : cell->value.toVariant().toString();
    return cell->type + u' ' + value +
           (cell->formula.isEmpty() ? QString() : QStringLiteral(" =") + cell->formula) +
           (cell->format.isEmpty() ? QString() : QStringLiteral(" [") + cell->format + u']');
  };
  for (auto sheet = expected.begin(); sheet != expected.end(); ++sheet) {
    const StoredSheet ours = saved.value(sheet.key());
    QStringList refs = sheet.value().keys() + ours.keys();
    refs.removeDuplicates();
    for (const QString& ref : refs) {
      const std::optional<StoredCell> mine =
          ours.contains(ref) ? std::optional(ours.value(ref)) : std::nullopt;
      const std::optional<StoredCell> theirs =
          sheet.value().contains(ref) ? std::optional(sheet.value().value(ref)) : std::nullopt;
      // "?": no format to compare (the grid's own cells, see gridCells).
      bool same = mine && theirs && mine->type == theirs->type &&
                  formulaKey(mine->formula) == formulaKey(theirs->formula) &&
                  (mine->format == theirs->format || mine->format == u"?");
      if (same && mine->type == u"n")
        same = std::abs(mine->value.toDouble() - theirs->value.toDouble()) <=
               1e-9 * std::max(1.0, std::abs(theirs->value.toDouble()));
      else if (same)
        same = mine->value.toVariant().toString() == theirs->value.toVariant().toString();
      if (!same)
        out << sheet.key() + u'!' + ref + QStringLiteral(": saved ") + text(mine) +
                   QStringLiteral(", LibreOffice ") + text(theirs);
    }
  }
  return out;
}

class OfficeEditorSheetFormulaTest : public OfficeEditorRig {
 protected:
  // The LibreOffice-made workbook opened in a shown, focused editor.
  std::unique_ptr<OfficeEditor> openBook(
      const QString& name, const QString& fixture = QStringLiteral("libreoffice-formulas.xlsx")) {
    path = writeFixture(name, fixture);
    before = OfficeDeckFixture::entries(path);
    return openShown(path);
  }
  // Saves with the page's button and compares every cell with LibreOffice's after `name`.
  // With `formats`, each cell's number format too (LibreOffice gives a new formula on a date a
  // date format of its own, which the editor does not).
  void expectSavedAsLibreOffice(OfficeEditor& editor, const QString& name, bool formats = false,
                                const QString& fixture = QStringLiteral("libreoffice-formulas"),
                                const QStringList& engineOwn = {}) {
    ASSERT_FALSE(saveAndListChanged(editor, path, before).isEmpty()) << "nothing was saved";
    StoredBook saved = storedCells(path);
    if (!formats)
      for (StoredSheet& sheet : saved)
        for (StoredCell& cell : sheet) cell.format = QStringLiteral("?");
    QStringList differ = differences(saved, expectedCells(name, fixture));
    differ.removeIf(
        [&](const QString& line) { return engineOwn.contains(line.section(u':', 0, 0)); });
    EXPECT_TRUE(differ.isEmpty()) << differ.join(u'\n').toStdString();
  }
  // The table's formulas of `rows` (column B of 计算) written by the agent into column D of the
  // same rows: each saves LibreOffice's value and number format of column B.
  void expectWrittenBesideTheTable(const QList<int>& rows) {
    auto editor =
        openBook(QStringLiteral("表旁.xlsx"), QStringLiteral("libreoffice-functions.xlsx"));
    const StoredSheet expected =
        expectedCells(QStringLiteral("opened"), QStringLiteral("libreoffice-functions"))
            .value(QStringLiteral("计算"));
    for (const int row : rows)
      ASSERT_EQ(
          outcome(write(
              *editor, 1, QStringLiteral("D%1").arg(row),
              QJsonArray{QJsonArray{QStringLiteral("=") +
                                    expected.value(QStringLiteral("B%1").arg(row)).formula}})),
          QStringLiteral("ok"))
          << row;
    ASSERT_FALSE(saveAndListChanged(*editor, path, before).isEmpty());
    const StoredSheet saved = storedCells(path).value(QStringLiteral("计算"));
    for (const int row : rows) {
      const StoredCell mine = saved.value(QStringLiteral("D%1").arg(row));
      const StoredCell theirs = expected.value(QStringLiteral("B%1").arg(row));
      EXPECT_EQ(mine.format, theirs.format) << theirs.formula.toStdString();
      EXPECT_EQ(mine.value, theirs.value) << theirs.formula.toStdString();
    }
  }
  // Every sheet's cells as the grid holds them (through the agent's `cells`), in the stored
  // cells' form: an error is a text of the grid's error names.
  StoredBook gridCells(OfficeEditor& editor) {
    StoredBook book;
    const QJsonArray sheets = ask(editor, QStringLiteral("read_context"))
                                  .value()
                                  .value(QStringLiteral("sheets"))
                                  .toArray();
    for (const QJsonValue& sheet : sheets) {
      const QJsonObject answer = ask(editor, QStringLiteral("cells"),
                                     {{QStringLiteral("sheetId"), sheet[QStringLiteral("sheetId")]},
                                      {QStringLiteral("range"), QStringLiteral("A1:L30")}})
                                     .value();
      const QJsonArray values = answer.value(QStringLiteral("values")).toArray();
      const QJsonArray formulas = answer.value(QStringLiteral("formulas")).toArray();
      StoredSheet& cells = book[sheet[QStringLiteral("name")].toString()];
      for (qsizetype r = 0; r < values.size(); ++r)
        for (qsizetype c = 0; c < values.at(r).toArray().size(); ++c) {
          const QJsonValue value = values.at(r).toArray().at(c);
          if (value.isNull() || value.isUndefined()) continue;
          const QString formula = formulas.at(r).toArray().at(c).toString().mid(1);
          static const QRegularExpression error(
              QStringLiteral("^#(DIV/0!|N/A|NAME\\?|NULL!|NUM!|REF!|VALUE!)$"));
          const QString type = value.isDouble()                           ? QStringLiteral("n")
                               : value.isBool()                           ? QStringLiteral("b")
                               : error.match(value.toString()).hasMatch() ? QStringLiteral("e")
                                                                          : QStringLiteral("s");
          cells.insert(QString(QChar(char16_t(u'A' + c))) + QString::number(r + 1),
                       {type, value.isBool() ? QJsonValue(value.toBool() ? 1 : 0) : value, formula,
                        QStringLiteral("?")});
        }
    }
    return book;
  }
  // The grid's shown text of `cell` on the first sheet, as the locate command finds it.
  QString shown(OfficeEditor& editor, const QString& cell, const QString& text) {
    const auto found = ask(editor, QStringLiteral("locate"), {{QStringLiteral("query"), text}});
    for (const QJsonValue& match : found.value().value(QStringLiteral("matches")).toArray())
      if (match.toObject().value(QStringLiteral("cell")).toString() == cell)
        return match.toObject().value(QStringLiteral("text")).toString();
    return QStringLiteral("<not %1>").arg(text);
  }
  // The values of `range` on the sheet `sheet` as the agent reads them, row by row.
  QJsonArray valuesOf(OfficeEditor& editor, const QString& sheet, const QString& range) {
    return ask(editor, QStringLiteral("cells"),
               {{QStringLiteral("sheetId"), sheetIdOf(editor, sheet)},
                {QStringLiteral("range"), range}})
        .value()
        .value(QStringLiteral("values"))
        .toArray();
  }
  QJsonValue valueAt(OfficeEditor& editor, const QString& sheet, const QString& cell) {
    return valuesOf(editor, sheet, cell + u':' + cell).at(0).toArray().at(0);
  }
  QString sheetIdOf(OfficeEditor& editor, const QString& name) {
    for (const QJsonValue& sheet : ask(editor, QStringLiteral("read_context"))
                                       .value()
                                       .value(QStringLiteral("sheets"))
                                       .toArray())
      if (sheet[QStringLiteral("name")].toString() == name)
        return sheet[QStringLiteral("sheetId")].toString();
    return {};
  }
  OfficeOutcome<QJsonObject> write(OfficeEditor& editor, int sheet, const QString& range,
                                   const QJsonArray& values) {
    // The page's own revision: typing just before may not have reached the editor yet.
    const QJsonObject context = ask(editor, QStringLiteral("read_context")).value();
    const QString sheetId = context.value(QStringLiteral("sheets"))
                                .toArray()
                                .at(sheet)
                                .toObject()
                                .value(QStringLiteral("sheetId"))
                                .toString();
    return ask(editor, QStringLiteral("apply_edit"),
               {{QStringLiteral("sheetId"), sheetId},
                {QStringLiteral("range"), range},
                {QStringLiteral("values"), values},
                {QStringLiteral("expectedRevision"), context.value(QStringLiteral("revision"))}});
  }

  // `formulas` down the column from `first` on the first sheet, written by the agent in one
  // editor and typed by hand in another: each saved workbook holds LibreOffice's cells after
  // `name`.
  void expectWrittenAndTypedAsLibreOffice(const QStringList& formulas, const QString& first,
                                          const QString& name) {
    const QString last = first.at(0) + QString::number(first.mid(1).toInt() + formulas.size() - 1);
    {
      SCOPED_TRACE("agent");
      auto editor = openBook(name + QStringLiteral("代理.xlsx"));
      QJsonArray values;
      for (const QString& formula : formulas) values.append(QJsonArray{formula});
      ASSERT_EQ(outcome(write(*editor, 0, first + u':' + last, values)), QStringLiteral("ok"));
      expectSavedAsLibreOffice(*editor, name);
    }
    {
      SCOPED_TRACE("by hand");
      auto editor = openBook(name + QStringLiteral("手填.xlsx"));
      goTo(*editor, first);
      for (const QString& formula : formulas) typeInto(*editor, formula);
      expectSavedAsLibreOffice(*editor, name);
    }
  }

  // Inserts or deletes line `line` (zero-based) by the grid's own menu: a right click on its
  // header, then the menu's `entry`.
  void moveByMenu(OfficeEditor& editor, bool row, int line, const QString& entry) {
    const QString header = row ? QStringLiteral("document.querySelector('.fortune-row-header')")
                               : QStringLiteral("document.querySelector('.fortune-col-header')");
    ASSERT_TRUE(waitUntil([&] { return pointOf(editor, header).x() >= 0; }));
    const QPointF corner = pointOf(editor, header, 1) - QPointF(1, 1);
    // Lines as the grid draws a fresh sheet: rows of 20 pixels, columns of 74.
    const QPoint at =
        (row ? corner + QPointF(10, 20 * line + 10) : corner + QPointF(74 * line + 37, 10))
            .toPoint();
    QTest::mouseClick(editor.webView()->focusProxy(), Qt::LeftButton, {}, at);
    QTest::mouseClick(editor.webView()->focusProxy(), Qt::RightButton, {}, at);
    const QString item =
        QStringLiteral(
            "[...document.querySelectorAll('.fortune-context-menu .luckysheet-cols-menuitem')]"
            ".find((e) => e.textContent.trim().startsWith('%1'))")
            .arg(entry);
    ASSERT_TRUE(waitUntil([&] { return pointOf(editor, item).x() >= 0; }));
    // On the entry's words: its count field takes a click for itself.
    clickAt(editor, pointOf(editor, item, 12));
  }

  QString path;
  QMap<QString, QByteArray> before;
};

// Rows and columns inserted and deleted with the grid's own menu (a right click on the header,
// then the menu's entry): every formula of every sheet is moved as LibreOffice moves it, and
// every result, #REF! and #VALUE! among them, is what LibreOffice stores.
TEST_F(OfficeEditorSheetFormulaTest, RowsAndColumnsMovedByTheMenuMoveEveryFormula) {
  struct Move {
    const char* name;
    bool row;
    int line;           // zero-based row or column clicked
    const char* entry;  // the menu entry, as the grid words it
  };
  const Move moves[] = {
      {"delete-row-3", true, 2, "删除选中行"}, {"insert-row-5", true, 4, "向上"},
      {"insert-row-2", true, 1, "向上"},       {"delete-column-c", false, 2, "删除选中列"},
      {"insert-column-c", false, 2, "向左"},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    auto editor = openBook(QString::fromUtf8(move.name) + QStringLiteral(".xlsx"));
    moveByMenu(*editor, move.row, move.line, QString::fromUtf8(move.entry));
    ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
    expectSavedAsLibreOffice(*editor, QString::fromUtf8(move.name), true);
  }
}

// The grid's undo of a row deleted by its menu puts every formula back as it was, on every sheet,
// and its redo deletes the row again as LibreOffice does.
TEST_F(OfficeEditorSheetFormulaTest, UndoingARowDeletePutsEveryFormulaBack) {
  auto editor = openBook(QStringLiteral("撤销.xlsx"));
  const QString header = QStringLiteral("document.querySelector('.fortune-row-header')");
  ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, header).x() >= 0; }));
  const QPoint at = (pointOf(*editor, header, 1) + QPointF(9, 2 * 20 + 9)).toPoint();
  QTest::mouseClick(editor->webView()->focusProxy(), Qt::LeftButton, {}, at);
  QTest::mouseClick(editor->webView()->focusProxy(), Qt::RightButton, {}, at);
  const QString item = QStringLiteral(
      "[...document.querySelectorAll('.fortune-context-menu .luckysheet-cols-menuitem')]"
      ".find((e) => e.textContent.trim() === '删除选中行')");
  ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, item).x() >= 0; }));
  clickAt(*editor, pointOf(*editor, item, 12));
  const auto reaches = [&](const char* state) {
    const auto expected = expectedCells(QString::fromUtf8(state));
    const bool reached =
        waitUntil([&] { return differences(gridCells(*editor), expected).isEmpty(); });
    EXPECT_TRUE(reached) << state << '\n'
                         << differences(gridCells(*editor), expected).join(u'\n').toStdString();
    return reached;
  };
  ASSERT_TRUE(reaches("delete-row-3"));
  // The grid's undo, its redo and its undo again, each from its toolbar.
  for (const auto& [tip, state] : {std::pair{"撤销", "opened"}, std::pair{"重做", "delete-row-3"},
                                   std::pair{"撤销", "opened"}}) {
    SCOPED_TRACE(tip);
    const QString button = QStringLiteral(
                               "document.querySelector('.fortune-toolbar-button[data-tips=\"%1\"], "
                               ".fortune-toolbar-item[data-tips=\"%1\"]')")
                               .arg(QString::fromUtf8(tip));
    ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, button).x() >= 0; }));
    clickAt(*editor, pointOf(*editor, button));
    ASSERT_TRUE(reaches(state));
  }
}

// Formulas on the file's own date compute on its day number, written by the agent and typed by
// hand, and a date result shows as a date.
TEST_F(OfficeEditorSheetFormulaTest, FormulasOnADateComputeOnItsDayNumber) {
  {
    SCOPED_TRACE("agent");
    auto editor = openBook(QStringLiteral("日期代理.xlsx"));
    ASSERT_EQ(outcome(write(*editor, 0, QStringLiteral("F2:F4"),
                            QJsonArray{QJsonArray{QStringLiteral("=D2+30")},
                                       QJsonArray{QStringLiteral("=D3-D2")},
                                       QJsonArray{QStringLiteral("=DAY(D2+1)")}})),
              QStringLiteral("ok"));
    expectSavedAsLibreOffice(*editor, QStringLiteral("date-arithmetic"));
  }
  {
    SCOPED_TRACE("by hand");
    auto editor = openBook(QStringLiteral("日期手填.xlsx"));
    goTo(*editor, QStringLiteral("F2"));
    typeInto(*editor, QStringLiteral("=D2+30"));
    typeInto(*editor, QStringLiteral("=D3-D2"));
    typeInto(*editor, QStringLiteral("=DAY(D2+1)"));
    expectSavedAsLibreOffice(*editor, QStringLiteral("date-arithmetic"));
  }
  {
    SCOPED_TRACE("a date typed");
    auto editor = openBook(QStringLiteral("日期重填.xlsx"));
    goTo(*editor, QStringLiteral("D2"));
    typeInto(*editor, QStringLiteral("2026-05-01"));
    ASSERT_TRUE(waitUntil([&] {
      return shown(*editor, QStringLiteral("D3"), QStringLiteral("2026-05-31")) ==
             QStringLiteral("2026-05-31");
    }));
    expectSavedAsLibreOffice(*editor, QStringLiteral("typed-date"));
  }
}

// Every cell of a circular reference (one that reads itself, two cells, a loop of three, one
// across two sheets) takes LibreOffice's error, by the agent and typed by hand; the rest computes.
TEST_F(OfficeEditorSheetFormulaTest, EveryCellOfACycleTakesAnError) {
  {
    SCOPED_TRACE("agent");
    auto editor = openBook(QStringLiteral("循环代理.xlsx"));
    ASSERT_EQ(outcome(write(*editor, 0, QStringLiteral("H1:J5"),
                            QJsonArray{QJsonArray{QStringLiteral("=I1+1"), QStringLiteral("=H1*2")},
                                       QJsonArray{QStringLiteral("=H2+1")},
                                       QJsonArray{QStringLiteral("=I3+1"), QStringLiteral("=J3+1"),
                                                  QStringLiteral("=H3+1")},
                                       QJsonArray{QStringLiteral("=Sheet2!F1+1")},
                                       QJsonArray{QStringLiteral("=B10+1")}})),
              QStringLiteral("ok"));
    ASSERT_EQ(outcome(write(*editor, 1, QStringLiteral("F1"),
                            QJsonArray{QJsonArray{QStringLiteral("=Sheet1!H4*2")}})),
              QStringLiteral("ok"));
    expectSavedAsLibreOffice(*editor, QStringLiteral("cycles"));
  }
  {
    SCOPED_TRACE("by hand");
    auto editor = openBook(QStringLiteral("循环手填.xlsx"));
    goTo(*editor, QStringLiteral("H1"));
    typeInto(*editor, QStringLiteral("=I1+1"), Qt::Key_Tab);
    typeInto(*editor, QStringLiteral("=H1*2"));
    typeInto(*editor, QStringLiteral("=H2+1"));
    typeInto(*editor, QStringLiteral("=I3+1"), Qt::Key_Tab);
    typeInto(*editor, QStringLiteral("=J3+1"), Qt::Key_Tab);
    typeInto(*editor, QStringLiteral("=H3+1"));
    typeInto(*editor, QStringLiteral("=Sheet2!F1+1"));
    typeInto(*editor, QStringLiteral("=B10+1"));
    ASSERT_EQ(outcome(write(*editor, 1, QStringLiteral("F1"),
                            QJsonArray{QJsonArray{QStringLiteral("=Sheet1!H4*2")}})),
              QStringLiteral("ok"));
    expectSavedAsLibreOffice(*editor, QStringLiteral("cycles"));
  }
}

// A reference and lookups that land on an empty cell (VLOOKUP, INDEX, HLOOKUP, a cell of another
// sheet) give 0, which LibreOffice stores, written by the agent and typed by hand; the lookups
// with a bare FALSE, as users type them.
TEST_F(OfficeEditorSheetFormulaTest, FormulasLandingOnAnEmptyCellGiveZero) {
  const QStringList formulas{QStringLiteral("=A99"), QStringLiteral("=VLOOKUP(30,B2:E9,4,FALSE)"),
                             QStringLiteral("=INDEX(E2:E9,3)"),
                             QStringLiteral("=HLOOKUP(3.5,B2:E9,3,FALSE)"),
                             QStringLiteral("=Sheet2!A1")};
  expectWrittenAndTypedAsLibreOffice(formulas, QStringLiteral("G2"), QStringLiteral("empty-cells"));
}

// An empty cell read by an operator is 0 in arithmetic, "" joined with &, equal to both "" and 0
// (and FALSE) in a comparison, and blank to ISBLANK; text in arithmetic stays #VALUE!, a range's
// empty cells are left out. Written by the agent and typed by hand.
TEST_F(OfficeEditorSheetFormulaTest, AnEmptyCellReadByAnOperatorIsWhatLibreOfficeReads) {
  const QStringList formulas{QStringLiteral("=A99*2"),
                             QStringLiteral("=A99-1"),
                             QStringLiteral("=A99/2"),
                             QStringLiteral("=A99^2"),
                             QStringLiteral("=B1*A99"),
                             QStringLiteral("=A99&\"x\""),
                             QStringLiteral("=ISBLANK(A99)"),
                             QStringLiteral("=A99=\"\""),
                             QStringLiteral("=A99=0"),
                             QStringLiteral("=A99<1"),
                             QStringLiteral("=A99<>0"),
                             QStringLiteral("=A99<\"a\""),
                             QStringLiteral("=A99=FALSE()"),
                             QStringLiteral("=2/A99"),
                             QStringLiteral("=A99*A98"),
                             QStringLiteral("=A99+B1"),
                             QStringLiteral("=SUM(E1:E3)"),
                             QStringLiteral("=AVERAGE(E1:E3)"),
                             QStringLiteral("=COUNT(E1:E3)"),
                             QStringLiteral("=SUM(A98:A99)"),
                             QStringLiteral("=AVERAGE(A98:A99)"),
                             QStringLiteral("=A99+1")};
  expectWrittenAndTypedAsLibreOffice(formulas, QStringLiteral("G2"),
                                     QStringLiteral("empty-operands"));
}

// A row typed with Tab between its cells: each cell takes its own text, Shift+Tab goes back, and
// Return goes to the next row under the first cell of the run.
TEST_F(OfficeEditorSheetFormulaTest, TabPutsEachTypedCellInPlaceAndReturnStartsTheNextRow) {
  auto editor = openBook(QStringLiteral("制表.xlsx"));
  goTo(*editor, QStringLiteral("A24"));
  typeInto(*editor, QStringLiteral("新表"), Qt::Key_Tab);
  typeInto(*editor, QStringLiteral("41"), Qt::Key_Tab);
  typeInto(*editor, QStringLiteral("=B10*2"), Qt::Key_Tab, Qt::ShiftModifier);
  ASSERT_TRUE(waitUntil([&] { return nameBox(*editor) == QStringLiteral("B24"); }))
      << nameBox(*editor).toStdString();
  typeInto(*editor, QStringLiteral("42"), Qt::Key_Tab);
  ASSERT_TRUE(waitUntil([&] { return nameBox(*editor) == QStringLiteral("C24"); }))
      << nameBox(*editor).toStdString();
  press(*editor, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return nameBox(*editor) == QStringLiteral("A25"); }))
      << nameBox(*editor).toStdString();
  typeInto(*editor, QStringLiteral("7"));
  expectSavedAsLibreOffice(*editor, QStringLiteral("tab-row"));
}

// After Delete in a cell the formula bar shows what the cell holds now, at once.
TEST_F(OfficeEditorSheetFormulaTest, DeleteEmptiesTheFormulaBarAtOnce) {
  auto editor = openBook(QStringLiteral("删除.xlsx"));
  goTo(*editor, QStringLiteral("B3"));
  const QString bar =
      QStringLiteral("(document.querySelector('.fortune-fx-input') || {}).textContent");
  ASSERT_TRUE(waitUntil([&] { return eval(*editor, bar).toString() == QStringLiteral("20"); }))
      << eval(*editor, bar).toString().toStdString();
  press(*editor, Qt::Key_Delete);
  EXPECT_TRUE(waitUntil([&] { return eval(*editor, bar).toString().isEmpty(); }, 2s))
      << eval(*editor, bar).toString().toStdString();
}

// The function table LibreOffice computed (libreoffice-functions.xlsx, 289 formulas of the kinds
// an office worker uses: sums and counts with criteria, logic, lookups, rounding, text and its
// formats, dates and month ends, ranks, errors, empty cells, truths and case; references the
// formula computes, volatile functions, less common functions) after each edit the agent writes
// into its data sheet: every saved cell is LibreOffice's, but those where the engine answers
// otherwise (see decisions-office.md), and those it cannot compute, which are saved without a
// result and named in the notice.
TEST_F(OfficeEditorSheetFormulaTest, TheFunctionTableComputesAsLibreOffice) {
  QFile file(QStringLiteral(":/fixtures/libreoffice-functions.expected.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject edits =
      QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("edits")).toObject();
  // Approximate matches over unsorted keys (VLOOKUP with TRUE and with it left out, MATCH), where
  // LibreOffice's search follows no rule of the keys; SQRT of a negative number (#NUM!, which
  // LibreOffice saves as #VALUE!).
  const QStringList engineOwn{QStringLiteral("计算!B57"), QStringLiteral("计算!B262"),
                              QStringLiteral("计算!B263"), QStringLiteral("计算!B179")};
  // AGGREGATE, GROWTH in one cell and a format of LibreOffice's own calendar, which the engine
  // does not compute.
  const QStringList notComputed{QStringLiteral("计算!B270"), QStringLiteral("计算!B271"),
                                QStringLiteral("计算!B290")};
  const QString notice = QStringLiteral("document.getElementById('notice').textContent");
  for (auto edit = edits.begin(); edit != edits.end(); ++edit) {
    SCOPED_TRACE(edit.key().toStdString());
    auto editor = openBook(edit.key() + QStringLiteral(".xlsx"),
                           QStringLiteral("libreoffice-functions.xlsx"));
    const QJsonObject cells = edit.value().toObject().value(QStringLiteral("数据")).toObject();
    for (auto cell = cells.begin(); cell != cells.end(); ++cell)
      ASSERT_EQ(outcome(write(*editor, 0, cell.key(), QJsonArray{QJsonArray{cell.value()}})),
                QStringLiteral("ok"))
          << cell.key().toStdString();
    const QString named = eval(*editor, notice).toString();
    expectSavedAsLibreOffice(*editor, edit.key(), false, QStringLiteral("libreoffice-functions"),
                             engineOwn + notComputed);
    // One the edit reaches is named and saved without the result it had; one it does not reach
    // keeps LibreOffice's.
    const StoredSheet saved = storedCells(path).value(QStringLiteral("计算"));
    const StoredSheet expected = expectedCells(edit.key(), QStringLiteral("libreoffice-functions"))
                                     .value(QStringLiteral("计算"));
    int reached = 0;
    for (const QString& cell : notComputed) {
      const QString ref = cell.section(u'!', 1);
      if (saved.contains(ref)) {
        EXPECT_EQ(saved.value(ref).value, expected.value(ref).value) << ref.toStdString();
        EXPECT_FALSE(named.contains(cell)) << named.toStdString();
      } else {
        EXPECT_TRUE(named.contains(cell)) << cell.toStdString() << ": " << named.toStdString();
        ++reached;
      }
    }
    // AGGREGATE reads the amounts, which every edit changes.
    EXPECT_GE(reached, 1);
    EXPECT_FALSE(saved.contains(QStringLiteral("B270")));
  }
}

// The table's references the formula computes (INDIRECT of a text address, of one built with &,
// of R1C1, of another sheet; OFFSET; INDEX and CHOOSE as a range's end), TEXT with the formats
// LibreOffice writes (locale prefixes, weekday names, `@` of a number, Chinese numerals, a half
// rounded away from zero), approximate lookups over sorted keys, volatile functions and less
// common ones, written by the agent into column D beside the table: each is computed with every
// cell it may read and saves LibreOffice's value of column B.
TEST_F(OfficeEditorSheetFormulaTest, TheTablesNewerKindsWrittenBesideItComputeAsLibreOffice) {
  auto editor =
      openBook(QStringLiteral("表旁新.xlsx"), QStringLiteral("libreoffice-functions.xlsx"));
  const StoredSheet expected =
      expectedCells(QStringLiteral("opened"), QStringLiteral("libreoffice-functions"))
          .value(QStringLiteral("计算"));
  // Not beside: an R1C1 address relative to its own cell (B220), lookups over unsorted keys,
  // what the engine does not compute, and ISFORMULA and FORMULATEXT of a cell the batch holds as
  // its value (B280, B281).
  const QList<int> apart{220, 262, 263, 270, 271, 280, 281, 290};
  StoredBook theirs;
  QJsonArray values;
  for (int row = 214; row <= 289; ++row) {
    const QString ref = QStringLiteral("D%1").arg(row);
    values.append(QJsonArray{
        apart.contains(row) ? QJsonValue(QJsonValue::Null)
                            : QJsonValue(QStringLiteral("=") +
                                         expected.value(QStringLiteral("B%1").arg(row)).formula)});
    if (!apart.contains(row)) {
      StoredCell cell = expected.value(QStringLiteral("B%1").arg(row));
      cell.format = QStringLiteral("?");
      theirs[QStringLiteral("计算")].insert(ref, cell);
    }
  }
  ASSERT_EQ(outcome(write(*editor, 1, QStringLiteral("D214:D289"), values)), QStringLiteral("ok"));
  ASSERT_FALSE(saveAndListChanged(*editor, path, before).isEmpty());
  StoredBook mine;
  const StoredSheet saved = storedCells(path).value(QStringLiteral("计算"));
  for (auto cell = saved.begin(); cell != saved.end(); ++cell)
    if (cell.key().startsWith(u'D')) {
      StoredCell each = cell.value();
      each.format = QStringLiteral("?");
      mine[QStringLiteral("计算")].insert(cell.key(), each);
    }
  const QStringList differ = differences(mine, theirs);
  EXPECT_TRUE(differ.isEmpty()) << differ.join(u'\n').toStdString();
}

// Formulas whose references are computed read cells no reference in them names: an edit of such
// a cell, or of the row number they compute from, computes them again with every cell they may
// read; a volatile function (RAND) computes again on any edit. Written by the agent, the results
// read back and saved.
TEST_F(OfficeEditorSheetFormulaTest, AnEditReachesTheFormulasThatComputeTheirReferences) {
  auto editor = openBook(QStringLiteral("间接.xlsx"), QStringLiteral("libreoffice-functions.xlsx"));
  // 数据!C2:C5 hold 1234.5, 880, 2300.25, 72.4 and 数据!M2 the row number 3; after the edit C3 is
  // 2000 and M2 is 4.
  const std::pair<QString, double> cases[] = {
      {QStringLiteral("=INDIRECT(\"数据!C3\")"), 2000},
      {QStringLiteral("=INDIRECT(\"数据!C\"&数据!M2)"), 2300.25},
      {QStringLiteral("=SUM(OFFSET(数据!C2,0,0,数据!M2,1))"), 1234.5 + 2000 + 2300.25 + 72.4},
      {QStringLiteral("=OFFSET(数据!C2,1,0)"), 2000},
      {QStringLiteral("=SUM(INDEX(数据!C2:C11,2):数据!C5)"), 2000 + 2300.25 + 72.4},
      {QStringLiteral("=SUM(数据!C2:CHOOSE(2,数据!C3,数据!C4))"), 1234.5 + 2000 + 2300.25},
      {QStringLiteral("=INDIRECT(\"数据!R\"&数据!M2&\"C3\",FALSE())"), 2300.25},
  };
  QJsonArray formulas;
  for (const auto& [formula, value] : cases) formulas.append(QJsonArray{formula});
  formulas.append(QJsonArray{QStringLiteral("=RAND()")});
  ASSERT_EQ(outcome(write(*editor, 1, QStringLiteral("D2:D9"), formulas)), QStringLiteral("ok"));
  const QString calc = QStringLiteral("计算");
  const double random = valueAt(*editor, calc, QStringLiteral("D9")).toDouble();
  ASSERT_EQ(outcome(write(*editor, 0, QStringLiteral("C3"), QJsonArray{QJsonArray{2000}})),
            QStringLiteral("ok"));
  ASSERT_EQ(outcome(write(*editor, 0, QStringLiteral("M2"), QJsonArray{QJsonArray{4}})),
            QStringLiteral("ok"));
  const QJsonArray now = valuesOf(*editor, calc, QStringLiteral("D2:D9"));
  for (qsizetype i = 0; i < std::ssize(cases); ++i)
    EXPECT_NEAR(now.at(i).toArray().at(0).toDouble(), cases[i].second, 1e-9)
        << cases[i].first.toStdString();
  EXPECT_NE(now.at(7).toArray().at(0).toDouble(), random);
  // Computed, not named as formulas the engine could not compute (the table's AGGREGATE is).
  const QString named =
      eval(*editor, QStringLiteral("document.getElementById('notice').textContent")).toString();
  EXPECT_FALSE(named.contains(QStringLiteral("计算!D"))) << named.toStdString();
  ASSERT_FALSE(saveAndListChanged(*editor, path, before).isEmpty());
  const StoredSheet saved = storedCells(path).value(QStringLiteral("计算"));
  for (qsizetype i = 0; i < std::ssize(cases); ++i)
    EXPECT_NEAR(saved.value(QStringLiteral("D%1").arg(i + 2)).value.toDouble(), cases[i].second,
                1e-9)
        << cases[i].first.toStdString();
}

// A formula the engine cannot compute (AGGREGATE) after an edit of what it reads is saved with
// its formula and no result, so that a reader that does not compute finds none instead of the
// old one; the editor opening that file computes it as it opens and names it again.
TEST_F(OfficeEditorSheetFormulaTest, AFormulaTheEngineCannotComputeIsSavedWithoutItsOldResult) {
  const QString notice = QStringLiteral("document.getElementById('notice').textContent");
  {
    auto editor =
        openBook(QStringLiteral("未算旧值.xlsx"), QStringLiteral("libreoffice-functions.xlsx"));
    ASSERT_EQ(outcome(write(*editor, 0, QStringLiteral("C3"), QJsonArray{QJsonArray{2000}})),
              QStringLiteral("ok"));
    EXPECT_TRUE(eval(*editor, notice).toString().contains(QStringLiteral("计算!B270")))
        << eval(*editor, notice).toString().toStdString();
    ASSERT_FALSE(saveAndListChanged(*editor, path, before).isEmpty());
  }
  const QMap<QString, QByteArray> entries = OfficeDeckFixture::entries(path);
  EXPECT_TRUE(entries.value(QStringLiteral("xl/workbook.xml")).contains("fullCalcOnLoad=\"1\""));
  // The cell as written: its formula, no cached value.
  const QString sheet =
      QString::fromUtf8(entries.value(QStringLiteral("xl/worksheets/sheet2.xml")));
  const QRegularExpression cell(QStringLiteral("<c r=\"B270\"[^>]*>(.*?)</c>"));
  const QRegularExpressionMatch match = cell.match(sheet);
  ASSERT_TRUE(match.hasMatch());
  EXPECT_TRUE(match.captured(1).contains(QStringLiteral("AGGREGATE")))
      << match.captured(0).toStdString();
  EXPECT_FALSE(match.captured(1).contains(QStringLiteral("<v>")))
      << match.captured(0).toStdString();
  EXPECT_FALSE(storedCells(path).value(QStringLiteral("计算")).contains(QStringLiteral("B270")));
  // Opened again: computed at once, named, and what it reads is current.
  auto again = open(path);
  ASSERT_TRUE(opened(*again)) << again->status().toStdString();
  EXPECT_EQ(valueAt(*again, QStringLiteral("计算"), QStringLiteral("B270")).toString(),
            QStringLiteral("#NAME?"));
  EXPECT_TRUE(eval(*again, notice).toString().contains(QStringLiteral("计算!B270")))
      << eval(*again, notice).toString().toStdString();
}

// A workbook that asks to be computed as it opens (fullCalcOnLoad), whose cached results are
// older than its cells (数据!C3 880 → 2000, the sums and lookups still of 880), is computed before
// anything reads it; one that does not ask keeps the results it cached.
TEST_F(OfficeEditorSheetFormulaTest, AWorkbookThatAsksToBeComputedOnOpeningIsComputedFirst) {
  QMap<QString, QByteArray> parts =
      OfficeDeckFixture::entries(contents(QStringLiteral(":/fixtures/libreoffice-functions.xlsx")));
  QByteArray& data = parts[QStringLiteral("xl/worksheets/sheet1.xml")];
  ASSERT_TRUE(data.contains("<c r=\"C3\" s=\"0\" t=\"n\"><v>880</v>"));
  data.replace("<c r=\"C3\" s=\"0\" t=\"n\"><v>880</v>", "<c r=\"C3\" s=\"0\" t=\"n\"><v>2000</v>");
  for (const bool asks : {true, false}) {
    SCOPED_TRACE(asks ? "asks" : "does not ask");
    QMap<QString, QByteArray> book = parts;
    if (asks)
      book[QStringLiteral("xl/workbook.xml")].replace("<calcPr ", "<calcPr fullCalcOnLoad=\"1\" ");
    const QString file =
        writeFile(asks ? QStringLiteral("重算.xlsx") : QStringLiteral("不重算.xlsx"), QByteArray());
    QList<std::pair<QString, QByteArray>> list;
    list.append(
        {QStringLiteral("[Content_Types].xml"), book.take(QStringLiteral("[Content_Types].xml"))});
    for (auto part = book.begin(); part != book.end(); ++part)
      list.append({part.key(), part.value()});
    ASSERT_TRUE(OfficeFixture::writePackage(file, list));
    auto editor = open(file);
    ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
    // SUM(数据!C2:C11) and INDIRECT("数据!C3").
    EXPECT_NEAR(valueAt(*editor, QStringLiteral("计算"), QStringLiteral("B2")).toDouble(),
                asks ? 16107.95 - 880 + 2000 : 16107.95, 1e-9);
    EXPECT_NEAR(valueAt(*editor, QStringLiteral("计算"), QStringLiteral("B214")).toDouble(),
                asks ? 2000 : 880, 1e-9);
  }
}

// Date formulas written into General cells (into column D of the table, beside LibreOffice's own
// in column B) save the number format LibreOffice gives each: a short date for DATE and a date
// plus days, the dates' own for their latest, a time for TIME, none for EDATE, EOMONTH, WORKDAY
// and DATEVALUE or a difference of dates.
TEST_F(OfficeEditorSheetFormulaTest, ADateFormulaTakesTheNumberFormatLibreOfficeGivesIt) {
  expectWrittenBesideTheTable({127, 128, 129, 130, 131, 142, 143, 145, 146, 147, 155, 158, 159});
}

// WEEKDAY of an empty cell (1899-12-30, a Saturday) by each return type LibreOffice knows,
// written beside the table's own.
TEST_F(OfficeEditorSheetFormulaTest, WeekdayOfAnEmptyCellAnswersEveryReturnType) {
  expectWrittenBesideTheTable({153, 205, 206, 207, 208, 209, 210, 211, 212, 213});
}

// A workbook of the 1904 date system (made by LibreOffice): every date function, date criterion,
// a date plus days and the date functions of an empty cell (1904-01-01) save LibreOffice's day
// numbers and formats after a date is written, and the dates show as their days.
TEST_F(OfficeEditorSheetFormulaTest, AWorkbookOfThe1904DateSystemComputesItsDatesAsLibreOffice) {
  auto editor = openBook(QStringLiteral("1904.xlsx"), QStringLiteral("libreoffice-1904.xlsx"));
  EXPECT_EQ(shown(*editor, QStringLiteral("A2"), QStringLiteral("2026-01-31")),
            QStringLiteral("2026-01-31"));
  ASSERT_EQ(outcome(write(*editor, 0, QStringLiteral("A2"),
                          QJsonArray{QJsonArray{QStringLiteral("2026-03-31")}})),
            QStringLiteral("ok"));
  EXPECT_EQ(shown(*editor, QStringLiteral("A2"), QStringLiteral("2026-03-31")),
            QStringLiteral("2026-03-31"));
  EXPECT_EQ(shown(*editor, QStringLiteral("B14"), QStringLiteral("2026-03-31")),
            QStringLiteral("2026-03-31"));
  // DATEDIF of a start after its end: the engine's #NUM!, LibreOffice's #VALUE!.
  expectSavedAsLibreOffice(*editor, QStringLiteral("edit"), true,
                           QStringLiteral("libreoffice-1904"), {QStringLiteral("Sheet1!B15")});
}

// A date typed by hand into the 1904 workbook (into a date cell its formulas read) and one pasted
// as text (into an empty cell) save the day numbers LibreOffice saves for the same input, show
// as written, and the formulas reading them compute as LibreOffice's.
TEST_F(OfficeEditorSheetFormulaTest, ADateTypedIntoA1904WorkbookSavesLibreOfficesDayNumber) {
  auto editor = openBook(QStringLiteral("1904手输.xlsx"), QStringLiteral("libreoffice-1904.xlsx"));
  goTo(*editor, QStringLiteral("A2"));
  typeInto(*editor, QStringLiteral("2026-03-31"));
  // The typed cell's dependants computed (MAX(A2:A4)) before the paste.
  ASSERT_TRUE(waitUntil([&] {
    return shown(*editor, QStringLiteral("B14"), QStringLiteral("2026-03-31")) ==
           QStringLiteral("2026-03-31");
  }));
  goTo(*editor, QStringLiteral("A6"));
  // Plain text on the system clipboard, which the grid pastes itself.
  QGuiApplication::clipboard()->setText(QStringLiteral("2026-05-01"));
  press(*editor, Qt::Key_V, 1, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] {
    return shown(*editor, QStringLiteral("A6"), QStringLiteral("2026-05-01")) ==
           QStringLiteral("2026-05-01");
  }));
  EXPECT_EQ(shown(*editor, QStringLiteral("A2"), QStringLiteral("2026-03-31")),
            QStringLiteral("2026-03-31"));
  EXPECT_EQ(shown(*editor, QStringLiteral("A6"), QStringLiteral("2026-05-01")),
            QStringLiteral("2026-05-01"));
  EXPECT_EQ(shown(*editor, QStringLiteral("B14"), QStringLiteral("2026-03-31")),
            QStringLiteral("2026-03-31"));
  // Formats are not compared: LibreOffice's cells were typed through its API, which gives a new
  // cell no date format of its own. DATEDIF as in the test above.
  expectSavedAsLibreOffice(*editor, QStringLiteral("typed"), false,
                           QStringLiteral("libreoffice-1904"), {QStringLiteral("Sheet1!B15")});
}

// A formula the engine cannot compute (ENCODEURL, which LibreOffice knows) is named to the user,
// shows the engine's error, and the saved workbook asks for a full recalculation when opened.
TEST_F(OfficeEditorSheetFormulaTest,
       AFormulaTheEngineCannotComputeIsNamedAndRecalculatedOnOpening) {
  auto editor = openBook(QStringLiteral("未算.xlsx"));
  ASSERT_EQ(outcome(write(*editor, 0, QStringLiteral("G2:G3"),
                          QJsonArray{QJsonArray{QStringLiteral("=ENCODEURL(A2)")},
                                     QJsonArray{QStringLiteral("=B10*2")}})),
            QStringLiteral("ok"));
  const QString notice = QStringLiteral("document.getElementById('notice').textContent");
  EXPECT_EQ(eval(*editor, notice).toString(),
            QStringLiteral("以下单元格的公式未能计算，已让表格在下次打开时重算：Sheet1!G2"));
  EXPECT_EQ(shown(*editor, QStringLiteral("G2"), QStringLiteral("#")), QStringLiteral("#NAME?"));
  ASSERT_FALSE(saveAndListChanged(*editor, path, before).isEmpty());
  const QByteArray workbook =
      OfficeDeckFixture::entries(path).value(QStringLiteral("xl/workbook.xml"));
  EXPECT_TRUE(workbook.contains("fullCalcOnLoad=\"1\"")) << workbook.toStdString();
  EXPECT_EQ(storedCells(path).value(QStringLiteral("Sheet1")).value(QStringLiteral("G3")).value,
            QJsonValue(720));
  // Computed once it can be: the cell leaves the notice.
  ASSERT_EQ(outcome(write(*editor, 0, QStringLiteral("G2"),
                          QJsonArray{QJsonArray{QStringLiteral("=UPPER(A2)")}})),
            QStringLiteral("ok"));
  EXPECT_EQ(eval(*editor, notice).toString(), QString());
}

// Percentages, truths and dates show as LibreOffice shows them, as opened and computed again.
TEST_F(OfficeEditorSheetFormulaTest, PercentagesTruthsAndDatesShowAsLibreOfficeShowsThem) {
  auto editor = openBook(QStringLiteral("显示.xlsx"), QStringLiteral("libreoffice-functions.xlsx"));
  // Whether `cell` of `sheet` shows `text`, as the locate command finds it.
  const auto shownOn = [&](const QString& sheet, const QString& cell, const QString& text) {
    const auto found = ask(*editor, QStringLiteral("locate"), {{QStringLiteral("query"), text}});
    for (const QJsonValue& match : found.value().value(QStringLiteral("matches")).toArray())
      if (match[QStringLiteral("sheetName")].toString() == sheet &&
          match[QStringLiteral("cell")].toString() == cell)
        return match[QStringLiteral("text")].toString();
    return QStringLiteral("<not %1>").arg(text);
  };
  for (const bool edited : {false, true}) {
    SCOPED_TRACE(edited ? "computed again" : "opened");
    const QString share = edited ? QStringLiteral("7.50%") : QStringLiteral("7.66%");
    EXPECT_EQ(shownOn(QStringLiteral("数据"), QStringLiteral("I2"), share), share);
    EXPECT_EQ(shownOn(QStringLiteral("计算"), QStringLiteral("B29"), QStringLiteral("TRUE")),
              QStringLiteral("TRUE"));
    EXPECT_EQ(shownOn(QStringLiteral("计算"), QStringLiteral("B30"), QStringLiteral("FALSE")),
              QStringLiteral("FALSE"));
    // EDATE's day in a General cell shows as its number, as LibreOffice shows it.
    const QString day = edited ? QStringLiteral("46081") : QStringLiteral("46109");
    EXPECT_EQ(shownOn(QStringLiteral("计算"), QStringLiteral("B128"), day), day);
    if (!edited) {
      ASSERT_EQ(outcome(write(*editor, 0, QStringLiteral("C3:D3"),
                              QJsonArray{QJsonArray{1234.56, QStringLiteral("2026-01-31")}})),
                QStringLiteral("ok"));
    }
  }
}

// An edit of the agent that arrives while a cell is typed into waits until the typing ends: the
// typed cell and the edit are both kept.
TEST_F(OfficeEditorSheetFormulaTest, AnAgentEditWaitsWhileACellIsTyped) {
  auto editor = openBook(QStringLiteral("打字中.xlsx"));
  goTo(*editor, QStringLiteral("A24"));
  typeText(*editor, QStringLiteral("abc"));
  const QString editing = QStringLiteral(
      "Number((document.querySelector('.luckysheet-input-box') || { style: {} }).style.zIndex) > "
      "0");
  ASSERT_TRUE(waitUntil([&] { return eval(*editor, editing).toBool(); }));
  // Given no revision: one it read before the typing ended is refused as changed since.
  std::optional<OfficeOutcome<QJsonObject>> edit;
  editor->request(QStringLiteral("apply_edit"),
                  {{QStringLiteral("sheetId"), sheetIdOf(*editor, QStringLiteral("Sheet1"))},
                   {QStringLiteral("range"), QStringLiteral("B24")},
                   {QStringLiteral("values"), QJsonArray{QJsonArray{42}}}},
                  [&](OfficeOutcome<QJsonObject> result) { edit = result; });
  // Asked after it, answered before it: the edit waits.
  ASSERT_TRUE(ask(*editor, QStringLiteral("read_context")).isOk());
  EXPECT_FALSE(edit.has_value());
  press(*editor, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return edit.has_value(); }));
  EXPECT_EQ(outcome(*edit), QStringLiteral("ok"));
  ASSERT_FALSE(saveAndListChanged(*editor, path, before).isEmpty());
  const StoredSheet saved = storedCells(path).value(QStringLiteral("Sheet1"));
  EXPECT_EQ(saved.value(QStringLiteral("A24")).value, QJsonValue(QStringLiteral("abc")));
  EXPECT_EQ(saved.value(QStringLiteral("B24")).value, QJsonValue(42));
}

// A row deleted under defined names (of the workbook and of the sheet), rows of their own
// heights, a conditional format, a validation and a link: every name, height and area moves as
// LibreOffice moves it, and the formulas that use the names compute on the moved names.
TEST_F(OfficeEditorSheetFormulaTest, DefinedNamesAndRowHeightsMoveWithTheirRows) {
  auto editor = openBook(QStringLiteral("名称.xlsx"), QStringLiteral("libreoffice-names.xlsx"));
  moveByMenu(*editor, true, 2, QStringLiteral("删除选中行"));
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  expectSavedAsLibreOffice(*editor, QStringLiteral("delete-row-3"), false,
                           QStringLiteral("libreoffice-names"));
  QFile file(QStringLiteral(":/fixtures/libreoffice-names.expected.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
  const auto expected = [&](const char* what) {
    return fixture.value(QString::fromUtf8(what))
        .toObject()
        .value(QStringLiteral("delete-row-3"))
        .toObject();
  };
  const QMap<QString, QByteArray> entries = OfficeDeckFixture::entries(path);
  QJsonObject names;
  QXmlStreamReader workbook(entries.value(QStringLiteral("xl/workbook.xml")));
  while (!workbook.atEnd())
    if (workbook.readNext() == QXmlStreamReader::StartElement &&
        workbook.name() == u"definedName") {
      const QString name = workbook.attributes().value(QStringLiteral("name")).toString();
      names.insert(name, workbook.readElementText());
    }
  EXPECT_EQ(names, expected("names")) << QJsonDocument(names).toJson().toStdString();
  QJsonObject heights;
  QXmlStreamReader sheet(entries.value(QStringLiteral("xl/worksheets/sheet1.xml")));
  while (!sheet.atEnd())
    if (sheet.readNext() == QXmlStreamReader::StartElement && sheet.name() == u"row") {
      const QXmlStreamAttributes row = sheet.attributes();
      const QString custom = row.value(QStringLiteral("customHeight")).toString();
      if (custom == u"1" || custom == u"true")
        heights.insert(row.value(QStringLiteral("r")).toString(),
                       row.value(QStringLiteral("ht")).toDouble());
    }
  EXPECT_EQ(heights, expected("heights")) << QJsonDocument(heights).toJson().toStdString();
  // The areas of a conditional format, a validation and a link move with their rows too.
  const QString xml = QString::fromUtf8(entries.value(QStringLiteral("xl/worksheets/sheet1.xml")));
  QJsonObject areas;
  for (const auto& [element, attribute] :
       {std::pair{"conditionalFormatting", "sqref"}, std::pair{"dataValidation ", "sqref"},
        std::pair{"hyperlink ", "ref"}}) {
    QJsonArray found;
    const QRegularExpression pattern(
        QStringLiteral("<%1[^>]*%2=\"([^\"]*)\"")
            .arg(QString::fromUtf8(element), QString::fromUtf8(attribute)));
    for (const auto& match : pattern.globalMatch(xml)) found.append(match.captured(1));
    areas.insert(QString::fromUtf8(element).trimmed(), found);
  }
  EXPECT_EQ(areas, expected("areas")) << QJsonDocument(areas).toJson().toStdString();
}

// Columns of widths of their own move with a column deleted or inserted by the menu as they move
// in LibreOffice's same delete and insert (an inserted column takes the width of the one it
// pushes right, as there).
TEST_F(OfficeEditorSheetFormulaTest, ColumnWidthsMoveWithTheirColumns) {
  QFile file(QStringLiteral(":/fixtures/libreoffice-names.expected.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject widths =
      QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("widths")).toObject();
  for (const auto& [name, entry] :
       {std::pair{"delete-column-c", "删除选中列"}, std::pair{"insert-column-c", "向左"}}) {
    SCOPED_TRACE(name);
    auto editor = openBook(QString::fromUtf8(name) + QStringLiteral(".xlsx"),
                           QStringLiteral("libreoffice-names.xlsx"));
    moveByMenu(*editor, false, 2, QString::fromUtf8(entry));
    ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
    ASSERT_FALSE(saveAndListChanged(*editor, path, before).isEmpty());
    QJsonObject saved;
    QXmlStreamReader sheet(
        OfficeDeckFixture::entries(path).value(QStringLiteral("xl/worksheets/sheet1.xml")));
    while (!sheet.atEnd())
      if (sheet.readNext() == QXmlStreamReader::StartElement && sheet.name() == u"col") {
        const QXmlStreamAttributes col = sheet.attributes();
        const QString custom = col.value(QStringLiteral("customWidth")).toString();
        if (custom != u"1" && custom != u"true") continue;
        for (int n = col.value(QStringLiteral("min")).toInt();
             n <= std::min(col.value(QStringLiteral("max")).toInt(), 26); ++n)
          saved.insert(QString(QChar(char16_t(u'A' + n - 1))),
                       std::round(col.value(QStringLiteral("width")).toDouble() * 100) / 100);
      }
    QJsonObject expected;
    const QJsonObject theirs = widths.value(QString::fromUtf8(name)).toObject();
    for (auto width = theirs.begin(); width != theirs.end(); ++width)
      expected.insert(width.key(), std::round(width.value().toDouble() * 100) / 100);
    EXPECT_EQ(saved, expected) << QJsonDocument(saved).toJson().toStdString();
  }
}

// With two rows selected the row menu inserts two, as LibreOffice does: every formula and
// result is LibreOffice's after its own insert of two rows there.
TEST_F(OfficeEditorSheetFormulaTest, TheMenuInsertsAsManyRowsAsAreSelected) {
  auto editor = openBook(QStringLiteral("两行.xlsx"));
  const QString header = QStringLiteral("document.querySelector('.fortune-row-header')");
  ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, header).x() >= 0; }));
  const QPointF corner = pointOf(*editor, header, 1) - QPointF(1, 1);
  // Rows 5 and 6: a click on the first header, a Shift+click on the second.
  const QPoint fifth = (corner + QPointF(10, 20 * 4 + 10)).toPoint();
  const QPoint sixth = (corner + QPointF(10, 20 * 5 + 10)).toPoint();
  QTest::mouseClick(editor->webView()->focusProxy(), Qt::LeftButton, {}, fifth);
  QTest::mouseClick(editor->webView()->focusProxy(), Qt::LeftButton, Qt::ShiftModifier, sixth);
  ASSERT_TRUE(waitUntil([&] { return nameBox(*editor).startsWith(QStringLiteral("A5:")); }))
      << nameBox(*editor).toStdString();
  QTest::mouseClick(editor->webView()->focusProxy(), Qt::RightButton, {}, sixth);
  const QString item = QStringLiteral(
      "[...document.querySelectorAll('.fortune-context-menu .luckysheet-cols-menuitem')]"
      ".find((e) => e.textContent.trim().startsWith('向上'))");
  ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, item).x() >= 0; }));
  EXPECT_EQ(eval(*editor, item + QStringLiteral(".querySelector('input').value")).toString(),
            QStringLiteral("2"));
  clickAt(*editor, pointOf(*editor, item, 12));
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  expectSavedAsLibreOffice(*editor, QStringLiteral("insert-rows-5-6"), true);
}

}  // namespace

// A defined name given to INDIRECT as its text reads the area it stands for, the workbook's and
// the sheet's own alike: each equals the name read directly, after the edit of a cell in it too
// (it was saved as #REF!).
TEST_F(OfficeEditorSheetFormulaTest, IndirectOfADefinedNameReadsItsArea) {
  auto editor = openBook(QStringLiteral("间接名称.xlsx"), QStringLiteral("libreoffice-names.xlsx"));
  ASSERT_EQ(outcome(write(*editor, 0, QStringLiteral("F1:F3"),
                          QJsonArray{QJsonArray{QStringLiteral("=SUM(INDIRECT(\"区域\"))")},
                                     QJsonArray{QStringLiteral("=INDIRECT(\"本表\")+INDIRECT(\"单价\")")},
                                     QJsonArray{QStringLiteral("=ROWS(INDIRECT(\" 区域 \"))")}})),
            QStringLiteral("ok"));
  for (const int b5 : {50, 55}) {
    SCOPED_TRACE(b5);
    if (b5 != 50)
      ASSERT_EQ(outcome(write(*editor, 0, QStringLiteral("B5"), QJsonArray{QJsonArray{b5}})),
                QStringLiteral("ok"));
    EXPECT_EQ(valueAt(*editor, QStringLiteral("Sheet1"), QStringLiteral("F1")).toDouble(), 220 + b5);
    EXPECT_EQ(valueAt(*editor, QStringLiteral("Sheet1"), QStringLiteral("F2")).toDouble(), 80 + b5);
    EXPECT_EQ(valueAt(*editor, QStringLiteral("Sheet1"), QStringLiteral("F3")).toDouble(), 6);
  }
}
