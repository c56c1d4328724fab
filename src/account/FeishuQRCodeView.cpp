#include "account/FeishuQRCodeView.h"

#include "ui/AppFont.h"
#include "ui/LoginColors.h"
#include "ui/RoundedFill.h"
#include "ui/SpinnerView.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

FeishuQRCodeView::FeishuQRCodeView(Look look, QWidget* parent) : QWidget(parent), look_(look) {
  setFixedSize(side, side);
  if (look_ == Look::code) return;
  auto* column = new QVBoxLayout(this);
  column->setSpacing(8);
  column->addStretch();
  if (look_ == Look::fetching) {
    column->addWidget(new SpinnerView(24, LoginColors::light().subtitle, this), 0,
                      Qt::AlignHCenter);
  } else {
    column->addWidget(new SpinnerView(24, LoginColors::light().onVeil, this), 0, Qt::AlignHCenter);
    auto* label = new QLabel(QStringLiteral("登录中…"), this);
    label->setFont(appLabelFont(13));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, LoginColors::light().onVeil);
    label->setPalette(palette);
    column->addWidget(label, 0, Qt::AlignHCenter);
  }
  column->addStretch();
}

void FeishuQRCodeView::setImage(const QImage& image) {
  image_ = image;
  update();
}

void FeishuQRCodeView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (look_ == Look::fetching) {
    fillRoundedRect(painter, QRectF(rect()), 12, LoginColors::light().placeholderFill);
    return;
  }
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 8, 8);
  painter.setClipPath(shape);
  if (!image_.isNull()) {
    // Module edges stay sharp: the code is scaled without smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(rect()), image_);
  }
  if (look_ == Look::confirming) painter.fillPath(shape, LoginColors::light().veil);
}
