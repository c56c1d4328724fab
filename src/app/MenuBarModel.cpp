#include "app/MenuBarModel.h"

namespace MenuBarModel {

namespace {

Entry separator() {
  return Entry{.separator = true, .title = {}, .key = {}, .action = Action::none};
}

Entry item(const QString& title, const QString& key = {}, Action action = Action::none) {
  return Entry{.separator = false, .title = title, .key = key, .action = action};
}

}  // namespace

std::optional<QString> healthText(ServiceStatus local, ServiceStatus remote) {
  if (local == ServiceStatus::error) return QStringLiteral("✗ 本地服务异常");
  if (remote == ServiceStatus::normal) return QStringLiteral("✓ 远端服务正常");
  if (remote == ServiceStatus::error) return QStringLiteral("✗ 远端服务异常");
  return std::nullopt;
}

QList<Entry> entries(const Inputs& in) {
  QList<Entry> menu;
  if (in.hasState && in.userName) {
    menu << item(QStringLiteral("你好，") + *in.userName) << separator();
  }
  menu << item(
      in.floatingWindowVisible ? QStringLiteral("隐藏浮动窗口") : QStringLiteral("显示浮动窗口"),
      QStringLiteral("h"), Action::toggleFloatingWindow);
  // No key: Ctrl+C is the copy of every text field.
  menu << item(QStringLiteral("打开主界面"), {}, Action::openMainWindow);
  // Many trays never deliver a middle click, so the small window has its entry here too.
  menu << item(QStringLiteral("打开聊天窗口"), {}, Action::openChatWindow);
  menu << item(QStringLiteral("技能状态"), {}, Action::showSkillStatus);
  menu << separator();
  menu << item(QStringLiteral("偏好设置..."), QStringLiteral(","), Action::showPreferences);
  menu << item(QStringLiteral("访问密钥…"), {}, Action::showAccessKeys);
  menu << separator();
  menu << item(QStringLiteral("版本 v") + in.version.value_or(QStringLiteral("—")));
  menu << item(QStringLiteral("检查更新"), {}, Action::checkForUpdates);
  const bool staged = in.hasState && in.updateReady && in.stagedVersion;
  if (staged) {
    menu << item(
        QStringLiteral("🆕 新版 v") + *in.stagedVersion + QStringLiteral(" 已就绪，点击安装"), {},
        Action::installUpdate);
  } else if (in.hasState && in.updateAvailable && in.downloadingVersion) {
    menu << item(QStringLiteral("⬇️ 新版 v") + *in.downloadingVersion +
                 QStringLiteral(" 下载中..."));
  }
  menu << separator();
  if (in.hasState) {
    if (const auto health = healthText(in.localService, in.remoteService)) menu << item(*health);
  }
  menu << separator();
  menu << item(QStringLiteral("退出应用"), QStringLiteral("q"), Action::quit);
  return menu;
}

}  // namespace MenuBarModel
