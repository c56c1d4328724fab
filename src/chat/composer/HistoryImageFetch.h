#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class ComposerModel;
class QNetworkAccessManager;
class QUrl;

// A design-history image picked for the composer: downloaded as a plain request and added to
// the pending attachments, bound to the skill slot it was picked for. The address comes from
// the service's data, so it is fetched only over https (plain http only from the service's own
// hosts) and never with the app's cookies or credentials. A download that ends after a
// sign-out, a tenant switch or a switch to another session adds nothing. Main thread.
class HistoryImageFetch : public QObject {
  Q_OBJECT

 public:
  // Images above this are not downloaded.
  static constexpr qint64 byteCap = 50 * 1024 * 1024;

  struct Environment {
    QNetworkAccessManager& session;
    ComposerModel& composer;
    // Hosts of the service's own endpoints (lower-case).
    std::function<QStringList()> serviceHosts;
  };

  explicit HistoryImageFetch(Environment environment, QObject* parent = nullptr);

  static bool isAllowedAddress(const QUrl& url, const QStringList& serviceHosts);
  // The reply's type when it is an image type, else "image/png".
  static QString imageMimeType(const QString& replyType);

  // The slot the picker was opened for; taken by the next download.
  std::optional<QString> pickingSlot;

  // The picker's choice; an invalid or refused address adds nothing.
  void downloadPicked(const QString& urlText);

 Q_SIGNALS:
  // A download ended (added or not), for the views and tests.
  void finished(bool added);

 private:
  Environment env_;
};
