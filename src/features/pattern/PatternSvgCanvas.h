#pragma once

#include <QImage>
#include <QWidget>

class QSvgRenderer;

// The drawn pattern: the SVG fitted to the pane's width less 12 on each side (a smaller one
// keeps its own size), centred, then scaled by the magnification. The document is only drawn:
// QtSvg runs no script and fetches nothing over the network.
class PatternSvgCanvas : public QWidget {
  Q_OBJECT

 public:
  static constexpr int padding = 12;
  // The largest drawing kept as an image (about 64 MB).
  static constexpr qint64 maxCachedPixels = 16'000'000;

  explicit PatternSvgCanvas(QWidget* parent = nullptr);

  // Whether the text parsed as SVG.
  bool setDocument(const QString& svg);
  bool hasDocument() const;
  void setMagnification(double magnification);
  // The width the pattern is fitted into, padding included.
  void setPaneWidth(int width);
  // The pattern's drawn size at magnification 1.
  QSizeF fittedSize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void resizeToContent();

  QSvgRenderer* renderer_;
  // The pattern drawn at the current size, for repaints while scrolling.
  QImage drawing_;
  double magnification_ = 1.0;
  int paneWidth_ = 0;
};
