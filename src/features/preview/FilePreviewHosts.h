#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class FilePreviewPanel;
class FilePreviewShell;
class SettingsStore;
class ThemeManager;

namespace FilePreviewHosts {

inline const QString widthKey = QStringLiteral("file_preview_width");

// The file the split and the overlay show: with the side-panel container on, the active file
// tab's; otherwise the previewed file when it lies inside the working folder ("~" expanded and
// standardised); none when there is no working folder.
std::optional<QString> visiblePreviewPath(bool sidePanelContainer,
                                          const std::optional<QString>& activeFileTab,
                                          const std::optional<QString>& previewFilePath,
                                          const std::optional<QString>& workingFolder);

}  // namespace FilePreviewHosts

// The preview docked to the right of the chat: a draggable divider and a panel for the visible
// path, as wide as the row allows and the user last dragged it (remembered across launches).
// It measures the row it sits in and publishes that width to the app state.
class FilePreviewSplit : public QWidget {
  Q_OBJECT

 public:
  FilePreviewSplit(AppState& state, ThemeManager& theme, SettingsStore& settings,
                   FilePreviewShell& shell, QWidget* parent = nullptr);

  void setVisiblePath(const std::optional<QString>& path);
  FilePreviewPanel* panel() const { return panel_; }
  double paneWidth() const;
  QWidget* divider() const { return divider_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void applyWidth();
  void measureHost();

  AppState& state_;
  ThemeManager& theme_;
  SettingsStore& settings_;
  FilePreviewShell& shell_;
  QWidget* divider_;
  QPointer<FilePreviewPanel> panel_;
  std::optional<double> dragBase_;
  QPoint dragStart_;
};

// The visible file zoomed over the whole main window: a dimmed scrim that unzooms when tapped,
// and the panel in a rounded card at most 980 points wide.
class FilePreviewOverlay : public QWidget {
  Q_OBJECT

 public:
  FilePreviewOverlay(AppState& state, ThemeManager& theme, FilePreviewShell& shell,
                     QWidget* parent = nullptr);

  void setVisiblePath(const std::optional<QString>& path);
  FilePreviewPanel* panel() const { return panel_; }
  QRect cardRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow();

  AppState& state_;
  ThemeManager& theme_;
  FilePreviewShell& shell_;
  std::optional<QString> path_;
  QPointer<FilePreviewPanel> panel_;
};
