#pragma once

#include <QString>

#include <optional>

class QJsonObject;

// A recognised invoice waiting for reimbursement, as the pending list reply names it.
struct PendingInvoice {
  QString invoiceId;
  QString invoiceNumber;
  QString totalAmount;
  QString original;
  std::optional<QString> fileUrl;

  // None without a non-empty "invoiceId"; a numeric "totalAmount" is shown with two decimals.
  static std::optional<PendingInvoice> fromJson(const QJsonObject& object);

  bool operator==(const PendingInvoice&) const = default;
};
