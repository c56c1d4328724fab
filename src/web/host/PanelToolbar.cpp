#include "web/host/PanelToolbar.h"

#include "ui/Theme.h"

#include <QPalette>
#include <QToolButton>

namespace PanelToolbar {

QToolButton* button(const QString& tooltip, QWidget* parent) {
  auto* made = new QToolButton(parent);
  made->setAutoRaise(true);
  made->setToolTip(tooltip);
  made->setAccessibleName(tooltip);
  made->setCursor(Qt::PointingHandCursor);
  return made;
}

QToolButton* tabButton(const QString& name, const QString& tooltip, QWidget* parent) {
  QToolButton* made = button(tooltip, parent);
  made->setObjectName(name);
  made->setFixedSize(20, 20);
  made->setIconSize(QSize(12, 12));
  return made;
}

void applyColors(QWidget* toolbar, QWidget* divider, const Theme& theme) {
  QPalette bar = toolbar->palette();
  bar.setColor(QPalette::Window, theme.background);
  bar.setColor(QPalette::WindowText, theme.text);
  toolbar->setPalette(bar);
  QPalette line = divider->palette();
  line.setColor(QPalette::Window, theme.border);
  divider->setPalette(line);
}

std::optional<QUrl> pageURL(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  if (text.isEmpty() || !url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

}  // namespace PanelToolbar
