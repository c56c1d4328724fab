#pragma once

#include "features/dataanalysis/DAStep.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

// What the three data-analysis actions answer, read from the reply body alone (the HTTP status
// is never looked at): an object, or the object under "body", with "code" 0 and a "data" object.
namespace DAReplies {

// The "data" object of a usable envelope, or none.
std::optional<QJsonObject> envelopeData(const QByteArray& body);

// "da_query": the task id, or none.
std::optional<QString> taskId(const QByteArray& body);

// One usable "da_status" reply: the whole step list, whether the task is done, its final text,
// the summary line and the task's token counts so far.
struct Status {
  QList<DAStep> steps;
  bool done = false;
  QString finalText;
  QString summary;
  qint64 inputTokens = 0;
  qint64 outputTokens = 0;
};
// None for an envelope without members in "data" or without "steps" as a list of objects.
// The steps come from the carrier (the last step whose content begins with "[", else the last
// step) when its content is a JSON list of objects, else from every step of the reply.
std::optional<Status> status(const QByteArray& body);

// "da_to_doc": the document's address ("doc_url", else "url"), or none.
std::optional<QUrl> documentURL(const QByteArray& body);

}  // namespace DAReplies
