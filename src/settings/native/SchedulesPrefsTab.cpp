#include "settings/native/SchedulesPrefsTab.h"

#include "api/ServerlessAPIClient.h"
#include "chat/engine/ScheduleItemText.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "settings/native/SettingsLook.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/SpinnerView.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QCheckBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A strip painted in a colour of the current theme (the pinned header, the queue notice).
class Strip final : public QWidget {
 public:
  Strip(std::function<QColor()> colour, ThemeManager& theme, QWidget* parent)
      : QWidget(parent), colour_(std::move(colour)) {
    connect(&theme, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_()); }

 private:
  std::function<QColor()> colour_;
};

QLabel* symbol(const QString& name, const QColor& colour, int size, QWidget* parent) {
  auto* mark = new QLabel(parent);
  mark->setPixmap(Icons::pixmap(name, colour, size, parent->devicePixelRatioF()));
  return mark;
}

}  // namespace

SchedulesPrefsTab::SchedulesPrefsTab(Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
  setObjectName(QStringLiteral("SchedulesPrefsTab"));
  auto* column = kitColumn(this, {}, 0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 10, 16, 10);
  count_ = SettingsLook::label(QString(), appFont(12), env_.theme, SettingsLook::secondary(), this);
  header->addWidget(count_);
  header->addStretch();
  auto* refresh = KitButton::iconButton(QStringLiteral("arrow.clockwise"),
                                        QStringLiteral("刷新"), this);
  connect(refresh, &KitButton::clicked, this, &SchedulesPrefsTab::load);
  refresh_ = refresh;
  header->addWidget(refresh);
  column->addLayout(header);
  column->addWidget(new SettingsDivider(env_.theme, Qt::Horizontal, this));

  states_ = new QStackedLayout;
  column->addLayout(states_, 1);
  const auto centred = [this](QWidget* top, const QString& text, int spacing) {
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    layout->addStretch();
    layout->addWidget(top, 0, Qt::AlignHCenter);
    auto* words = SettingsLook::label(text, appFont(12), env_.theme, SettingsLook::secondary(),
                                      page);
    layout->addWidget(words, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
  };
  states_->addWidget(centred(new SpinnerView(20, env_.theme.currentTheme().textSecondary, this),
                             QStringLiteral("加载中..."), 6));
  states_->addWidget(centred(symbol(QStringLiteral("clock.badge.xmark"),
                                    env_.theme.currentTheme().textSecondary, 36, this),
                             QStringLiteral("暂无定时任务"), 8));
  scroll_ = kitScrollArea(this);
  states_->addWidget(scroll_);
  connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &SchedulesPrefsTab::pinHeader);
  connect(&env_.theme, &ThemeManager::themeChanged, this, &SchedulesPrefsTab::render);
  render();
}

QList<ScheduleItem> SchedulesPrefsTab::displayOrder(QList<ScheduleItem> items) {
  std::stable_sort(items.begin(), items.end(), [](const ScheduleItem& a, const ScheduleItem& b) {
    if (a.isActive != b.isActive) return a.isActive;
    return a.nextRunTime.value_or(QString()) < b.nextRunTime.value_or(QString());
  });
  return items;
}

std::optional<SchedulesPrefsTab::Notice> SchedulesPrefsTab::queueNotice(bool runnerRunning,
                                                                        qint64 queuedCount) {
  // The icon set has no laptop with a slash nor a clock with a badge; these read the same.
  if (!runnerRunning)
    return Notice{QStringLiteral("wifi.slash"),
                  QStringLiteral("本地服务未运行，客户端任务将排队等待")};
  if (queuedCount < 1) return std::nullopt;
  return Notice{QStringLiteral("clock"), QStringLiteral("有 ") + QString::number(queuedCount) +
                                             QStringLiteral(" 个任务正在排队，将在下次心跳时执行")};
}

bool SchedulesPrefsTab::runsOnClient(const ScheduleItem& item) {
  return item.executionTarget != QLatin1String("server");
}

void SchedulesPrefsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  load();
}

void SchedulesPrefsTab::load() {
  loading_ = true;
  render();
  // A reply for an earlier account is not shown to this one.
  const OwnerStamp stamp = env_.config.ownerStamp();
  env_.api.fetchReminders(guarded(this, [this,
                                         stamp](const std::optional<QList<ScheduleItem>>& list) {
    if (!env_.config.ownsWork(stamp)) {
      AppLogger::shared().log(QStringLiteral("Prefs"),
                              QStringLiteral("定时任务列表属于已切换的账号，已丢弃"));
      return;
    }
    if (list) items_ = displayOrder(*list);
    loading_ = false;
    render();
  }));
  env_.api.fetchPendingTaskCount(guarded(
      this, [stamp](const SchedulesPrefsTab& tab) { return tab.env_.config.ownsWork(stamp); },
      [this](const std::optional<qint64>& count) {
        queued_ = count.value_or(0);
        render();
      }));
}

void SchedulesPrefsTab::afterChange(const std::optional<QJsonObject>& reply) {
  if (reply) load();
}

void SchedulesPrefsTab::toggleReminder(const ScheduleItem& item) {
  env_.api.postAction(
      QStringLiteral("reminder_toggle"),
      {{QStringLiteral("reminder_id"), item.id}, {QStringLiteral("is_active"), !item.isActive}},
      guarded(this, [this](const std::optional<QJsonObject>& reply) { afterChange(reply); }));
}

void SchedulesPrefsTab::requestDelete(qint64 id) {
  deleteConfirmId_ = id;
  KitConfirmSheet::ask(this,
                       {.title = QStringLiteral("确认删除"),
                        .message = QStringLiteral("删除后无法恢复，确认删除该定时任务？"),
                        .confirm = QStringLiteral("删除"),
                        .cancel = QStringLiteral("取消"),
                        .isDestructive = true},
                       guarded(this, [this](bool confirmed) {
                         if (confirmed)
                           deleteReminder();
                         else
                           cancelDelete();
                       }));
}

void SchedulesPrefsTab::deleteReminder() {
  if (!deleteConfirmId_) return;
  const qint64 id = *std::exchange(deleteConfirmId_, std::nullopt);
  env_.api.postAction(
      QStringLiteral("reminder_delete"), {{QStringLiteral("reminder_id"), id}},
      guarded(this, [this](const std::optional<QJsonObject>& reply) { afterChange(reply); }));
}

void SchedulesPrefsTab::cancelDelete() {
  deleteConfirmId_.reset();
}

void SchedulesPrefsTab::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  pinHeader();
}

void SchedulesPrefsTab::render() {
  count_->setText(items_.isEmpty() ? QString()
                                   : QStringLiteral("共 ") + QString::number(items_.size()) +
                                         QStringLiteral(" 条"));
  refresh_->setEnabled(!loading_);
  if (items_.isEmpty()) {
    states_->setCurrentIndex(loading_ ? 0 : 1);
    return;
  }
  states_->setCurrentIndex(2);
  const int kept = scroll_->verticalScrollBar()->value();
  auto* content = new QWidget;
  kitFollowBackground(content, env_.theme);
  list_ = kitColumn(content, {0, 0, 0, 16}, 0);
  headers_.clear();
  QList<ScheduleItem> client;
  QList<ScheduleItem> cloud;
  for (const ScheduleItem& item : items_) (runsOnClient(item) ? client : cloud) << item;
  if (!client.isEmpty()) {
    QWidget* header = sectionHeader(Section::client, client.size(), content);
    headers_.append({header, Section::client});
    list_->addWidget(header);
    if (const auto notice = queueNotice(env_.runnerRunning && env_.runnerRunning(), queued_))
      list_->addWidget(noticeRow(*notice, content));
    for (const ScheduleItem& item : client) list_->addWidget(row(item, true, content));
  }
  if (!cloud.isEmpty()) {
    QWidget* header = sectionHeader(Section::cloud, cloud.size(), content);
    headers_.append({header, Section::cloud});
    list_->addWidget(header);
    for (const ScheduleItem& item : cloud) list_->addWidget(row(item, false, content));
  }
  list_->addStretch();
  scroll_->setWidget(content);  // deletes the list drawn before
  delete pinned_;
  pinned_ = nullptr;
  pinnedSection_.reset();
  scroll_->verticalScrollBar()->setValue(kept);
  pinHeader();
}

QWidget* SchedulesPrefsTab::sectionHeader(Section section, qsizetype count, QWidget* parent) {
  ThemeManager& theme = env_.theme;
  const bool client = section == Section::client;
  auto* header = new Strip(
      [&theme] { return withOpacity(theme.currentTheme().background, 0.95); }, theme, parent);
  auto* row = kitRow(header, {14, 6, 14, 6}, 6);
  const SystemColors colours = SystemColors::forDarkMode(theme.isDarkMode());
  const QColor tint = client ? colours.blue : colours.purple;
  // The icon set has no laptop; the desktop reads as this device.
  row->addWidget(symbol(client ? QStringLiteral("desktopcomputer") : QStringLiteral("cloud"), tint,
                        12, header));
  auto* title = new QLabel((client ? QStringLiteral("客户端执行") : QStringLiteral("云端执行")) +
                               QStringLiteral("（") + QString::number(count) +
                               QStringLiteral("）"),
                           header);
  title->setFont(appFont(12, QFont::DemiBold));
  kitFollowTextColour(title, theme, [tint](const Theme&) { return tint; });
  row->addWidget(title);
  row->addStretch();
  return header;
}

QWidget* SchedulesPrefsTab::noticeRow(const Notice& notice, QWidget* parent) {
  ThemeManager& theme = env_.theme;
  const QColor orange = SystemColors::forDarkMode(theme.isDarkMode()).orange;
  auto* strip = new Strip([orange] { return withOpacity(orange, 0.08); }, theme, parent);
  strip->setObjectName(QStringLiteral("queueNotice"));
  auto* row = kitRow(strip, {14, 10, 14, 10}, 10);
  row->addWidget(symbol(notice.symbol, orange, 14, strip), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(SettingsLook::label(notice.text, appFont(13, QFont::Medium), theme,
                                       SettingsLook::text(), strip));
  auto* second = SettingsLook::label(
      QStringLiteral("客户端任务需要 Velto 在线才能执行。离线时任务会自动排队，上线后取回。"),
      appFont(12), theme, SettingsLook::secondary(), strip);
  second->setWordWrap(true);
  texts->addWidget(second);
  row->addLayout(texts, 1);
  return strip;
}

QWidget* SchedulesPrefsTab::row(const ScheduleItem& item, bool client, QWidget* parent) {
  ThemeManager& theme = env_.theme;
  const Theme& colours = theme.currentTheme();
  const SystemColors system = SystemColors::forDarkMode(theme.isDarkMode());
  auto* holder = new QWidget(parent);
  auto* outer = kitColumn(holder, {}, 0);
  auto* line = new QWidget(holder);
  line->setObjectName(QStringLiteral("schedule-%1").arg(item.id));
  auto* row = kitRow(line, {14, 8, 14, 8}, 10);
  // The icon set has no bell; the calendar stands for a plain reminder.
  auto* kind = symbol(item.taskType == QLatin1String("ai_task") ? QStringLiteral("wand.and.stars")
                                                                 : QStringLiteral("calendar"),
                      item.isActive ? colours.primary : colours.textSecondary, 16, line);
  kind->setFixedWidth(20);
  kind->setContentsMargins(0, 2, 0, 0);
  row->addWidget(kind, 0, Qt::AlignTop);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto* title = new QHBoxLayout;
  title->setSpacing(6);
  auto* description =
      SettingsLook::label(item.description, appFont(13), theme, SettingsLook::text(), line);
  description->setWordWrap(true);
  description->setMaximumHeight(description->fontMetrics().lineSpacing() * 2 + 2);
  title->addWidget(description, 1);
  auto* badge = SettingsLook::label(ScheduleItemText::triggerDescription(item), appFont(11), theme,
                                    SettingsLook::text(), line);
  badge->setContentsMargins(6, 2, 6, 2);
  badge->setAutoFillBackground(true);
  QPalette tinted = badge->palette();
  tinted.setColor(QPalette::Window, withOpacity(colours.textSecondary, 0.15));
  badge->setPalette(tinted);
  title->addWidget(badge, 0, Qt::AlignTop);
  texts->addLayout(title);

  auto* detail = new QHBoxLayout;
  detail->setSpacing(10);
  const auto caption = [&](const QString& text, SettingsLook::Role role) {
    return SettingsLook::label(text, appFont(11), theme, std::move(role), line);
  };
  auto* next = new QHBoxLayout;
  next->setSpacing(4);
  next->addWidget(symbol(QStringLiteral("calendar"), colours.textSecondary, 11, line));
  next->addWidget(caption(ScheduleItemText::nextRunDisplay(item), SettingsLook::secondary()));
  detail->addLayout(next);
  if (item.executionCount >= 1)
    detail->addWidget(caption(QStringLiteral("已执行 ") + QString::number(item.executionCount) +
                                  QStringLiteral(" 次"),
                              SettingsLook::secondary()));
  if (item.lastStatus) {
    const bool ok = *item.lastStatus == QLatin1String("success");
    detail->addWidget(symbol(ok ? QStringLiteral("checkmark.circle")
                                : QStringLiteral("xmark.circle.fill"),
                             ok ? system.green : system.red, 11, line));
  }
  if (client) {
    auto* where = new QHBoxLayout;
    where->setSpacing(4);
    where->addWidget(symbol(QStringLiteral("desktopcomputer"), system.blue, 10, line));
    const QColor blue = system.blue;
    where->addWidget(
        caption(ScheduleItemText::executorLabel(item), [blue](const Theme&) { return blue; }));
    detail->addLayout(where);
    detail->addWidget(caption(QStringLiteral("·"), SettingsLook::secondary()));
    detail->addWidget(caption(QStringLiteral("离线") + (item.missPolicy == QLatin1String("run_late")
                                                           ? QStringLiteral("延后执行")
                                                           : QStringLiteral("跳过")),
                              SettingsLook::secondary()));
  }
  detail->addStretch();
  texts->addLayout(detail);
  row->addLayout(texts, 1);

  auto* toggle = new QCheckBox(line);
  toggle->setObjectName(QStringLiteral("toggle"));
  toggle->setChecked(item.isActive);
  connect(toggle, &QCheckBox::clicked, this, [this, toggle, item] {
    // The switch shows the service's state; a successful reply reloads it.
    toggle->setChecked(item.isActive);
    toggleReminder(item);
  });
  row->addWidget(toggle, 0, Qt::AlignVCenter);
  auto* remove = KitButton::iconButton(QStringLiteral("trash"), QStringLiteral("删除"), line);
  remove->setObjectName(QStringLiteral("delete"));
  connect(remove, &KitButton::clicked, this, [this, id = item.id] { requestDelete(id); });
  row->addWidget(remove, 0, Qt::AlignVCenter);
  if (!item.isActive) {
    auto* half = new QGraphicsOpacityEffect(line);
    half->setOpacity(0.5);
    line->setGraphicsEffect(half);
  }
  outer->addWidget(line);
  auto* divider = new QHBoxLayout;
  divider->setContentsMargins(36, 0, 0, 0);
  divider->addWidget(new SettingsDivider(theme, Qt::Horizontal, holder));
  outer->addLayout(divider);
  return holder;
}

void SchedulesPrefsTab::pinHeader() {
  // The section whose header has scrolled above the top keeps a copy of it pinned there.
  std::optional<Section> above;
  qsizetype count = 0;
  const int top = scroll_->verticalScrollBar()->value();
  for (const auto& [header, section] : headers_)
    if (header->y() < top) {
      above = section;
      const bool client = section == Section::client;
      count = std::count_if(items_.cbegin(), items_.cend(), [client](const ScheduleItem& item) {
        return runsOnClient(item) == client;
      });
    }
  if (above != pinnedSection_) {
    delete pinned_;
    pinned_ = above ? sectionHeader(*above, count, scroll_) : nullptr;
    pinnedSection_ = above;
  }
  if (!pinned_) return;
  pinned_->setObjectName(QStringLiteral("pinnedHeader"));
  pinned_->setGeometry(0, 0, scroll_->viewport()->width(), pinned_->sizeHint().height());
  pinned_->show();
  pinned_->raise();
}
