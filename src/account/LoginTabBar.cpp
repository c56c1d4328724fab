#include "account/LoginTabBar.h"

#include "ui/AppFont.h"
#include "ui/LoginColors.h"
#include "ui/RoundedFill.h"
#include "ui/ShadowToken.h"

#include <QEasingCurve>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr int kTabInset = 4;
constexpr int kTabTextPadding = 8;
constexpr int kTabSlideMSecs = 180;

QFont tabFont(bool selected) {
  return appLabelFont(13, selected ? QFont::DemiBold : QFont::Normal);
}
}  // namespace

LoginTabBar::LoginTabBar(const QStringList& titles, int selected,
                         const SystemAppearance* appearance, QWidget* parent)
    : QWidget(parent),
      titles_(titles),
      selected_(selected),
      tilePosition_(
          new EasedValue(this, selected, kTabSlideMSecs, QEasingCurve::InOutQuad, appearance)) {
  setFixedSize(sizeHint());
  setCursor(Qt::PointingHandCursor);
}

void LoginTabBar::setSelected(int index) {
  if (index == selected_) return;
  selected_ = index;
  tilePosition_->easeTo(qreal(index));
  update();
}

QPoint LoginTabBar::tabCentre(int index) const {
  return tabRect(index).center().toPoint();
}

QSize LoginTabBar::sizeHint() const {
  const int textHeight = QFontMetrics(tabFont(true)).height();
  return {width, textHeight + 2 * kTabTextPadding + 2 * kTabInset};
}

QRectF LoginTabBar::tabRect(qreal position) const {
  const qreal tabWidth = qreal(width) / std::max<qsizetype>(1, titles_.size());
  return QRectF(position * tabWidth, 0, tabWidth, height())
      .adjusted(kTabInset, kTabInset, -kTabInset, -kTabInset);
}

void LoginTabBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  fillRoundedRect(painter, QRectF(rect()), 10, LoginColors::light().tabTrack);

  // The tile's shadow: black at 8 %, blurred by 4, one point down.
  const QRectF tile = tabRect(tilePosition_->value());
  ShadowToken{LoginColors::light().tabTileShadow, 4, 0, 1}.paint(painter, tile, 8);
  fillRoundedRect(painter, tile, 8, LoginColors::light().surface);

  for (int index = 0; index < titles_.size(); ++index) {
    const bool chosen = index == selected_;
    painter.setFont(tabFont(chosen));
    painter.setPen(chosen ? LoginColors::light().ink : LoginColors::light().mutedText);
    painter.drawText(tabRect(index), Qt::AlignCenter, titles_[index]);
  }
}

void LoginTabBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  for (int index = 0; index < titles_.size(); ++index) {
    const qreal tabWidth = qreal(width) / titles_.size();
    if (event->position().x() >= index * tabWidth && event->position().x() < (index + 1) * tabWidth)
      Q_EMIT tabPressed(index);
  }
}
