#include "office/centre/PPTSessionListView.h"

#include "office/centre/CentreKit.h"
#include "office/presentation/PPTService.h"
#include "office/presentation/PPTSessionStore.h"
#include "office/presentation/PresentationRecords.h"
#include "office/presentation/ServerPPTService.h"
#include "state/FeatureConfigService.h"
#include "state/FeatureKey.h"
#include "ui/Formatting.h"
#include "ui/Icons.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitHistoryEmpty.h"
#include "ui/KitLayout.h"
#include "ui/KitMenu.h"
#include "ui/KitSurface.h"
#include "ui/KitSymbolButton.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace CentreKit;

namespace {

QString readText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

}  // namespace

PPTSessionRow::PPTSessionRow(Environment env, const MergedPPTRow& row, bool showCloudBadges,
                             bool isActive, QWidget* parent)
    : CentreHoverButton(parent),
      env_(env),
      row_(row),
      showCloudBadges_(showCloudBadges),
      active_(isActive) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(row_.title);
  auto* column = kitColumn(this, {15, 10, 12, 10}, 4);
  title_ = kitLabel(titleText(),
                    kitFont(KitTextStyle::callout, active_ ? QFont::DemiBold : QFont::Normal), {},
                    this, true);
  title_->setMaximumHeight(title_->fontMetrics().lineSpacing() * 2 + 2);
  column->addWidget(title_);
  auto* meta = new QHBoxLayout;
  meta->setSpacing(4);
  date_ = kitLabel(dateLabel(), kitFont(KitTextStyle::footnote), {}, this);
  // The "·" and the count are two parts of the line, 4 points apart as the others.
  dot_ = kitLabel(QStringLiteral("·"), kitFont(KitTextStyle::footnote), {}, this);
  dot_->setObjectName(QStringLiteral("slideDot"));
  dot_->setVisible(!slideLabel().isEmpty());
  slides_ = kitLabel(slideLabel(), kitFont(KitTextStyle::footnote), {}, this);
  slides_->setVisible(!slideLabel().isEmpty());
  status_ = kitLabel(statusLabel(), kitFont(KitTextStyle::footnote), {}, this);
  status_->setVisible(!statusLabel().isEmpty());
  status_->setToolTip(statusToolTip());
  meta->addWidget(date_);
  meta->addWidget(dot_);
  meta->addWidget(slides_);
  meta->addWidget(status_);
  meta->addStretch(1);
  column->addLayout(meta);
  for (QLabel* label : {title_, date_, dot_, slides_})
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(this, &QAbstractButton::clicked, this, &PPTSessionRow::open);
  connect(&env_.theme, &ThemeManager::themeChanged, this, &PPTSessionRow::restyle);
  restyle();
}

QString PPTSessionRow::titleText() const {
  return row_.title;
}

QString PPTSessionRow::dateText(const QDateTime& date, const QDateTime& now) {
  const QDate day = date.toLocalTime().date();
  const QDate today = now.toLocalTime().date();
  if (day == today) return Formatting::dateTime(date, QStringLiteral("HH:mm"));
  if (day == today.addDays(-1)) return QStringLiteral("昨天");
  return Formatting::dateTime(date, QStringLiteral("M月d日"));
}

QString PPTSessionRow::dateLabel() const {
  return dateText(row_.date, QDateTime::currentDateTime());
}

QString PPTSessionRow::slideLabel() const {
  if (row_.slideCount < 1) return {};
  return QStringLiteral("%1页").arg(row_.slideCount);
}

QString PPTSessionRow::statusLabel() const {
  if (!showCloudBadges_) return {};
  if (row_.server && (row_.server->status == QLatin1String("queued") ||
                      row_.server->status == QLatin1String("processing"))) {
    if (row_.server->progress < 1) return QStringLiteral("生成中");
    return QStringLiteral("生成中 %1%").arg(row_.server->progress);
  }
  if (row_.isFailed()) return QStringLiteral("失败");
  if (!row_.server) return QStringLiteral("仅本机");
  return {};
}

QString PPTSessionRow::statusToolTip() const {
  return statusLabel() == QStringLiteral("仅本机")
             ? QStringLiteral("只存在这台电脑上，换设备看不到")
             : QString();
}

bool PPTSessionRow::offersUpload() const {
  return showCloudBadges_ && !row_.server && row_.local.has_value();
}

void PPTSessionRow::open() {
  if (row_.local)
    env_.chat.loadSession(*row_.local);
  else if (row_.server)
    env_.chat.openServerTask(*row_.server);
}

void PPTSessionRow::uploadToCloud() {
  if (!offersUpload() || uploading_) return;
  const PPTSessionSummary session = *row_.local;
  const QString dir = env_.store.paths().dir;
  const QString id = PresentationRecords::uuidText(session.id);
  const QString deck = readText(dir + QLatin1Char('/') + id + QStringLiteral(".html"));
  if (deck.isEmpty()) return;
  uploading_ = true;
  const QString source = readText(dir + QLatin1Char('/') + id + QStringLiteral(".input.md"));
  env_.server.importDeck(
      deck, session.title, session.id, source,
      [self = QPointer<PPTSessionRow>(this), server = QPointer<ServerPPTService>(&env_.server)](
          bool ok, QString message) {
        if (self) self->uploading_ = false;
        if (!ok && server) server->setLastError(QStringLiteral("上传失败：") + message);
      });
}

void PPTSessionRow::requestDelete() {
  const QString what = row_.server && row_.local
                           ? QStringLiteral("本机的 PPT 和云端任务都会删除，无法恢复。")
                       : row_.server ? QStringLiteral("云端任务会删除，无法恢复。")
                                     : QStringLiteral("本机的 PPT 会删除，无法恢复。");
  KitConfirmSheet::ask(this,
                       {.title = QStringLiteral("删除「%1」？").arg(row_.title),
                        .message = what,
                        .confirm = QStringLiteral("删除"),
                        .cancel = QStringLiteral("取消"),
                        .isDestructive = true},
                       [self = QPointer<PPTSessionRow>(this)](bool confirmed) {
                         if (confirmed && self) self->deleteNow();
                       });
}

void PPTSessionRow::deleteNow() {
  // Both stores are asked before the row is rebuilt away.
  const MergedPPTRow row = row_;
  ServerPPTService& server = env_.server;
  if (row.local) env_.store.remove(*row.local);
  if (row.server) server.deleteTask(row.server->taskId);
}

void PPTSessionRow::fillMenu(QMenu& menu) {
  const Theme& colours = env_.theme.currentTheme();
  if (offersUpload()) {
    QAction* upload =
        menu.addAction(Icons::icon(QStringLiteral("icloud.and.arrow.up"), colours.text),
                       uploading_ ? QStringLiteral("上传中…") : QStringLiteral("上传到云端"));
    upload->setEnabled(!uploading_);
    connect(upload, &QAction::triggered, this, &PPTSessionRow::uploadToCloud);
  }
  QAction* remove = menu.addAction(Icons::icon(QStringLiteral("trash"), colours.destructive),
                                   QStringLiteral("删除"));
  connect(remove, &QAction::triggered, this, &PPTSessionRow::requestDelete);
}

void PPTSessionRow::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new KitMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  fillMenu(*menu);
  menu->popup(event->globalPos());
}

void PPTSessionRow::restyle() {
  const Theme& colours = env_.theme.currentTheme();
  kitSetTextColour(title_, active_ ? colours.accent : colours.text);
  kitSetTextColour(date_, colours.textSecondary);
  kitSetTextColour(dot_, colours.textSecondary);
  kitSetTextColour(slides_, colours.textSecondary);
  const QString status = statusLabel();
  kitSetTextColour(status_, status.startsWith(QStringLiteral("生成中")) ? colours.accent
                            : status == QStringLiteral("失败")          ? colours.systemRed
                                                                        : colours.tertiaryLabel);
  update();
}

void PPTSessionRow::paintEvent(QPaintEvent*) {
  const Theme& colours = env_.theme.currentTheme();
  QPainter painter(this);
  if (active_)
    painter.fillRect(rect(), faded(colours.accent, 0.08));
  else if (isHovered())
    painter.fillRect(rect(), faded(colours.text, 0.05));
  if (active_) painter.fillRect(QRect(0, 0, 3, height()), colours.accent);
}

PPTSessionListView::PPTSessionListView(Environment env, QWidget* parent)
    : QWidget(parent), env_(env) {
  setObjectName(QStringLiteral("PPTSessionListView"));
  auto* column = kitColumn(this, {}, 0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 14, 12, 8);
  auto* title = kitLabel(QStringLiteral("历史记录"),
                         kitFont(KitTextStyle::subheadline, QFont::DemiBold), {}, this);
  auto* close = KitSymbolButton::glyphButton(
      QStringLiteral("xmark"), 10, 18, [this] { return env_.theme.currentTheme().textSecondary; },
      QStringLiteral("关闭历史记录"), this);
  close->setToolTip(QStringLiteral("关闭历史记录"));
  connect(close, &QAbstractButton::clicked, this,
          [this] { env_.chat.setShowSessionHistory(false); });
  close_ = close;
  header->addWidget(title);
  header->addStretch(1);
  header->addWidget(close);
  column->addLayout(header);
  column->addWidget(new KitDivider(env_.theme, Qt::Horizontal, this));

  auto* stack = stack_ = new QStackedLayout;
  auto* empty =
      new KitHistoryEmpty(QStringLiteral("发起对话后自动保存"), KitTextScale::desktop, this);
  empty_ = empty;
  stack->addWidget(empty_);
  const KitScrollColumn rowList = makeScrollColumn(this, 0, 0);
  scroll_ = rowList.scroll;
  list_ = rowList.rows;
  stack->addWidget(scroll_);
  column->addLayout(stack, 1);
  painters_.append([this, title, empty] {
    const Theme& colours = env_.theme.currentTheme();
    kitSetTextColour(title, colours.textSecondary);
    empty->setColours(colours.tertiaryLabel, colours.quaternaryLabel);
  });
  connect(&env_.theme, &ThemeManager::themeChanged, this, &PPTSessionListView::restyle);
  connect(&env_.store, &PPTSessionStore::sessionsChanged, this, &PPTSessionListView::rebuild);
  connect(&env_.server, &ServerPPTService::tasksChanged, this, &PPTSessionListView::rebuild);
  // The highlight follows the open session: a reset, a reopened row, a server task or a deck.
  const auto follow = [this] {
    const QString open = PresentationRecords::uuidText(env_.chat.currentSessionId());
    for (PPTSessionRow* row : rows_)
      if (row->isActive() != (row->row().id == open)) return rebuild();
  };
  connect(&env_.chat, &PPTService::messagesChanged, this, follow);
  connect(&env_.chat, &PPTService::currentSessionIdChanged, this, follow);
  restyle();
  rebuild();
}

bool PPTSessionListView::serverGenerationOn() const {
  const std::optional<FeatureConfig> flags = env_.features.cachedConfig();
  return flags && FeatureConfigService::isEnabled(FeatureKey::officePptServerGen, *flags);
}

bool PPTSessionListView::showsEmptyState() const {
  return stack_->currentWidget() == empty_;
}

void PPTSessionListView::rebuild() {
  for (PPTSessionRow* row : std::exchange(rows_, {})) {
    list_->removeWidget(row);
    row->deleteLater();
  }
  const bool serverOn = serverGenerationOn();
  const QString open = PresentationRecords::uuidText(env_.chat.currentSessionId());
  for (const MergedPPTRow& merged :
       MergedPPTRow::merge(env_.server.tasks(), env_.store.sessions(), serverOn)) {
    auto* row = new PPTSessionRow(env_, merged, serverOn, merged.id == open, list_->parentWidget());
    list_->insertWidget(list_->count() - 1, row);
    rows_.append(row);
  }
  stack_->setCurrentWidget(rows_.isEmpty() ? empty_ : static_cast<QWidget*>(scroll_));
}

void PPTSessionListView::restyle() {
  for (const auto& paint : painters_) paint();
  update();
}

void PPTSessionListView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (serverGenerationOn()) env_.server.loadTasks();
}

void PPTSessionListView::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), env_.theme.currentTheme().surfaceBackground);
}
