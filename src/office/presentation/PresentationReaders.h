#pragma once

#include "office/presentation/PPTChatMessage.h"

#include <QList>
#include <QString>

#include <optional>

// What the requirement chat reads out of the user's own words: a Feishu document or another web
// link to fetch, a wished number of pages, and a typed wish to generate now. Pure functions; the
// patterns are compiled once and then shared read-only.
namespace PresentationReaders {

// A Feishu cloud document's address in the text (the first one), or none.
std::optional<QString> feishuDocLink(const QString& text);
// The first web link that is not Feishu's, without the punctuation around it.
std::optional<QString> extractWebLink(const QString& text);
// The last page count the text names ("12页", "二十张"), 1 to 200; "第3页" names none.
std::optional<int> parsePageCount(const QString& text);
// The page count named by the user's own messages, the last mention winning.
std::optional<int> requestedPageCount(const QList<PPTChatMessage>& messages);
// Decimal digits (with an optional sign), else a Chinese numeral.
std::optional<qint64> parseCount(const QString& text);
std::optional<qint64> parseChineseNumeral(const QString& text);
// Whether the text asks to generate now; a negation ("先别", "不要") always wins.
bool isGenerateIntent(const QString& text);

}  // namespace PresentationReaders
