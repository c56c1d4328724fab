#include "features/assets/AssetPreview.h"

#include "core/AppLogger.h"
#include "features/assets/AssetFetch.h"
#include "platform/FinishedReplyBody.h"
#include "platform/PlainWebRequest.h"
#include "platform/ReplySizeCap.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QDir>
#include <QMediaPlayer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

const QString kMissingAddress = QStringLiteral("产物文件地址暂时取不到");

QString upperUuid() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QMediaPlayer* makeAudioVideoPlayer(const QUrl& url, QObject* parent) {
  auto* player = new QMediaPlayer(parent);
  player->setAudioOutput(new QAudioOutput(player));
  player->setSource(url);
  return player;
}

}  // namespace

AssetPreview::AssetPreview(QNetworkAccessManager& network, QString temporaryRoot,
                           PlayerMaker makePlayer, QObject* parent)
    : QObject(parent),
      network_(network),
      temporaryRoot_(std::move(temporaryRoot)),
      makePlayer_(makePlayer ? std::move(makePlayer) : PlayerMaker(makeAudioVideoPlayer)) {
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &AssetPreview::removeDownloads);
}

AssetPreview::~AssetPreview() {
  removeDownloads();
}

QString AssetPreview::keptExtension(const QString& title) {
  static const QRegularExpression shortRun(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
  const QString last = title.section(u'/', -1);
  const qsizetype dot = last.lastIndexOf(u'.');
  if (dot <= 0) return {};  // a leading dot names a hidden file
  const QString extension = last.mid(dot + 1);
  return shortRun.match(extension).hasMatch() ? extension : QString();
}

void AssetPreview::stopRunning() {
  if (QNetworkReply* running = task_) {
    task_ = nullptr;
    running->abort();
  }
  if (QMediaPlayer* playing = player_) {
    player_ = nullptr;
    playing->pause();
    playing->deleteLater();
    Q_EMIT playerChanged();
  }
}

void AssetPreview::load(const AssetItem& item) {
  ++token_;
  stopRunning();
  removeDownloads();
  const AssetPreviewRoute chosen =
      AssetPreviewRoute::resolve(item.kind, item.thumbUrl, item.outputUrl);
  setItem(item);
  setRoute(chosen);
  // Only web addresses are fetched or played.
  const std::optional<QUrl> address = AssetFetch::webAddress(item.outputUrl);
  switch (chosen.which) {
    case AssetPreviewRoute::Case::refuse:
      setContent(AssetPreviewContent::failed(chosen.reason));
      break;
    case AssetPreviewRoute::Case::cloudDoc:
    case AssetPreviewRoute::Case::report:
      setContent(AssetPreviewContent::failed(QStringLiteral("这类产物应由独立窗口打开（route=") +
                                             chosen.caseName() + QStringLiteral("）")));
      break;
    case AssetPreviewRoute::Case::image:
    case AssetPreviewRoute::Case::download:
      setContent(AssetPreviewContent::loading());
      if (address)
        fetch(*address,
              chosen.which == AssetPreviewRoute::Case::image ? Ending::image : Ending::download);
      else
        setContent(AssetPreviewContent::failed(kMissingAddress));
      break;
    case AssetPreviewRoute::Case::stream:
      if (!address) {
        setContent(AssetPreviewContent::failed(kMissingAddress));
        return;
      }
      player_ = makePlayer_(*address, this);
      Q_EMIT playerChanged();
      setContent({AssetPreviewContent::Case::stream, {}, *address, {}});
      if (player_) player_->play();
      break;
  }
  AppLogger::shared().log(QStringLiteral("AssetPreview"),
                          QStringLiteral("预览 kind=") + item.kind + QStringLiteral(" refId=") +
                              item.refId + QStringLiteral(" route=") + chosen.logText());
}

void AssetPreview::close() {
  ++token_;
  stopRunning();
  setItem(std::nullopt);
  setRoute(std::nullopt);
  setContent(AssetPreviewContent::idle());
  removeDownloads();
}

void AssetPreview::fetch(const QUrl& url, Ending ending) {
  QNetworkRequest request = plainWebRequest(url);
  // A host that stops sending ends the preview as failed instead of loading for ever; a large
  // file that keeps arriving is not cut.
  request.setTransferTimeout(fetchStallTimeoutMs);
  QNetworkReply* reply = network_.get(request);
  ReplySizeCap::apply(reply,
                      ending == Ending::image ? ReplySizeCap::imageMaxBytes : downloadMaxBytes);
  task_ = reply;
  const quint64 token = token_;
  connect(reply, &QNetworkReply::finished, this,
          [this, reply, ending, token] { finishFetch(reply, ending, token); });
}

void AssetPreview::finishFetch(QNetworkReply* reply, Ending ending, quint64 token) {
  reply->deleteLater();
  if (token != token_ || !item()) return;
  if (task_ == reply) task_ = nullptr;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const std::optional<QString> tooLarge = ReplySizeCap::failure(reply);
  QString message;
  QByteArray data;
  if (tooLarge) {
    message = QStringLiteral("取不到文件：") + *tooLarge;
  } else if (!status.isValid() && reply->error() == QNetworkReply::OperationCanceledError) {
    // A stop of ours moved the token first; one cancelled otherwise passed its deadline.
    message = QStringLiteral("取不到文件：请求超时");
  } else if (!status.isValid() && reply->error() != QNetworkReply::NoError) {
    message = QStringLiteral("取不到文件：") + reply->errorString();
  } else {
    data = status.toInt() == 200 ? finishedReplyBody(reply) : QByteArray();
    if (data.isEmpty()) message = QStringLiteral("取不到文件（HTTP %1）").arg(status.toInt());
  }
  if (!message.isEmpty()) {
    setContent(AssetPreviewContent::failed(message));
    return;
  }
  if (ending == Ending::image) {
    const QImage image = QImage::fromData(data);
    if (image.isNull()) {
      setContent(
          AssetPreviewContent::failed(QStringLiteral("这张图解不开（%1 字节）").arg(data.size())));
      return;
    }
    setContent({AssetPreviewContent::Case::image, image, {}, {}});
    return;
  }
  const Written written = writeTemporaryFile(data, *item());
  if (!written.path) {
    setContent(AssetPreviewContent::failed(QStringLiteral("写临时文件失败：") + written.error));
    return;
  }
  setContent({AssetPreviewContent::Case::file, {}, QUrl::fromLocalFile(*written.path), {}});
}

AssetPreview::Written AssetPreview::writeTemporaryFile(const QByteArray& data,
                                                       const AssetItem& item) {
  if (temporaryRoot_.isEmpty()) return {std::nullopt, QStringLiteral("没有可用的临时文件夹")};
  const QString folder =
      QDir(temporaryRoot_).filePath(QStringLiteral("velto-preview-") + upperUuid());
  if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
    return {std::nullopt, qt_error_string(errno)};
  folders_.append(folder);
  QString name = upperUuid();
  if (const QString extension = keptExtension(item.title); !extension.isEmpty())
    name += u'.' + extension;
  const QString path = QDir(folder).filePath(name);
  const int fd = ::open(QFile::encodeName(path).constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {std::nullopt, qt_error_string(errno)};
  qsizetype written = 0;
  while (written < data.size()) {
    const ssize_t step = ::write(fd, data.constData() + written, size_t(data.size() - written));
    if (step < 0 && errno == EINTR) continue;
    if (step <= 0) {
      const QString error = qt_error_string(errno);
      ::close(fd);
      QDir(folder).removeRecursively();
      folders_.removeAll(folder);
      return {std::nullopt, error};
    }
    written += step;
  }
  if (::close(fd) != 0) {
    const QString error = qt_error_string(errno);
    QDir(folder).removeRecursively();
    folders_.removeAll(folder);
    return {std::nullopt, error};
  }
  return {path, {}};
}

void AssetPreview::removeDownloads() {
  for (const QString& folder : std::as_const(folders_)) QDir(folder).removeRecursively();
  folders_.clear();
}
