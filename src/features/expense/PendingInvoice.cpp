#include "features/expense/PendingInvoice.h"

#include "core/JsonRead.h"

#include <QJsonObject>

std::optional<PendingInvoice> PendingInvoice::fromJson(const QJsonObject& object) {
  PendingInvoice invoice;
  invoice.invoiceId = JsonRead::stringOr(object, QStringLiteral("invoiceId"));
  if (invoice.invoiceId.isEmpty()) return std::nullopt;
  invoice.invoiceNumber = JsonRead::stringOr(object, QStringLiteral("invoiceNumber"));
  const QJsonValue amount = object.value(QStringLiteral("totalAmount"));
  if (amount.isString())
    invoice.totalAmount = amount.toString();
  else if (amount.isDouble())
    invoice.totalAmount = QString::asprintf("%.2f", amount.toDouble());
  invoice.original = JsonRead::stringOr(object, QStringLiteral("original"));
  invoice.fileUrl = JsonRead::string(object, QStringLiteral("fileUrl"));
  return invoice;
}
