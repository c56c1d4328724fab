#include "app/UpdateBannerCard.h"

#include "diagnostics/UpdateCheckService.h"
#include "ui/ShellColors.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"

#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>

UpdateBannerCard::UpdateBannerCard(Shape shape, QWidget* parent) : QWidget(parent), shape_(shape) {
  auto* shadow = new QGraphicsDropShadowEffect(this);
  const bool card = shape == Shape::card;
  const ShellColors& colors = ShellColors::light();
  shadow->setColor(card ? colors.updateCardShadow : colors.updatePillShadow);
  shadow->setBlurRadius(card ? 14 : 10);
  shadow->setOffset(0, card ? 4 : 3);
  setGraphicsEffect(shadow);
  connect(&ThemeManager::shared(), &ThemeManager::themeChanged, this,
          qOverload<>(&QWidget::update));
}

void UpdateBannerCard::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeManager::shared().currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal radius = shape_ == Shape::card ? 12 : box.height() / 2;
  QPainterPath path;
  path.addRoundedRect(box, radius, radius);
  painter.fillPath(path, theme.background);
  QColor border = shape_ == Shape::card ? theme.accent : theme.primary;
  border.setAlphaF(shape_ == Shape::card ? 0.35 : 0.10);
  painter.setPen(QPen(border, 1));
  painter.drawPath(path);
}

QWidget* UpdateBannerCard::makeSpinner(QWidget* parent) {
  auto* spinner = new SpinnerView(16, ThemeManager::shared().currentTheme().textSecondary, parent);
  spinner->setFixedSize(16, 16);
  return spinner;
}

QShortcut* UpdateBannerCard::wireInstall(QWidget* owner, QPushButton* install,
                                         UpdateCheckService& updater,
                                         std::function<bool()> readyShows) {
  QObject::connect(install, &QPushButton::clicked, owner, [&updater] { updater.installUpdate(); });
  auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), owner);
  returnKey->setObjectName(QStringLiteral("update-return-key"));
  // Only while the focus is within the banner: a one-line field elsewhere keeps its Return.
  returnKey->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(returnKey, &QShortcut::activated, owner,
                   [install, readyShows = std::move(readyShows)] {
                     if (readyShows() && install->isEnabled()) install->click();
                   });
  return returnKey;
}
