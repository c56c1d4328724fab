#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QUrl>
#include <QWebEngineView>

class QWebEngineProfile;

// Blueprint pages are model-written HTML: they are served from memory under "velto-page://
// blueprint/" on an off-the-record profile of their own, with JavaScript, local file access and
// every bridge off. (`setHtml` stops at 2 MB, so pages are not loaded as data.)
namespace BlueprintWebPages {

inline constexpr const char* host = "blueprint";

// The one blueprint profile, made on first use with the page handler installed; main thread.
QWebEngineProfile* profile();
// Serves `html` (with a CSS zoom written in when `cssZoom` is below 1) at a new address.
QUrl publish(const QString& html, qreal cssZoom = 1);
// Forgets a published page.
void withdraw(const QUrl& url);
// The page body served for `url`, or empty; any thread.
QByteArray servedBody(const QUrl& url);
// `html` with a CSS zoom on its root element, for scales below the web view's own floor.
QString withCssZoom(const QString& html, qreal zoom);

}  // namespace BlueprintWebPages

// One page at a zoom that fits its width: below the web view's floor of 0.25 the zoom is
// written into the served page instead. Only a new HTML reloads; a new zoom above the floor
// only re-zooms.
class BlueprintMiniWebView : public QWebEngineView {
  Q_OBJECT

 public:
  static constexpr qreal zoomFloor = 0.25;

  explicit BlueprintMiniWebView(QWidget* parent = nullptr);
  ~BlueprintMiniWebView() override;

  void showPage(const QString& html, qreal scale);
  int loads() const { return loads_; }

 private:
  void load(const QString& html, qreal scale);

  QString lastHTML_;
  qreal scale_ = 1;
  QUrl served_;
  int loads_ = 0;
};
