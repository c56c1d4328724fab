#include "office/blueprints/BlueprintPageViews.h"

#include "office/blueprints/BlueprintWebPages.h"
#include "ui/AppFont.h"
#include "ui/BlueprintColors.h"
#include "ui/ColorMix.h"
#include "ui/Icons.h"
#include "ui/KitSymbolButton.h"

#include <QEasingCurve>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>

namespace {

constexpr int kPageWidth = 1280;
constexpr int kPageHeight = 720;
constexpr qreal kCardRadius = 8;
// The page and the veil sit inside the card's 1-point border, so their rounding is a point less.
constexpr qreal kInnerRadius = kCardRadius - 1;

QPainterPath roundedShape(const QRectF& rect, qreal radius) {
  QPainterPath shape;
  shape.addRoundedRect(rect, radius, radius);
  return shape;
}

KitSymbolButton::Look navLook(const QString& symbol, const QString& text, bool enabled) {
  KitSymbolButton::Look look;
  look.symbol = symbol;
  look.symbolSize = 13;
  look.font = appFont(13);
  const BlueprintColors colours = BlueprintColors::current();
  look.colour = enabled ? colours.overlayText : colours.overlayDisabled;
  look.spacing = 6;
  look.height = 28;
  Q_UNUSED(text);
  return look;
}

}  // namespace

QString blueprintPageLabel(int index, int total) {
  return QStringLiteral("第 %1 / %2 页").arg(index + 1).arg(total);
}

// ---- Card ---------------------------------------------------------------------------------------

// The hover veil with the page label and the expand symbol along the bottom edge.
class BlueprintCardVeil : public QWidget {
 public:
  BlueprintCardVeil(QString label, QWidget* parent) : QWidget(parent), label_(std::move(label)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setLevel(qreal level) {
    level_ = level;
    setVisible(level > 0);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(level_);
    const BlueprintColors colours = BlueprintColors::current();
    painter.fillPath(roundedShape(rect(), kInnerRadius), colours.cardVeil);
    QFont font = appFont(11, QFont::Medium);
    painter.setFont(font);
    painter.setPen(colours.overlayText);
    const QRect row(10, height() - 8 - 16, width() - 20, 16);
    painter.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, label_);
    Icons::paint(painter, QStringLiteral("arrow.up.left.and.arrow.down.right"),
                 QRectF(row.right() - 10, row.center().y() - 5, 10, 10), colours.overlaySymbol);
  }

 private:
  QString label_;
  qreal level_ = 0;
};

BlueprintPageCard::BlueprintPageCard(QString html, int index, int total, QWidget* parent)
    : QWidget(parent), html_(std::move(html)), index_(index), total_(total) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  veil_ = new BlueprintCardVeil(blueprintPageLabel(index, total), this);
  veil_->setObjectName(QStringLiteral("cardVeil"));
  veil_->hide();
}

void BlueprintPageCard::setLive(bool live) {
  if (live == isLive()) return;
  if (!live) {
    delete std::exchange(view_, nullptr);
    return;
  }
  view_ = new BlueprintMiniWebView(this);
  view_->stackUnder(veil_);
  view_->show();
  place();
}

void BlueprintPageCard::place() {
  const QRect inner = rect().adjusted(1, 1, -1, -1);
  veil_->setGeometry(inner);
  if (!view_) return;
  view_->setGeometry(inner);
  // The engine draws square: a mask cuts the page to the card's rounding.
  view_->setMask(QRegion(
      roundedShape(QRectF(QPointF(0, 0), inner.size()), kInnerRadius).toFillPolygon().toPolygon()));
  view_->showPage(html_, qreal(width()) / kPageWidth);
}

void BlueprintPageCard::resizeEvent(QResizeEvent*) {
  place();
}

void BlueprintPageCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const BlueprintColors colours = BlueprintColors::current();
  const QPainterPath shape =
      roundedShape(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), kCardRadius);
  painter.fillPath(shape, colours.controlBackground);
  const qreal t = hoverLevel_;
  const QColor border = mixColors(colours.separator, colours.hoverBorder, t);
  painter.setPen(QPen(border, 1 + 0.5 * t));
  painter.drawPath(shape);
}

void BlueprintPageCard::setHoverLevel(qreal level) {
  hoverLevel_ = level;
  veil_->setLevel(level);
  update();
}

void BlueprintPageCard::glideHover(qreal to) {
  if (auto* running =
          findChild<QPropertyAnimation*>(QStringLiteral("hoverGlide"), Qt::FindDirectChildrenOnly))
    running->stop();
  auto* glide = new QPropertyAnimation(this, "hoverLevel", this);
  glide->setObjectName(QStringLiteral("hoverGlide"));
  glide->setDuration(150);
  glide->setEasingCurve(QEasingCurve::OutCubic);
  glide->setStartValue(hoverLevel_);
  glide->setEndValue(to);
  glide->start(QAbstractAnimation::DeleteWhenStopped);
}

void BlueprintPageCard::enterEvent(QEnterEvent*) {
  hovered_ = true;
  veil_->raise();
  glideHover(1);
}

void BlueprintPageCard::leaveEvent(QEvent*) {
  hovered_ = false;
  glideHover(0);
}

void BlueprintPageCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Q_EMIT clicked(index_);
}

// ---- Full-size viewer ------------------------------------------------------------------------

BlueprintFullscreenView::BlueprintFullscreenView(Actions actions, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)) {
  label_ = new QLabel(this);
  label_->setFont(appFont(13, QFont::Medium));
  label_->setAttribute(Qt::WA_TransparentForMouseEvents);
  close_ = new KitSymbolButton(this);
  KitSymbolButton::Look closeLook;
  closeLook.symbol = QStringLiteral("xmark.circle.fill");
  closeLook.symbolSize = 22;
  closeLook.colour = BlueprintColors::current().overlaySymbol;
  closeLook.height = 28;
  close_->setLook(closeLook);
  close_->setToolTip(QStringLiteral("关闭"));
  connect(close_, &QAbstractButton::clicked, this, [this] { actions_.onClose(); });
  view_ = new BlueprintMiniWebView(this);
  prev_ = new KitSymbolButton(this);
  prev_->setText(QStringLiteral("上一页"));
  next_ = new KitSymbolButton(this);
  next_->setText(QStringLiteral("下一页"));
  connect(prev_, &QAbstractButton::clicked, this, [this] { actions_.onPrev(); });
  connect(next_, &QAbstractButton::clicked, this, [this] { actions_.onNext(); });
}

QString BlueprintFullscreenView::pageLabel() const {
  return label_->text();
}

void BlueprintFullscreenView::showPage(const QString& html, int index, int total) {
  index_ = index;
  total_ = total;
  label_->setText(blueprintPageLabel(index, total));
  view_->showPage(html, 1);
  restyle();
  place();
}

void BlueprintFullscreenView::restyle() {
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, BlueprintColors::current().overlayText);
  label_->setPalette(palette);
  prev_->setLook(navLook(QStringLiteral("chevron.left"), {}, index_ >= 1));
  prev_->setEnabled(index_ != 0);
  KitSymbolButton::Look nextLook = navLook(QStringLiteral("chevron.right"), {}, index_ < total_ - 1);
  next_->setLook(nextLook);
  next_->setEnabled(index_ != total_ - 1);
}

void BlueprintFullscreenView::place() {
  const int barHeight = 48;
  label_->setGeometry(16, 10, 200, 28);
  close_->setGeometry(width() - 16 - 28, 10, 28, 28);
  const int pageTop = barHeight;
  const int available = height() - pageTop - 14 - 28 - 10;
  // The page keeps 1280×720 whatever the room; it is centred and what does not fit is cut.
  const int left = (width() - kPageWidth) / 2;
  const int top = pageTop + std::max(0, (available - kPageHeight) / 2);
  view_->setGeometry(left, top, kPageWidth, kPageHeight);
  const int barsTop = std::min(top + kPageHeight, height() - 28 - 10) + 14;
  const QSize prevSize = prev_->sizeHint();
  const QSize nextSize = next_->sizeHint();
  const int total = prevSize.width() + 24 + nextSize.width();
  const int x = (width() - total) / 2;
  prev_->setGeometry(x, std::min(barsTop, height() - 38), prevSize.width(), 28);
  next_->setGeometry(x + prevSize.width() + 24, std::min(barsTop, height() - 38), nextSize.width(), 28);
}

void BlueprintFullscreenView::resizeEvent(QResizeEvent*) {
  place();
}

void BlueprintFullscreenView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), BlueprintColors::current().viewerBackdrop);
}

void BlueprintFullscreenView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !view_->geometry().contains(event->position().toPoint()))
    actions_.onClose();
}
