#pragma once

#include "api/ServiceResponse.h"
#include "core/JsonRead.h"
#include "features/expense/AutoExpenseService.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

// The design service's presigned upload as the expense service sees it: records each ticket
// and answers the ticket's "ossUrl" when the ticket is a success, none otherwise.
class RecordingUploads : public ExpenseUploads {
 public:
  void handleUploadTicket(const ServiceResponse& ticket, const QByteArray& bytes,
                          const QString& mimeType, const OwnerStamp&,
                          Completion completion) override {
    tickets.append(ticket);
    uploaded.append({bytes, mimeType});
    const auto reply = JsonRead::parseObject(ticket.body);
    const QJsonObject data = reply ? reply->value(QStringLiteral("data")).toObject() : QJsonObject();
    const auto ossUrl = JsonRead::string(data, QStringLiteral("ossUrl"));
    completion(ticket.transportError ? std::nullopt : ossUrl);
  }
  QList<ServiceResponse> tickets;
  QList<std::pair<QByteArray, QString>> uploaded;
};

// The expense service over the fake service with a client of its own and recorded uploads.
class ExpenseRig : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    endpoint = std::make_unique<MovableEndpoint>(*client);
    client->setCachedToken(QStringLiteral("tok-1"));
    config->setTenantCode(QStringLiteral("tenant-1"));
    uploads = std::make_shared<RecordingUploads>();
    service = std::make_unique<AutoExpenseService>(AutoExpenseService::Environment{
        .endpoint = *endpoint, .session = session, .config = *config});
    service->uploads.bind(uploads);
  }
  void TearDown() override { service.reset(); }

  static QJsonObject invoice(const QString& id, const QJsonValue& amount = QStringLiteral("10.00"),
                             const QString& original = {}) {
    return QJsonObject{{"invoiceId", id},
                       {"invoiceNumber", "N" + id},
                       {"totalAmount", amount},
                       {"original", original.isEmpty() ? id + QStringLiteral(".pdf") : original}};
  }
  // Scripts a list of `count` invoices "i1".."iN" and loads it.
  void loadInvoices(int count) {
    QJsonArray list;
    for (int index = 1; index <= count; ++index)
      list.append(invoice(QStringLiteral("i") + QString::number(index)));
    fake.on("GET", "/client/expense/invoices", FakeReply::envelope(list));
    service->loadPendingInvoices();
    ASSERT_TRUE(waitUntil([&] { return service->pendingInvoices().size() == count; }));
  }
  QList<RecordedRequest> requestsTo(const QString& path) const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == path) found.append(request);
    return found;
  }
  // Waits until `path` was asked `count` times and the replies settled.
  bool waitForRequestsTo(const QString& path, qsizetype count = 1) {
    return waitUntil([&] { return requestsTo(path).size() >= count; });
  }

  std::unique_ptr<MovableEndpoint> endpoint;
  QNetworkAccessManager session;
  std::shared_ptr<RecordingUploads> uploads;
  std::unique_ptr<AutoExpenseService> service;
};
