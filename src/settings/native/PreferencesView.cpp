#include "settings/native/PreferencesView.h"

#include "core/AppLogger.h"
#include "diagnostics/UpdateCheckService.h"
#include "settings/native/SettingsLook.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "state/FeatureKey.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitText.h"
#include "ui/RoundedFill.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using Tab = PreferencesView::Tab;

// One sidebar row: symbol, label and, on the about row, the update dot.
class SidebarRow final : public QAbstractButton {
 public:
  SidebarRow(Tab tab, ThemeManager& theme, UpdateCheckService* updates, QWidget* parent)
      : QAbstractButton(parent), tab_(tab), theme_(theme), updates_(updates) {
    setCursor(Qt::PointingHandCursor);
    setText(PreferencesView::label(tab));
    setAccessibleName(text());
    setFixedHeight(34);
    connect(&theme, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
    if (updates_) {
      connect(updates_, &UpdateCheckService::updateAvailableChanged, this,
              qOverload<>(&QWidget::update));
      connect(updates_, &UpdateCheckService::updateReadyChanged, this,
              qOverload<>(&QWidget::update));
    }
  }
  void setSelected(bool selected) {
    selected_ = selected;
    update();
  }
  bool selected() const { return selected_; }
  bool showsDot() const {
    return updates_ && (updates_->updateAvailable() || updates_->updateReady());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& colours = theme_.currentTheme();
    if (selected_) fillRoundedRect(painter, QRectF(rect()), 8, withOpacity(colours.primary, 0.1));
    const qreal middle = height() / 2.0;
    Icons::paint(painter, PreferencesView::symbol(tab_), QRectF(10 + 2, middle - 7, 14, 14),
                 selected_ ? colours.primary : colours.textSecondary);
    painter.setFont(appFont(13, selected_ ? QFont::DemiBold : QFont::Normal));
    painter.setPen(selected_ ? colours.primary : colours.text);
    painter.drawText(QRectF(10 + 18 + 9, 0, width() - 60, height()), Qt::AlignVCenter, text());
    if (showsDot()) {
      const SystemColors& system = SystemColors::forDarkMode(theme_.isDarkMode());
      painter.setPen(Qt::NoPen);
      painter.setBrush(updates_->updateReady() ? system.blue : system.orange);
      painter.drawEllipse(QRectF(width() - 10 - 7, middle - 3.5, 7, 7));
    }
  }

 private:
  Tab tab_;
  ThemeManager& theme_;
  UpdateCheckService* updates_;
  bool selected_ = false;
};

// The sections other Parts draw sit in a frame card of their height rule; the general and
// diagnostics tabs draw their own cards.
QWidget* framed(Tab tab, QWidget* content, ThemeManager& theme, QWidget* parent) {
  if (tab == Tab::general || tab == Tab::diagnostics) return content;
  auto* card = new SettingsCard(theme, {.radius = 10, .textOutline = true}, parent);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(content);
  if (tab == Tab::schedules)
    card->setFixedHeight(440);
  else
    card->setMinimumHeight(tab == Tab::cliKeys ? 220 : 300);
  return card;
}

// The scrolling column. A focused button that goes away (a panel replaced under it, as the
// about block's 检查更新 is) hands the focus on by itself; the column then stays where the user
// is instead of scrolling to wherever the next field sits. Moves by Tab still scroll.
class SettingsColumnArea : public QScrollArea {
 public:
  explicit SettingsColumnArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }

 protected:
  bool focusNextPrevChild(bool next) override {
    const QWidget* leaving = focusWidget();
    if (!leaving || (leaving->isVisible() && leaving->isEnabled()))
      return QScrollArea::focusNextPrevChild(next);
    return QWidget::focusNextPrevChild(next);
  }
};

// The column's tail: room for the last block to reach the top (0.7 of the viewport).
constexpr qreal kTailFactor = 0.7;

}  // namespace

PreferencesView::PreferencesView(Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
  setObjectName(QStringLiteral("PreferencesView"));
  build();
  connect(&env_.state, &AppState::featureConfigChanged, this, [this] {
    if (visibleTabs(env_.state.featureConfig()) != built_) buildColumn();
  });
  connect(&env_.state, &AppState::preferencesJumpTabChanged, this, [this] {
    if (isVisible()) applyJumpTab();
  });
  connect(&env_.theme, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

const QList<Tab>& PreferencesView::allTabs() {
  static const QList<Tab> tabs = {Tab::general, Tab::cliKeys, Tab::schedules, Tab::diagnostics,
                                  Tab::about};
  return tabs;
}

QString PreferencesView::label(Tab tab) {
  switch (tab) {
    case Tab::general:
      return QStringLiteral("通用");
    case Tab::cliKeys:
      return QStringLiteral("AI 工具接入");
    case Tab::schedules:
      return QStringLiteral("定时任务");
    case Tab::diagnostics:
      return QStringLiteral("诊断");
    case Tab::about:
      return QStringLiteral("关于");
  }
  return {};
}

QString PreferencesView::symbol(Tab tab) {
  switch (tab) {
    case Tab::general:
      return QStringLiteral("gearshape");
    case Tab::cliKeys:
      return QStringLiteral("terminal");
    case Tab::schedules:
      return QStringLiteral("clock");
    // The icon set has no stethoscope; the trace reads as the same check-up.
    case Tab::diagnostics:
      return QStringLiteral("doc.text.below.ecg");
    case Tab::about:
      return QStringLiteral("info.circle");
  }
  return {};
}

QList<Tab> PreferencesView::visibleTabs(const FeatureConfig& features) {
  QList<Tab> tabs;
  for (Tab tab : allTabs()) {
    if (tab == Tab::schedules &&
        FeatureConfigService::isEnabled(FeatureKey::tabPelkoTasks, features))
      continue;
    tabs << tab;
  }
  return tabs;
}

std::optional<Tab> PreferencesView::jumpTarget(const QString& name) {
  for (Tab tab : allTabs())
    if (label(tab) == name) return tab;
  static const QHash<QString, Tab> aliases = {
      {QStringLiteral("general"), Tab::general},
      {QStringLiteral("schedules"), Tab::schedules},
      {QStringLiteral("diagnostics"), Tab::diagnostics},
      {QStringLiteral("about"), Tab::about},
      {QStringLiteral("logs"), Tab::diagnostics},
      {QStringLiteral("integrations"), Tab::general},
      {QStringLiteral("cli"), Tab::cliKeys},
      {QStringLiteral("clikeys"), Tab::cliKeys},
  };
  const auto found = aliases.constFind(name.toLower());
  if (found == aliases.cend()) return std::nullopt;
  return *found;
}

bool PreferencesView::isRetired(const QString& name) {
  const QString lowered = name.toLower();
  return lowered == QLatin1String("memory") || lowered == QStringLiteral("记忆");
}

std::optional<Tab> PreferencesView::tabAtTop(const QList<Tab>& visible,
                                             const QMap<Tab, qreal>& tops) {
  if (tops.isEmpty() || visible.isEmpty()) return std::nullopt;
  Tab candidate = visible.first();
  for (Tab tab : visible)
    if (tops.contains(tab) && tops.value(tab) <= syncThreshold) candidate = tab;
  return candidate;
}

QList<Tab> PreferencesView::shownTabs() const {
  QList<Tab> shown;
  for (Tab tab : built_)
    if (blocks_.contains(tab)) shown << tab;
  return shown;
}

QMap<Tab, qreal> PreferencesView::sectionTops() const {
  QMap<Tab, qreal> tops;
  for (auto it = blocks_.cbegin(); it != blocks_.cend(); ++it)
    tops.insert(it.key(), it.value()->mapTo(scroll_->viewport(), QPoint(0, 0)).y());
  return tops;
}

void PreferencesView::build() {
  auto* column = kitColumn(this, {1, 1, 1, 1}, 0);

  auto* header = new QWidget(this);
  QHBoxLayout* headerRow = settingsTitleRow(env_.theme, header, {20, 14, 20, 14});
  ThemeManager& theme = env_.theme;
  auto* closeButton = KitSymbolButton::closeButton(
      28, 13, QStringLiteral("关闭设置"),
      [&theme](KitSymbolButton::Look& look) {
        look.face = withOpacity(theme.currentTheme().text, 0.06);
        look.colour = theme.currentTheme().textSecondary;
      },
      header);
  closeButton->setObjectName(QStringLiteral("closeSettings"));
  connect(closeButton, &QAbstractButton::clicked, this, &PreferencesView::close);
  headerRow->addWidget(closeButton);
  column->addWidget(header);
  column->addWidget(new SettingsDivider(env_.theme, Qt::Horizontal, this));

  auto* body = new QWidget(this);
  auto* bodyRow = kitRow(body, {}, 0);
  auto* sidebar = new QWidget(body);
  sidebar->setFixedWidth(sidebarWidth);
  sidebarRows_ = kitColumn(sidebar, {10, 10, 10, 10}, 2);
  bodyRow->addWidget(sidebar);
  bodyRow->addWidget(new SettingsDivider(env_.theme, Qt::Vertical, body));
  scroll_ = new SettingsColumnArea(body);
  kitFollowBackground(scroll_->viewport(), env_.theme);
  scroll_->viewport()->installEventFilter(this);
  bodyRow->addWidget(scroll_, 1);
  column->addWidget(body, 1);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &PreferencesView::syncSelectionWithScroll);
  buildColumn();
}

void PreferencesView::buildColumn() {
  // A change of the tenant's flags rebuilds the list and the column from the sections shown.
  while (QLayoutItem* item = sidebarRows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  rows_.clear();
  blocks_.clear();
  built_.clear();
  auto* page = new QWidget;
  auto* blocks = kitColumn(page, {20, 20, 20, 20}, 26);
  for (Tab tab : visibleTabs(env_.state.featureConfig())) {
    built_ << tab;
    QWidget* content = env_.content ? env_.content(tab) : nullptr;
    if (!content) continue;
    auto* block = new QWidget(page);
    block->setObjectName(QStringLiteral("section-") + label(tab));
    auto* blockColumn = kitColumn(block, {}, 10);
    auto* title = SettingsLook::label(label(tab), appFont(15, QFont::DemiBold), env_.theme,
                                      SettingsLook::text(), block);
    title->setContentsMargins(4, 0, 4, 0);
    blockColumn->addWidget(title);
    blockColumn->addWidget(framed(tab, content, env_.theme, block));
    blocks->addWidget(block);
    blocks_.insert(tab, block);
    auto* row = new SidebarRow(tab, env_.theme, tab == Tab::about ? &env_.updates : nullptr,
                               sidebarRows_->parentWidget());
    connect(row, &QAbstractButton::clicked, this, [this, tab] { selectTab(tab); });
    sidebarRows_->addWidget(row);
    rows_.insert(tab, row);
  }
  sidebarRows_->addStretch();
  tail_ = new QWidget(page);
  blocks->addWidget(tail_);
  blocks->addStretch();
  delete scroll_->takeWidget();
  scroll_->setWidget(page);
  page->setAutoFillBackground(false);
  updateTail();
  if (!blocks_.contains(selected_) && !shownTabs().isEmpty()) selected_ = shownTabs().first();
  refreshSidebar();
}

void PreferencesView::refreshSidebar() {
  for (auto it = rows_.cbegin(); it != rows_.cend(); ++it)
    static_cast<SidebarRow*>(it.value())->setSelected(it.key() == selected_);
}

void PreferencesView::syncSelectionWithScroll() {
  if (suppressScrollSync_) return;
  const std::optional<Tab> top = tabAtTop(shownTabs(), sectionTops());
  if (top && *top != selected_) {
    selected_ = *top;
    refreshSidebar();
  }
}

void PreferencesView::releaseSuppressionLater() {
  // Every click and jump schedules its own release; the first to fire turns sync back on.
  QTimer::singleShot(450, this, [this] { suppressScrollSync_ = false; });
}

void PreferencesView::animateScrollTo(Tab tab) {
  QWidget* block = blocks_.value(tab);
  if (!block) return;
  QScrollBar* bar = scroll_->verticalScrollBar();
  const int target = std::clamp(block->y(), bar->minimum(), bar->maximum());
  auto* animation = new QPropertyAnimation(bar, "value", this);
  animation->setDuration(250);
  animation->setEasingCurve(QEasingCurve::InOutQuad);
  animation->setStartValue(bar->value());
  animation->setEndValue(target);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  releaseSuppressionLater();
}

void PreferencesView::selectTab(Tab tab) {
  selected_ = tab;
  suppressScrollSync_ = true;
  refreshSidebar();
  animateScrollTo(tab);
}

void PreferencesView::applyJumpTab() {
  const std::optional<QString> name = env_.state.preferencesJumpTab();
  if (!name) return;
  env_.state.setPreferencesJumpTab(std::nullopt);
  if (isRetired(*name)) {
    AppLogger::shared().log(
        QStringLiteral("Prefs"),
        QStringLiteral("设置跳段=") + *name +
            QStringLiteral(" 已撤，改去「我的分身 · 它对我的了解」（内嵌网页）"));
    if (env_.openPersonaPage) env_.openPersonaPage(QStringLiteral("/persona?tab=understanding"));
    return;
  }
  const std::optional<Tab> tab = jumpTarget(*name);
  if (!tab || !blocks_.contains(*tab)) return;
  selected_ = *tab;
  suppressScrollSync_ = true;
  refreshSidebar();
  const Tab target = *tab;
  QTimer::singleShot(50, this, [this, target] { animateScrollTo(target); });
}

void PreferencesView::close() {
  env_.state.setShowingPreferences(false);
}

void PreferencesView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) applyJumpTab();
}

void PreferencesView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateTail();
}

bool PreferencesView::eventFilter(QObject* watched, QEvent* event) {
  if (scroll_ && watched == scroll_->viewport() && event->type() == QEvent::Resize) updateTail();
  return QWidget::eventFilter(watched, event);
}

void PreferencesView::updateTail() {
  if (tail_) tail_->setFixedHeight(int(scroll_->viewport()->height() * kTailFactor));
}

void PreferencesView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const Theme& colours = env_.theme.currentTheme();
  painter.fillRect(rect(), colours.background);
  painter.setPen(QPen(withOpacity(colours.text, 0.08), 1));
  painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}
