#include "support/OfficeFixture.h"

#include <QFile>

#include <zip.h>

namespace {

QByteArray xmlEscape(const QString& text) {
  return text.toHtmlEscaped().toUtf8();
}

const QByteArray relsNamespace =
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

QByteArray relationships(const QList<std::pair<QByteArray, QByteArray>>& idsAndTargets) {
  QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [id, target] : idsAndTargets)
    xml += "<Relationship Id=\"" + id + "\" Type=\"x\" Target=\"" + target + "\"/>";
  return xml + "</Relationships>";
}

// Every entry of an open package (closed after), by name.
QMap<QString, QByteArray> entriesOf(zip_t* archive) {
  QMap<QString, QByteArray> out;
  for (zip_int64_t i = 0; archive && i < zip_get_num_entries(archive, 0); ++i) {
    QByteArray bytes;
    if (zip_file_t* file = zip_fopen_index(archive, i, 0)) {
      char buffer[8192];
      for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
      zip_fclose(file);
    }
    out.insert(QString::fromUtf8(zip_get_name(archive, i, 0)), bytes);
  }
  if (archive) zip_close(archive);
  return out;
}

// "A", "B", ... for the first `columns` columns.
QList<QByteArray> columnLetters(int columns) {
  QList<QByteArray> letters;
  for (int c = 1; c <= columns; ++c) {
    QByteArray ref;
    for (int n = c; n > 0; n = (n - 1) / 26) ref.prepend(char('A' + (n - 1) % 26));
    letters.append(ref);
  }
  return letters;
}

// The content types openpyxl asks for in a one-sheet workbook, with the shared strings' or not.
QByteArray gridTypes(bool strings) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>" +
         QByteArray(strings
                        ? "<Override PartName=\"/xl/sharedStrings.xml\" "
                          "ContentType=\"application/"
                          "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
                        : "") +
         "</Types>";
}

}  // namespace

bool OfficeFixture::writePackage(const QString& path,
                                 const QList<std::pair<QString, QByteArray>>& parts) {
  int error = 0;
  zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return false;
  for (const auto& [name, bytes] : parts) {
    // libzip reads the buffer when the archive is closed; it keeps its own copy.
    void* copy = malloc(size_t(bytes.size()) + 1);
    memcpy(copy, bytes.constData(), size_t(bytes.size()));
    zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(bytes.size()), 1);
    if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE) < 0) {
      if (source) zip_source_free(source);
      zip_discard(archive);
      return false;
    }
  }
  return zip_close(archive) == 0;
}

bool OfficeFixture::writeWorkbook(const QString& path, const QList<Sheet>& sheets) {
  QList<std::pair<QString, QByteArray>> parts;
  QStringList strings;
  QByteArray workbook =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" " +
      relsNamespace + "><sheets>";
  QList<std::pair<QByteArray, QByteArray>> targets;
  for (qsizetype i = 0; i < sheets.size(); ++i) {
    const QByteArray id = "rId" + QByteArray::number(i + 1);
    workbook += "<sheet name=\"" + xmlEscape(sheets[i].name) + "\" sheetId=\"" +
                QByteArray::number(i + 1) + "\" r:id=\"" + id + "\"/>";
    targets.append({id, "worksheets/sheet" + QByteArray::number(i + 1) + ".xml"});
    QByteArray sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData>";
    for (qsizetype r = 0; r < sheets[i].rows.size(); ++r) {
      sheet += "<row r=\"" + QByteArray::number(r + 1) + "\">";
      const QStringList& row = sheets[i].rows[r];
      for (qsizetype c = 0; c < row.size(); ++c) {
        const QString& cell = row[c];
        if (cell.isEmpty()) continue;
        QByteArray ref;
        for (qsizetype n = c + 1; n > 0; n = (n - 1) / 26) ref.prepend(char('A' + (n - 1) % 26));
        ref += QByteArray::number(r + 1);
        bool number = false;
        cell.toDouble(&number);
        if (cell.startsWith(u'=')) {
          const QStringList pieces = cell.sliced(1).split(u'|');
          sheet += "<c r=\"" + ref + "\"><f>" + xmlEscape(pieces.value(0)) + "</f><v>" +
                   xmlEscape(pieces.value(1)) + "</v></c>";
        } else if (number) {
          sheet += "<c r=\"" + ref + "\"><v>" + cell.toUtf8() + "</v></c>";
        } else {
          sheet +=
              "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(strings.size()) + "</v></c>";
          strings.append(cell);
        }
      }
      sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";
    parts.append({QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1), sheet});
  }
  workbook += "</sheets></workbook>";
  QByteArray shared =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (const QString& text : strings) shared += "<si><t>" + xmlEscape(text) + "</t></si>";
  shared += "</sst>";
  parts.append({QStringLiteral("xl/workbook.xml"), workbook});
  parts.append({QStringLiteral("xl/_rels/workbook.xml.rels"), relationships(targets)});
  parts.append({QStringLiteral("xl/sharedStrings.xml"), shared});
  parts.append({QStringLiteral("[Content_Types].xml"), "<Types/>"});
  return writePackage(path, parts);
}

bool OfficeFixture::writeNumberGrid(const QString& path, int rows, int columns) {
  const QList<QByteArray> letters = columnLetters(columns);
  QByteArray sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1:" +
      letters.value(columns - 1, "A") + QByteArray::number(rows) + "\"/><sheetData>";
  sheet.reserve(qsizetype(rows) * columns * 30);
  for (int r = 1; r <= rows; ++r) {
    const QByteArray row = QByteArray::number(r);
    sheet += "<row r=\"" + row + "\">";
    for (int c = 0; c < columns; ++c)
      sheet += "<c r=\"" + letters[c] + row + "\"><v>" +
               QByteArray::number((qint64(r) * 7919 + c * 104729) % 1'000'000) + "</v></c>";
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  const QByteArray workbook =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" " +
      relsNamespace +
      "><sheets><sheet name=\"Grid\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  const QByteArray types = gridTypes(false);
  return writePackage(
      path, {{QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
             {QStringLiteral("xl/workbook.xml"), workbook},
             {QStringLiteral("xl/_rels/workbook.xml.rels"),
              relationships({{"rId1", "worksheets/sheet1.xml"}})},
             {QStringLiteral("_rels/.rels"), relationships({{"rId1", "xl/workbook.xml"}})},
             {QStringLiteral("[Content_Types].xml"), types}});
}

bool OfficeFixture::writeStringGrid(const QString& path, int rows, int columns, bool dimension,
                                    bool rich) {
  const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const QList<QByteArray> letters = columnLetters(columns);
  const qint64 count = qint64(rows) * columns;
  QByteArray sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" + main +
      "\" " + relsNamespace +
      "><sheetPr filterMode=\"false\"><pageSetUpPr fitToPage=\"false\"/></sheetPr>";
  if (dimension)
    sheet += "<dimension ref=\"A1:" + letters.value(columns - 1, "A") + QByteArray::number(rows) +
             "\"/>";
  sheet +=
      "<sheetFormatPr defaultColWidth=\"11.53515625\" defaultRowHeight=\"12.8\" "
      "zeroHeight=\"false\" "
      "outlineLevelRow=\"0\" outlineLevelCol=\"0\"></sheetFormatPr><sheetData>";
  sheet.reserve(count * 45);
  QByteArray shared =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" + main +
      "\" count=\"" + QByteArray::number(count) + "\" uniqueCount=\"" + QByteArray::number(count) +
      "\">";
  shared.reserve(count * (rich ? 260 : 60));
  quint32 seed = 1;
  qint64 index = 0;
  for (int r = 1; r <= rows; ++r) {
    const QByteArray row = QByteArray::number(r);
    sheet += "<row r=\"" + row +
             "\" customFormat=\"false\" ht=\"12.8\" hidden=\"false\" customHeight=\"false\" "
             "outlineLevel=\"0\" collapsed=\"false\">";
    for (int c = 0; c < columns; ++c, ++index) {
      sheet += "<c r=\"" + letters[c] + row + "\" s=\"0\" t=\"s\"><v>" + QByteArray::number(index) +
               "</v></c>";
      QByteArray word(rich ? 9 : 8, 'a');
      for (char& letter : word) {
        seed = seed * 1103515245u + 12345u;
        letter = rich ? char('0' + (seed >> 16) % 10) : char('a' + (seed >> 16) % 26);
      }
      const QByteArray latin = row + '-' + QByteArray::number(c) + '-' + word;
      shared += rich ? "<si><r><rPr><sz val=\"10\"/><rFont val=\"Noto Sans CJK SC\"/><family "
                       "val=\"2\"/></rPr><t xml:space=\"preserve\">客户</t></r><r><rPr><sz "
                       "val=\"10\"/><rFont val=\"Arial\"/><family val=\"2\"/></rPr><t "
                       "xml:space=\"preserve\">" +
                           latin + "</t></r></si>"
                     : "<si><t xml:space=\"preserve\">客户" + latin + "</t></si>";
    }
    sheet += "</row>";
  }
  sheet +=
      "</sheetData><pageMargins left=\"0.7875\" right=\"0.7875\" top=\"1.05277777777778\" "
      "bottom=\"1.05277777777778\" header=\"0.7875\" footer=\"0.7875\"/></worksheet>";
  shared += "</sst>";
  return writeSheetParts(path, QStringLiteral("Strings"), sheet, shared);
}

bool OfficeFixture::writeSheetParts(const QString& path, const QString& name,
                                    const QByteArray& sheet, const QByteArray& sharedStrings) {
  const QByteArray workbook =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<workbook "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" " +
      relsNamespace + "><fileVersion appName=\"Calc\"/><sheets><sheet name=\"" + xmlEscape(name) +
      "\" sheetId=\"1\" state=\"visible\" r:id=\"rId2\"/></sheets><calcPr iterateCount=\"100\" "
      "refMode=\"A1\" iterate=\"false\" iterateDelta=\"0.001\"/></workbook>";
  const QByteArray workbookRels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId2\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
      "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId3\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
      "Target=\"sharedStrings.xml\"/></Relationships>";
  return writePackage(
      path, {{QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
             {QStringLiteral("xl/sharedStrings.xml"), sharedStrings},
             {QStringLiteral("xl/workbook.xml"), workbook},
             {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels},
             {QStringLiteral("_rels/.rels"), relationships({{"rId1", "xl/workbook.xml"}})},
             {QStringLiteral("[Content_Types].xml"), gridTypes(true)}});
}

bool OfficeFixture::writeDocument(const QString& path,
                                  const QList<std::pair<QString, QString>>& paragraphs) {
  QByteArray body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>";
  for (const auto& [style, text] : paragraphs) {
    body += "<w:p>";
    if (!style.isEmpty()) body += "<w:pPr><w:pStyle w:val=\"" + xmlEscape(style) + "\"/></w:pPr>";
    body += "<w:r><w:t xml:space=\"preserve\">" + xmlEscape(text) + "</w:t></w:r></w:p>";
  }
  body += "</w:body></w:document>";
  return writePackage(path, {{QStringLiteral("word/document.xml"), body},
                             {QStringLiteral("[Content_Types].xml"), "<Types/>"}});
}

bool OfficeFixture::writePresentation(const QString& path, const QList<QStringList>& slides) {
  QList<std::pair<QString, QByteArray>> parts;
  QByteArray presentation =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:presentation "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" " +
      relsNamespace + "><p:sldIdLst>";
  QList<std::pair<QByteArray, QByteArray>> targets;
  for (qsizetype i = 0; i < slides.size(); ++i) {
    const QByteArray id = "rId" + QByteArray::number(i + 10);
    presentation += "<p:sldId id=\"" + QByteArray::number(256 + i) + "\" r:id=\"" + id + "\"/>";
    targets.append({id, "slides/slide" + QByteArray::number(i + 1) + ".xml"});
    QByteArray slide =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sld "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><p:cSld><p:spTree>";
    for (qsizetype j = 0; j < slides[i].size(); ++j) {
      slide += "<p:sp><p:nvSpPr><p:cNvPr id=\"" + QByteArray::number(j + 2) +
               "\" name=\"s\"/><p:cNvSpPr/><p:nvPr>" +
               (j == 0 ? QByteArray("<p:ph type=\"title\"/>") : QByteArray()) +
               "</p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>" + xmlEscape(slides[i][j]) +
               "</a:t></a:r></a:p></p:txBody></p:sp>";
    }
    slide += "</p:spTree></p:cSld></p:sld>";
    parts.append({QStringLiteral("ppt/slides/slide%1.xml").arg(i + 1), slide});
  }
  presentation += "</p:sldIdLst></p:presentation>";
  parts.append({QStringLiteral("ppt/presentation.xml"), presentation});
  parts.append({QStringLiteral("ppt/_rels/presentation.xml.rels"), relationships(targets)});
  parts.append({QStringLiteral("[Content_Types].xml"), "<Types/>"});
  return writePackage(path, parts);
}

QMap<QString, QByteArray> OfficeFixture::entries(const QString& path) {
  int error = 0;
  return entriesOf(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error));
}

QMap<QString, QByteArray> OfficeFixture::entries(const QByteArray& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.constData(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!archive && source) zip_source_free(source);
  return entriesOf(archive);
}
