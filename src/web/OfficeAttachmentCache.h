#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QUrl;

// The cache key of a file a page asks the app to open: a SHA-256 hex digest of the account
// scope, the address without its fragment and the object store's temporary credentials (which
// change on every signing), the reference id and the name.
QString officeAttachmentCacheKey(const QUrl& url, const QString& name, const QString& refId,
                                 const QString& accountScope);

// How long an attachment download may go without data, and how long it may take in all.
struct OfficeDownloadTimes {
  std::chrono::milliseconds stalled{30'000};
  std::chrono::milliseconds whole{120'000};
};

// Local copies of the files pages ask the app to open (chat attachments, library previews): one
// download per key, joined by every caller that asks while it runs, kept for later callers while
// the copy exists on disk. Only a 2xx answer from an http(s) address within the limit counts;
// each copy lands in its own private "velto-office-<UUID>" folder under `folder`. Main thread.
class OfficeAttachmentCache : public QObject {
  Q_OBJECT

 public:
  // The local path, or the user text of why not.
  using Done = std::function<void(const std::optional<QString>& path, const QString& error)>;

  OfficeAttachmentCache(QNetworkAccessManager& network, QString folder, QObject* parent = nullptr,
                        OfficeDownloadTimes limits = {});

  void file(const QUrl& url, const QString& name, const QString& refId, const QString& accountScope,
            qint64 limit, Done done);

 private:
  QNetworkAccessManager& network_;
  QString folder_;
  OfficeDownloadTimes limits_;
  QHash<QString, QString> files_;
  QHash<QString, QList<Done>> requests_;
};
