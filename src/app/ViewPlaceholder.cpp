#include "app/ViewPlaceholder.h"

#include "ui/DesignTokens.h"
#include "ui/ThemeManager.h"

#include <QPainter>

ViewPlaceholder::ViewPlaceholder(const QString& viewName, const QString& detail, QWidget* parent)
    : QWidget(parent), detail_(detail) {
  setObjectName(viewName);
  connect(&ThemeManager::shared(), &ThemeManager::themeChanged, this,
          qOverload<>(&QWidget::update));
}

void ViewPlaceholder::paintEvent(QPaintEvent*) {
  const ThemeManager& theme = ThemeManager::shared();
  QPainter painter(this);
  painter.fillRect(rect(), theme.panelBackground());
  QColor edge = theme.currentTheme().border;
  painter.setPen(edge);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  painter.setPen(theme.currentTheme().textSecondary);
  painter.setFont(DesignTokens::formTextFont());
  const QString text =
      detail_.isEmpty() ? objectName() : objectName() + QLatin1Char('\n') + detail_;
  painter.drawText(rect(), Qt::AlignCenter, text);
}
