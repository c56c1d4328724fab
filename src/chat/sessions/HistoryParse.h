#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/sessions/HistoryPage.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// A page of history rows (the service's JSON array, newest first) turned into chat messages.
// Pure apart from making ids: `now` stands in for every time the rows do not give. Safe on any
// thread; the fetch runs it off the main thread.
namespace HistoryParse {

// The rows of a page's body: a JSON array whose elements are all objects; none for any other
// body. Any HTTP status counts, since the service sends such a body only as a page.
std::optional<QJsonArray> rows(const QByteArray& body);

// The messages oldest first and the attachments still to fetch; the row count is the array's
// size, the total is left 0 for the fetch to fill. The confirmation cards of an answer's
// activity log are the session `sessionId`'s.
HistoryPage page(const QJsonArray& rows, const QDateTime& now, const QString& sessionId = {});

// An internet date and time (full date, "T", full time with optional fractional seconds, "Z" or
// a signed "hh:mm" offset); none for anything else.
std::optional<QDateTime> serverDateIfPresent(const std::optional<QString>& text);
// The same, `now` when the text is missing or does not read.
QDateTime serverDate(const std::optional<QString>& text, const QDateTime& now);
// Seconds from the user's message to the answer, when both times are known and the answer came
// after the question within two hours.
std::optional<double> elapsedSinceUser(const std::optional<QDateTime>& userTime,
                                       const std::optional<QDateTime>& assistantTime);

// The thinking and tool steps of an assistant row's activity log, in order.
QList<ThinkingStep> stepsFromHistory(const QList<QJsonObject>& entries, const QDateTime& now);
// The activity log as the reply showed it while it streamed: text, thinking and tool blocks,
// with a step that arrived mid-sentence moved after the end of that sentence (the cards of a
// log need the message's id: see page).
QList<ContentBlock> blocksFromHistory(const QList<QJsonObject>& entries, const QDateTime& now);
// The data-query note of an answer; only a "non_preset" tier gives one.
std::optional<FreeformMeta> freeformMeta(const QJsonValue& meta);
// Whether any tool block of the message carries a step with a duration.
bool hasStepTiming(const ChatMessage& message);

}  // namespace HistoryParse
