#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QJsonValue;
class QUrl;

// Reports of the service under "/r/" on the API server, and the "veltoLive" messages a live
// report ("/r/live/<session>") sends to the app: address checks, report ids, the chat text of a
// share-page request and the app link that hands reports over to another chat. Pure.
namespace LiveReportLinks {

enum class LiveAction { publish, handoff };

struct LiveMessage {
  QStringList reportIds;
  LiveAction action = LiveAction::publish;
};

// Same host (ignoring case) and scheme; ports and user parts are not compared.
bool sameSchemeAndHost(const QUrl& url, const QString& base);
// "/r/<id>" on the base's host, the id 8 to 16 letters, digits, "_" or "-".
bool isShortReportURL(const QUrl& url, const QString& base);
// The path as components: "/" first for an absolute path, then the non-empty segments,
// each percent-decoded (so an encoded dot segment reads as one).
QStringList pathComponents(const QUrl& url);
// The session of a "/r/live/<session>" address (empty for "/r/live" itself); none otherwise.
std::optional<QString> liveReportSessionId(const QUrl& url);
// A non-empty array of ids of 1 to 64 letters, digits, "_" or "-"; one bad element: none.
std::optional<QStringList> reportIds(const QJsonValue& value);
// A "veltoLive" message: its action ("publish" or "handoff") and its report ids.
std::optional<LiveMessage> parseLiveMessage(const QJsonValue& body);
// The chat text that asks for a share page of the reports.
QString publishText(const QStringList& ids);
// velto://handoff?from=<session>&reports=<a,b>; none without a session or with bad ids.
std::optional<QUrl> handoffURL(const QJsonValue& ids, const std::optional<QString>& from);

}  // namespace LiveReportLinks
