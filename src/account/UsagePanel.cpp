#include "account/UsagePanel.h"

#include "account/UsageLabel.h"
#include "ui/AppFont.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

UsagePanel::UsagePanel(ThemeManager& theme, qreal radius, UsageInk fill, QWidget* parent)
    : QWidget(parent), theme_(theme), radius_(radius), fill_(std::move(fill)) {
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void UsagePanel::setEdge(UsageInk edge, qreal width) {
  edge_ = std::move(edge);
  edgeWidth_ = width;
  update();
}

QColor UsagePanel::fillColor() const {
  return fill_(theme_);
}

UsagePanel* UsagePanel::emptyState(ThemeManager& theme, qreal radius, const QString& text,
                                   QWidget* parent) {
  auto* panel =
      new UsagePanel(theme, radius, UsageInks::system(&SystemColors::controlBackground), parent);
  panel->setFixedHeight(120);
  auto* layout = new QVBoxLayout(panel);
  auto* label = new UsageLabel(theme, appFont(13), UsageInks::role(&Theme::secondaryLabel), panel);
  label->setText(text);
  layout->addWidget(label, 0, Qt::AlignCenter);
  return panel;
}

void UsagePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box =
      QRectF(rect()).adjusted(edgeWidth_ / 2, edgeWidth_ / 2, -edgeWidth_ / 2, -edgeWidth_ / 2);
  painter.setBrush(fill_(theme_));
  painter.setPen(edge_ && edgeWidth_ > 0 ? QPen(edge_(theme_), edgeWidth_) : QPen(Qt::NoPen));
  const qreal radius = std::min({radius_, box.width() / 2, box.height() / 2});
  painter.drawRoundedRect(box, radius, radius);
}
