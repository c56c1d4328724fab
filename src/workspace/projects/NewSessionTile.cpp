#include "workspace/projects/NewSessionTile.h"

#include "ui/AppFont.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/SpinnerView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kTileHeight = 56;
constexpr int kSquare = 32;
}  // namespace

NewSessionTile::NewSessionTile(QColor brand, QColor accentSoft, QString title,
                               std::function<void()> action, QWidget* parent)
    : QWidget(parent),
      brand_(brand),
      accentSoft_(accentSoft),
      title_(std::move(title)),
      action_(std::move(action)),
      spinner_(new SpinnerView(15, brand, this)),
      hover_(HoverFade::following(this, 0)) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Painted: a screen reader hears the title.
  setAccessibleName(title_);
  spinner_->hide();
}

void NewSessionTile::setCreating(bool creating) {
  creating_ = creating;
  spinner_->setVisible(creating);
  setCursor(creating ? Qt::ArrowCursor : Qt::PointingHandCursor);
  update();
}

void NewSessionTile::setColors(QColor brand, QColor accentSoft) {
  brand_ = brand;
  accentSoft_ = accentSoft;
  spinner_->setColor(brand);
  update();
}

QString NewSessionTile::shownTitle() const {
  return creating_ ? QStringLiteral("正在新建会话…") : title_;
}

void NewSessionTile::click() {
  if (!creating_ && action_) action_();
}

QSize NewSessionTile::sizeHint() const {
  return {320, kTileHeight};
}

void NewSessionTile::resizeEvent(QResizeEvent*) {
  const int side = int(spinner_->sizeHint().width());
  spinner_->setGeometry(12 + (kSquare - side) / 2, (height() - side) / 2, side, side);
}

void NewSessionTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (creating_) painter.setOpacity(0.7);
  const QRectF tile = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath outline;
  outline.addRoundedRect(tile, 12, 12);
  if (hover_->isHovering() && !creating_) {
    QColor fill = accentSoft_;
    fill.setAlphaF(0.5);
    painter.fillPath(outline, fill);
  }
  QColor stroke = brand_;
  stroke.setAlphaF(0.45);
  QPen pen(stroke, 1);
  pen.setDashPattern({5, 4});
  painter.setPen(pen);
  painter.drawPath(outline);

  const QRectF square(12, (height() - kSquare) / 2.0, kSquare, kSquare);
  QPainterPath squarePath;
  squarePath.addRoundedRect(square, 9, 9);
  painter.fillPath(squarePath, accentSoft_);
  if (!creating_)
    Icons::paint(painter, QStringLiteral("plus"), square.adjusted(8, 8, -8, -8), brand_, 3);
  painter.setFont(appFont(13, QFont::DemiBold));
  painter.setPen(brand_);
  painter.drawText(QRectF(square.right() + 11, 0, width() - square.right() - 23, height()),
                   Qt::AlignVCenter | Qt::AlignLeft, shownTitle());
}

void NewSessionTile::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}
