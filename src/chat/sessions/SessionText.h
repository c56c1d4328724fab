#pragma once

#include <QString>

// Small text rules shared by the session operations.
namespace SessionText {

// `text` without blanks and tabs at both ends (Unicode space separators and the tab); line
// breaks stay.
QString trimBlanks(const QString& text);
// The first `count` characters of `text`, for log lines that name a session.
QString head(const QString& text, qsizetype count = 8);

}  // namespace SessionText
