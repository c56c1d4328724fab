#include "ui/PlatformVideoPlayer.h"

#include "ui/Icons.h"
#include "ui/KitLayout.h"

#include <QHBoxLayout>
#include <QMediaPlayer>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVideoWidget>

PlatformVideoPlayer::PlatformVideoPlayer(QMediaPlayer* player, QWidget* parent)
    : QWidget(parent),
      playButton_(new QToolButton(this)),
      position_(new QSlider(Qt::Horizontal, this)) {
  playButton_->setAutoRaise(true);
  playButton_->setIconSize(QSize(16, 16));

  auto* controls = new QHBoxLayout();
  controls->setContentsMargins(8, 4, 8, 4);
  controls->addWidget(playButton_);
  controls->addWidget(position_, 1);
  layout_ = kitColumn(this, {}, 0);
  layout_->addStretch(1);
  layout_->addLayout(controls);

  connect(playButton_, &QToolButton::clicked, this, [this] {
    if (!player_) return;
    if (player_->playbackState() == QMediaPlayer::PlayingState)
      player_->pause();
    else
      player_->play();
  });
  connect(position_, &QSlider::sliderMoved, this, [this](int position) {
    if (player_) player_->setPosition(position);
  });
  setPlayer(player);
  updateControls();
}

QMediaPlayer* PlatformVideoPlayer::player() const {
  return player_;
}

void PlatformVideoPlayer::setPlayer(QMediaPlayer* player) {
  if (player == player_) return;
  if (player_) {
    player_->disconnect(this);
    if (player_->videoOutput() == video_) player_->setVideoOutput(nullptr);
  }
  player_ = player;
  if (player_) {
    ensureVideoWidget();
    player_->setVideoOutput(video_);
    connect(player_, &QMediaPlayer::playbackStateChanged, this,
            &PlatformVideoPlayer::updateControls);
    connect(player_, &QMediaPlayer::durationChanged, this, &PlatformVideoPlayer::updateControls);
    connect(player_, &QMediaPlayer::positionChanged, this, [this](qint64 position) {
      if (!position_->isSliderDown()) position_->setValue(int(position));
    });
  }
  updateControls();
}

void PlatformVideoPlayer::ensureVideoWidget() {
  if (video_) return;
  video_ = new QVideoWidget(this);
  video_->setAspectRatioMode(Qt::KeepAspectRatio);
  // The video takes the stretch's place above the controls.
  delete layout_->takeAt(0);
  layout_->insertWidget(0, video_, 1);
}

void PlatformVideoPlayer::updateControls() {
  const bool playing = player_ && player_->playbackState() == QMediaPlayer::PlayingState;
  const QColor glyph = palette().color(QPalette::ButtonText);
  playButton_->setIcon(
      Icons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), glyph));
  playButton_->setEnabled(player_ != nullptr);
  position_->setEnabled(player_ != nullptr);
  position_->setRange(0, player_ ? int(player_->duration()) : 0);
  if (player_) position_->setValue(int(player_->position()));
}
