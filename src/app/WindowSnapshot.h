#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Writes a PNG picture of one of the app's windows for diagnostics: it picks the window (a
// popover by number, else the active window, else the first visible one wider than 300
// points) and draws it by the route asked for: "window" (the window's pixels from the X
// server), "compose" (drawn in process, with web and text views captured on their own and
// laid over), "auto" (the pixels where the display gives them, else composed), or one of the
// in-process renderers "focus", "pdf", "layer", "cacheDisplay". Lines go to the log under
// "Ingest". Main thread.
class WindowSnapshot {
 public:
  enum class Write {
    replace,   // the launch's own requests: the named file is replaced
    createNew  // links: a new file only, never over a file or through a link
  };

  // One patch of a composition: where it goes (points, top-left origin), its kind ("web",
  // "text") and the view it is captured from.
  struct Patch {
    QRectF rect;
    QString kind;
    QWidget* view = nullptr;
  };

  // Whether window pixels can be had from the display (X11); elsewhere "auto" composes.
  std::function<bool()> screenCaptureAllowed;

  WindowSnapshot();

  void captureSnapshot(const QString& path, const QString& tag, int popover, const QString& route,
                       Write write = Write::replace);

  // Pixel size of `points` at `scale`, rounded half away from zero.
  static int pixels(double points, double scale);
  // Whether every pixel of a 16 x 16 reduction is within 0.02 of the first in red, green, blue.
  static bool isUniformImage(const QImage& image);
  // The label of a captured patch: kind, "(note)", "@WxH", ":失败" without an image.
  static QString patchLabel(const Patch& patch, const QString& note, bool captured);
  // Web views (by class name) and text views of `content`, visible ones only, larger than 4
  // points each way and meeting its bounds.
  static QList<Patch> findPatches(QWidget* content);

 private:
  void compose(QWidget* window, const QString& path, const QString& tag, Write write);
  bool captureWindowPixels(QWidget* window, const QString& path, const QString& tag,
                           bool withFallback, Write write);
  void captureInProcess(QWidget* window, const QString& route, const QString& path,
                        const QString& tag, Write write);
  static std::optional<QString> writePNG(const QImage& image, const QString& path, Write write);
};
