#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineView>

class PatternPageHandler;
class QWebEngineProfile;

// The web view that shows a pattern: the service's SVG inside a small fixed page, served from
// memory under "velto-page://pattern/" on an off-the-record profile of its own. Scripts, local
// files and storage are off, every request outside the served page is blocked and no navigation
// but the view's own load is followed, so an SVG can neither run code nor reach the network.
// The magnification scales the laid-out page as a whole (the layout stays the pane's width), so
// a pattern fitted to the pane grows past it when zoomed, as a pinch would.
class PatternPreviewWebView : public QWebEngineView {
  Q_OBJECT

 public:
  static constexpr const char* host = "pattern";

  explicit PatternPreviewWebView(QWidget* parent = nullptr);
  ~PatternPreviewWebView() override;

  // The page around `svg`: the fixed head, the SVG text unchanged, then "</body></html>".
  static QString pageText(const QString& svg);

  // Serves `svg`'s page at a new address and loads it.
  void showSvg(const QString& svg);
  // The page text served now, empty before the first pattern.
  QString servedPage() const;
  // How many patterns were loaded.
  int loads() const { return loads_; }
  // Whether the latest pattern's page has loaded.
  bool isDrawn() const { return drawn_; }
  // Sizes the view for `magnification` over a pane of `pane` size.
  void fit(QSize pane, double magnification);

 Q_SIGNALS:
  void drawn();

 private:
  void measure();
  void applySize();

  QWebEngineProfile* profile_;
  PatternPageHandler* handler_;
  QSize pane_;
  double magnification_ = 1.0;
  // The page's laid-out height in its own pixels, once measured.
  double pageHeight_ = 0;
  int measures_ = 0;
  int loads_ = 0;
  bool drawn_ = false;
};
