#include "app/FloatingWindow.h"

#include "features/taskboard/PelkoAnimationService.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The local files among what was dropped; other addresses are not files to send.
QStringList droppedFiles(const QMimeData* data) {
  QStringList paths;
  if (!data) return paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  return paths;
}

}  // namespace

FloatingWindow::FloatingWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus) {
  setObjectName(identifier);
  setWindowTitle(QStringLiteral("Velto"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(windowSize, windowSize);
  setAcceptDrops(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSizeConstraint(QLayout::SetNoConstraint);
}

void FloatingWindow::setContent(QWidget* content) {
  layout()->addWidget(content);
}

QPoint FloatingWindow::initialPosition(const QRect& available) {
  // The mascot's frame sits 20 in from the right and bottom; the window holds its whole ball.
  return PelkoAnimationService::windowOrigin(
      QPointF(available.x() + available.width() - 100,
              available.y() + available.height() - 20 - windowSize));
}

void FloatingWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!droppedFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void FloatingWindow::dropEvent(QDropEvent* event) {
  const QStringList paths = droppedFiles(event->mimeData());
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  if (filesDropped) filesDropped(paths);
}
