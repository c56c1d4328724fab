#include "features/taskboard/FloatingBallView.h"

#include "features/taskboard/GIFCyclerService.h"
#include "features/taskboard/GIFPlayerView.h"
#include "state/AppState.h"
#include "state/BubbleColor.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/KitMenu.h"
#include "ui/MascotColors.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>

QString FloatingBallView::greeting(int hour, const std::optional<QString>& userName) {
  const QString prefix = hour >= 6 && hour <= 11    ? QStringLiteral("早上好")
                         : hour >= 12 && hour <= 17 ? QStringLiteral("下午好")
                                                    : QStringLiteral("晚上好");
  return prefix + QStringLiteral("，") + userName.value_or(QString()) + QStringLiteral(" 👋");
}

FloatingBallView::FloatingBallView(AppState& state, GIFCyclerService& cycler, MenuCommands commands,
                                   QWidget* parent)
    : QWidget(parent),
      state_(state),
      cycler_(cycler),
      // A spring of response 0.3 s that barely overshoots.
      hover_(HoverFade::following(this, 300, QEasingCurve::OutBack)) {
  setFixedSize(ballSize, ballSize);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  auto* feed = new QAction(QStringLiteral("投喂一下 🍖"), this);
  connect(feed, &QAction::triggered, &cycler_, &GIFCyclerService::feed);
  menuActions_ = {feed};
  for (auto [title, run] : {std::pair{"隐藏浮动窗口", std::move(commands.hideWindow)},
                            std::pair{"打开主窗口", std::move(commands.openMainWindow)},
                            std::pair{"退出", std::move(commands.quit)}}) {
    auto* action = new QAction(QString::fromUtf8(title), this);
    connect(action, &QAction::triggered, this, [run = std::move(run)] {
      if (run) run();
    });
    menuActions_.append(action);
  }
  connect(&cycler_, &GIFCyclerService::currentGIFPathChanged, this,
          &FloatingBallView::refreshPlayer);
}

void FloatingBallView::setPlaybackAllowed(bool allowed) {
  playbackAllowed_ = allowed;
  refreshPlayer();
}

void FloatingBallView::refreshPlayer() {
  const QString path = cycler_.currentGIFPath();
  const bool wanted = playbackAllowed_ && !path.isEmpty();
  // A new path gets a new player rather than an updated one; the old one fades out over it.
  if (player_ && (!wanted || player_->path() != path)) {
    delete leaving_;
    leaving_ = player_;
    player_ = nullptr;
    fade(leaving_, 1.0, 0.0, [leaving = leaving_] {
      if (leaving) leaving->deleteLater();
    });
  }
  if (wanted && !player_) {
    player_ = new GIFPlayerView(path, QSize(ballSize, ballSize), this);
    player_->setGeometry(rect());
    player_->setMirrored(mirrored_);
    player_->show();
    fade(player_, 0.0, 1.0, [player = QPointer(player_)] {
      // Done fading: drawn plainly again.
      if (player) player->setGraphicsEffect(nullptr);
    });
  }
  update();
}

void FloatingBallView::fade(QWidget* widget, qreal from, qreal to, std::function<void()> done) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(from);
  widget->setGraphicsEffect(effect);
  auto* animation = new QPropertyAnimation(effect, "opacity", widget);
  animation->setDuration(fadeMs);
  animation->setStartValue(from);
  animation->setEndValue(to);
  connect(animation, &QPropertyAnimation::finished, this, std::move(done));
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void FloatingBallView::setMirrored(bool mirrored) {
  mirrored_ = mirrored;
  if (player_) player_->setMirrored(mirrored);
  update();
}

bool FloatingBallView::isHovered() const {
  return hover_->isHovering();
}

qreal FloatingBallView::scale() const {
  return 1 + (hoverScale - 1) * hover_->progress();
}

void FloatingBallView::handleTap(int hour) {
  if (state_.showBubble()) {
    state_.setShowBubble(false);
    if (!state_.isAuthenticated()) state_.startFeishuOAuth();
    return;
  }
  if (state_.isAuthenticated()) {
    state_.showMascotBubble(greeting(hour, state_.userName()), BubbleColor::success, 3);
    return;
  }
  state_.startFeishuOAuth();
}

void FloatingBallView::contextMenuEvent(QContextMenuEvent* event) {
  KitMenu menu(this);
  menu.addActions(menuActions_.mid(0, menuActions_.size() - 1));
  menu.addSeparator();
  menu.addAction(menuActions_.last());
  menu.exec(event->globalPos());
  Q_EMIT menuClosed();
}

void FloatingBallView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  painter.translate(centre);
  painter.scale(scale(), scale());
  painter.translate(-centre);
  if (player_) return;
  const QRectF disc = QRectF(rect()).adjusted(8, 8, -8, -8);
  painter.setPen(Qt::NoPen);
  painter.setBrush(MascotColors::placeholderDisc());
  painter.drawEllipse(disc);
  Icons::paint(painter, QStringLiteral("sparkles"), disc.adjusted(16, 16, -16, -16),
               MascotColors::placeholderSymbol());
}
