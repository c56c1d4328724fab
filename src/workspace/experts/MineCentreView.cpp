#include "workspace/experts/MineCentreView.h"

#include "ui/KitLayout.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "workspace/experts/MineColumn.h"
#include "workspace/experts/PersonalCentreEnvironment.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

MineCentreView::MineCentreView(PersonalCentreEnvironment& env, const QString& title,
                               const QString& refreshLabel, std::function<void()> refresh,
                               QWidget* parent)
    : QWidget(parent), env_(env) {
  auto* row = kitRow(this, {}, 0);
  column_ = new MineListColumn(env_.theme, title, this);
  refresh_ = new MineColumnButton(env_.theme, QStringLiteral("arrow.clockwise"), refreshLabel,
                                  std::move(refresh), column_);
  column_->addAction(refresh_);
  row->addWidget(column_);
  row->addSpacing(1);  // the divider, painted
  detail_ = new QVBoxLayout;
  detail_->setContentsMargins(0, 0, 0, 0);
  row->addLayout(detail_, 1);
}

void MineCentreView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const Theme& colours = env_.theme.currentTheme();
  painter.fillRect(rect(), colours.background);
  painter.fillRect(QRect(column_->geometry().right() + 1, 0, 1, height()),
                   withOpacity(colours.border, 0.6));
}
