#include "sidebar/SidebarView.h"

#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ConversationService.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "sidebar/AccountAvatar.h"
#include "sidebar/CapabilityRow.h"
#include "sidebar/ConversationRow.h"
#include "sidebar/ForceFigures.h"
#include "sidebar/NavEntries.h"
#include "sidebar/PlanBadge.h"
#include "sidebar/SidebarIcons.h"
#include "sidebar/SidebarPaint.h"
#include "sidebar/SidebarText.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/ChromeColumnBackground.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitMenu.h"
#include "ui/KitPaintedButton.h"
#include "ui/SemanticColors.h"
#include "ui/SpinnerView.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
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

void setLabelColour(QWidget* label, const QColor& colour) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

void setFill(QWidget* widget, const QColor& colour) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
}

// A menu symbol drawn by the sidebar's icon set, which holds symbols the kit's does not.
QIcon menuIcon(const QString& symbol, const QColor& colour) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  pixmap.setDevicePixelRatio(2);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  SidebarIcons::paint(painter, symbol, QRectF(1, 1, 14, 14), colour);
  return QIcon(pixmap);
}

// How one of the sidebar's square toggles shows at a paint: whether it is on, and its symbol.
struct ToggleFace {
  bool on;
  QString symbol;
  qreal symbolSize;
  qreal lineWidth = 2;
};

// A square toggle of `side` points in the sidebar's toggle look, its face read at every paint.
KitPaintedButton* toggleButton(int side, ThemeManager& theme, std::function<ToggleFace()> face,
                               QWidget* parent) {
  auto* button = new KitPaintedButton(
      QSize(side, side),
      [&theme, face = std::move(face)](QPainter& p, const KitPaintedButton& b) {
        const ToggleFace shown = face();
        SidebarPaint::paintToggle(p, theme.currentTheme(), QRectF(b.rect()), shown.on, shown.symbol,
                                  shown.symbolSize, shown.lineWidth);
      },
      parent);
  button->setFixedSize(side, side);
  return button;
}

// A row holding only a centred spinner of `size` points, `margin` points above and below.
QWidget* spinnerRow(int size, int margin, const QColor& colour, QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, margin, 0, margin);
  layout->addStretch();
  layout->addWidget(new SpinnerView(size, colour, row));
  layout->addStretch();
  return row;
}

}  // namespace

SidebarView::SidebarView(SidebarEnvironment environment, bool compact, bool hasPin, QWidget* parent)
    : QWidget(parent),
      env_(environment),
      presenter_(new SidebarPresenter(environment, compact, hasPin, this)),
      compact_(compact),
      hasPin_(hasPin) {
  setObjectName(QStringLiteral("SidebarView"));
  setAttribute(Qt::WA_StyledBackground, false);
  // It fills its whole rectangle: a repaint inside it (a streaming row's spinner, 30 times a
  // second) then starts here, not at the window through the columns' splitter.
  setAttribute(Qt::WA_OpaquePaintEvent);
  connect(presenter_, &SidebarPresenter::changed, this, [this] {
    refreshNow();
    update();
  });
  connect(presenter_, &SidebarPresenter::searchTextReset, this, [this] {
    if (searchField_ && searchField_->text() != presenter_->searchText())
      searchField_->setText(presenter_->searchText());
  });
  connect(presenter_, &SidebarPresenter::userMenuChanged, this, &SidebarView::syncUserMenu);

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

bool SidebarView::showSearch() const {
  return presenter_->showSearch();
}

// ---- Building ----------------------------------------------------------------------------

void SidebarView::buildFullColumn() {
  auto* column = kitColumn(this, {}, 0);

  // 1. "新会话".
  newSession_ = new KitPaintedButton(
      QSize(216, 38),
      [this](QPainter& p, const KitPaintedButton& b) {
        const Theme& colours = env_.theme.currentTheme();
        const QColor primary = colours.label;
        p.setPen(Qt::NoPen);
        p.setBrush(SidebarPaint::highlightFill(colours, false, b.hoverProgress()));
        p.drawRoundedRect(QRectF(b.rect()), 12, 12);
        const QRectF icon(12, (b.height() - 20) / 2.0, 20, 20);
        if (!presenter_->isCreating())
          SidebarPaint::paintSymbol(p, QStringLiteral("plus"), icon, 14, primary);
        p.setPen(primary);
        p.setFont(appFont(13));
        p.drawText(QRectF(42, 0, b.width() - 42, b.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("新会话"));
        QFont mono = appFixedWidthFont(10);
        p.setFont(mono);
        p.setPen(colours.secondaryLabel);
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
  connect(plain, &QAction::triggered, presenter_, &SidebarPresenter::startPlainSession);
  newSession_->addAction(plain);
  connect(newSession_, &QAbstractButton::clicked, presenter_, &SidebarPresenter::startNewSession);
  auto* spinner = new SpinnerView(12, env_.theme.currentTheme().secondaryLabel, newSession_);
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
  navLayout_ = kitColumn(nav, {0, 2, 0, 6}, 0);
  column->addWidget(nav);

  // 3. The chat section's header and search field.
  chatHeader_ = new QWidget(this);
  auto* headerColumn = kitColumn(chatHeader_, {}, 0);
  auto* headerRowBox = new QWidget(chatHeader_);
  auto* headerRow = kitRow(headerRowBox, {14, 12, 14, 4}, 6);
  auto* title = sidebarLabel(QStringLiteral("聊天"), appFont(11, QFont::DemiBold), headerRowBox);
  title->setObjectName(QStringLiteral("chatTitle"));
  QFont titleFont = title->font();
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  title->setFont(titleFont);
  headerRow->addWidget(title);
  headerRow->addStretch();
  if (hasPin_) {
    pinButton_ = toggleButton(
        24, env_.theme,
        [this] {
          const bool pinned = presenter_->isPinned();
          return ToggleFace{pinned, pinned ? QStringLiteral("pin.fill") : QStringLiteral("pin"), 12,
                            pinned ? 2.6 : 2};
        },
        headerRowBox);
    connect(pinButton_, &QAbstractButton::clicked, presenter_, &SidebarPresenter::togglePin);
    headerRow->addWidget(pinButton_);
  }
  searchButton_ = toggleButton(
      24, env_.theme,
      [this] {
        return ToggleFace{presenter_->showSearch(), QStringLiteral("magnifyingglass"), 12};
      },
      headerRowBox);
  searchButton_->setToolTip(QStringLiteral("搜索会话"));
  connect(searchButton_, &QAbstractButton::clicked, this, &SidebarView::toggleSearch);
  headerRow->addWidget(searchButton_);
  headerColumn->addWidget(headerRowBox);

  searchRow_ = new QWidget(chatHeader_);
  auto* searchOuter = new QHBoxLayout(searchRow_);
  searchOuter->setContentsMargins(12, 0, 12, 6);
  auto* searchBox = new QWidget(searchRow_);
  searchBox->setObjectName(QStringLiteral("searchBox"));
  // The box paints its own rounded fill and focus ring (see eventFilter).
  searchBox->installEventFilter(this);
  searchBox_ = searchBox;
  auto* searchLayout = kitRow(searchBox, {8, 6, 8, 6}, 6);
  auto* glass = new QLabel(searchBox);
  glass->setObjectName(QStringLiteral("searchGlass"));
  searchLayout->addWidget(glass);
  searchField_ = new QLineEdit(searchBox);
  searchField_->setPlaceholderText(QStringLiteral("搜索对话"));
  searchField_->setAccessibleName(QStringLiteral("搜索对话"));
  searchField_->setFrame(false);
  searchField_->setFont(appFont(12));
  {
    QPalette palette = searchField_->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    searchField_->setPalette(palette);
  }
  connect(searchField_, &QLineEdit::textChanged, this, &SidebarView::setSearchText);
  searchField_->installEventFilter(this);
  searchLayout->addWidget(searchField_, 1);
  clearSearch_ = KitButton::iconButton(QStringLiteral("xmark.circle.fill"),
                                       QStringLiteral("清除搜索"), searchBox);
  clearSearch_->setButtonSize(KitButton::Size::small);
  connect(clearSearch_, &QAbstractButton::clicked, this, [this] { setSearchText(QString()); });
  searchLayout->addWidget(clearSearch_);
  searchOuter->addWidget(searchBox);
  headerColumn->addWidget(searchRow_);
  column->addWidget(chatHeader_);

  // 4. The conversation list.
  scroll_ = kitScrollArea(this);
  scroll_->viewport()->setAutoFillBackground(false);
  listHost_ = new QWidget(scroll_);
  listHost_->setAutoFillBackground(false);
  listLayout_ = kitColumn(listHost_, {0, 4, 0, 4}, 2);
  spinnerBox_ = spinnerRow(20, 24, env_.theme.currentTheme().secondaryLabel, listHost_);
  placeholder_ = new QWidget(listHost_);
  auto* placeholderColumn = kitColumn(placeholder_, {0, 24, 0, 24}, 8);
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
  retryButton_ = new KitButton(QStringLiteral("重试"), KitButton::Kind::text, placeholder_);
  retryButton_->setButtonSize(KitButton::Size::small);
  connect(retryButton_, &QAbstractButton::clicked, presenter_, &SidebarPresenter::retryLoad);
  placeholderColumn->addWidget(retryButton_, 0, Qt::AlignHCenter);
  loadMoreRow_ = spinnerRow(12, 12, env_.theme.currentTheme().secondaryLabel, listHost_);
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
  updateBanner_ = new KitPaintedButton(
      QSize(216, 32),
      [this](QPainter& p, const KitPaintedButton& b) {
        const QColor primary = env_.theme.currentTheme().primary;
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(primary, b.isHovering() ? 1.0 : 0.9));
        p.drawRoundedRect(QRectF(b.rect()), 8, 8);
        const SidebarUpdateStatus status = presenter_->updateStatus();
        SidebarPaint::paintSymbol(p,
                                  status.isBusy ? QStringLiteral("arrow.triangle.2.circlepath")
                                                : QStringLiteral("arrow.down.circle.fill"),
                                  QRectF(10, 0, 14, b.height()), 13, Qt::white);
        p.setPen(Qt::white);
        p.setFont(appFont(12, QFont::Medium));
        const QRectF text(30, 0, b.width() - 40, b.height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(presenter_->updateBannerText(), Qt::ElideRight,
                                              int(text.width())));
      },
      bannerBox);
  updateBanner_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  updateBanner_->setFixedHeight(32);
  connect(updateBanner_, &QAbstractButton::clicked, presenter_, &SidebarPresenter::installUpdate);
  bannerRow->addWidget(updateBanner_);
  column->addWidget(bannerBox);

  // 6. The account footer.
  footer_ = new QWidget(this);
  footer_->setObjectName(QStringLiteral("accountFooter"));
  auto* footerRow = kitRow(footer_, {12, 10, 12, 10}, 10);
  avatar_ = new AccountAvatar(env_, 32, footer_);
  connect(avatar_, &QAbstractButton::clicked, presenter_, &SidebarPresenter::toggleUserMenu);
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
  forcePill_ = new KitPaintedButton(
      QSize(52, 30),
      [this](QPainter& p, const KitPaintedButton& b) {
        const Theme& colours = env_.theme.currentTheme();
        const ForceFigures::PillTexts texts = ForceFigures::pillTexts(env_.state.forceStats());
        const QColor red = colours.systemRed;
        const QColor secondary = colours.secondaryLabel;
        const QColor primary = colours.label;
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
  connect(forcePill_, &QAbstractButton::clicked, presenter_, &SidebarPresenter::openUsageCenter);
  footerRow->addWidget(forcePill_);
  auto* divider = new QFrame(footer_);
  divider->setFixedSize(1, 16);
  divider->setObjectName(QStringLiteral("footerDivider"));
  footerRow->addWidget(divider);
  settingsButton_ = new KitPaintedButton(
      QSize(28, 28),
      [this](QPainter& p, const KitPaintedButton& b) {
        const bool dark = env_.theme.isDarkMode();
        const Theme& colours = env_.theme.currentTheme();
        const bool showing = env_.state.showingPreferences();
        const QColor primary = colours.label;
        p.setPen(Qt::NoPen);
        p.setBrush(SidebarPaint::highlightFill(colours, showing, b.hoverProgress()));
        p.drawRoundedRect(QRectF(b.rect()), 8, 8);
        SidebarPaint::paintSymbol(p, QStringLiteral("gearshape"), QRectF(b.rect()), 14,
                                  showing || b.isHovering() ? primary : colours.secondaryLabel);
        const QString dot = presenter_->updateDotColour();
        if (!dot.isEmpty()) {
          const SystemColors& system = SystemColors::forDarkMode(dark);
          p.setBrush(dot == QLatin1String("blue") ? system.blue : system.orange);
          p.drawEllipse(QRectF(b.width() - 3 - 6, 3, 6, 6));
        }
      },
      footer_);
  settingsButton_->setFixedSize(28, 28);
  settingsButton_->setToolTip(QStringLiteral("设置"));
  settingsButton_->setAccessibleName(QStringLiteral("设置"));
  connect(settingsButton_, &QAbstractButton::clicked, presenter_, &SidebarPresenter::openSettings);
  footerRow->addWidget(settingsButton_);
  column->addWidget(footer_);
}

void SidebarView::buildRail() {
  auto* column = kitColumn(this, {}, 0);
  column->setAlignment(Qt::AlignHCenter);
  newSession_ = new KitPaintedButton(
      QSize(36, 32),
      [this](QPainter& p, const KitPaintedButton& b) {
        const Theme& colours = env_.theme.currentTheme();
        p.setPen(Qt::NoPen);
        p.setBrush(colours.selectionFill);
        p.drawRoundedRect(QRectF(b.rect()), 12, 12);
        if (!presenter_->isCreating())
          SidebarPaint::paintSymbol(p, QStringLiteral("plus"), QRectF(b.rect()), 15, colours.label,
                                    2.4);
      },
      this);
  newSession_->setFixedSize(36, 32);
  newSession_->setToolTip(QStringLiteral("新建会话（Ctrl+N）"));
  newSession_->setAccessibleName(QStringLiteral("新建会话"));
  connect(newSession_, &QAbstractButton::clicked, presenter_, &SidebarPresenter::startNewSession);
  auto* spinner = new SpinnerView(12, env_.theme.currentTheme().secondaryLabel, newSession_);
  spinner->setObjectName(QStringLiteral("newSessionSpinner"));
  spinner->move(12, 10);
  spinner->hide();
  column->addSpacing(38);
  column->addWidget(newSession_, 0, Qt::AlignHCenter);
  column->addSpacing(10);
  auto* nav = new QWidget(this);
  navLayout_ = kitColumn(nav, {0, 2, 0, 0}, 0);
  column->addWidget(nav, 0, Qt::AlignHCenter);
  column->addStretch(1);
  column->addSpacing(8);
  if (hasPin_) {
    pinButton_ = toggleButton(
        32, env_.theme,
        [this] {
          return ToggleFace{presenter_->isPinned(), QStringLiteral("pin"), 14};
        },
        this);
    connect(pinButton_, &QAbstractButton::clicked, presenter_, &SidebarPresenter::togglePin);
    column->addWidget(pinButton_, 0, Qt::AlignHCenter);
    column->addSpacing(6);
  }
  settingsButton_ = new KitPaintedButton(
      QSize(32, 32),
      [this](QPainter& p, const KitPaintedButton& b) {
        const Theme& colours = env_.theme.currentTheme();
        SidebarPaint::paintSymbol(p, QStringLiteral("gearshape"), QRectF(b.rect()), 15,
                                  env_.state.showingPreferences()
                                      ? env_.theme.currentTheme().primary
                                      : colours.secondaryLabel);
      },
      this);
  settingsButton_->setFixedSize(32, 32);
  settingsButton_->setToolTip(QStringLiteral("设置"));
  settingsButton_->setAccessibleName(QStringLiteral("设置"));
  connect(settingsButton_, &QAbstractButton::clicked, presenter_, &SidebarPresenter::openSettings);
  column->addWidget(settingsButton_, 0, Qt::AlignHCenter);
  column->addSpacing(6);
  avatar_ = new AccountAvatar(env_, 30, this);
  connect(avatar_, &QAbstractButton::clicked, presenter_, &SidebarPresenter::toggleUserMenu);
  column->addWidget(avatar_, 0, Qt::AlignHCenter);
  column->addSpacing(14);
}

// ---- Refreshing ----------------------------------------------------------------------------

void SidebarView::refreshNow() {
  refreshNav();
  if (!compact_) {
    refreshHeader();
    refreshList();
    refreshBanner();
    refreshFooter();
  }
  const bool creating = presenter_->isCreating();
  if (newSession_) {
    newSession_->setEnabled(!creating);
    if (auto* spinner = newSession_->findChild<SpinnerView*>(QStringLiteral("newSessionSpinner")))
      spinner->setVisible(creating);
    newSession_->update();
  }
  if (pinButton_) {
    pinButton_->setToolTip(presenter_->pinToolTip());
    pinButton_->setAccessibleName(presenter_->pinAccessibleName());
    pinButton_->update();
  }
  if (settingsButton_) settingsButton_->update();
  if (avatar_) avatar_->setToolTip(presenter_->avatarToolTip());
}

void SidebarView::refreshNav() {
  const QList<NavEntries::Entry> entries = presenter_->navEntries();
  QString signature;
  for (const NavEntries::Entry& e : entries)
    signature += QString::number(int(e.kind)) + (e.isActive ? "a" : "-") +
                 QString::number(e.badgeCount.value_or(-1)) + QLatin1Char(';');
  if (signature == navSignature_) return;
  navSignature_ = signature;
  for (const QPointer<CapabilityRow>& row : std::as_const(navRows_))
    if (row) row->deleteLater();
  navRows_.clear();
  for (const NavEntries::Entry& e : entries) {
    auto* row = new CapabilityRow(e.icon, e.label, e.isActive, e.badgeCount, compact_, env_.theme);
    navLayout_->addWidget(row, 0, compact_ ? Qt::AlignHCenter : Qt::Alignment());
    connect(row, &QAbstractButton::clicked, presenter_,
            [this, kind = e.kind] { presenter_->openEntry(kind); });
    navRows_.append(row);
  }
}

void SidebarView::refreshHeader() {
  const bool dark = env_.theme.isDarkMode();
  const Theme& colours = env_.theme.currentTheme();
  if (auto* title = chatHeader_->findChild<QLabel*>(QStringLiteral("chatTitle")))
    setLabelColour(title, withOpacity(SemanticColors::forDarkMode(dark).textSecondary, 0.9));
  searchRow_->setVisible(presenter_->showSearch());
  clearSearch_->setVisible(!presenter_->searchText().isEmpty());
  if (auto* glass = searchRow_->findChild<QLabel*>(QStringLiteral("searchGlass")))
    glass->setPixmap(sidebarSymbolPixmap(QStringLiteral("magnifyingglass"), 11,
                                         colours.secondaryLabel, devicePixelRatioF()));
  QPalette fieldPalette = searchField_->palette();
  fieldPalette.setColor(QPalette::Text, colours.label);
  searchField_->setPalette(fieldPalette);
  searchBox_->update();
  searchButton_->update();
}

void SidebarView::refreshList() {
  const Theme& colours = env_.theme.currentTheme();
  const Conversations visible = presenter_->visibleConversations();
  const bool loading = presenter_->isLoading();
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
  int index = 0;
  if (showRows) {
    for (const Conversation& c : visible) {
      const bool selected = presenter_->isSelected(c);
      ConversationRow* row = rows_.value(c.id);
      if (!row) {
        row = new ConversationRow(
            c, selected, {env_.conversations, env_.chat, env_.containers, env_.experts, env_.theme},
            listHost_);
        connect(row, &ConversationRow::selected, this, [this, row] {
          const Conversation picked = row->conversation();
          postToMain(this, [this, picked] { presenter_->selectConversation(picked); });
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

  const QString placeholderText = presenter_->placeholderText();
  placeholder_->setVisible(!placeholderText.isEmpty());
  if (!placeholderText.isEmpty()) {
    const QColor secondary = colours.secondaryLabel;
    placeholderSymbol_->setPixmap(sidebarSymbolPixmap(presenter_->placeholderSymbol(), 28,
                                                      SidebarPaint::fainter(secondary, 0.4),
                                                      devicePixelRatioF()));
    placeholderText_->setText(placeholderText);
    setLabelColour(placeholderText_, secondary);
    const bool hints = presenter_->showsPlaceholderHints();
    for (int i = 0; i < placeholderHints_.size(); ++i) {
      placeholderHints_[i]->setVisible(hints);
      setLabelColour(placeholderHints_[i], SidebarPaint::fainter(secondary, i == 0 ? 0.7 : 0.5));
    }
    retryButton_->setVisible(presenter_->showsRetry());
  }
  const bool more = presenter_->showsLoadMoreRow();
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
  if (visible && !loadMoreWasVisible_) presenter_->loadMore();
  loadMoreWasVisible_ = visible;
}

void SidebarView::refreshBanner() {
  updateBanner_->parentWidget()->setVisible(presenter_->showsUpdateBanner());
  updateBanner_->setEnabled(!presenter_->updateStatus().isBusy);
  updateBanner_->setToolTip(presenter_->updateBannerToolTip());
  updateBanner_->update();
}

void SidebarView::refreshFooter() {
  const Theme& colours = env_.theme.currentTheme();
  userNameLabel_->setText(presenter_->footerUserName());
  setLabelColour(userNameLabel_, colours.label);
  const QString tenant = presenter_->footerTenantName();
  tenantLabel_->setText(tenant);
  tenantLabel_->setVisible(!tenant.isEmpty());
  setLabelColour(tenantLabel_, colours.secondaryLabel);
  const ForceFigures::PillTexts texts = ForceFigures::pillTexts(env_.state.forceStats());
  forcePill_->setToolTip(presenter_->forcePillToolTip());
  QFont valueFont = appFont(12, QFont::Medium);
  const int width = int(std::max(QFontMetricsF(valueFont).horizontalAdvance(texts.value) + 12,
                                 QFontMetricsF(appFont(9)).horizontalAdvance(texts.label))) +
                    2;
  forcePill_->setFixedWidth(width);
  forcePill_->update();
  if (auto* divider = footer_->findChild<QFrame*>(QStringLiteral("footerDivider")))
    setFill(divider, withOpacity(colours.secondaryLabel, 0.4));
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

bool SidebarView::updateBannerEnabled() const {
  return updateBanner_ && updateBanner_->isEnabled();
}

QString SidebarView::forcePillLabel() const {
  return ForceFigures::pillTexts(env_.state.forceStats()).label;
}

QString SidebarView::forcePillValue() const {
  return ForceFigures::pillTexts(env_.state.forceStats()).value;
}

KitMenu* SidebarView::userMenu() const {
  return userMenu_;
}

QWidget* SidebarView::newSessionButton() const {
  return newSession_;
}

// ---- Actions -------------------------------------------------------------------------------

void SidebarView::toggleSearch() {
  presenter_->toggleSearch();
  if (presenter_->showSearch()) {
    QTimer::singleShot(kSearchFocusDelayMSecs, this, [this] {
      if (searchField_ && presenter_->showSearch()) searchField_->setFocus(Qt::ShortcutFocusReason);
    });
  }
}

void SidebarView::focusSearch() {
  if (compact_) return;
  presenter_->openSearch();
  QTimer::singleShot(kSearchFocusDelayMSecs, this, [this] {
    if (searchField_) searchField_->setFocus(Qt::ShortcutFocusReason);
  });
}

void SidebarView::setSearchText(const QString& text) {
  if (searchField_ && searchField_->text() != text) searchField_->setText(text);
  presenter_->setSearchText(text);
}

void SidebarView::toggleUserMenu() {
  presenter_->toggleUserMenu();
}

// The presenter's menu state, shown: a kit menu above the avatar (or below it when there is
// room), refilled in place when its entries change while it is open.
void SidebarView::syncUserMenu() {
  if (!presenter_->isUserMenuOpen()) {
    if (!userMenu_) return;
    KitMenu* menu = userMenu_;
    userMenu_ = nullptr;
    menu->hide();
    menu->deleteLater();
    return;
  }
  const bool opening = !userMenu_;
  if (opening) {
    userMenu_ = new KitMenu(this);
    userMenu_->setObjectName(QStringLiteral("SidebarUserMenu"));
    userMenu_->setMinimumWidth(260);
    // Clicking outside or Escape closes the menu without the presenter asking.
    connect(userMenu_, &QMenu::aboutToHide, presenter_, [this, menu = userMenu_.data()] {
      if (userMenu_ == menu) presenter_->closeUserMenu();
    });
  }
  fillUserMenu(userMenu_);
  if (opening) {
    userMenu_->popupAt(avatar_);
  } else {
    userMenu_->adjustSize();
  }
}

void SidebarView::fillUserMenu(KitMenu* menu) {
  using Kind = SidebarPresenter::MenuEntry::Kind;
  const bool dark = env_.theme.isDarkMode();
  const Theme& colours = env_.theme.currentTheme();
  const SystemColors& system = SystemColors::forDarkMode(dark);
  menu->clear();
  const QList<SidebarPresenter::MenuEntry> entries = presenter_->userMenuEntries();
  for (int i = 0; i < entries.size(); ++i) {
    const SidebarPresenter::MenuEntry& entry = entries[i];
    if (entry.kind == Kind::quota || entry.kind == Kind::tenantCaption ||
        entry.kind == Kind::signOut)
      menu->addSeparator();
    QAction* action = nullptr;
    switch (entry.kind) {
      case Kind::account:
        action = menu->addAction(entry.detail.isEmpty()
                                     ? entry.text
                                     : entry.text + QStringLiteral(" · ") + entry.detail);
        action->setObjectName(QStringLiteral("accountRow"));
        break;
      case Kind::quota:
        action = menu->addAction(menuIcon(entry.symbol, system.orange),
                                 entry.text + QLatin1Char(' ') + entry.detail);
        action->setObjectName(QStringLiteral("quotaRow"));
        break;
      case Kind::tenantCaption:
        action = menu->addAction(entry.text);
        break;
      case Kind::tenant:
        action = menu->addAction(menuIcon(entry.symbol, colours.label), entry.text);
        action->setObjectName(QStringLiteral("tenantRow"));
        action->setCheckable(true);
        action->setChecked(entry.isCurrent);
        action->setData(entry.tenantCode);
        break;
      case Kind::signOut:
        action = menu->addAction(menuIcon(entry.symbol, system.orange), entry.text);
        action->setObjectName(QStringLiteral("signOutRow"));
        break;
    }
    action->setEnabled(entry.isEnabled);
    connect(action, &QAction::triggered, presenter_,
            [this, i] { presenter_->activateUserMenuEntry(i); });
  }
}

// ---- Events --------------------------------------------------------------------------------

void SidebarView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Every appearance asks again: the main window shows the column after sign-in, a tenant
  // switch or a change of form.
  presenter_->appeared();
}

void SidebarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const bool dark = env_.theme.isDarkMode();
  const Theme& colours = env_.theme.currentTheme();
  painter.fillRect(rect(), ChromeColumnBackground::color(ChromeColumnBackground::Level::nav, dark));
  if (!compact_ && footer_) {
    const int y = footer_->geometry().top();
    painter.setPen(withOpacity(env_.theme.currentTheme().border, 0.7));
    painter.drawLine(QPointF(12, y + 0.5), QPointF(width() - 12, y + 0.5));
  }
  if (isDropTargeted_) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colours.systemAccent, 2));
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
  if (presenter_->handleFolderDrop(event->mimeData()->urls())) event->acceptProposedAction();
}

bool SidebarView::eventFilter(QObject* watched, QEvent* event) {
  // The search field's border shows while it has the focus.
  if (watched == searchField_ &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    refreshHeader();
  if (watched == searchBox_ && event->type() == QEvent::Paint) {
    const QColor label = env_.theme.currentTheme().label;
    QPainter painter(searchBox_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(withOpacity(label, 0.05));
    painter.setPen(searchField_->hasFocus() ? QPen(withOpacity(label, 0.18), 1) : Qt::NoPen);
    painter.drawRoundedRect(QRectF(searchBox_->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
