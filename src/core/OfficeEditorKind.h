#pragma once

#include <QString>

#include <optional>

// Which files the office editor opens, judged by the extension alone (any letter case):
// "docx" (docx, doc, dotx), "xlsx" (xlsx, xlsm, xls), "markdown" (md, markdown), "html" (html,
// htm), "pptx", "pdf" and "csv"; none for every other path.
std::optional<QString> officeEditorKind(const QString& path);

// The local name of a downloaded attachment: the name's last component (or "attachment"),
// given an office extension from the media type or the address when it has none.
QString safeOfficeFileName(const QString& name, const QString& mediaType, const QString& urlPath);
