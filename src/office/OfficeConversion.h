#pragma once

#include "office/OfficeOutcome.h"

#include <QByteArray>
#include <QObject>

#include <deque>
#include <functional>

class QNetworkAccessManager;
class QNetworkRequest;

// Legacy .doc and .xls files become .docx and .xlsx packages through the service before the
// editor opens them; the file on disk is never touched. One conversion talks to the service at
// a time across the app (the gate); the others wait their turn in order. Main thread.
class OfficeConversion : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(OfficeOutcome<QByteArray>)>;
  // Cancels one conversion: `done` is not called any more, an upload in flight is aborted and
  // a turn still waiting for the gate passes it on at once.
  using Cancel = std::function<void()>;

  OfficeConversion(QNetworkAccessManager& network, QObject* parent = nullptr);

  // The converted package, or the bytes unchanged when the path is not .doc or .xls.
  // `applyHeaders` puts the service client's common headers on the upload; `progress` hears
  // the status text when the upload starts.
  Cancel convert(const QByteArray& bytes, const QString& path, const QString& apiBaseURL,
               std::function<void(QNetworkRequest&)> applyHeaders,
               std::function<void(const QString&)> progress, Done done);

  // The gate: `turn` runs once this caller holds it (queued, never inside the call).
  void acquire(std::function<void()> turn);
  // Hands the gate to the oldest waiter, or frees it.
  void release();

  // The text of a failed reply: the service's own message, or the status's text.
  static QString failureText(int status, const QByteArray& body);

 private:
  QNetworkAccessManager& network_;
  bool held_ = false;
  std::deque<std::function<void()>> waiting_;
};
