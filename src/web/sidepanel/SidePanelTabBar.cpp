#include "web/sidepanel/SidePanelTabBar.h"

#include "core/Guarded.h"
#include "core/OfficeEditorKind.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitMenu.h"
#include "ui/ThemeManager.h"
#include "web/host/NfcText.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelTabChip.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace {

qsizetype indexOf(const SidePanelState& state, const QString& tabId) {
  for (qsizetype i = 0; i < state.tabs.size(); ++i)
    if (sameNfcText(state.tabs[i].id, tabId)) return i;
  return -1;
}

}  // namespace

SidePanelTabBar::SidePanelTabBar(ThemeManager& theme, SidePanelStore& store,
                                 const PanelOwner& owner, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      store_(store),
      owner_(owner),
      strip_(new QScrollArea(this)),
      row_(new QWidget),
      rowLayout_(new QHBoxLayout(row_)),
      allTabs_(KitButton::iconButton(QStringLiteral("chevron.down"), QStringLiteral("全部标签页"),
                                     this)),
      collapse_(KitButton::iconButton(QStringLiteral("sidebar.right"),
                                      QStringLiteral("收起面板（标签页保留）"), this)) {
  setObjectName(QStringLiteral("SidePanelTabBar"));
  setFixedHeight(height);
  setAutoFillBackground(true);
  auto* layout = kitRow(this, {0, 0, 6, 0}, 4);

  rowLayout_->setContentsMargins(6, 0, 6, 0);
  rowLayout_->setSpacing(2);
  strip_->setObjectName(QStringLiteral("tabStrip"));
  strip_->setFrameShape(QFrame::NoFrame);
  strip_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setWidgetResizable(true);
  strip_->setWidget(row_);
  strip_->viewport()->setAutoFillBackground(false);
  row_->setAutoFillBackground(false);
  layout->addWidget(strip_, 1);

  allTabs_->setObjectName(QStringLiteral("allTabs"));
  allTabs_->setToolTip(QStringLiteral("全部标签页"));
  allTabs_->setButtonSize(KitButton::Size::small);
  connect(allTabs_, &KitButton::clicked, this, &SidePanelTabBar::showAllTabsMenu);
  layout->addWidget(allTabs_);

  collapse_->setObjectName(QStringLiteral("collapsePanel"));
  collapse_->setToolTip(QStringLiteral("收起面板（标签页保留）"));
  collapse_->setButtonSize(KitButton::Size::small);
  connect(collapse_, &KitButton::clicked, this, &SidePanelTabBar::collapse);
  layout->addWidget(collapse_);

  connect(&theme_, &ThemeManager::themeChanged, this, [this] {
    applyTheme();
    render(state_);
  });
  applyTheme();
}

void SidePanelTabBar::applyTheme() {
  const Theme& theme = theme_.currentTheme();
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme.background);
  setPalette(palette);
}

void SidePanelTabBar::render(const SidePanelState& state) {
  const std::optional<QString> previousActive = state_.activeId;
  state_ = state;
  for (SidePanelTabChip* chip : std::as_const(chips_)) {
    chip->hide();
    chip->deleteLater();
  }
  chips_.clear();
  while (QLayoutItem* item = rowLayout_->takeAt(0)) delete item;
  for (const SidePanelTab& tab : state.tabs) {
    const QString id = tab.id;
    SidePanelTabChip::Actions actions;
    actions.select = guarded(this, [this, id] { store_.activate(owner_, id); });
    actions.close = guarded(this, [this, id] { store_.closeTab(owner_, id); });
    actions.contextMenu = guarded(this, [this, id](const QPoint& at) { showContextMenu(id, at); });
    actions.drop = guarded(this, [this, id](const QString& text) { dropTab(text, id); });
    const bool active = state.activeId && sameNfcText(*state.activeId, tab.id);
    auto* chip = new SidePanelTabChip(theme_, tab, active, std::move(actions), row_);
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    chip->setMinimumSize(chip->sizeHint());
    rowLayout_->addWidget(chip, 0, Qt::AlignVCenter);
    chips_.append(chip);
  }
  rowLayout_->addStretch(1);
  // The strip follows the tab that just became active, once the chips are laid out.
  if (state.activeId && state.activeId != previousActive) {
    const QString active = *state.activeId;
    QTimer::singleShot(0, this, [this, active] {
      for (SidePanelTabChip* chip : std::as_const(chips_))
        if (sameNfcText(chip->tab().id, active)) strip_->ensureWidgetVisible(chip, 0, 0);
    });
  }
}

QList<SidePanelTabBar::MenuEntry> SidePanelTabBar::contextEntries(const QString& tabId) const {
  const qsizetype index = indexOf(state_, tabId);
  if (index < 0) return {};
  const SidePanelTab tab = state_.tabs[index];
  const QPointer<SidePanelTabBar> self(const_cast<SidePanelTabBar*>(this));
  QList<MenuEntry> entries{
      {QStringLiteral("关闭其他标签"),
       {},
       [self, tabId] {
         if (self) self->closeOthers(tabId, false);
       }},
      {QStringLiteral("关闭右侧标签"),
       {},
       [self, tabId] {
         if (self) self->closeOthers(tabId, true);
       }},
      {QStringLiteral("标签左移"),
       {},
       [self, tabId] {
         if (self) self->moveTab(tabId, -1);
       }},
      {QStringLiteral("标签右移"),
       {},
       [self, tabId] {
         if (self) self->moveTab(tabId, +1);
       }},
  };
  // Offered by the address's extension alone, whatever the tab's kind.
  if (officeEditorKind(tab.url)) {
    const PanelOwner owner = owner_;
    if (store_.editors()->movesTabs()) {
      const std::shared_ptr<SidePanelEditors> editors = store_.editors().share();
      entries.append({QStringLiteral("移到文件工作台"), {}, [editors, owner, tab] {
                        editors->moveToWorkspace(owner, tab);
                      }});
      entries.append({QStringLiteral("移到独立窗口"), {}, [editors, owner, tab] {
                        editors->openInWindow(owner, tab);
                      }});
    }
  }
  return entries;
}

QList<SidePanelTabBar::MenuEntry> SidePanelTabBar::allTabsEntries() const {
  QList<MenuEntry> entries;
  const QPointer<SidePanelTabBar> self(const_cast<SidePanelTabBar*>(this));
  for (const SidePanelTab& tab : state_.tabs) {
    const QString id = tab.id;
    entries.append({tab.displayTitle(), SidePanelTabChip::kindSymbol(tab.kind), [self, id] {
                      if (self) self->store_.activate(self->owner_, id);
                    }});
  }
  return entries;
}

void SidePanelTabBar::showContextMenu(const QString& tabId, const QPoint& globalPos) {
  auto* menu = new KitMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const MenuEntry& entry : contextEntries(tabId)) {
    QAction* action = menu->addAction(entry.text);
    connect(action, &QAction::triggered, this, entry.run);
  }
  menu->popup(globalPos);
}

KitMenu* SidePanelTabBar::showAllTabsMenu() {
  auto* menu = new KitMenu(this);
  menu->setObjectName(QStringLiteral("allTabsMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const Theme& theme = theme_.currentTheme();
  for (const MenuEntry& entry : allTabsEntries()) {
    QAction* action =
        menu->addAction(Icons::icon(entry.symbol, theme.textSecondary, 12), entry.text);
    connect(action, &QAction::triggered, this, entry.run);
  }
  menu->popupAt(allTabs_);
  return menu;
}

void SidePanelTabBar::setTopInset(int inset) {
  setFixedHeight(height + inset);
  layout()->setContentsMargins(0, inset, 6, 0);
}

void SidePanelTabBar::moveTab(const QString& tabId, int offset) {
  store_.syncTenant();
  const qsizetype from = indexOf(store_.states().value(owner_), tabId);
  if (from < 0) return;
  store_.mutate(owner_,
                [&](SidePanelState& state, SidePanelClock&) { state.move(from, from + offset); });
}

void SidePanelTabBar::dropTab(const QString& droppedText, const QString& targetTabId) {
  store_.syncTenant();
  const SidePanelState state = store_.states().value(owner_);
  const qsizetype from = indexOf(state, droppedText);
  const qsizetype to = indexOf(state, targetTabId);
  if (from < 0 || to < 0) return;
  store_.mutate(owner_, [&](SidePanelState& changed, SidePanelClock&) { changed.move(from, to); });
}

void SidePanelTabBar::collapse() {
  if (!store_.containerEnabled()) return;
  store_.mutate(owner_, [](SidePanelState& state, SidePanelClock&) { state.setVisible(false); });
  store_.syncWebViewPool();
}

void SidePanelTabBar::closeOthers(const QString& tabId, bool rightOnly) {
  store_.syncTenant();
  const SidePanelState state = store_.states().value(owner_);
  const qsizetype index = indexOf(state, tabId);
  if (index < 0) return;
  QStringList ids;
  for (qsizetype i = rightOnly ? index + 1 : 0; i < state.tabs.size(); ++i)
    if (i != index) ids << state.tabs[i].id;
  closeInTurn(ids, tabId, store_.boundTenant());
}

// One tab after another, each only once its editor (if any) agreed; a refusal or another
// account since the start stops the sequence and activates nothing.
void SidePanelTabBar::closeInTurn(QStringList ids, const QString& keep,
                                  const std::optional<QString>& tenant) {
  store_.syncTenant();
  if (store_.boundTenant() != tenant) return;
  if (ids.isEmpty()) {
    store_.activate(owner_, keep);
    return;
  }
  const QString id = ids.takeFirst();
  const SidePanelTab* tab = store_.states().value(owner_).tab(id);
  if (tab && store_.editors()->editorShowsTab(*tab)) {
    store_.editors()->closeThroughEditor(
        owner_, id, guarded(this, [this, id, ids, keep, tenant](bool closed) {
          if (!closed) return;
          store_.mutate(owner_, [&](SidePanelState& state, SidePanelClock& clock) {
            state.remove(id, clock);
          });
          store_.syncWebViewPool();
          closeInTurn(ids, keep, tenant);
        }));
    return;
  }
  if (tab) store_.closeTab(owner_, id);
  closeInTurn(ids, keep, tenant);
}
