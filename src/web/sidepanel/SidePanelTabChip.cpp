#include "web/sidepanel/SidePanelTabChip.h"

#include "ui/AppFont.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

namespace {

constexpr int leadingPadding = 8;
constexpr int trailingPadding = 4;
constexpr int verticalPadding = 4;
constexpr int spacing = 5;
constexpr int chipSymbolSize = 10;
constexpr int chipDotSize = 6;
constexpr int closeSize = 14;

QFont titleFont(bool active) {
  return appFont(11, active ? QFont::DemiBold : QFont::Normal);
}

}  // namespace

SidePanelTabChip::SidePanelTabChip(ThemeManager& theme, const SidePanelTab& tab, bool active,
                                   Actions actions, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      tab_(tab),
      active_(active),
      actions_(std::move(actions)),
      close_(new QToolButton(this)) {
  hover_ = HoverFade::following(this, 0);
  connect(hover_, &HoverFade::hoveringChanged, this, [this] { updateCloseButton(); });
  setObjectName(QStringLiteral("SidePanelTabChip"));
  setProperty("tabId", tab.id);
  setAttribute(Qt::WA_Hover);
  setAcceptDrops(true);
  setToolTip(tab.displayTitle());
  close_->setObjectName(QStringLiteral("closeTab"));
  close_->setAutoRaise(true);
  close_->setToolTip(QStringLiteral("关闭标签页"));
  close_->setFixedSize(closeSize, closeSize);
  close_->setIconSize(QSize(8, 8));
  connect(close_, &QToolButton::clicked, this, [this] {
    if (actions_.close) actions_.close();
  });
  updateCloseButton();
}

QString SidePanelTabChip::kindSymbol(SidePanelKind kind) {
  switch (kind) {
    case SidePanelKind::report:
      return QStringLiteral("doc.text.below.ecg");
    case SidePanelKind::file:
      return QStringLiteral("doc.text");
    case SidePanelKind::excel:
      return QStringLiteral("tablecells");
    case SidePanelKind::web:
      return QStringLiteral("globe");
    case SidePanelKind::cloudPC:
      return QStringLiteral("desktopcomputer");
  }
  return QStringLiteral("globe");
}

int SidePanelTabChip::titleWidth() const {
  return std::min(titleMaxWidth,
                  QFontMetrics(titleFont(active_)).horizontalAdvance(tab_.displayTitle()));
}

QString SidePanelTabChip::shownTitle() const {
  return QFontMetrics(titleFont(active_))
      .elidedText(tab_.displayTitle(), Qt::ElideMiddle, titleMaxWidth);
}

QSize SidePanelTabChip::sizeHint() const {
  int width = leadingPadding + chipSymbolSize + spacing + titleWidth() + spacing + closeSize +
              trailingPadding;
  if (tab_.aiOperating) width += chipDotSize + spacing;
  const int line = std::max(closeSize, QFontMetrics(titleFont(active_)).height());
  return {width, line + 2 * verticalPadding};
}

void SidePanelTabChip::resizeEvent(QResizeEvent*) {
  close_->move(width() - trailingPadding - closeSize, (height() - closeSize) / 2);
}

void SidePanelTabChip::updateCloseButton() {
  const Theme& theme = theme_.currentTheme();
  // Invisible on an inactive chip without the pointer, but still there to be clicked.
  const bool shown = active_ || hover_->isHovering();
  close_->setIcon(shown ? Icons::icon(QStringLiteral("xmark"), theme.textSecondary, 8) : QIcon());
}

void SidePanelTabChip::paintEvent(QPaintEvent*) {
  const Theme& theme = theme_.currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (active_ || hover_->isHovering()) {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(shape, withOpacity(theme.text, active_ ? 0.08 : 0.04));
  }
  int x = leadingPadding;
  const qreal middle = height() / 2.0;
  Icons::paint(painter, kindSymbol(tab_.kind),
               QRectF(x, middle - chipSymbolSize / 2.0, chipSymbolSize, chipSymbolSize),
               active_ ? theme.accent : theme.textSecondary);
  x += chipSymbolSize + spacing;
  painter.setFont(titleFont(active_));
  painter.setPen(active_ ? theme.text : theme.textSecondary);
  const int title = titleWidth();
  painter.drawText(QRect(x, 0, title, height()), Qt::AlignLeft | Qt::AlignVCenter, shownTitle());
  x += title + spacing;
  if (tab_.aiOperating) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.accent);
    painter.drawEllipse(QRectF(x, middle - chipDotSize / 2.0, chipDotSize, chipDotSize));
  }
}

void SidePanelTabChip::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) updateCloseButton();
  QWidget::changeEvent(event);
}

void SidePanelTabChip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressAt_ = event->position().toPoint();
}

void SidePanelTabChip::mouseMoveEvent(QMouseEvent* event) {
  if (!pressAt_ || !(event->buttons() & Qt::LeftButton)) return;
  if ((event->position().toPoint() - *pressAt_).manhattanLength() <
      QApplication::startDragDistance())
    return;
  pressAt_.reset();
  auto* drag = new QDrag(this);
  auto* data = new QMimeData;
  data->setText(tab_.id);
  drag->setMimeData(data);
  drag->setPixmap(grab());
  drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void SidePanelTabChip::mouseReleaseEvent(QMouseEvent* event) {
  const bool clicked =
      pressAt_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressAt_.reset();
  if (clicked && actions_.select) actions_.select();
}

void SidePanelTabChip::contextMenuEvent(QContextMenuEvent* event) {
  if (actions_.contextMenu) actions_.contextMenu(event->globalPos());
}

void SidePanelTabChip::dragEnterEvent(QDragEnterEvent* event) {
  // Only plain text is taken, and only ever as a tab id; no highlight while it hovers.
  if (event->mimeData()->hasText())
    event->acceptProposedAction();
  else
    event->ignore();
}

void SidePanelTabChip::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasText())
    event->acceptProposedAction();
  else
    event->ignore();
}

void SidePanelTabChip::dropEvent(QDropEvent* event) {
  if (!event->mimeData()->hasText()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  const QString text = event->mimeData()->text();
  // The chip may be rebuilt by what the drop changes, so the rest runs on a later turn.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [drop = actions_.drop, text] {
        if (drop) drop(text);
      },
      Qt::QueuedConnection);
}
