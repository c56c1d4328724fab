#include "chat/ui/ArtifactRow.h"

#include "chat/ui/ArtifactKindColors.h"
#include "chat/ui/ArtifactTimeLabel.h"
#include "ui/AppFont.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/KitMenu.h"
#include "ui/ThemeManager.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kArtifactRowHoverMSecs = 100;

QFont artifactRowTitleFont() {
  return appFont(12, QFont::Medium);
}
QFont artifactRowDetailFont() {
  return appFont(11);
}

QColor artifactWithAlpha(QColor colour, qreal alpha) {
  colour.setAlphaF(colour.alphaF() * alpha);
  return colour;
}

}  // namespace

ArtifactRow::ArtifactRow(const ArtifactItem& item, ThemeManager& theme, OpenURL openURL, Now now,
                         QWidget* parent)
    : QAbstractButton(parent),
      item_(item),
      theme_(theme),
      openURL_(std::move(openURL)),
      now_(std::move(now)),
      hover_(HoverFade::following(this, kArtifactRowHoverMSecs)) {
  setToolTip(item_.url);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(item_.displayTitle());
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, &ArtifactRow::openItem);
  auto* open = new QAction(QStringLiteral("打开"), this);
  connect(open, &QAction::triggered, this, &ArtifactRow::openItem);
  auto* copy = new QAction(QStringLiteral("复制链接"), this);
  connect(copy, &QAction::triggered, this, &ArtifactRow::copyLink);
  menuActions_ = {open, copy};
}

QString ArtifactRow::detailText() const {
  const QString time =
      ArtifactTimeLabel::text(item_.createdAt, now_ ? now_() : QDateTime::currentDateTime());
  return time.isEmpty() ? item_.kindLabel() : item_.kindLabel() + QStringLiteral(" · ") + time;
}

bool ArtifactRow::isHovering() const {
  return hover_->isHovering();
}

qreal ArtifactRow::hoverProgress() const {
  return hover_->progress();
}

void ArtifactRow::openItem() const {
  if (const std::optional<QUrl> url = item_.openableURL(); url && openURL_) openURL_(*url);
}

void ArtifactRow::copyLink() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(item_.url);
}

QSize ArtifactRow::sizeHint() const {
  const qreal text = QFontMetricsF(artifactRowTitleFont()).height() + 1 +
                     QFontMetricsF(artifactRowDetailFont()).height();
  const int height = int(std::ceil(std::max<qreal>(tileSize, text))) + 2 * verticalPadding;
  return {240, height};
}

void ArtifactRow::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new KitMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addActions(menuActions_);
  menu->popupAt(this);
  event->accept();
}

void ArtifactRow::paintTile(QPainter& painter, const QRectF& tile) const {
  const ArtifactKindColors kind = ArtifactKindColors::forKind(item_.kind, theme_.isDarkMode());
  QPainterPath shape;
  shape.addRoundedRect(tile, 7, 7);
  // A soft shadow in the kind colour, one point down.
  QPainterPath shadow;
  shadow.addRoundedRect(tile.translated(0, 1).adjusted(-1, -1, 1, 1), 8, 8);
  painter.fillPath(shadow, artifactWithAlpha(kind.colour, 0.2 * 0.5));
  QLinearGradient fill(tile.topLeft(), tile.bottomLeft());
  fill.setColorAt(0, kind.tint);
  fill.setColorAt(1, artifactWithAlpha(kind.tint, 0.7));
  painter.fillPath(shape, fill);
  painter.setPen(QPen(artifactWithAlpha(kind.colour, 0.22), 0.5));
  painter.drawPath(shape);
  const qreal glyph = 11;
  Icons::paint(painter, item_.iconName(),
               QRectF(tile.center() - QPointF(glyph / 2, glyph / 2), QSizeF(glyph, glyph)),
               kind.colour);
}

void ArtifactRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = theme_.currentTheme();
  const qreal hover = hover_->progress();
  if (hover > 0) {
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(background, artifactWithAlpha(theme.background, hover));
  }

  const QRectF inner = QRectF(rect()).adjusted(horizontalPadding, verticalPadding,
                                               -horizontalPadding, -verticalPadding);
  const QRectF tile(inner.left(), inner.center().y() - tileSize / 2.0, tileSize, tileSize);
  paintTile(painter, tile);

  const qreal arrowSize = 10;
  const QRectF arrow(inner.right() - arrowSize, inner.center().y() - arrowSize / 2, arrowSize,
                     arrowSize);
  if (hover > 0) {
    const QColor ink = isHovering()
                           ? ArtifactKindColors::forKind(item_.kind, theme_.isDarkMode()).colour
                           : theme.textSecondary;
    Icons::paint(painter, QStringLiteral("arrow.up.right"), arrow, artifactWithAlpha(ink, hover),
                 3);
  }

  const qreal textLeft = tile.right() + spacing;
  const qreal textWidth = arrow.left() - spacing - textLeft;
  const QFontMetricsF titleMetrics(artifactRowTitleFont());
  const QFontMetricsF detailMetrics(artifactRowDetailFont());
  const qreal textHeight = titleMetrics.height() + 1 + detailMetrics.height();
  const qreal top = inner.center().y() - textHeight / 2;
  painter.setFont(artifactRowTitleFont());
  painter.setPen(theme.text);
  painter.drawText(QRectF(textLeft, top, textWidth, titleMetrics.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(item_.displayTitle(), Qt::ElideRight, textWidth));
  painter.setFont(artifactRowDetailFont());
  painter.setPen(theme.textSecondary);
  painter.drawText(
      QRectF(textLeft, top + titleMetrics.height() + 1, textWidth, detailMetrics.height()),
      Qt::AlignLeft | Qt::AlignVCenter,
      detailMetrics.elidedText(detailText(), Qt::ElideRight, textWidth));
}
