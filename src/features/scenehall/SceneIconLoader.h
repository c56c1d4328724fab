#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QString>

class QNetworkAccessManager;

// The remote icons of scene cards: http(s) addresses only, fetched once each without the
// service's headers (they are plain images of a CDN) and kept for the run. A card asks for its
// icon and repaints when `loaded` names its address; an address that failed is not asked again.
// Main thread.
class SceneIconLoader : public QObject {
  Q_OBJECT

 public:
  explicit SceneIconLoader(QNetworkAccessManager& session, QObject* parent = nullptr);

  // Whether the address may be fetched at all.
  static bool isFetchable(const QString& address);
  // The icon when it has arrived; starts the fetch otherwise.
  QPixmap icon(const QString& address);

 Q_SIGNALS:
  void loaded(const QString& address);

 private:
  QNetworkAccessManager& session_;
  QHash<QString, QPixmap> icons_;
  QSet<QString> requested_;
};
