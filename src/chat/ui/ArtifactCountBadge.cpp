#include "chat/ui/ArtifactCountBadge.h"

#include "ui/AppFont.h"
#include "ui/ThemeManager.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

QFont artifactBadgeFont() {
  return appFixedWidthFont(10, QFont::Bold);
}

}  // namespace

ArtifactCountBadge::ArtifactCountBadge(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ArtifactCountBadge::setCount(int count) {
  if (count_ == count) return;
  count_ = count;
  updateGeometry();
  update();
}

QSize ArtifactCountBadge::sizeHint() const {
  const QFontMetricsF metrics(artifactBadgeFont());
  return QSizeF(metrics.horizontalAdvance(QString::number(count_)) + 10, metrics.height() + 3)
      .toSize();
}

void ArtifactCountBadge::paintEvent(QPaintEvent*) {
  if (count_ == 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = theme_.currentTheme().primary;
  fill.setAlphaF(theme_.isDarkMode() ? 0.22 : 0.12);
  QPainterPath capsule;
  const QRectF bounds(rect());
  capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
  painter.fillPath(capsule, fill);
  painter.setFont(artifactBadgeFont());
  painter.setPen(theme_.currentTheme().primary);
  painter.drawText(bounds, Qt::AlignCenter, QString::number(count_));
}
