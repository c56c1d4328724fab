#include "chat/composer/AttachmentPreviewCard.h"

#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

constexpr int kThumbnail = 56;
constexpr int kFileCardWidth = 188;
constexpr int kRemoveSize = 18;

}  // namespace

AttachmentPreviewCard::AttachmentPreviewCard(const MessageAttachment& attachment,
                                             ThemeManager& theme, std::function<void()> onRemove,
                                             QWidget* parent)
    : QWidget(parent), attachment_(attachment), theme_(theme), remove_(new QToolButton(this)) {
  setFixedSize(isThumbnail() ? kThumbnail : kFileCardWidth, kThumbnail);
  remove_->setToolTip(QStringLiteral("移除附件"));
  remove_->setAutoRaise(true);
  remove_->setFixedSize(kRemoveSize, kRemoveSize);
  // Over a picture the cross sits on a dark disc, so it shows on light and dark images alike.
  const QColor cross = isThumbnail() ? QColor(Qt::white) : theme_.currentTheme().textSecondary;
  remove_->setIcon(Icons::icon(QStringLiteral("xmark"), cross, 12));
  remove_->setCursor(Qt::PointingHandCursor);
  connect(remove_, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
    if (onRemove) onRemove();
  });
}

void AttachmentPreviewCard::resizeEvent(QResizeEvent*) {
  remove_->move(width() - kRemoveSize - 2, 2);
}

void AttachmentPreviewCard::paintEvent(QPaintEvent*) {
  const Theme& colours = theme_.currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath frame;
  frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  painter.fillPath(frame, colours.surfaceBackground);
  if (isThumbnail()) {
    painter.save();
    painter.setClipPath(frame);
    const QImage scaled = attachment_.preview->scaled(
        size() * devicePixelRatioF(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QRectF source(QPointF(0, 0), QSizeF(size()) * devicePixelRatioF());
    source.moveCenter(QRectF(scaled.rect()).center());
    painter.drawImage(QRectF(rect()), scaled, source);
    painter.restore();
  } else {
    painter.setPen(colours.textSecondary);
    const QRectF icon(10, (height() - 24) / 2.0, 24, 24);
    Icons::paint(painter, QStringLiteral("doc"), icon, colours.textSecondary);
    const int textLeft = 42;
    const int textWidth = width() - textLeft - kRemoveSize - 4;
    painter.setFont(appFont(12, QFont::Medium));
    painter.setPen(colours.text);
    const QString name = attachment_.image.fileName.value_or(QStringLiteral("文件"));
    painter.drawText(QRect(textLeft, 10, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(painter.font()).elidedText(name, Qt::ElideMiddle, textWidth));
    const qint64 size = attachment_.image.remoteSize.value_or(attachment_.image.data.size());
    if (size > 0) {
      painter.setFont(appFont(11));
      painter.setPen(colours.textSecondary);
      painter.drawText(QRect(textLeft, 30, textWidth, 16), Qt::AlignLeft | Qt::AlignVCenter,
                       Formatting::byteCount(size));
    }
  }
  painter.setPen(QPen(colours.border, 1));
  painter.drawPath(frame);
  if (isThumbnail()) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 120));
    painter.drawEllipse(QRectF(remove_->geometry()).adjusted(1, 1, -1, -1));
  }
}
