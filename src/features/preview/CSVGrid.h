#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The comma- or tab-separated text of a CSV preview as rows of fields: lines split first, blank
// lines dropped, each line split on its own separator (tab only when it has tabs and no comma),
// quotes opening and closing quoted stretches. Fields are never trimmed or padded.
namespace CSVGrid {

// The header and 500 data rows.
inline constexpr int renderedLineLimit = 501;
inline constexpr int shownDataRows = 500;

QStringList splitFields(QStringView line);
QList<QStringList> parseRows(const QString& text);
// All non-blank lines, the header included, uncapped.
int countRows(const QString& text);

}  // namespace CSVGrid
