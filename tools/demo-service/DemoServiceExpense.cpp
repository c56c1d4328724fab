// The expense assistant's invoices: the scenario's pending list, which a recognised upload adds
// to and a delete or a submitted bill takes from, and a bill preview made of the ticked
// invoices alone, with their total.
#include "DemoServiceAreas.h"
#include "DemoServiceRoutes.h"

#include "support/FakeService.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

const QString kExpense = QStringLiteral("/client/expense");

struct Invoices {
  std::mutex lock;
  QJsonArray pending;      // the list as the app loads it
  QJsonObject billAnswer;  // the scenario's preview, whose invoices and amounts are replaced
  QJsonObject confirmAnswer;
  int nextBill = 1;
  int nextUpload = 1;
};

QString idOf(const QJsonValue& invoice) {
  return invoice.toObject().value(QStringLiteral("invoiceId")).toString();
}

// An amount as the list sends it (a number or its text), as a number; 0 when it is neither.
double amountOf(const QJsonObject& invoice) {
  const QJsonValue amount = invoice.value(QStringLiteral("totalAmount"));
  return amount.isDouble() ? amount.toDouble() : amount.toString().toDouble();
}

QJsonObject field(const QString& key, const QJsonValue& value) {
  return QJsonObject{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}};
}

// The fields of `section` with the one keyed `key` given `value`.
QJsonObject withValue(QJsonObject section, const QString& key, const QJsonValue& value) {
  QJsonArray fields = section.value(QStringLiteral("fields")).toArray();
  for (qsizetype i = 0; i < fields.size(); ++i) {
    QJsonObject entry = fields.at(i).toObject();
    if (entry.value(QStringLiteral("key")).toString() != key) continue;
    entry.insert(QStringLiteral("value"), value);
    fields.replace(i, entry);
  }
  section.insert(QStringLiteral("fields"), fields);
  return section;
}

// The preview of the pending invoices `ids`, in that order; a failure when one is not pending.
FakeReply buildBill(Invoices& invoices, const QJsonArray& ids) {
  const std::lock_guard guard(invoices.lock);
  QJsonArray rows;
  double total = 0;
  for (const QJsonValue& id : ids) {
    const auto found = std::find_if(invoices.pending.begin(), invoices.pending.end(),
                                    [&](const QJsonValue& invoice) { return idOf(invoice) == id; });
    if (found == invoices.pending.end())
      return FakeReply::failure(1, QStringLiteral("有发票已经报销过或被删除了，请刷新列表后重选"));
    const QJsonObject invoice = found->toObject();
    const double amount = amountOf(invoice);
    total += amount;
    // The invoice's id rides along in its row, so the submitted bill says which it covers.
    rows.append(QJsonArray{
        field(QStringLiteral("invoiceId"), id),
        field(QStringLiteral("billType"), invoice.value(QStringLiteral("billType"))),
        field(QStringLiteral("invoiceNumber"), invoice.value(QStringLiteral("invoiceNumber"))),
        field(QStringLiteral("totalAmountTax"), QString::number(amount, 'f', 2))});
  }
  if (rows.isEmpty()) return FakeReply::failure(1, QStringLiteral("没有选中发票"));
  QJsonObject sections = invoices.billAnswer.value(QStringLiteral("sections")).toObject();
  const double rounded = std::round(total * 100) / 100;
  sections.insert(QStringLiteral("billFields"),
                  withValue(sections.value(QStringLiteral("billFields")).toObject(),
                            QStringLiteral("costAmount"), rounded));
  QJsonObject detail = sections.value(QStringLiteral("detailFields")).toObject();
  detail.insert(
      QStringLiteral("fields"),
      QJsonArray{QJsonArray{QJsonObject{{QStringLiteral("key"), QStringLiteral("detailAmount")},
                                        {QStringLiteral("label"), QStringLiteral("金额")},
                                        {QStringLiteral("value"), rounded}}}});
  sections.insert(QStringLiteral("detailFields"), detail);
  QJsonObject invoiceSection = sections.value(QStringLiteral("invoiceFields")).toObject();
  invoiceSection.insert(QStringLiteral("fields"), rows);
  sections.insert(QStringLiteral("invoiceFields"), invoiceSection);
  QJsonObject answer = invoices.billAnswer;
  answer.insert(QStringLiteral("sections"), sections);
  return FakeReply::envelope(answer);
}

// Takes the invoices a submitted bill covers out of the pending list.
FakeReply confirmBill(Invoices& invoices, const QJsonObject& body) {
  QSet<QString> covered;
  const QJsonObject section = body.value(QStringLiteral("sections"))
                                  .toObject()
                                  .value(QStringLiteral("invoiceFields"))
                                  .toObject();
  for (const QJsonValue& row : section.value(QStringLiteral("fields")).toArray())
    for (const QJsonValue& entry : row.toArray())
      if (entry.toObject().value(QStringLiteral("key")).toString() == QLatin1String("invoiceId"))
        covered.insert(entry.toObject().value(QStringLiteral("value")).toString());
  const std::lock_guard guard(invoices.lock);
  QJsonArray kept;
  for (const QJsonValue& invoice : std::as_const(invoices.pending))
    if (!covered.contains(idOf(invoice))) kept.append(invoice);
  if (covered.isEmpty() || kept.size() + covered.size() != invoices.pending.size())
    return FakeReply::failure(1, QStringLiteral("这张报销单里的发票已经报销过了"));
  invoices.pending = kept;
  QJsonObject answer = invoices.confirmAnswer;
  answer.insert(QStringLiteral("billId"),
                QStringLiteral("BX%1%2")
                    .arg(QDate::currentDate().toString(QStringLiteral("yyyyMMdd")))
                    .arg(invoices.nextBill++, 3, 10, QLatin1Char('0')));
  return FakeReply::envelope(answer);
}

}  // namespace

namespace DemoServiceAreas {

void installExpense(FakeService& fake, const QJsonObject& scenario) {
  auto invoices = std::make_shared<Invoices>();
  const auto answer = [&scenario](const char* method, const QString& path) {
    return DemoServiceRoutes::scenarioRoute(scenario, QString::fromLatin1(method), kExpense + path)
        .value(QStringLiteral("envelope"));
  };
  invoices->pending = answer("GET", QStringLiteral("/invoices")).toArray();
  invoices->billAnswer = answer("POST", QStringLiteral("/bill/build-bill")).toObject();
  invoices->confirmAnswer = answer("POST", QStringLiteral("/bill/confirm-bill")).toObject();
  if (invoices->billAnswer.isEmpty()) return;

  // A scenario whose pending list fails keeps that answer, served as its own route.
  const QJsonObject listRoute =
      DemoServiceRoutes::scenarioRoute(scenario, QStringLiteral("GET"), kExpense + "/invoices");
  if (listRoute.value(QStringLiteral("status")).toInt(200) < 400)
    fake.on("GET", kExpense + QStringLiteral("/invoices"), [invoices](const RecordedRequest&) {
      const std::lock_guard guard(invoices->lock);
      return FakeReply::envelope(invoices->pending);
    });
  fake.on("POST", kExpense + QStringLiteral("/invoice/delete"),
          [invoices](const RecordedRequest& request) {
            const QString id = request.json().value(QStringLiteral("invoiceId")).toString();
            const std::lock_guard guard(invoices->lock);
            QJsonArray kept;
            for (const QJsonValue& invoice : std::as_const(invoices->pending))
              if (idOf(invoice) != id) kept.append(invoice);
            invoices->pending = kept;
            return FakeReply::envelope();
          });
  // Each recognised file joins the list as an invoice of its own.
  fake.on("POST", kExpense + QStringLiteral("/invoice/ocr"),
          [invoices](const RecordedRequest& request) {
            const std::lock_guard guard(invoices->lock);
            QJsonArray verdicts;
            for (const QJsonValue& file : request.json().value(QStringLiteral("files")).toArray()) {
              const int number = invoices->nextUpload++;
              invoices->pending.prepend(QJsonObject{
                  {QStringLiteral("invoiceId"), QStringLiteral("inv-upload-%1").arg(number)},
                  {QStringLiteral("invoiceNumber"),
                   QStringLiteral("0453%1").arg(number, 4, 10, QLatin1Char('0'))},
                  {QStringLiteral("totalAmount"), QStringLiteral("268.00")},
                  {QStringLiteral("billType"), QStringLiteral("增值税电子普通发票")},
                  {QStringLiteral("original"),
                   file.toObject().value(QStringLiteral("original")).toString()}});
              verdicts.append(QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
            }
            return FakeReply::envelope(verdicts);
          });
  fake.on("POST", kExpense + QStringLiteral("/bill/build-bill"),
          [invoices](const RecordedRequest& request) {
            return buildBill(*invoices,
                             request.json().value(QStringLiteral("invoiceIds")).toArray());
          });
  fake.on("POST", kExpense + QStringLiteral("/bill/confirm-bill"),
          [invoices](const RecordedRequest& request) {
            return confirmBill(*invoices, request.json());
          });
}

}  // namespace DemoServiceAreas
