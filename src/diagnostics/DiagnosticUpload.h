#pragma once

#include "diagnostics/SupportBundle.h"

#include <QObject>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

class IncidentRecorder;
class QNetworkAccessManager;
class ServerlessAPIClient;

// The one-click diagnostic report: packs the support bundle into a temporary zip, asks the
// service for an https upload slot, PUTs the zip there with no credential of ours, registers it
// and records one incident. One upload at a time in the app; a change of the signed-in
// identity at any step stops it, so nothing is filed under another account.
class DiagnosticUpload : public QObject {
  Q_OBJECT

 public:
  struct Identity {
    std::optional<QString> token;
    std::optional<QString> tenantCode;
    std::optional<QString> userUnionId;
    bool operator==(const Identity&) const = default;
  };
  struct Environment {
    SupportBundle& bundle;
    ServerlessAPIClient& api;
    QNetworkAccessManager& network;
    IncidentRecorder& incidents;
    std::function<Identity()> identity;
  };
  struct Result {
    QString objectKey;
    std::optional<QString> logId;
  };
  // The result, or the text to show the user.
  using Completion = std::function<void(const std::optional<Result>&, const QString& error)>;

  static constexpr int putTimeoutMSecs = 120'000;

  explicit DiagnosticUpload(Environment environment, QObject* parent = nullptr);

  // Progress texts and the one completion come on the main thread.
  void uploadBundle(std::function<void(const QString&)> progress, Completion completion);

  static QString putFailedText(int status);

 private:
  struct Run;
  void fail(const std::shared_ptr<Run>& run, const QString& error);
  void finish(const std::shared_ptr<Run>& run);
  bool identityChanged(const std::shared_ptr<Run>& run, const QString& error);
  void requestSlot(const std::shared_ptr<Run>& run);
  void put(const std::shared_ptr<Run>& run, const QString& url, const QString& objectKey);
  void registerUpload(const std::shared_ptr<Run>& run, const QString& objectKey);

  Environment env_;
  std::mutex lock_;
  bool busy_ = false;
};
