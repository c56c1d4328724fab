#pragma once

#include <QString>

// Small text rules shared by the session operations.
namespace SessionText {

// `text` without blanks and tabs at both ends (Unicode space separators and the tab); line
// breaks stay.
QString trimBlanks(const QString& text);
// The first `count` characters of `text`, for log lines that name a session.
QString head(const QString& text, qsizetype count = 8);
// No title, or the "新对话" a session is created with.
bool isPlaceholderTitle(const QString& title);
// The title a session shows from its first message until the service's comes: the message's
// first line, at most 20 characters.
QString firstLineTitle(const QString& text);

}  // namespace SessionText
