#pragma once

#include <QPointer>
#include <QWidget>

class QMediaPlayer;
class QSlider;
class QToolButton;
class QVBoxLayout;
class QVideoWidget;

// Shows the video of a media player that the caller makes and owns, fitted inside the view
// with its aspect ratio kept, with inline controls (play/pause and a position bar) below it.
class PlatformVideoPlayer : public QWidget {
  Q_OBJECT

 public:
  explicit PlatformVideoPlayer(QMediaPlayer* player = nullptr, QWidget* parent = nullptr);

  QMediaPlayer* player() const;
  // Shows `player`'s video; the same player again changes nothing.
  void setPlayer(QMediaPlayer* player);

  // None until a player is first given: making the video surface starts the media backend,
  // which costs a window that never plays anything a large share of its start-up.
  QVideoWidget* videoWidget() const { return video_; }

 private:
  void ensureVideoWidget();
  void updateControls();

  // The caller owns the player; one that goes away leaves an empty view.
  QPointer<QMediaPlayer> player_;
  QVBoxLayout* layout_ = nullptr;
  QVideoWidget* video_ = nullptr;
  QToolButton* playButton_;
  QSlider* position_;
};
