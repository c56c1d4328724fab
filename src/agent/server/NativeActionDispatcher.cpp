#include "agent/server/NativeActionDispatcher.h"

#include "agent/actions/BrowserActions.h"
#include "agent/actions/DeviceActions.h"
#include "agent/actions/FileDownloadActions.h"
#include "agent/actions/FileOrganizeActions.h"
#include "agent/actions/FileReadActions.h"
#include "agent/actions/FileWriteActions.h"
#include "agent/actions/OfficeActions.h"
#include "agent/actions/ServiceActions.h"
#include "agent/actions/ShellActions.h"
#include "agent/actions/SidePanelActions.h"
#include "agent/actions/SpreadsheetActions.h"
#include "agent/computer-use/AppLaunchActions.h"
#include "agent/computer-use/ScreenInputActions.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "agent/server/NativeActionLimits.h"
#include "agent/server/ScopedPath.h"
#include "agent/server/StaleTemporaries.h"
#include "core/JsonRead.h"
#include "workspace/projects/ProjectSnapshotService.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

QByteArray dispatchPing(const ActionCall&) {
  return ActionReply::ok({{QStringLiteral("pong"), true},
                          {QStringLiteral("service"), QStringLiteral("velto-native")},
                          {QStringLiteral("port"), NativeActionLimits::serverPort}});
}

struct DispatchEntry {
  const char* name;
  QByteArray (*run)(const ActionCall&);
};

// In the order of comparison; the actions of families still to come answer as unknown.
constexpr DispatchEntry kDispatchTable[] = {
    {"ping", dispatchPing},
    {"file_read", FileReadActions::fileRead},
    {"file_write", FileWriteActions::fileWrite},
    {"file_edit", FileWriteActions::fileEdit},
    {"file_list", FileReadActions::fileList},
    {"dir_create", FileOrganizeActions::dirCreate},
    {"file_search", FileReadActions::fileSearch},
    {"project_memory_append", FileOrganizeActions::projectMemoryAppend},
    {"file_move", FileOrganizeActions::fileMove},
    {"file_delete", FileOrganizeActions::fileDelete},
    {"file_scan", FileOrganizeActions::fileScan},
    {"file_organize_apply", FileOrganizeActions::fileOrganizeApply},
    {"shell_exec", ShellActions::shellExec},
    {"dazozerar", OfficeActions::dazozerar},
    {"office_editor", OfficeActions::officeEditor},
    {"read_excel", SpreadsheetActions::readExcel},
    {"file_download", FileDownloadActions::fileDownload},
    {"oss_upload", ServiceActions::ossUpload},
    {"camera_snap", DeviceActions::cameraSnap},
    {"camera_clip", DeviceActions::cameraClip},
    {"location_get", DeviceActions::locationGet},
    {"notify", ServiceActions::notify},
    {"feishu_update", ServiceActions::feishuUpdate},
    {"write_file", FileWriteActions::writeFile},
    {"read_file", FileReadActions::readFile},
    {"list_files", FileReadActions::listFiles},
    {"get_screen_info", ScreenInputActions::getScreenInfo},
    {"screenshot", ScreenInputActions::screenshot},
    {"mouse_click", ScreenInputActions::mouseClick},
    {"mouse_move", ScreenInputActions::mouseMove},
    {"mouse_drag", ScreenInputActions::mouseDrag},
    {"scroll", ScreenInputActions::scroll},
    {"type_text", ScreenInputActions::typeText},
    {"key_press", ScreenInputActions::keyPress},
    {"clipboard_get", ScreenInputActions::clipboardGet},
    {"app_launch", AppLaunchActions::appLaunch},
    {"open_file", AppLaunchActions::openFile},
    {"reveal_file", AppLaunchActions::revealFile},
    {"request_browser_takeover", BrowserActions::requestBrowserTakeover},
    {"open_panel_tab", SidePanelActions::panelTab},
    {"close_panel_tab", SidePanelActions::panelTab},
    {"open_h5_panel", SidePanelActions::openH5Panel},
    {"webview_eval", SidePanelActions::webView},
    {"webview_call_tool", SidePanelActions::webView},
    {"webview_debug_tools", SidePanelActions::webView},
    {"webview_get_hints", SidePanelActions::webView},
    {"webview_navigate", SidePanelActions::webView},
    {"webview_url", SidePanelActions::webView},
    {"webview_screenshot", SidePanelActions::webView},
};

bool changesFiles(const QString& action) {
  static const QStringList actions = {
      QStringLiteral("file_write"),  QStringLiteral("file_edit"),
      QStringLiteral("dir_create"),  QStringLiteral("file_move"),
      QStringLiteral("file_delete"), QStringLiteral("file_organize_apply"),
      QStringLiteral("write_file")};
  return actions.contains(action);
}

}  // namespace

NativeActionDispatcher::NativeActionDispatcher(FolderChanged onAuthorizedFolderChanged)
    : onAuthorizedFolderChanged_(std::move(onAuthorizedFolderChanged)) {}

QByteArray NativeActionDispatcher::dispatchAction(const QString& action, const QJsonObject& body,
                                                  const NativeFolderBinding& binding) {
  return dispatch(action, body, binding);
}

QByteArray NativeActionDispatcher::dispatch(const QString& action, const QJsonObject& arguments,
                                            const std::optional<NativeFolderBinding>& binding) {
  for (const DispatchEntry& entry : kDispatchTable) {
    if (action != QLatin1String(entry.name)) continue;
    const ActionCall call{
        .action = action,
        .arguments = arguments,
        .binding = binding ? *binding : currentFolderBinding(),
        .home = ScopedPath::canonicalHome(),
        .owner = JsonRead::string(arguments, QStringLiteral("session_id")).value_or(QString()) +
                 QLatin1Char('\n') + (binding ? *binding : currentFolderBinding()).path,
        .computerUse = computerUse(),
        .office = officeAccess(),
        .service = serviceAccess(),
        .browser = browserTakeover(),
        .sidePanel = sidePanelAccess(),
        .downloadAddressAllowed = downloadAddressCheck(),
    };
    // A turn's snapshot of its folder must be complete before the first change lands, or undo
    // would put back a copy that already holds the change.
    if (changesFiles(action) && call.binding.kind == NativeFolderBinding::Kind::folder) {
      const QString folder = ScopedPath::expandTilde(call.binding.path);
      ProjectSnapshotService::waitForPendingSnapshots(folder, NativeActionLimits::snapshotWait);
      // What atomic writes of a process that crashed left in the folder goes at the first
      // change there.
      const std::optional<QString> root = ScopedPath::canonicalPath(folder);
      if (root && !ScopedPath::isProtectedLocation(*root, call.home))
        StaleTemporaries::sweepIfDue(*root, std::chrono::steady_clock::now());
    }
    return entry.run(call);
  }
  return ActionReply::error(QStringLiteral("unknown action: ") + action);
}

bool NativeActionDispatcher::knowsAction(const QString& action) {
  return std::any_of(
      std::begin(kDispatchTable), std::end(kDispatchTable),
      [&](const DispatchEntry& entry) { return action == QLatin1String(entry.name); });
}

void NativeActionDispatcher::setAuthorizedFolder(const std::optional<QString>& folder) {
  std::optional<QString> stored;
  if (folder && !folder->isEmpty()) stored = folder;
  {
    const std::lock_guard guard(folderLock_);
    authorizedFolder_ = stored;
  }
  if (onAuthorizedFolderChanged_) onAuthorizedFolderChanged_(stored);
}

std::optional<QString> NativeActionDispatcher::authorizedFolder() const {
  const std::lock_guard guard(folderLock_);
  return authorizedFolder_;
}

void NativeActionDispatcher::setComputerUse(std::shared_ptr<const ComputerUse> computerUse) {
  const std::lock_guard guard(folderLock_);
  computerUse_ = std::move(computerUse);
}

std::shared_ptr<const ComputerUse> NativeActionDispatcher::computerUse() const {
  const std::lock_guard guard(folderLock_);
  return computerUse_;
}

void NativeActionDispatcher::releaseService() {
  const std::lock_guard guard(folderLock_);
  service_.bind(nullptr);
}

std::shared_ptr<const ServiceAccess> NativeActionDispatcher::serviceAccess() const {
  const std::lock_guard guard(folderLock_);
  return service_.share();
}

void NativeActionDispatcher::setBrowserTakeover(
    std::shared_ptr<const BrowserTakeoverAccess> browser) {
  const std::lock_guard guard(folderLock_);
  browser_ = std::move(browser);
}

std::shared_ptr<const BrowserTakeoverAccess> NativeActionDispatcher::browserTakeover() const {
  const std::lock_guard guard(folderLock_);
  return browser_;
}

std::shared_ptr<const SidePanelAccess> NativeActionDispatcher::sidePanelAccess() const {
  return sidePanel_.share();
}

void NativeActionDispatcher::setDownloadAddressCheck(AddressCheck check) {
  const std::lock_guard guard(folderLock_);
  downloadAddressCheck_ = std::move(check);
}

NativeActionDispatcher::AddressCheck NativeActionDispatcher::downloadAddressCheck() const {
  const std::lock_guard guard(folderLock_);
  return downloadAddressCheck_;
}

std::shared_ptr<const OfficeAccess> NativeActionDispatcher::officeAccess() const {
  return office_.share();
}

NativeFolderBinding NativeActionDispatcher::currentFolderBinding() const {
  const std::optional<QString> folder = authorizedFolder();
  if (folder) return NativeFolderBinding::fromFolderPath(*folder);
  return NativeFolderBinding::unresolved(
      NativeFolderBinding::ScopeError::sessionNoFolder,
      QStringLiteral("当前会话没有绑定本机文件夹，已拒绝执行本机文件/命令操作，没有改用主目录；"
                     "需要操作本机文件时，请先为这个会话选择文件夹。"));
}
