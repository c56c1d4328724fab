#pragma once

// Presentations built on the app's blank deck: its masters, layouts and theme as they ship,
// and the slides the test asks for, each of shapes with positions and texts.
#include "office/OfficeTemplates.h"
#include "support/OfficeFixture.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace OfficeDeckFixture {

// Every entry of a package, by name, uncompressed.
using OfficeFixture::entries;

// A workbook package's shared strings, by index, each the text of its runs joined.
inline QStringList sharedStrings(const QMap<QString, QByteArray>& entries) {
  QStringList strings;
  QXmlStreamReader shared(entries.value(QStringLiteral("xl/sharedStrings.xml")));
  while (!shared.atEnd()) {
    shared.readNext();
    if (shared.isStartElement() && shared.name() == u"si") strings << QString();
    if (shared.isStartElement() && shared.name() == u"t" && !strings.isEmpty())
      strings.last() += shared.readElementText();
  }
  return strings;
}

// Each cell format of a workbook package, by index: its number format's id and, for a format
// the package defines, its code (empty for a built-in one).
inline QList<std::pair<int, QString>> cellFormats(const QMap<QString, QByteArray>& entries) {
  QMap<int, QString> codes;
  QList<std::pair<int, QString>> formats;
  QXmlStreamReader styles(entries.value(QStringLiteral("xl/styles.xml")));
  bool inCellFormats = false;
  while (!styles.atEnd()) {
    styles.readNext();
    if (styles.isStartElement() && styles.name() == u"numFmt")
      codes.insert(styles.attributes().value(QStringLiteral("numFmtId")).toInt(),
                   styles.attributes().value(QStringLiteral("formatCode")).toString());
    if (styles.name() == u"cellXfs") inCellFormats = styles.isStartElement();
    if (inCellFormats && styles.isStartElement() && styles.name() == u"xf") {
      const int id = styles.attributes().value(QStringLiteral("numFmtId")).toInt();
      formats.append({id, codes.value(id)});
    }
  }
  return formats;
}

// One shape: its id, name, text and, when `xml` is given, that text body instead.
struct Shape {
  int id;
  QByteArray name;
  QByteArray text;
  QByteArray body = {};
};

inline QByteArray shapeXml(const Shape& shape, int index) {
  const QByteArray y = QByteArray::number(600000 + index * 1500000);
  const QByteArray body = shape.body.isEmpty()
                              ? "<a:p><a:r><a:rPr lang=\"zh-CN\" sz=\"2800\" b=\"1\"/><a:t>" + shape.text +
                                    "</a:t></a:r></a:p>"
                              : shape.body;
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + QByteArray::number(shape.id) + "\" name=\"" + shape.name +
         "\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"800000\" y=\"" +
         y + "\"/><a:ext cx=\"9000000\" cy=\"1200000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
         "</a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>" + body + "</p:txBody></p:sp>";
}

// The blank deck with these slides in place of its own.
inline QList<std::pair<QString, QByteArray>> deck(const QList<QList<Shape>>& slides) {
  QMap<QString, QByteArray> parts = entries(blankOfficeTemplates().value(QStringLiteral("pptx")));
  parts.remove(QStringLiteral("ppt/slides/slide1.xml"));
  parts.remove(QStringLiteral("ppt/slides/_rels/slide1.xml.rels"));
  QByteArray ids, rels, types;
  for (qsizetype i = 0; i < slides.size(); ++i) {
    const QByteArray n = QByteArray::number(i + 1);
    ids += "<p:sldId id=\"" + QByteArray::number(256 + i) + "\" r:id=\"rIdS" + n + "\"/>";
    rels += "<Relationship Id=\"rIdS" + n + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
            "2006/relationships/slide\" Target=\"slides/slide" + n + ".xml\"/>";
    types += "<Override PartName=\"/ppt/slides/slide" + n + ".xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
    QByteArray tree;
    for (qsizetype j = 0; j < slides[i].size(); ++j) tree += shapeXml(slides[i][j], int(j));
    parts.insert(QStringLiteral("ppt/slides/slide%1.xml").arg(i + 1),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><p:sld xmlns:a=\"http://"
                 "schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"http://schemas."
                 "openxmlformats.org/officeDocument/2006/relationships\" xmlns:p=\"http://schemas."
                 "openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree><p:nvGrpSpPr>"
                 "<p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
                     tree + "</p:spTree></p:cSld></p:sld>");
    parts.insert(QStringLiteral("ppt/slides/_rels/slide%1.xml.rels").arg(i + 1),
                 "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships xmlns="
                 "\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                 "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                 "relationships/slideLayout\" Target=\"../slideLayouts/slideLayout7.xml\"/>"
                 "</Relationships>");
  }
  QByteArray& presentation = parts[QStringLiteral("ppt/presentation.xml")];
  presentation.replace("<p:sldId id=\"256\" r:id=\"rId7\"/>", ids);
  QByteArray& presentationRels = parts[QStringLiteral("ppt/_rels/presentation.xml.rels")];
  presentationRels.replace("<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/"
                           "officeDocument/2006/relationships/slide\" Target=\"slides/slide1.xml\"/>",
                           rels);
  QByteArray& contentTypes = parts[QStringLiteral("[Content_Types].xml")];
  contentTypes.replace("<Override PartName=\"/ppt/slides/slide1.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>",
                       types);
  QList<std::pair<QString, QByteArray>> out;
  // The content types first, where readers look for them.
  out.append({QStringLiteral("[Content_Types].xml"), contentTypes});
  for (auto it = parts.cbegin(); it != parts.cend(); ++it)
    if (it.key() != QLatin1String("[Content_Types].xml")) out.append({it.key(), it.value()});
  return out;
}

}  // namespace OfficeDeckFixture
