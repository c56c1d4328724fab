#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

// One top-level window of the desktop and what tells its application apart.
struct DesktopWindow {
  quint64 id = 0;
  // The process that owns it (_NET_WM_PID), 0 when the window does not say.
  qint64 pid = 0;
  // WM_CLASS: the instance and the class name.
  QString instanceName;
  QString className;
  // Its frame on the desktop, the window manager's decorations (_NET_FRAME_EXTENTS) included.
  QRect frame;
  // An application's own window (_NET_WM_WINDOW_TYPE normal or dialog, or none given), not a
  // dock, panel, menu or tool window.
  bool isNormal = true;

  friend bool operator==(const DesktopWindow&, const DesktopWindow&) = default;
};

// The desktop as the agent's computer use drives it: synthetic pointer, wheel and key input,
// the window in front and the one under a point, activation and screen pixels. On X11 it speaks
// XTest and EWMH on a connection of its own per call, so any thread may call it; elsewhere
// (Wayland, no display) every operation fails and `unavailableReason` says why.
class DesktopControl {
 public:
  enum class Button { left, middle, right };
  enum class Wheel { up, down, left, right };

  virtual ~DesktopControl() = default;

  // Empty while input and capture work; else the reason, for the agent.
  virtual QString unavailableReason() = 0;

  // Each gives false when the event could not be sent.
  virtual bool movePointer(QPoint point) = 0;
  virtual bool setButton(Button button, bool down) = 0;
  virtual bool turnWheel(Wheel direction, int notches) = 0;
  // `keysym` is an X keysym name ("Return", "Control_L", "a").
  virtual bool setKey(const QString& keysym, bool down) = 0;

  // The window that has the input (the active window, else the focused one).
  virtual std::optional<DesktopWindow> activeWindow() = 0;
  // The topmost window shown at `point`; none over the bare desktop.
  virtual std::optional<DesktopWindow> windowAt(QPoint point) = 0;
  // Every shown top-level window, bottom to top.
  virtual QList<DesktopWindow> windows() = 0;
  virtual bool activate(quint64 windowId) = 0;

  // The pixels of `area` of the whole desktop; a null image when they cannot be read.
  virtual QImage capture(QRect area) = 0;
  // Whether a compositing manager runs (an owner of _NET_WM_CM_S<screen>): without one a
  // translucent window shows black where it is clear, so it is shaped instead.
  virtual bool hasCompositor() { return true; }
  // Puts a window of this process on every virtual desktop (_NET_WM_DESKTOP all).
  virtual bool showOnAllDesktops(quint64 windowId) {
    Q_UNUSED(windowId);
    return false;
  }

  // The desktop of this session.
  static DesktopControl& system();
};
