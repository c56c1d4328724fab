#include "chat/ui/SentAttachmentCard.h"

#include "ui/AppFont.h"
#include "ui/Formatting.h"
#include "ui/Icons.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kCardTile = 32;
constexpr int kCardTextWidth = 150;
constexpr int kCardSpacing = 10;
constexpr int kCardPadX = 10;
constexpr int kCardPadY = 8;
constexpr int kCardTrailing = 14;

}  // namespace

SentAttachmentCard::SentAttachmentCard(const MessageImage& attachment, const ThemeManager& theme,
                                       QWidget* parent)
    : QWidget(parent),
      attachment_(attachment),
      theme_(theme),
      kind_(classifyAttachmentKind(attachment.fileName, attachment.mimeType)) {
  setToolTip(helpText());
  setAttribute(Qt::WA_Hover);
  setAccessibleName(canOpen() ? QStringLiteral("打开附件 ") + attachmentKindLabel(kind_)
                              : QStringLiteral("附件 ") + attachmentKindLabel(kind_) +
                                    QStringLiteral("（无法打开）"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool SentAttachmentCard::canOpen() const {
  return (attachment_.localPath && !attachment_.localPath->isEmpty()) ||
         !attachment_.data.isEmpty();
}

QString SentAttachmentCard::title() const {
  if (attachment_.fileName) return *attachment_.fileName;
  return attachmentKindLabel(classifyAttachmentKind(std::nullopt, attachment_.mimeType));
}

QString SentAttachmentCard::detailText() const {
  const qint64 size =
      attachment_.data.size() >= 1 ? attachment_.data.size() : attachment_.remoteSize.value_or(0);
  const QString label = attachmentKindLabel(kind_);
  if (size < 1) return label;
  return label + QStringLiteral(" · ") + Formatting::byteCount(size);
}

QString SentAttachmentCard::helpText() const {
  if (attachment_.localPath && !attachment_.localPath->isEmpty())
    return QStringLiteral("点击打开本机文件：") + *attachment_.localPath;
  if (canOpen()) return QStringLiteral("点击打开（本地副本）");
  return QStringLiteral("这个附件的云端副本缺失，无法打开");
}

QString SentAttachmentCard::trailingSymbol() const {
  return canOpen() ? QStringLiteral("arrow.up.forward.square")
                   : QStringLiteral("exclamationmark.triangle");
}

QSize SentAttachmentCard::sizeHint() const {
  const int textWidth = qMin(kCardTextWidth, attachmentCardTextAdvance(title(), detailText()) + 1);
  const int height = qMax(kCardTile, attachmentCardTextHeight());
  return {kCardPadX * 2 + kCardTile + kCardSpacing + textWidth + kCardSpacing + kCardTrailing,
          kCardPadY * 2 + height};
}

void SentAttachmentCard::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  if (!canOpen()) return;
  hovered_ = true;
  setCursor(Qt::PointingHandCursor);
  update();
}

void SentAttachmentCard::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (!hovered_) return;
  hovered_ = false;
  unsetCursor();
  update();
}

void SentAttachmentCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      canOpen())
    Q_EMIT openRequested(attachment_);
}

void SentAttachmentCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool dark = theme_.isDarkMode();
  const QColor label = theme_.currentTheme().text;
  const QColor secondary = theme_.currentTheme().textSecondary;
  painter.setOpacity(canOpen() ? 1.0 : 0.6);

  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(withOpacity(label, hovered_ ? 0.22 : 0.10), 1));
  painter.setBrush(withOpacity(label, hovered_ ? 0.09 : 0.05));
  painter.drawRoundedRect(frame, 12, 12);

  const QRectF tile(kCardPadX, (height() - kCardTile) / 2.0, kCardTile, kCardTile);
  painter.setPen(Qt::NoPen);
  painter.setBrush(attachmentKindTint(kind_));
  painter.drawRoundedRect(tile, 8, 8);
  Icons::paint(painter, attachmentKindIcon(kind_), tile.adjusted(9, 9, -9, -9), Qt::white);

  const int textLeft = kCardPadX + kCardTile + kCardSpacing;
  const int textWidth = width() - textLeft - kCardSpacing - kCardTrailing - kCardPadX;
  paintAttachmentCardText(painter, textLeft, textWidth, height(), title(), detailText(), label,
                          secondary);

  const QColor trailing = !canOpen() ? withOpacity(SystemColors::forDarkMode(dark).orange, 0.7)
                          : hovered_ ? withOpacity(label, 0.75)
                                     : withOpacity(secondary, 0.45);
  Icons::paint(painter, trailingSymbol(),
               QRectF(width() - kCardPadX - kCardTrailing + 1, (height() - 12) / 2.0, 12, 12),
               trailing);
}
