#pragma once

#include "chat/ui/ChatImageNeighbours.h"
#include "state/MessageImage.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class ArrivingReplyBody;
class ChatImageCache;
class ChatImagePreview;
class QLabel;
class KitMenu;
class QNetworkAccessManager;
class QNetworkReply;

// What every image of chat Markdown shares: the cache, the download session, the hosts it
// loads from without asking, the lightbox and the image actions.
struct ChatImageEnvironment {
  ChatImageCache& cache;
  QNetworkAccessManager& session;
  // Opens a web address with the default application.
  std::function<void(const QUrl& url)> openURL;
  // Whether an address loads as soon as it shows; others wait for a click. The app allows
  // the service's own hosts over https (`isServiceImageAddress`).
  std::function<bool(const QUrl& url)> loadsAutomatically;
  ChatImagePreview* preview = nullptr;
  std::function<void(const MessageImage&)> saveImage;
  // An environment given none has its own, unbound.
  std::shared_ptr<ChatImageNeighbours> neighbours = std::make_shared<ChatImageNeighbours>();
};

// One image that chat Markdown refers to by address, drawn within a maximum edge. A cached
// image shows at once; an address of the service's own hosts downloads by itself; any other
// web address shows "外部图片，点击加载" and downloads only when clicked, so an agent's text
// cannot make the app call an outside server unasked (nor through a redirect of its own host).
// Downloads carry no cookies or stored credentials. An address that cannot be parsed, an empty or
// undecodable reply and a transport error show "图片加载失败，点击在浏览器打开". A shown image
// opens the lightbox on a click and has a menu: view, save, copy the link and, for design results,
// the design centre.
class ChatMarkdownImageView : public QWidget {
  Q_OBJECT

 public:
  using OpenURL = std::function<void(const QUrl& url)>;
  enum class Phase { waiting, loading, shown, failed };

  ChatMarkdownImageView(const QString& url, qreal maxEdge, const ChatImageEnvironment& env,
                        QWidget* parent = nullptr);
  ~ChatMarkdownImageView() override;

  // https on one of `serviceHosts` (lower-case), without user information.
  static bool isServiceImageAddress(const QUrl& url, const QStringList& serviceHosts);

  const QString& url() const { return url_; }
  qreal maxEdge() const { return maxEdge_; }
  const std::optional<MessageImage>& image() const { return image_; }
  // The decoded picture it draws; null before the image shows.
  const QImage& picture() const { return shownPicture_; }
  bool failed() const { return phase_ == Phase::failed; }
  Phase phase() const { return phase_; }

  // Opens the address with the default application; nothing for an invalid address.
  void openURL();
  // The click on the waiting placeholder: downloads now.
  void loadNow();
  // The image's menu; none before the image shows. The caller owns it.
  KitMenu* makeMenu(QWidget* parent);

 Q_SIGNALS:
  // The image showed or the load failed.
  void loadFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load();
  void finishDownload(QNetworkReply* reply, ArrivingReplyBody* body);
  void fail();
  // Decodes `image` within the edge off the main thread, then shows it.
  void decodeAndShow(const MessageImage& image);
  void show(const MessageImage& image, const QImage& picture);

  QString url_;
  qreal maxEdge_;
  const ChatImageEnvironment& env_;
  std::optional<MessageImage> image_;
  QImage shownPicture_;
  Phase phase_ = Phase::loading;
  QLabel* picture_;
  QLabel* placeholder_;
  QLabel* waiting_;
  QNetworkReply* reply_ = nullptr;
  // The user clicked to load: redirects are followed wherever they lead.
  bool userAsked_ = false;
  bool redirectRefused_ = false;
};
