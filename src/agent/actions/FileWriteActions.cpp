#include "agent/actions/FileWriteActions.h"

#include "agent/actions/FileSnapshots.h"
#include "agent/actions/ProjectMemoryGuard.h"
#include "agent/server/ActionCall.h"
#include "agent/server/ActionReply.h"
#include "agent/server/BeneathFile.h"
#include "core/AppLogger.h"
#include "core/JsonRead.h"
#include "core/LoggedText.h"

#include <QJsonDocument>
#include <QStringDecoder>
#include <QVariant>

#include <variant>

namespace {

void writeLog(const QString& message) {
  AppLogger::shared().log(QStringLiteral("NativeAPI"), message);
}

QString writeParentOf(const QString& path) {
  return path.left(path.lastIndexOf(QLatin1Char('/')));
}

// The `append` argument: a Boolean, or the refusal text for a value it does not accept.
std::variant<bool, QString> writeAppendFlag(const QJsonValue& value) {
  if (value.isUndefined() || value.isNull()) return false;
  if (value.isBool()) return value.toBool();
  if (value.isDouble()) {
    if (value.toDouble() == 1.0) return true;
    if (value.toDouble() == 0.0) return false;
  }
  if (value.isString()) {
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1")) return true;
    if (text == QLatin1String("false") || text == QLatin1String("0")) return false;
  }
  QString printed;
  if (value.isString()) {
    printed = value.toString();
  } else if (value.isDouble()) {
    printed = QString::number(value.toDouble());
  } else {
    printed = QString::fromUtf8(
        QJsonDocument::fromVariant(QVariantList{value.toVariant()}).toJson(QJsonDocument::Compact));
    printed = printed.mid(1, printed.size() - 2);
  }
  return QStringLiteral("append 参数取值无法识别：") + printed +
         QStringLiteral("（只接受 true/false、1/0）。未写入任何内容，原文件未改动。");
}

void writeAddSnapshot(QJsonObject& reply, const FileSnapshots::Outcome& snapshot) {
  if (snapshot.backup) reply.insert(QStringLiteral("backup"), *snapshot.backup);
  if (snapshot.note) reply.insert(QStringLiteral("backup_note"), *snapshot.note);
}

QByteArray writeAppend(const ScopedPath::Bound& bound, const QByteArray& bytes) {
  const BeneathFile::Appended appended = BeneathFile::append(bound.root, bound.path, bytes);
  QString failure;
  if (appended.openError != 0) {
    failure = QStringLiteral("无法以追加方式打开 ") + bound.path + QStringLiteral("：") +
              BeneathFile::describe(appended.openError) +
              QStringLiteral("。未写入任何内容，原文件未改动（不会改为整篇覆盖）。");
  } else if (appended.writeError != 0) {
    failure = QStringLiteral("追加写入 ") + bound.path + QStringLiteral(" 失败：") +
              BeneathFile::describe(appended.writeError) +
              QStringLiteral("。原文件未被整篇覆盖，但末尾可能写入了部分内容。");
  }
  if (!failure.isEmpty()) {
    writeLog(QStringLiteral("file_write 追加失败 ") + LoggedText::path(bound.path) +
             QStringLiteral(": ") + failure);
    return ActionReply::error(failure);
  }
  return ActionReply::ok({{QStringLiteral("path"), bound.path},
                          {QStringLiteral("appended"), true},
                          {QStringLiteral("overwritten"), false}});
}

// The `path` and `content` of a write, the path bound to the scope; or the failure reply.
struct WriteRequest {
  QByteArray failure;
  ScopedPath::Bound bound;
  QByteArray bytes;
};

WriteRequest writeRequest(const ActionCall& call) {
  const std::optional<QString> raw = JsonRead::string(call.arguments, QStringLiteral("path"));
  const std::optional<QString> content =
      JsonRead::string(call.arguments, QStringLiteral("content"));
  if (!raw || !content)
    return {ActionReply::error(QStringLiteral("missing path or content")), {}, {}};
  ScopedPath::Bound bound = ProjectMemoryGuard::guard(call.owner, call.resolve(*raw));
  if (!bound.ok()) return {ActionReply::error(bound.refusal), {}, {}};
  return {{}, bound, content->toUtf8()};
}

QByteArray writeEditFailure(const QString& reason, const QString& text, QJsonObject members = {}) {
  members.insert(QStringLiteral("reason"), reason);
  return ActionReply::failure(text, members);
}

}  // namespace

QByteArray FileWriteActions::fileWrite(const ActionCall& call) {
  const WriteRequest request = writeRequest(call);
  if (!request.failure.isEmpty()) return request.failure;
  const ScopedPath::Bound& bound = request.bound;
  const QByteArray& bytes = request.bytes;
  const std::variant<bool, QString> append =
      writeAppendFlag(call.arguments.value(QStringLiteral("append")));
  if (const QString* refusal = std::get_if<QString>(&append)) return ActionReply::error(*refusal);
  const QString failed = QStringLiteral("file_write failed: ");
  if (const int error = BeneathFile::makeFolders(bound.root, writeParentOf(bound.path)))
    return ActionReply::error(failed + BeneathFile::describe(error));
  const bool exists = BeneathFile::status(bound.root, bound.path).has_value();
  if (exists && std::get<bool>(append)) return writeAppend(bound, bytes);

  QJsonObject reply{{QStringLiteral("path"), bound.path},
                    {QStringLiteral("appended"), false},
                    {QStringLiteral("size"), bytes.size()}};
  if (!exists) {
    if (const int error = BeneathFile::writeAtomically(bound.root, bound.path, bytes))
      return ActionReply::error(failed + BeneathFile::describe(error));
    reply.insert(QStringLiteral("created"), true);
    reply.insert(QStringLiteral("overwritten"), false);
    return ActionReply::ok(reply);
  }
  const FileSnapshots::Outcome snapshot = FileSnapshots::take(bound.root, bound.path, call.home);
  if (const int error = BeneathFile::writeAtomically(bound.root, bound.path, bytes))
    return ActionReply::error(failed + BeneathFile::describe(error));
  const QString previous = QString::number(snapshot.previousSize);
  reply.insert(QStringLiteral("created"), false);
  reply.insert(QStringLiteral("overwritten"), true);
  reply.insert(QStringLiteral("prev_size"), snapshot.previousSize);
  writeAddSnapshot(reply, snapshot);
  reply.insert(QStringLiteral("warning"),
               snapshot.backup
                   ? QStringLiteral("已整篇覆盖原有文件（原 ") + previous +
                         QStringLiteral(" 字节）。若本次覆盖并非本意，立刻用 file_read 读取备份 ") +
                         *snapshot.backup + QStringLiteral(" 并原样写回，不要凭记忆重写。")
                   : QStringLiteral("已整篇覆盖原有文件（原 ") + previous +
                         QStringLiteral(" 字节），且未能留下备份。"));
  writeLog(QStringLiteral("file_write 覆盖 %1 prev=%2 new=%3 backup=%4")
               .arg(LoggedText::path(bound.path), previous, QString::number(bytes.size()),
                    LoggedText::path(snapshot.backup.value_or(QString()))));
  return ActionReply::ok(reply);
}

QByteArray FileWriteActions::fileEdit(const ActionCall& call) {
  const std::optional<QString> raw = JsonRead::string(call.arguments, QStringLiteral("path"));
  const std::optional<QString> oldText =
      JsonRead::string(call.arguments, QStringLiteral("old_string"));
  const std::optional<QString> newText =
      JsonRead::string(call.arguments, QStringLiteral("new_string"));
  if (!raw || !oldText || !newText) {
    return writeEditFailure(QStringLiteral("bad_params"),
                            QStringLiteral("missing path or old_string or new_string"));
  }
  const ScopedPath::Bound bound = ProjectMemoryGuard::guard(call.owner, call.resolve(*raw));
  if (!bound.ok()) return ActionReply::error(bound.refusal);
  const QJsonObject at{{QStringLiteral("path"), bound.path}};
  if (!BeneathFile::status(bound.root, bound.path)) {
    return writeEditFailure(
        QStringLiteral("not_found"),
        QStringLiteral("file not found: ") + bound.path +
            QStringLiteral("（file_edit 只能改已存在的文件，新建请用 file_write）"),
        at);
  }
  if (*oldText == *newText) {
    return writeEditFailure(QStringLiteral("no_op"),
                            QStringLiteral("old_string 与 new_string 完全相同，这次编辑没有意义"),
                            at);
  }
  const QString failed = QStringLiteral("file_edit failed: ");
  const BeneathFile::Contents contents = BeneathFile::read(bound.root, bound.path, std::nullopt);
  const int readError =
      contents.attributesError != 0 ? contents.attributesError : contents.readError;
  QStringDecoder decode(QStringDecoder::Utf8);
  const QString text = decode(contents.bytes);
  if (readError != 0 || decode.hasError()) {
    return writeEditFailure(
        QStringLiteral("io_error"),
        failed + (readError != 0 ? BeneathFile::describe(readError)
                                 : QStringLiteral("the file is not UTF-8 text")),
        at);
  }
  // An empty old_string matches nowhere: there is no piece of text it could name.
  const qsizetype occurrences = oldText->isEmpty() ? 0 : text.count(*oldText);
  QJsonObject counted = at;
  counted.insert(QStringLiteral("occurrences"), occurrences);
  counted.insert(QStringLiteral("size"), contents.bytes.size());
  const bool replaceAll = JsonRead::boolean(call.arguments, QStringLiteral("replace_all")) == true;
  if (occurrences == 0) {
    return writeEditFailure(
        QStringLiteral("no_match"),
        QStringLiteral("old_string 在文件中不存在，未做任何修改。请先 file_read "
                       "确认这就是你要改的文件、并原样复制待替换片段（含缩进与换行）"),
        counted);
  }
  if (occurrences > 1 && !replaceAll) {
    return writeEditFailure(
        QStringLiteral("ambiguous_match"),
        QStringLiteral("old_string 在文件中出现 %1 次，无法确定改哪一处。请扩大 old_string "
                       "让它唯一，或显式传 replace_all=true 全部替换")
            .arg(occurrences),
        counted);
  }
  QString edited = text;
  if (replaceAll) {
    edited.replace(*oldText, *newText);
  } else {
    edited.replace(text.indexOf(*oldText), oldText->size(), *newText);
  }
  const QByteArray bytes = edited.toUtf8();
  const FileSnapshots::Outcome snapshot = FileSnapshots::take(bound.root, bound.path, call.home);
  if (const int error = BeneathFile::writeAtomically(bound.root, bound.path, bytes))
    return writeEditFailure(QStringLiteral("io_error"), failed + BeneathFile::describe(error), at);
  const qint64 replacements = replaceAll ? occurrences : 1;
  QJsonObject reply{{QStringLiteral("path"), bound.path},
                    {QStringLiteral("replacements"), replacements},
                    {QStringLiteral("prev_size"), contents.bytes.size()},
                    {QStringLiteral("size"), bytes.size()}};
  writeAddSnapshot(reply, snapshot);
  writeLog(QStringLiteral("file_edit %1 替换 %2 处 %3→%4 字节")
               .arg(LoggedText::path(bound.path), QString::number(replacements),
                    QString::number(contents.bytes.size()), QString::number(bytes.size())));
  return ActionReply::ok(reply);
}

QByteArray FileWriteActions::writeFile(const ActionCall& call) {
  const WriteRequest request = writeRequest(call);
  if (!request.failure.isEmpty()) return request.failure;
  const ScopedPath::Bound& bound = request.bound;
  const QByteArray& bytes = request.bytes;
  const QString failed = QStringLiteral("write_file failed: ");
  int error = BeneathFile::makeFolders(bound.root, writeParentOf(bound.path));
  if (error == 0) error = BeneathFile::writeAtomically(bound.root, bound.path, bytes);
  if (error != 0) return ActionReply::error(failed + BeneathFile::describe(error));
  return ActionReply::ok(
      {{QStringLiteral("path"), bound.path}, {QStringLiteral("bytes"), bytes.size()}});
}
