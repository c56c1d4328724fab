#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "chat/engine/MessageAttachment.h"

#include <functional>
#include <optional>

class ComposerModel;
class QNetworkAccessManager;
class QNetworkReply;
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

  using Resolved = std::function<void(std::optional<QList<MessageAttachment>>)>;
  // The attachments of a turn with the asset-library images among them downloaded from their
  // stored address, one after the other, each under a new id in its old place; the others are
  // kept as they are. None when any of them is no image, has no allowed address or does not
  // come back as a non-empty 200 reply. `done` runs on the main thread, not at all once this
  // object is gone.
  void resolveAssetImages(const QList<MessageAttachment>& attachments, Resolved done);

 Q_SIGNALS:
  // A download ended (added or not), for the views and tests.
  void finished(bool added);

 private:
  // A GET of `url` without the app's cookies or credentials, following only allowed redirects
  // and aborted above byteCap.
  QNetworkReply* plainGet(const QUrl& url, const QStringList& hosts);
  void resolveFrom(QList<MessageAttachment> attachments, qsizetype index, Resolved done);

  Environment env_;
};
