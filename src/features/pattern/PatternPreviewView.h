#pragma once

#include "features/pattern/PatternRecords.h"

#include <QWidget>

#include <optional>

class KitSymbolButton;
class PatternPreviewWebView;
class QLabel;
class QScrollArea;
class ThemeManager;

// The preview pane of the pattern page: an empty state until a pattern is drawn, then the
// tiling caption (when the service tiled it), the pattern fitted to the pane and the floating
// zoom bar at the bottom right. Ctrl with the wheel zooms too, within wider limits.
class PatternPreviewView : public QWidget {
  Q_OBJECT

 public:
  static constexpr double buttonMinimum = 0.3;
  static constexpr double buttonMaximum = 8.0;
  static constexpr double wheelMinimum = 0.1;
  static constexpr double wheelMaximum = 10.0;

  explicit PatternPreviewView(ThemeManager& theme, QWidget* parent = nullptr);

  // Shows `svg` at magnification 1.
  void loadSVG(const QString& svg);
  // Back to the empty state; the drawing is kept for nothing.
  void showEmpty();
  void setPagination(const std::optional<PatternPagination>& pagination);

  bool isShowingPattern() const;
  double magnification() const { return magnification_; }
  void setMagnification(double magnification);
  void zoomOut();
  void zoomToActualSize();
  void zoomIn();

  // "共 6 页（3×2，A4）— 打印后裁边拼贴".
  static QString caption(const PatternPagination& pagination);
  // What the zoom buttons make of magnification `m`.
  static double zoomedOut(double m);
  static double zoomedIn(double m);

  QLabel* captionLabel() const { return caption_; }
  PatternPreviewWebView* webView() const { return webView_; }
  QList<KitSymbolButton*> zoomButtons() const { return zoomButtons_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyTheme();
  void placeZoomBar();
  void fitWebView();

  ThemeManager& theme_;
  QWidget* empty_;
  QLabel* emptyIcon_;
  QLabel* emptyText_;
  QWidget* showing_;
  QLabel* caption_;
  QScrollArea* scroll_;
  PatternPreviewWebView* webView_;
  QWidget* zoomBar_;
  QList<KitSymbolButton*> zoomButtons_;
  double magnification_ = 1.0;
};
