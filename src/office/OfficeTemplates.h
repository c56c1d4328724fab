#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// The three blank packages a new document starts from, by the extension it is saved with:
// "docx", "xlsx" and "pptx".
QHash<QString, QByteArray> blankOfficeTemplates();
