#include "chat/engine/NativeFolderBinding.h"

#include "core/EnumRawText.h"
#include "core/SystemFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

NativeFolderBinding NativeFolderBinding::folder(const QString& path) {
  return NativeFolderBinding{.kind = Kind::folder, .path = path, .reason = {}, .code = {}};
}

NativeFolderBinding NativeFolderBinding::unresolved(ScopeError code, const QString& reason) {
  return NativeFolderBinding{.kind = Kind::unresolved, .path = {}, .reason = reason, .code = code};
}

namespace {

QString bindingExpandTilde(const QString& path) {
  if (path == QLatin1String("~")) return QDir::homePath();
  if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
  return path;
}

}  // namespace

NativeFolderBinding NativeFolderBinding::fromFolderPath(const QString& path) {
  const QString expanded = bindingExpandTilde(path);
  if (std::optional<NativeFolderBinding> refused = systemFolderRefusal(path, expanded))
    return *refused;
  if (expanded.contains(QLatin1Char('%'))) {
    const QString decoded = QUrl::fromPercentEncoding(expanded.toUtf8());
    if (decoded != expanded && !QFileInfo::exists(expanded) && QFileInfo(decoded).isDir()) {
      return unresolved(ScopeError::folderPathUrlEncoded,
                        QStringLiteral("授权的文件夹路径看起来是 URL 编码的：") + path +
                            QStringLiteral("（该路径在本机不存在，") +
                            QStringLiteral("而解码后的 ") + decoded +
                            QStringLiteral(" 存在）。已拒绝执行本机文件/命令操作，") +
                            QStringLiteral("没有替你改用解码后的路径；请在侧栏重新选择这个文件夹，"
                                           "或把这个项目删掉后重新添加。"));
    }
  }
  return folder(path);
}

std::optional<NativeFolderBinding> NativeFolderBinding::systemFolderRefusal(
    const QString& path, const QString& expanded) {
  if (!SystemFolders::isSystemFolder(expanded)) return std::nullopt;
  // Whatever named it (the service, a dropped folder): the session has no folder it may use.
  return unresolved(ScopeError::sessionNoFolder,
                    QStringLiteral("授权的文件夹是根目录或系统文件夹：") + path +
                        QStringLiteral("，已拒绝执行本机文件/命令操作；"
                                       "请为这个会话选择一个具体的子文件夹。"));
}

QString NativeFolderBinding::scopeErrorValue(ScopeError code) {
  static constexpr EnumRawText::Table<ScopeError, 5> values = {{
      {ScopeError::noSessionID, "no_session_id"},
      {ScopeError::sessionUnknown, "session_unknown"},
      {ScopeError::taskNoFolder, "task_no_folder"},
      {ScopeError::folderPathUrlEncoded, "folder_path_url_encoded"},
      {ScopeError::sessionNoFolder, "session_no_folder"},
  }};
  return EnumRawText::raw(values, code);
}
