#include "web/panels/EmbeddedWebPanelView.h"

#include "core/AppLogger.h"
#include "core/RedactURLForLog.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "web/host/PageInjection.h"
#include "web/host/PanelToolbar.h"
#include "web/host/WebViewRegistry.h"
#include "web/panels/WebPanelCredentials.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>

namespace {

void debugLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("WebPanel·DEBUG"), message, AppLogger::Level::info);
}

QToolButton* toolbarButton(QWidget* parent, const QString& tooltip, int width) {
  QToolButton* button = PanelToolbar::button(tooltip, parent);
  button->setFixedSize(width, 28);
  return button;
}

}  // namespace

WebPanelView::WebPanelView(const EmbeddedWebPanelEnvironment& env, WebPanelViewSettings settings,
                           ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      env_(env),
      settings_(std::move(settings)),
      theme_(theme),
      dark_(theme.isDarkMode()),
      toolbar_(new QWidget(this)),
      back_(toolbarButton(toolbar_, QStringLiteral("返回上一页"), 28)),
      globe_(new QLabel(toolbar_)),
      title_(new QLabel(toolbar_)),
      home_(toolbarButton(toolbar_, QStringLiteral("回到初始页"), 28)),
      refresh_(toolbarButton(toolbar_, QStringLiteral("刷新页面"), 28)),
      debug_(toolbarButton(toolbar_, QStringLiteral("Debug: 打印 token 和 localStorage 到控制台"),
                           22)),
      divider_(new QWidget(this)),
      column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("WebPanelView"));
  toolbar_->setObjectName(QStringLiteral("WebPanelToolbar"));
  toolbar_->setAutoFillBackground(true);
  auto* row = kitRow(toolbar_, {14, 8, 14, 8}, 8);
  globe_->setFixedSize(16, 28);
  globe_->setAlignment(Qt::AlignCenter);
  title_->setFont(appFont(13, QFont::Medium));
  title_->setTextFormat(Qt::PlainText);
  row->addWidget(back_, 0, Qt::AlignVCenter);
  row->addWidget(globe_, 0, Qt::AlignVCenter);
  row->addWidget(title_, 0, Qt::AlignVCenter);
  row->addStretch(1);
  row->addWidget(home_, 0, Qt::AlignVCenter);
  row->addWidget(refresh_, 0, Qt::AlignVCenter);
  row->addWidget(debug_, 0, Qt::AlignVCenter);
  divider_->setFixedHeight(1);
  divider_->setAutoFillBackground(true);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  column_->addWidget(toolbar_);
  column_->addWidget(divider_);

  connect(back_, &QToolButton::clicked, this, [this] {
    if (WebView* view = current()) view->back();
  });
  connect(home_, &QToolButton::clicked, this, &WebPanelView::goHome);
  connect(refresh_, &QToolButton::clicked, this, &WebPanelView::requestReload);
  connect(debug_, &QToolButton::clicked, this, &WebPanelView::logDebugInfo);
  connect(env_.registry, &WebViewRegistry::canGoBackChanged, this, &WebPanelView::restyle);
  connect(&theme_, &ThemeManager::themeChanged, this, [this] {
    restyle();
    if (theme_.isDarkMode() == dark_) return;
    dark_ = theme_.isDarkMode();
    applyThemeHash(dark_);
  });
  restyle();
}

WebPanelView::~WebPanelView() {
  if (env_.registry && env_.registry->currentWebView() == shown_)
    env_.registry->setCurrentWebView(nullptr);
  releaseWebView();
}

void WebPanelView::releaseWebView() {
  // The web view belongs to the registry's cache: it leaves with its page alive.
  if (!shown_ || shown_->parentWidget() != this) return;
  column_->removeWidget(shown_);
  shown_->hide();
  shown_->setParent(nullptr);
  shown_ = nullptr;
}

WebView* WebPanelView::current() const {
  return env_.registry ? env_.registry->currentWebView() : nullptr;
}

void WebPanelView::restyle() {
  const Theme& colors = theme_.currentTheme();
  PanelToolbar::applyColors(toolbar_, divider_, colors);
  const QColor secondary = colors.textSecondary;
  const bool canGoBack = env_.registry && env_.registry->canGoBack();
  back_->setEnabled(canGoBack);
  back_->setIcon(Icons::icon(QStringLiteral("chevron.left"),
                             canGoBack ? secondary : withOpacity(secondary, 0.3), 12));
  globe_->setPixmap(Icons::pixmap(QStringLiteral("globe"), secondary, 12, devicePixelRatioF()));
  home_->setIcon(Icons::icon(QStringLiteral("house"), secondary, 12));
  refresh_->setIcon(Icons::icon(QStringLiteral("arrow.clockwise"), secondary, 12));
  debug_->setIcon(Icons::icon(QStringLiteral("ant"), withOpacity(secondary, 0.5), 11));
  for (QToolButton* button : {back_, home_, refresh_, debug_}) button->setIconSize(QSize(12, 12));
  const std::optional<QString> tenant =
      settings_.tenantCode ? settings_.tenantCode() : std::nullopt;
  debug_->setVisible(tenant && !settings_.debugTenantCode.isEmpty() &&
                     *tenant == settings_.debugTenantCode);
}

void WebPanelView::showPage(const QString& title, const EmbeddedWebPanelPage& page) {
  AppLogger::shared().log(
      QStringLiteral("WebPanel"),
      QStringLiteral("View body: url=") +
          redactURLForLog(page.url.isEmpty() ? std::nullopt : std::optional(page.url)) +
          QStringLiteral(" kzqToken=") + PageInjection::tokenLogDescription(page.kzqToken),
      AppLogger::Level::info);
  title_->setText(title);
  page_ = page;
  restyle();
  const QString identity = page.sessionId.value_or(page.url.toString());
  // A registry reset (a tenant switch) deletes the web view: the next page builds a new one.
  if (panel_ && panel_->webView() && identity == identity_) {
    panel_->update(page);
    return;
  }
  identity_ = identity;
  delete panel_.data();
  panel_ = new EmbeddedWebPanel(env_, page, this);
  WebView* view = panel_->makeWebView();
  if (view != shown_) {
    releaseWebView();
    shown_ = view;
    view->setParent(this);
    column_->addWidget(view, 1);
    view->show();
  }
  panel_->update(page);
}

void WebPanelView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous() && env_.registry) env_.registry->setCurrentWebView(nullptr);
}

void WebPanelView::goHome() {
  WebView* view = current();
  if (!view) return;
  view->page()->load(QWebEngineHttpRequest(page_.originURL.value_or(page_.url)));
}

void WebPanelView::requestReload() {
  if (env_.reloadNotices) env_.reloadNotices->post(page_.url.toString());
}

void WebPanelView::logDebugInfo() {
  WebView* view = current();
  const QUrl url = view ? view->currentURL() : QUrl();
  debugLog(QStringLiteral("pageURL=") +
           redactURLForLog(url.isEmpty() ? std::nullopt : std::optional(url)));
  debugLog(QStringLiteral("kzqToken(panel)=") + PageInjection::tokenLogDescription(page_.kzqToken));
  debugLog(QStringLiteral("kzqToken(menu)=") +
           PageInjection::tokenLogDescription(settings_.menuKzqToken ? settings_.menuKzqToken()
                                                                     : std::nullopt));
  if (!view) return;
  view->evaluate(PageInjection::storageProbeScript(PageInjection::tokenKeys()),
                 [](const QVariant& result) {
                   debugLog(QStringLiteral("localStorage=") + (result.typeId() == QMetaType::QString
                                                                   ? result.toString()
                                                                   : QStringLiteral("error")));
                 });
}

QString WebPanelView::themeHashScript(bool dark) {
  return QStringLiteral(
             "(function(){var dark=%1;var h=location.hash||'#';var i=h.indexOf('?');"
             "var path=i<0?h:h.slice(0,i);var p=new URLSearchParams(i<0?'':h.slice(i+1));"
             "p.delete('dark');if(dark)p.set('dark','1');var s=p.toString();"
             "var next=path+(s?'?'+s:'');if(h!==next)location.hash=next;})();")
      .arg(dark ? QStringLiteral("true") : QStringLiteral("false"));
}

void WebPanelView::applyThemeHash(bool dark) {
  WebView* view = current();
  if (!view) return;
  const QUrl url = view->currentURL();
  if (url.isEmpty() || !WebPanelCredentials::hostWithin(url.host(), settings_.ownWebDomain)) return;
  view->evaluate(themeHashScript(dark), nullptr);
}
