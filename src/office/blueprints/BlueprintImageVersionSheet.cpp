#include "office/blueprints/BlueprintImageVersionSheet.h"

#include "office/blueprints/BlueprintWidgets.h"
#include "platform/ReplySizeCap.h"
#include "platform/SharedNetworkSession.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHBoxLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace BlueprintWidgets;

namespace {

QColor secondaryRole(const BlueprintColors& c) {
  return c.secondaryLabel;
}

// The image's download, ended as failed when nothing arrives for this long (a large image that
// keeps arriving is not cut), so the sheet never stays on its loading state.
QNetworkRequest imageRequest(const QUrl& url) {
  QNetworkRequest request(url);
  request.setTransferTimeout(30'000);
  return request;
}

}  // namespace

QString BlueprintImageVersionSheet::fileExtension(const QString& mimeType) {
  if (mimeType.contains(QStringLiteral("png"))) return QStringLiteral("png");
  if (mimeType.contains(QStringLiteral("webp"))) return QStringLiteral("webp");
  return QStringLiteral("jpg");
}

BlueprintImageVersionSheet::BlueprintImageVersionSheet(BlueprintImageVersion image,
                                                       Environment environment, QWidget* parent)
    : KitSheet(QStringLiteral("图片版预览"),
               {.width = 0,
                .resizable = true,
                .least = QSize(0, 0),
                .padding = 0,
                .spacing = 0,
                .modality = Qt::ApplicationModal},
               parent),
      image_(std::move(image)),
      env_(std::move(environment)),
      network_(new QNetworkAccessManager(this)) {
  QVBoxLayout* column = this->column();

  auto* header = new QHBoxLayout;
  header->setContentsMargins(18, 14, 18, 14);
  header->addWidget(label(
      QStringLiteral("图片版预览"), appFont(14, QFont::DemiBold),
      [](const BlueprintColors& c) { return c.label; }, this));
  header->addStretch();
  auto* close = new KitSymbolButton(this);
  close->setText(QStringLiteral("关闭"));
  close->setLookSource([] {
    return filledLook({}, 0, appFont(13), BlueprintColors::current().secondaryLabel,
                      Qt::transparent, 4, 24);
  });
  connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  header->addWidget(close);
  column->addLayout(header);
  column->addWidget(divider(this));

  area_ = new QStackedWidget(this);
  area_->setMinimumSize(760, 420);
  picture_ = new QLabel(area_);
  picture_->setAlignment(Qt::AlignCenter);
  picture_->setContentsMargins(20, 20, 20, 20);
  auto* failure = new QWidget(area_);
  auto* failureColumn = new QVBoxLayout(failure);
  failureColumn->addStretch();
  failureSymbol_ = new QLabel(failure);
  failureText_ = label({}, appFont(13), secondaryRole, failure);
  failureColumn->addWidget(failureSymbol_, 0, Qt::AlignHCenter);
  failureColumn->addSpacing(10);
  failureColumn->addWidget(failureText_, 0, Qt::AlignHCenter);
  failureColumn->addStretch();
  auto* loading = label(QStringLiteral("正在加载图片版…"), appFont(13), secondaryRole, area_);
  loading->setAlignment(Qt::AlignCenter);
  area_->addWidget(picture_);
  area_->addWidget(failure);
  area_->addWidget(loading);
  column->addWidget(area_, 1);
  column->addWidget(divider(this));

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(18, 12, 18, 12);
  footer->setSpacing(10);
  auto* save = new KitSymbolButton(this);
  save->setText(QStringLiteral("保存图片"));
  save->setLookSource([] {
    const BlueprintColors colours = BlueprintColors::current();
    return filledLook(QStringLiteral("arrow.down.circle"), 12, appFont(12, QFont::Medium),
                      colours.onAccent, colours.purple, 12, 28);
  });
  connect(save, &QAbstractButton::clicked, this, &BlueprintImageVersionSheet::saveImage);
  footer->addWidget(save);
  if (image_.remoteURL) {
    auto* copy = new KitSymbolButton(this);
    copy->setText(QStringLiteral("复制链接"));
    copy->setLookSource([] {
      const BlueprintColors colours = BlueprintColors::current();
      return filledLook(QStringLiteral("link"), 12, appFont(12, QFont::Medium), colours.label,
                        colours.controlBackground, 12, 28, colours.separator);
    });
    connect(copy, &QAbstractButton::clicked, this, &BlueprintImageVersionSheet::copyLink);
    footer->addWidget(copy);
  }
  footer->addStretch();
  message_ = label({}, appFont(12), secondaryRole, this);
  footer->addWidget(message_);
  column->addLayout(footer);

  if (image_.remoteURL) {
    area_->setCurrentIndex(2);
    state_ = QStringLiteral("loading");
    QNetworkReply* reply = network_->get(imageRequest(*image_.remoteURL));
    ReplySizeCap::apply(reply, ReplySizeCap::imageMaxBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
      reply->deleteLater();
      const QByteArray bytes =
          reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
      if (QImage::fromData(bytes).isNull())
        showFailure(QStringLiteral("exclamationmark.triangle"), QStringLiteral("图片加载失败"));
      else
        showPreview(bytes);
    });
  } else if (image_.imageData && !QImage::fromData(*image_.imageData).isNull()) {
    showPreview(*image_.imageData);
  } else {
    showFailure(QStringLiteral("photo"), QStringLiteral("没有可预览的图片"));
  }
}

QString BlueprintImageVersionSheet::previewState() const {
  return state_;
}

void BlueprintImageVersionSheet::showPreview(const QByteArray& bytes) {
  const QImage image = QImage::fromData(bytes);
  picture_->setPixmap(
      QPixmap::fromImage(image).scaled(720, 380, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  area_->setCurrentIndex(0);
  state_ = QStringLiteral("image");
}

void BlueprintImageVersionSheet::showFailure(const QString& symbol, const QString& text) {
  failureSymbol_->setPixmap(
      Icons::pixmap(symbol, BlueprintColors::current().secondaryLabel, 28, devicePixelRatioF()));
  failureText_->setText(text);
  area_->setCurrentIndex(1);
  state_ = text;
}

void BlueprintImageVersionSheet::setSaveMessage(const QString& text) {
  saveMessage_ = text;
  message_->setText(text);
}

namespace {

// Writes the bytes as they are and reveals the file; whether it was written.
bool writeAndReveal(const QString& path, const QByteArray& bytes,
                    const std::function<void(const QString&)>& reveal) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
    return false;
  file.close();
  if (reveal) reveal(path);
  return true;
}

}  // namespace

void BlueprintImageVersionSheet::writeBytes(const QString& path, const QByteArray& bytes) {
  setSaveMessage(writeAndReveal(path, bytes, env_.reveal) ? QStringLiteral("✓ 已保存")
                                                          : QStringLiteral("✕ 保存失败"));
}

void BlueprintImageVersionSheet::saveImage() {
  const QString path =
      env_.savePath(this, QStringLiteral("blueprint-image.") + fileExtension(image_.mimeType));
  if (path.isEmpty()) return;
  if (image_.imageData) {
    writeBytes(path, *image_.imageData);
    return;
  }
  if (!image_.remoteURL) {
    setSaveMessage(QStringLiteral("✕ 保存失败"));
    return;
  }
  // The download belongs to the shared session, not to the sheet: closed meanwhile, the sheet
  // loses only the outcome's text, and the file is still written and revealed.
  QNetworkReply* reply = sharedNetworkSession().get(imageRequest(*image_.remoteURL));
  ReplySizeCap::apply(reply, ReplySizeCap::imageMaxBytes);
  connect(reply, &QNetworkReply::finished, reply,
          [self = QPointer(this), reply, path, reveal = env_.reveal] {
            reply->deleteLater();
            const QByteArray bytes =
                reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
            const bool written = !bytes.isEmpty() && writeAndReveal(path, bytes, reveal);
            if (!self) return;  // the picture is saved even when the sheet has closed
            self->setSaveMessage(bytes.isEmpty() ? QStringLiteral("✕ 下载失败")
                                 : written       ? QStringLiteral("✓ 已保存")
                                                 : QStringLiteral("✕ 保存失败"));
          });
}

void BlueprintImageVersionSheet::copyLink() {
  if (image_.remoteURL)
    QApplication::clipboard()->setText(image_.remoteURL->toString(QUrl::FullyEncoded));
}
