#include "OfficeText.h"

#include "OfficePackage.h"

#include <QXmlStreamReader>

namespace {

QString officeTextRelationshipId(const QXmlStreamAttributes& attributes) {
  for (const QXmlStreamAttribute& attribute : attributes)
    if (attribute.name() == u"id" && attribute.namespaceUri().endsWith(u"/relationships"))
      return attribute.value().toString();
  return {};
}

QString officeTextAttribute(const QXmlStreamAttributes& attributes, QStringView name) {
  for (const QXmlStreamAttribute& attribute : attributes)
    if (attribute.name() == name) return attribute.value().toString();
  return {};
}

// The shapes of one slide: every <a:p> inside a shape or a table frame.
std::optional<QList<OfficeShape>> officeTextSlide(const QByteArray& bytes) {
  QList<OfficeShape> shapes;
  QXmlStreamReader xml(bytes);
  int shapeDepth = 0;
  OfficeShape shape;
  QString paragraph;
  bool inParagraph = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const QStringView name = xml.name();
      if (name == u"sp" || name == u"graphicFrame") {
        if (shapeDepth++ == 0) shape = OfficeShape{};
      } else if (name == u"ph" && shapeDepth > 0) {
        shape.placeholder = officeTextAttribute(xml.attributes(), u"type");
        if (shape.placeholder.isEmpty()) shape.placeholder = QStringLiteral("body");
      } else if (name == u"p" && shapeDepth > 0) {
        inParagraph = true;
        paragraph.clear();
      } else if (name == u"t" && inParagraph) {
        paragraph += xml.readElementText();
      } else if (name == u"br" && inParagraph) {
        paragraph += u' ';
      }
    } else if (xml.isEndElement()) {
      const QStringView name = xml.name();
      if (name == u"p" && inParagraph) {
        inParagraph = false;
        if (!paragraph.trimmed().isEmpty()) shape.paragraphs.append(paragraph);
      } else if ((name == u"sp" || name == u"graphicFrame") && shapeDepth > 0) {
        if (--shapeDepth == 0 && !shape.paragraphs.isEmpty()) shapes.append(shape);
      }
    }
  }
  if (xml.hasError()) return std::nullopt;
  return shapes;
}

}  // namespace

std::optional<QList<OfficeParagraph>> OfficeText::documentParagraphs(const OfficePackage& package,
                                                                     QString& error) {
  const std::optional<QByteArray> bytes = package.read(QStringLiteral("word/document.xml"));
  if (!bytes) {
    error = QStringLiteral("the package has no document body");
    return std::nullopt;
  }
  QList<OfficeParagraph> paragraphs;
  QXmlStreamReader xml(*bytes);
  OfficeParagraph current;
  int depth = 0;  // paragraphs nest in text boxes; the outer one collects the text
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const QStringView name = xml.name();
      if (name == u"p") {
        if (depth++ == 0) current = OfficeParagraph{};
      } else if (depth > 0 && name == u"pStyle" && current.style.isEmpty()) {
        current.style = officeTextAttribute(xml.attributes(), u"val");
      } else if (depth > 0 && name == u"t") {
        current.text += xml.readElementText();
      } else if (depth > 0 && name == u"tab") {
        current.text += u'\t';
      } else if (depth > 0 && (name == u"br" || name == u"cr")) {
        current.text += u' ';
      }
    } else if (xml.isEndElement() && xml.name() == u"p" && depth > 0) {
      if (--depth == 0) paragraphs.append(current);
    }
  }
  if (xml.hasError()) {
    error = QStringLiteral("the document is damaged: ") + xml.errorString();
    return std::nullopt;
  }
  return paragraphs;
}

std::optional<QList<QList<OfficeShape>>> OfficeText::slides(const OfficePackage& package,
                                                            QString& error) {
  const QString presentationPart = QStringLiteral("ppt/presentation.xml");
  const std::optional<QByteArray> bytes = package.read(presentationPart);
  if (!bytes) {
    error = QStringLiteral("the package has no presentation");
    return std::nullopt;
  }
  const QHash<QString, QString> targets = package.relationships(presentationPart);
  QList<QList<OfficeShape>> slides;
  QXmlStreamReader xml(*bytes);
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement() || xml.name() != u"sldId") continue;
    const QString part = targets.value(officeTextRelationshipId(xml.attributes()));
    const std::optional<QByteArray> slide = part.isEmpty() ? std::nullopt : package.read(part);
    const std::optional<QList<OfficeShape>> shapes = slide ? officeTextSlide(*slide) : std::nullopt;
    slides.append(shapes.value_or(QList<OfficeShape>()));
  }
  if (xml.hasError()) {
    error = QStringLiteral("the presentation is damaged: ") + xml.errorString();
    return std::nullopt;
  }
  return slides;
}
