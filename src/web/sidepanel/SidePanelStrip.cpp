#include "web/sidepanel/SidePanelStrip.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int topPadding = 12;
constexpr int itemSpacing = 6;
constexpr int symbolSize = 11;
constexpr int dotSize = 6;
}  // namespace

SidePanelStrip::SidePanelStrip(ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent), theme_(theme) {
  setObjectName(QStringLiteral("SidePanelStrip"));
  setCursor(Qt::PointingHandCursor);
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void SidePanelStrip::setTabs(qsizetype count, bool aiOperating) {
  count_ = count;
  aiOperating_ = aiOperating;
  setToolTip(QStringLiteral("展开面板（") + QString::number(count) + QStringLiteral(" 个标签页）"));
  update();
}

void SidePanelStrip::setTopInset(int inset) {
  if (inset == topInset_) return;
  topInset_ = inset;
  update();
}

QRectF SidePanelStrip::symbolRect() const {
  return {width() / 2.0 - symbolSize / 2.0, qreal(topPadding + topInset_), qreal(symbolSize),
          qreal(symbolSize)};
}

void SidePanelStrip::paintEvent(QPaintEvent*) {
  const Theme& theme = theme_.currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), withOpacity(theme.text, 0.03));
  const qreal centre = width() / 2.0;
  const QRectF symbol = symbolRect();
  Icons::paint(painter, QStringLiteral("sidebar.left"), symbol, theme.textSecondary);
  qreal y = symbol.bottom() + itemSpacing;
  const QFont font = appFont(10, QFont::DemiBold);
  const int line = QFontMetrics(font).height();
  painter.setFont(font);
  painter.setPen(theme.textSecondary);
  painter.drawText(QRectF(0, y, width(), line), Qt::AlignHCenter | Qt::AlignVCenter,
                   QString::number(count_));
  y += line + itemSpacing;
  if (aiOperating_) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.accent);
    painter.drawEllipse(QRectF(centre - dotSize / 2.0, y, dotSize, dotSize));
  }
}
