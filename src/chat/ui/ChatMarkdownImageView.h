#pragma once

#include "state/MessageImage.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class ChatImageCache;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;

// One image that chat Markdown refers to by address, drawn within a maximum edge. A cached
// image shows at once; otherwise the view downloads it once, keeps it in the cache and shows
// it. An address that cannot be parsed, an empty or undecodable reply and a transport error
// show "图片加载失败，点击在浏览器打开", whose click opens the address with the default
// application.
class ChatMarkdownImageView : public QWidget {
  Q_OBJECT

 public:
  using OpenURL = std::function<void(const QUrl& url)>;

  ChatMarkdownImageView(const QString& url, qreal maxEdge, ChatImageCache& cache,
                        QNetworkAccessManager& session, OpenURL openURL, QWidget* parent = nullptr);
  ~ChatMarkdownImageView() override;

  const QString& url() const { return url_; }
  qreal maxEdge() const { return maxEdge_; }
  const std::optional<MessageImage>& image() const { return image_; }
  bool failed() const { return failed_; }

  // Opens the address with the default application; nothing for an invalid address.
  void openURL();

 Q_SIGNALS:
  // The image showed or the load failed.
  void loadFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load();
  void finishDownload(QNetworkReply* reply);
  void fail();
  void show(const MessageImage& image);

  QString url_;
  qreal maxEdge_;
  ChatImageCache& cache_;
  QNetworkAccessManager& session_;
  OpenURL openURL_;
  std::optional<MessageImage> image_;
  bool failed_ = false;
  QLabel* picture_;
  QLabel* placeholder_;
  QNetworkReply* reply_ = nullptr;
};
