#include "chat/composer/AttachmentPreviewCard.h"

#include "chat/ui/AttachmentKind.h"
#include "ui/AppFont.h"
#include "ui/ComposerColors.h"
#include "ui/Formatting.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr int kCardHeight = 56;
constexpr int kTile = 34;
constexpr int kPadX = 10;
constexpr int kSpacing = 10;
constexpr int kTextMax = 150;
constexpr int kTextTrailing = 12;
constexpr int kRemove = 16;
constexpr int kRemoveInset = 4;

// The remove button: a white cross on a dark disc, darker while the card is hovered.
class RemoveBadge : public QToolButton {
 public:
  RemoveBadge(const AttachmentPreviewCard& card, QWidget* parent)
      : QToolButton(parent), card_(card) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const ComposerColors& colours = ComposerColors::light();  // one disc over any picture
    painter.setBrush(card_.hovered() ? colours.removeDiscHovered : colours.removeDisc);
    painter.drawEllipse(QRectF(rect()));
    Icons::paint(painter, QStringLiteral("xmark"), QRectF(rect()).adjusted(4, 4, -4, -4), Qt::white,
                 3.5);
  }

 private:
  const AttachmentPreviewCard& card_;
};

}  // namespace

QString AttachmentPreviewCard::detailText(const MessageImage& image) {
  const QString label = attachmentKindLabel(classifyAttachmentKind(image.fileName, image.mimeType));
  const qint64 size = !image.data.isEmpty() ? image.data.size() : image.remoteSize.value_or(0);
  if (size <= 0) return label;
  return label + QStringLiteral(" · ") + Formatting::byteCount(size);
}

QString AttachmentPreviewCard::titleText(const MessageImage& image) {
  if (image.fileName) return *image.fileName;
  return attachmentKindLabel(classifyAttachmentKind(std::nullopt, image.mimeType));
}

AttachmentPreviewCard::AttachmentPreviewCard(const MessageAttachment& attachment,
                                             ThemeManager& theme, std::function<void()> onRemove,
                                             QWidget* parent)
    : QWidget(parent),
      attachment_(attachment),
      theme_(theme),
      remove_(new RemoveBadge(*this, this)) {
  hover_ = HoverFade::following(this, 0);
  connect(hover_, &HoverFade::hoveringChanged, remove_, qOverload<>(&QWidget::update));
  const MessageImage& image = attachment_.image;
  if (isThumbnail()) {
    setFixedSize(kCardHeight, kCardHeight);
  } else {
    setFixedSize(kPadX + kTile + kSpacing + textColumnWidth() + kTextTrailing + kPadX, kCardHeight);
  }
  setToolTip(image.localPath.value_or(image.fileName.value_or(
      attachmentKindLabel(classifyAttachmentKind(std::nullopt, image.mimeType)))));
  remove_->setToolTip(QStringLiteral("移除附件"));
  remove_->setFixedSize(kRemove, kRemove);
  remove_->setCursor(Qt::PointingHandCursor);
  connect(remove_, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] {
    if (onRemove) onRemove();
  });
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

int AttachmentPreviewCard::textColumnWidth() const {
  // A little slack: the painter may round the advances differently at a higher pixel ratio.
  return std::min(
      kTextMax,
      attachmentCardTextAdvance(titleText(attachment_.image), detailText(attachment_.image)) + 2);
}

void AttachmentPreviewCard::resizeEvent(QResizeEvent*) {
  remove_->move(width() - kRemove - kRemoveInset, kRemoveInset);
}

void AttachmentPreviewCard::paintEvent(QPaintEvent*) {
  const Theme& colours = theme_.currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath frame;
  frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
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
    painter.fillPath(frame, withOpacity(colours.text, 0.05));
    const AttachmentKind kind =
        classifyAttachmentKind(attachment_.image.fileName, attachment_.image.mimeType);
    const QRectF tile(kPadX, (height() - kTile) / 2.0, kTile, kTile);
    QPainterPath tileShape;
    tileShape.addRoundedRect(tile, 8, 8);
    painter.fillPath(tileShape, attachmentKindTint(kind));
    Icons::paint(painter, attachmentKindIcon(kind), tile.adjusted(9.5, 9.5, -9.5, -9.5), Qt::white,
                 2.5);

    paintAttachmentCardText(painter, kPadX + kTile + kSpacing, textColumnWidth(), height(),
                            titleText(attachment_.image), detailText(attachment_.image),
                            colours.text, colours.textSecondary);
  }
  painter.setPen(QPen(withOpacity(colours.text, 0.08), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(frame);
}
