#include "account/FeishuQRLoginStatus.h"

FeishuQRLoginStatus FeishuQRLoginStatus::waitingForScan(const QDateTime& expiresAt) {
  FeishuQRLoginStatus status(Kind::waitingForScan);
  status.expiresAt_ = expiresAt;
  return status;
}

FeishuQRLoginStatus FeishuQRLoginStatus::failed(const QString& message) {
  FeishuQRLoginStatus status(Kind::failed);
  status.message_ = message;
  return status;
}
