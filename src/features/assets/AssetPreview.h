#pragma once

#include "core/AssetItem.h"
#include "core/ObservableField.h"
#include "features/assets/AssetRecords.h"

#include <QImage>
#include <QMediaPlayer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// What the preview shows.
struct AssetPreviewContent {
  enum class Case { image, stream, file, failed, idle, loading };
  Case which = Case::idle;
  QImage image;     // image
  QUrl url;         // stream: the remote address; file: the local file
  QString message;  // failed

  static AssetPreviewContent idle() { return {}; }
  static AssetPreviewContent loading() { return {Case::loading, {}, {}, {}}; }
  static AssetPreviewContent failed(const QString& why) { return {Case::failed, {}, {}, why}; }

  friend bool operator==(const AssetPreviewContent& a, const AssetPreviewContent& b) {
    return a.which == b.which && a.image.cacheKey() == b.image.cacheKey() && a.url == b.url &&
           a.message == b.message;
  }
};

using OptionalAssetItem = std::optional<AssetItem>;
using OptionalAssetRoute = std::optional<AssetPreviewRoute>;

// The in-app preview of one library item: an image fetched and decoded, audio and video played
// from their address, other files downloaded into a private folder of their own and shown by
// the file view, or why none of it can be. Fetches are plain GETs of http(s) addresses; each
// load and close starts a new token that drops the older fetch's late result. A download's
// folder is removed when the preview closes or is replaced and when the process ends; a
// download is never handed to another program. One per process, main thread.
class AssetPreview : public QObject {
  Q_OBJECT

 public:
  // Makes the player of a streamed item; the app's plays the address, tests count them.
  using PlayerMaker = std::function<QMediaPlayer*(const QUrl& url, QObject* parent)>;
  // A download above this is cut off and shown as a failure (the chat attachment's cap).
  static constexpr qint64 downloadMaxBytes = 80 * 1024 * 1024;
  // How long a fetch may go without progress.
  static constexpr int fetchStallTimeoutMs = 30'000;

  AssetPreview(QNetworkAccessManager& network, QString temporaryRoot, PlayerMaker makePlayer = {},
               QObject* parent = nullptr);
  ~AssetPreview() override;

  VELTO_OBSERVABLE(OptionalAssetItem, item, setItem, std::nullopt)
  VELTO_OBSERVABLE(AssetPreviewContent, content, setContent, {})
  VELTO_OBSERVABLE(OptionalAssetRoute, route, setRoute, std::nullopt)

 public:
  QMediaPlayer* player() const { return player_; }

  // Opens the item's preview in place of any open one.
  void load(const AssetItem& item);
  void close();

  // The folders of downloads still on disk.
  const QStringList& downloadFolders() const { return folders_; }

  // The saved file's extension: the title's, only when it is a short run of letters and digits.
  static QString keptExtension(const QString& title);

 Q_SIGNALS:
  void playerChanged();

 private:
  enum class Ending { image, download };
  void stopRunning();
  void fetch(const QUrl& url, Ending ending);
  void finishFetch(QNetworkReply* reply, Ending ending, quint64 token);
  struct Written {
    std::optional<QString> path;
    QString error;
  };
  // The data in a new private folder of its own.
  Written writeTemporaryFile(const QByteArray& data, const AssetItem& item);
  void removeDownloads();

  QNetworkAccessManager& network_;
  QString temporaryRoot_;
  PlayerMaker makePlayer_;
  QPointer<QNetworkReply> task_;
  QPointer<QMediaPlayer> player_;
  quint64 token_ = 0;
  QStringList folders_;
};
