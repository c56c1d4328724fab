#include "web/sidepanel/WebTabContent.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "web/host/H5PanelController.h"
#include "web/host/H5PreviewPanelView.h"
#include "web/host/PanelToolbar.h"
#include "web/host/WebView.h"
#include "web/sidepanel/PooledWebViewHost.h"
#include "web/sidepanel/SidePanelWebViewPool.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

WebTabContent::WebTabContent(const SidePanelTab& tab, const PanelOwner& owner,
                             Environment environment, QWidget* parent)
    : QWidget(parent),
      tab_(tab),
      owner_(owner),
      environment_(std::move(environment)),
      column_(new QVBoxLayout(this)),
      toolbar_(new QWidget(this)),
      divider_(new QWidget(this)),
      back_(
          PanelToolbar::tabButton(QStringLiteral("back"), QStringLiteral("返回上一页"), toolbar_)),
      kindIcon_(new QLabel(toolbar_)),
      title_(new QLabel(toolbar_)),
      home_(
          PanelToolbar::tabButton(QStringLiteral("home"), QStringLiteral("回到初始页"), toolbar_)),
      reload_(
          PanelToolbar::tabButton(QStringLiteral("reload"), QStringLiteral("刷新页面"), toolbar_)) {
  if (!environment_.neighbours) environment_.neighbours = std::make_shared<WebTabNeighbours>();
  setObjectName(QStringLiteral("WebTabContent"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  toolbar_->setAutoFillBackground(true);
  auto* row = kitRow(toolbar_, {14, 8, 14, 8}, 8);
  title_->setFont(appFont(13, QFont::Medium));
  title_->setTextFormat(Qt::PlainText);
  title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(back_);
  row->addWidget(kindIcon_);
  row->addWidget(title_, 1);
  row->addWidget(home_);
  row->addWidget(reload_);
  divider_->setFixedHeight(1);
  divider_->setAutoFillBackground(true);
  column_->addWidget(toolbar_);
  column_->addWidget(divider_);

  H5PanelController& controller = environment_.pool.controller(tab.id);
  back_->setEnabled(controller.canGoBack());
  connect(back_, &QToolButton::clicked, this, [this] {
    if (WebView* view = environment_.pool.controller(tab_.id).webView()) view->back();
  });
  connect(home_, &QToolButton::clicked, this,
          [this] { environment_.pool.controller(tab_.id).goHome(); });
  connect(reload_, &QToolButton::clicked, this, [this] {
    if (WebView* view = environment_.pool.controller(tab_.id).webView()) view->reloadFromOrigin();
  });
  connect(&controller, &H5PanelController::canGoBackChanged, this, [this](bool canGoBack) {
    back_->setEnabled(canGoBack);
    applyTheme();
  });
  connect(&environment_.theme, &ThemeManager::themeChanged, this, &WebTabContent::applyTheme);

  const std::optional<QUrl> url = PanelToolbar::pageURL(tab.url);
  if (!url) {
    column_->addWidget(H5PreviewPanelView::invalidAddressView(environment_.theme, this), 1);
  } else {
    host_ = new PooledWebViewHost(environment_.pool, tab_, owner_, pageToken(), std::nullopt, this);
    column_->addWidget(host_, 1);
    if (tab.kind == SidePanelKind::web && environment_.makeBlocker)
      blocker_ = environment_.makeBlocker(host_);
  }
  showTab(tab);
  applyTheme();
}

std::optional<QString> WebTabContent::pageToken() const {
  const std::optional<QUrl> url = PanelToolbar::pageURL(tab_.url);
  if (!url || !environment_.isBusinessPlatform || !environment_.isBusinessPlatform(*url))
    return std::nullopt;
  const std::optional<QString> menuToken =
      environment_.platformToken ? environment_.platformToken() : std::nullopt;
  return menuToken ? menuToken : tab_.kzqToken;
}

void WebTabContent::showTab(const SidePanelTab& tab) {
  tab_ = tab;
  title_->setText(tab.displayTitle());
  refresh();
}

void WebTabContent::refresh() {
  if (host_) host_->update(tab_, owner_, pageToken(), std::nullopt);
  if (blocker_) blocker_->setVisible(environment_.neighbours->chat->isPending());
}

void WebTabContent::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // A business-platform page without a token asks the menu for one; it reaches the page later.
  const std::optional<QUrl> url = PanelToolbar::pageURL(tab_.url);
  if (url && environment_.isBusinessPlatform && environment_.isBusinessPlatform(*url) &&
      !pageToken() && environment_.fetchMenuIfNeeded)
    environment_.fetchMenuIfNeeded();
}

void WebTabContent::applyTheme() {
  const Theme& theme = environment_.theme.currentTheme();
  PanelToolbar::applyColors(toolbar_, divider_, theme);
  const bool canGoBack = environment_.pool.controller(tab_.id).canGoBack();
  back_->setIcon(
      Icons::icon(QStringLiteral("chevron.left"),
                  canGoBack ? theme.textSecondary : withOpacity(theme.textSecondary, 0.3), 12));
  const bool report = tab_.kind == SidePanelKind::report;
  kindIcon_->setPixmap(
      Icons::pixmap(report ? QStringLiteral("doc.text.below.ecg") : QStringLiteral("globe"),
                    report ? theme.accent : theme.textSecondary, 12, devicePixelRatioF()));
  home_->setIcon(Icons::icon(QStringLiteral("house"), theme.textSecondary, 12));
  reload_->setIcon(Icons::icon(QStringLiteral("arrow.clockwise"), theme.textSecondary, 12));
}
