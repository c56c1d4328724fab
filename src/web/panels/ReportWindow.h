#pragma once

#include "core/Port.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;
class QUrl;
class QWebEngineProfile;
class QWidget;

// The system notifications the pairing approval posts: one titled "Velto" with `text`.
class ReportWindowNotifications {
 public:
  virtual ~ReportWindowNotifications() = default;
  virtual void notify(const QString& text) = 0;
};

class NoReportWindowNotifications : public ReportWindowNotifications {
 public:
  void notify(const QString&) override {}
};

// The cloud documents a clicked link may name: the document's id, and its window.
class ReportWindowCloudDocs {
 public:
  virtual ~ReportWindowCloudDocs() = default;
  virtual std::optional<QString> cloudDocumentIdOfLink(const QUrl& url) = 0;
  virtual void openCloudDocument(const QString& documentId) = 0;
};

// No cloud documents: no link names one, so it opens in the browser.
class NoReportWindowCloudDocs : public ReportWindowCloudDocs {
 public:
  std::optional<QString> cloudDocumentIdOfLink(const QUrl&) override { return std::nullopt; }
  void openCloudDocument(const QString&) override {}
};

// The report windows' neighbours above the web, bound by the wiring.
struct ReportWindowNeighbours {
  Port<ReportWindowNotifications, NoReportWindowNotifications> notifications{
      "reportWindows.notifications"};
  Port<ReportWindowCloudDocs, NoReportWindowCloudDocs> cloudDocs{"reportWindows.cloudDocs"};
};

// What report windows and the pairing approval stand on; the app wires it once.
struct ReportWindowEnvironment {
  // The web profile, asked when a window opens; none where no web engine can start.
  std::function<QWebEngineProfile*()> profile;
  QNetworkAccessManager* network = nullptr;
  std::function<QString()> apiBaseURL;
  // The service client's common headers, the device token's Authorization among them.
  std::function<void(QNetworkRequest&)> applyCommonHeaders;
  // Host domains whose pages a clicked link may open inside the window (whole labels).
  QStringList inViewHosts;
  // The user's default browser.
  std::function<void(const QUrl& url)> openInBrowser;
};

// A finished report of the API server (under "/r/") in a top-level window of its own, one per
// report id, found again by its object name "report-<rid>"; the open-link handler that routes
// clicked links; and the approval of a browser's pairing. Main thread.
class ReportWindows : public QObject {
  Q_OBJECT

 public:
  explicit ReportWindows(ReportWindowEnvironment env, QObject* parent = nullptr);

  // The second non-empty path piece ("/r/<rid>" gives rid), else the whole path.
  static QString reportId(const QUrl& url);
  // A page of the API server's host under "/r/" (scheme and port not compared: routing only).
  static bool isReportLink(const QUrl& url, const QString& apiBase);
  // Whether the report page gets the service's headers: the API base's scheme, host and port.
  static bool receivesDeviceToken(const QUrl& url, const QString& apiBase);
  // The open report window of `rid`, or none.
  static QWidget* findWindow(const QString& rid);

  // Opens the report's window, or brings the open one of the same id to the front unchanged;
  // without a web engine the report goes to the browser and the answer is none.
  QWidget* open(const QUrl& url);
  // A report link opens its window, a cloud-document link its document; true when handled.
  // Anything else goes to the browser and answers false.
  bool openLinkAction(const QUrl& url);
  // Posts the approval of pairing `code` (one path segment) and notifies the outcome.
  void approvePairing(const QString& code);

  const ReportWindowEnvironment& environment() const { return env_; }
  ReportWindowNeighbours& neighbours() { return neighbours_; }

 private:
  ReportWindowEnvironment env_;
  ReportWindowNeighbours neighbours_;
};
