#pragma once

#include "api/DomainError.h"
#include "api/Outcome.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "features/expense/BillForm.h"
#include "features/expense/ExpenseChatMessage.h"
#include "features/expense/ExpenseRow.h"
#include "features/expense/ExpenseUploads.h"
#include "features/expense/PendingInvoice.h"
#include "state/TenantResettable.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class ConfigManager;
class QNetworkAccessManager;
class ServiceEndpoint;
struct ServiceResponse;

using PendingInvoiceList = QList<PendingInvoice>;
using ExpenseRowList = QList<ExpenseRow>;
using ExpenseChatMessageList = QList<ExpenseChatMessage>;
using ExpenseIdSet = QSet<QString>;
using OptionalExpenseText = std::optional<QString>;
using OptionalBillForm = std::optional<BillForm>;

// The expense assistant's one service: the pending invoices, the uploads on their way to
// recognition, the ticks, the assistant chat, the bill preview and every expense request.
// Replies reach the state on the main thread; a reply of an earlier account or tenant is dropped.
class AutoExpenseService : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  struct Environment {
    ServiceEndpoint& endpoint;
    QNetworkAccessManager& session;
    const ConfigManager& config;
    // How long an expense request may go without progress before it ends as timed out.
    std::chrono::milliseconds requestDeadline = requestTimeout;
  };
  using DataCompletion = std::function<void(const Outcome<QJsonValue>&)>;
  using OptionsCompletion = std::function<void(const Outcome<QJsonObject>&)>;

  // The bill's preview and its submission are built by the service while the request waits.
  static constexpr std::chrono::seconds requestTimeout{90};
  static constexpr std::chrono::seconds ticketTimeout{15};
  static constexpr std::chrono::seconds optionsTimeout{30};

  explicit AutoExpenseService(Environment environment, QObject* parent = nullptr);

  VELTO_OBSERVABLE(PendingInvoiceList, pendingInvoices, setPendingInvoices, {})
  VELTO_OBSERVABLE(ExpenseRowList, transientRows, setTransientRows, {})
  VELTO_OBSERVABLE(ExpenseIdSet, selectedIds, setSelectedIds, {})
  VELTO_OBSERVABLE(ExpenseChatMessageList, messages, setMessages, {})
  VELTO_OBSERVABLE(bool, isLoadingList, setIsLoadingList, false)
  // Whether the last load of the pending invoices failed.
  VELTO_OBSERVABLE(bool, listLoadFailed, setListLoadFailed, false)
  VELTO_OBSERVABLE(bool, isSubmitting, setIsSubmitting, false)
  VELTO_OBSERVABLE(OptionalExpenseText, errorMessage, setErrorMessage, std::nullopt)
  VELTO_OBSERVABLE(OptionalBillForm, form, setForm, std::nullopt)
  VELTO_OBSERVABLE(bool, showPreview, setShowPreview, false)
  VELTO_OBSERVABLE(int, tenantGeneration, setTenantGeneration, 0)

 public:
  // The presigned upload the invoice files go through.
  ExpenseUploadsPort uploads{"expense.uploads"};

  void loadPendingInvoices();
  // Asks for invoice files in the open panel and uploads the chosen ones.
  void pickAndUploadInvoices();
  void uploadInvoiceFiles(const QList<QUrl>& files);
  void markRowFailed(const QString& rowId, const QString& reason);
  // Removes every upload row with `rowId`.
  void removeRow(const QString& rowId);
  void toggleSelection(const QString& invoiceId);
  void deleteInvoice(const QString& invoiceId);
  void handleChatInput(const QString& text);
  void appendAssistantMessage(const QString& text);
  void startFromSelection();
  void buildBill(const QStringList& invoiceIds);
  void confirmBill(const BillForm& form, bool isAutoPass);
  // The options of a remote field or the patch of an autofill; the completion runs on the main
  // thread, never inside this call.
  void fetchOptions(const QString& source, const QMap<QString, QString>& params,
                    OptionsCompletion completion);
  void resetForAccountChange();
  void resetForTenantChange() override { resetForAccountChange(); }

  // The error shown is that of a request that got no answer of the service's (it failed on its
  // way, timed out, or came back as no reply envelope), and retryFailedRequest() sends it again.
  bool canRetryFailedRequest() const;
  // Sends the failed request again, as it was; nothing unless canRetryFailedRequest().
  void retryFailedRequest();

  // The common request of the expense endpoints: "<api base>/client/expense<path>".
  void sendRequest(const QString& path, const QString& method,
                   const std::optional<QJsonObject>& body, DataCompletion completion);

 private:
  void uploadOne(const QUrl& file);
  void requestTicket(const QString& rowId, const QString& fileName, const QByteArray& bytes,
                     const QString& suffix, const OwnerStamp& owner);
  void recognise(const QString& rowId, const QString& fileName, const QString& mimeType,
                 const QString& ossUrl, const OwnerStamp& owner);
  void applyRecognition(const QString& rowId, const QJsonValue& data);
  // Whether a reply of `owner` may still change the state; logs a dropped one.
  bool owns(const OwnerStamp& owner, const QString& what) const;
  // Calls `completion` with `error` from the event loop.
  void failLater(DataCompletion completion, const QString& error);
  // The chat's bubble of the preview being built from `invoiceIds`, then the build.
  void buildBillFor(const QStringList& invoiceIds, const QString& subject);
  // Shows `failure`; `again` (when set) is offered as the retry when the service did not answer.
  void showFailure(const DomainError& failure, std::function<void()> again);

  Environment env_;
  // The bubble of the preview the shown form came from (its message id and the invoices it
  // names): it says it is done once that form is submitted.
  struct PreviewBubble {
    QString messageId;
    QString subject;
  };
  std::optional<PreviewBubble> previewBubble_;
  // The request whose failure is shown, while it can be sent again.
  struct FailedRequest {
    QString error;
    std::function<void()> again;
  };
  std::optional<FailedRequest> failedRequest_;
};
