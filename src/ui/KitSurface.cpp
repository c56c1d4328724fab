#include "ui/KitSurface.h"

#include "ui/KitLayout.h"
#include "ui/RoundedFrame.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

KitBox::KitBox(std::function<Look()> look, QWidget* parent)
    : QWidget(parent), look_(std::move(look)) {}

void KitBox::paintEvent(QPaintEvent*) {
  const Look look = look_();
  QPainter painter(this);
  paintRoundedFrame(painter, rect(), look.radius, look.fill, look.rim);
}

KitDivider::KitDivider(ThemeManager& theme, Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  if (orientation == Qt::Horizontal) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  } else {
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  }
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void KitDivider::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), theme_.currentTheme().border);
}

KitScrollColumn makeScrollColumn(QWidget* parent, int margin, int spacing) {
  auto* scroll = kitScrollArea(parent);
  scroll->viewport()->setAutoFillBackground(false);
  auto* holder = new QWidget(scroll);
  holder->setAutoFillBackground(false);
  auto* rows = kitColumn(holder, {margin, margin, margin, margin}, spacing);
  rows->addStretch(1);
  scroll->setWidget(holder);
  return {scroll, rows};
}
