#include "ui/HistoryPickerCell.h"

#include "ui/AppFont.h"
#include "ui/HistoryPickerThumb.h"
#include "ui/HoverFade.h"
#include "ui/ThemeManager.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace {

// The cell's rounded shape in the coordinates of `child`.
QPainterPath historyCellShape(const QWidget& child) {
  const QWidget& cell = *child.parentWidget();
  QPainterPath path;
  path.addRoundedRect(QRectF(cell.rect()).translated(-QPointF(child.pos())),
                      HistoryPickerCell::cornerRadius, HistoryPickerCell::cornerRadius);
  return path;
}

// The capability's name on a shade that darkens toward the picture's lower edge.
class HistoryCaption : public QWidget {
 public:
  HistoryCaption(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(historyCellShape(*this));
    QLinearGradient shade(0, height(), 0, 0);
    shade.setColorAt(0, QColor(0, 0, 0, 140));
    shade.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(rect(), shade);
    const QFont font = appFont(10, QFont::Medium);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRect textRect = rect().adjusted(7, 5, -7, -5);
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text_, Qt::ElideRight, textRect.width()));
  }

 private:
  QString text_;
};

// The accent ring and tint of a hovered cell, faded in and out by `strength` (0 to 1).
class HistoryHoverRing : public QWidget {
 public:
  explicit HistoryHoverRing(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setStrength(qreal strength) {
    strength_ = strength;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (strength_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = ThemeManager::shared().currentTheme().accent;
    QColor tint = accent;
    tint.setAlphaF(0.08 * strength_);
    accent.setAlphaF(strength_);
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawRoundedRect(shape, HistoryPickerCell::cornerRadius,
                            HistoryPickerCell::cornerRadius);
    painter.setPen(QPen(accent, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape, HistoryPickerCell::cornerRadius,
                            HistoryPickerCell::cornerRadius);
  }

 private:
  qreal strength_ = 0;
};

}  // namespace

HistoryPickerCell::HistoryPickerCell(const DesignHistoryItem& item, ThumbnailCache& cache,
                                     QNetworkAccessManager& session, QWidget* parent)
    : QAbstractButton(parent),
      item_(item),
      thumb_(new HistoryPickerThumb(cache, session, this)),
      caption_(new HistoryCaption(item.capabilityName, this)),
      ring_(new HistoryHoverRing(this)),
      hover_(HoverFade::following(this, hoverAnimationMSecs, QEasingCurve::InOutQuad)) {
  setCursor(Qt::PointingHandCursor);
  setToolTip(item.capabilityName);
  thumb_->setAttribute(Qt::WA_TransparentForMouseEvents);
  thumb_->setCornerRadius(cornerRadius);
  thumb_->setUrl(thumbnailAddress(item));
  connect(hover_, &HoverFade::progressChanged, this,
          [this](qreal progress) { static_cast<HistoryHoverRing*>(ring_)->setStrength(progress); });
}

std::optional<QUrl> HistoryPickerCell::thumbnailAddress(const DesignHistoryItem& item) {
  const QString text =
      item.thumbnailUrl && !item.thumbnailUrl->isEmpty() ? *item.thumbnailUrl : item.outputUrl;
  const QUrl url(text, QUrl::StrictMode);
  if (text.isEmpty() || !url.isValid()) return std::nullopt;
  return url;
}

QSize HistoryPickerCell::sizeHint() const {
  return {160, cellHeight};
}

QSize HistoryPickerCell::minimumSizeHint() const {
  return {160, cellHeight};
}

void HistoryPickerCell::paintEvent(QPaintEvent*) {}

void HistoryPickerCell::resizeEvent(QResizeEvent*) {
  thumb_->setGeometry(rect());
  caption_->setGeometry(0, height() - captionHeight, width(), captionHeight);
  ring_->setGeometry(rect());
}

bool HistoryPickerCell::isHovered() const {
  return hover_->isHovering();
}

qreal HistoryPickerCell::hoverProgress() const {
  return hover_->progress();
}
