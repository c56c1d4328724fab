#include "features/dataanalysis/DAReplies.h"

#include "core/AbsoluteWebURL.h"
#include "core/JsonRead.h"

#include <QJsonDocument>

namespace DAReplies {

namespace {

qint64 tokenCount(const QJsonObject& data, const QString& key) {
  if (const auto count = JsonRead::integer(data, key)) return *count;
  if (const auto usage = JsonRead::object(data, QStringLiteral("usage")))
    return JsonRead::integer(*usage, key).value_or(0);
  return 0;
}

// The steps of the carrier's detail list with its summary on the last one, or none when the
// carrier holds no such list.
std::optional<QList<DAStep>> detailSteps(const QList<QJsonObject>& steps, QString& summary) {
  if (steps.isEmpty()) return std::nullopt;
  const QString contentKey = QStringLiteral("content");
  const QJsonObject* carrier = &steps.last();
  for (qsizetype i = steps.size() - 1; i >= 0; --i) {
    const QString content = JsonRead::stringOr(steps.at(i), contentKey);
    if (content.startsWith(u'[')) {
      carrier = &steps.at(i);
      break;
    }
  }
  const auto content = JsonRead::string(*carrier, contentKey);
  if (!content) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(content->toUtf8());
  if (!document.isArray()) return std::nullopt;
  const auto items = JsonRead::objectList(document.array());
  if (!items) return std::nullopt;
  QList<DAStep> list;
  for (const QJsonObject& item : *items)
    if (std::optional<DAStep> step = DAStep::fromDetailItem(item)) list.append(*step);
  summary = JsonRead::stringOr(*carrier, QStringLiteral("summary"));
  if (!summary.isEmpty() && !list.isEmpty()) {
    DAStep last = list.takeLast();
    last.id = QUuid::createUuid();
    last.summary = summary;
    list.append(last);
  }
  return list;
}

}  // namespace

std::optional<QJsonObject> envelopeData(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return std::nullopt;
  QJsonObject envelope = document.object();
  if (const auto inner = JsonRead::object(envelope, QStringLiteral("body"))) envelope = *inner;
  const QJsonValue code = envelope.value(QStringLiteral("code"));
  if (!code.isDouble() || code.toDouble() != 0) return std::nullopt;
  return JsonRead::object(envelope, QStringLiteral("data"));
}

std::optional<QString> taskId(const QByteArray& body) {
  const auto data = envelopeData(body);
  return data ? JsonRead::string(*data, QStringLiteral("task_id")) : std::nullopt;
}

std::optional<Status> status(const QByteArray& body) {
  const auto data = envelopeData(body);
  if (!data || data->isEmpty()) return std::nullopt;
  const auto steps = JsonRead::objectList(data->value(QStringLiteral("steps")));
  if (!steps) return std::nullopt;
  Status status;
  if (std::optional<QList<DAStep>> detail = detailSteps(*steps, status.summary)) {
    status.steps = *detail;
  } else {
    for (const QJsonObject& step : *steps) status.steps.append(DAStep::fromStatusStep(step));
    status.summary = status.steps.isEmpty() ? QString() : status.steps.last().summary;
  }
  status.done = JsonRead::boolean(*data, QStringLiteral("done")).value_or(false);
  status.inputTokens = tokenCount(*data, QStringLiteral("input_tokens"));
  status.outputTokens = tokenCount(*data, QStringLiteral("output_tokens"));
  if (status.done) {
    for (qsizetype i = steps->size() - 1; i >= 0; --i) {
      const QString name = JsonRead::stringOr(steps->at(i), QStringLiteral("step"));
      if (name == QLatin1String("done") || name == QLatin1String("error")) {
        status.finalText = JsonRead::stringOr(steps->at(i), QStringLiteral("content"));
        break;
      }
    }
  }
  return status;
}

std::optional<QUrl> documentURL(const QByteArray& body) {
  const auto data = envelopeData(body);
  if (!data) return std::nullopt;
  auto text = JsonRead::string(*data, QStringLiteral("doc_url"));
  if (!text) text = JsonRead::string(*data, QStringLiteral("url"));
  if (!text) return std::nullopt;
  // Only a web address is handed to the browser; anything else could start a local handler.
  return absoluteWebURL(*text);
}

}  // namespace DAReplies
