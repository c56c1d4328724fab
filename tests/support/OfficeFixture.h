#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <utility>

// Small OOXML packages written for tests: any parts, or a minimal workbook, document or
// presentation. Returns false when the file could not be written.
namespace OfficeFixture {

bool writePackage(const QString& path, const QList<std::pair<QString, QByteArray>>& parts);

// Every entry of the package at `path`, or of the package `bytes`, by name, uncompressed; none
// when it is no package.
QMap<QString, QByteArray> entries(const QString& path);
QMap<QString, QByteArray> entries(const QByteArray& bytes);

// A sheet's rows of cells. A cell "=FORMULA|RESULT" holds a formula and its cached result; a
// number is stored as a number, any other text as a shared string; an empty cell is left out.
struct Sheet {
  QString name;
  QList<QStringList> rows;
};
bool writeWorkbook(const QString& path, const QList<Sheet>& sheets);
// One sheet "Grid" of `rows` by `columns` numbers, built straight into its XML so that
// workbooks of millions of cells stay cheap to make; with the content types openpyxl asks for.
bool writeNumberGrid(const QString& path, int rows, int columns);
// One sheet "Strings" of `rows` by `columns` texts, each its own shared string, written in the
// form LibreOffice writes a workbook (its row attributes, a counted string table in the order
// the cells first use them); without `dimension` the sheet has no <dimension>, as openpyxl's
// own streamed files have none. With `rich`, each text is written as LibreOffice writes one
// that mixes Chinese and Latin: a run per script, each with its font ("客户" in Noto Sans CJK
// SC, "12-3-347712782" in Arial), and the last part nine digits, as in "客户12-3-347712782".
bool writeStringGrid(const QString& path, int rows, int columns, bool dimension, bool rich = false);
// A workbook of one sheet `name` of the worksheet and shared-strings XML as given, the other
// parts in the form LibreOffice writes them.
bool writeSheetParts(const QString& path, const QString& name, const QByteArray& sheet,
                     const QByteArray& sharedStrings);

// Paragraphs as (style id, text); an empty style is the default one.
bool writeDocument(const QString& path, const QList<std::pair<QString, QString>>& paragraphs);

// Slides as lists of texts: the first is the title placeholder, each further text a body shape.
bool writePresentation(const QString& path, const QList<QStringList>& slides);

}  // namespace OfficeFixture
