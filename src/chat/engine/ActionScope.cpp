#include "chat/engine/ActionScope.h"

#include "core/JsonRead.h"

#include <QJsonDocument>
#include <QJsonObject>

QString ActionScope::trimBlanks(const QString& text) {
  const auto isBlank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isBlank(text.at(start))) ++start;
  while (end > start && isBlank(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

NativeFolderBinding ActionScope::resolve(const QString& sessionId,
                                         const std::optional<QString>& leasedFolder,
                                         const SessionFolderAnswer& answer) {
  using ScopeError = NativeFolderBinding::ScopeError;
  const QString id = trimBlanks(sessionId);
  if (id.isEmpty()) {
    return NativeFolderBinding::unresolved(
        ScopeError::noSessionID,
        QStringLiteral("这次本机调用没有携带 session_id，无法确定它属于哪个会话的文件夹，"
                       "已拒绝执行本机文件/命令操作。"));
  }
  if (leasedFolder) {
    if (!leasedFolder->isEmpty()) return NativeFolderBinding::fromFolderPath(*leasedFolder);
    return NativeFolderBinding::unresolved(
        ScopeError::taskNoFolder,
        QStringLiteral("这条定时任务没有绑定本机文件夹（client_exec.folder_path 为空），"
                       "已拒绝执行本机文件/命令操作；请在对应项目里重新创建该任务。"));
  }
  switch (answer.kind) {
    case SessionFolderAnswer::Kind::knownWithFolder:
      return NativeFolderBinding::fromFolderPath(answer.folder);
    case SessionFolderAnswer::Kind::knownWithoutFolder:
      return NativeFolderBinding::unresolved(
          ScopeError::sessionNoFolder,
          QStringLiteral("会话 ") + id.left(8) +
              QStringLiteral(" 没有绑定本机文件夹，已拒绝执行本机文件/命令操作，"
                             "没有改用主目录；需要操作本机文件时，请先为这个会话选择文件夹。"));
    case SessionFolderAnswer::Kind::unrecognised:
      break;
  }
  return NativeFolderBinding::unresolved(
      ScopeError::sessionUnknown,
      QStringLiteral("本机找不到会话 ") + id.left(8) + QStringLiteral(" 的工作文件夹，") +
          QStringLiteral("已拒绝执行本机文件/命令操作，没有改用其它文件夹。"));
}

QString ActionScope::scopeErrorReply(const QString& reply, const NativeFolderBinding& binding) {
  if (binding.kind != NativeFolderBinding::Kind::unresolved) return reply;
  std::optional<QJsonObject> object = JsonRead::parseObject(reply.toUtf8());
  if (!object) return reply;
  const bool failing = JsonRead::boolean(*object, QStringLiteral("ok")) == false ||
                       object->contains(QStringLiteral("error"));
  if (!failing || object->contains(QStringLiteral("scope_error"))) return reply;
  object->insert(QStringLiteral("scope_error"), NativeFolderBinding::scopeErrorValue(binding.code));
  return QString::fromUtf8(QJsonDocument(*object).toJson(QJsonDocument::Compact));
}
