#include "features/dataanalysis/DAChatViewModel.h"

#include "api/ServiceEndpoint.h"
#include "core/AbsoluteWebURL.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "platform/ReplySizeCap.h"
#include "platform/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

const QString kTag = QStringLiteral("DAChatVM");

void log(const QString& message) {
  AppLogger::shared().log(kTag, message);
}

// Trims the characters in `blanks` at both ends.
QString trimmedOf(const QString& text, QStringView blanks) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && blanks.contains(text.at(start))) ++start;
  while (end > start && blanks.contains(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

QString trimmedText(const QString& text) {
  return trimmedOf(text, u" \t\r\n");
}

// The body of a finished reply, or none after a transport error (a cancel included).
std::optional<QByteArray> bodyOf(QNetworkReply* reply) {
  if (reply->error() != QNetworkReply::NoError) return std::nullopt;
  QByteArray body = reply->readAll();
  if (body.isEmpty()) return std::nullopt;
  return body;
}

}  // namespace

DAChatViewModel::DAChatViewModel(Environment environment, QObject* parent)
    : QObject(parent),
      env_(environment),
      cloudBaseURL_(env_.config.taskAPIBaseURL()),
      pollingTimer_(new QTimer(this)) {
  pollingTimer_->setInterval(env_.pollIntervalMs);
  loadHistory();
}

DAChatViewModel::~DAChatViewModel() {
  if (!inflightTask_) return;
  inflightTask_->disconnect(this);
  inflightTask_->abort();
}

QString DAChatViewModel::historyKey() const {
  const QString code = trimmedOf(env_.config.tenantCode().value_or(QString()), u" \t");
  return code.isEmpty() ? QStringLiteral("da_chat_messages_v1__default")
                        : QStringLiteral("da_chat_messages_v1_") + code;
}

void DAChatViewModel::loadHistory() {
  history_.clear();
  const QVariant stored = env_.settings.value(historyKey());
  if (!stored.isValid()) return;
  const std::optional<QList<DAChatMessage>> decoded =
      DAChatMessage::decodeList(stored.toByteArray());
  if (!decoded) return;
  QList<DAChatMessage> kept;
  for (const DAChatMessage& message : *decoded)
    if (!message.isLoading) kept.append(message);
  setMessages(kept);
  // Question and answer go in pairs; a question straight after a question is passed over.
  for (qsizetype i = 0; i < kept.size();) {
    if (kept.at(i).role != DAChatMessage::Role::user) {
      ++i;
      continue;
    }
    history_.append({QStringLiteral("user"), kept.at(i).text});
    if (i + 1 < kept.size() && kept.at(i + 1).role == DAChatMessage::Role::assistant &&
        !kept.at(i + 1).text.isEmpty())
      history_.append({QStringLiteral("assistant"), kept.at(i + 1).text});
    i += 2;
  }
}

void DAChatViewModel::saveMessages() {
  QList<DAChatMessage> kept;
  for (const DAChatMessage& message : messages())
    if (!message.isLoading) kept.append(message);
  env_.settings.setValue(historyKey(), DAChatMessage::encodeList(kept));
}

QNetworkReply* DAChatViewModel::send(const QByteArray& method, const QString& query, int timeoutMs,
                                     const std::optional<QJsonObject>& body) {
  const std::optional<QUrl> url = absoluteWebURL(cloudBaseURL_ + query);
  if (!url) return nullptr;
  QNetworkRequest request(*url);
  request.setTransferTimeout(timeoutMs);
  if (body)
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  env_.endpoint.applyCommonHeaders(request);
  QNetworkReply* reply =
      body ? env_.network.sendCustomRequest(request, method,
                                            QJsonDocument(*body).toJson(QJsonDocument::Compact))
           : env_.network.get(request);
  // Read whole: a body past the cap is cut off and ends as a transport failure.
  ReplySizeCap::apply(reply);
  return reply;
}

bool DAChatViewModel::owns(quint64 question) const {
  return question == question_ && env_.config.ownsWork(questionOwner_);
}

void DAChatViewModel::sendQuestion(const QString& question, const QString& brandId,
                                   const QJsonObject& context) {
  stalled_.reset();
  setCanRetryAnalysis(false);
  if (isWaiting()) return;
  QList<DAChatMessage> list = messages();
  list.append(DAChatMessage{.role = DAChatMessage::Role::user, .text = question});
  list.append(DAChatMessage{.role = DAChatMessage::Role::assistant, .isLoading = true});
  const qsizetype answerIndex = list.size() - 1;
  setMessages(list);
  setIsWaiting(true);
  lastReportedTokens_ = {0, 0};
  const quint64 asked = ++question_;
  questionOwner_ = env_.config.ownerStamp();

  const QString description = context.value(QStringLiteral("description")).toString();
  pendingHistoryContent_ = description.isEmpty() ? question
                                                 : QStringLiteral("[页面：") + description +
                                                       QStringLiteral("]\n") + question;
  QJsonArray sentHistory;
  for (qsizetype i = std::max<qsizetype>(0, history_.size() - kHistorySent); i < history_.size();
       ++i)
    sentHistory.append(QJsonObject{{QStringLiteral("role"), history_.at(i).first},
                                   {QStringLiteral("content"), history_.at(i).second}});
  QJsonObject body{{QStringLiteral("question"), question},
                   {QStringLiteral("brand_id"), brandId},
                   {QStringLiteral("history"), sentHistory}};
  if (const auto user = env_.config.userUnionId()) body.insert(QStringLiteral("user_id"), *user);
  if (!context.isEmpty()) body.insert(QStringLiteral("context"), context);

  QNetworkReply* reply = send("POST", QStringLiteral("?action=da_query"), kSubmitTimeoutMs, body);
  if (!reply) {
    markSubmitFailed(answerIndex);
    return;
  }
  inflightTask_ = reply;
  connect(reply, &QNetworkReply::finished, this, [this, reply, asked, answerIndex, brandId] {
    reply->deleteLater();
    handleSubmitReply(reply, asked, answerIndex, brandId);
  });
}

void DAChatViewModel::handleSubmitReply(QNetworkReply* reply, quint64 question,
                                        qsizetype answerIndex, const QString& brandId) {
  if (!owns(question)) {
    log(QStringLiteral("丢弃上一账号的提交结果"));
    return;
  }
  if (inflightTask_ == reply) inflightTask_ = nullptr;
  const std::optional<QByteArray> body = bodyOf(reply);
  const std::optional<QString> taskId = body ? DAReplies::taskId(*body) : std::nullopt;
  if (!taskId) {
    markSubmitFailed(answerIndex);
    return;
  }
  log(QStringLiteral("提交成功 task_id=") + taskId->left(8) + QStringLiteral(" brand=") + brandId);
  startPolling(*taskId, question, answerIndex);
}

void DAChatViewModel::markSubmitFailed(qsizetype answerIndex) {
  QList<DAChatMessage> list = messages();
  if (answerIndex >= list.size()) return;
  DAChatMessage& answer = list[answerIndex];
  answer.steps = {DAStep{.name = QStringLiteral("error"),
                         .status = QStringLiteral("error"),
                         .content = kSubmitFailedText}};
  answer.isLoading = false;
  setMessages(list);
  setIsWaiting(false);
}

void DAChatViewModel::stopPolling() {
  pollingTimer_->stop();
  pollingTimer_->disconnect();
}

void DAChatViewModel::startPolling(const QString& taskId, quint64 question, qsizetype answerIndex) {
  stopPolling();
  stalled_.reset();
  setCanRetryAnalysis(false);
  pollingSince_.start();
  connect(pollingTimer_, &QTimer::timeout, this,
          [this, taskId, question, answerIndex] { pollStatus(taskId, question, answerIndex); });
  pollingTimer_->start();
  pollStatus(taskId, question, answerIndex);
}

void DAChatViewModel::pollStatus(const QString& taskId, quint64 question, qsizetype answerIndex) {
  if (pollingSince_.hasExpired(env_.statusDeadlineMs)) {
    stalled_ = Stalled{taskId, question, answerIndex};
    markStalled(question, answerIndex);
    return;
  }
  // The id came from the service: it stays one query value, whatever it holds.
  const QString query = QStringLiteral("?action=da_status&task_id=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(taskId));
  if (inflightTask_) {
    QNetworkReply* abandoned = inflightTask_;
    inflightTask_ = nullptr;
    abandoned->abort();
  }
  QNetworkReply* reply = send("GET", query, kStatusTimeoutMs, std::nullopt);
  if (!reply) return;
  inflightTask_ = reply;
  connect(reply, &QNetworkReply::finished, this, [this, reply, question, answerIndex] {
    reply->deleteLater();
    if (inflightTask_ == reply) inflightTask_ = nullptr;
    const std::optional<QByteArray> body = bodyOf(reply);
    if (!body) return;
    if (!owns(question)) {
      log(QStringLiteral("丢弃上一账号的进度结果"));
      return;
    }
    if (const std::optional<DAReplies::Status> status = DAReplies::status(*body))
      applyStatus(answerIndex, *status);
  });
}

// The steps so far stay, those still running stopped where they were (they did not fail, they
// never finished), with one step that says the answer stalled; 重试 asks again.
void DAChatViewModel::markStalled(quint64 question, qsizetype answerIndex) {
  stopPolling();
  if (inflightTask_) {
    QNetworkReply* abandoned = inflightTask_;
    inflightTask_ = nullptr;
    abandoned->abort();
  }
  if (!owns(question)) return;
  log(QStringLiteral("进度查询超时"));
  QList<DAChatMessage> list = messages();
  if (answerIndex < list.size()) {
    DAChatMessage& answer = list[answerIndex];
    for (DAStep& step : answer.steps)
      if (step.status == QLatin1String("running")) step.status = QStringLiteral("stopped");
    answer.steps.append(DAStep{.name = QStringLiteral("stopped"),
                               .status = QStringLiteral("stopped"),
                               .content = kStalledText});
    answer.isLoading = false;
    setMessages(list);
  }
  setIsWaiting(false);
  setCanRetryAnalysis(true);
}

void DAChatViewModel::retryAnalysis() {
  if (!stalled_ || !owns(stalled_->question)) return;
  const Stalled again = *stalled_;
  QList<DAChatMessage> list = messages();
  if (again.answerIndex < list.size()) {
    DAChatMessage& answer = list[again.answerIndex];
    answer.steps.removeIf([](const DAStep& step) { return step.content == kStalledText; });
    answer.isLoading = true;
    setMessages(list);
  }
  setIsWaiting(true);
  startPolling(again.taskId, again.question, again.answerIndex);
}

void DAChatViewModel::applyStatus(qsizetype answerIndex, const DAReplies::Status& status) {
  QList<DAChatMessage> list = messages();
  if (answerIndex >= list.size()) return;
  const qint64 inputIncrease = status.inputTokens - lastReportedTokens_.first;
  const qint64 outputIncrease = status.outputTokens - lastReportedTokens_.second;
  if (inputIncrease > 0 || outputIncrease > 0) {
    neighbours->addSessionTokens(std::max<qint64>(inputIncrease, 0),
                                 std::max<qint64>(outputIncrease, 0));
    lastReportedTokens_ = {status.inputTokens, status.outputTokens};
  }
  DAChatMessage& answer = list[answerIndex];
  answer.steps = status.steps;
  if (!status.done) {
    setMessages(list);
    return;
  }
  answer.text = status.finalText;
  answer.isLoading = false;
  setMessages(list);
  stopPolling();
  setIsWaiting(false);
  ++question_;
  history_.append({QStringLiteral("user"), pendingHistoryContent_});
  const QString answerText = status.finalText.isEmpty() ? status.summary : status.finalText;
  if (!answerText.isEmpty()) history_.append({QStringLiteral("assistant"), answerText});
  saveMessages();
}

void DAChatViewModel::exportToCloudDoc(const QString& content,
                                       const std::optional<QString>& title) {
  if (isExportingDoc()) return;
  const QString text = trimmedText(content);
  if (text.isEmpty()) return;
  QJsonObject body{{QStringLiteral("content"), text}};
  if (const QString heading = trimmedText(title.value_or(QString())); !heading.isEmpty())
    body.insert(QStringLiteral("title"), heading);
  if (const auto user = env_.config.userUnionId()) body.insert(QStringLiteral("user_id"), *user);
  if (const QString brand = injectedContext().value(QStringLiteral("brand_id")).toString();
      !brand.isEmpty())
    body.insert(QStringLiteral("brand_id"), brand);
  QNetworkReply* reply = send("POST", QStringLiteral("?action=da_to_doc"), kExportTimeoutMs, body);
  if (!reply) return;
  setIsExportingDoc(true);
  connect(reply, &QNetworkReply::finished, this, [this, reply, owner = env_.config.ownerStamp()] {
    reply->deleteLater();
    handleExportReply(reply, owner);
  });
}

void DAChatViewModel::handleExportReply(QNetworkReply* reply, const OwnerStamp& owner) {
  setIsExportingDoc(false);
  if (!env_.config.ownsWork(owner)) {
    log(QStringLiteral("丢弃上一账号的云文档结果"));
    return;
  }
  const std::optional<QByteArray> body = bodyOf(reply);
  if (!body || !QJsonDocument::fromJson(*body).isObject()) {
    log(QStringLiteral("生成云文档失败：无响应"));
    return;
  }
  const std::optional<QUrl> url = DAReplies::documentURL(*body);
  if (!url) {
    log(QStringLiteral("生成云文档失败"));
    return;
  }
  log(QStringLiteral("云文档已生成"));
  neighbours->openDocument(*url);
}

void DAChatViewModel::makePresentation(const QString& text) {
  const QString trimmed = trimmedText(text);
  if (trimmed.isEmpty()) return;
  const QString prompt =
      QStringLiteral("请把下面这份数据分析做成一份 PPT，突出关键结论和数据对比：\n\n") + trimmed;
  QTimer::singleShot(0, this, [this, prompt] { neighbours->openPresentationGenerator(prompt); });
}

void DAChatViewModel::resetForAccountChange() {
  stopPolling();
  stalled_.reset();
  setCanRetryAnalysis(false);
  ++question_;
  if (inflightTask_) {
    QNetworkReply* abandoned = inflightTask_;
    inflightTask_ = nullptr;
    abandoned->abort();
  }
  history_.clear();
  pendingHistoryContent_.clear();
  QTimer::singleShot(0, this, [this] {
    setMessages({});
    setInjectedContext({});
    setIsWaiting(false);
    loadHistory();
  });
  Q_EMIT accountReset();
}
