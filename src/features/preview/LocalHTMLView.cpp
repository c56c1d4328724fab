#include "features/preview/LocalHTMLView.h"

#include "core/AppLogger.h"
#include "core/LoggedText.h"
#include "features/preview/FilePreviewKind.h"
#include "features/preview/PreviewViewKit.h"
#include "web/host/WebView.h"
#include "web/host/WebViewDelegate.h"

#include <QFileInfo>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>

// Blocks every file request outside the page's own folder, so a page cannot read the rest of
// the disk through links, frames, images or scripts.
class LocalHTMLRequestFence : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void setFolder(const QString& folder) { folder_ = folder; }
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    if (!url.isLocalFile()) return;
    if (folder_.isEmpty() || !FilePreviewKinds::isPathInside(url.toLocalFile(), folder_))
      info.block(true);
  }

 private:
  QString folder_;
};

class LocalHTMLView::Delegate : public RefusingWebViewDelegate {
 public:
  explicit Delegate(LocalHTMLView& owner) : owner_(owner) {}

  bool allowNavigation(WebView*, const QUrl& url, QWebEnginePage::NavigationType type,
                       bool) override {
    if (url.isEmpty() || url.isLocalFile()) return true;
    switch (type) {
      case QWebEnginePage::NavigationTypeLinkClicked:
      case QWebEnginePage::NavigationTypeFormSubmitted:
      case QWebEnginePage::NavigationTypeBackForward:
      case QWebEnginePage::NavigationTypeReload:
        Q_EMIT owner_.openExternally(url);
        return false;
      default:
        return true;
    }
  }
  void downloadRequested(WebView*, QWebEngineDownloadRequest*) override {}
  void loadFinished(WebView* view) override {
    // The page is the user's file: its name stands in a line only as its tag.
    const QString path = view->currentURL().path();
    PreviewViewKit::log(QStringLiteral("HTML 渲染完成 ") +
                        (path.isEmpty() ? QStringLiteral("?") : LoggedText::path(path)));
    Q_EMIT owner_.finished();
  }
  void loadFailed(WebView*, int, const QString& description, bool afterCommit) override {
    if (!afterCommit) return;
    AppLogger::shared().log(QStringLiteral("FilePreview"),
                            QStringLiteral("HTML 渲染失败 ") + description, AppLogger::Level::warn);
  }
  void renderProcessTerminated(WebView*) override {}
  void windowCloseRequested(WebView*) override {}

 private:
  LocalHTMLView& owner_;
};

LocalHTMLView::LocalHTMLView(QWidget* parent)
    : QWidget(parent),
      view_(WebView::makeIsolated(this)),
      delegate_(new Delegate(*this)),
      fence_(new LocalHTMLRequestFence(this)) {
  setObjectName(QStringLiteral("LocalHTMLView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(view_);
  view_->page()->profile()->setUrlRequestInterceptor(fence_);
  view_->setDelegate(this, delegate_);
}

LocalHTMLView::~LocalHTMLView() {
  view_->setDelegate(this, nullptr);
  delete delegate_;
}

void LocalHTMLView::setPath(const QString& path) {
  const QUrl url = QUrl::fromLocalFile(path);
  if (url == loaded_) return;
  loaded_ = url;
  fence_->setFolder(QFileInfo(path).absolutePath());
  view_->loadURL(url);
}
