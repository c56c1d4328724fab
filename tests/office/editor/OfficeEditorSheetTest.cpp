// Workbooks and CSV files in the real page: a cell edit saved into a workbook that keeps the rest
// of itself, CSV saved as CSV, the XLSX copy of a CSV, workbooks the editor may only show, and
// the selection quoted from the grid.
#include "OfficeDeckFixture.h"
#include "OfficeEditorRig.h"

#include "../OfficeTestFiles.h"
#include "support/OfficeFixture.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

#include <zip.h>

namespace {

const QByteArray kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const QByteArray kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A two-sheet workbook as Excel writes one: a bold header, a formula, a merged row, a second sheet.
QList<std::pair<QString, QByteArray>> salesWorkbook(
    const QList<std::pair<QString, QByteArray>>& extra = {}) {
  QByteArray types =
      kXml +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet2.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "<Override PartName=\"/xl/sharedStrings.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
  for (const auto& [name, bytes] : extra)
    types += "<Override PartName=\"/" + name.toUtf8() + "\" ContentType=\"application/xml\"/>";
  types += "</Types>";
  const QByteArray strings[] = {"产品", "数量", "苹果", "梨", "两种水果合计", "保留", "不变的备注"};
  QByteArray shared = kXml + "<sst xmlns=\"" + kMain + "\">";
  for (const QByteArray& text : strings) shared += "<si><t>" + text + "</t></si>";
  shared += "</sst>";
  QList<std::pair<QString, QByteArray>> parts{
      {QStringLiteral("[Content_Types].xml"), types},
      {QStringLiteral("_rels/.rels"),
       kXml +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" +
           kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {QStringLiteral("xl/workbook.xml"),
       kXml + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
           "\"><sheets>"
           "<sheet name=\"销售\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"备注\" sheetId=\"2\" "
           "r:id=\"rId2\"/>"
           "</sheets></workbook>"},
      {QStringLiteral("xl/_rels/workbook.xml.rels"),
       kXml +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" +
           kRel +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
           "<Relationship Id=\"rId2\" Type=\"" +
           kRel +
           "/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
           "<Relationship Id=\"rId3\" Type=\"" +
           kRel +
           "/styles\" Target=\"styles.xml\"/>"
           "<Relationship Id=\"rId4\" Type=\"" +
           kRel +
           "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
           "</Relationships>"},
      {QStringLiteral("xl/styles.xml"),
       kXml + "<styleSheet xmlns=\"" + kMain +
           "\">"
           "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
           "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
           "patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border/></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs>"
           "<cellXfs count=\"2\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
           "xfId=\"0\"/>"
           "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
           "applyFont=\"1\"/></cellXfs>"
           "</styleSheet>"},
      {QStringLiteral("xl/sharedStrings.xml"), shared},
      {QStringLiteral("xl/worksheets/sheet1.xml"),
       kXml + "<worksheet xmlns=\"" + kMain +
           "\"><sheetData>"
           "<row r=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\" "
           "t=\"s\"><v>1</v></c></row>"
           "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\"><v>10</v></c></row>"
           "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>3</v></c><c r=\"B3\"><v>5</v></c></row>"
           "<row r=\"4\"><c r=\"B4\"><f>SUM(B2:B3)</f><v>15</v></c></row>"
           "<row r=\"5\"><c r=\"A5\" t=\"s\"><v>4</v></c></row>"
           "</sheetData><mergeCells count=\"1\"><mergeCell "
           "ref=\"A5:B5\"/></mergeCells></worksheet>"},
      {QStringLiteral("xl/worksheets/sheet2.xml"),
       kXml + "<worksheet xmlns=\"" + kMain +
           "\"><sheetData>"
           "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>"
           "<row r=\"2\"><c r=\"B2\"><v>42</v></c><c r=\"C2\" t=\"s\"><v>6</v></c></row>"
           "</sheetData></worksheet>"},
  };
  parts.append(extra);
  return parts;
}

QByteArray zipEntry(const QString& path, const QString& name) {
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
  if (!archive) return {};
  QByteArray out;
  if (zip_file_t* file = zip_fopen(archive, name.toUtf8().constData(), 0)) {
    char buffer[8192];
    for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    zip_fclose(file);
  }
  zip_close(archive);
  return out;
}

// The cells of one worksheet as "A1=text", shared strings and inline strings resolved, formulas
// as "B4=SUM(B2:B3)".
QStringList cellsOf(const QString& path, int sheet) {
  QStringList strings;
  QXmlStreamReader shared(zipEntry(path, QStringLiteral("xl/sharedStrings.xml")));
  QString current;
  while (!shared.atEnd()) {
    shared.readNext();
    if (shared.isStartElement() && shared.name() == u"si") current.clear();
    if (shared.isStartElement() && shared.name() == u"t") current += shared.readElementText();
    if (shared.isEndElement() && shared.name() == u"si") strings << current;
  }
  QStringList out;
  QXmlStreamReader xml(zipEntry(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)));
  QString ref, type, value, formula;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"c") {
      ref = xml.attributes().value(QStringLiteral("r")).toString();
      type = xml.attributes().value(QStringLiteral("t")).toString();
      value.clear();
      formula.clear();
    } else if (xml.isStartElement() && xml.name() == u"v") {
      value = xml.readElementText();
    } else if (xml.isStartElement() && xml.name() == u"f") {
      formula = xml.readElementText();
    } else if (xml.isStartElement() && xml.name() == u"t") {
      value = xml.readElementText();
    } else if (xml.isEndElement() && xml.name() == u"c") {
      if (!formula.isEmpty())
        out << ref + u'=' + formula;
      else if (type == u"s")
        out << ref + u'=' + strings.value(value.toInt());
      else if (!value.isEmpty())
        out << ref + u'=' + value;
    }
  }
  return out;
}

// The stored values of one worksheet as CSV text of `width` columns, as LibreOffice writes a
// sheet: formulas by their cached results, numbers with 15 significant digits.
std::string csvOf(const QString& path, int sheet, int width) {
  QStringList strings;
  QXmlStreamReader shared(zipEntry(path, QStringLiteral("xl/sharedStrings.xml")));
  while (!shared.atEnd()) {
    shared.readNext();
    if (shared.isStartElement() && shared.name() == u"si") strings << QString();
    if (shared.isStartElement() && shared.name() == u"t")
      strings.last() += shared.readElementText();
  }
  QList<QStringList> rows;
  QXmlStreamReader xml(zipEntry(path, QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet)));
  QString ref, type;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement() && xml.name() == u"c") {
      ref = xml.attributes().value(QStringLiteral("r")).toString();
      type = xml.attributes().value(QStringLiteral("t")).toString();
    } else if (xml.isStartElement() && (xml.name() == u"v" || xml.name() == u"t")) {
      const QString text = xml.readElementText();
      const int column = ref.at(0).unicode() - 'A';
      const int row = ref.mid(1).toInt() - 1;
      while (rows.size() <= row) rows << QStringList(width, QString());
      rows[row][column] = type == u"s" ? strings.value(text.toInt())
                          : type.isEmpty() || type == u"n"
                              ? QString::number(text.toDouble(), 'g', 15)
                              : text;
    }
  }
  QStringList lines;
  for (const QStringList& row : rows) lines << row.join(u',');
  return lines.join(u'\n').toStdString();
}

// The LibreOffice-made workbook of two sheets with formulas on both (销售 sums and doubles its
// numbers and reads 汇总!B3; 汇总 reads 销售's total, maximum and B6 and multiplies by its own B5),
// and each edit tried on it with every cell as LibreOffice computes it after a forced
// recalculation (soffice --convert-to csv with OOXMLRecalcMode "always", each sheet).
const char kBookSales[] =
    "季度销售,,\n苹果,10,20\n梨,20,40\n桃,30,60\n合计,60,8.57142857142857\n汇总折算,5,24";
const char kBookSummary[] = "总数量,60\n最大,30\n加倍,240\n独立,6\n系数,4";
struct BookEdit {
  int sheet;  // 0 销售, 1 汇总
  const char* cell;
  int value;
  int down;  // the cell from A1 by arrow keys
  int right;
  const char* sales;
  const char* summary;
};
const BookEdit kBookEdits[] = {
    {0, "B3", 4, 2, 1,
     "季度销售,,\n苹果,10,20\n梨,4,8\n桃,30,60\n合计,44,6.28571428571429\n汇总折算,5,17.6",
     "总数量,44\n最大,30\n加倍,176\n独立,6\n系数,4"},
    {1, "B5", 5, 4, 1,
     "季度销售,,\n苹果,10,20\n梨,20,40\n桃,30,60\n合计,60,8.57142857142857\n汇总折算,5,30",
     "总数量,60\n最大,30\n加倍,300\n独立,6\n系数,5"},
};

// Opens whatever an editor hands it in another editor of the same rig.
class OpeningWorkspace final : public OfficeEditorWorkspace {
 public:
  std::function<void(const QString&)> open;
  bool isDarkMode() const override { return false; }
  bool isOpenInAnotherEditor(const OfficeEditor&, const QString&) const override { return false; }
  void recordRecent(const QString&) override {}
  void editorMoved(OfficeEditor&, const QString&) override {}
  void forgetEditor(OfficeEditor&) override {}
  void openFile(const QString& path, std::function<void(OfficeOutcome<OfficeDone>)> done) override {
    open(path);
    done(OfficeDone{});
  }
};

class OfficeEditorSheetTest : public OfficeEditorRig {
 protected:
  std::unique_ptr<OfficeEditor> openIn(const QString& path,
                                       std::shared_ptr<OfficeEditorWorkspace> workspace) {
    auto editor = std::make_unique<OfficeEditor>(path, OfficeEditor::Parts{owner.config,
                                                                           owner.settings,
                                                                           io,
                                                                           dialogs,
                                                                           profile,
                                                                           std::move(workspace),
                                                                           clock,
                                                                           {},
                                                                           nullptr,
                                                                           clipboard,
                                                                           nullptr,
                                                                           {}});
    editor->webView()->resize(1000, 600);
    return editor;
  }
  OfficeOutcome<QJsonObject> edit(OfficeEditor& editor, const QString& range,
                                  const QJsonArray& values) {
    return ask(editor, QStringLiteral("apply_edit"),
               {{QStringLiteral("range"), range},
                {QStringLiteral("values"), values},
                {QStringLiteral("expectedRevision"), editor.revision()}});
  }
  QString sheetIdOf(OfficeEditor& editor, int index) {
    const auto context = ask(editor, QStringLiteral("read_context"));
    return context.isOk() ? context.value()
                                .value(QStringLiteral("sheets"))
                                .toArray()
                                .at(index)
                                .toObject()
                                .value(QStringLiteral("sheetId"))
                                .toString()
                          : context.error().message;
  }
  QJsonArray cells(OfficeEditor& editor, const QString& range, int sheet = 0) {
    const auto answer = ask(
        editor, QStringLiteral("cells"),
        {{QStringLiteral("sheetId"), sheetIdOf(editor, sheet)}, {QStringLiteral("range"), range}});
    return answer.isOk() ? answer.value().value(QStringLiteral("values")).toArray()
                         : QJsonArray{answer.error().message};
  }
  void clickSave(OfficeEditor& editor) {
    eval(editor, QStringLiteral("document.getElementById('save').click(); true"));
  }
  // One sheet of the grid as CSV text of `width` columns over `range` (see csvOf).
  std::string gridCsv(OfficeEditor& editor, int sheet, const QString& range) {
    QStringList lines;
    for (const QJsonValue& row : cells(editor, range, sheet)) {
      QStringList line;
      for (const QJsonValue& value : row.toArray())
        line << (value.isDouble() ? QString::number(value.toDouble(), 'g', 15) : value.toString());
      lines << line.join(u',');
    }
    return lines.join(u'\n').toStdString();
  }
  // The LibreOffice-made book written as `name` and opened, with its entries as written.
  struct Book {
    QString path;
    QMap<QString, QByteArray> before;
    std::unique_ptr<OfficeEditor> editor;
  };
  Book openBook(const QString& name) {
    Book book;
    book.path = writeFixture(name, QStringLiteral("libreoffice-book.xlsx"));
    book.before = OfficeDeckFixture::entries(book.path);
    book.editor = openIn(book.path, nullptr);
    return book;
  }
  // The agent's edit of the book's cell of `row` to `value`.
  OfficeOutcome<QJsonObject> editCell(OfficeEditor& editor, const BookEdit& row, int value) {
    return ask(editor, QStringLiteral("apply_edit"),
               {{QStringLiteral("sheetId"), sheetIdOf(editor, row.sheet)},
                {QStringLiteral("range"), QString::fromUtf8(row.cell)},
                {QStringLiteral("values"), QJsonArray{QJsonArray{value}}},
                {QStringLiteral("expectedRevision"), editor.revision()}});
  }
  // After one edit of the book: both sheets in the grid and in the saved file as LibreOffice
  // computes them, only the two sheets and the workbook part rewritten, and LibreOffice (when
  // installed, recalculating nothing on opening) reading the same numbers.
  void expectBookSaved(OfficeEditor& editor, const QString& path,
                       const QMap<QString, QByteArray>& before, const BookEdit& row) {
    EXPECT_EQ(gridCsv(editor, 0, QStringLiteral("A1:C6")), row.sales);
    EXPECT_EQ(gridCsv(editor, 1, QStringLiteral("A1:B5")), row.summary);
    const QStringList changed = saveAndListChanged(editor, path, before);
    EXPECT_EQ(changed, (QStringList{QStringLiteral("xl/workbook.xml"),
                                    QStringLiteral("xl/worksheets/sheet1.xml"),
                                    QStringLiteral("xl/worksheets/sheet2.xml")}));
    EXPECT_EQ(csvOf(path, 1, 3), row.sales);
    EXPECT_EQ(csvOf(path, 2, 2), row.summary);
    const std::optional<QByteArray> back = libreOfficeReadBack(
        path,
        QStringLiteral(
            "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"),
        QFileInfo(path).completeBaseName() + QStringLiteral("-汇总.csv"));
    if (!back) return;
    const QString sales = QString::fromUtf8(
        contents(QDir(temporaryHome())
                     .filePath(QStringLiteral("lo-out/") + QFileInfo(path).completeBaseName() +
                               QStringLiteral("-销售.csv"))));
    EXPECT_EQ(QString(sales).remove(u'\r').trimmed().toStdString(), row.sales);
    EXPECT_EQ(QString::fromUtf8(*back).remove(u'\r').trimmed().toStdString(), row.summary);
  }
};

TEST_F(OfficeEditorSheetTest, AWorkbookTakesACellEditAndKeepsEverythingElse) {
  const QString path = QDir(temporaryHome()).filePath(QStringLiteral("docs/销售.xlsx"));
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_TRUE(OfficeFixture::writePackage(path, salesWorkbook()));
  const QStringList otherSheet = cellsOf(path, 2);
  ASSERT_EQ(otherSheet, (QStringList{QStringLiteral("A1=保留"), QStringLiteral("B2=42"),
                                     QStringLiteral("C2=不变的备注")}));
  auto editor = openIn(path, nullptr);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  EXPECT_FALSE(editor->readOnly());
  // The grid's name box names the selected cell.
  editor->webView()->show();
  EXPECT_TRUE(waitUntil([&] {
    return eval(*editor,
                QStringLiteral("(document.querySelector('.fortune-name-box') || {}).textContent"))
               .toString() == QStringLiteral("A1");
  })) << eval(*editor,
              QStringLiteral("(document.querySelector('.fortune-name-box') || {}).textContent"))
             .toString()
             .toStdString();
  EXPECT_EQ(cells(*editor, QStringLiteral("A1:B4")),
            (QJsonArray{QJsonArray{QStringLiteral("产品"), QStringLiteral("数量")},
                        QJsonArray{QStringLiteral("苹果"), 10}, QJsonArray{QStringLiteral("梨"), 5},
                        QJsonArray{QJsonValue(), 15}}));

  // The agent's edit, then "保存" in the page: written in place through the safe save.
  ASSERT_EQ(outcome(edit(*editor, QStringLiteral("B2"), QJsonArray{QJsonArray{12}})),
            QStringLiteral("ok"));
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  clickSave(*editor);
  ASSERT_TRUE(waitUntil(
      [&] { return !editor->dirty() && cellsOf(path, 1).contains(QStringLiteral("B2=12")); }, 20s))
      << editor->status().toStdString();
  const QStringList first = cellsOf(path, 1);
  EXPECT_TRUE(first.contains(QStringLiteral("A1=产品"))) << first.join(u' ').toStdString();
  EXPECT_TRUE(first.contains(QStringLiteral("B4=SUM(B2:B3)"))) << first.join(u' ').toStdString();
  EXPECT_EQ(cellsOf(path, 2), otherSheet);
  const QByteArray sheetXml = zipEntry(path, QStringLiteral("xl/worksheets/sheet1.xml"));
  EXPECT_TRUE(sheetXml.contains("<mergeCell ref=\"A5:B5\"/>")) << sheetXml.toStdString();
  const QByteArray styles = zipEntry(path, QStringLiteral("xl/styles.xml"));
  EXPECT_TRUE(styles.contains("<b/>")) << "the bold header keeps its font";

  // Undo through the bridge puts the old value back into the grid.
  const auto again =
      edit(*editor, QStringLiteral("A3"), QJsonArray{QJsonArray{QStringLiteral("香梨")}});
  ASSERT_TRUE(again.isOk()) << again.error().message.toStdString();
  ASSERT_EQ(
      outcome(ask(*editor, QStringLiteral("undo_edit"),
                  {{QStringLiteral("editId"), again.value().value(QStringLiteral("editId"))}})),
      QStringLiteral("ok"));
  EXPECT_EQ(cells(*editor, QStringLiteral("A3")), (QJsonArray{QJsonArray{QStringLiteral("梨")}}));

  // Quoting the grid's selection: the match of a search is selected, as a person would select it.
  const auto found =
      ask(*editor, QStringLiteral("locate"), {{QStringLiteral("query"), QStringLiteral("苹果")}});
  ASSERT_TRUE(found.isOk()) << found.error().message.toStdString();
  const QString sheetId = sheetIdOf(*editor, 0);
  struct Capture {
    QString range;
    QString expected;
  };
  for (const Capture& row : {Capture{QStringLiteral("A2"), QStringLiteral("ok")},
                             Capture{QStringLiteral("B9"), QStringLiteral("选区已变化")}}) {
    std::optional<OfficeOutcome<OfficeDone>> added;
    editor->addSelectionReference(
        QJsonObject{{QStringLiteral("sheetId"), sheetId}, {QStringLiteral("range"), row.range}},
        [&](OfficeOutcome<OfficeDone> done) { added = done; });
    ASSERT_TRUE(waitUntil([&] { return added.has_value(); }, 20s));
    EXPECT_EQ(added->isOk() ? QStringLiteral("ok") : added->error().message, row.expected)
        << row.range.toStdString();
  }
  ASSERT_EQ(editor->references().items().size(), 1);
  EXPECT_EQ(editor->references().items().first().selection.value(QStringLiteral("text")),
            QStringLiteral("苹果"));

  for (const bool dark : {false, true}) {
    editor->webView()->page()->runJavaScript(
        QStringLiteral("document.documentElement.dataset.theme = '%1'")
            .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    editor->webView()->show();
    shoot(*editor->webView(), dark ? QStringLiteral("office-editor-sheet-dark")
                                   : QStringLiteral("office-editor-sheet-light"));
  }
}

// A workbook LibreOffice wrote (two sheets, formulas, one across sheets, a merge, a fill, bold
// headers, its own properties and default font): a save writes the two edited cells and the
// recalculated results into their sheet and leaves every other entry as it was.
TEST_F(OfficeEditorSheetTest, ASaveOfAWorkbookMadeElsewhereChangesOnlyTheEditedSheet) {
  const QString path = writeFile(QStringLiteral("外来.xlsx"),
                                 contents(QStringLiteral(":/fixtures/libreoffice-sales.xlsx")));
  const QMap<QString, QByteArray> before = OfficeDeckFixture::entries(path);
  ASSERT_EQ(before.size(), 10);
  auto editor = openIn(path, nullptr);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  ASSERT_FALSE(editor->readOnly());

  ASSERT_EQ(outcome(edit(*editor, QStringLiteral("A3:B3"),
                         QJsonArray{QJsonArray{QStringLiteral("香梨"), 4}})),
            QStringLiteral("ok"));
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  clickSave(*editor);
  ASSERT_TRUE(waitUntil(
      [&] { return !editor->dirty() && OfficeDeckFixture::entries(path) != before; }, 20s))
      << editor->status().toStdString();

  const QMap<QString, QByteArray> after = OfficeDeckFixture::entries(path);
  EXPECT_EQ(after.keys(), before.keys());
  const QStringList changed{QStringLiteral("xl/worksheets/sheet1.xml"),
                            QStringLiteral("xl/workbook.xml"),
                            QStringLiteral("xl/sharedStrings.xml")};
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    if (!changed.contains(it.key()))
      EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();

  const QStringList cells = cellsOf(path, 1);
  for (const char* cell :
       {"A1=产品", "A3=香梨", "B3=4", "C3=SUM(C2,B3)", "C4=备注!B1+1", "A4=合并的说明"})
    EXPECT_TRUE(cells.contains(QString::fromUtf8(cell)))
        << cell << " in " << cells.join(u' ').toStdString();
  const QByteArray sheet = after.value(QStringLiteral("xl/worksheets/sheet1.xml"));
  EXPECT_TRUE(sheet.contains("SUM(C2,B3)</f><v>34</v>")) << "the formula's result follows the edit";
  EXPECT_TRUE(sheet.contains("备注!B1+1</f><v>43</v>")) << sheet.toStdString();
  EXPECT_TRUE(sheet.contains("<mergeCell ref=\"A4:B4\"/>"));
  EXPECT_TRUE(after.value(QStringLiteral("xl/workbook.xml")).contains("fullCalcOnLoad=\"1\""));
  // The new text joins the shared strings after the old ones, which keep their places.
  const QByteArray strings = before.value(QStringLiteral("xl/sharedStrings.xml"));
  const qsizetype first = strings.indexOf("<si>");
  EXPECT_TRUE(after.value(QStringLiteral("xl/sharedStrings.xml"))
                  .contains(strings.mid(first, strings.indexOf("</sst>") - first)));

  // LibreOffice reads the saved workbook back with the edit and the new result.
  const std::optional<QByteArray> back = libreOfficeReadBack(
      path, QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76"), QStringLiteral("外来.csv"));
  if (!back) GTEST_SKIP() << "LibreOffice cannot read this kind here: no read-back";
  const QByteArray csv = *back;
  EXPECT_TRUE(csv.contains("香梨,4,34") && csv.contains(",43")) << csv.toStdString();
}

// An agent's edit of either sheet: its dependants on both sheets follow, each on its own sheet
// (no result of one sheet lands at the same address of the other), and its undo brings every
// cell back.
TEST_F(OfficeEditorSheetTest, AnAgentEditRecalculatesItsDependantsOnEachSheet) {
  for (const BookEdit& row : kBookEdits) {
    SCOPED_TRACE(row.cell);
    const Book book = openBook(QStringLiteral("账本%1.xlsx").arg(row.sheet));
    ASSERT_TRUE(opened(*book.editor)) << book.editor->status().toStdString();
    const auto undone = editCell(*book.editor, row, 99);
    ASSERT_TRUE(undone.isOk()) << undone.error().message.toStdString();
    ASSERT_EQ(
        outcome(ask(*book.editor, QStringLiteral("undo_edit"),
                    {{QStringLiteral("editId"), undone.value().value(QStringLiteral("editId"))}})),
        QStringLiteral("ok"));
    EXPECT_EQ(gridCsv(*book.editor, 0, QStringLiteral("A1:C6")), kBookSales);
    EXPECT_EQ(gridCsv(*book.editor, 1, QStringLiteral("A1:B5")), kBookSummary);

    ASSERT_EQ(outcome(editCell(*book.editor, row, row.value)), QStringLiteral("ok"));
    expectBookSaved(*book.editor, book.path, book.before, row);

    // A formula written into the sheet not shown lands there, computed on that sheet.
    const double total =
        cells(*book.editor, QStringLiteral("B1"), 1).at(0).toArray().at(0).toDouble();
    ASSERT_EQ(
        outcome(ask(*book.editor, QStringLiteral("apply_edit"),
                    {{QStringLiteral("sheetId"), sheetIdOf(*book.editor, 1)},
                     {QStringLiteral("range"), QStringLiteral("C1")},
                     {QStringLiteral("values"), QJsonArray{QJsonArray{QStringLiteral("=B1+1")}}},
                     {QStringLiteral("expectedRevision"), book.editor->revision()}})),
        QStringLiteral("ok"));
    EXPECT_EQ(cells(*book.editor, QStringLiteral("C1"), 1), (QJsonArray{QJsonArray{total + 1}}));
    EXPECT_EQ(gridCsv(*book.editor, 0, QStringLiteral("A1:C6")), row.sales);
  }
}

// A number typed by hand, with real clicks and keys, into either sheet: the same results.
TEST_F(OfficeEditorSheetTest, ANumberTypedByHandRecalculatesItsDependantsOnEachSheet) {
  for (const BookEdit& row : kBookEdits) {
    SCOPED_TRACE(row.cell);
    const Book book = openBook(QStringLiteral("手填%1.xlsx").arg(row.sheet));
    OfficeEditor* editor = book.editor.get();
    ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
    editor->webView()->show();
    editor->webView()->activateWindow();
    if (row.sheet == 1) {
      const QString tab = QStringLiteral(
          "[...document.querySelectorAll('.luckysheet-sheets-item-name')].find((e) => "
          "e.textContent === '汇总')");
      ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, tab).x() >= 0; }));
      clickAt(*editor, pointOf(*editor, tab));
      ASSERT_TRUE(waitUntil([&] {
        return ask(*editor, QStringLiteral("get_state"))
                   .value()
                   .value(QStringLiteral("sheetName")) == QStringLiteral("汇总");
      }));
    }
    const QString area = QStringLiteral("document.querySelector('.fortune-cell-area')");
    ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, area).x() >= 0; }));
    clickAt(*editor, pointOf(*editor, area, 8));
    ASSERT_TRUE(waitUntil([&] { return nameBox(*editor) == QStringLiteral("A1"); }))
        << nameBox(*editor).toStdString();
    press(*editor, Qt::Key_Down, row.down);
    press(*editor, Qt::Key_Right, row.right);
    ASSERT_TRUE(waitUntil([&] { return nameBox(*editor) == QString::fromUtf8(row.cell); }))
        << nameBox(*editor).toStdString();
    typeText(*editor, QString::number(row.value));
    press(*editor, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
    expectBookSaved(*editor, book.path, book.before, row);
  }
}

// A sheet added with the grid's "+" is spliced into the package like an edited one, then renamed
// and removed through its tab's menu: every other entry stays as it was.
TEST_F(OfficeEditorSheetTest, ASheetAddedRenamedOrRemovedKeepsEveryOtherEntry) {
  const Book book = openBook(QStringLiteral("加表.xlsx"));
  OfficeEditor* editor = book.editor.get();
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  editor->webView()->show();
  editor->webView()->activateWindow();
  const auto sheets = [&] {
    return ask(*editor, QStringLiteral("read_context"))
        .value()
        .value(QStringLiteral("sheets"))
        .toArray();
  };
  const QString plus = QStringLiteral("document.querySelector('.fortune-sheettab-button')");
  ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, plus).x() >= 0; }));
  clickAt(*editor, pointOf(*editor, plus));
  ASSERT_TRUE(waitUntil([&] { return sheets().size() == 3; }));
  // The new sheet's name box names its first cell, as an opened sheet's does.
  EXPECT_TRUE(waitUntil([&] { return nameBox(*editor) == QStringLiteral("A1"); }))
      << nameBox(*editor).toStdString();
  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("apply_edit"),
                        {{QStringLiteral("sheetId"), sheetIdOf(*editor, 2)},
                         {QStringLiteral("range"), QStringLiteral("A1:B1")},
                         {QStringLiteral("values"),
                          QJsonArray{QJsonArray{7, QStringLiteral("=销售!B5*2")}}},
                         {QStringLiteral("expectedRevision"), editor->revision()}})),
            QStringLiteral("ok"));
  const QString added = sheets().at(2).toObject().value(QStringLiteral("name")).toString();
  ASSERT_FALSE(added.isEmpty());

  EXPECT_EQ(saveAndListChanged(*editor, book.path, book.before),
            QStringList{QStringLiteral("!names")});
  const QMap<QString, QByteArray> saved = OfficeDeckFixture::entries(book.path);
  QStringList names = book.before.keys();
  names << QStringLiteral("xl/worksheets/sheet3.xml");
  names.sort();
  EXPECT_EQ(saved.keys(), names);
  const QStringList changed{QStringLiteral("[Content_Types].xml"),
                            QStringLiteral("xl/workbook.xml"),
                            QStringLiteral("xl/_rels/workbook.xml.rels")};
  for (auto it = book.before.cbegin(); it != book.before.cend(); ++it)
    if (!changed.contains(it.key()))
      EXPECT_EQ(saved.value(it.key()), it.value()) << it.key().toStdString();
  const QByteArray workbook = saved.value(QStringLiteral("xl/workbook.xml"));
  EXPECT_TRUE(workbook.contains("fullCalcOnLoad=\"1\"")) << workbook.toStdString();
  EXPECT_TRUE(workbook.contains("name=\"" + added.toUtf8() + "\" sheetId=\"3\""))
      << workbook.toStdString();
  EXPECT_TRUE(
      saved.value(QStringLiteral("[Content_Types].xml")).contains("/xl/worksheets/sheet3.xml"));
  EXPECT_EQ(csvOf(book.path, 3, 2), "7,120");
  if (const std::optional<QByteArray> back = libreOfficeReadBack(
          book.path,
          QStringLiteral(
              "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1"),
          QStringLiteral("加表-") + added + QStringLiteral(".csv")))
    EXPECT_EQ(QString::fromUtf8(*back).remove(u'\r').trimmed().toStdString(), "7,120");

  // Renamed (a real right click on its tab, 重命名, typing): the workbook part alone changes.
  const auto tabOf = [](const QString& name) {
    return QStringLiteral(
               "[...document.querySelectorAll('.luckysheet-sheets-item-name')].find((e) => "
               "e.textContent === '%1')")
        .arg(name);
  };
  const auto tabMenu = [&](const QString& name, const QString& item) {
    ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, tabOf(name)).x() >= 0; }));
    QTest::mouseClick(editor->webView()->focusProxy(), Qt::RightButton, {},
                      pointOf(*editor, tabOf(name)).toPoint());
    const QString entry =
        QStringLiteral(
            "[...document.querySelectorAll('.fortune-context-menu .luckysheet-cols-menuitem')]"
            ".find((e) => e.textContent.trim() === '%1')")
            .arg(item);
    ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, entry).x() >= 0; }));
    clickAt(*editor, pointOf(*editor, entry));
  };
  tabMenu(added, QStringLiteral("重命名"));
  ASSERT_TRUE(waitUntil([&] {
    return eval(*editor, tabOf(added) + QStringLiteral("?.contentEditable")).toString() ==
           QStringLiteral("true");
  }));
  press(*editor, Qt::Key_A, 1, Qt::ControlModifier);
  typeText(*editor, QStringLiteral("Notes"));
  press(*editor, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] {
    return sheets().at(2).toObject().value(QStringLiteral("name")) == QStringLiteral("Notes");
  }));
  EXPECT_EQ(saveAndListChanged(*editor, book.path, saved),
            QStringList{QStringLiteral("xl/workbook.xml")});
  const QMap<QString, QByteArray> renamed = OfficeDeckFixture::entries(book.path);
  EXPECT_TRUE(
      renamed.value(QStringLiteral("xl/workbook.xml")).contains("name=\"Notes\" sheetId=\"3\""));

  // Its tab's menu removes it again (a real right click, 删除, then the grid's own question).
  tabMenu(QStringLiteral("Notes"), QStringLiteral("删除"));
  const QString yes =
      QStringLiteral("document.querySelector('.fortune-dialog-box-button-container > div')");
  ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, yes).x() >= 0; }));
  clickAt(*editor, pointOf(*editor, yes));
  ASSERT_TRUE(waitUntil([&] { return sheets().size() == 2; }));
  EXPECT_EQ(saveAndListChanged(*editor, book.path, renamed), QStringList{QStringLiteral("!names")});
  const QMap<QString, QByteArray> again = OfficeDeckFixture::entries(book.path);
  EXPECT_EQ(again.keys(), book.before.keys());
  for (auto it = book.before.cbegin(); it != book.before.cend(); ++it)
    if (!changed.contains(it.key()))
      EXPECT_EQ(again.value(it.key()), it.value()) << it.key().toStdString();
  EXPECT_FALSE(again.value(QStringLiteral("xl/workbook.xml")).contains("Notes"));
  EXPECT_FALSE(again.value(QStringLiteral("[Content_Types].xml")).contains("sheet3"));
}

// Two sheets added at once each get a part of their own, and a sheet the grid does not show (a
// macro sheet) keeps its entry and its part.
TEST_F(OfficeEditorSheetTest, AddedSheetsLeaveTheSheetsTheGridDoesNotShow) {
  const QByteArray macro =
      kXml + "<xm:macrosheet xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"/>";
  auto parts = salesWorkbook({{QStringLiteral("xl/macrosheets/sheet1.xml"), macro}});
  for (auto& [name, bytes] : parts) {
    if (name == u"xl/workbook.xml")
      bytes.replace("</sheets>", "<sheet name=\"宏表\" sheetId=\"3\" r:id=\"rId5\"/></sheets>");
    if (name == u"xl/_rels/workbook.xml.rels")
      bytes.replace(
          "</Relationships>",
          "<Relationship Id=\"rId5\" Type=\"http://schemas.microsoft.com/office/2006/"
          "relationships/xlMacrosheet\" Target=\"macrosheets/sheet1.xml\"/></Relationships>");
  }
  const QString path = writeFile(QStringLiteral("宏.xlsx"), OfficeTestFiles::package(parts));
  const QMap<QString, QByteArray> before = OfficeDeckFixture::entries(path);
  auto editor = openIn(path, nullptr);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  ASSERT_FALSE(editor->readOnly());
  editor->webView()->show();
  const auto sheets = [&] {
    return ask(*editor, QStringLiteral("read_context"))
        .value()
        .value(QStringLiteral("sheets"))
        .toArray();
  };
  ASSERT_EQ(sheets().size(), 2);
  const QString plus = QStringLiteral("document.querySelector('.fortune-sheettab-button')");
  ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, plus).x() >= 0; }));
  clickAt(*editor, pointOf(*editor, plus));
  ASSERT_TRUE(waitUntil([&] { return sheets().size() == 3; }));
  clickAt(*editor, pointOf(*editor, plus));
  ASSERT_TRUE(waitUntil([&] { return sheets().size() == 4; }));

  EXPECT_EQ(saveAndListChanged(*editor, path, before), QStringList{QStringLiteral("!names")});
  const QMap<QString, QByteArray> saved = OfficeDeckFixture::entries(path);
  QStringList names = before.keys();
  names << QStringLiteral("xl/worksheets/sheet3.xml") << QStringLiteral("xl/worksheets/sheet4.xml");
  names.sort();
  EXPECT_EQ(saved.keys(), names);
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    if (it.key() != u"xl/workbook.xml" && it.key() != u"xl/_rels/workbook.xml.rels" &&
        it.key() != u"[Content_Types].xml")
      EXPECT_EQ(saved.value(it.key()), it.value()) << it.key().toStdString();
  const QByteArray workbook = saved.value(QStringLiteral("xl/workbook.xml"));
  EXPECT_TRUE(workbook.contains("<sheet name=\"宏表\" sheetId=\"3\" r:id=\"rId5\"/>"))
      << workbook.toStdString();
  EXPECT_TRUE(workbook.contains("sheetId=\"4\"") && workbook.contains("sheetId=\"5\""))
      << workbook.toStdString();
  EXPECT_TRUE(
      saved.value(QStringLiteral("xl/_rels/workbook.xml.rels")).contains("macrosheets/sheet1.xml"));
}

TEST_F(OfficeEditorSheetTest, CsvSavesAsCsvAndItsXlsxCopyIsWrittenAndOpened) {
  const QString path =
      writeFile(QStringLiteral("清单.csv"), "编号,名称\n007,苹果\n008,\"梨, 雪花\"\n");
  auto workspace = std::make_shared<OpeningWorkspace>();
  std::unique_ptr<OfficeEditor> copy;
  workspace->open = [&](const QString& opened) { copy = openIn(opened, nullptr); };
  auto editor = openIn(path, workspace);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();

  ASSERT_EQ(
      outcome(edit(*editor, QStringLiteral("B2"), QJsonArray{QJsonArray{QStringLiteral("香蕉")}})),
      QStringLiteral("ok"));
  clickSave(*editor);
  const QByteArray saved = "编号,名称\n007,香蕉\n008,\"梨, 雪花\"\n";
  ASSERT_TRUE(waitUntil([&] { return contents(path) == saved && !editor->dirty(); }, 20s))
      << contents(path).toStdString() << editor->status().toStdString();

  // The copy goes where the panel points, opens in an editor of its own, and the CSV stays.
  ASSERT_EQ(
      outcome(edit(*editor, QStringLiteral("A3"), QJsonArray{QJsonArray{QStringLiteral("009")}})),
      QStringLiteral("ok"));
  dialogs.saveAs = QDir(temporaryHome()).filePath(QStringLiteral("docs/清单副本.XLSX"));
  std::optional<OfficeOutcome<OfficeDone>> exported;
  editor->exportXlsxCopy([&](OfficeOutcome<OfficeDone> done) { exported = done; });
  ASSERT_TRUE(waitUntil([&] { return exported.has_value(); }, 20s));
  ASSERT_TRUE(exported->isOk()) << exported->error().message.toStdString();
  EXPECT_EQ(dialogs.suggested.last(), QStringLiteral("清单.xlsx"));
  EXPECT_EQ(cellsOf(*dialogs.saveAs, 1),
            (QStringList{QStringLiteral("A1=编号"), QStringLiteral("B1=名称"),
                         QStringLiteral("A2=007"), QStringLiteral("B2=香蕉"),
                         QStringLiteral("A3=009"), QStringLiteral("B3=梨, 雪花")}));
  EXPECT_EQ(contents(path), saved);
  EXPECT_TRUE(editor->dirty()) << "the CSV keeps its unsaved edit";
  EXPECT_FALSE(editor->saving());
  ASSERT_TRUE(copy);
  ASSERT_TRUE(opened(*copy)) << copy->status().toStdString();
  EXPECT_EQ(cells(*copy, QStringLiteral("B2")), (QJsonArray{QJsonArray{QStringLiteral("香蕉")}}));

  // The copy may not land on the CSV itself.
  dialogs.saveAs = path;
  exported.reset();
  editor->exportXlsxCopy([&](OfficeOutcome<OfficeDone> done) { exported = done; });
  ASSERT_TRUE(waitUntil([&] { return exported.has_value(); }, 20s));
  EXPECT_EQ(exported->isOk() ? QStringLiteral("ok") : exported->error().message,
            QStringLiteral("副本路径或身份无效"));
}

TEST_F(OfficeEditorSheetTest, ACopyWithoutUsableBytesSaysSoAndWritesNothing) {
  const QString path = writeFile(QStringLiteral("清单.csv"), "编号\n1\n");
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  // The real page, but its copy answers with what `window.__copy` says.
  eval(
      *editor,
      QStringLiteral(
          "window.__real = window.__VELTO_OFFICE_RECEIVE__;"
          "window.__VELTO_OFFICE_RECEIVE__ = function (e) {"
          "  if (e.type !== 'export_xlsx_copy') return window.__real(e);"
          "  window.__VELTO_OFFICE_NATIVE__.postMessage({ proto: e.proto, type: e.type + '.result',"
          "    instanceId: e.instanceId, documentKey: e.documentKey, reqId: e.reqId,"
          "    payload: Object.assign({ ok: true }, window.__copy) }); }; true"));
  dialogs.saveAs = QDir(temporaryHome()).filePath(QStringLiteral("docs/副本.xlsx"));
  for (const QString& reply :
       {QStringLiteral("{}"), QStringLiteral("{ base64: 12 }"),
        QStringLiteral("{ base64: '@@不是字节' }"), QStringLiteral("{ base64: '' }")}) {
    SCOPED_TRACE(reply.toStdString());
    eval(*editor, QStringLiteral("window.__copy = %1; true").arg(reply));
    std::optional<OfficeOutcome<OfficeDone>> exported;
    editor->exportXlsxCopy([&](OfficeOutcome<OfficeDone> done) { exported = done; });
    ASSERT_TRUE(waitUntil([&] { return exported.has_value(); }, 20s));
    EXPECT_EQ(exported->isOk() ? QStringLiteral("ok") : exported->error().message,
              QStringLiteral("导出字节无效或超过 50 MB"));
    EXPECT_FALSE(editor->saving());
  }
  EXPECT_TRUE(dialogs.suggested.isEmpty()) << "no panel for a copy that cannot be written";
  EXPECT_FALSE(QFileInfo::exists(*dialogs.saveAs));
  EXPECT_EQ(contents(path), QByteArray("编号\n1\n"));
}

TEST_F(OfficeEditorSheetTest, ACopyPastesIntoAnotherSheetOfTheSameAccountOnly) {
  const QString source = writeFile(QStringLiteral("来源.csv"), "品名,数量\n办公椅,20\n");
  const QString same = writeFile(QStringLiteral("同账号.csv"), "目标\n");
  const QString other = writeFile(QStringLiteral("他人.csv"), "目标\n");
  auto from = openIn(source, nullptr);
  auto into = openIn(same, nullptr);
  ASSERT_TRUE(opened(*from) && opened(*into))
      << from->status().toStdString() << into->status().toStdString();
  const auto pickAndSend = [&](OfficeEditor& editor, const QString& query, const QString& event) {
    ASSERT_TRUE(ask(editor, QStringLiteral("locate"), {{QStringLiteral("query"), query}}).isOk());
    eval(editor, QStringLiteral(
                     "(function () { var data = new DataTransfer();"
                     "  if (window.__clip) data.setData('text/html', window.__clip);"
                     "  document.querySelector('#grid div').dispatchEvent(new ClipboardEvent('%1',"
                     "    { clipboardData: data, bubbles: true, cancelable: true }));"
                     "  window.__clip = data.getData('text/html'); return true; })()")
                     .arg(event));
  };
  const auto pageState = [&](OfficeEditor& editor) {
    return eval(editor, QStringLiteral("document.getElementById('state').textContent")).toString();
  };
  // Copy 办公椅 in one editor, paste it over 目标 in another.
  pickAndSend(*from, QStringLiteral("办公椅"), QStringLiteral("copy"));
  ASSERT_TRUE(waitUntil([&] { return pageState(*from) == QStringLiteral("已复制"); }, 10s))
      << pageState(*from).toStdString();
  const QString copied = eval(*from, QStringLiteral("window.__clip")).toString();
  ASSERT_FALSE(copied.isEmpty());
  eval(*into,
       QStringLiteral("window.__clip = %1; true")
           .arg(QString::fromUtf8(QJsonDocument(QJsonArray{copied}).toJson(QJsonDocument::Compact))
                    .mid(1)
                    .chopped(1)));
  pickAndSend(*into, QStringLiteral("目标"), QStringLiteral("paste"));
  ASSERT_TRUE(waitUntil([&] { return pageState(*into) == QStringLiteral("已粘贴"); }, 10s))
      << pageState(*into).toStdString();
  EXPECT_EQ(cells(*into, QStringLiteral("A1:B1")),
            (QJsonArray{QJsonArray{QStringLiteral("办公椅"), QJsonValue()}}));

  // Another account's editor finds nothing under the same token.
  owner.config.setUserUnionId(QStringLiteral("u2"));
  auto stranger = openIn(other, nullptr);
  ASSERT_TRUE(opened(*stranger)) << stranger->status().toStdString();
  eval(*stranger,
       QStringLiteral("window.__clip = %1; true")
           .arg(QString::fromUtf8(QJsonDocument(QJsonArray{copied}).toJson(QJsonDocument::Compact))
                    .mid(1)
                    .chopped(1)));
  pickAndSend(*stranger, QStringLiteral("目标"), QStringLiteral("paste"));
  // The lookups the app makes 50 ms apart before it answers that there is nothing.
  ASSERT_TRUE(waitUntil(
      [&] {
        return clock->fire(50ms) == 0 && clock->live(50ms) == 0 &&
               pageState(*stranger) != QStringLiteral("已保存");
      },
      10s));
  ASSERT_TRUE(waitUntil(
      [&] { return pageState(*stranger) == QStringLiteral("复制的内容已不可用，请重新复制"); },
      10s))
      << pageState(*stranger).toStdString();
  EXPECT_EQ(cells(*stranger, QStringLiteral("A1:B1")),
            (QJsonArray{QJsonArray{QStringLiteral("目标"), QJsonValue()}}));
}

TEST_F(OfficeEditorSheetTest, WorkbooksTheEditorCannotCarryAreOnlyShown) {
  const QByteArray chart =
      kXml + "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/>";
  OfficeTestFiles::Compound locked;
  locked.streams =
      QStringList{QStringLiteral("EncryptionInfo"), QStringLiteral("EncryptedPackage")};
  struct Case {
    QString name;
    QByteArray bytes;
    QString notice;
  };
  const Case cases[] = {
      {QStringLiteral("图表.xlsx"),
       OfficeTestFiles::package(salesWorkbook({{QStringLiteral("xl/charts/chart1.xml"), chart}})),
       QStringLiteral("图表")},
      {QStringLiteral("透视.xlsx"),
       OfficeTestFiles::package(salesWorkbook(
           {{QStringLiteral("xl/pivotTables/pivotTable1.xml"), kXml + "<pivotTableDefinition/>"},
            {QStringLiteral("xl/externalLinks/externalLink1.xml"), kXml + "<externalLink/>"}})),
       QStringLiteral("数据透视表、外部链接")},
      {QStringLiteral("加密.xlsx"), OfficeTestFiles::compound(locked), QStringLiteral("密码")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name.toStdString());
    const QString path = writeFile(row.name, row.bytes);
    auto editor = openIn(path, nullptr);
    ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
    ASSERT_TRUE(waitUntil([&] { return editor->readOnly(); }));
    const QString notice =
        eval(*editor, QStringLiteral("document.getElementById('notice').textContent")).toString();
    EXPECT_TRUE(notice.contains(row.notice)) << notice.toStdString();
    EXPECT_EQ(outcome(ask(*editor, QStringLiteral("set_mode"),
                          {{QStringLiteral("mode"), QStringLiteral("edit")}})),
              QStringLiteral("当前编辑器策略不允许切换到编辑模式"));
    std::optional<OfficeOutcome<OfficeDone>> saved;
    editor->save(false, [&](OfficeOutcome<OfficeDone> done) { saved = done; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 20s));
    EXPECT_EQ(saved->isOk() ? QStringLiteral("ok") : saved->error().message,
              QStringLiteral("此工作簿只能查看，不能保存"));
    EXPECT_EQ(contents(path), row.bytes);
  }
}

}  // namespace
