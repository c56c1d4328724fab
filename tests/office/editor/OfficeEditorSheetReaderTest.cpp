// The sheet page's own workbook reader in the real page: the grid gets from it what it got from
// ExcelJS (which the page now loads only to write), the file's meaning where ExcelJS misread or
// refused it, and a clear error without a hang for a malformed or hostile sheet.
#include "OfficeDeckFixture.h"
#include "OfficeEditorRig.h"

#include "../OfficeTestFiles.h"

#include <QRegularExpression>
#include <QWheelEvent>

namespace {

const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const QByteArray kSpreadsheet = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Number formats, fonts, fills and alignments the grid shows: 0 plain, 1 a built-in date, 2 a
// date format of its own, 3 bold italic red on green centred (a format with a quoted text,
// not a date), 4 a theme colour and right aligned, 5 a built-in date and time.
const QByteArray kStyles =
    "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"&quot;元&quot;0.00\"/></numFmts>"
    "<fonts count=\"3\"><font><sz val=\"11\"/></font><font><b/><i/><sz val=\"14\"/><color "
    "rgb=\"FFFF0000\"/></font>"
    "<font><sz val=\"10.5\"/><color theme=\"1\"/></font></fonts>"
    "<fills count=\"3\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
    "patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFC6EFCE\"/><bgColor "
    "indexed=\"64\"/></patternFill></fill></fills>"
    "<borders count=\"1\"><border/></borders>"
    "<cellXfs count=\"6\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\"/><xf numFmtId=\"14\" "
    "fontId=\"0\" fillId=\"0\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\"/>"
    "<xf numFmtId=\"165\" fontId=\"1\" fillId=\"2\" applyFont=\"1\"><alignment "
    "horizontal=\"center\"/></xf>"
    "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\"><alignment horizontal=\"right\" "
    "vertical=\"top\"/></xf>"
    "<xf numFmtId=\"22\" fontId=\"0\" fillId=\"0\"/></cellXfs>"
    "<dxfs count=\"1\"><dxf><font><b/></font><fill><patternFill><bgColor "
    "rgb=\"FF00FF00\"/></patternFill></fill></dxf></dxfs>";

struct Book {
  QList<QByteArray>
      sheets;          // each worksheet's content, or a whole part when it starts with "<?xml"
  QByteArray strings;  // the shared strings' <si> items
  QByteArray workbookProperties;
  QList<std::pair<QString, QByteArray>> extra;
};

QByteArray package(const Book& book) {
  QByteArray types =
      kDeclaration +
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/"
      ">";
  QByteArray sheets, rels;
  QList<std::pair<QString, QByteArray>> parts;
  for (int i = 0; i < book.sheets.size(); ++i) {
    const QByteArray n = QByteArray::number(i + 1);
    types += "<Override PartName=\"/xl/worksheets/sheet" + n +
             ".xml\" "
             "ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    sheets += "<sheet name=\"表" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kRelationships +
            "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    const QByteArray& body = book.sheets[i];
    parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1),
                  body.startsWith("<?xml")
                      ? body
                      : kDeclaration + "<worksheet xmlns=\"" + kSpreadsheet + "\" xmlns:r=\"" +
                            kRelationships + "\">" + body + "</worksheet>"});
  }
  types += "</Types>";
  rels += "<Relationship Id=\"rS\" Type=\"" + kRelationships +
          "/styles\" Target=\"styles.xml\"/>"
          "<Relationship Id=\"rT\" Type=\"" +
          kRelationships + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
  parts.append({
      {QStringLiteral("[Content_Types].xml"), types},
      {QStringLiteral("_rels/.rels"),
       kDeclaration +
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId1\" Type=\"" +
           kRelationships + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {QStringLiteral("xl/workbook.xml"),
       kDeclaration + "<workbook xmlns=\"" + kSpreadsheet + "\" xmlns:r=\"" + kRelationships +
           "\">" + book.workbookProperties + "<sheets>" + sheets + "</sheets></workbook>"},
      {QStringLiteral("xl/_rels/workbook.xml.rels"),
       kDeclaration +
           "<Relationships "
           "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           rels + "</Relationships>"},
      {QStringLiteral("xl/styles.xml"),
       kDeclaration + "<styleSheet xmlns=\"" + kSpreadsheet + "\">" + kStyles + "</styleSheet>"},
      {QStringLiteral("xl/sharedStrings.xml"),
       kDeclaration + "<sst xmlns=\"" + kSpreadsheet + "\">" + book.strings + "</sst>"},
  });
  parts.append(book.extra);
  return OfficeTestFiles::package(parts);
}

// Shared strings with runs, an escaped character and a reading guide; inline strings plain and
// rich, entities and character references; booleans, errors, dates of built-in and own formats,
// a formula's text, true, error and zero results; gaps between rows and cells, an empty styled
// cell, a merge over it, shared formulas with fixed parts; a link.
const Book kKinds{
    {"<sheetData>"
     "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
     "<c r=\"C1\" t=\"inlineStr\"><is><r><t>行内</t></r><r><rPr><b/></rPr><t "
     "xml:space=\"preserve\">富文本 </t></r></is></c>"
     "<c r=\"D1\" t=\"inlineStr\"><is><t>A &amp; B &lt;c&gt; &#x4E2D;&#25991;</t></is></c></row>"
     "<row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" t=\"b\"><v>0</v></c><c r=\"C2\" "
     "t=\"e\"><v>#N/A</v></c>"
     "<c r=\"D2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c></row>"
     "<row r=\"3\"><c r=\"A3\" s=\"1\"><v>45366</v></c><c r=\"B3\" s=\"2\"><v>45366.75</v></c>"
     "<c r=\"C3\" s=\"5\"><v>45000.5</v></c><c r=\"D3\" s=\"3\"><v>12.5</v></c></row>"
     "<row r=\"5\" spans=\"1:5\"><c r=\"A5\" t=\"str\"><f>\"甲\"&amp;\"乙\"</f><v>甲乙</v></c>"
     "<c r=\"B5\" t=\"b\"><f>TRUE()</f><v>1</v></c><c r=\"C5\"><f>2-2</f><v>0</v></c><c r=\"E5\" "
     "s=\"4\"><v>-1.5E-7</v></c></row>"
     "<row r=\"9\"><c r=\"B9\" s=\"3\"/><c r=\"C9\"><v>7</v></c></row>"
     "<row r=\"10\"><c r=\"A10\"><v>1</v></c></row>"
     "<row r=\"11\"><c r=\"A11\"><f t=\"shared\" ref=\"A11:A13\" "
     "si=\"0\">A10+$A$10</f><v>2</v></c></row>"
     "<row r=\"12\"><c r=\"A12\"><f t=\"shared\" si=\"0\"/><v>3</v></c></row>"
     "<row r=\"13\"><c r=\"A13\"><f t=\"shared\" si=\"0\"/><v>4</v></c><c r=\"B13\" "
     "t=\"s\"><v>0</v></c></row>"
     "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"C9:D10\"/></mergeCells>"
     "<hyperlinks><hyperlink ref=\"B13\" r:id=\"rL\"/></hyperlinks>",
     "<sheetData><row r=\"2\"><c r=\"B2\"><v>42</v></c></row></sheetData>"},
    "<si><t>共享</t></si><si><r><t>富</t></r><r><rPr><b/><sz "
    "val=\"9\"/></rPr><t>文本_x000D_</t></r>"
    "<rPh sb=\"0\" eb=\"1\"><t>フ</t></rPh></si>",
    {},
    {{QStringLiteral("xl/worksheets/_rels/sheet1.xml.rels"),
      kDeclaration +
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rL\" Type=\"" +
          kRelationships +
          "/hyperlink\" Target=\"https://example.com/?a=1&amp;b=2\" "
          "TargetMode=\"External\"/></Relationships>"}}};

// A workbook counting its days from 1904.
const Book k1904{{"<sheetData><row r=\"1\"><c r=\"A1\" s=\"1\"><v>43904</v></c><c "
                  "r=\"B1\"><v>43904</v></c></row></sheetData>"},
                 {},
                 "<workbookPr date1904=\"1\"/>",
                 {}};

// `rows` rows as the benchmark writes them: inline texts, numbers and formulas without a result.
// Without formulas when `formulas` is off (an edit makes the grid recompute every formula).
QByteArray orderRows(int rows, bool formulas = true) {
  QByteArray out = "<sheetData>";
  for (int r = 1; r <= rows; ++r) {
    const QByteArray n = QByteArray::number(r);
    out += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>订单-" + n +
           "</t></is></c><c r=\"B" + n + "\"><v>" + QByteArray::number(r % 97 + 1) +
           "</v></c><c r=\"C" + n + "\">" +
           (formulas ? "<f>B" + n + "*2</f>" : "<v>" + QByteArray::number(r * 2) + "</v>") +
           "</c></row>";
  }
  return out + "</sheetData>";
}

class OfficeEditorSheetReaderTest : public OfficeEditorRig {
 protected:
  // An editor on `bytes` saved as `name`, opened.
  std::unique_ptr<OfficeEditor> openBook(const QString& name, const QByteArray& bytes) {
    auto editor = open(writeFile(name, bytes));
    EXPECT_TRUE(opened(*editor)) << editor->status().toStdString();
    return editor;
  }
  // What each reader gives the grid for `bytes`, read in the page: "same", or both as JSON.
  static QString compareReaders(OfficeEditor& editor, const QByteArray& bytes) {
    eval(editor,
         QStringLiteral(
             "window.__same = null; (async () => {"
             "  if (!window.veltoExcel) await new Promise((ok, no) => { const s = "
             "document.createElement('script');"
             "    s.src = 'sheet/excel.js'; s.onload = ok; s.onerror = no; "
             "document.head.append(s); });"
             "  const bytes = Uint8Array.from(atob('%1'), (c) => c.charCodeAt(0));"
             // ExcelJS keeps no cached FALSE of a formula, which the page shows.
             "  const ours = JSON.stringify(await veltoExcel.readXlsx(bytes), (k, v) => (k === 's' "
             "? undefined : v && v.f && v.v === false ? { f: v.f, fs: v.fs } : v));"
             "  const theirs = JSON.stringify(await veltoExcel.readXlsxWithExcelJS(bytes));"
             "  window.__same = ours === theirs ? 'same' : ours + '\\n  ExcelJS: ' + theirs;"
             "})().catch((e) => { window.__same = 'error: ' + e.message; }); true")
             .arg(QString::fromLatin1(bytes.toBase64())));
    QString same;
    EXPECT_TRUE(waitUntil(
        [&] {
          same = eval(editor, QStringLiteral("window.__same")).toString();
          return !same.isEmpty();
        },
        30s));
    return same;
  }
  QJsonObject range(OfficeEditor& editor, const QString& range, int sheet = 0) {
    const auto context = ask(editor, QStringLiteral("read_context"));
    const QString id = context.isOk() ? context.value()
                                            .value(QStringLiteral("sheets"))
                                            .toArray()
                                            .at(sheet)
                                            .toObject()
                                            .value(QStringLiteral("sheetId"))
                                            .toString()
                                      : QString();
    const auto answer = ask(editor, QStringLiteral("cells"),
                            {{QStringLiteral("sheetId"), id}, {QStringLiteral("range"), range}});
    return answer.isOk() ? answer.value()
                         : QJsonObject{{QStringLiteral("error"), answer.error().message}};
  }
  static QJsonArray values(const QJsonObject& range) {
    return range.value(QStringLiteral("values")).toArray();
  }
  static QJsonArray formulas(const QJsonObject& range) {
    return range.value(QStringLiteral("formulas")).toArray();
  }
};

TEST_F(OfficeEditorSheetReaderTest, TheGridGetsWhatExcelJSGaveIt) {
  struct Case {
    QString name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {QStringLiteral("类型.xlsx"), package(kKinds)},
      {QStringLiteral("1904.xlsx"), package(k1904)},
      {QStringLiteral("订单.xlsx"), package(Book{{orderRows(2000)}, {}, {}, {}})},
      {QStringLiteral("外来.xlsx"), contents(QStringLiteral(":/fixtures/libreoffice-sales.xlsx"))},
      {QStringLiteral("种类.xlsx"), contents(QStringLiteral(":/fixtures/libreoffice-kinds.xlsx"))},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name.toStdString());
    auto editor = openBook(row.name, row.bytes);
    // ExcelJS is not loaded for an opening.
    EXPECT_EQ(
        eval(*editor,
             QStringLiteral("typeof window.veltoExcel + ' ' + "
                            "document.querySelectorAll('script[src=\"sheet/excel.js\"]').length"))
            .toString(),
        QStringLiteral("undefined 0"));
    EXPECT_EQ(compareReaders(*editor, row.bytes).toStdString(), "same");
  }
}

TEST_F(OfficeEditorSheetReaderTest, CellsReadAsTheWorkbookWroteThem) {
  auto editor = openBook(QStringLiteral("类型.xlsx"), package(kKinds));
  const QJsonObject top = range(*editor, QStringLiteral("A1:E5"));
  const QJsonArray shown = values(top);
  EXPECT_EQ(
      (QJsonArray{shown.at(0), shown.at(1), shown.at(2), shown.at(3)}),
      (QJsonArray{
          QJsonArray{QStringLiteral("共享"), QStringLiteral("富文本\r"),
                     QStringLiteral("行内富文本 "), QStringLiteral("A & B <c> 中文"), QJsonValue()},
          QJsonArray{true, false, QStringLiteral("#N/A"), QStringLiteral("#DIV/0!"), QJsonValue()},
          // Dates by their day numbers, which formulas compute with (shown as dates).
          QJsonArray{45366, 45366.75, 45000.5, 12.5, QJsonValue()},
          QJsonArray{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue()}}))
      << QJsonDocument(top).toJson().toStdString();
  const QJsonArray fifth = shown.at(4).toArray();
  EXPECT_EQ(fifth.at(0), QStringLiteral("甲乙"));
  EXPECT_EQ(fifth.at(1), true);
  EXPECT_EQ(fifth.at(4), -1.5e-7);
  EXPECT_EQ(formulas(top)[4],
            (QJsonArray{QStringLiteral("=\"甲\"&\"乙\""), QStringLiteral("=TRUE()"),
                        QStringLiteral("=2-2"), QJsonValue(), QJsonValue()}));
  // Shared formulas move with their cells, their fixed parts stay; the linked cell shows its text.
  const QJsonObject shared = range(*editor, QStringLiteral("A11:B13"));
  EXPECT_EQ(formulas(shared), (QJsonArray{QJsonArray{QStringLiteral("=A10+$A$10"), QJsonValue()},
                                          QJsonArray{QStringLiteral("=A11+$A$10"), QJsonValue()},
                                          QJsonArray{QStringLiteral("=A12+$A$10"), QJsonValue()}}))
      << QJsonDocument(shared).toJson().toStdString();
  EXPECT_EQ(values(shared)[2][1], QStringLiteral("共享"));
  EXPECT_EQ(values(range(*editor, QStringLiteral("C9:D10"))),
            (QJsonArray{QJsonArray{7, QJsonValue()}, QJsonArray{QJsonValue(), QJsonValue()}}));
  EXPECT_EQ(values(range(*editor, QStringLiteral("B2"), 1)), (QJsonArray{QJsonArray{42}}));

  auto days = openBook(QStringLiteral("1904.xlsx"), package(k1904));
  EXPECT_EQ(values(range(*days, QStringLiteral("A1:B1"))), (QJsonArray{QJsonArray{43904, 43904}}));
  const auto found = ask(*days, QStringLiteral("locate"),
                         {{QStringLiteral("query"), QStringLiteral("2024-03-15")}});
  EXPECT_EQ(found.value().value(QStringLiteral("matches")).toArray().size(), 1)
      << "the day counted from 1904 shows as its date";
}

// What ExcelJS misplaced or refused: cells and rows without their reference (it crashed or put
// a cell after an empty one in the empty one's column), rows and cells out of order, merges that
// overlap (it refused the workbook), a worksheet whose elements carry a prefix (it saw nothing),
// a date1904 written as "true".
TEST_F(OfficeEditorSheetReaderTest, WhatExcelJSMisreadReadsAsTheFileMeans) {
  const QByteArray prefixed = kDeclaration + "<x:worksheet xmlns:x=\"" + kSpreadsheet +
                              "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\">"
                              "<x:is><x:t>前缀</x:t></x:is></x:c><x:c r=\"B1\" "
                              "s=\"1\"><x:v>43904</x:v></x:c></x:row></x:sheetData></x:worksheet>";
  const Book book{
      {"<sheetData><row r=\"1\"><c><v>1</v></c><c/><c><v>3</v></c></row>"
       "<row><c r=\"A2\"><v>2</v></c></row>"
       "<row r=\"4\"><c r=\"B4\"><v>5</v></c><c r=\"A4\"><v>4</v></c></row>"
       "<row r=\"3\"><c r=\"A3\"><v>9</v></c></row>"
       "<row r=\"6\"><c r=\"A6\"><v>6</v></c></row></sheetData>"
       "<mergeCells count=\"2\"><mergeCell ref=\"A6:B7\"/><mergeCell ref=\"B7:C8\"/></mergeCells>",
       prefixed},
      {},
      "<workbookPr date1904=\"true\"/>",
      {}};
  auto editor = openBook(QStringLiteral("别处.xlsx"), package(book));
  EXPECT_EQ(
      values(range(*editor, QStringLiteral("A1:C4"))),
      (QJsonArray{QJsonArray{1, QJsonValue(), 3}, QJsonArray{2, QJsonValue(), QJsonValue()},
                  QJsonArray{9, QJsonValue(), QJsonValue()}, QJsonArray{4, 5, QJsonValue()}}));
  const auto context = ask(*editor, QStringLiteral("read_context"));
  ASSERT_TRUE(context.isOk());
  EXPECT_EQ(values(range(*editor, QStringLiteral("A1:B1"), 1)),
            (QJsonArray{QJsonArray{QStringLiteral("前缀"), 43904}}));
  // The first merge holds, the one over it is left out.
  EXPECT_EQ(values(range(*editor, QStringLiteral("A6:C8"))),
            (QJsonArray{QJsonArray{6, QJsonValue(), QJsonValue()},
                        QJsonArray{QJsonValue(), QJsonValue(), QJsonValue()},
                        QJsonArray{QJsonValue(), QJsonValue(), QJsonValue()}}));
}

// Malformed and hostile sheets end the opening with a clear error, each at once: no scan goes
// back over what it read, an entity is never expanded, nesting lives in a list, not the stack.
TEST_F(OfficeEditorSheetReaderTest, MalformedOrHostileSheetsEndInAClearError) {
  const QByteArray head = kDeclaration + "<worksheet xmlns=\"" + kSpreadsheet + "\"><sheetData>";
  const QByteArray laughs = kDeclaration +
                            "<!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                            "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><worksheet xmlns=\"" +
                            kSpreadsheet +
                            "\"><sheetData>"
                            "<row r=\"1\"><c r=\"A1\" "
                            "t=\"inlineStr\"><is><t>&c;</t></is></c></row></sheetData></worksheet>";
  struct Case {
    QString name;
    QByteArray sheet;
    QString says;
  };
  const Case cases[] = {
      {QStringLiteral("截断"), head + "<row r=\"1\"><c r=\"A1\"><v>1</v>",
       QStringLiteral("有未结束的元素")},
      {QStringLiteral("错配"),
       head + "<row r=\"1\"><c r=\"A1\"><v>1</c></row></sheetData></worksheet>",
       QStringLiteral("的结束标记不匹配")},
      {QStringLiteral("无引号"), head + "<row r=1></row></sheetData></worksheet>",
       QStringLiteral("的属性值缺少引号")},
      {QStringLiteral("未闭合引号"),
       head + "<row r=\"1><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>",
       QStringLiteral("的属性值未结束")},
      {QStringLiteral("实体"), laughs, QStringLiteral("有未定义的实体")},
      {QStringLiteral("深层"), head + QByteArray("<a>").repeated(200000),
       QStringLiteral("有未结束的元素")},
      {QStringLiteral("尖括号"), head + QByteArray("<").repeated(1 << 20),
       QStringLiteral("有无效的元素名")},
      {QStringLiteral("整表合并"),
       head + "</sheetData><mergeCells count=\"1\"><mergeCell "
              "ref=\"A1:XFD1048576\"/></mergeCells></worksheet>",
       QStringLiteral("合并的单元格过多")},
      {QStringLiteral("行号"), head + "<row r=\"0\"/></sheetData></worksheet>",
       QStringLiteral("有无效的行号")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name.toStdString());
    auto editor =
        open(writeFile(row.name + QStringLiteral(".xlsx"), package(Book{{row.sheet}, {}, {}, {}})));
    ASSERT_TRUE(waitUntil(
        [&] { return editor->status().startsWith(QStringLiteral("无法读取工作簿")); }, 30s))
        << editor->status().toStdString();
    EXPECT_TRUE(editor->status().contains(row.says)) << editor->status().toStdString();
    EXPECT_FALSE(editor->loaded());
  }
}

// A sheet of 100,000 rows opens whole: its last row is in the grid.
TEST_F(OfficeEditorSheetReaderTest, AHugeSheetOpensWhole) {
  auto editor =
      openBook(QStringLiteral("十万行.xlsx"), package(Book{{orderRows(100000)}, {}, {}, {}}));
  const QJsonObject last = range(*editor, QStringLiteral("A100000:C100000"));
  EXPECT_EQ(values(last)[0][0], QStringLiteral("订单-100000"));
  EXPECT_EQ(values(last)[0][1], 100000 % 97 + 1);
  EXPECT_EQ(formulas(last)[0][2], QStringLiteral("=B100000*2"));
}

// A long sheet is shown from its first rows while the rest is read; whoever asks as soon as it is
// loaded gets all of it: the agent's read and edit, the last rows, a save at once.
TEST_F(OfficeEditorSheetReaderTest, ALongSheetIsWholeForWhoeverAsksOnceItIsLoaded) {
  const int rows = 30000;
  const QString path =
      writeFile(QStringLiteral("三万行.xlsx"), package(Book{{orderRows(rows, false)}, {}, {}, {}}));
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  std::optional<OfficeOutcome<OfficeDone>> saved;
  editor->save(false, [&](OfficeOutcome<OfficeDone> done) { saved = done; });
  ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 20s));
  ASSERT_TRUE(saved->isOk()) << saved->error().message.toStdString();
  const QByteArray part =
      OfficeDeckFixture::entries(path).value(QStringLiteral("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(part.count("<row "), rows);
  EXPECT_TRUE(part.contains("订单-30000"));

  auto again = open(path);
  ASSERT_TRUE(opened(*again)) << again->status().toStdString();
  const auto context = ask(*again, QStringLiteral("read_context"));
  ASSERT_TRUE(context.isOk()) << context.error().message.toStdString();
  const QJsonObject sheet =
      context.value().value(QStringLiteral("sheets")).toArray().at(0).toObject();
  EXPECT_EQ(sheet.value(QStringLiteral("rows")).toInt(), rows);
  EXPECT_EQ(sheet.value(QStringLiteral("columns")).toInt(), 3);
  const QJsonObject last = range(*again, QStringLiteral("A29999:C30000"));
  EXPECT_EQ(values(last)[1][0], QStringLiteral("订单-30000"));
  EXPECT_EQ(values(last)[0][1], 29999 % 97 + 1);
  EXPECT_EQ(values(last)[1][2], 60000);
  const auto edited =
      ask(*again, QStringLiteral("apply_edit"),
          {{QStringLiteral("range"), QStringLiteral("A30000")},
           {QStringLiteral("values"), QJsonArray{QJsonArray{QStringLiteral("末行")}}}});
  ASSERT_TRUE(edited.isOk()) << edited.error().message.toStdString();
  const QStringList changed = saveAndListChanged(*again, path, OfficeDeckFixture::entries(path));
  EXPECT_TRUE(changed.contains(QStringLiteral("xl/worksheets/sheet1.xml")))
      << changed.join(u' ').toStdString();
  const QByteArray written =
      OfficeDeckFixture::entries(path).value(QStringLiteral("xl/worksheets/sheet1.xml"));
  EXPECT_EQ(written.count("<row "), rows);
  EXPECT_TRUE(written.contains("订单-29999"));
  EXPECT_FALSE(written.contains("订单-30000"));
}

// A long sheet's draft comes back whole, its first rows and its last (the grid takes a long sheet
// by its first rows, then all of it), and the file's own rows never cover it.
TEST_F(OfficeEditorSheetReaderTest, ALongSheetsDraftComesBackWhole) {
  const QString path = writeFile(QStringLiteral("草稿三万行.xlsx"),
                                 package(Book{{orderRows(30000, false)}, {}, {}, {}}));
  const QByteArray original = contents(path);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("apply_edit"),
                        {{QStringLiteral("range"), QStringLiteral("A30000")},
                         {QStringLiteral("values"),
                          QJsonArray{QJsonArray{QStringLiteral("改过的末行")}}}})),
            QStringLiteral("ok"));
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  // Closed keeping its draft; the next opening offers it and takes it back.
  ASSERT_EQ(
      outcome(ask(*editor, QStringLiteral("request_close"), {{QStringLiteral("discard"), false}})),
      QStringLiteral("ok"));
  // Gone at once, as a closed tab's editor is: the draft was committed before the close answered.
  editor.reset();
  dialogs.answers = {0};
  auto again = open(path);
  ASSERT_TRUE(opened(*again)) << again->status().toStdString();
  EXPECT_EQ(dialogs.asked,
            (QStringList{QStringLiteral(
                "恢复文件|发现恢复草稿或操作历史。若磁盘原件已变化，恢复后请另存为。|恢复,丢弃")}));
  EXPECT_TRUE(waitUntil([&] { return again->dirty(); }));
  EXPECT_EQ(
      values(range(*again, QStringLiteral("A1:A2"))),
      (QJsonArray{QJsonArray{QStringLiteral("订单-1")}, QJsonArray{QStringLiteral("订单-2")}}));
  EXPECT_EQ(values(range(*again, QStringLiteral("A29999:B30000"))),
            (QJsonArray{QJsonArray{QStringLiteral("订单-29999"), 29999 % 97 + 1},
                        QJsonArray{QStringLiteral("改过的末行"), 30000 % 97 + 1}}));
  EXPECT_EQ(contents(path), original);
}

// A long sheet broken past its first rows ends in the same clear error as a short one, found
// after the first rows were shown: nothing is left to read or edit.
TEST_F(OfficeEditorSheetReaderTest, ALongSheetBrokenPastItsFirstRowsEndsInTheClearError) {
  QByteArray rows = orderRows(30000);
  rows.chop(int(qstrlen("</sheetData>")));
  auto editor = open(writeFile(QStringLiteral("断尾.xlsx"), package(Book{{rows}, {}, {}, {}})));
  bool shownFirst = false;  // its first rows were shown and reported loaded
  ASSERT_TRUE(waitUntil(
      [&] {
        shownFirst = shownFirst || editor->loaded();
        return editor->status().startsWith(QStringLiteral("无法读取工作簿"));
      },
      30s))
      << editor->status().toStdString();
  EXPECT_TRUE(shownFirst);
  EXPECT_TRUE(editor->status().contains(QStringLiteral("的结束标记不匹配")))
      << editor->status().toStdString();
  EXPECT_FALSE(editor->loaded());
  EXPECT_TRUE(eval(*editor, QStringLiteral("document.getElementById('grid').hidden")).toBool());
  const auto answer =
      ask(*editor, QStringLiteral("cells"), {{QStringLiteral("range"), QStringLiteral("A1")}});
  ASSERT_FALSE(answer.isOk());
  EXPECT_TRUE(answer.error().message.startsWith(QStringLiteral("无法读取工作簿")))
      << answer.error().message.toStdString();
}

// A sheet added in the grid: the save splices it into the package; ExcelJS is never loaded.
TEST_F(OfficeEditorSheetReaderTest, ASheetAddedIsSavedWithoutExcelJS) {
  const QString path = writeFile(QStringLiteral("加表.xlsx"), package(k1904));
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  editor->webView()->show();
  ASSERT_TRUE(waitUntil([&] {
    return eval(*editor, QStringLiteral("!!document.querySelector('.fortune-sheettab-button')"))
        .toBool();
  }));
  EXPECT_EQ(eval(*editor, QStringLiteral("typeof window.veltoExcel")).toString(),
            QStringLiteral("undefined"));
  eval(*editor, QStringLiteral("document.querySelector('.fortune-sheettab-button').click(); true"));
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  eval(*editor, QStringLiteral("document.getElementById('save').click(); true"));
  ASSERT_TRUE(waitUntil(
      [&] {
        return !editor->dirty() && OfficeDeckFixture::entries(path)
                                           .value(QStringLiteral("xl/workbook.xml"))
                                           .count("<sheet ") == 2;
      },
      20s))
      << editor->status().toStdString();
  EXPECT_EQ(eval(*editor, QStringLiteral("typeof window.veltoExcel")).toString(),
            QStringLiteral("undefined"));
  auto again = openBook(QStringLiteral("加表.xlsx"), contents(path));
  EXPECT_EQ(values(range(*again, QStringLiteral("A1:B1"))), (QJsonArray{QJsonArray{43904, 43904}}));
}

// LibreOffice writes each text mixing Chinese and Latin as runs with their fonts: the grid gets
// the runs' texts joined, entities read, a plain item beside them as it is.
TEST_F(OfficeEditorSheetReaderTest, ALibreOfficeRichTextReadsAsItsRunsJoined) {
  const QByteArray bytes = contents(QStringLiteral(":/fixtures/libreoffice-rich.xlsx"));
  ASSERT_TRUE(OfficeDeckFixture::entries(bytes)
                  .value(QStringLiteral("xl/sharedStrings.xml"))
                  .contains("<rFont val=\"Noto Sans CJK SC\"/>"));
  auto editor = openBook(QStringLiteral("富文本.xlsx"), bytes);
  EXPECT_EQ(
      values(range(*editor, QStringLiteral("A1:C4"))),
      (QJsonArray{
          QJsonArray{QStringLiteral("名称"), QStringLiteral("数量"), QStringLiteral("备注")},
          QJsonArray{QStringLiteral("客户12-3-347712782"), 5, QStringLiteral("华东 East")},
          QJsonArray{QStringLiteral("Alpha 甲乙"), 7, QStringLiteral("纯文本")},
          QJsonArray{QStringLiteral("订单 No.8 <b>&amp;"), 9, QStringLiteral("甲 Alpha 乙")}}));
}

// A workbook past what the page keeps opens with its first rows and the strings they use, read
// to the ceiling; it says which sheet it cut after how many rows and which sheets it did not
// read, and stays only shown: nothing can be saved over the part left out.
TEST_F(OfficeEditorSheetReaderTest,
       AWorkbookPastWhatThePageKeepsOpensOnlyShownSayingWhatIsLeftOut) {
  const int rows = 50000;
  QByteArray sheet = "<dimension ref=\"A1:B50000\"/><sheetData>";
  QByteArray strings;
  for (int r = 1; r <= rows; ++r) {
    const QByteArray n = QByteArray::number(r);
    sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + QByteArray::number(r - 1) +
             "</v></c><c r=\"B" + n + "\"><v>" + n + "</v></c></row>";
    // 4,000 characters each, 200 MB in all.
    strings += "<si><t>row" + n + ' ' + QByteArray(4000, 'x') + "</t></si>";
  }
  sheet += "</sheetData>";
  const QString path = writeFile(
      QStringLiteral("长文.xlsx"),
      package(Book{{sheet, "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"},
                   strings,
                   {},
                   {}}));
  strings.clear();
  const QByteArray original = contents(path);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  ASSERT_TRUE(waitUntil([&] { return editor->readOnly(); }, 60s)) << editor->status().toStdString();
  const QString notice =
      eval(*editor, QStringLiteral("document.getElementById('notice').textContent")).toString();
  const QRegularExpression said(QStringLiteral(
      "^工作簿过大，编辑器只读取了工作表「表1」的前 (\\d+) 行（共 50000 行），其后的 1 "
      "个工作表未读取；为免保存时丢失未读取的内容，此文件只能查看。$"));
  const QRegularExpressionMatch match = said.match(notice);
  ASSERT_TRUE(match.hasMatch()) << notice.toStdString();
  const int kept = match.captured(1).toInt();
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, rows);
  // The rows read are whole, the first and the last of them; none past them.
  const QJsonArray first = values(range(*editor, QStringLiteral("A1:B1")));
  EXPECT_TRUE(first[0][0].toString().startsWith(QStringLiteral("row1 xxx")));
  EXPECT_EQ(first[0][1], 1);
  const QString last = QStringLiteral("A%1:B%2").arg(kept).arg(kept + 1);
  const QJsonArray tail = values(range(*editor, last));
  EXPECT_TRUE(tail[0][0].toString().startsWith(QStringLiteral("row%1 x").arg(kept)));
  EXPECT_EQ(tail[0][1], kept);
  EXPECT_EQ(tail[1], (QJsonArray{QJsonValue(), QJsonValue()}));
  // Neither the agent nor the user can edit or save it.
  EXPECT_EQ(outcome(ask(*editor, QStringLiteral("apply_edit"),
                        {{QStringLiteral("range"), QStringLiteral("B1")},
                         {QStringLiteral("values"), QJsonArray{QJsonArray{2}}}})),
            QStringLiteral("当前为查看模式，不能修改"));
  EXPECT_EQ(outcome(ask(*editor, QStringLiteral("set_mode"),
                        {{QStringLiteral("mode"), QStringLiteral("edit")}})),
            QStringLiteral("当前编辑器策略不允许切换到编辑模式"));
  EXPECT_TRUE(eval(*editor, QStringLiteral("document.getElementById('save').disabled && "
                                           "document.getElementById('saveAs').disabled"))
                  .toBool());
  EXPECT_EQ(values(range(*editor, QStringLiteral("B1"))), (QJsonArray{QJsonArray{1}}));
  EXPECT_EQ(contents(path), original);
}

}  // namespace

// The review's order book: quantities, prices, their amounts as formulas with results, and
// totals over every row beside them.
QByteArray orderBook(int rows) {
  QByteArray out = "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>单号</t></is></c>"
                   "<c r=\"C1\" t=\"inlineStr\"><is><t>数量</t></is></c>"
                   "<c r=\"D1\" t=\"inlineStr\"><is><t>单价</t></is></c>"
                   "<c r=\"E1\" t=\"inlineStr\"><is><t>金额</t></is></c></row>";
  double total = 0;
  for (int r = 2; r <= rows + 1; ++r) total += (r % 97 + 1) * (19.5 + r % 13);
  const QByteArray last = QByteArray::number(rows + 1);
  for (int r = 2; r <= rows + 1; ++r) {
    const QByteArray n = QByteArray::number(r);
    const double quantity = r % 97 + 1, price = 19.5 + r % 13;
    out += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>订单-" + n +
           "</t></is></c><c r=\"C" + n + "\"><v>" + QByteArray::number(quantity) + "</v></c><c r=\"D" +
           n + "\"><v>" + QByteArray::number(price) + "</v></c><c r=\"E" + n + "\"><f>C" + n + "*D" +
           n + "</f><v>" + QByteArray::number(quantity * price) + "</v></c>";
    if (r == 2)
      out += "<c r=\"F2\"><f>SUM(E2:E" + last + ")</f><v>" + QByteArray::number(total, 'f', 2) +
             "</v></c>";
    out += "</row>";
  }
  return out + "</sheetData>";
}

// Clicks, wheel turns and typing into a long workbook before its rest is read: the grid says it
// is still reading and takes none of them, and once whole an edit computes over every row and
// the save writes it.
TEST_F(OfficeEditorSheetReaderTest, AnEarlyClickIntoALongWorkbookLeavesItWholeForTheEdit) {
  const int rows = 20000;
  const QString path =
      writeFile(QStringLiteral("两万行.xlsx"), package(Book{{orderBook(rows)}, {}, {}, {}}));
  auto editor = open(path);
  editor->webView()->resize(1200, 800);
  editor->webView()->show();
  // Real clicks on C5 and wheel turns over the grid while its rest is read, as a user's.
  const QString reading =
      QStringLiteral("!!document.getElementById('grid')?.classList.contains('reading')");
  const QString area = QStringLiteral("document.querySelector('.fortune-cell-area')");
  ASSERT_TRUE(waitUntil([&] { return eval(*editor, reading).toBool() && pointOf(*editor, area).x() >= 0; }, 30s));
  const QPointF c5 = pointOf(*editor, area, 1) + QPointF(74 * 2 + 30, 20 * 4 + 10);
  const QString notice = QStringLiteral("document.getElementById('notice').hidden ? '' : "
                                        "document.getElementById('notice').textContent");
  EXPECT_EQ(eval(*editor, notice).toString(), QStringLiteral("正在读取其余行…"));
  int inputs = 0;
  while (eval(*editor, reading).toBool() && inputs < 200) {
    clickAt(*editor, c5);
    QWheelEvent wheel(c5, editor->webView()->focusProxy()->mapToGlobal(c5.toPoint()), {},
                      {0, -120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(editor->webView()->focusProxy(), &wheel);
    typeText(*editor, QStringLiteral("77"));
    press(*editor, Qt::Key_Return);
    ++inputs;
  }
  ASSERT_GT(inputs, 0);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  ASSERT_TRUE(waitUntil([&] {
    return !eval(*editor, reading).toBool();
  }, 30s));
  EXPECT_EQ(eval(*editor, notice).toString(), QString());
  EXPECT_EQ(values(range(*editor, QStringLiteral("C5"))), (QJsonArray{QJsonArray{5 % 97 + 1}}));
  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("apply_edit"),
                        {{QStringLiteral("range"), QStringLiteral("C2")},
                         {QStringLiteral("values"), QJsonArray{QJsonArray{500}}}})),
            QStringLiteral("ok"));
  double total = 0;
  for (int r = 2; r <= rows + 1; ++r) total += (r == 2 ? 500 : r % 97 + 1) * (19.5 + r % 13);
  const QJsonArray f2 = values(range(*editor, QStringLiteral("F2")));
  ASSERT_FALSE(f2.isEmpty());
  EXPECT_NEAR(f2[0][0].toDouble(), total, 1e-6);

  // Saved with that total.
  const QByteArray part = [&] {
    const QStringList changed = saveAndListChanged(*editor, path, OfficeDeckFixture::entries(path));
    EXPECT_TRUE(changed.contains(QStringLiteral("xl/worksheets/sheet1.xml")));
    return OfficeDeckFixture::entries(path).value(QStringLiteral("xl/worksheets/sheet1.xml"));
  }();
  EXPECT_EQ(part.count("<row "), rows + 1);
  static const QRegularExpression f2Value(QStringLiteral("<c r=\"F2\"[^>]*>.*?<v>([^<]*)</v>"));
  EXPECT_NEAR(f2Value.match(QString::fromUtf8(part)).captured(1).toDouble(), total, 1e-6);
}

// The footer counts, sums and averages the selected cells by their values, as LibreOffice's
// status bar: an amount shown with a currency text, a date as its day number, a long total
// written plainly (the grid's own footer summed the shown texts and wrote 万 groups).
TEST_F(OfficeEditorSheetReaderTest, TheFooterSumsTheSelectedCellsByTheirValues) {
  auto editor = openBook(QStringLiteral("合计.xlsx"),
                         package(Book{{"<sheetData><row r=\"1\"><c r=\"A1\"><v>1234.5</v></c>"
                                       "<c r=\"B1\" s=\"3\"><v>12.5</v></c><c r=\"C1\" s=\"1\"><v>45366</v></c>"
                                       "<c r=\"D1\" t=\"inlineStr\"><is><t>备注</t></is></c>"
                                       "<c r=\"E1\"><v>24972004.5</v></c></row></sheetData>"},
                                      {}, {}, {}}));
  editor->webView()->resize(1200, 800);
  editor->webView()->show();
  const QString area = QStringLiteral("document.querySelector('.fortune-cell-area')");
  ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, area).x() >= 0; }));
  const QPointF corner = pointOf(*editor, area, 1) - QPointF(1, 1);
  clickAt(*editor, corner + QPointF(37, 10));
  QTest::mouseClick(editor->webView()->focusProxy(), Qt::LeftButton, Qt::ShiftModifier,
                    (corner + QPointF(74 * 4 + 37, 10)).toPoint());
  const QString stats =
      QStringLiteral("(document.querySelector('.selection-stats') || {}).textContent || ''");
  ASSERT_TRUE(waitUntil([&] { return eval(*editor, stats).toString().contains(QStringLiteral("计数: 5")); }))
      << eval(*editor, stats).toString().toStdString();
  const QString text = eval(*editor, stats).toString();
  EXPECT_TRUE(text.contains(QStringLiteral("求和: 25018617.5"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("平均值: 6254654.375"))) << text.toStdString();
  EXPECT_FALSE(eval(*editor, QStringLiteral("getComputedStyle(document.querySelector("
                                            "'.luckysheet-sheet-selection-calInfo')).display !== 'none'"))
                   .toBool());
}

// A row of a height of its own is drawn at it: a click low in row 6 (40 points, 53 pixels)
// selects row 6, not the row two below that a row of the normal 20 pixels would reach.
TEST_F(OfficeEditorSheetReaderTest, ARowsOwnHeightIsDrawn) {
  auto editor = openBook(QStringLiteral("行高.xlsx"),
                         package(Book{{"<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                       "<row r=\"6\" ht=\"39.75\" customHeight=\"1\"><c r=\"A6\"><v>6</v></c></row>"
                                       "<row r=\"9\" ht=\"15\"><c r=\"A9\"><v>9</v></c></row></sheetData>"},
                                      {}, {}, {}}));
  editor->webView()->resize(1200, 800);
  editor->webView()->show();
  const QString area = QStringLiteral("document.querySelector('.fortune-cell-area')");
  ASSERT_TRUE(waitUntil([&] { return pointOf(*editor, area).x() >= 0; }));
  const QPointF corner = pointOf(*editor, area, 1) - QPointF(1, 1);
  clickAt(*editor, corner + QPointF(37, 20 * 5 + 48));
  EXPECT_TRUE(waitUntil([&] { return nameBox(*editor) == QStringLiteral("A6"); }))
      << nameBox(*editor).toStdString();
}

// The agent's edit past the grid's rows and columns of a small sheet (60 by 26) grows the sheet
// and is saved there; nothing else moves.
TEST_F(OfficeEditorSheetReaderTest, AnEditPastTheGridsSizeGrowsTheSheet) {
  const QString path = writeFile(QStringLiteral("小表.xlsx"),
                                 package(Book{{"<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c>"
                                               "<c r=\"B1\"><f>SUM(A:A)</f><v>1</v></c></row></sheetData>"},
                                              {}, {}, {}}));
  auto editor = openBook(QStringLiteral("小表.xlsx"), contents(path));
  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("apply_edit"),
                        {{QStringLiteral("range"), QStringLiteral("A100:AD100")},
                         {QStringLiteral("values"),
                          QJsonArray{QJsonArray{41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}}}})),
            QStringLiteral("ok"));
  EXPECT_EQ(values(range(*editor, QStringLiteral("A1:B1"))), (QJsonArray{QJsonArray{1, 42}}));
  saveAndListChanged(*editor, path, OfficeDeckFixture::entries(path));
  const QByteArray part =
      OfficeDeckFixture::entries(path).value(QStringLiteral("xl/worksheets/sheet1.xml"));
  EXPECT_TRUE(part.contains("<c r=\"A100\"><v>41</v></c>")) << part.toStdString();
  EXPECT_TRUE(part.contains("<c r=\"AD100\"><v>7</v></c>")) << part.toStdString();
  EXPECT_TRUE(part.contains("<c r=\"A1\"><v>1</v></c>")) << part.toStdString();
}

// An edit made while a save of a long workbook is written is not counted as saved: the next
// save writes it (and one asked for meanwhile goes on after the first), and the file has both.
TEST_F(OfficeEditorSheetReaderTest, AnEditMadeWhileASaveIsWrittenIsSavedNext) {
  const int rows = 20000;
  const QString path =
      writeFile(QStringLiteral("保存中.xlsx"), package(Book{{orderBook(rows)}, {}, {}, {}}));
  auto editor = openBook(QStringLiteral("保存中.xlsx"), contents(path));
  editor->webView()->show();
  editor->webView()->setFocus();
  const auto edit = [&](const QString& cell, int value) {
    return outcome(ask(*editor, QStringLiteral("apply_edit"),
                       {{QStringLiteral("range"), cell},
                        {QStringLiteral("values"), QJsonArray{QJsonArray{value}}}}));
  };
  const QString state = QStringLiteral("document.getElementById('state').textContent");
  ASSERT_EQ(edit(QStringLiteral("C3"), 400), QStringLiteral("ok"));
  press(*editor, Qt::Key_S, 1, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return eval(*editor, state).toString() == QStringLiteral("正在保存…"); }));
  ASSERT_EQ(edit(QStringLiteral("C2"), 500), QStringLiteral("ok"));
  press(*editor, Qt::Key_S, 1, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] {
    const QByteArray part =
        OfficeDeckFixture::entries(path).value(QStringLiteral("xl/worksheets/sheet1.xml"));
    return part.contains("<c r=\"C2\"><v>500</v></c>") && !editor->dirty() &&
           eval(*editor, state).toString() == QStringLiteral("已保存");
  }, 60s)) << eval(*editor, state).toString().toStdString();
  const QByteArray part =
      OfficeDeckFixture::entries(path).value(QStringLiteral("xl/worksheets/sheet1.xml"));
  EXPECT_TRUE(part.contains("<c r=\"C3\"><v>400</v></c>"));
  EXPECT_EQ(part.count("<row "), rows + 1);
}
