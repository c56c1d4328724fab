#include "app/MainWindowView.h"

#include "account/LoginView.h"
#include "account/TenantPickerPresenter.h"
#include "account/UsageCenterView.h"
#include "app/AppServices.h"
#include "app/BubbleNoticeCard.h"
#include "app/BubbleNoticeLines.h"
#include "app/ChatColumnView.h"
#include "app/FeatureServices.h"
#include "app/KeyringNoticeCard.h"
#include "app/LoginUpdateBanner.h"
#include "app/MainWindow.h"
#include "app/SidePanelServices.h"
#include "app/UpdateReadyBanner.h"
#include "app/ViewPlaceholder.h"
#include "app/WebInteractionBlocker.h"
#include "app/launch/LoginScreen.h"
#include "app/launch/MainWindowFrame.h"
#include "app/launch/MainWindowManager.h"
#include "app/wiring/Chat.h"
#include "app/wiring/Features.h"
#include "app/wiring/Office.h"
#include "app/wiring/Shell.h"
#include "app/wiring/SidePanel.h"
#include "app/wiring/Web.h"
#include "chat/engine/ChatEngine.h"
#include "core/KeychainManager.h"
#include "platform/Clock.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "ui/KitLayout.h"
#include "ui/ShellColors.h"
#include "ui/ThemeManager.h"
#include "ui/WindowControls.h"
#include "web/host/EmbeddedSiteView.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelStrip.h"
#include "web/sidepanel/SidePanelTabBar.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QMetaMethod>
#include <QSplitter>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// Calls `slot` of `receiver` whenever an observable field of `sender` other than `ignored`
// changes.
void onEveryPropertyChange(QObject* sender, QObject* receiver, const char* slot,
                           const char* ignored) {
  const QMetaObject* meta = sender->metaObject();
  const int slotIndex = receiver->metaObject()->indexOfSlot(slot);
  const QMetaMethod target = receiver->metaObject()->method(slotIndex);
  for (int i = 0; i < meta->propertyCount(); ++i) {
    const QMetaProperty property = meta->property(i);
    if (property.hasNotifySignal() && qstrcmp(property.name(), ignored) != 0)
      QObject::connect(sender, property.notifySignal(), receiver, target);
  }
}

MainWindowLayout::ThirdPanelKind thirdPanelKind(const ThirdPanel& panel) {
  if (std::holds_alternative<ThirdPanel::Web>(panel.value))
    return MainWindowLayout::ThirdPanelKind::web;
  if (std::holds_alternative<ThirdPanel::Excel>(panel.value))
    return MainWindowLayout::ThirdPanelKind::excel;
  return MainWindowLayout::ThirdPanelKind::thinking;
}

QStringList viewNames(const MainWindowLayout::MainArea& area) {
  QStringList names;
  for (const auto& pane : area.panes) {
    for (const auto& view : pane.views) names << view.name + QLatin1Char('|') + view.detail;
    names << QStringLiteral("/");
  }
  return names;
}

// Covers or uncovers each view as the layout says, on the views that stand: a turn's start or
// end must not build the chat or the page again.
void followMouseBlockers(const QList<QPointer<QWidget>>& views,
                         const MainWindowLayout::MainArea& area) {
  int index = 0;
  for (const auto& pane : area.panes) {
    for (const auto& view : pane.views) {
      QWidget* widget = views.value(index++);
      if (!widget) continue;
      auto* blocker =
          widget->findChild<WebInteractionBlocker*>(QString(), Qt::FindDirectChildrenOnly);
      if (view.blocksMouse && !blocker)
        (new WebInteractionBlocker(widget))->show();
      else if (!view.blocksMouse && blocker)
        delete blocker;
    }
  }
}

}  // namespace

MainWindowView::MainWindowView(AppServices& services, UpdateCheckService& updater,
                               bool sidePanelContainer, QWidget* parent, LoginView* login)
    : QWidget(parent),
      services_(services),
      updater_(updater),
      sidePanelContainer_(sidePanelContainer),
      tenantPicker_(new TenantPickerPresenter(services.state(), services.client(),
                                              services.config(), services.settings(),
                                              services.theme(), this, this)),
      working_(new QWidget(this)),
      filePreviewLayer_(new QWidget(this)),
      bubbleNotices_(new BubbleNoticeLines(services.state(), this)),
      windowControls_(new WindowControls(this, &services.theme().system())),
      railHoverTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("MainWindowView"));
  // Taken up by the first sign-in layer; one left over goes with the launch's screen.
  adoptedLogin_ = login;
  setMinimumSize(MainWindowLayout::minimumWindowWidth, MainWindowLayout::minimumWindowHeight);
  setAutoFillBackground(true);
  auto* workingLayout = new QHBoxLayout(working_);
  workingLayout->setContentsMargins(0, 0, 0, 0);

  filePreviewLayer_->setObjectName(QStringLiteral("FilePreviewOverlay"));
  Wiring::placeFilePreviewOverlay(services_, filePreviewLayer_);
  // The layer shows only while its preview does: a shown layer over the window, even an empty
  // one, makes every scroll below it repaint instead of moving the pixels already drawn.
  for (QWidget* preview : filePreviewLayer_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    preview->installEventFilter(this);
  assetPreviewLayer_ = Wiring::makeAssetPreviewOverlay(services_, this);
  railHoverTimer_->setSingleShot(true);
  connect(windowControls_, &WindowControls::layoutChanged, this, &MainWindowView::placeLayers);
  connect(bubbleNotices_, &BubbleNoticeLines::linesChanged, this, &MainWindowView::placeLayers);

  AppState& state = services_.state();
  // Connected before the relayout below: a sign-in sends the team list request first, so the
  // working layout is built while that request is on the network.
  connect(&state, &AppState::isAuthenticatedChanged, this,
          &MainWindowView::handleAuthenticationChange);
  // The side panel measures the host width while the split view resizes it; the layout does not
  // read it, and rebuilding the panes in the middle of that resize would pull them from under it.
  onEveryPropertyChange(&state, this, "relayout()", "previewHostWidth");
  if (sidePanelContainer_) {
    sidePanelStore_ = &services_.features().sidePanel().store;
    // The store announces a change before making it: the layout reads it a turn later.
    if (sidePanelStore_)
      connect(sidePanelStore_, &SidePanelStore::changed, this, &MainWindowView::relayout,
              Qt::QueuedConnection);
  }
  WebSocketChatService& engine = services_.chatEngine();
  connect(&engine, &WebSocketChatService::currentSessionIdChanged, this, &MainWindowView::relayout);
  connect(&engine, &WebSocketChatService::isPendingChanged, this, &MainWindowView::relayout);
  connect(&services_.settings(), &SettingsStore::valueChanged, this, [this](const QString& key) {
    // A new choice of chat tries the web chat's page again.
    if (key == nativeChatFallbackKey) webChatLoadFailed_ = false;
    if (key == sidebarVisibleKey || key == sidebarPinnedKey || key == nativeChatFallbackKey)
      relayout();
  });
  connect(&services_.theme(), &ThemeManager::themeChanged, this, [this] {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, services_.theme().currentTheme().background);
    setPalette(palette);
  });
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, services_.theme().currentTheme().background);
  setPalette(palette);

  relayout();
  // Signed out, the user is typing a sign-in: the working layout's first build and paint are done
  // now, off screen, rather than on the sign-in's way to the team picker.
  QTimer::singleShot(0, this, &MainWindowView::rehearseWorkingArea);
}

MainWindowView::~MainWindowView() = default;

MainWindowView* MainWindowView::installIn(MainWindowFrame& frame, AppServices& services,
                                          UpdateCheckService& updater, bool sidePanelContainer) {
  LoginView* login = nullptr;
  if (auto* screen = qobject_cast<LoginScreen*>(frame.content())) login = screen->takeLoginView();
  auto* view = new MainWindowView(services, updater, sidePanelContainer, &frame, login);
  frame.setContent(view);
  return view;
}

QSplitter* MainWindowView::splitView() const {
  return split_;
}

LoginView* MainWindowView::loginView() const {
  return loginView_;
}

LoginUpdateBanner* MainWindowView::loginUpdateBanner() const {
  return loginBanner_;
}

KeyringNoticeCard* MainWindowView::keyringNotice() const {
  return keyringNotice_;
}

UpdateReadyBanner* MainWindowView::updateReadyBanner() const {
  return readyBanner_;
}

MainWindowLayout::Inputs MainWindowView::inputs() const {
  const AppState& s = services_.state();
  const SettingsStore& settings = services_.settings();
  MainWindowLayout::Inputs in;
  in.showingPreferences = s.showingPreferences();
  in.showingSkillStore = s.showingSkillStore();
  in.showingDesignCenter = s.showingDesignCenter();
  in.showingSceneHall = s.showingSceneHall();
  in.showingDataAnalysis = s.showingDataAnalysis();
  in.showingOfficeCenter = s.showingOfficeCenter();
  in.showingUsageCenter = s.showingUsageCenter();
  in.showingKnowledgeCenter = s.showingKnowledgeCenter();
  in.showingPatternCenter = s.showingPatternCenter();
  in.showingAssetLibrary = s.showingAssetLibrary();
  in.showingCloudDocInbox = s.showingCloudDocInbox();
  in.showingSelfPersona = s.showingSelfPersona();
  in.showingPelkoTasks = s.showingPelkoTasks();
  in.showingProjectsCenter = s.showingProjectsCenter();
  in.openedProjectId = s.openedProjectId();
  in.showingExpertsCenter = s.showingExpertsCenter();
  in.openedExpertId = s.openedExpertId();
  in.assetLibraryWebPath = s.assetLibraryWebPath();
  in.selfPersonaWebPath = s.selfPersonaWebPath();
  in.isAuthenticated = s.isAuthenticated();
  in.nativeChatFallback = settings.value(nativeChatFallbackKey, false).toBool();
  if (in.isAuthenticated && !in.nativeChatFallback) {
    const std::optional<QString> reason = Wiring::webChatUnavailableReason(services_);
    in.webChatUnavailable =
        reason.value_or(webChatLoadFailed_ ? QStringLiteral("网页聊天页面没能打开") : QString());
  }
  in.sidePanelContainer = sidePanelContainer_;
  in.sidePanelShowing = sidePanelStore_ && sidePanelStore_->isShowingForCurrentOwner();
  in.thirdPanel = thirdPanelKind(s.thirdPanel());
  if (const auto* web = std::get_if<ThirdPanel::Web>(&s.thirdPanel().value))
    in.thirdPanelURLValid = QUrl(web->url, QUrl::StrictMode).isValid() && !web->url.isEmpty();
  in.hasH5Preview = s.h5PreviewPanel().has_value();
  in.sidebarVisible = settings.value(sidebarVisibleKey, true).toBool();
  in.sidebarPinnedWithPanel = settings.value(sidebarPinnedKey, false).toBool();
  in.contentWidth = contentWidth_;
  return in;
}

void MainWindowView::relayout() {
  const MainWindowLayout::Inputs in = inputs();
  // The login view fills the window while signed out: the working layout comes with the sign-in
  // and goes with the sign-out, so the login window is built and painted without it.
  if (in.isAuthenticated)
    layOutWorkingArea(in);
  else
    dropWorkingArea();
  updateSignInLayer();
  showFilePreviewLayer();
  filePreviewLayer_->setAttribute(Qt::WA_TransparentForMouseEvents,
                                  !services_.state().previewZoomed());
  placeLayers();
}

void MainWindowView::showFilePreviewLayer() {
  const QList<QWidget*> previews =
      filePreviewLayer_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  const bool previewing =
      std::ranges::any_of(previews, [](const QWidget* preview) { return !preview->isHidden(); });
  filePreviewLayer_->setVisible(previewing && !services_.state().showingPreferences());
}

void MainWindowView::layOutWorkingArea(const MainWindowLayout::Inputs& in) {
  const QString identity = MainWindowLayout::splitIdentity(in);
  const MainWindowLayout::Widths widths = MainWindowLayout::widths(in);
  const MainWindowLayout::SidebarPane sidebar = MainWindowLayout::sidebarPane(in, widths);
  const WebSocketChatService& engine = services_.chatEngine();
  const MainWindowLayout::MainArea area =
      MainWindowLayout::mainArea(in, widths, engine.currentSessionId(), engine.isPending());

  const bool railWas = widths_.railMode;
  const bool newSplit = identity != identity_ || !split_;
  const bool newPanes = newSplit || viewNames(area) != viewNames(mainArea_) ||
                        sidebar.shown != sidebar_.shown || sidebar.compact != sidebar_.compact ||
                        sidebar.hasPin != sidebar_.hasPin;
  identity_ = identity;
  widths_ = widths;
  sidebar_ = sidebar;
  mainArea_ = area;
  // The overlay holds a sidebar of its own: made the first time the sidebar turns into a rail.
  if (!railOverlay_ && widths_.railMode) makeRailOverlay();
  if (newSplit)
    rebuildSplit();
  else if (newPanes)
    rebuildPanes();
  else
    followMouseBlockers(paneViews_, mainArea_);
  applyWidths();
  if (railWas && !widths_.railMode) resetRailHover();
}

void MainWindowView::rehearseWorkingArea() {
  // The first sidebar and chat column of a process pay for code, fonts, icons and shadows used
  // for the first time, about half of what the sign-in waited for. Made, shown off screen (their
  // show events set up what a render alone leaves), drawn and dropped once, they leave those
  // behind; the working layout itself still comes with the sign-in. A stored sign-in is moments
  // away, so it is not kept waiting. Once per program: its window manager remembers it.
  if (split_ || services_.state().isAuthenticated() || services_.keychain().deviceToken() ||
      !services_.windows().claimWorkingAreaRehearsal())
    return;
  QWidget stage;
  auto* row = kitRow(&stage, {0, 0, 0, 0}, 0);
  row->addWidget(Wiring::makeSidebarView(services_, false, false));
  row->addWidget(Wiring::makeChatColumn(services_), 1);
  stage.setAttribute(Qt::WA_DontShowOnScreen);
  stage.resize(size().expandedTo(minimumSize()));
  stage.show();
  QImage frame(stage.size(), QImage::Format_ARGB32_Premultiplied);
  stage.render(&frame);
  // Signed out, the stage asks the service for nothing; the sign-in's first requests would still
  // load the TLS backend and seed OpenSSL, so that is done now as well.
  QSslConfiguration::defaultConfiguration();
}

void MainWindowView::makeRailOverlay() {
  railOverlay_ = new QWidget(this);
  railOverlay_->setObjectName(QStringLiteral("SidebarView"));
  railOverlay_->setProperty("railOverlay", true);
  // Over the rail, the full column with its pin, which keeps it open beside the preview.
  auto* overlayColumn = new QHBoxLayout(railOverlay_);
  overlayColumn->setContentsMargins(0, 0, 0, 0);
  overlayColumn->addWidget(Wiring::makeSidebarView(services_, false, true));
  auto* railShadow = new QGraphicsDropShadowEffect(railOverlay_);
  railShadow->setColor(ShellColors::light().railOverlayShadow);
  railShadow->setBlurRadius(16);
  railShadow->setOffset(8, 0);
  railOverlay_->setGraphicsEffect(railShadow);
  railOverlay_->setFixedWidth(MainWindowLayout::fullSidebarWidth);
  railOverlay_->installEventFilter(this);
  railOverlay_->hide();
}

void MainWindowView::dropWorkingArea() {
  // Deleted later, as the sign-out may come from a button inside these views.
  for (QWidget* layer : {static_cast<QWidget*>(split_), static_cast<QWidget*>(railOverlay_)}) {
    if (!layer) continue;
    layer->hide();
    layer->deleteLater();
  }
  split_ = nullptr;
  railOverlay_ = nullptr;
  paneViews_.clear();
  sidebarView_ = nullptr;
  identity_.clear();
  widths_ = {};
  sidebar_ = {};
  mainArea_ = {};
  railHoverTimer_->stop();
  railOverlayShown_ = false;
  railHovered_ = false;
  railOverlayHovered_ = false;
}

void MainWindowView::rebuildSplit() {
  if (split_) split_->deleteLater();
  split_ = new QSplitter(Qt::Horizontal, working_);
  split_->setObjectName(identity_);
  split_->setChildrenCollapsible(false);
  split_->setHandleWidth(MainWindowLayout::paneDividerWidth);
  split_->installEventFilter(this);
  working_->layout()->addWidget(split_);
  rebuildPanes();
  // Shown now, not on the layout's next turn: a sign-in builds it in a window already on screen.
  split_->show();
}

void MainWindowView::rebuildPanes() {
  // Taking a pane out deletes its handle, so the panes are listed before any leaves.
  QList<QWidget*> panes;
  for (int index = 0; index < split_->count(); ++index) panes << split_->widget(index);
  for (QWidget* pane : panes) {
    // Out of the split view at once; deleted later, since a signal of one of its views may be
    // what asked for the new panes. Kept under the window, so a pane whose deletion is still
    // queued goes with it rather than outliving the services its views call.
    pane->hide();
    pane->setParent(this);
    pane->deleteLater();
  }
  paneViews_.clear();
  sidebarView_ = nullptr;
  // The rail's hover was the old rail's: one dropped under the pointer (a click on its icon that
  // opened a centre) hears no leave. The new rail hears its own enter when it shows under the
  // pointer, so the overlay follows the pointer, not a rail that is gone.
  if (railHovered_) updateRailHover(false, std::nullopt);
  if (sidebar_.shown) {
    QWidget* sidebar = Wiring::makeSidebarView(services_, sidebar_.compact, sidebar_.hasPin);
    sidebar->setProperty("compact", sidebar_.compact);
    sidebar->setProperty("hasPin", sidebar_.hasPin);
    sidebar->setFixedWidth(sidebar_.width);
    if (sidebar_.compact) sidebar->installEventFilter(this);
    split_->addWidget(sidebar);
    sidebarView_ = sidebar;
  }
  QList<int> sizes;
  if (sidebar_.shown) sizes << sidebar_.width;
  for (const MainWindowLayout::Pane& pane : mainArea_.panes) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("pane"));
    auto* row = kitRow(holder, {0, 0, 0, 0}, 0);
    for (const MainWindowLayout::PaneView& view : pane.views) {
      QWidget* widget = makeView(view);
      row->addWidget(widget);
      paneViews_.append(widget);
    }
    split_->addWidget(holder);
    sizes << pane.idealWidth.value_or(pane.minWidth * 2);
  }
  split_->setSizes(sizes);
}

QWidget* MainWindowView::makeView(const MainWindowLayout::PaneView& view) {
  QWidget* widget = nullptr;
  if (view.name == QStringLiteral("UsageCenterView")) {
    widget = new UsageCenterView(services_.state(), services_.theme());
    widget->setObjectName(view.name);
  } else if (view.name == QStringLiteral("SettingsPageView")) {
    widget = Wiring::makeSettingsView(services_);
    widget->setObjectName(view.name);
  } else if (view.name == QStringLiteral("SkillStoreView")) {
    widget = Wiring::makeSkillCentre(services_);
  } else if (view.name == QStringLiteral("SceneHallView")) {
    widget = Wiring::makeSceneHall(services_);
  } else if (view.name == QStringLiteral("KnowledgeCenterView")) {
    widget = Wiring::makeKnowledgeCentre(services_);
  } else if (view.name == QStringLiteral("PatternCenterView")) {
    widget = Wiring::makePatternCentre(services_);
  } else if (view.name == QStringLiteral("ChatPanelView")) {
    widget = Wiring::makeChatColumn(services_);
    if (auto* column = qobject_cast<ChatColumnView*>(widget)) column->setWebChatNotice(view.detail);
  } else if (QWidget* split = Wiring::makeSidePanelSplit(services_, view.name, view.fixedWidth)) {
    widget = split;
  } else if (QWidget* preview = view.name == QStringLiteral("H5PreviewPanelView")
                                    ? Wiring::makeH5PreviewPanel(services_)
                                    : nullptr) {
    widget = preview;
  } else if (QWidget* preview = Wiring::makeFilePreviewView(services_, view.name)) {
    widget = preview;
  } else if (QWidget* centre = Wiring::makeDataAnalysisCentre(services_, view.name)) {
    widget = centre;
  } else if (QWidget* office = Wiring::makeOfficeCentre(services_, view.name)) {
    widget = office;
  } else if (QWidget* list = Wiring::makeSidebarCentreView(services_, view.name)) {
    widget = list;
  } else if (QWidget* panel = Wiring::makeWebPanel(services_, view.name)) {
    widget = panel;
  } else if (QWidget* site = Wiring::makeSiteView(services_, view.name, view.detail)) {
    widget = site;
    widget->setObjectName(view.name);
    // The web chat's page that does not open gives way to the native chat, which says why.
    if (auto* page = qobject_cast<EmbeddedSiteView*>(site);
        page && view.detail.startsWith(QLatin1String("/chat")))
      connect(page, &EmbeddedSiteView::failed, this, [this] {
        webChatLoadFailed_ = true;
        QMetaObject::invokeMethod(this, &MainWindowView::relayout, Qt::QueuedConnection);
      });
  } else {
    widget = new ViewPlaceholder(view.name, view.detail);
  }
  if (view.blocksMouse) new WebInteractionBlocker(widget);
  return widget;
}

void MainWindowView::applyWidths() {
  if (!split_) return;
  int index = 0;
  for (const MainWindowLayout::Pane& pane : mainArea_.panes) {
    QWidget* holder = nullptr;
    for (const MainWindowLayout::PaneView& view : pane.views) {
      QWidget* widget = paneViews_.value(index++);
      if (!widget) continue;
      holder = widget->parentWidget();
      // A view that sizes itself takes the layout's width as its default.
      if (view.fixedWidth && widget->property("sizesItself").toBool())
        widget->setProperty("defaultWidth", double(*view.fixedWidth));
      else if (view.fixedWidth)
        widget->setFixedWidth(*view.fixedWidth);
    }
    if (!holder) continue;
    holder->setMinimumWidth(pane.minWidth);
    holder->setMaximumWidth(pane.maxWidth.value_or(QWIDGETSIZE_MAX));
  }
}

void MainWindowView::updateSignInLayer() {
  const bool signedIn = services_.state().isAuthenticated();
  if (!signedIn && !loginView_) {
    if (readyBanner_) readyBanner_->deleteLater();
    if (keyringNotice_) keyringNotice_->deleteLater();
    readyBanner_ = nullptr;
    keyringNotice_ = nullptr;
    if (adoptedLogin_) {
      loginView_ = adoptedLogin_;
      adoptedLogin_ = nullptr;
      loginView_->setParent(this);
    } else {
      // Every new login view opens on the Feishu tab.
      loginView_ = new LoginView({services_.state(), services_.config(), services_.keychain(),
                                  services_.client(), services_.qrLogin(), Clock::system()},
                                 LoginView::LoginTab::feishu, this);
    }
    loginBanner_ = new LoginUpdateBanner(updater_, this);
    // Placed again whenever its pill changes, so a longer text is never cut at the old width.
    connect(loginBanner_, &LoginUpdateBanner::sizeHintChanged, this, &MainWindowView::placeLayers);
    loginView_->show();
    loginBanner_->show();
  } else if (signedIn && !readyBanner_) {
    if (loginView_) loginView_->deleteLater();
    if (loginBanner_) loginBanner_->deleteLater();
    loginView_ = nullptr;
    loginBanner_ = nullptr;
    readyBanner_ = new UpdateReadyBanner(updater_, services_.settings(), this);
    connect(readyBanner_, &UpdateReadyBanner::cardChanged, this, &MainWindowView::placeLayers);
    keyringNotice_ = new KeyringNoticeCard(services_.state(), this);
    connect(keyringNotice_, &KeyringNoticeCard::shownChanged, this, &MainWindowView::placeLayers);
  }
}

void MainWindowView::placeLayers() {
  const QRect whole = rect();
  // The signed-in notices lie in a strip along the window's foot, and the working layout takes
  // the room above it: no card covers a centre's header or tab bar.
  int stripTop = whole.height();
  const auto stack = [&](QWidget* card, int margin) {
    const QSize hint = card->sizeHint();
    const int width = std::min(whole.width() - 2 * margin, std::max(hint.width(), 1));
    const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : hint.height();
    stripTop -= height + margin;
    card->setGeometry((whole.width() - width) / 2, stripTop, width, height);
    card->raise();
  };
  if (readyBanner_) {
    readyBanner_->setVisible(readyBanner_->card() != UpdateReadyBanner::Card::none);
    if (readyBanner_->isVisibleTo(this)) stack(readyBanner_, noticeMargin);
  }
  if (keyringNotice_ && keyringNotice_->isVisibleTo(this)) stack(keyringNotice_, noticeMargin);
  for (BubbleNoticeCard* line : bubbleNotices_->lines()) stack(line, noticeMargin);
  if (stripTop < whole.height()) stripTop -= noticeMargin;
  working_->setGeometry(whole.adjusted(0, 0, 0, stripTop - whole.height()));
  filePreviewLayer_->setGeometry(whole);
  assetPreviewLayer_->setGeometry(whole);
  if (loginView_) loginView_->setGeometry(whole);
  // The login pill takes only the room of its card, so the rest of the window stays clickable.
  if (loginBanner_) {
    const QSize hint = loginBanner_->sizeHint();
    const int width = std::min(whole.width(), std::max(hint.width(), 1));
    loginBanner_->setGeometry((whole.width() - width) / 2, 0, width, hint.height());
    loginBanner_->raise();
  }
  if (railOverlay_) {
    railOverlay_->setGeometry(0, 0, MainWindowLayout::fullSidebarWidth, whole.height());
    railOverlay_->setVisible(widths_.railMode && railOverlayShown_);
    railOverlay_->raise();
  }
  filePreviewLayer_->raise();
  assetPreviewLayer_->raise();
  if (loginView_) loginView_->raise();
  for (QWidget* banner : {static_cast<QWidget*>(loginBanner_), static_cast<QWidget*>(readyBanner_),
                          static_cast<QWidget*>(keyringNotice_)})
    if (banner) banner->raise();
  for (BubbleNoticeCard* line : bubbleNotices_->lines()) line->raise();
  placeWindowControls();
}

void MainWindowView::placeWindowControls() {
  // The buttons sit in the title strip on the desktop's side, and the header of the pane under
  // them leaves them room.
  MainWindowFrame::placeWindowControls(*windowControls_, width());
  const bool right = windowControls_->buttonLayout().side == WindowControls::Side::right;
  const int room = windowControls_->width() + MainWindowFrame::controlsMargin;
  // The views in split order that take room (a closed preview has none); before the first
  // layout, the last and first views.
  QList<qsizetype> shown;
  for (qsizetype i = 0; i < paneViews_.size(); ++i)
    if (paneViews_.at(i) && paneViews_.at(i)->isVisibleTo(this) && paneViews_.at(i)->width() > 0)
      shown << i;
  if (shown.isEmpty() && !paneViews_.isEmpty()) shown = {0, paneViews_.size() - 1};
  // A last pane narrower than the buttons (the hidden side panel's strip) leaves the pane beside
  // it under them too, by as much as it reaches past their left edge.
  qsizetype beside = -1;
  int besideRoom = 0;
  if (right && shown.size() >= 2 && paneViews_.at(shown.last())->width() < room) {
    beside = shown.at(shown.size() - 2);
    const QWidget* pane = paneViews_.at(beside);
    besideRoom = pane->mapTo(this, QPoint(pane->width(), 0)).x() - (width() - room);
  }
  for (qsizetype i = 0; i < paneViews_.size(); ++i) {
    QWidget* pane = paneViews_.at(i);
    const bool under =
        !shown.isEmpty() && (right ? i == shown.last() : i == shown.first() && !sidebarView_);
    const int trailing = under && right ? room : (i == beside ? std::max(0, besideRoom) : 0);
    // A pane that can make room says so with `setWindowControlsInset(leading, trailing)`.
    if (pane && pane->metaObject()->indexOfMethod("setWindowControlsInset(int,int)") >= 0)
      QMetaObject::invokeMethod(pane, "setWindowControlsInset",
                                Q_ARG(int, under && !right ? room : 0), Q_ARG(int, trailing));
    else if (auto* bar = pane ? pane->findChild<SidePanelTabBar*>() : nullptr)
      // Beside the panel's own "⌄" and collapse buttons the window's close read as the panel's;
      // the bar's row goes below the title strip instead.
      bar->setTopInset(under && right ? MainWindowFrame::dragStripHeight : 0);
    // The hidden side panel's strip lies wholly under the buttons: its symbol goes below them.
    if (auto* strip = pane ? pane->findChild<SidePanelStrip*>() : nullptr)
      strip->setTopInset(under && right ? MainWindowFrame::dragStripHeight : 0);
  }
}

void MainWindowView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  handleAppear();
}

void MainWindowView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeLayers();
}

bool MainWindowView::eventFilter(QObject* watched, QEvent* event) {
  if (watched->parent() == filePreviewLayer_ &&
      (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
    showFilePreviewLayer();
  if (watched == split_ && event->type() == QEvent::Resize) {
    const double width = split_->width();
    if (width != contentWidth_) {
      contentWidth_ = width;
      QMetaObject::invokeMethod(this, &MainWindowView::relayout, Qt::QueuedConnection);
    }
  } else if (watched == sidebarView_ && sidebar_.compact) {
    if (event->type() == QEvent::Enter) updateRailHover(true, std::nullopt);
    if (event->type() == QEvent::Leave) updateRailHover(false, std::nullopt);
  } else if (watched == railOverlay_) {
    if (event->type() == QEvent::Enter) updateRailHover(std::nullopt, true);
    if (event->type() == QEvent::Leave) updateRailHover(std::nullopt, false);
  }
  return QWidget::eventFilter(watched, event);
}

void MainWindowView::handleAppear() {
  if (!services_.state().isAuthenticated()) return;
  presentTenantPickerAndConnect();
}

void MainWindowView::handleAuthenticationChange() {
  if (services_.state().isAuthenticated()) presentTenantPickerAndConnect();
}

void MainWindowView::presentTenantPickerAndConnect() {
  tenantPicker_->maybeShowTenantPicker();
  WebSocketChatService& engine = services_.chatEngine();
  // Only a live connection makes this unnecessary; the engine ignores a connect while opening.
  if (engine.connectionState().kind != WSConnectionState::Kind::connected) engine.connect();
}

void MainWindowView::updateRailHover(std::optional<bool> railHovered,
                                     std::optional<bool> overlayHovered) {
  if (railHovered) railHovered_ = *railHovered;
  if (overlayHovered) railOverlayHovered_ = *overlayHovered;
  const bool wanted = railHovered_ || railOverlayHovered_;
  railHoverTimer_->stop();
  railHoverTimer_->disconnect();
  if (wanted == railOverlayShown_) return;
  connect(railHoverTimer_, &QTimer::timeout, this, [this, wanted] { setRailOverlayShown(wanted); });
  railHoverTimer_->start(wanted ? railShowDelay : railHideDelay);
}

bool MainWindowView::railHoverPending() const {
  return railHoverTimer_->isActive();
}

void MainWindowView::setRailOverlayShown(bool shown) {
  railOverlayShown_ = shown;
  placeLayers();
}

void MainWindowView::resetRailHover() {
  railHoverTimer_->stop();
  railOverlayShown_ = false;
  railHovered_ = false;
  railOverlayHovered_ = false;
  placeLayers();
}
