#include "app/FloatingWindow.h"

#include "app/ViewPlaceholder.h"

#include <QVBoxLayout>

FloatingWindow::FloatingWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
  setObjectName(identifier);
  setWindowTitle(QStringLiteral("Velto"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFixedSize(windowSize, windowSize);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ViewPlaceholder(QStringLiteral("FloatingWindowView")));
}

QPoint FloatingWindow::initialPosition(const QRect& available) {
  return {available.x() + available.width() - 100,
          available.y() + available.height() - 20 - windowSize};
}
