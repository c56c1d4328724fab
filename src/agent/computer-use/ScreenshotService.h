#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class DesktopControl;
class QTimer;

// What one capture gave: the PNG file and its size ("1920x1080"), or nothing.
struct ScreenshotResult {
  bool success = false;
  std::optional<QString> path;
  std::optional<QString> resolution;
};

// The app's screenshot service: captures a screen into a new PNG file for the "screenshot"
// action and, through a request and a result file, for a tool outside the app. Everything
// lives in one private (0700) folder of the user, never in a shared /tmp; files are created
// exclusively; the pixels are read and encoded off the main thread. Where the desktop cannot
// be captured (Wayland) the file exchange is not offered.
class ScreenshotService : public QObject {
  Q_OBJECT

 public:
  // The screens' areas in desktop pixels, in the desktop's order; asked on the main thread.
  using ScreenAreas = std::function<QList<QRect>()>;

  ScreenshotService(DesktopControl& desktop, QString folder, ScreenAreas screens = {},
                    QObject* parent = nullptr);
  ~ScreenshotService() override;

  // "<private temporary folder>/screenshots".
  static QString defaultFolder();
  // The screens Qt knows, in desktop pixels.
  static QList<QRect> systemScreenAreas();

  QString folder() const { return folder_; }
  // Its existence asks for a capture of the first screen.
  QString requestFile() const;
  // {"success","path","resolution","error"} of the last request.
  QString resultFile() const;

  // Main thread.
  void startScreenshotService();
  void stopScreenshotService();
  bool isServing() const;
  // One look at the request file (the timer's tick).
  void pollScreenshotRequest();

  // Captures screen `displayIndex` (0 the first) into a new file; blocks. Any thread but the
  // main one, which only reads the screens' areas.
  ScreenshotResult captureScreenshot(int displayIndex);
  // The capture of one area, off the main thread.
  static ScreenshotResult captureArea(DesktopControl& desktop, const QString& folder,
                                      std::optional<QRect> area);

 Q_SIGNALS:
  // A requested capture's result file was written.
  void requestAnswered();

 private:
  std::optional<QRect> screenArea(int displayIndex) const;

  DesktopControl& desktop_;
  const QString folder_;
  ScreenAreas screens_;
  QTimer* timer_ = nullptr;
  std::shared_ptr<std::atomic<bool>> requestInFlight_;
};
