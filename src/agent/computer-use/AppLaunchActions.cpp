#include "agent/computer-use/AppLaunchActions.h"

#include "agent/actions/BrowserTakeoverAccess.h"
#include "agent/computer-use/ComputerUse.h"
#include "agent/computer-use/ComputerUseGate.h"
#include "agent/computer-use/DesktopApplications.h"
#include "agent/computer-use/DesktopLauncher.h"
#include "agent/computer-use/MainThreadCall.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "agent/server/ScopedPath.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/LoggedText.h"
#include "platform/DesktopControl.h"

#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace {

void launchLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("NativeAPI"), message);
}

// Nicknames the agent uses and the application names they stand for, the Mac's first.
const QHash<QString, QStringList>& launchAliasTable() {
  static const QHash<QString, QStringList> table{
      {QStringLiteral("微信"), {QStringLiteral("WeChat")}},
      {QStringLiteral("企业微信"), {QStringLiteral("WeCom"), QStringLiteral("WXWork")}},
      {QStringLiteral("钉钉"), {QStringLiteral("DingTalk")}},
      {QStringLiteral("飞书"), {QStringLiteral("Feishu"), QStringLiteral("Lark")}},
      {QStringLiteral("腾讯会议"), {QStringLiteral("TencentMeeting"), QStringLiteral("WeMeet")}},
      {QStringLiteral("qq"), {QStringLiteral("QQ")}},
      {QStringLiteral("网易云音乐"), {QStringLiteral("NeteaseMusic")}},
      {QStringLiteral("浏览器"),
       {QStringLiteral("Safari"), QStringLiteral("Google Chrome"), QStringLiteral("Firefox"),
        QStringLiteral("Chromium")}},
      {QStringLiteral("谷歌浏览器"), {QStringLiteral("Google Chrome")}},
      {QStringLiteral("邮件"), {QStringLiteral("Mail"), QStringLiteral("Thunderbird")}},
      {QStringLiteral("备忘录"), {QStringLiteral("Notes")}},
      {QStringLiteral("日历"), {QStringLiteral("Calendar")}},
      {QStringLiteral("计算器"), {QStringLiteral("Calculator")}},
      {QStringLiteral("系统设置"),
       {QStringLiteral("System Settings"), QStringLiteral("System Preferences"),
        QStringLiteral("Settings")}},
      {QStringLiteral("访达"), {QStringLiteral("Finder"), QStringLiteral("Files")}},
      {QStringLiteral("终端"), {QStringLiteral("Terminal")}},
  };
  return table;
}

// Files that run something when opened; they start through app_launch or not at all. The
// Mac's list, with the Linux launchers, packages and images.
const QSet<QString>& launchBlockedExtensions() {
  static const QSet<QString> extensions{
      QStringLiteral("app"),         QStringLiteral("command"),  QStringLiteral("sh"),
      QStringLiteral("zsh"),         QStringLiteral("bash"),     QStringLiteral("scpt"),
      QStringLiteral("applescript"), QStringLiteral("workflow"), QStringLiteral("terminal"),
      QStringLiteral("pkg"),         QStringLiteral("mpkg"),     QStringLiteral("dmg"),
      QStringLiteral("iso"),         QStringLiteral("jar"),      QStringLiteral("shortcut"),
      QStringLiteral("prefpane"),    QStringLiteral("kext"),     QStringLiteral("desktop"),
      QStringLiteral("appimage"),    QStringLiteral("deb"),      QStringLiteral("rpm"),
      QStringLiteral("run"),         QStringLiteral("snap"),     QStringLiteral("flatpakref"),
  };
  return extensions;
}

std::optional<QString> launchFirstText(const QJsonObject& arguments, const char* first,
                                       const char* second) {
  for (const char* key : {first, second}) {
    if (std::optional<QString> text = JsonRead::string(arguments, QLatin1String(key)))
      return text->trimmed();
  }
  return std::nullopt;
}

QByteArray launchOpenChecked(const ActionCall& call, const QString& rawPath, bool reveal) {
  const ScopedPath::Bound bound = call.resolve(rawPath);
  if (!bound.ok()) return ActionReply::error(QStringLiteral("open_file 拒绝：") + bound.refusal);
  const QString path = bound.path;
  const QFileInfo info(path);
  if (!info.exists())
    return ActionReply::error(
        QStringLiteral("open_file 失败：文件不存在: ") + path +
        QStringLiteral("（不要凭空猜路径；先用 file_search 找到真实路径再打开）"));
  const QString extension = info.suffix().toLower();
  if (!info.isDir() && launchBlockedExtensions().contains(extension))
    return ActionReply::error(
        QStringLiteral("open_file 拒绝：不允许打开可执行/脚本/映像类文件（.") + extension +
        QStringLiteral("）"));
  if (extension == QLatin1String("app"))
    return ActionReply::error(
        QStringLiteral("open_file 拒绝：这是应用程序包，要启动应用请用 app_launch"));
  if (!call.computerUse)
    return ActionReply::error(QStringLiteral("open_file 失败：本机没有接入桌面"));
  // The job keeps the collaborators alive and copies the path: it may outlive its wait.
  const std::optional<bool> opened =
      callOnMainThread<bool>([computerUse = call.computerUse, path, reveal] {
        return reveal ? computerUse->launcher.reveal(path) : computerUse->launcher.open(path);
      });
  if (!opened || !*opened)
    return ActionReply::error(
        QStringLiteral("open_file 失败：系统没能打开该文件（可能没有关联的默认程序）: ") + path);
  launchLog(QStringLiteral("open_file ") +
            (reveal ? QStringLiteral("已在文件管理器定位") : QStringLiteral("已交默认程序打开")) +
            QStringLiteral(": ") + LoggedText::path(path));
  return ActionReply::ok({{QStringLiteral("path"), path},
                          {QStringLiteral("opened"), true},
                          {QStringLiteral("revealed"), reveal},
                          {QStringLiteral("is_dir"), info.isDir()}});
}

QByteArray launchOpenAction(const ActionCall& call, bool alwaysReveal) {
  const std::optional<QString> path = launchFirstText(call.arguments, "path", "file");
  if (!path || path->isEmpty())
    return ActionReply::error(QStringLiteral("missing path（要打开的本机文件路径）"));
  bool reveal = alwaysReveal;
  if (!reveal) {
    const QJsonValue value = call.arguments.value(QStringLiteral("reveal"));
    reveal = (value.isBool() && value.toBool()) ||
             (value.isString() &&
              value.toString().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
  }
  return launchOpenChecked(call, *path, reveal);
}

}  // namespace

QStringList AppLaunchActions::appCandidates(const QString& name) {
  QStringList candidates{name};
  for (auto it = launchAliasTable().constBegin(); it != launchAliasTable().constEnd(); ++it) {
    if (it.key().compare(name, Qt::CaseInsensitive) == 0) candidates.append(it.value());
  }
  return candidates;
}

QByteArray AppLaunchActions::appLaunch(const ActionCall& call) {
  const std::optional<QString> given = launchFirstText(call.arguments, "name", "app");
  if (!given || given->isEmpty()) return ActionReply::error(QStringLiteral("missing name"));
  const QString name = *given;
  if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('~'))) {
    const QString expanded = ScopedPath::expandTilde(name);
    if (QFileInfo::exists(expanded) && !expanded.toLower().endsWith(QLatin1String(".app"))) {
      launchLog(QStringLiteral("app_launch 收到文件路径，改道 open_file: ") +
                LoggedText::path(expanded));
      return launchOpenChecked(call, name, false);
    }
  }
  if (!call.computerUse) return ActionReply::error(QStringLiteral("app not found: ") + name);
  const ComputerUse& cu = *call.computerUse;

  const DesktopApplications::Match match = cu.applications.match(appCandidates(name));
  if (!match.ambiguous.isEmpty())
    return ActionReply::failure(
        QStringLiteral("app name ambiguous: ") + name + QStringLiteral("（匹配到 ") +
            match.ambiguous.join(QStringLiteral("、")) + QStringLiteral("；请用完整名称）"),
        {{QStringLiteral("candidates"), QJsonArray::fromStringList(match.ambiguous)}});
  if (!match.application) return ActionReply::error(QStringLiteral("app not found: ") + name);
  const DesktopApplication& app = *match.application;

  QByteArray refusal;
  const auto hold = cu.gate.enter(
      ComputerUseGate::sessionOf(JsonRead::stringOr(call.arguments, QStringLiteral("session_id"))),
      &refusal);
  if (!hold) return refusal;
  if (std::optional<QByteArray> grant = cu.gate.refuseApplication(app)) return *grant;
  hold->operate();
  // A browser the agent opens may be offered to the session through the takeover bar.
  if (call.browser && call.browser->noteOpenedBrowser) {
    const QJsonValue session = call.arguments.value(QStringLiteral("session_id"));
    call.browser->noteOpenedBrowser(
        app.name,
        session.isString()
            ? std::optional(session.toString())
            : (call.browser->currentSession ? call.browser->currentSession() : std::nullopt));
  }

  for (const DesktopWindow& window : cu.desktop.windows()) {
    const std::optional<DesktopApplication> owner = cu.applications.forWindow(window);
    if (!owner || owner->id != app.id) continue;
    cu.desktop.activate(window.id);
    launchLog(QStringLiteral("app_launch 激活: ") + app.name);
    return ActionReply::ok(
        {{QStringLiteral("name"), app.name}, {QStringLiteral("activated"), true}});
  }
  const QString failure = cu.launcher.launch(app);
  if (!failure.isEmpty()) return ActionReply::error(QStringLiteral("launch failed: ") + failure);
  launchLog(QStringLiteral("app_launch 启动: ") + app.name + QStringLiteral(" (") + app.id +
            QLatin1Char(')'));
  return ActionReply::ok({{QStringLiteral("name"), app.name}});
}

QByteArray AppLaunchActions::openFile(const ActionCall& call) {
  return launchOpenAction(call, false);
}

QByteArray AppLaunchActions::revealFile(const ActionCall& call) {
  return launchOpenAction(call, true);
}
