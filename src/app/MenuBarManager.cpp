#include "app/MenuBarManager.h"

#include "app/launch/MainWindowManager.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "diagnostics/ReleaseNotesBody.h"
#include "diagnostics/UpdateCheckService.h"
#include "platform/BuildInfo.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"
#include "state/AppState.h"
#include "ui/ShellColors.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace {

const QString kMenuBarTag = QStringLiteral("MenuBar");

void menuLog(const QString& message) {
  AppLogger::shared().log(kMenuBarTag, message);
}

// A four-pointed sparkle, drawn so that it reads on light and dark panels alike.
QIcon sparkleIcon() {
  QIcon icon;
  for (int size : {16, 22, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double c = size / 2.0;
    const double r = size * 0.46;
    const double w = size * 0.12;
    QPainterPath star;
    star.moveTo(c, c - r);
    star.quadTo(c + w, c - w, c + r, c);
    star.quadTo(c + w, c + w, c, c + r);
    star.quadTo(c - w, c + w, c - r, c);
    star.quadTo(c - w, c - w, c, c - r);
    painter.setPen(QPen(ShellColors::light().trayStarOutline, size / 16.0));
    painter.setBrush(ShellColors::light().trayStarFill);
    painter.drawPath(star);
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

MenuBarManager::MenuBarManager(SettingsStore& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
  setVisibleField(settings_.value(settingKey, false).toBool());
}

MenuBarManager::~MenuBarManager() = default;

void MenuBarManager::setFloatingWindowVisible(bool visible) {
  setVisibleField(visible);
  settings_.setValue(settingKey, visible);
}

MenuBarManager& MenuBarManager::shared() {
  return SharedInstance<MenuBarManager>::installed("MenuBarManager");
}

void MenuBarManager::setup(AppState& state, Collaborators collaborators) {
  VELTO_EXPECT_MAIN_THREAD();
  if (tray_) return;
  state_ = &state;
  collaborators_ = std::make_unique<Collaborators>(std::move(collaborators));
  tray_ = std::make_unique<QSystemTrayIcon>(sparkleIcon());
  tray_->setToolTip(QStringLiteral("Velto"));
  // A click on the icon itself opens the main window, a middle click the small chat window;
  // the menu is on the other button.
  connect(tray_.get(), &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) openMainWindow();
            if (reason == QSystemTrayIcon::MiddleClick) openChatWindow();
          });
  rebuildMenu();
  // The rebuild reads the state, so it runs with the new value in place.
  for (auto signal : {&AppState::localServiceStatusChanged, &AppState::remoteServiceStatusChanged,
                      &AppState::userNameChanged, &AppState::updateAvailableChanged,
                      &AppState::updateReadyChanged})
    connect(&state, signal, this, &MenuBarManager::rebuildMenu);
  tray_->show();
}

MenuBarModel::Inputs MenuBarManager::menuInputs() const {
  MenuBarModel::Inputs inputs;
  inputs.floatingWindowVisible = isFloatingWindowVisible();
  const QString version = BuildInfo::shortVersion();
  inputs.version = version.isEmpty() ? std::nullopt : std::optional(version);
  if (state_) {
    inputs.hasState = true;
    inputs.userName = state_->userName();
    inputs.updateReady = state_->updateReady();
    inputs.updateAvailable = state_->updateAvailable();
    inputs.localService = state_->localServiceStatus();
    inputs.remoteService = state_->remoteServiceStatus();
  }
  if (collaborators_) {
    inputs.stagedVersion = collaborators_->updates.stagedVersion();
    inputs.downloadingVersion = collaborators_->updates.downloadingVersion();
  }
  return inputs;
}

void MenuBarManager::rebuildMenu() {
  if (!tray_) return;
  auto menu = std::make_unique<QMenu>();
  for (const MenuBarModel::Entry& entry : MenuBarModel::entries(menuInputs())) {
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(entry.title);
    if (!entry.key.isEmpty())
      action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + entry.key.toUpper()));
    action->setEnabled(entry.action != MenuBarModel::Action::none);
    connect(action, &QAction::triggered, this, [this, what = entry.action] { run(what); });
  }
  tray_->setContextMenu(menu.get());
  // The old menu may be the one whose action is running now.
  if (menu_) menu_.release()->deleteLater();
  menu_ = std::move(menu);
}

void MenuBarManager::run(MenuBarModel::Action action) {
  using MenuBarModel::Action;
  switch (action) {
    case Action::toggleFloatingWindow:
      toggleFloatingWindow();
      break;
    case Action::openMainWindow:
      openMainWindow();
      break;
    case Action::openChatWindow:
      openChatWindow();
      break;
    case Action::showSkillStatus:
      showSkillStatus();
      break;
    case Action::showPreferences:
      openPreferences();
      break;
    case Action::showAccessKeys:
      if (accessKeysOpener) accessKeysOpener();
      break;
    case Action::checkForUpdates:
      if (collaborators_) collaborators_->updates.checkForUpdates(true);
      break;
    case Action::installUpdate:
      installUpdateFromMenu();
      break;
    case Action::quit:
      if (collaborators_ && collaborators_->quit) collaborators_->quit();
      break;
    case Action::none:
      break;
  }
}

QWidget* MenuBarManager::floatingWindow() const {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->objectName() == QStringLiteral("floating")) return widget;
  return nullptr;
}

void MenuBarManager::toggleFloatingWindow() {
  const bool visible = !isFloatingWindowVisible();
  setFloatingWindowVisible(visible);
  menuLog(QStringLiteral("当前所有窗口："));
  const QList<QWidget*> windows = QApplication::topLevelWidgets();
  for (qsizetype i = 0; i < windows.size(); ++i) {
    const QWidget* w = windows.at(i);
    AppLogger::shared().writeLine(
        AppLogger::Level::debug, kMenuBarTag,
        QStringLiteral("窗口") + QString::number(i) + QStringLiteral(": identifier=") +
            (w->objectName().isEmpty() ? QStringLiteral("nil") : w->objectName()) +
            // A window may be titled after a document or a page the user named.
            QStringLiteral(" title ") + LoggedText::typed(w->windowTitle()) +
            QStringLiteral(" isVisible=") +
            (w->isVisible() ? QStringLiteral("true") : QStringLiteral("false")),
        {});
  }
  QWidget* floating = floatingWindow();
  if (!floating) {
    menuLog(QStringLiteral("⚠️ 未找到 floating 窗口"));
    rebuildMenu();
    return;
  }
  const auto shown = [floating] {
    return floating->isVisible() ? QStringLiteral("true") : QStringLiteral("false");
  };
  menuLog(QStringLiteral("找到 floating 窗口，当前状态: isVisible=") + shown());
  if (visible) {
    // A hide still waiting from a quick off-on would take the window away again.
    if (pendingHide_) {
      pendingHide_->stop();
      pendingHide_->deleteLater();
      pendingHide_ = nullptr;
    }
    floating->setWindowOpacity(1.0);
    floating->show();
    floating->raise();
    floating->activateWindow();
    if (collaborators_ && collaborators_->startMascot) collaborators_->startMascot();
    menuLog(QStringLiteral("✓ 显示浮动窗口，新状态: isVisible=") + shown());
  } else {
    if (collaborators_ && collaborators_->stopMascot) collaborators_->stopMascot();
    if (!pendingHide_) {
      pendingHide_ = new QTimer(this);
      pendingHide_->setSingleShot(true);
      pendingHide_->setInterval(hideDelay);
      connect(pendingHide_, &QTimer::timeout, this, [this, window = QPointer(floating)] {
        pendingHide_->deleteLater();
        pendingHide_ = nullptr;
        if (!window) return;
        window->hide();
        menuLog(QStringLiteral("✓ 隐藏浮动窗口，新状态: isVisible=") +
                (window->isVisible() ? QStringLiteral("true") : QStringLiteral("false")));
      });
    }
    pendingHide_->start();
  }
  rebuildMenu();
}

void MenuBarManager::openMainWindow() {
  if (collaborators_) collaborators_->windows.openMainWindow();
}

void MenuBarManager::openChatWindow() {
  AppLogger::shared().log(kMenuBarTag, QStringLiteral("用户请求打开聊天窗口"));
  if (chatWindowOpener) chatWindowOpener();
  if (state_) state_->setIsChatWindowOpen(true);
}

void MenuBarManager::showSkillStatus() {
  AppLogger::shared().log(kMenuBarTag, QStringLiteral("用户请求查看技能状态"));
  if (skillStatusOpener) skillStatusOpener();
}

void MenuBarManager::openPreferences(const std::optional<QString>& tab) {
  openMainWindow();
  QTimer::singleShot(preferencesDelay, this, [this, tab] {
    if (!state_) return;
    if (!state_->showingPreferences()) state_->closeAllCenters();
    state_->setPreferencesJumpTab(tab);
    state_->setShowingPreferences(true);
  });
}

void MenuBarManager::installUpdateFromMenu() {
  if (!collaborators_) return;
  UpdateCheckService& updates = collaborators_->updates;
  if (!updates.updateReady()) {
    openPreferences(QStringLiteral("about"));
    return;
  }
  const QString version = updates.stagedVersion().value_or(QString());
  QStringList paragraphs;
  if (!version.isEmpty())
    paragraphs << UpdateCheckService::handOverLine(BuildInfo::shortVersion(), version);
  if (const auto notes = updates.releaseNotes(); notes && !notes->isEmpty()) {
    paragraphs << ReleaseNotesBody::previewText(*notes, 12,
                                                QStringLiteral("完整更新说明见 设置 → 关于。"));
  }
  paragraphs << UpdateCheckService::handOverNote();
  askToConfirm(
      collaborators_->confirm,
      Confirmation{
          version.isEmpty() ? QStringLiteral("安装新版本") : QStringLiteral("安装新版 v") + version,
          paragraphs.join(QStringLiteral("\n\n")), UpdateCheckService::installActionText()},
      guarded(
          this, [](const MenuBarManager& menu) { return menu.collaborators_ != nullptr; },
          [this, version](bool yes) {
            if (!yes) {
              openPreferences(QStringLiteral("about"));
              return;
            }
            menuLog(QStringLiteral("菜单栏触发安装更新 v") + version);
            collaborators_->updates.installUpdate();
          }));
}
