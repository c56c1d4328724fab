#include "features/clouddocs/KnowledgeService.h"

#include "api/ServiceEndpoint.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/ServiceReplyBody.h"
#include "core/ServiceURL.h"
#include "features/clouddocs/KnowledgeAnswerStream.h"
#include "platform/FinishedReplyBody.h"
#include "platform/ReplySizeCap.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <utility>

namespace {

const QString kSessions = QStringLiteral("/api/native/knowledge/sessions");

std::optional<QString> sessionIdOf(const QByteArray& body) {
  const std::optional<QJsonObject> data = ServiceReplyBody::dataObject(body);
  return data ? JsonRead::string(*data, QStringLiteral("session_id")) : std::nullopt;
}

bool hasHTTPStatus(QNetworkReply* reply, bool success) {
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return false;
  return !success || (status.toInt() >= 200 && status.toInt() < 300);
}

}  // namespace

KnowledgeService::KnowledgeService(ServiceEndpoint& endpoint, QNetworkAccessManager& network,
                                   const ConfigManager& config,
                                   std::chrono::milliseconds answerStallLimit, QObject* parent)
    : QObject(parent),
      endpoint_(endpoint),
      network_(network),
      config_(config),
      answerStallLimit_(answerStallLimit),
      streamNetwork_(new QNetworkAccessManager(this)) {
  streamNetwork_->setProxy(QNetworkProxy::NoProxy);
}

KnowledgeService::~KnowledgeService() {
  if (stream_) stream_->cancel();
}

QUrl KnowledgeService::withTenantQuery(const QString& path) const {
  QUrl url(endpoint_.apiBaseURL() + path);
  const std::optional<QString> tenant = config_.tenantCode();
  // Without a code the item goes without a value.
  if (tenant && !tenant->isEmpty())
    url.setQuery(QStringLiteral("tenant_id=") + QString::fromUtf8(QUrl::toPercentEncoding(*tenant)),
                 QUrl::StrictMode);
  else
    url.setQuery(QStringLiteral("tenant_id"));
  return url;
}

std::optional<QUrl> KnowledgeService::messagesURL(
    const QString& sessionId, const QList<std::pair<QString, QString>>& query) const {
  // The id is the service's, yet it stays one path segment whatever it holds.
  if (sessionId.isEmpty() || sessionId == QLatin1String(".") || sessionId == QLatin1String(".."))
    return std::nullopt;
  return serviceURL(endpoint_.apiBaseURL(),
                    kSessions + u'/' + QString::fromUtf8(QUrl::toPercentEncoding(sessionId)) +
                        QStringLiteral("/messages"),
                    query);
}

void KnowledgeService::ensureSession() {
  if (currentSessionId() || findingSession_) return;
  const int generation = tenantGeneration();
  const QUrl url(endpoint_.apiBaseURL() + kSessions + QStringLiteral("?tenant_id=") +
                 config_.tenantCode().value_or(QString()));
  if (!url.isValid() || url.host().isEmpty()) return createSession(generation);
  QNetworkRequest request(url);
  request.setTransferTimeout(requestTimeoutMs);
  endpoint_.applyCommonHeaders(request);
  findingSession_ = true;
  setLoadFailed(false);
  QNetworkReply* reply = network_.get(request);
  ReplySizeCap::apply(reply);
  connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
    reply->deleteLater();
    // A reply asked for under the previous tenant would make its session current.
    if (generation != tenantGeneration()) return;
    findingSession_ = false;
    // A failed look-up makes nothing: the next showing of the page asks again.
    if (!hasHTTPStatus(reply, true)) {
      setLoadFailed(true);
      return;
    }
    const std::optional<QString> found = sessionIdOf(finishedReplyBody(reply));
    if (!found) return createSession(generation);
    setCurrentSessionId(found);
    loadMessages(*found, false);
  });
}

void KnowledgeService::createSession(int generation) {
  const QUrl url = withTenantQuery(kSessions);
  if (!url.isValid() || url.host().isEmpty()) return;
  QNetworkRequest request(url);
  request.setTransferTimeout(requestTimeoutMs);
  request.setRawHeader("Content-Type", "application/json");
  endpoint_.applyCommonHeaders(request);
  findingSession_ = true;
  QNetworkReply* reply = network_.post(request, QByteArrayLiteral("{}"));
  ReplySizeCap::apply(reply);
  connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
    reply->deleteLater();
    if (generation != tenantGeneration()) return;
    findingSession_ = false;
    if (const std::optional<QString> made = sessionIdOf(finishedReplyBody(reply))) {
      setCurrentSessionId(made);
      setMessages({});
    } else {
      setLoadFailed(true);
    }
  });
}

std::optional<KnowledgeService::Page> KnowledgeService::readPage(const QByteArray& body) {
  const std::optional<QJsonObject> root = JsonRead::parseObject(body);
  if (!root) return std::nullopt;
  const std::optional<QList<QJsonObject>> items =
      JsonRead::objectList(root->value(QStringLiteral("data")));
  if (!items) return std::nullopt;
  Page page;
  for (const QJsonObject& item : *items) {
    std::optional<KnowledgeMessage> message = KnowledgeMessage::fromJSON(item);
    if (!message) return std::nullopt;
    page.messages.append(*message);
  }
  page.hasMore = JsonRead::boolean(*root, QStringLiteral("has_more")).value_or(false);
  return page;
}

void KnowledgeService::loadMessages(const QString& sessionId, bool quiet) {
  const std::optional<QUrl> url =
      messagesURL(sessionId, {{QStringLiteral("limit"), QStringLiteral("10")}});
  if (!url) return;
  if (!quiet && messages().isEmpty()) setIsLoadingMessages(true);
  QNetworkRequest request(*url);
  request.setTransferTimeout(requestTimeoutMs);
  endpoint_.applyCommonHeaders(request);
  QNetworkReply* reply = network_.get(request);
  ReplySizeCap::apply(reply);
  connect(reply, &QNetworkReply::finished, this, [this, reply, sessionId, quiet] {
    reply->deleteLater();
    const std::optional<Page> page =
        hasHTTPStatus(reply, true) ? readPage(finishedReplyBody(reply)) : std::nullopt;
    if (page) applyNewestPage(sessionId, *page, quiet);
    if (quiet) return;
    if (!page && currentSessionId() == sessionId) setLoadFailed(true);
    setIsLoadingMessages(false);
  });
}

void KnowledgeService::applyNewestPage(const QString& sessionId, const Page& page, bool quiet) {
  if (currentSessionId() != sessionId) return;
  if (!quiet) {
    setMessages(page.messages);
    setHasMoreOlder(page.hasMore);
    setScrollBottomSignal(scrollBottomSignal() + 1);
    return;
  }
  if (page.messages.isEmpty()) return;
  // The stored copies take the place of what the view added locally (which has no cursor).
  const std::optional<QString> first = page.messages.constFirst().cursor;
  KnowledgeMessages merged;
  for (const KnowledgeMessage& message : messages())
    if (message.cursor && first && *message.cursor < *first) merged.append(message);
  merged += page.messages;
  setMessages(merged);
  setHasMoreOlder(hasMoreOlder() || page.hasMore);
}

void KnowledgeService::loadOlderMessages() {
  const std::optional<QString> sessionId = currentSessionId();
  if (!sessionId || !hasMoreOlder() || isLoadingOlder()) return;
  const auto withCursor =
      std::find_if(messages().cbegin(), messages().cend(),
                   [](const KnowledgeMessage& m) { return m.cursor.has_value(); });
  if (withCursor == messages().cend()) return;
  const std::optional<QUrl> url =
      messagesURL(*sessionId, {{QStringLiteral("limit"), QStringLiteral("10")},
                               {QStringLiteral("before"), *withCursor->cursor}});
  if (!url) return;
  setIsLoadingOlder(true);
  QNetworkRequest request(*url);
  request.setTransferTimeout(requestTimeoutMs);
  endpoint_.applyCommonHeaders(request);
  QNetworkReply* reply = network_.get(request);
  ReplySizeCap::apply(reply);
  connect(reply, &QNetworkReply::finished, this, [this, reply, requested = *sessionId] {
    reply->deleteLater();
    setIsLoadingOlder(false);
    const std::optional<Page> page = readPage(finishedReplyBody(reply));
    if (!page || page->messages.isEmpty() || currentSessionId() != requested) return;
    const std::optional<QString> anchor =
        messages().isEmpty() ? std::nullopt : std::optional(messages().constFirst().id);
    setMessages(page->messages + messages());
    setHasMoreOlder(page->hasMore);
    setRestoreAnchorId(anchor);
  });
}

void KnowledgeService::ask(const QString& question, const QString& sessionId, ChunkHandler onChunk,
                           DoneHandler onDone, ErrorHandler onError) {
  const std::optional<QUrl> base = messagesURL(sessionId, {});
  if (!base) return;
  QUrl url = *base;
  const QUrl tenantQuery = withTenantQuery(QString());
  url.setQuery(tenantQuery.query(QUrl::FullyEncoded), QUrl::StrictMode);
  QNetworkRequest request(url);
  request.setRawHeader("Content-Type", "application/json");
  request.setRawHeader("Accept", "text/event-stream");
  endpoint_.applyCommonHeaders(request);
  stopStreaming();
  setIsStreaming(true);

  const OwnerStamp owner = config_.ownerStamp();
  const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("content"), question}})
                              .toJson(QJsonDocument::Compact);
  // No transfer timeout: the answer's stall limit ends a silent stream, and one that keeps
  // streaming is not cut.
  auto* stream =
      new KnowledgeAnswerStream(streamNetwork_->post(request, body), answerStallLimit_, this);
  // Pieces and endings of an earlier owner go nowhere.
  const auto owned = [owner](const KnowledgeService& service) {
    return service.config_.ownsWork(owner);
  };
  stream->onChunk = guarded(this, owned, [onChunk](const QString& piece) {
    if (onChunk) onChunk(piece);
  });
  const auto ending = guarded(this, owned, [this](std::function<void()> then) {
    QTimer::singleShot(0, this, [this] { setIsStreaming(false); });
    then();
  });
  stream->onDone = [ending, onDone] {
    ending([onDone] {
      if (onDone) onDone();
    });
  };
  stream->onError = [ending, onError](const QString& text) {
    ending([onError, text] {
      if (onError) onError(text);
    });
  };
  stream_ = stream;
}

bool KnowledgeService::sendQuestion(const QString& question) {
  const std::optional<QString> sessionId = currentSessionId();
  if (question.isEmpty() || !sessionId) return false;
  clearFailedAnswer();
  appendMessage(KnowledgeMessage::local(QStringLiteral("user"), question));
  answer(question, *sessionId);
  return true;
}

bool KnowledgeService::retryFailedAnswer() {
  if (!failedQuestion_ || isStreaming()) return false;
  const FailedQuestion failed = *std::exchange(failedQuestion_, std::nullopt);
  const QStringList left = failedMessageIds();
  setFailedMessageIds({});
  removeMessages(left);
  answer(failed.question, failed.sessionId);
  return true;
}

void KnowledgeService::clearFailedAnswer() {
  failedQuestion_.reset();
  setFailedMessageIds({});
}

void KnowledgeService::answer(const QString& question, const QString& sessionId) {
  setStreamingText({});
  ask(
      question, sessionId,
      [this](const QString& piece) { setStreamingText(streamingText() + piece); },
      [this, sessionId] {
        const QString text = streamingText();
        setStreamingText({});
        if (!text.isEmpty())
          appendMessage(KnowledgeMessage::local(QStringLiteral("assistant"), text));
        loadMessages(sessionId, true);
      },
      [this, question, sessionId](const QString& error) {
        const QString text = streamingText();
        setStreamingText({});
        // What arrived before the answer broke off stays above the error, and the question can
        // be asked again in their place.
        KnowledgeMessages left;
        if (!text.trimmed().isEmpty())
          left.append(KnowledgeMessage::local(QStringLiteral("assistant"), text));
        left.append(KnowledgeMessage::local(QStringLiteral("assistant"),
                                            QStringLiteral("⚠️ ") + error));
        QStringList ids;
        for (const KnowledgeMessage& message : left) ids.append(message.id);
        failedQuestion_ = FailedQuestion{question, sessionId};
        setFailedMessageIds(ids);
        KnowledgeMessages list = messages();
        list += left;
        setMessages(list);
      });
}

void KnowledgeService::appendMessage(const KnowledgeMessage& message) {
  KnowledgeMessages list = messages();
  list.append(message);
  setMessages(list);
}

void KnowledgeService::removeMessages(const QStringList& ids) {
  KnowledgeMessages list = messages();
  if (list.removeIf([&ids](const KnowledgeMessage& message) { return ids.contains(message.id); }) >
      0)
    setMessages(list);
}

void KnowledgeService::stopStreaming() {
  if (stream_) {
    stream_->cancel();
    stream_ = nullptr;
  }
  setIsStreaming(false);
}

void KnowledgeService::resetForTenantSwitch() {
  if (stream_) {
    stream_->cancel();
    stream_ = nullptr;
  }
  setTenantGeneration(tenantGeneration() + 1);
  findingSession_ = false;
  setStreamingText({});
  clearFailedAnswer();
  setLoadFailed(false);
  setMessages({});
  setCurrentSessionId(std::nullopt);
  setIsLoadingMessages(false);
  setIsStreaming(false);
  setHasMoreOlder(false);
  setIsLoadingOlder(false);
  ensureSession();
}
