#include "settings/native/AboutPrefsTab.h"

#include "diagnostics/ReleaseNotesBody.h"
#include "diagnostics/UpdateCheckService.h"
#include "settings/native/OpenSourceNoticesView.h"
#include "settings/native/SettingsLook.h"
#include "ui/AppFont.h"
#include "ui/FolderPathSheet.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/RoundedFill.h"
#include "ui/SpinnerView.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The app's icon, the desktop's own artwork.
class AppMark final : public QWidget {
 public:
  explicit AppMark(QWidget* parent) : QWidget(parent) { setFixedSize(72, 72); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Icons::paintAppIcon(painter, QRectF(rect()));
  }
};

// The ready card's face: the system blue at 0.06 on a rounded rectangle.
class ReadyCard final : public QWidget {
 public:
  explicit ReadyCard(ThemeManager& theme) : theme_(theme) { setMaximumWidth(400); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    fillRoundedRect(painter, QRectF(rect()), 12,
                    withOpacity(SystemColors::forDarkMode(theme_.isDarkMode()).blue, 0.06));
  }

 private:
  ThemeManager& theme_;
};

QHBoxLayout* centredRow(int spacing) {
  auto* row = new QHBoxLayout;
  row->setSpacing(spacing);
  row->addStretch();
  return row;
}

}  // namespace

AboutPrefsTab::AboutPrefsTab(Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
  setObjectName(QStringLiteral("AboutPrefsTab"));
  auto* column = kitColumn(this, {20, 20, 20, 20}, 10);
  column->addStretch();
  auto* markRow = centredRow(0);
  markRow->addWidget(new AppMark(this));
  markRow->addStretch();
  column->addLayout(markRow);
  auto* name = SettingsLook::label(QStringLiteral("Velto"), appFont(22, QFont::Bold), env_.theme,
                                   SettingsLook::text(), this);
  name->setAlignment(Qt::AlignCenter);
  column->addWidget(name);
  const QStringList lines = identityLines(env_.version, env_.build, env_.buildDate, env_.buildSHA);
  for (qsizetype index = 0; index < lines.size(); ++index) {
    auto* line =
        SettingsLook::label(lines[index], appFont(11), env_.theme, SettingsLook::secondary(), this);
    line->setAlignment(Qt::AlignCenter);
    // The build identifier is there to be copied into a report.
    if (index == lines.size() - 1) line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(line);
  }
  auto* noticesRow = centredRow(0);
  auto* notices = new KitButton(QStringLiteral("开源许可"), KitButton::Kind::text, this);
  notices->setObjectName(QStringLiteral("showOpenSourceNotices"));
  connect(notices, &KitButton::clicked, this, [this] {
    auto* view = new OpenSourceNoticesView(env_.theme, this);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
  });
  noticesRow->addWidget(notices);
  noticesRow->addStretch();
  column->addLayout(noticesRow);
  column->addSpacing(28);
  panelHolder_ = new QVBoxLayout;
  column->addLayout(panelHolder_);
  column->addStretch();
  for (auto signal :
       {&UpdateCheckService::isCheckingChanged, &UpdateCheckService::updateErrorChanged,
        &UpdateCheckService::updateReadyChanged, &UpdateCheckService::stagedVersionChanged,
        &UpdateCheckService::isDownloadingChanged, &UpdateCheckService::downloadingVersionChanged,
        &UpdateCheckService::downloadProgressChanged, &UpdateCheckService::revalidateNoticeChanged,
        &UpdateCheckService::isInstallingChanged, &UpdateCheckService::isRevalidatingChanged,
        &UpdateCheckService::handedOverPackageChanged, &UpdateCheckService::handOverUnseenChanged})
    // Queued: a button of the panel may be what changed the service.
    connect(&env_.updates, signal, this, &AboutPrefsTab::rebuildPanel, Qt::QueuedConnection);
  // The release notes take the theme's colours when they are drawn up.
  connect(&env_.theme, &ThemeManager::themeChanged, this, &AboutPrefsTab::rebuildPanel);
  rebuildPanel();
}

AboutPrefsTab::Panel AboutPrefsTab::panelFor(const UpdateCheckService& updates) {
  if (updates.isChecking()) return Panel::checking;
  if (updates.updateError()) return Panel::error;
  if (updates.updateReady() && updates.stagedVersion()) return Panel::ready;
  if (updates.isDownloading() && updates.downloadingVersion()) return Panel::downloading;
  return Panel::idle;
}

QStringList AboutPrefsTab::identityLines(const QString& version, const QString& build,
                                         const std::optional<QString>& buildDate,
                                         const QString& buildSHA) {
  const auto orDash = [](const QString& value) {
    return value.isEmpty() ? QStringLiteral("—") : value;
  };
  QStringList lines{QStringLiteral("v") + orDash(version) + QStringLiteral(" (Build ") +
                    orDash(build) + QStringLiteral(")")};
  if (buildDate && !buildDate->isEmpty() && !buildDate->startsWith(QLatin1Char('$')))
    lines << QStringLiteral("编译于 ") + *buildDate;
  const bool unknown = buildSHA.isEmpty() || buildSHA == QLatin1String("unknown") ||
                       buildSHA.startsWith(QLatin1Char('$'));
  lines << (unknown ? QStringLiteral("未知构建") : buildSHA);
  return lines;
}

void AboutPrefsTab::rebuildPanel() {
  shown_ = panelFor(env_.updates);
  if (panelView_) {
    // A panel never takes less room than the tallest shown before it: a shorter one would pull
    // the settings column up under the user at the end of the page.
    if (panelView_->isVisible()) tallestPanel_ = std::max(tallestPanel_, panelView_->height());
    panelView_->hide();
    panelView_->deleteLater();
  }
  switch (shown_) {
    case Panel::checking:
      panelView_ = checkingView();
      break;
    case Panel::error:
      panelView_ = errorView();
      break;
    case Panel::ready:
      panelView_ = readyView();
      break;
    case Panel::downloading:
      panelView_ = downloadingView();
      break;
    case Panel::idle:
      panelView_ = idleView();
      break;
  }
  panelView_->setObjectName(QStringLiteral("updatePanel"));
  panelView_->setMinimumHeight(tallestPanel_);
  panelHolder_->addWidget(panelView_);
}

QWidget* AboutPrefsTab::checkButton(bool prominent) {
  auto* button = new KitButton(QStringLiteral("检查更新"),
                               prominent ? KitButton::Kind::primary : KitButton::Kind::secondary);
  UpdateCheckService& updates = env_.updates;
  // The panel is the feedback here; the service posts no notice of the outcome.
  connect(button, &KitButton::clicked, this, [&updates] { updates.checkForUpdates(false); });
  return button;
}

QWidget* AboutPrefsTab::checkingView() {
  auto* view = new QWidget;
  auto* row = centredRow(8);
  view->setLayout(row);
  row->addWidget(new SpinnerView(16, env_.theme.currentTheme().textSecondary, view));
  row->addWidget(SettingsLook::label(QStringLiteral("检查更新中..."), appFont(13), env_.theme,
                                     SettingsLook::secondary(), view));
  row->addStretch();
  return view;
}

QWidget* AboutPrefsTab::errorView() {
  auto* view = new QWidget;
  auto* column = new QVBoxLayout(view);
  column->setSpacing(10);
  ThemeManager& manager = env_.theme;
  auto* text = SettingsLook::label(
      env_.updates.updateError().value_or(QString()), appFont(11), env_.theme,
      [&manager](const Theme&) { return SystemColors::forDarkMode(manager.isDarkMode()).red; },
      view);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  column->addWidget(text);
  auto* row = centredRow(10);
  if (env_.updates.latestVersion() && env_.retryDownload) {
    auto* retry = new KitButton(QStringLiteral("重新下载"), KitButton::Kind::primary, view);
    connect(retry, &KitButton::clicked, this, [this] { env_.retryDownload(); });
    row->addWidget(retry);
  }
  row->addWidget(checkButton());
  row->addStretch();
  column->addLayout(row);
  return view;
}

QWidget* AboutPrefsTab::readyView() {
  UpdateCheckService& updates = env_.updates;
  const QString staged = updates.stagedVersion().value_or(QString());
  auto* outer = new QWidget;
  auto* outerRow = centredRow(0);
  outer->setLayout(outerRow);
  auto* card = new ReadyCard(env_.theme);
  outerRow->addWidget(card);
  outerRow->addStretch();
  auto* column = kitColumn(card, {20, 20, 20, 20}, 12);
  ThemeManager& manager = env_.theme;
  const SettingsLook::Role blue = [&manager](const Theme&) {
    return SystemColors::forDarkMode(manager.isDarkMode()).blue;
  };
  auto* title = SettingsLook::label(QStringLiteral("新版 v") + staged + QStringLiteral(" 已就绪"),
                                    appFont(15, QFont::DemiBold), env_.theme, blue, card);
  title->setAlignment(Qt::AlignCenter);
  column->addWidget(title);
  auto* from = SettingsLook::label(UpdateCheckService::handOverLine(env_.version, staged),
                                   appFont(11), env_.theme, SettingsLook::secondary(), card);
  from->setAlignment(Qt::AlignCenter);
  column->addWidget(from);
  if (const std::optional<QString> notes = updates.releaseNotes(); notes && !notes->isEmpty()) {
    auto* body = new ReleaseNotesBody(*notes, 240, env_.theme.isDarkMode(), card);
    body->setMaximumWidth(360);
    column->addWidget(body, 0, Qt::AlignHCenter);
  }
  const bool busy = updates.isBusy();
  const QString installText = UpdateCheckService::installActionText();
  auto* install = new KitButton(busy ? updates.busyStatusText(installText) : installText,
                                KitButton::Kind::primary, card);
  install->setObjectName(QStringLiteral("installUpdate"));
  install->setEnabled(!busy);
  connect(install, &KitButton::clicked, this, [&updates] { updates.installUpdate(); });
  auto* buttons = centredRow(8);
  if (busy) buttons->addWidget(new SpinnerView(16, env_.theme.currentTheme().textSecondary, card));
  buttons->addWidget(install);
  QWidget* check = checkButton();
  check->setEnabled(!busy);
  buttons->addWidget(check);
  buttons->addStretch();
  column->addLayout(buttons);
  return outer;
}

QWidget* AboutPrefsTab::downloadingView() {
  UpdateCheckService& updates = env_.updates;
  auto* view = new QWidget;
  auto* column = new QVBoxLayout(view);
  column->setSpacing(10);
  auto* row = centredRow(8);
  row->addWidget(new SpinnerView(16, env_.theme.currentTheme().textSecondary, view));
  const QString text = updates.revalidateNotice().value_or(
      QStringLiteral("新版 v") + updates.downloadingVersion().value_or(QString()) +
      QStringLiteral(" 下载中..."));
  row->addWidget(
      SettingsLook::label(text, appFont(13), env_.theme, SettingsLook::secondary(), view));
  row->addStretch();
  column->addLayout(row);
  auto* progress = new QProgressBar(view);
  progress->setRange(0, 1000);
  progress->setValue(int(updates.downloadProgress() * 1000));
  progress->setTextVisible(false);
  progress->setFixedWidth(280);
  column->addWidget(progress, 0, Qt::AlignHCenter);
  return view;
}

QWidget* AboutPrefsTab::idleView() {
  auto* view = new QWidget;
  auto* column = new QVBoxLayout(view);
  column->setSpacing(12);
  auto* row = centredRow(8);
  auto* mark = new QLabel(view);
  mark->setPixmap(Icons::pixmap(QStringLiteral("checkmark.circle.fill"),
                                SystemColors::forDarkMode(env_.theme.isDarkMode()).green, 14,
                                devicePixelRatioF()));
  row->addWidget(mark);
  // Until the handed-over package is installed, the running version is not the newest.
  const std::optional<QString> handed = env_.updates.handedOverPackage();
  QLabel* status = SettingsLook::label(
      handed ? UpdateCheckService::handedOverText() : QStringLiteral("已是最新版本"), appFont(13),
      env_.theme, SettingsLook::secondary(), view);
  status->setObjectName(QStringLiteral("updateStatus"));
  row->addWidget(status);
  row->addStretch();
  column->addLayout(row);
  auto* buttons = centredRow(8);
  if (handed) {
    // Where it lies, and a way to open its folder, until the new version runs.
    auto* where = SettingsLook::label(UpdateCheckService::packageFolderText(*handed), appFont(11),
                                      env_.theme, SettingsLook::secondary(), view);
    where->setObjectName(QStringLiteral("handedOverFolder"));
    where->setAlignment(Qt::AlignCenter);
    where->setWordWrap(true);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(where);
    auto* open = new KitButton(QStringLiteral("打开文件夹"), KitButton::Kind::primary, view);
    open->setObjectName(QStringLiteral("openHandedOverFolder"));
    const QString folder = UpdateCheckService::packageFolder(*handed);
    // Where no file manager opens it, a sheet says so and shows the path to copy.
    connect(open, &KitButton::clicked, this,
            [this, folder] { FolderPathSheet::openOrShow(folder, this); });
    buttons->addWidget(open);
  }
  buttons->addWidget(checkButton());
  buttons->addStretch();
  column->addLayout(buttons);
  return view;
}
