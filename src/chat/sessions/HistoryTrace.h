#pragma once

#include "chat/sessions/HistoryTraceLine.h"

#include <QList>
#include <QString>

#include <optional>

// The shapes that every message-history trace line shares: ids cut short, stored-file
// addresses reduced to a tail without their signature, and the writer of the lines.
namespace HistoryTrace {

inline const QString tag = QStringLiteral("MsgTrace");
inline const QString serviceTag = QStringLiteral("ConvService");

// The first 8 characters of a session id; "nil" when there is none.
QString sid(const std::optional<QString>& sessionId);
// The last 8 characters of a message id.
QString msg(const QString& messageId);
// The last `length` characters of a stored file's address with its query and fragment left
// out: a signed address carries its signature there.
QString urlTail(const QString& url, qsizetype length = 28);

HistoryTraceLine info(const QString& message, const QString& lineTag = tag);
HistoryTraceLine warn(const QString& message, const QString& lineTag = tag);
// Logs each line through the app's logger, in order.
void write(const QList<HistoryTraceLine>& lines);
void write(const HistoryTraceLine& line);

}  // namespace HistoryTrace
