#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AssetLibraryService;
class AssetPreview;
class KitButton;
class PlatformVideoPlayer;
class QLabel;
class QStackedLayout;
class ThemeManager;
class ZoomableImage;

// The preview of a library item over the library page: a dimmed backdrop (a click on it or
// Escape closes the preview), the content in the middle (a spinner, the zoomable image, the
// player, the file view of a download or why nothing shows) and a bar with the item's title,
// its browser and link actions when it has a web address, and the close button. It shows only
// while the preview has an item.
class AssetPreviewOverlay : public QWidget {
  Q_OBJECT

 public:
  // The view of a downloaded file (the app's Quick Look view).
  using FileViewMaker = std::function<QWidget*(const QString& path, QWidget* parent)>;

  AssetPreviewOverlay(AssetPreview& preview, AssetLibraryService& service, ThemeManager& theme,
                      FileViewMaker makeFileView, QWidget* parent = nullptr);

  // What the middle shows: "idle", "loading", "image", "stream", "file" or "failed".
  QString shownPage() const;
  ZoomableImage* zoomableImage() const { return image_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void itemChanged();
  void contentChanged();
  void playerChanged();
  void applyTheme();

  AssetPreview& preview_;
  AssetLibraryService& service_;
  ThemeManager& theme_;
  FileViewMaker makeFileView_;
  QStackedLayout* pages_;
  QWidget* idlePage_;
  QWidget* loadingPage_;
  QLabel* loadingText_;
  ZoomableImage* image_;
  QWidget* streamPage_;
  PlatformVideoPlayer* player_;
  QLabel* noPlayer_;
  QWidget* filePage_;
  QPointer<QWidget> fileView_;
  QWidget* failedPage_;
  QLabel* failedIcon_;
  QLabel* failedText_;
  KitButton* failedOpen_;
  QLabel* title_;
  KitButton* open_;
  KitButton* copy_;
  KitButton* close_;
};
