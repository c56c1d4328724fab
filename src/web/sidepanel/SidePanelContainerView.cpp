#include "web/sidepanel/SidePanelContainerView.h"

#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"
#include "web/host/NfcText.h"
#include "web/sidepanel/SidePanelStore.h"

#include <QEvent>
#include <QFrame>
#include <QVBoxLayout>

namespace {

// Fills the rest of the panel; its children, the bodies, all take its whole area.
class BodyStack : public QWidget {
 public:
  explicit BodyStack(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tabBodies"));
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    for (QObject* child : children())
      if (auto* body = qobject_cast<QWidget*>(child)) body->setGeometry(rect());
  }
};

}  // namespace

SidePanelContainerView::SidePanelContainerView(ThemeManager& theme, SidePanelStore& store,
                                               const PanelOwner& owner, Parts parts,
                                               QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      store_(store),
      owner_(owner),
      parts_(std::move(parts)),
      bar_(new SidePanelTabBar(theme, store, owner, this)),
      stack_(new BodyStack(this)) {
  setObjectName(QStringLiteral("SidePanelContainerView"));
  setAutoFillBackground(true);
  auto* layout = kitColumn(this, {}, 0);
  layout->addWidget(bar_);
  auto* divider = new QFrame(this);
  divider->setObjectName(QStringLiteral("divider"));
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setFixedHeight(1);
  layout->addWidget(divider);
  layout->addWidget(stack_, 1);
  connect(&theme_, &ThemeManager::themeChanged, this, &SidePanelContainerView::applyTheme);
  applyTheme();
}

void SidePanelContainerView::applyTheme() {
  const Theme& theme = theme_.currentTheme();
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, theme.background);
  palette.setColor(QPalette::WindowText, theme.border);
  setPalette(palette);
}

QList<SidePanelTab> SidePanelContainerView::mountedTabs(
    const QHash<PanelOwner, SidePanelState>& states, const PanelOwner& owner,
    const SidePanelState& state) {
  const QSet<QString> keep =
      SidePanelStore::webViewKeepSet(states, owner, SidePanelStore::kKeepLimit);
  QList<SidePanelTab> mounted;
  for (const SidePanelTab& tab : state.tabs) {
    const bool active = state.activeId && sameNfcText(*state.activeId, tab.id);
    if (active || (SidePanelKinds::usesWebView(tab.kind) && keep.contains(tab.id)))
      mounted.append(tab);
  }
  return mounted;
}

void SidePanelContainerView::render(const SidePanelState& state) {
  bar_->render(state);
  store_.syncTenant();
  const QList<SidePanelTab> mounted = mountedTabs(store_.states(), owner_, state);
  QHash<QString, SidePanelTabBody*> kept;
  order_.clear();
  for (const SidePanelTab& tab : mounted) {
    SidePanelTabBody* body = bodies_.take(tab.id);
    if (body)
      body->setTab(tab);
    else
      body = new SidePanelTabBody(tab, owner_, parts_.bodies, stack_);
    kept.insert(tab.id, body);
    order_ << tab.id;
  }
  // Bodies of tabs that left the list or the keep set go; they are built again when active.
  for (SidePanelTabBody* gone : std::as_const(bodies_)) {
    gone->hide();
    gone->deleteLater();
  }
  bodies_ = kept;
  for (const QString& id : std::as_const(order_)) {
    SidePanelTabBody* body = bodies_.value(id);
    const bool active = state.activeId && sameNfcText(*state.activeId, id);
    body->setGeometry(stack_->rect());
    // A hidden body is only put out of sight: its page and editor stay as they are.
    body->setVisible(active);
    if (active) body->raise();
  }
}

QList<SidePanelTabBody*> SidePanelContainerView::bodies() const {
  QList<SidePanelTabBody*> list;
  for (const QString& id : order_) list << bodies_.value(id);
  return list;
}

void SidePanelContainerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  store_.syncWebViewPool();
}
