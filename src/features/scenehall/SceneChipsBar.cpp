#include "features/scenehall/SceneChipsBar.h"

#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/SceneHallColors.h"
#include "ui/WithOpacity.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QInputDevice>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int kArrowSide = 26;

// The fade beside an arrow: from the page's background to clear, away from the arrow. It takes
// no clicks, so the chips under it stay clickable.
class EdgeFade : public QWidget {
 public:
  EdgeFade(bool towardsRight, QWidget* parent) : QWidget(parent), towardsRight_(towardsRight) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const QColor solid = SceneHallColors::current().windowBackground;
    QLinearGradient gradient(rect().topLeft(), rect().topRight());
    gradient.setColorAt(towardsRight_ ? 1 : 0, solid);
    gradient.setColorAt(towardsRight_ ? 0 : 1, withOpacity(solid, 0));
    QPainter(this).fillRect(rect(), gradient);
  }

 private:
  bool towardsRight_;
};

KitSymbolButton* edgeArrow(const QString& symbol, const QString& help, QWidget* parent) {
  auto* button = new KitSymbolButton(parent);
  button->setLookSource([symbol] {
    const SceneHallColors colours = SceneHallColors::current();
    KitSymbolButton::Look look;
    look.symbol = symbol;
    look.symbolSize = 11;
    look.colour = colours.secondaryLabel;
    look.height = kArrowSide;
    look.minWidth = kArrowSide;
    look.face = colours.textBackground;
    look.rim = withOpacity(colours.secondaryLabel, 0.25);
    look.radius = 8;
    look.lineWidth = 2.6;
    return look;
  });
  button->setFixedSize(kArrowSide, kArrowSide);
  button->setToolTip(help);
  button->setAccessibleName(help);
  return button;
}

}  // namespace

SceneChipsBar::SceneChipsBar(QWidget* parent)
    : QWidget(parent),
      scroll_(new QScrollArea(this)),
      row_(new QWidget),
      rowLayout_(new QHBoxLayout(row_)),
      leftEdge_(new QWidget(this)),
      rightEdge_(new QWidget(this)),
      leftArrow_(
          edgeArrow(QStringLiteral("chevron.left"), QStringLiteral("向左查看更多分类"), leftEdge_)),
      rightArrow_(edgeArrow(QStringLiteral("chevron.right"), QStringLiteral("向右查看更多分类"),
                            rightEdge_)),
      animation_(new QPropertyAnimation(this)) {
  rowLayout_->setContentsMargins(0, 1, 0, 1);
  rowLayout_->setSpacing(8);
  rowLayout_->setSizeConstraint(QLayout::SetFixedSize);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(false);
  scroll_->setWidget(row_);
  scroll_->viewport()->setAutoFillBackground(false);
  row_->setAutoFillBackground(false);
  scroll_->viewport()->installEventFilter(this);
  row_->installEventFilter(this);
  animation_->setTargetObject(scroll_->horizontalScrollBar());
  animation_->setPropertyName("value");
  animation_->setDuration(200);
  animation_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          &SceneChipsBar::updateArrows);
  connect(scroll_->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
          &SceneChipsBar::updateArrows);

  // Each edge: the arrow on the page's background and, beside it, the fade towards the chips.
  // The fade is a sibling that takes no clicks: they reach the chip under it.
  for (const bool left : {true, false}) {
    QWidget* edge = left ? leftEdge_ : rightEdge_;
    auto* layout = kitRow(edge, {}, 0);
    auto* fade = new EdgeFade(!left, this);
    fade->setAttribute(Qt::WA_TransparentForMouseEvents);
    fade->hide();
    (left ? leftFade_ : rightFade_) = fade;
    auto* arrowHolder = new QWidget(edge);
    arrowHolder->setAutoFillBackground(true);
    auto* holderLayout = new QHBoxLayout(arrowHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->addWidget(left ? leftArrow_ : rightArrow_, 0, Qt::AlignVCenter);
    layout->addWidget(arrowHolder);
    edge->hide();
  }
  const auto paintHolders = [this] {
    for (KitSymbolButton* arrow : {leftArrow_, rightArrow_}) {
      QPalette palette = arrow->parentWidget()->palette();
      palette.setColor(QPalette::Window, SceneHallColors::current().windowBackground);
      arrow->parentWidget()->setPalette(palette);
    }
  };
  paintHolders();
  SceneHallColors::followTheme(this, paintHolders);
  connect(leftArrow_, &QAbstractButton::clicked, this,
          [this] { step(Direction::left, Mode::page); });
  connect(rightArrow_, &QAbstractButton::clicked, this,
          [this] { step(Direction::right, Mode::page); });
  setFixedHeight(34);
}

void SceneChipsBar::setChips(const QList<std::pair<QString, QWidget*>>& chips,
                             const QString& selected) {
  for (const auto& [key, chip] : chips_) {
    if (!chip) continue;
    rowLayout_->removeWidget(chip);
    chip->hide();
    chip->deleteLater();
  }
  chips_.clear();
  for (const auto& [key, chip] : chips) {
    rowLayout_->addWidget(chip, 0, Qt::AlignVCenter);
    chip->show();
    chip->installEventFilter(this);
    chips_.append({key, chip});
  }
  const bool selectionMoved = selected != selected_;
  selected_ = selected;
  row_->adjustSize();
  updateArrows();
  if (selectionMoved) scrollToSelected();
}

bool SceneChipsBar::canScroll(const QList<Frame>& frames, qreal viewportWidth,
                              Direction direction) {
  if (viewportWidth <= 0) return false;
  return std::any_of(frames.cbegin(), frames.cend(), [&](const Frame& frame) {
    return direction == Direction::right ? frame.rect.right() > viewportWidth + 1
                                         : frame.rect.left() < -1;
  });
}

std::optional<SceneChipsBar::ScrollRequest> SceneChipsBar::scrollTarget(QList<Frame> frames,
                                                                        qreal viewportWidth,
                                                                        Direction direction,
                                                                        Mode mode) {
  if (viewportWidth <= 0) return std::nullopt;
  std::stable_sort(frames.begin(), frames.end(),
                   [](const Frame& a, const Frame& b) { return a.rect.left() < b.rect.left(); });
  std::optional<Frame> target;
  if (direction == Direction::right) {
    const auto found = std::find_if(frames.cbegin(), frames.cend(), [&](const Frame& frame) {
      return frame.rect.right() > viewportWidth + 1;
    });
    if (found != frames.cend()) target = *found;
  } else {
    for (const Frame& frame : frames)
      if (frame.rect.left() < -1) target = frame;
  }
  if (!target) return std::nullopt;
  const bool right = direction == Direction::right;
  const Anchor anchor = mode == Mode::page ? (right ? Anchor::leading : Anchor::trailing)
                                           : (right ? Anchor::trailing : Anchor::leading);
  return ScrollRequest{target->key, anchor, 0};
}

QList<SceneChipsBar::Frame> SceneChipsBar::frames() const {
  QList<Frame> frames;
  const int offset = scroll_->horizontalScrollBar()->value();
  for (const auto& [key, chip] : chips_)
    if (chip) frames.append({key, QRectF(chip->geometry()).translated(-offset, 0)});
  return frames;
}

qreal SceneChipsBar::viewportWidth() const {
  return isVisible() ? scroll_->viewport()->width() : 0;
}

bool SceneChipsBar::canScroll(Direction direction) const {
  return canScroll(frames(), viewportWidth(), direction);
}

KitSymbolButton* SceneChipsBar::arrow(Direction direction) const {
  return direction == Direction::left ? leftArrow_ : rightArrow_;
}

void SceneChipsBar::step(Direction direction, Mode mode) {
  std::optional<ScrollRequest> target = scrollTarget(frames(), viewportWidth(), direction, mode);
  if (!target) return;
  // Each request differs from the last, so two clicks to the same chip page twice.
  target->seq = request_ ? request_->seq + 1 : 1;
  request_ = target;
  perform(*target);
}

void SceneChipsBar::perform(const ScrollRequest& request) {
  const auto chip = std::find_if(chips_.cbegin(), chips_.cend(),
                                 [&](const auto& entry) { return entry.first == request.key; });
  if (chip == chips_.cend() || !chip->second) return;
  const QRect place = chip->second->geometry();
  const int width = scroll_->viewport()->width();
  int value = 0;
  switch (request.anchor) {
    case Anchor::leading:
      value = place.left();
      break;
    case Anchor::trailing:
      value = place.right() + 1 - width;
      break;
    case Anchor::centre:
      value = place.center().x() - width / 2;
      break;
  }
  scrollTo(value);
}

void SceneChipsBar::scrollTo(int value) {
  QScrollBar* bar = scroll_->horizontalScrollBar();
  animation_->stop();
  animation_->setStartValue(bar->value());
  animation_->setEndValue(std::clamp(value, bar->minimum(), bar->maximum()));
  animation_->start();
}

void SceneChipsBar::scrollToSelected() {
  const qreal width = viewportWidth();
  for (const Frame& frame : frames()) {
    if (frame.key != selected_) continue;
    if (frame.rect.left() >= 0 && frame.rect.right() <= width) return;
    perform(ScrollRequest{selected_, Anchor::centre, request_ ? request_->seq : 0});
    return;
  }
}

void SceneChipsBar::updateArrows() {
  for (const bool left : {true, false}) {
    const bool shown = canScroll(left ? Direction::left : Direction::right);
    for (QWidget* part : {left ? leftEdge_ : rightEdge_, left ? leftFade_ : rightFade_}) {
      part->setVisible(shown);
      part->raise();
    }
  }
}

void SceneChipsBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  scroll_->setGeometry(rect());
  leftEdge_->setGeometry(0, 0, kArrowSide, height());
  leftFade_->setGeometry(kArrowSide, 0, fadeWidth, height());
  rightFade_->setGeometry(width() - kArrowSide - fadeWidth, 0, fadeWidth, height());
  rightEdge_->setGeometry(width() - kArrowSide, 0, kArrowSide, height());
  updateArrows();
}

bool SceneChipsBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    const bool touchpad =
        wheel->device() && wheel->device()->type() == QInputDevice::DeviceType::TouchPad;
    const QPoint delta = wheel->angleDelta();
    // A plain mouse wheel steps one chip; precise devices scroll the row themselves.
    if (wheel->pixelDelta().isNull() && !touchpad && std::abs(delta.y()) > std::abs(delta.x()) &&
        (canScroll(Direction::left) || canScroll(Direction::right))) {
      step(delta.y() < 0 ? Direction::right : Direction::left, Mode::step);
      return true;
    }
  }
  if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) updateArrows();
  return QWidget::eventFilter(watched, event);
}
