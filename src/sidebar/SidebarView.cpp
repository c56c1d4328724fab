#include "sidebar/SidebarView.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "platform/SettingsStore.h"
#include "sidebar/AccountAvatar.h"
#include "sidebar/CapabilityRow.h"
#include "sidebar/ConversationRow.h"
#include "sidebar/ExpertService.h"
#include "sidebar/ForceFigures.h"
#include "sidebar/NavEntries.h"
#include "sidebar/NewProjectForm.h"
#include "sidebar/PlanBadge.h"
#include "sidebar/SidebarIcons.h"
#include "sidebar/SidebarPaint.h"
#include "sidebar/SidebarPaintedButton.h"
#include "sidebar/SidebarText.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "state/FeatureKey.h"
#include "ui/AppFont.h"
#include "ui/ChromeColumnBackground.h"
#include "ui/SemanticColors.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "workspace/projects/ProjectMemoryBoard.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaProperty>
#include <QMimeData>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kSearchFocusDelayMSecs = 100;

QPixmap sidebarSymbolPixmap(const QString& symbol, int size, const QColor& color, qreal ratio) {
  QPixmap pixmap(QSize(size, size) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  SidebarIcons::paint(painter, symbol, QRectF(0, 0, size, size), color);
  return pixmap;
}

QLabel* sidebarLabel(const QString& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  return label;
}

void setLabelColour(QLabel* label, const QColor& colour) {
  label->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(colour.name(QColor::HexArgb)));
}

// The sidebar_show_pattern setting, read once per process.
bool sidebarShowsPattern(const SettingsStore& settings) {
  static const bool shows = [&settings] {
    const QVariant value = settings.value(SidebarView::showPatternKey);
    return value.typeId() == QMetaType::Bool && value.toBool();
  }();
  return shows;
}

}  // namespace

SidebarView::SidebarView(SidebarEnvironment environment, bool compact, bool hasPin, QWidget* parent)
    : QWidget(parent),
      env_(environment),
      compact_(compact),
      hasPin_(hasPin),
      refreshTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("SidebarView"));
  setAttribute(Qt::WA_StyledBackground, false);
  refreshTimer_->setSingleShot(true);
  refreshTimer_->setInterval(0);
  connect(refreshTimer_, &QTimer::timeout, this, &SidebarView::refreshNow);

  // Any published change redraws the sidebar on the next turn of the event loop.
  const QMetaMethod restart =
      refreshTimer_->metaObject()->method(refreshTimer_->metaObject()->indexOfSlot("start()"));
  for (QObject* source : std::initializer_list<QObject*>{
           &env_.state, &env_.conversations, &env_.containers, &env_.experts, &env_.chat}) {
    const QMetaObject* meta = source->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
      const QMetaProperty property = meta->property(i);
      if (!property.hasNotifySignal()) continue;
      // The chat publishes often while it streams; only the shown session matters here.
      if (source == &env_.chat && QByteArray(property.name()) != "currentSessionId") continue;
      QObject::connect(source, property.notifySignal(), refreshTimer_, restart);
    }
  }
  connect(&env_.theme, &ThemeManager::themeChanged, this, [this] {
    scheduleRefresh();
    update();
  });
  connect(&env_.config, &ConfigManager::avatarVersionChanged, this, &SidebarView::scheduleRefresh);
  connect(&env_.conversations, &ConversationService::tenantGenerationChanged, this, [this] {
    searchText_.clear();
    showSearch_ = false;
    if (searchField_) searchField_->clear();
    scheduleRefresh();
  });

  if (compact_)
    buildRail();
  else
    buildFullColumn();
  setAcceptDrops(!compact_);
  refreshNow();
}

SidebarView::~SidebarView() {
  if (userMenu_) userMenu_->deleteLater();
}

bool SidebarView::isPinned() const {
  return env_.settings.value(pinSettingKey, false).toBool();
}

Conversations SidebarView::visibleConversations() const {
  return SidebarText::visibleConversations(env_.conversations.conversations(), searchText_,
                                           env_.chat.currentSessionId());
}

// ---- Building ----------------------------------------------------------------------------

void SidebarView::buildFullColumn() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // 1. "新会话".
  newSession_ = new SidebarPaintedButton(
      QSize(216, 38),
      [this](QPainter& p, const SidebarPaintedButton& b) {
        const bool dark = env_.theme.isDarkMode();
        const QColor primary = SidebarPaint::primaryLabel(dark);
        p.setPen(Qt::NoPen);
        p.setBrush(SidebarPaint::highlightFill(dark, false, b.hoverProgress()));
        p.drawRoundedRect(QRectF(b.rect()), 12, 12);
        const QRectF icon(12, (b.height() - 20) / 2.0, 20, 20);
        if (!isCreating_) SidebarPaint::paintSymbol(p, QStringLiteral("plus"), icon, 14, primary);
        p.setPen(primary);
        p.setFont(appFont(13));
        p.drawText(QRectF(42, 0, b.width() - 42, b.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("新会话"));
        QFont mono = appFixedWidthFont(10);
        p.setFont(mono);
        p.setPen(SidebarPaint::secondaryLabel(dark));
        p.drawText(QRectF(0, 0, b.width() - 12, b.height()), Qt::AlignVCenter | Qt::AlignRight,
                   QStringLiteral("Ctrl+N"));
      },
      this);
  newSession_->setToolTip(QStringLiteral("新建会话"));
  newSession_->setAccessibleName(QStringLiteral("新建会话"));
  newSession_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  newSession_->setFixedHeight(38);
  newSession_->setContextMenuPolicy(Qt::ActionsContextMenu);
  auto* plain = new QAction(QStringLiteral("普通会话"), newSession_);
  connect(plain, &QAction::triggered, this, &SidebarView::startPlainSession);
  newSession_->addAction(plain);
  connect(newSession_, &QAbstractButton::clicked, this, &SidebarView::startNewSession);
  auto* spinner =
      new SpinnerView(12, SidebarPaint::secondaryLabel(env_.theme.isDarkMode()), newSession_);
  spinner->setObjectName(QStringLiteral("newSessionSpinner"));
  spinner->move(16, 13);
  spinner->hide();
  auto* newSessionBox = new QWidget(this);
  auto* newSessionRow = new QHBoxLayout(newSessionBox);
  newSessionRow->setContentsMargins(12, 38, 12, 10);
  newSessionRow->addWidget(newSession_);
  column->addWidget(newSessionBox);

  // 2. Navigation entries.
  auto* nav = new QWidget(this);
  navLayout_ = new QVBoxLayout(nav);
  navLayout_->setContentsMargins(0, 2, 0, 6);
  navLayout_->setSpacing(0);
  column->addWidget(nav);

  // 3. The chat section's header and search field.
  chatHeader_ = new QWidget(this);
  auto* headerColumn = new QVBoxLayout(chatHeader_);
  headerColumn->setContentsMargins(0, 0, 0, 0);
  headerColumn->setSpacing(0);
  auto* headerRowBox = new QWidget(chatHeader_);
  auto* headerRow = new QHBoxLayout(headerRowBox);
  headerRow->setContentsMargins(14, 12, 14, 4);
  headerRow->setSpacing(6);
  auto* title = sidebarLabel(QStringLiteral("聊天"), appFont(11, QFont::DemiBold), headerRowBox);
  title->setObjectName(QStringLiteral("chatTitle"));
  QFont titleFont = title->font();
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  title->setFont(titleFont);
  headerRow->addWidget(title);
  headerRow->addStretch();
  if (hasPin_) {
    pinButton_ = new SidebarPaintedButton(
        QSize(24, 24),
        [this](QPainter& p, const SidebarPaintedButton& b) {
          const bool dark = env_.theme.isDarkMode();
          const bool pinned = isPinned();
          if (pinned) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(SidebarPaint::primaryLabel(dark), 0.07));
            p.drawRoundedRect(QRectF(b.rect()), 7, 7);
          }
          SidebarPaint::paintSymbol(
              p, pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), QRectF(b.rect()), 12,
              pinned ? SidebarPaint::primaryLabel(dark) : SidebarPaint::secondaryLabel(dark),
              pinned ? 2.6 : 2);
        },
        headerRowBox);
    pinButton_->setFixedSize(24, 24);
    connect(pinButton_, &QAbstractButton::clicked, this, &SidebarView::togglePin);
    headerRow->addWidget(pinButton_);
  }
  searchButton_ = new SidebarPaintedButton(
      QSize(24, 24),
      [this](QPainter& p, const SidebarPaintedButton& b) {
        const bool dark = env_.theme.isDarkMode();
        if (showSearch_) {
          p.setPen(Qt::NoPen);
          p.setBrush(withOpacity(SidebarPaint::primaryLabel(dark), 0.07));
          p.drawRoundedRect(QRectF(b.rect()), 7, 7);
        }
        SidebarPaint::paintSymbol(
            p, QStringLiteral("magnifyingglass"), QRectF(b.rect()), 12,
            showSearch_ ? SidebarPaint::primaryLabel(dark) : SidebarPaint::secondaryLabel(dark));
      },
      headerRowBox);
  searchButton_->setFixedSize(24, 24);
  searchButton_->setToolTip(QStringLiteral("搜索会话"));
  connect(searchButton_, &QAbstractButton::clicked, this, &SidebarView::toggleSearch);
  headerRow->addWidget(searchButton_);
  headerColumn->addWidget(headerRowBox);

  searchRow_ = new QWidget(chatHeader_);
  auto* searchOuter = new QHBoxLayout(searchRow_);
  searchOuter->setContentsMargins(12, 0, 12, 6);
  auto* searchBox = new QWidget(searchRow_);
  searchBox->setObjectName(QStringLiteral("searchBox"));
  auto* searchLayout = new QHBoxLayout(searchBox);
  searchLayout->setContentsMargins(8, 6, 8, 6);
  searchLayout->setSpacing(6);
  auto* glass = new QLabel(searchBox);
  glass->setObjectName(QStringLiteral("searchGlass"));
  searchLayout->addWidget(glass);
  searchField_ = new QLineEdit(searchBox);
  searchField_->setPlaceholderText(QStringLiteral("搜索对话"));
  searchField_->setAccessibleName(QStringLiteral("搜索对话"));
  searchField_->setFrame(false);
  searchField_->setFont(appFont(12));
  connect(searchField_, &QLineEdit::textChanged, this, &SidebarView::setSearchText);
  searchField_->installEventFilter(this);
  searchLayout->addWidget(searchField_, 1);
  clearSearch_ = new SidebarPaintedButton(
      QSize(14, 14),
      [this](QPainter& p, const SidebarPaintedButton& b) {
        const QColor secondary = SidebarPaint::secondaryLabel(env_.theme.isDarkMode());
        SidebarPaint::paintSymbol(p, QStringLiteral("xmark.circle.fill"), QRectF(b.rect()), 12,
                                  withOpacity(secondary, secondary.alphaF() * 0.6));
      },
      searchBox);
  clearSearch_->setFixedSize(14, 14);
  clearSearch_->setAccessibleName(QStringLiteral("清除搜索"));
  connect(clearSearch_, &QAbstractButton::clicked, this, [this] { setSearchText(QString()); });
  searchLayout->addWidget(clearSearch_);
  searchOuter->addWidget(searchBox);
  headerColumn->addWidget(searchRow_);
  column->addWidget(chatHeader_);

  // 4. The conversation list.
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  listHost_ = new QWidget(scroll_);
  listHost_->setAutoFillBackground(false);
  listLayout_ = new QVBoxLayout(listHost_);
  listLayout_->setContentsMargins(0, 4, 0, 4);
  listLayout_->setSpacing(2);
  spinnerBox_ = new QWidget(listHost_);
  auto* spinnerRow = new QHBoxLayout(spinnerBox_);
  spinnerRow->setContentsMargins(0, 24, 0, 24);
  spinnerRow->addStretch();
  spinnerRow->addWidget(
      new SpinnerView(20, SidebarPaint::secondaryLabel(env_.theme.isDarkMode()), spinnerBox_));
  spinnerRow->addStretch();
  placeholder_ = new QWidget(listHost_);
  auto* placeholderColumn = new QVBoxLayout(placeholder_);
  placeholderColumn->setContentsMargins(0, 24, 0, 24);
  placeholderColumn->setSpacing(8);
  placeholderSymbol_ = new QLabel(placeholder_);
  placeholderSymbol_->setAlignment(Qt::AlignCenter);
  placeholderColumn->addWidget(placeholderSymbol_);
  placeholderText_ = sidebarLabel(QString(), appFont(13), placeholder_);
  placeholderText_->setAlignment(Qt::AlignCenter);
  placeholderColumn->addWidget(placeholderText_);
  for (const QString& hint :
       {QStringLiteral("点上面「新会话」开始"), QStringLiteral("或将文件夹拖入此处")}) {
    auto* label = sidebarLabel(hint, appFont(12), placeholder_);
    label->setAlignment(Qt::AlignCenter);
    placeholderColumn->addWidget(label);
    placeholderHints_.append(label);
  }
  retryButton_ = new SidebarPaintedButton(
      QSize(40, 20),
      [this](QPainter& p, const SidebarPaintedButton& b) {
        p.setPen(SidebarPaint::accent(env_.theme.isDarkMode()));
        p.setFont(appFont(12));
        p.drawText(QRectF(b.rect()), Qt::AlignCenter, QStringLiteral("重试"));
      },
      placeholder_);
  retryButton_->setFixedSize(40, 20);
  connect(retryButton_, &QAbstractButton::clicked, this,
          [this] { env_.conversations.loadConversations(); });
  placeholderColumn->addWidget(retryButton_, 0, Qt::AlignHCenter);
  loadMoreRow_ = new QWidget(listHost_);
  auto* moreRow = new QHBoxLayout(loadMoreRow_);
  moreRow->setContentsMargins(0, 12, 0, 12);
  moreRow->addStretch();
  moreRow->addWidget(
      new SpinnerView(12, SidebarPaint::secondaryLabel(env_.theme.isDarkMode()), loadMoreRow_));
  moreRow->addStretch();
  listLayout_->addWidget(spinnerBox_);
  listLayout_->addWidget(placeholder_);
  listLayout_->addWidget(loadMoreRow_);
  listLayout_->addStretch(1);
  scroll_->setWidget(listHost_);
  // setWidget turns the content's background on; the column's colour shows through instead.
  listHost_->setAutoFillBackground(false);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &SidebarView::checkLoadMoreVisible);
  column->addWidget(scroll_, 1);

  // 5. The update banner.
  auto* bannerBox = new QWidget(this);
  bannerBox->setObjectName(QStringLiteral("updateBannerBox"));
  auto* bannerRow = new QHBoxLayout(bannerBox);
  bannerRow->setContentsMargins(12, 8, 12, 0);
  updateBanner_ = new SidebarPaintedButton(
      QSize(216, 32),
      [this](QPainter& p, const SidebarPaintedButton& b) {
        const QColor primary = env_.theme.currentTheme().primary;
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(primary, b.isHovering() ? 1.0 : 0.9));
        p.drawRoundedRect(QRectF(b.rect()), 8, 8);
        const SidebarUpdateStatus status =
            env_.hooks.updateStatus ? env_.hooks.updateStatus() : SidebarUpdateStatus{};
        SidebarPaint::paintSymbol(p,
                                  status.isBusy ? QStringLiteral("arrow.triangle.2.circlepath")
                                                : QStringLiteral("arrow.down.circle.fill"),
                                  QRectF(10, 0, 14, b.height()), 13, Qt::white);
        p.setPen(Qt::white);
        p.setFont(appFont(12, QFont::Medium));
        const QRectF text(30, 0, b.width() - 40, b.height());
        p.drawText(
            text, Qt::AlignVCenter | Qt::AlignLeft,
            p.fontMetrics().elidedText(updateBannerText(), Qt::ElideRight, int(text.width())));
      },
      bannerBox);
  updateBanner_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  updateBanner_->setFixedHeight(32);
  connect(updateBanner_, &QAbstractButton::clicked, this, [this] {
    if (env_.hooks.installUpdate) env_.hooks.installUpdate();
  });
  bannerRow->addWidget(updateBanner_);
  column->addWidget(bannerBox);

  // 6. The account footer.
  footer_ = new QWidget(this);
  footer_->setObjectName(QStringLiteral("accountFooter"));
  auto* footerRow = new QHBoxLayout(footer_);
  footerRow->setContentsMargins(12, 10, 12, 10);
  footerRow->setSpacing(10);
  avatar_ = new AccountAvatar(env_, 32, footer_);
  connect(avatar_, &QAbstractButton::clicked, this, &SidebarView::toggleUserMenu);
  footerRow->addWidget(avatar_);
  auto* names = new QVBoxLayout;
  names->setSpacing(1);
  userNameLabel_ = sidebarLabel(QString(), appFont(13, QFont::Medium), footer_);
  names->addWidget(userNameLabel_);
  auto* tenantRow = new QHBoxLayout;
  tenantRow->setSpacing(4);
  tenantLabel_ = sidebarLabel(QString(), appFont(10), footer_);
  tenantRow->addWidget(tenantLabel_);
  planBadge_ = new PlanBadge(env_, footer_);
  tenantRow->addWidget(planBadge_);
  tenantRow->addStretch();
  names->addLayout(tenantRow);
  footerRow->addLayout(names, 1);
  forcePill_ = new SidebarPaintedButton(
      QSize(52, 30),
      [this](QPainter& p, const SidebarPaintedButton& b) {
        const bool dark = env_.theme.isDarkMode();
        const ForceFigures::PillTexts texts = ForceFigures::pillTexts(env_.state.forceStats());
        const QColor red(0xFF, 0x3B, 0x30);
        const QColor secondary = SidebarPaint::secondaryLabel(dark);
        const QColor primary = SidebarPaint::primaryLabel(dark);
        const bool hovered = b.isHovering();
        const QColor labelInk = texts.warning ? withOpacity(red, 0.8)
                                              : withOpacity(secondary, secondary.alphaF() * 0.6);
        const QColor boltInk = texts.warning ? withOpacity(red, 0.9)
                               : hovered     ? secondary
                                             : withOpacity(secondary, secondary.alphaF() * 0.7);
        const QColor valueInk = texts.warning ? red : withOpacity(primary, hovered ? 0.9 : 0.62);
        p.setFont(appFont(9));
        p.setPen(labelInk);
        p.drawText(QRectF(0, 0, b.width(), 13), Qt::AlignRight | Qt::AlignVCenter, texts.label);
        p.setFont(appFont(12, QFont::Medium));
        const qreal valueWidth = p.fontMetrics().horizontalAdvance(texts.value);
        p.setPen(valueInk);
        p.drawText(QRectF(0, 14, b.width(), 16), Qt::AlignRight | Qt::AlignVCenter, texts.value);
        SidebarPaint::paintSymbol(p, QStringLiteral("bolt.fill"),
                                  QRectF(b.width() - valueWidth - 12, 14, 9, 16), 9, boltInk);
      },
      footer_);
  forcePill_->setFixedSize(56, 30);
  connect(forcePill_, &QAbstractButton::clicked, this, &SidebarView::openUsageCenter);
  footerRow->addWidget(forcePill_);
  auto* divider = new QFrame(footer_);
  divider->setFixedSize(1, 16);
  divider->setObjectName(QStringLiteral("footerDivider"));
  footerRow->addWidget(divider);
  settingsButton_ = new SidebarPaintedButton(
      QSize(28, 28),
      [this](QPainter& p, const SidebarPaintedButton& b) {
        const bool dark = env_.theme.isDarkMode();
        const bool showing = env_.state.showingPreferences();
        const QColor primary = SidebarPaint::primaryLabel(dark);
        p.setPen(Qt::NoPen);
        p.setBrush(SidebarPaint::highlightFill(dark, showing, b.hoverProgress()));
        p.drawRoundedRect(QRectF(b.rect()), 8, 8);
        SidebarPaint::paintSymbol(
            p, QStringLiteral("gearshape"), QRectF(b.rect()), 14,
            showing || b.isHovering() ? primary : SidebarPaint::secondaryLabel(dark));
        const QString dot = updateDotColour();
        if (!dot.isEmpty()) {
          p.setBrush(dot == QLatin1String("blue") ? QColor(0x00, 0x7A, 0xFF)
                                                  : QColor(0xFF, 0x95, 0x00));
          p.drawEllipse(QRectF(b.width() - 3 - 6, 3, 6, 6));
        }
      },
      footer_);
  settingsButton_->setFixedSize(28, 28);
  settingsButton_->setToolTip(QStringLiteral("设置"));
  connect(settingsButton_, &QAbstractButton::clicked, this, &SidebarView::openSettings);
  footerRow->addWidget(settingsButton_);
  column->addWidget(footer_);
}

void SidebarView::buildRail() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignHCenter);
  newSession_ = new SidebarPaintedButton(
      QSize(36, 32),
      [this](QPainter& p, const SidebarPaintedButton& b) {
        const bool dark = env_.theme.isDarkMode();
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(SidebarPaint::primaryLabel(dark), 0.07));
        p.drawRoundedRect(QRectF(b.rect()), 12, 12);
        if (!isCreating_)
          SidebarPaint::paintSymbol(p, QStringLiteral("plus"), QRectF(b.rect()), 15,
                                    SidebarPaint::primaryLabel(dark), 2.4);
      },
      this);
  newSession_->setFixedSize(36, 32);
  newSession_->setToolTip(QStringLiteral("新建会话（Ctrl+N）"));
  newSession_->setAccessibleName(QStringLiteral("新建会话"));
  connect(newSession_, &QAbstractButton::clicked, this, &SidebarView::startNewSession);
  auto* spinner =
      new SpinnerView(12, SidebarPaint::secondaryLabel(env_.theme.isDarkMode()), newSession_);
  spinner->setObjectName(QStringLiteral("newSessionSpinner"));
  spinner->move(12, 10);
  spinner->hide();
  column->addSpacing(38);
  column->addWidget(newSession_, 0, Qt::AlignHCenter);
  column->addSpacing(10);
  auto* nav = new QWidget(this);
  navLayout_ = new QVBoxLayout(nav);
  navLayout_->setContentsMargins(0, 2, 0, 0);
  navLayout_->setSpacing(0);
  column->addWidget(nav, 0, Qt::AlignHCenter);
  column->addStretch(1);
  column->addSpacing(8);
  if (hasPin_) {
    pinButton_ = new SidebarPaintedButton(
        QSize(32, 32),
        [this](QPainter& p, const SidebarPaintedButton& b) {
          const bool dark = env_.theme.isDarkMode();
          const bool pinned = isPinned();
          if (pinned) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(SidebarPaint::primaryLabel(dark), 0.07));
            p.drawRoundedRect(QRectF(b.rect()), 7, 7);
          }
          SidebarPaint::paintSymbol(
              p, QStringLiteral("pin"), QRectF(b.rect()), 14,
              pinned ? SidebarPaint::primaryLabel(dark) : SidebarPaint::secondaryLabel(dark));
        },
        this);
    pinButton_->setFixedSize(32, 32);
    connect(pinButton_, &QAbstractButton::clicked, this, &SidebarView::togglePin);
    column->addWidget(pinButton_, 0, Qt::AlignHCenter);
    column->addSpacing(6);
  }
  settingsButton_ = new SidebarPaintedButton(
      QSize(32, 32),
      [this](QPainter& p, const SidebarPaintedButton& b) {
        const bool dark = env_.theme.isDarkMode();
        SidebarPaint::paintSymbol(p, QStringLiteral("gearshape"), QRectF(b.rect()), 15,
                                  env_.state.showingPreferences()
                                      ? env_.theme.currentTheme().primary
                                      : SidebarPaint::secondaryLabel(dark));
      },
      this);
  settingsButton_->setFixedSize(32, 32);
  settingsButton_->setToolTip(QStringLiteral("设置"));
  connect(settingsButton_, &QAbstractButton::clicked, this, &SidebarView::openSettings);
  column->addWidget(settingsButton_, 0, Qt::AlignHCenter);
  column->addSpacing(6);
  avatar_ = new AccountAvatar(env_, 30, this);
  connect(avatar_, &QAbstractButton::clicked, this, &SidebarView::toggleUserMenu);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  column->addSpacing(14);
}

// ---- Refreshing ----------------------------------------------------------------------------

void SidebarView::scheduleRefresh() {
  refreshTimer_->start();
}

void SidebarView::refreshNow() {
  refreshTimer_->stop();
  refreshNav();
  if (!compact_) {
    refreshHeader();
    refreshList();
    refreshBanner();
    refreshFooter();
  }
  if (newSession_) {
    newSession_->setEnabled(!isCreating_);
    if (auto* spinner = newSession_->findChild<SpinnerView*>(QStringLiteral("newSessionSpinner")))
      spinner->setVisible(isCreating_);
    newSession_->update();
  }
  if (pinButton_) {
    const bool pinned = isPinned();
    pinButton_->setToolTip(pinned ? QStringLiteral("取消固定：预览面板开着时侧栏自动收成图标条")
                                  : QStringLiteral("固定侧栏：预览面板开着时也保持展开"));
    pinButton_->setAccessibleName(pinned ? QStringLiteral("取消固定侧栏")
                                         : QStringLiteral("固定侧栏"));
    pinButton_->update();
  }
  if (settingsButton_) settingsButton_->update();
  if (avatar_) {
    const QString name = env_.state.userName().value_or(QString());
    avatar_->setToolTip(compact_ ? (name.isEmpty() ? QStringLiteral("用户") : name) : QString());
  }
}

void SidebarView::refreshNav() {
  const AppState& s = env_.state;
  NavEntries::Inputs in;
  in.featureConfig = s.featureConfig();
  in.showingOfficeCenter = s.showingOfficeCenter();
  in.showingDesignCenter = s.showingDesignCenter();
  in.showingSceneHall = s.showingSceneHall();
  in.showingProjectsCenter = s.showingProjectsCenter();
  in.showingExpertsCenter = s.showingExpertsCenter();
  in.showingPatternCenter = s.showingPatternCenter();
  in.showingKnowledgeCenter = s.showingKnowledgeCenter();
  in.showingAssetLibrary = s.showingAssetLibrary();
  in.showingCloudDocInbox = s.showingCloudDocInbox();
  in.showingSelfPersona = s.showingSelfPersona();
  in.showingPelkoTasks = s.showingPelkoTasks();
  in.showingDataAnalysis = s.showingDataAnalysis();
  in.hasExperts = !env_.experts.experts().isEmpty();
  in.sidebarShowPattern = sidebarShowsPattern(env_.settings);
  in.inboxUnread = env_.hooks.inboxUnread ? env_.hooks.inboxUnread() : std::nullopt;
  in.personaBadge = env_.hooks.personaBadge ? env_.hooks.personaBadge() : std::nullopt;
  const QList<NavEntries::Entry> entries = NavEntries::build(in);
  QString signature;
  for (const NavEntries::Entry& e : entries)
    signature += QString::number(int(e.kind)) + (e.isActive ? "a" : "-") +
                 QString::number(e.badgeCount.value_or(-1)) + QLatin1Char(';');
  if (signature == navSignature_) return;
  navSignature_ = signature;
  for (const QPointer<CapabilityRow>& row : std::as_const(navRows_))
    if (row) row->deleteLater();
  navRows_.clear();
  navKinds_.clear();
  for (const NavEntries::Entry& e : entries) {
    auto* row = new CapabilityRow(e.icon, e.label, e.isActive, e.badgeCount, compact_, env_.theme);
    navLayout_->addWidget(row, 0, compact_ ? Qt::AlignHCenter : Qt::Alignment());
    const int kind = int(e.kind);
    connect(row, &QAbstractButton::clicked, this, [this, kind] { openEntry(kind); });
    navRows_.append(row);
    navKinds_.append(kind);
    if (e.kind == NavEntries::Kind::library && !libraryAppeared_) {
      libraryAppeared_ = true;
      if (env_.hooks.loadInboxOnce) env_.hooks.loadInboxOnce();
    }
    if (e.kind == NavEntries::Kind::persona && !personaAppeared_) {
      personaAppeared_ = true;
      if (env_.hooks.refreshPersonaBadge) env_.hooks.refreshPersonaBadge();
    }
  }
}

void SidebarView::refreshHeader() {
  const bool dark = env_.theme.isDarkMode();
  if (auto* title = chatHeader_->findChild<QLabel*>(QStringLiteral("chatTitle")))
    setLabelColour(title, withOpacity(SemanticColors::forDarkMode(dark).textSecondary, 0.9));
  searchRow_->setVisible(showSearch_);
  clearSearch_->setVisible(!searchText_.isEmpty());
  if (auto* glass = searchRow_->findChild<QLabel*>(QStringLiteral("searchGlass")))
    glass->setPixmap(sidebarSymbolPixmap(QStringLiteral("magnifyingglass"), 11,
                                         SidebarPaint::secondaryLabel(dark), devicePixelRatioF()));
  if (auto* box = searchRow_->findChild<QWidget*>(QStringLiteral("searchBox"))) {
    const QColor primary = SidebarPaint::primaryLabel(dark);
    box->setStyleSheet(
        QStringLiteral(
            "QWidget#searchBox { background: %1; border-radius: 7px; border: 1px solid %2; }"
            " QLineEdit { background: transparent; color: %3; }")
            .arg(withOpacity(primary, 0.05).name(QColor::HexArgb),
                 searchField_->hasFocus() ? withOpacity(primary, 0.18).name(QColor::HexArgb)
                                          : QStringLiteral("transparent"),
                 primary.name(QColor::HexArgb)));
  }
  searchButton_->update();
}

void SidebarView::refreshList() {
  const bool dark = env_.theme.isDarkMode();
  const Conversations visible = visibleConversations();
  const ConversationService& list = env_.conversations;
  const bool loading = list.isLoading();
  const bool showRows = !loading && !visible.isEmpty();
  spinnerBox_->setVisible(loading);

  // Rows are kept per conversation, so hover and an open rename stay with their session.
  QSet<QString> wanted;
  if (showRows)
    for (const Conversation& c : visible) wanted.insert(c.id);
  for (auto it = rows_.begin(); it != rows_.end();) {
    if (!it.value() || !wanted.contains(it.key())) {
      if (it.value()) it.value()->deleteLater();
      it = rows_.erase(it);
    } else {
      ++it;
    }
  }
  const bool chatInFront = env_.state.noCenterOpen();
  const std::optional<QString> current = env_.chat.currentSessionId();
  int index = 0;
  if (showRows) {
    for (const Conversation& c : visible) {
      const bool selected = chatInFront && current && *current == c.id;
      ConversationRow* row = rows_.value(c.id);
      if (!row) {
        row = new ConversationRow(
            c, selected, {env_.conversations, env_.chat, env_.containers, env_.experts, env_.theme},
            listHost_);
        connect(row, &ConversationRow::selected, this, [this, row] {
          const Conversation picked = row->conversation();
          QTimer::singleShot(0, this, [this, picked] { selectConversation(picked); });
        });
        rows_.insert(c.id, row);
      } else {
        row->setConversation(c);
        row->setSelected(selected);
      }
      listLayout_->removeWidget(row);
      listLayout_->insertWidget(1 + index, row);
      row->show();
      ++index;
    }
  }

  const bool showPlaceholder = !loading && visible.isEmpty();
  placeholder_->setVisible(showPlaceholder);
  if (showPlaceholder) {
    const QColor secondary = SidebarPaint::secondaryLabel(dark);
    QString symbol;
    QString text;
    if (list.loadFailed()) {
      symbol = QStringLiteral("wifi.slash");
      text = QStringLiteral("网络连接失败");
    } else if (searchText_.isEmpty()) {
      symbol = QStringLiteral("bubble.left.and.bubble.right");
      text = QStringLiteral("暂无会话");
    } else {
      symbol = QStringLiteral("magnifyingglass");
      text = QStringLiteral("无匹配结果");
    }
    placeholderSymbol_->setPixmap(sidebarSymbolPixmap(
        symbol, 28, withOpacity(secondary, secondary.alphaF() * 0.4), devicePixelRatioF()));
    placeholderText_->setText(text);
    setLabelColour(placeholderText_, secondary);
    const bool empty = !list.loadFailed() && searchText_.isEmpty();
    for (int i = 0; i < placeholderHints_.size(); ++i) {
      placeholderHints_[i]->setVisible(empty);
      setLabelColour(placeholderHints_[i],
                     withOpacity(secondary, secondary.alphaF() * (i == 0 ? 0.7 : 0.5)));
    }
    retryButton_->setVisible(list.loadFailed());
  }
  const bool more = showRows && searchText_.isEmpty() && list.hasMoreConversations();
  loadMoreRow_->setVisible(more);
  if (!more) loadMoreWasVisible_ = false;
  QTimer::singleShot(0, this, &SidebarView::checkLoadMoreVisible);
}

void SidebarView::checkLoadMoreVisible() {
  if (compact_ || !loadMoreRow_) return;
  bool visible = loadMoreRow_->isVisible();
  if (visible) {
    const QRect inViewport(loadMoreRow_->mapTo(scroll_->viewport(), QPoint(0, 0)),
                           loadMoreRow_->size());
    visible = scroll_->viewport()->rect().intersects(inViewport);
  }
  if (visible && !loadMoreWasVisible_) loadMoreRowAppeared();
  loadMoreWasVisible_ = visible;
}

void SidebarView::loadMoreRowAppeared() {
  env_.conversations.loadMoreConversations();
}

void SidebarView::refreshBanner() {
  const SidebarUpdateStatus status =
      env_.hooks.updateStatus ? env_.hooks.updateStatus() : SidebarUpdateStatus{};
  const bool shown = status.updateReady && status.stagedVersion.has_value();
  updateBanner_->parentWidget()->setVisible(shown);
  updateBanner_->setEnabled(!status.isBusy);
  updateBanner_->setToolTip(updateBannerToolTip());
  updateBanner_->update();
}

void SidebarView::refreshFooter() {
  const bool dark = env_.theme.isDarkMode();
  userNameLabel_->setText(footerUserName());
  setLabelColour(userNameLabel_, SidebarPaint::primaryLabel(dark));
  const QString tenant = footerTenantName();
  tenantLabel_->setText(tenant);
  tenantLabel_->setVisible(!tenant.isEmpty());
  setLabelColour(tenantLabel_, SidebarPaint::secondaryLabel(dark));
  const ForceFigures::PillTexts texts = ForceFigures::pillTexts(env_.state.forceStats());
  forcePill_->setToolTip(texts.warning ? QStringLiteral("公司余额不足，请充值")
                                       : QStringLiteral("用量"));
  QFont valueFont = appFont(12, QFont::Medium);
  const int width = int(std::max(QFontMetricsF(valueFont).horizontalAdvance(texts.value) + 12,
                                 QFontMetricsF(appFont(9)).horizontalAdvance(texts.label))) +
                    2;
  forcePill_->setFixedWidth(width);
  forcePill_->update();
  if (auto* divider = footer_->findChild<QFrame*>(QStringLiteral("footerDivider")))
    divider->setStyleSheet(
        QStringLiteral("background: %1;")
            .arg(withOpacity(SidebarPaint::secondaryLabel(dark), 0.4).name(QColor::HexArgb)));
}

// ---- What shows ------------------------------------------------------------------------------

QList<ConversationRow*> SidebarView::conversationRows() const {
  QList<ConversationRow*> ordered;
  if (!listLayout_) return ordered;
  for (int i = 0; i < listLayout_->count(); ++i)
    if (auto* row = qobject_cast<ConversationRow*>(listLayout_->itemAt(i)->widget()))
      if (rows_.value(row->conversation().id) == row) ordered.append(row);
  return ordered;
}

QList<CapabilityRow*> SidebarView::navRows() const {
  QList<CapabilityRow*> rows;
  for (const QPointer<CapabilityRow>& row : navRows_)
    if (row) rows.append(row);
  return rows;
}

QString SidebarView::placeholderText() const {
  return placeholder_ && !placeholder_->isHidden() ? placeholderText_->text() : QString();
}

bool SidebarView::showsLoadingSpinner() const {
  return spinnerBox_ && !spinnerBox_->isHidden();
}

bool SidebarView::showsLoadMoreRow() const {
  return loadMoreRow_ && !loadMoreRow_->isHidden();
}

bool SidebarView::showsUpdateBanner() const {
  return updateBanner_ && !updateBanner_->parentWidget()->isHidden();
}

QString SidebarView::updateBannerText() const {
  const SidebarUpdateStatus status =
      env_.hooks.updateStatus ? env_.hooks.updateStatus() : SidebarUpdateStatus{};
  if (status.isBusy) return status.busyText;
  return QStringLiteral("升级到 v") + status.stagedVersion.value_or(QString());
}

QString SidebarView::updateBannerToolTip() const {
  const SidebarUpdateStatus status =
      env_.hooks.updateStatus ? env_.hooks.updateStatus() : SidebarUpdateStatus{};
  if (status.isInstalling) return QStringLiteral("正在安装新版本");
  return QStringLiteral("安装新版 v") + status.stagedVersion.value_or(QString()) +
         QStringLiteral("（会重启 Velto）");
}

bool SidebarView::updateBannerEnabled() const {
  return updateBanner_ && updateBanner_->isEnabled();
}

QString SidebarView::forcePillLabel() const {
  return ForceFigures::pillTexts(env_.state.forceStats()).label;
}

QString SidebarView::forcePillValue() const {
  return ForceFigures::pillTexts(env_.state.forceStats()).value;
}

QString SidebarView::footerUserName() const {
  const QString name = env_.state.userName().value_or(QString());
  return name.isEmpty() ? QStringLiteral("用户") : name;
}

QString SidebarView::footerTenantName() const {
  if (env_.state.tenantName()) return *env_.state.tenantName();
  return env_.config.tenantName().value_or(QString());
}

QString SidebarView::updateDotColour() const {
  const SidebarUpdateStatus status =
      env_.hooks.updateStatus ? env_.hooks.updateStatus() : SidebarUpdateStatus{};
  if (status.updateReady) return QStringLiteral("blue");
  if (status.updateAvailable) return QStringLiteral("orange");
  return {};
}

QWidget* SidebarView::newSessionButton() const {
  return newSession_;
}

// ---- Actions -------------------------------------------------------------------------------

void SidebarView::closeCentres() {
  env_.state.closeAllCenters();
}

void SidebarView::startNewSession() {
  if (isCreating_) return;
  startPlainSession();
}

void SidebarView::startPlainSession() {
  closeCentres();
  isCreating_ = true;
  refreshNow();
  const QPointer<SidebarView> self(this);
  env_.conversations.createConversation(std::nullopt, std::nullopt,
                                        [self](const std::optional<Conversation>&) {
                                          QTimer::singleShot(0, self, [self] {
                                            if (self) self->creationFinished();
                                          });
                                        });
}

void SidebarView::creationFinished() {
  isCreating_ = false;
  refreshNow();
}

void SidebarView::toggleSearch() {
  showSearch_ = !showSearch_;
  if (showSearch_) {
    QTimer::singleShot(kSearchFocusDelayMSecs, this, [this] {
      if (searchField_ && showSearch_) searchField_->setFocus(Qt::ShortcutFocusReason);
    });
  } else {
    setSearchText(QString());
  }
  refreshNow();
}

void SidebarView::focusSearch() {
  if (compact_) return;
  if (!showSearch_) {
    showSearch_ = true;
    refreshNow();
  }
  QTimer::singleShot(kSearchFocusDelayMSecs, this, [this] {
    if (searchField_) searchField_->setFocus(Qt::ShortcutFocusReason);
  });
}

void SidebarView::setSearchText(const QString& text) {
  if (searchField_ && searchField_->text() != text) searchField_->setText(text);
  if (searchText_ == text) return;
  searchText_ = text;
  refreshNow();
}

bool SidebarView::handleFolderDrop(const QList<QUrl>& urls) {
  if (urls.isEmpty()) return false;
  const QUrl first = urls.first();
  if (!first.isLocalFile()) return true;
  const QString path = first.toLocalFile();
  if (!QFileInfo(path).isDir()) return true;
  createProjectFromFolder(QDir::cleanPath(path));
  return true;
}

void SidebarView::createProjectFromFolder(const QString& folder) {
  if (NewProjectForm::isRefusedFolder(folder, QDir::homePath())) {
    // The root or the whole home folder would hand the agent every file of the user.
    env_.state.showBubble(
        QStringLiteral("不能把根目录或主目录本身作为项目文件夹，请拖入一个具体的子文件夹"),
        BubbleColor::warning, 3);
    return;
  }
  isCreating_ = true;
  closeCentres();
  refreshNow();
  const QString name = QFileInfo(folder).fileName();
  const ProjectMemoryBoard::Seeded seeded =
      ProjectMemoryBoard::seedInstructions(folder, QString(), QString());
  if (!seeded.ok)
    AppLogger::shared().log(
        QStringLiteral("Project"),
        QStringLiteral("拖入文件夹建项目：说明未写入 ") + seeded.error.value_or(QString()),
        AppLogger::Level::warn);
  const QPointer<SidebarView> self(this);
  ConversationService* conversations = &env_.conversations;
  AppState* state = &env_.state;
  env_.containers.createProject(
      name, folder, [self, conversations, state](const std::optional<ProjectContainer>& project) {
        if (self) self->creationFinished();
        if (!project) return;
        state->closeAllCenters();
        // The first session of the project makes the project's folder the authorised one when it
        // becomes the shown session; nothing is authorised before the project exists.
        const QString id = project->id;
        conversations->createConversation(
            id, std::nullopt,
            [state = QPointer<AppState>(state), id](const std::optional<Conversation>& created) {
              if (created || !state) return;
              AppLogger::shared().log(
                  QStringLiteral("Container"),
                  QStringLiteral("项目内自动开会话失败，退回项目 L2 project=") + id);
              state->setOpenedProjectId(id);
            });
      });
}

void SidebarView::selectConversation(const Conversation& conversation) {
  closeCentres();
  env_.conversations.switchConversation(conversation);
}

void SidebarView::openSettings() {
  closeCentres();
  env_.state.setShowingPreferences(true);
}

void SidebarView::openUsageCenter() {
  closeCentres();
  env_.state.setShowingUsageCenter(true);
}

void SidebarView::openEntry(int kind) {
  AppState& s = env_.state;
  switch (NavEntries::Kind(kind)) {
    case NavEntries::Kind::office:
      closeCentres();
      s.setShowingOfficeCenter(true);
      break;
    case NavEntries::Kind::design:
      closeCentres();
      s.setShowingDesignCenter(true);
      break;
    case NavEntries::Kind::sceneHall:
      closeCentres();
      s.setShowingSceneHall(true);
      break;
    case NavEntries::Kind::pattern:
      closeCentres();
      s.setShowingPatternCenter(true);
      break;
    case NavEntries::Kind::knowledge:
      closeCentres();
      s.setShowingKnowledgeCenter(true);
      break;
    case NavEntries::Kind::data:
      closeCentres();
      s.setShowingDataAnalysis(true);
      break;
    case NavEntries::Kind::projects:
      openProjects();
      break;
    case NavEntries::Kind::experts:
      openExperts();
      break;
    case NavEntries::Kind::library:
      openLibrary();
      break;
    case NavEntries::Kind::persona:
      openPersona();
      break;
  }
}

void SidebarView::openProjects() {
  const ProjectContainers& projects = env_.containers.projects();
  std::optional<QString> chosen;
  const std::optional<QString> opened = env_.state.openedProjectId();
  for (const ProjectContainer& p : projects)
    if (opened && p.id == *opened) chosen = p.id;
  if (!chosen && !projects.isEmpty()) chosen = projects.first().id;
  closeCentres();
  env_.state.setShowingProjectsCenter(true);
  env_.state.setOpenedProjectId(chosen);
}

void SidebarView::openExperts() {
  const Experts& experts = env_.experts.experts();
  std::optional<QString> chosen;
  const std::optional<QString> opened = env_.state.openedExpertId();
  for (const Expert& e : experts)
    if (opened && e.expertId == *opened) chosen = e.expertId;
  if (!chosen && !experts.isEmpty()) chosen = experts.first().expertId;
  closeCentres();
  env_.state.setShowingExpertsCenter(true);
  env_.state.setOpenedExpertId(chosen);
}

void SidebarView::openLibrary() {
  const bool assets =
      FeatureConfigService::isEnabled(FeatureKey::tabAssets, env_.state.featureConfig());
  closeCentres();
  env_.state.openDocInbox(assets ? QStringLiteral("/assetLibrary?inbox=0")
                                 : QStringLiteral("/assetLibrary?inbox=1&inboxtab=shared"));
}

void SidebarView::openPersona() {
  const bool tasks = env_.state.showingPelkoTasks();
  closeCentres();
  if (!tasks) {
    env_.state.setShowingSelfPersona(true);
    env_.state.setSelfPersonaWebPath(QStringLiteral("/persona"));
    return;
  }
  env_.state.setSelfPersonaWebPath(QStringLiteral("/persona"));
  env_.state.setShowingSelfPersona(true);
  if (env_.hooks.openPersonaPage) env_.hooks.openPersonaPage(QStringLiteral("/persona"));
}

void SidebarView::togglePin() {
  if (!hasPin_) return;
  env_.settings.setValue(pinSettingKey, !isPinned());
  if (pinButton_) refreshNow();
}

void SidebarView::fetchTenantsIfEmpty() {
  if (!menuTenants_.isEmpty() || tenantFetchRunning_) return;
  tenantFetchRunning_ = true;
  const QPointer<SidebarView> self(this);
  env_.client.fetchTenantList([self](const QList<Tenant>& tenants) {
    // The list may come on another thread; the view changes on its own.
    QMetaObject::invokeMethod(
        qApp,
        [self, tenants] {
          if (!self) return;
          self->tenantFetchRunning_ = false;
          self->menuTenants_ = tenants;
          if (self->userMenu_) {
            self->closeUserMenu();
            self->toggleUserMenu();
          }
        },
        Qt::QueuedConnection);
  });
}

void SidebarView::toggleUserMenu() {
  if (userMenu_) {
    closeUserMenu();
    return;
  }
  fetchTenantsIfEmpty();
  env_.state.fetchTodayUsage();
  userMenu_ = makeUserMenu();
  const QPoint anchor = avatar_->mapToGlobal(
      compact_ ? QPoint(avatar_->width() + 6, 0) : QPoint(0, -userMenu_->sizeHint().height() - 6));
  userMenu_->move(anchor);
  userMenu_->show();
}

void SidebarView::closeUserMenu() {
  if (!userMenu_) return;
  QWidget* menu = userMenu_;
  userMenu_ = nullptr;
  menu->hide();
  menu->deleteLater();
}

QWidget* SidebarView::makeUserMenu() {
  const bool dark = env_.theme.isDarkMode();
  const Theme& colours = env_.theme.currentTheme();
  auto* menu = new QFrame(this, Qt::Popup);
  menu->setObjectName(QStringLiteral("SidebarUserMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setFixedWidth(260);
  menu->setStyleSheet(
      QStringLiteral(
          "QFrame#SidebarUserMenu { background: %1; border: 1px solid %2; border-radius: 10px; }"
          " QLabel { background: transparent; }")
          .arg(colours.background.name(QColor::HexArgb), colours.border.name(QColor::HexArgb)));
  connect(menu, &QObject::destroyed, this, [self = QPointer(this), menu] {
    if (self && self->userMenu_ == menu) self->userMenu_ = nullptr;
  });
  auto* column = new QVBoxLayout(menu);
  column->setContentsMargins(0, 0, 0, 6);
  column->setSpacing(0);
  const auto divider = [&] {
    auto* line = new QFrame(menu);
    line->setFixedHeight(1);
    line->setStyleSheet(
        QStringLiteral("background: %1;").arg(colours.border.name(QColor::HexArgb)));
    column->addWidget(line);
  };
  const QColor primary = SidebarPaint::primaryLabel(dark);
  const QColor secondary = SidebarPaint::secondaryLabel(dark);

  auto* header = new QWidget(menu);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(14, 12, 14, 10);
  headerRow->setSpacing(10);
  headerRow->addWidget(new AccountAvatar(env_, 32, header));
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  auto* name = sidebarLabel(footerUserName(), appFont(14, QFont::DemiBold), header);
  setLabelColour(name, primary);
  names->addWidget(name);
  const QString tenant = footerTenantName();
  if (!tenant.isEmpty()) {
    auto* tenantName = sidebarLabel(tenant, appFont(12), header);
    setLabelColour(tenantName, secondary);
    names->addWidget(tenantName);
  }
  headerRow->addLayout(names, 1);
  column->addWidget(header);
  divider();

  const ForceFigures::QuotaTexts quota = ForceFigures::quotaTexts(env_.state.forceStats());
  auto* quotaRow = new SidebarPaintedButton(
      QSize(260, 46),
      [quota, primary, secondary, dark](QPainter& p, const SidebarPaintedButton& b) {
        p.setPen(Qt::NoPen);
        p.setBrush(SidebarPaint::highlightFill(dark, false, b.hoverProgress()));
        p.drawRect(b.rect());
        SidebarPaint::paintSymbol(p, QStringLiteral("bolt.fill"), QRectF(14, 0, 12, b.height()), 12,
                                  QColor(0xFF, 0x95, 0x00));
        p.setFont(appFont(11));
        p.setPen(secondary);
        p.drawText(QRectF(34, 7, b.width() - 60, 14), Qt::AlignLeft | Qt::AlignVCenter,
                   quota.title);
        p.setFont(appFont(12));
        p.setPen(quota.detailSecondary ? secondary : primary);
        p.drawText(QRectF(34, 23, b.width() - 60, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   quota.detail);
        SidebarPaint::paintSymbol(p, QStringLiteral("chevron.right"),
                                  QRectF(b.width() - 24, 0, 10, b.height()), 10, secondary);
      },
      menu);
  quotaRow->setObjectName(QStringLiteral("quotaRow"));
  quotaRow->setAccessibleName(quota.title + QLatin1Char(' ') + quota.detail);
  quotaRow->setFixedHeight(46);
  connect(quotaRow, &QAbstractButton::clicked, this, [this] {
    closeUserMenu();
    openUsageCenter();
  });
  column->addWidget(quotaRow);

  if (menuTenants_.size() >= 2) {
    divider();
    auto* caption = sidebarLabel(QStringLiteral("切换团队"), appFont(11), menu);
    caption->setContentsMargins(14, 6, 14, 2);
    setLabelColour(caption, secondary);
    column->addWidget(caption);
    const QString currentCode = env_.config.tenantCode().value_or(QString());
    for (const Tenant& t : std::as_const(menuTenants_)) {
      const bool current = !currentCode.isEmpty() && t.code == currentCode;
      auto* row = new SidebarPaintedButton(
          QSize(260, 32),
          [t, current, primary, dark](QPainter& p, const SidebarPaintedButton& b) {
            p.setPen(Qt::NoPen);
            p.setBrush(SidebarPaint::highlightFill(dark, false, b.hoverProgress()));
            p.drawRect(b.rect());
            const QColor ink = b.isEnabled() ? primary : withOpacity(primary, 0.4);
            SidebarPaint::paintSymbol(p, QStringLiteral("person.2"), QRectF(14, 0, 14, b.height()),
                                      13, ink);
            p.setPen(ink);
            p.setFont(appFont(13));
            p.drawText(QRectF(36, 0, b.width() - 70, b.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       t.name);
            if (current)
              SidebarPaint::paintSymbol(p, QStringLiteral("checkmark"),
                                        QRectF(b.width() - 30, 0, 14, b.height()), 13,
                                        SidebarPaint::accent(dark));
          },
          menu);
      row->setObjectName(QStringLiteral("tenantRow"));
      row->setAccessibleName(t.name);
      row->setProperty("tenantCode", t.code);
      row->setProperty("isCurrent", current);
      row->setFixedHeight(32);
      row->setEnabled(!switchingTenant_);
      connect(row, &QAbstractButton::clicked, this, [this, t] { switchToTenant(t.code, t.name); });
      column->addWidget(row);
    }
  }
  divider();
  auto* signOutRow = new SidebarPaintedButton(
      QSize(260, 32),
      [dark](QPainter& p, const SidebarPaintedButton& b) {
        p.setPen(Qt::NoPen);
        p.setBrush(SidebarPaint::highlightFill(dark, false, b.hoverProgress()));
        p.drawRect(b.rect());
        const QColor orange(0xFF, 0x95, 0x00);
        SidebarPaint::paintSymbol(p, QStringLiteral("rectangle.portrait.and.arrow.right"),
                                  QRectF(14, 0, 14, b.height()), 13, orange);
        p.setPen(orange);
        p.setFont(appFont(13));
        p.drawText(QRectF(36, 0, b.width() - 50, b.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("退出登录"));
      },
      menu);
  signOutRow->setObjectName(QStringLiteral("signOutRow"));
  signOutRow->setAccessibleName(QStringLiteral("退出登录"));
  signOutRow->setFixedHeight(32);
  connect(signOutRow, &QAbstractButton::clicked, this, &SidebarView::signOut);
  column->addWidget(signOutRow);
  return menu;
}

void SidebarView::switchToTenant(const QString& code, const QString& name) {
  if (switchingTenant_) return;
  const std::optional<QString> current = env_.config.tenantCode();
  if (current && *current == code) return;
  switchingTenant_ = true;
  closeUserMenu();
  // The app state's switch runs until the new tenant's flags are in; it reports no result, only
  // its running flag.
  env_.state.switchTenant(code, name);
  if (!env_.state.isSwitchingTenant()) {
    switchingTenant_ = false;
    refreshNow();
    return;
  }
  auto* watch = new QObject(this);
  connect(&env_.state, &AppState::isSwitchingTenantChanged, watch, [this, watch] {
    if (env_.state.isSwitchingTenant()) return;
    switchingTenant_ = false;
    watch->deleteLater();
    refreshNow();
  });
}

void SidebarView::signOut() {
  closeUserMenu();
  env_.state.logout();
}

// ---- Events --------------------------------------------------------------------------------

void SidebarView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every appearance asks again: the main window shows the column after sign-in, a tenant
  // switch or a change of form.
  env_.containers.loadProjects();
  env_.experts.loadExperts(2);
  if (!compact_) {
    env_.conversations.loadConversations();
    env_.state.fetchTodayUsage();
    env_.state.refreshVipPackage();
  }
  fetchTenantsIfEmpty();
}

void SidebarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool dark = env_.theme.isDarkMode();
  painter.fillRect(rect(), ChromeColumnBackground::color(ChromeColumnBackground::Level::nav, dark));
  if (!compact_ && footer_) {
    const int y = footer_->geometry().top();
    painter.setPen(withOpacity(env_.theme.currentTheme().border, 0.7));
    painter.drawLine(QPointF(12, y + 0.5), QPointF(width() - 12, y + 0.5));
  }
  if (isDropTargeted_) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(SidebarPaint::accent(dark), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 8, 8);
  }
}

void SidebarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  QTimer::singleShot(0, this, &SidebarView::checkLoadMoreVisible);
}

void SidebarView::dragEnterEvent(QDragEnterEvent* event) {
  if (compact_ || !event->mimeData()->hasUrls()) return;
  isDropTargeted_ = true;
  update();
  event->acceptProposedAction();
}

void SidebarView::dragLeaveEvent(QDragLeaveEvent* event) {
  QWidget::dragLeaveEvent(event);
  isDropTargeted_ = false;
  update();
}

void SidebarView::dropEvent(QDropEvent* event) {
  isDropTargeted_ = false;
  update();
  if (handleFolderDrop(event->mimeData()->urls())) event->acceptProposedAction();
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
  // The search field's border shows while it has the focus.
  if (watched == searchField_ &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    refreshHeader();
  return QWidget::eventFilter(watched, event);
}
