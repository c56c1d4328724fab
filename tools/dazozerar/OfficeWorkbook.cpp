#include "OfficeWorkbook.h"

#include "OfficePackage.h"

#include <QHash>
#include <QXmlStreamReader>

namespace {

const QString workbookPart = QStringLiteral("xl/workbook.xml");

QString relationshipId(const QXmlStreamAttributes& attributes) {
  for (const QXmlStreamAttribute& attribute : attributes)
    if (attribute.name() == u"id" && attribute.namespaceUri().endsWith(u"/relationships"))
      return attribute.value().toString();
  return {};
}

// The text of every <t> of each <si>, phonetic runs left out.
QStringList sharedStrings(const OfficePackage& package) {
  QStringList strings;
  const std::optional<QByteArray> bytes = package.read(QStringLiteral("xl/sharedStrings.xml"));
  if (!bytes) return strings;
  QXmlStreamReader xml(*bytes);
  QString current;
  int phonetic = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      if (xml.name() == u"si")
        current.clear();
      else if (xml.name() == u"rPh")
        ++phonetic;
      else if (xml.name() == u"t" && phonetic == 0)
        current += xml.readElementText();
    } else if (xml.isEndElement()) {
      if (xml.name() == u"si")
        strings.append(current);
      else if (xml.name() == u"rPh")
        --phonetic;
    }
  }
  return strings;
}

OfficeCell readCell(QXmlStreamReader& xml, const QStringList& strings, int row, int column) {
  OfficeCell cell;
  cell.row = row;
  cell.column = column;
  const QString type = xml.attributes().value(QStringLiteral("t")).toString();
  QString value;
  QString inlineText;
  while (xml.readNextStartElement()) {
    if (xml.name() == u"v") {
      value = xml.readElementText();
    } else if (xml.name() == u"f") {
      const QString formula = xml.readElementText();
      cell.formula = u'=' + formula;
    } else if (xml.name() == u"is") {
      while (xml.readNextStartElement()) {
        if (xml.name() == u"t") {
          inlineText += xml.readElementText();
        } else if (xml.name() == u"r") {
          while (xml.readNextStartElement()) {
            if (xml.name() == u"t")
              inlineText += xml.readElementText();
            else
              xml.skipCurrentElement();
          }
        } else {
          xml.skipCurrentElement();
        }
      }
    } else {
      xml.skipCurrentElement();
    }
  }
  if (type == u"s") {
    bool ok = false;
    const int index = value.toInt(&ok);
    cell.text = ok && index >= 0 && index < strings.size() ? strings.at(index) : QString();
    cell.type = QStringLiteral("string");
  } else if (type == u"inlineStr") {
    cell.text = inlineText;
    cell.type = QStringLiteral("string");
  } else if (type == u"str") {
    cell.text = value;
    cell.type = QStringLiteral("string");
  } else if (type == u"b") {
    cell.text = value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    cell.type = QStringLiteral("boolean");
  } else if (type == u"e") {
    cell.text = value;
    cell.type = QStringLiteral("error");
  } else {
    cell.text = value;
    cell.type = value.isEmpty() ? QStringLiteral("empty") : QStringLiteral("number");
  }
  return cell;
}

bool readSheet(const QByteArray& bytes, const QStringList& strings, OfficeSheet& sheet) {
  QXmlStreamReader xml(bytes);
  int row = 0;
  int column = 0;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == u"row") {
      bool ok = false;
      const int number = xml.attributes().value(QStringLiteral("r")).toInt(&ok);
      row = ok && number > 0 ? number : row + 1;
      column = 0;
    } else if (xml.name() == u"c") {
      const std::optional<std::pair<int, int>> place =
          OfficeWorkbook::parseReference(xml.attributes().value(QStringLiteral("r")));
      if (place) {
        row = place->first;
        column = place->second;
      } else {
        column += 1;
      }
      OfficeCell cell = readCell(xml, strings, std::max(row, 1), column);
      if (cell.formula) ++sheet.formulas;
      if (cell.text.isEmpty() && !cell.formula) continue;
      sheet.rows = std::max(sheet.rows, cell.row);
      sheet.cols = std::max(sheet.cols, cell.column);
      sheet.cells.append(std::move(cell));
    }
  }
  return !xml.hasError();
}

}  // namespace

QString OfficeWorkbook::columnName(int column) {
  QString name;
  for (int n = column; n > 0; n = (n - 1) / 26) name.prepend(QChar(u'A' + (n - 1) % 26));
  return name;
}

int OfficeWorkbook::columnNumber(QStringView letters) {
  if (letters.isEmpty() || letters.size() > 3) return 0;
  int number = 0;
  for (QChar c : letters) {
    const QChar upper = c.toUpper();
    if (upper < u'A' || upper > u'Z') return 0;
    number = number * 26 + (upper.unicode() - u'A' + 1);
  }
  return number;
}

std::optional<std::pair<int, int>> OfficeWorkbook::parseReference(QStringView reference) {
  qsizetype split = 0;
  while (split < reference.size() && reference.at(split).isLetter()) ++split;
  const int column = columnNumber(reference.first(split));
  bool ok = false;
  const int row = reference.sliced(split).toInt(&ok);
  if (column <= 0 || !ok || row <= 0) return std::nullopt;
  return std::pair{row, column};
}

std::optional<QList<OfficeSheet>> OfficeWorkbook::read(const OfficePackage& package,
                                                       QString& error) {
  const std::optional<QByteArray> workbook = package.read(workbookPart);
  if (!workbook) {
    error = QStringLiteral("the package has no workbook");
    return std::nullopt;
  }
  const QHash<QString, QString> targets = package.relationships(workbookPart);
  const QStringList strings = sharedStrings(package);
  QList<OfficeSheet> sheets;
  QXmlStreamReader xml(*workbook);
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement() || xml.name() != u"sheet") continue;
    OfficeSheet sheet;
    sheet.name = xml.attributes().value(QStringLiteral("name")).toString();
    const QString part = targets.value(relationshipId(xml.attributes()));
    // A chart sheet or a missing part is listed with nothing in it.
    if (const std::optional<QByteArray> bytes = part.isEmpty() ? std::nullopt : package.read(part))
      readSheet(*bytes, strings, sheet);
    sheets.append(std::move(sheet));
  }
  if (xml.hasError()) {
    error = QStringLiteral("the workbook is damaged: ") + xml.errorString();
    return std::nullopt;
  }
  return sheets;
}
