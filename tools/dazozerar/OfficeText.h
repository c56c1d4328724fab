#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class OfficePackage;

// One paragraph of a document: its style id (empty for the default) and its text.
struct OfficeParagraph {
  QString style;
  QString text;
};

// One shape of a slide: its placeholder kind ("title", "ctrTitle", "subTitle", "body", ... or
// empty) and its paragraphs' texts.
struct OfficeShape {
  QString placeholder;
  QStringList paragraphs;
};

// The text of word-processing documents and presentations.
namespace OfficeText {

// The body's paragraphs in order, those inside tables included.
std::optional<QList<OfficeParagraph>> documentParagraphs(const OfficePackage& package,
                                                         QString& error);
// The slides in the presentation's order, each with its shapes that hold text.
std::optional<QList<QList<OfficeShape>>> slides(const OfficePackage& package, QString& error);

}  // namespace OfficeText
