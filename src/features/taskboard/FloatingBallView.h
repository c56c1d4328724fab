#pragma once

#include "features/taskboard/GIFPlayerView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class GIFCyclerService;
class HoverFade;

// The mascot itself: the current animation of the GIF cycler while the floating window is
// switched on, else a blue disc with sparkles. Hovering grows it to 1.05; a click greets the
// signed-in user (or hides the toast, or starts the sign-in); its context menu feeds the mascot,
// hides the window, opens the main window or quits (without a tray the floating window may be
// the only way back to the app).
class FloatingBallView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int ballSize = 80;
  static constexpr qreal hoverScale = 1.05;

  // "早上好" 6–11, "下午好" 12–17, else "晚上好"; then "，", the name and " 👋".
  static QString greeting(int hour, const std::optional<QString>& userName);

  // What the context menu's entries beside the feeding run.
  struct MenuCommands {
    std::function<void()> hideWindow;
    std::function<void()> openMainWindow;
    std::function<void()> quit;
  };

  FloatingBallView(AppState& state, GIFCyclerService& cycler, MenuCommands commands,
                   QWidget* parent = nullptr);

  // Playback follows the floating-window switch.
  void setPlaybackAllowed(bool allowed);
  bool showsAnimation() const { return player_ != nullptr; }
  GIFPlayerView* player() const { return player_; }
  // A player replaced by a new path fades out over this long while the new one fades in.
  static constexpr int fadeMs = 250;
  // The player fading out, while it does.
  GIFPlayerView* leavingPlayer() const { return leaving_; }
  void setMirrored(bool mirrored);
  bool isMirrored() const { return mirrored_; }
  bool isHovered() const;
  qreal scale() const;
  // What a click does, with the hour of the user's calendar.
  void handleTap(int hour);
  // The context menu's entries, in order: feed, hide, open the main window, quit.
  QList<QAction*> menuActions() const { return menuActions_; }

 Q_SIGNALS:
  // The context menu closed (chosen or dismissed).
  void menuClosed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // Fades `widget` from one opacity to another, then runs `done`.
  void fade(QWidget* widget, qreal from, qreal to, std::function<void()> done);
  void refreshPlayer();

  AppState& state_;
  GIFCyclerService& cycler_;
  bool playbackAllowed_ = false;
  GIFPlayerView* player_ = nullptr;
  QPointer<GIFPlayerView> leaving_;
  bool mirrored_ = false;
  HoverFade* hover_;
  QList<QAction*> menuActions_;
};
