#include "web/host/H5PreviewPanelView.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"
#include "web/host/H5PanelController.h"
#include "web/host/H5PanelWebView.h"
#include "web/host/PanelToolbar.h"
#include "web/host/WebView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

void paintSymbol(QToolButton* button, const QString& symbol, const QColor& color, int size,
                 int padding = 0) {
  button->setIcon(Icons::icon(symbol, color, size));
  button->setIconSize(QSize(size, size));
  button->setFixedSize(size + 2 * padding + 4, size + 2 * padding + 4);
}

// The page's token, only for a business-platform page.
std::optional<QString> tokenForPage(const QUrl& url, const std::optional<QString>& token,
                                    const H5PanelEnvironment& env) {
  if (PanelOriginTier::hostKind(url, env.hosts) != PanelHostKind::kzq) return std::nullopt;
  return token;
}

}  // namespace

H5PreviewPanelView::H5PreviewPanelView(const QString& url, const QString& title,
                                       const std::optional<QString>& kzqToken,
                                       const H5PanelEnvironment& env, ThemeManager& theme,
                                       QWidget* parent)
    : QWidget(parent),
      url_(url),
      title_(title),
      kzqToken_(kzqToken),
      env_(env),
      theme_(theme),
      ctrl_(std::make_unique<H5PanelController>()),
      toolbar_(new QWidget(this)),
      divider_(new QWidget(this)),
      column_(new QVBoxLayout(this)),
      back_(PanelToolbar::button(QStringLiteral("返回上一页"), toolbar_)),
      pageIcon_(new QLabel(toolbar_)),
      titleLabel_(new QLabel(title, toolbar_)),
      home_(PanelToolbar::button(QStringLiteral("回到初始页"), toolbar_)),
      reload_(PanelToolbar::button(QStringLiteral("刷新页面"), toolbar_)),
      close_(PanelToolbar::button(QStringLiteral("关闭预览"), toolbar_)) {
  setObjectName(QStringLiteral("H5PreviewPanelView"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  toolbar_->setObjectName(QStringLiteral("H5PreviewToolbar"));
  toolbar_->setAutoFillBackground(true);
  auto* row = kitRow(toolbar_, {14, 8, 14, 8}, 8);
  row->addWidget(back_);
  row->addWidget(pageIcon_);
  titleLabel_->setFont(appFont(13, QFont::Medium));
  titleLabel_->setTextFormat(Qt::PlainText);
  titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(titleLabel_, 1);
  row->addWidget(home_);
  row->addWidget(reload_);
  row->addWidget(close_);
  divider_->setFixedHeight(1);
  divider_->setAutoFillBackground(true);
  column_->addWidget(toolbar_);
  column_->addWidget(divider_);

  back_->setEnabled(false);
  connect(back_, &QToolButton::clicked, this, [this] {
    if (WebView* view = webView()) view->back();
  });
  connect(home_, &QToolButton::clicked, this, [this] { ctrl_->goHome(); });
  connect(reload_, &QToolButton::clicked, this, [this] {
    if (WebView* view = webView()) view->reloadFromOrigin();
  });
  connect(close_, &QToolButton::clicked, this, &H5PreviewPanelView::closeFromToolbar);
  connect(ctrl_.get(), &H5PanelController::canGoBackChanged, this, [this](bool canGoBack) {
    back_->setEnabled(canGoBack);
    applyTheme();
  });
  connect(&theme_, &ThemeManager::themeChanged, this, &H5PreviewPanelView::applyTheme);
  buildContent();
  applyTheme();
}

H5PreviewPanelView::~H5PreviewPanelView() {
  if (webView_) {
    H5PanelWebView::removeHandlers(*webView_);
    webView_->setDelegate(nullptr, nullptr);
    delete webView_;
  }
}

WebView* H5PreviewPanelView::webView() const {
  return webView_;
}

void H5PreviewPanelView::buildContent() {
  if (content_) {
    column_->removeWidget(content_);
    if (content_ != webView_) delete content_;
    content_ = nullptr;
  }
  if (webView_) {
    H5PanelWebView::removeHandlers(*webView_);
    webView_->setDelegate(nullptr, nullptr);
    delete webView_;
    webView_ = nullptr;
  }
  coordinator_.reset();
  const std::optional<QUrl> url = PanelToolbar::pageURL(url_);
  if (!url || !env_.sharedProfile()) {
    content_ = invalidAddressView(theme_, this);
  } else {
    coordinator_ = std::make_unique<H5PanelCoordinator>(env_, *ctrl_, std::nullopt);
    webView_ = H5PanelWebView::buildWebView(*url, tokenForPage(*url, kzqToken_, env_), *ctrl_,
                                            *coordinator_, {}, std::nullopt);
    webView_->setParent(this);
    content_ = webView_;
  }
  column_->addWidget(content_, 1);
  content_->show();
  if (isVisible()) contentOnScreen();
}

void H5PreviewPanelView::setPage(const QString& url, const QString& title,
                                 const std::optional<QString>& kzqToken) {
  title_ = title;
  titleLabel_->setText(title);
  const bool wasValid = PanelToolbar::pageURL(url_).has_value();
  url_ = url;
  kzqToken_ = kzqToken;
  const std::optional<QUrl> parsed = PanelToolbar::pageURL(url);
  if (!parsed || !wasValid || !webView_) {
    buildContent();
    return;
  }
  H5PanelWebView::refresh(*webView_, *parsed, tokenForPage(*parsed, kzqToken, env_), *coordinator_);
  contentOnScreen();
}

void H5PreviewPanelView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  contentOnScreen();
}

void H5PreviewPanelView::contentOnScreen() {
  const std::optional<QUrl> url = PanelToolbar::pageURL(url_);
  if (!url || !webView_) return;
  ctrl_->setHomeURL(*url);
  const H5PanelEnvironment& env = env_;
  if (!kzqToken_ && PanelOriginTier::hostKind(*url, env.hosts) == PanelHostKind::kzq)
    env.appState->fetchMenuIfNeeded();
}

void H5PreviewPanelView::closeFromToolbar() {
  const H5PanelEnvironment& env = env_;
  if (env.containerEnabled && env.containerEnabled()) {
    env.tabs->closeReportTab(std::nullopt);
  } else {
    env.appState->clearPreviewPanel();
  }
}

void H5PreviewPanelView::applyTheme() {
  const Theme& theme = theme_.currentTheme();
  PanelToolbar::applyColors(toolbar_, divider_, theme);
  QColor dimmed = theme.textSecondary;
  dimmed.setAlphaF(dimmed.alphaF() * 0.3);
  paintSymbol(back_, QStringLiteral("chevron.left"),
              ctrl_->canGoBack() ? theme.textSecondary : dimmed, 12);
  pageIcon_->setPixmap(
      Icons::pixmap(QStringLiteral("doc.text.below.ecg"), theme.accent, 12, devicePixelRatioF()));
  paintSymbol(home_, QStringLiteral("house"), theme.textSecondary, 12);
  paintSymbol(reload_, QStringLiteral("arrow.clockwise"), theme.textSecondary, 12);
  paintSymbol(close_, QStringLiteral("xmark"), theme.textSecondary, 11, 3);
  QPalette text = titleLabel_->palette();
  text.setColor(QPalette::WindowText, theme.text);
  titleLabel_->setPalette(text);
  if (content_ && content_ != webView_) {
    QPalette invalid = content_->palette();
    invalid.setColor(QPalette::Window, theme_.panelBackground());
    invalid.setColor(QPalette::WindowText, theme.textSecondary);
    content_->setPalette(invalid);
    for (QLabel* label : content_->findChildren<QLabel*>()) label->setPalette(invalid);
  }
}

QWidget* H5PreviewPanelView::invalidAddressView(ThemeManager& theme, QWidget* parent) {
  auto* frame = new QWidget(parent);
  frame->setObjectName(QStringLiteral("H5InvalidAddressView"));
  frame->setAutoFillBackground(true);
  QPalette palette = frame->palette();
  palette.setColor(QPalette::Window, theme.panelBackground());
  palette.setColor(QPalette::WindowText, theme.currentTheme().textSecondary);
  frame->setPalette(palette);
  auto* layout = new QVBoxLayout(frame);
  auto* label = new QLabel(QStringLiteral("无效的页面地址"), frame);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(appFont(13));
  label->setPalette(palette);
  layout->addWidget(label);
  return frame;
}
