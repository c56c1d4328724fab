#include "features/expense/AutoExpenseService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "api/ServiceResponse.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/MainThreadCheck.h"
#include "core/ServiceURL.h"
#include "features/expense/ExpenseChatCommands.h"
#include "features/expense/ExpenseOpenPanel.h"
#include "features/expense/ExpenseReplies.h"
#include "features/expense/FormValue.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

namespace {

const QString kTag = QStringLiteral("AutoExpense");
const QString kNoAddress = QStringLiteral("服务地址未配置");
const QString kUploadFailed = QStringLiteral("上传失败，请重试");
const QString kRecognitionFailed = QStringLiteral("识别或验真失败");
const QString kTimedOut = QStringLiteral("请求超时");

void logExpense(const QString& message) {
  AppLogger::shared().log(kTag, message);
}

// The service's value for the client's system, which it reads as sent.
void setClientOS(QNetworkRequest& request) {
  request.setRawHeader(QByteArrayLiteral("X-Client-OS"), QByteArrayLiteral("macos"));
}

QString mimeTypeFor(const QString& fileName) {
  const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(fileName);
  return types.isEmpty() ? QStringLiteral("application/octet-stream") : types.first().name();
}

}  // namespace

AutoExpenseService::AutoExpenseService(Environment environment, QObject* parent)
    : QObject(parent), env_(environment) {}

bool AutoExpenseService::owns(const OwnerStamp& owner, const QString& what) const {
  if (env_.config.ownsWork(owner)) return true;
  logExpense(QStringLiteral("丢弃上一个账号的回复: ") + what);
  return false;
}

void AutoExpenseService::failLater(DataCompletion completion, const QString& error) {
  postToMain(this, [completion = std::move(completion), error] {
    completion(ExpenseReplies::error(error));
  });
}

// ---- Requests -------------------------------------------------------------------------------

void AutoExpenseService::sendRequest(const QString& path, const QString& method,
                                     const std::optional<QJsonObject>& body,
                                     DataCompletion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUrl> url =
      serviceURL(env_.endpoint.apiBaseURL(), QStringLiteral("/client/expense") + path);
  if (!url) return failLater(std::move(completion), kNoAddress);
  QNetworkRequest request(*url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  setClientOS(request);
  env_.endpoint.applyCommonHeaders(request);
  request.setTransferTimeout(int(env_.requestDeadline.count()));
  logExpense(QStringLiteral("→ ") + method + u' ' + path);
  const QByteArray verb = method.toLatin1();
  QNetworkReply* reply = nullptr;
  if (verb == "GET") {
    reply = env_.session.get(request);
  } else {
    const QByteArray bytes =
        body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
    reply = env_.session.sendCustomRequest(request, verb, bytes);
  }
  ServiceRequest::whenFinished(
      reply, guarded(this, [this, reply = QPointer(reply),
                            completion = std::move(completion)](const ServiceResponse& response) {
        // Nothing here cancels a request: one that ended cancelled passed its deadline.
        const bool timedOut = reply && reply->error() == QNetworkReply::OperationCanceledError;
        // Read on a later turn of the main loop, never inside the network's own signal.
        postToMain(this, [completion, response, timedOut] {
          completion(timedOut ? Outcome<QJsonValue>(DomainError::transport(kTimedOut))
                              : ExpenseReplies::envelope(response));
        });
      }));
}

void AutoExpenseService::fetchOptions(const QString& source, const QMap<QString, QString>& params,
                                      OptionsCompletion completion) {
  VELTO_EXPECT_MAIN_THREAD();
  // The source is one path segment, so "/" or ".." in it cannot reach another resource.
  const std::optional<QUrl> url = env_.endpoint.restURLForId(
      QStringLiteral("/client/expense/options/"), source, ExpenseReplies::queryItems(params));
  if (!url) {
    postToMain(this, [completion = std::move(completion)] {
      completion(ExpenseReplies::error(QStringLiteral("参数异常")));
    });
    return;
  }
  QNetworkRequest request(*url);
  setClientOS(request);
  env_.endpoint.applyCommonHeaders(request);
  ServiceRequest::get(
      env_.session, request, optionsTimeout,
      guarded(this, [this, owner = env_.config.ownerStamp(),
                     completion = std::move(completion)](const ServiceResponse& response) {
        postToMain(this, [this, owner, completion, response] {
          if (!owns(owner, QStringLiteral("选项"))) return;
          completion(ExpenseReplies::optionsEnvelope(response));
        });
      }));
}

bool AutoExpenseService::canRetryFailedRequest() const {
  return failedRequest_ && errorMessage() == failedRequest_->error;
}

void AutoExpenseService::retryFailedRequest() {
  VELTO_EXPECT_MAIN_THREAD();
  if (!canRetryFailedRequest()) return;
  const std::function<void()> again = std::exchange(failedRequest_, std::nullopt)->again;
  setErrorMessage(std::nullopt);
  logExpense(QStringLiteral("重试失败的请求"));
  again();
}

void AutoExpenseService::showFailure(const DomainError& failure, std::function<void()> again) {
  // A refusal the service answered with would come again; it is not offered.
  if (again && ExpenseReplies::failedOnItsWay(failure))
    failedRequest_ = FailedRequest{failure.description, std::move(again)};
  else
    failedRequest_.reset();
  setErrorMessage(failure.description);
}

// ---- List and delete ------------------------------------------------------------------------

void AutoExpenseService::loadPendingInvoices() {
  setIsLoadingList(true);
  setErrorMessage(std::nullopt);
  const OwnerStamp owner = env_.config.ownerStamp();
  sendRequest(QStringLiteral("/invoices"), QStringLiteral("GET"), std::nullopt,
              [this, owner](const Outcome<QJsonValue>& outcome) {
                if (!owns(owner, QStringLiteral("待发起发票"))) return;
                setListLoadFailed(!outcome.isOk());
                setIsLoadingList(false);
                if (!outcome.isOk())
                  return showFailure(outcome.error(), [this] { loadPendingInvoices(); });
                PendingInvoiceList invoices;
                if (const auto objects = JsonRead::objectList(outcome.value()))
                  for (const QJsonObject& object : *objects)
                    if (auto invoice = PendingInvoice::fromJson(object)) invoices.append(*invoice);
                setPendingInvoices(invoices);
                ExpenseIdSet kept;
                for (const PendingInvoice& invoice : invoices)
                  if (selectedIds().contains(invoice.invoiceId)) kept.insert(invoice.invoiceId);
                setSelectedIds(kept);
              });
}

void AutoExpenseService::toggleSelection(const QString& invoiceId) {
  ExpenseIdSet ids = selectedIds();
  if (!ids.remove(invoiceId)) ids.insert(invoiceId);
  setSelectedIds(ids);
}

void AutoExpenseService::deleteInvoice(const QString& invoiceId) {
  const OwnerStamp owner = env_.config.ownerStamp();
  sendRequest(QStringLiteral("/invoice/delete"), QStringLiteral("POST"),
              QJsonObject{{QStringLiteral("invoiceId"), invoiceId}},
              [this, owner, invoiceId](const Outcome<QJsonValue>& outcome) {
                if (!owns(owner, QStringLiteral("删除发票"))) return;
                if (!outcome.isOk())
                  return showFailure(outcome.error(),
                                     [this, invoiceId] { deleteInvoice(invoiceId); });
                ExpenseIdSet ids = selectedIds();
                ids.remove(invoiceId);
                setSelectedIds(ids);
                PendingInvoiceList invoices = pendingInvoices();
                invoices.removeIf(
                    [&](const PendingInvoice& invoice) { return invoice.invoiceId == invoiceId; });
                setPendingInvoices(invoices);
              });
}

// ---- Uploads --------------------------------------------------------------------------------

void AutoExpenseService::pickAndUploadInvoices() {
  openInvoicePanel(QApplication::activeWindow(),
                   guarded(this, [this](const QList<QUrl>& files) { uploadInvoiceFiles(files); }));
}

void AutoExpenseService::uploadInvoiceFiles(const QList<QUrl>& files) {
  setErrorMessage(std::nullopt);
  for (const QUrl& file : files) uploadOne(file);
}

void AutoExpenseService::markRowFailed(const QString& rowId, const QString& reason) {
  ExpenseRowList rows = transientRows();
  for (ExpenseRow& row : rows) {
    if (row.id != rowId) continue;
    row.status = ExpenseRow::Status::failed;
    row.reason = reason;
    setTransientRows(rows);
    return;
  }
}

void AutoExpenseService::removeRow(const QString& rowId) {
  ExpenseRowList rows = transientRows();
  rows.removeIf([&](const ExpenseRow& row) { return row.id == rowId; });
  setTransientRows(rows);
}

void AutoExpenseService::uploadOne(const QUrl& file) {
  const QString path = file.toLocalFile();
  ExpenseRow row{QUuid::createUuid().toString(QUuid::WithoutBraces), ExpenseRow::Status::processing,
                 QFileInfo(file.path()).fileName(), std::nullopt, file};
  ExpenseRowList rows = transientRows();
  rows.append(row);
  setTransientRows(rows);
  const OwnerStamp owner = env_.config.ownerStamp();
  runInBackground(
      BackgroundPool::blocking, this,
      [path]() -> std::optional<QByteArray> {
        QFile reading(path);
        if (path.isEmpty() || !reading.open(QIODevice::ReadOnly)) return std::nullopt;
        QByteArray bytes = reading.readAll();
        if (reading.error() != QFileDevice::NoError) return std::nullopt;
        return bytes;
      },
      [this, id = row.id, name = row.fileName, owner](std::optional<QByteArray> bytes) {
        if (!owns(owner, QStringLiteral("读取发票文件"))) return;
        if (!bytes) return markRowFailed(id, QStringLiteral("读取文件失败"));
        requestTicket(id, name, *bytes, QFileInfo(name).suffix(), owner);
      });
}

void AutoExpenseService::requestTicket(const QString& rowId, const QString& fileName,
                                       const QByteArray& bytes, const QString& suffix,
                                       const OwnerStamp& owner) {
  const QString mimeType = mimeTypeFor(fileName);
  const QString objectName = QStringLiteral("expense_") +
                             QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' +
                             (suffix.isEmpty() ? QStringLiteral("jpg") : suffix);
  const std::optional<QUrl> url =
      env_.endpoint.restURL(QStringLiteral("/client/creation/upload_url"));
  if (!url) return markRowFailed(rowId, kUploadFailed);
  const QJsonObject body{{QStringLiteral("type"), QStringLiteral("invoice")},
                         {QStringLiteral("file_name"), objectName},
                         {QStringLiteral("mime_type"), mimeType}};
  ServiceRequest::postJSON(
      env_.session, env_.endpoint.requestWithCommonHeaders(*url), body, ticketTimeout,
      guarded(this, [this, rowId, fileName, bytes, mimeType, owner](const ServiceResponse& ticket) {
        uploads->handleUploadTicket(
            ticket, bytes, mimeType, owner,
            // Not `guarded`: the stored address may come on a network thread, where only a
            // QPointer is safe to hold.
            [self = QPointer(this), rowId, fileName, mimeType,
             owner](const std::optional<QString>& ossUrl) {
              postToMain(self, [self, rowId, fileName, mimeType, owner, ossUrl] {
                if (!self->owns(owner, QStringLiteral("上传发票"))) return;
                if (!ossUrl) return self->markRowFailed(rowId, kUploadFailed);
                self->recognise(rowId, fileName, mimeType, *ossUrl, owner);
              });
            });
      }));
}

void AutoExpenseService::recognise(const QString& rowId, const QString& fileName,
                                   const QString& mimeType, const QString& ossUrl,
                                   const OwnerStamp& owner) {
  const QJsonObject file{{QStringLiteral("fileUrl"), ossUrl},
                         {QStringLiteral("original"), fileName},
                         {QStringLiteral("type"), mimeType}};
  sendRequest(QStringLiteral("/invoice/ocr"), QStringLiteral("POST"),
              QJsonObject{{QStringLiteral("files"), QJsonArray{file}}},
              [this, rowId, owner](const Outcome<QJsonValue>& outcome) {
                if (!owns(owner, QStringLiteral("发票识别"))) return;
                if (!outcome.isOk()) return markRowFailed(rowId, outcome.error().description);
                applyRecognition(rowId, outcome.value());
              });
}

void AutoExpenseService::applyRecognition(const QString& rowId, const QJsonValue& data) {
  const std::optional<QList<QJsonObject>> verdicts = JsonRead::objectList(data);
  if (!verdicts || verdicts->isEmpty()) return markRowFailed(rowId, kRecognitionFailed);
  const QJsonObject& first = verdicts->first();
  const QString status =
      JsonRead::stringOr(first, QStringLiteral("status"), QStringLiteral("fail"));
  if (status == QLatin1String("ok") || status == QLatin1String("exists")) {
    removeRow(rowId);
    loadPendingInvoices();
    return;
  }
  markRowFailed(rowId, JsonRead::stringOr(first, QStringLiteral("message"), kRecognitionFailed));
}

// ---- Chat and bill --------------------------------------------------------------------------

void AutoExpenseService::appendAssistantMessage(const QString& text) {
  ExpenseChatMessageList list = messages();
  list.append(ExpenseChatMessage::make(ExpenseChatMessage::Role::assistant, text));
  setMessages(list);
}

void AutoExpenseService::handleChatInput(const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<ExpenseChatCommands::Reply> reply =
      ExpenseChatCommands::reply(text, pendingInvoices(), selectedIds());
  if (!reply) return;
  ExpenseChatMessageList list = messages();
  list.append(ExpenseChatMessage::make(ExpenseChatMessage::Role::user, reply->userText));
  setMessages(list);
  if (reply->invoiceIds.isEmpty())
    appendAssistantMessage(reply->answer);
  else
    buildBillFor(reply->invoiceIds, reply->previewSubject);
}

void AutoExpenseService::buildBillFor(const QStringList& invoiceIds, const QString& subject) {
  const ExpenseChatMessage bubble = ExpenseChatMessage::make(
      ExpenseChatMessage::Role::assistant, ExpenseChatCommands::previewText(subject, false));
  ExpenseChatMessageList list = messages();
  list.append(bubble);
  setMessages(list);
  previewBubble_ = PreviewBubble{bubble.id, subject};
  buildBill(invoiceIds);
}

void AutoExpenseService::startFromSelection() {
  QStringList chosen;
  for (const PendingInvoice& invoice : pendingInvoices())
    if (selectedIds().contains(invoice.invoiceId)) chosen.append(invoice.invoiceId);
  if (chosen.isEmpty()) {
    appendAssistantMessage(QStringLiteral("请先在右侧勾选要报销的发票。"));
    return;
  }
  buildBillFor(chosen, QStringLiteral("勾选的 ") + QString::number(chosen.size()) +
                           QStringLiteral(" 张发票"));
}

void AutoExpenseService::buildBill(const QStringList& invoiceIds) {
  const OwnerStamp owner = env_.config.ownerStamp();
  sendRequest(QStringLiteral("/bill/build-bill"), QStringLiteral("POST"),
              QJsonObject{{QStringLiteral("invoiceIds"), QJsonArray::fromStringList(invoiceIds)}},
              [this, owner, invoiceIds](const Outcome<QJsonValue>& outcome) {
                if (!owns(owner, QStringLiteral("报销单预览"))) return;
                if (!outcome.isOk())
                  return showFailure(outcome.error(),
                                     [this, invoiceIds] { buildBill(invoiceIds); });
                const std::optional<QJsonObject> sections =
                    JsonRead::object(outcome.value().toObject(), QStringLiteral("sections"));
                if (!outcome.value().isObject() || !sections)
                  return setErrorMessage(QStringLiteral("报销单数据异常"));
                setForm(BillForm::parse(*sections));
                setShowPreview(true);
              });
}

void AutoExpenseService::confirmBill(const BillForm& form, bool isAutoPass) {
  if (isSubmitting()) return;
  if (const std::optional<QString> missing = form.firstMissingRequiredLabel()) {
    setErrorMessage(QStringLiteral("请先填写「") + *missing + QStringLiteral("」"));
    return;
  }
  setIsSubmitting(true);
  setErrorMessage(std::nullopt);
  const OwnerStamp owner = env_.config.ownerStamp();
  sendRequest(QStringLiteral("/bill/confirm-bill"), QStringLiteral("POST"),
              QJsonObject{{QStringLiteral("sections"), form.sectionsPayload()},
                          {QStringLiteral("isAutoPass"), isAutoPass}},
              [this, owner](const Outcome<QJsonValue>& outcome) {
                if (!owns(owner, QStringLiteral("提交报销单"))) return;
                setIsSubmitting(false);
                // The sheet's own 提交 sends the form as it stands now; no older copy is offered.
                if (!outcome.isOk()) return showFailure(outcome.error(), {});
                setShowPreview(false);
                setForm(std::nullopt);
                // The preview's bubble no longer reads as being built.
                if (previewBubble_) {
                  ExpenseChatMessageList list = messages();
                  for (ExpenseChatMessage& message : list)
                    if (message.id == previewBubble_->messageId)
                      message.text =
                          ExpenseChatCommands::previewText(previewBubble_->subject, true);
                  setMessages(list);
                  previewBubble_.reset();
                }
                QString text = QStringLiteral("报销单已提交");
                const QJsonObject data = outcome.value().toObject();
                if (outcome.value().isObject() && data.contains(QStringLiteral("billId")))
                  text += QStringLiteral("（单据号 ") +
                          formValueString(data.value(QStringLiteral("billId"))) +
                          QStringLiteral("）");
                appendAssistantMessage(text + QStringLiteral("，已进入审批流程。"));
                setSelectedIds({});
                loadPendingInvoices();
              });
}

// ---- Reset ----------------------------------------------------------------------------------

void AutoExpenseService::resetForAccountChange() {
  postToMain(this, [this] {
    setPendingInvoices({});
    setTransientRows({});
    setSelectedIds({});
    setMessages({});
    previewBubble_.reset();
    failedRequest_.reset();
    setForm(std::nullopt);
    setShowPreview(false);
    setIsLoadingList(false);
    setListLoadFailed(false);
    setIsSubmitting(false);
    setErrorMessage(std::nullopt);
    setTenantGeneration(tenantGeneration() + 1);
  });
}
