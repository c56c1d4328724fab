#pragma once

#include <QDateTime>
#include <QString>

// Where a Feishu QR-code login stands; the login panel draws itself from this and the image.
// Two values are equal when they are the same case with equal payloads.
class FeishuQRLoginStatus {
 public:
  enum class Kind { waitingForScan, failed, idle, loading, scanning, success, expired };

  FeishuQRLoginStatus() = default;

  // The QR code shows and the service waits for the scan until `expiresAt`.
  static FeishuQRLoginStatus waitingForScan(const QDateTime& expiresAt);
  // The login failed; `message` is shown to the user.
  static FeishuQRLoginStatus failed(const QString& message);
  static FeishuQRLoginStatus idle() { return FeishuQRLoginStatus(Kind::idle); }
  static FeishuQRLoginStatus loading() { return FeishuQRLoginStatus(Kind::loading); }
  static FeishuQRLoginStatus scanning() { return FeishuQRLoginStatus(Kind::scanning); }
  static FeishuQRLoginStatus success() { return FeishuQRLoginStatus(Kind::success); }
  static FeishuQRLoginStatus expired() { return FeishuQRLoginStatus(Kind::expired); }

  Kind kind() const { return kind_; }
  // Only meaningful in their own case; empty in the others.
  const QDateTime& expiresAt() const { return expiresAt_; }
  const QString& message() const { return message_; }

  friend bool operator==(const FeishuQRLoginStatus&, const FeishuQRLoginStatus&) = default;

 private:
  explicit FeishuQRLoginStatus(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::idle;
  QDateTime expiresAt_;
  QString message_;
};
