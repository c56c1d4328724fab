#include "diagnostics/PermissionProbes.h"

#include "core/AppLogger.h"
#include "diagnostics/IncidentRecorder.h"
#include "platform/DesktopControl.h"

namespace {

const QString kPermissionTag = QStringLiteral("权限");
const QString kPermissionComponent = QStringLiteral("permissions");

}  // namespace

PermissionProbes::PermissionProbes(DesktopControl& desktop, AppLogger& logger)
    : desktop_(desktop), logger_(logger) {}

bool PermissionProbes::screenRecordingGranted() const {
  return !desktop_.capture(QRect(0, 0, 1, 1)).isNull();
}

bool PermissionProbes::accessibilityGranted() const {
  return desktop_.unavailableReason().isEmpty();
}

QString PermissionProbes::stateText(bool granted) {
  return granted ? QStringLiteral("granted") : QStringLiteral("denied");
}

void PermissionProbes::recordStartupPermissionSnapshot(IncidentRecorder& incidents) const {
  const bool screen = screenRecordingGranted();
  const bool accessibility = accessibilityGranted();
  const bool fullDisk = hasFullDiskAccess();
  incidents.record(QStringLiteral("permission_check"), IncidentRecorder::Severity::info,
                   kPermissionComponent, QStringLiteral("startup_snapshot"),
                   QStringLiteral("启动权限快照"),
                   {{QStringLiteral("screen_recording"), stateText(screen)},
                    {QStringLiteral("accessibility"), stateText(accessibility)},
                    {QStringLiteral("full_disk_access"), stateText(fullDisk)}});
  if (!screen)
    incidents.record(QStringLiteral("permission_denied"), IncidentRecorder::Severity::warn,
                     kPermissionComponent, QStringLiteral("screen_recording_denied"),
                     QStringLiteral("无法读取屏幕画面，截图和 computer-use 不可用"));
  if (!fullDisk)
    incidents.record(QStringLiteral("permission_denied"), IncidentRecorder::Severity::warn,
                     kPermissionComponent, QStringLiteral("full_disk_access_denied"),
                     QStringLiteral("完全磁盘访问权限未授权，整理受保护目录下的文件可能受限"));
}

void PermissionProbes::requestScreenRecordingPermission() const {
  logger_.log(kPermissionTag, screenRecordingGranted() ? QStringLiteral("屏幕录制权限已授权")
                                                       : QStringLiteral("申请屏幕录制权限..."));
}

void PermissionProbes::openFullDiskAccessSettings() const {
  logger_.log(kPermissionTag, QStringLiteral("无法构造完全磁盘访问设置 URL"));
}
