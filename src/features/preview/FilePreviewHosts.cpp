#include "features/preview/FilePreviewHosts.h"

#include "features/preview/FilePreviewKind.h"
#include "features/preview/FilePreviewPaneWidth.h"
#include "features/preview/FilePreviewPanel.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "ui/KitLayout.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace FilePreviewHosts {

std::optional<QString> visiblePreviewPath(bool sidePanelContainer,
                                          const std::optional<QString>& activeFileTab,
                                          const std::optional<QString>& previewFilePath,
                                          const std::optional<QString>& workingFolder) {
  if (sidePanelContainer) return activeFileTab;
  if (!previewFilePath || !workingFolder || workingFolder->isEmpty()) return std::nullopt;
  if (!FilePreviewKinds::isPathInside(*previewFilePath, *workingFolder)) return std::nullopt;
  return FilePreviewKinds::standardizedPath(*previewFilePath);
}

}  // namespace FilePreviewHosts

namespace {

constexpr int kDividerHitWidth = 9;
constexpr int kOverlayMaxWidth = 980;
constexpr qreal kCardRadius = 16;

// The strip between the chat and the docked preview: a one-point line in a wider grip.
class SplitDivider : public QWidget {
 public:
  SplitDivider(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setObjectName(QStringLiteral("FilePreviewDivider"));
    setFixedWidth(kDividerHitWidth);
    setCursor(Qt::SizeHorCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(QRect(width() / 2, 0, 1, height()),
                            withOpacity(theme_.currentTheme().primary, 0.07));
  }

 private:
  ThemeManager& theme_;
};

}  // namespace

FilePreviewSplit::FilePreviewSplit(AppState& state, ThemeManager& theme, SettingsStore& settings,
                                   FilePreviewShell& shell, QWidget* parent)
    : QWidget(parent),
      state_(state),
      theme_(theme),
      settings_(settings),
      shell_(shell),
      divider_(new SplitDivider(theme, this)) {
  setObjectName(QStringLiteral("FilePreviewSplit"));
  auto* row = kitRow(this, {}, 0);
  row->addWidget(divider_);
  divider_->installEventFilter(this);
  connect(&state_, &AppState::previewHostWidthChanged, this, &FilePreviewSplit::applyWidth);
  setVisiblePath(std::nullopt);
}

void FilePreviewSplit::setVisiblePath(const std::optional<QString>& path) {
  if (!path) {
    if (panel_) panel_->deleteLater();
    panel_ = nullptr;
    setVisible(false);
    return;
  }
  if (panel_)
    panel_->setPath(*path);
  else {
    panel_ = new FilePreviewPanel(*path, false, state_, theme_, shell_, this);
    layout()->addWidget(panel_);
  }
  applyWidth();
  setVisible(true);
}

double FilePreviewSplit::paneWidth() const {
  return FilePreviewPaneWidth::paneWidth(state_.previewHostWidth(),
                                         settings_.value(FilePreviewHosts::widthKey, 0).toDouble());
}

void FilePreviewSplit::applyWidth() {
  if (panel_) setFixedWidth(int(paneWidth()) + kDividerHitWidth);
}

void FilePreviewSplit::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (parentWidget()) {
    parentWidget()->removeEventFilter(this);
    parentWidget()->installEventFilter(this);
  }
  measureHost();
}

void FilePreviewSplit::measureHost() {
  if (!parentWidget()) return;
  const double measured = parentWidget()->width();
  if (FilePreviewPaneWidth::hostWidthMoved(state_.previewHostWidth(), measured))
    state_.setPreviewHostWidth(measured);
}

bool FilePreviewSplit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) measureHost();
  if (watched != divider_) return QWidget::eventFilter(watched, event);
  auto* mouse = static_cast<QMouseEvent*>(event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      dragStart_ = mouse->globalPosition().toPoint();
      return true;
    case QEvent::MouseMove: {
      if (!(mouse->buttons() & Qt::LeftButton)) break;
      const int moved = mouse->globalPosition().toPoint().x() - dragStart_.x();
      if (!dragBase_ && moved == 0) return true;
      if (!dragBase_) dragBase_ = paneWidth();
      settings_.setValue(
          FilePreviewHosts::widthKey,
          FilePreviewPaneWidth::draggedWidth(*dragBase_, moved, state_.previewHostWidth()));
      applyWidth();
      return true;
    }
    case QEvent::MouseButtonRelease:
      dragBase_.reset();
      return true;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

FilePreviewOverlay::FilePreviewOverlay(AppState& state, ThemeManager& theme,
                                       FilePreviewShell& shell, QWidget* parent)
    : QWidget(parent), state_(state), theme_(theme), shell_(shell) {
  setObjectName(QStringLiteral("FilePreviewOverlayView"));
  connect(&state_, &AppState::previewZoomedChanged, this, &FilePreviewOverlay::follow);
  follow();
}

void FilePreviewOverlay::setVisiblePath(const std::optional<QString>& path) {
  path_ = path;
  follow();
}

QRect FilePreviewOverlay::cardRect() const {
  const QRect room = rect().adjusted(28, 26, -28, -26);
  const int width = std::min(room.width(), kOverlayMaxWidth);
  return QRect(room.x() + (room.width() - width) / 2, room.y(), width, room.height());
}

void FilePreviewOverlay::follow() {
  const bool shown = state_.previewZoomed() && path_.has_value();
  if (!shown) {
    if (panel_) panel_->deleteLater();
    panel_ = nullptr;
    hide();
    return;
  }
  if (panel_)
    panel_->setPath(*path_);
  else
    panel_ = new FilePreviewPanel(*path_, true, state_, theme_, shell_, this);
  resizeEvent(nullptr);
  panel_->show();
  show();
  raise();
}

void FilePreviewOverlay::resizeEvent(QResizeEvent*) {
  if (!panel_) return;
  const QRect card = cardRect();
  panel_->setGeometry(card);
  QPainterPath rounded;
  rounded.addRoundedRect(QRectF(QPointF(0, 0), card.size()), kCardRadius, kCardRadius);
  panel_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}

void FilePreviewOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), withOpacity(Qt::black, 0.42));
  if (!panel_) return;
  const QRectF card = QRectF(cardRect()).adjusted(-0.5, -0.5, 0.5, 0.5);
  // A soft shadow under the card, drawn as fading rounded outlines.
  for (int step = 1; step <= 12; ++step) {
    painter.setPen(QPen(withOpacity(Qt::black, 0.35 * (1.0 - step / 13.0) / 6), 2.5));
    painter.drawRoundedRect(card.adjusted(-step, -step + 12 * 0.5, step, step + 12),
                            kCardRadius + step, kCardRadius + step);
  }
  painter.setPen(QPen(withOpacity(theme_.currentTheme().primary, 0.08), 1));
  painter.drawRoundedRect(card, kCardRadius, kCardRadius);
}

void FilePreviewOverlay::mousePressEvent(QMouseEvent* event) {
  if (!cardRect().contains(event->position().toPoint())) state_.setPreviewZoomed(false);
}
