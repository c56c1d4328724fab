#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class SettingsStore;
class WindowControls;

// The main window's frame ("main-window"): frameless, since the content reaches the top edge and
// draws its own control buttons; a press in the top strip that then moves past the drag
// distance moves the window (a bare click moves nothing), and a press at an edge resizes it. It
// remembers its frame before full screen and puts it back after (unless the setting turns that
// off), and opens at the frame it last had. A right click on the top strip lists the app's menu
// commands, the actions the window carries. Closing it deletes it.
//
// The frame outlives its content: the launch shows it with the sign-in screen, and the signed-in
// program, loaded later, puts its own view in the same window.
class MainWindowFrame : public QWidget {
  Q_OBJECT

 public:
  static inline const QString identifier = QStringLiteral("main-window");
  // The height of the strip at the top that moves the window.
  static constexpr int dragStripHeight = 28;
  static constexpr int resizeMargin = 4;
  // The frame it had when last moved or resized ("x,y,width,height"), the next one opens there.
  static inline const QString frameKey = QStringLiteral("MainWindow");
  // How long a move or resize must have settled before its frame is saved: each save rewrites
  // the settings file with two disk syncs, and a drag moves the window at every frame.
  static constexpr std::chrono::milliseconds frameSaveDelay{500};

  // Where the window's own buttons sit in content `hostWidth` wide: in the title strip, this far
  // from the edge of the desktop's side.
  static constexpr int controlsMargin = 8;
  static void placeWindowControls(WindowControls& controls, int hostWidth);

  // The first frame on a screen whose free area is `available` (a 1280 by 800 area without a
  // screen): 40 points smaller than the area, at most 1200 by 760 and at least 900 by 600,
  // centred in it.
  static QRect initialFrame(const QRect& available);

  explicit MainWindowFrame(SettingsStore& settings, QWidget* parent = nullptr);
  // Saves a frame still waiting for its move to settle.
  ~MainWindowFrame() override;

  // Hands the window to the desktop's move; `startSystemMove` of its window by default. Tests
  // count the moves asked for instead, as no window manager answers under a bare X server.
  std::function<void()> startMove;

  QWidget* content() const { return content_; }
  // Puts `content` in the frame, filling it; the previous content is deleted unless taken.
  void setContent(QWidget* content);
  // Hands the content over to the caller, who reparents or deletes it.
  QWidget* takeContent();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The first text field in the focus chain takes the focus, unless one has it: keys typed as
  // the window first comes up would otherwise go to a tab button, or nowhere.
  void focusFirstField();
  void rememberNormalFrame();
  void saveFrame();
  void restoreFrame();

  SettingsStore& settings_;
  QPointer<QWidget> content_;
  // Where a left press in the top strip went down, until it moves far enough to be a drag.
  std::optional<QPoint> pressInStrip_;
  bool activatedOnce_ = false;
  std::optional<QRect> normalFrame_;
  std::optional<QRect> frameBeforeFullScreen_;
  // The frame to save once the window stops moving.
  std::optional<QRect> unsavedFrame_;
  QTimer frameSave_;
};
