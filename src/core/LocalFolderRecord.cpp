#include "core/LocalFolderRecord.h"

#include "core/SystemFolders.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

QString recordExpandedPath(const QString& path) {
  if (path == QLatin1String("~")) return QDir::homePath();
  if (path.startsWith(QLatin1String("~/"))) return QDir::homePath() + path.mid(1);
  return path;
}

// "~" expanded, cleaned and, where the path exists, every link resolved.
QString recordCanonicalPath(const QString& path) {
  const QString cleaned = QDir::cleanPath(recordExpandedPath(path.trimmed()));
  const QString canonical = QFileInfo(cleaned).canonicalFilePath();
  return canonical.isEmpty() ? cleaned : canonical;
}

bool recordWithin(const QString& path, const QString& root) {
  return path == root || path.startsWith(root + QLatin1Char('/'));
}

bool recordWithinAny(const QString& path, const QStringList& roots) {
  for (const QString& root : roots)
    if (recordWithin(path, root)) return true;
  return false;
}

// A line break, a control or a format character (the bidirectional overrides among them) would
// let a named path dress itself up as the app's own words on the question.
bool recordHoldsControlCharacter(const QString& path) {
  for (const char32_t scalar : path.toUcs4()) {
    switch (QChar::category(scalar)) {
      case QChar::Other_Control:
      case QChar::Other_Format:
      case QChar::Separator_Line:
      case QChar::Separator_Paragraph:
        return true;
      default:
        break;
    }
  }
  return false;
}

QStringList recordFolders(const QJsonValue& rows) {
  QStringList folders;
  for (const QJsonValue& row : rows.toArray()) {
    const QString folder = row.toString();
    // An edited record never makes a system folder, nor all beneath it, bound.
    if (!folder.startsWith(QLatin1Char('/')) || recordHoldsControlCharacter(folder) ||
        SystemFolders::isSystemFolder(folder))
      continue;
    if (!folders.contains(folder)) folders.append(folder);
  }
  return folders;
}

// The key of a record's answers as it is kept now: a key of the current form as it is; one of
// the earlier form (union id and tenant joined by one line break) in the current form. None for
// anything else: an earlier key with more than one line break names no one pair for sure.
std::optional<QString> recordAccountKey(const QString& key) {
  const QJsonArray pair = QJsonDocument::fromJson(key.toUtf8()).array();
  if (pair.size() == 2 && pair.at(0).isString() && pair.at(1).isString()) {
    const QString current = LocalFolderRecord::accountKey(
        {.unionId = pair.at(0).toString(), .tenant = pair.at(1).toString()});
    if (current == key) return key;
  }
  if (key.startsWith(QLatin1Char('[')) || key.count(QLatin1Char('\n')) != 1) return std::nullopt;
  const qsizetype lineBreak = key.indexOf(QLatin1Char('\n'));
  const QString current = LocalFolderRecord::accountKey(
      {.unionId = key.left(lineBreak), .tenant = key.mid(lineBreak + 1)});
  if (current.isEmpty()) return std::nullopt;
  return current;
}

constexpr QLatin1String kRecordFolders("folders");
constexpr QLatin1String kRecordAnswers("answers");
constexpr QLatin1String kRecordAllowed("allowed");
constexpr QLatin1String kRecordDeclined("declined");

}  // namespace

LocalFolderRecord::LocalFolderRecord(QString directory, IsProtected isProtected, Account account)
    : directory_(std::move(directory)),
      isProtected_(std::move(isProtected)),
      account_(std::move(account)) {
  load();
}

QString LocalFolderRecord::file() const {
  if (directory_.isEmpty()) return {};
  return directory_ + QStringLiteral("/bound_folders.json");
}

QString LocalFolderRecord::account() const {
  return account_ ? accountKey(account_()) : QString();
}

QString LocalFolderRecord::accountKey(const Owner& owner) {
  if (owner.unionId.isEmpty()) return {};
  return QString::fromUtf8(
      QJsonDocument(QJsonArray{owner.unionId, owner.tenant}).toJson(QJsonDocument::Compact));
}

LocalFolderRecord::Verdict LocalFolderRecord::verdict(const QString& path) const {
  return judge(path, true);
}

LocalFolderRecord::Verdict LocalFolderRecord::pickVerdict(const QString& path) const {
  return judge(path, false);
}

LocalFolderRecord::Verdict LocalFolderRecord::judge(const QString& path, bool named) const {
  const QString folder = recordCanonicalPath(path);
  const auto refused = [&folder](const QString& reason) {
    return Verdict{.standing = Standing::refused, .folder = folder, .reason = reason};
  };
  if (recordHoldsControlCharacter(path))
    return refused(QStringLiteral("文件夹路径含换行或控制字符，不能作为会话的文件夹"));
  if (path.trimmed().isEmpty() || !folder.startsWith(QLatin1Char('/')))
    return refused(QStringLiteral("不是一个本机文件夹的完整路径：") + path);
  // The check reads the path as written and where its links lead, so `folder` needs none.
  if (SystemFolders::isSystemFolder(recordExpandedPath(path.trimmed())))
    return refused(QStringLiteral("文件夹 ") + folder +
                   QStringLiteral(" 是根目录或系统文件夹，不能作为会话的文件夹"));
  if (SystemFolders::isHiddenHomeEntry(recordExpandedPath(path.trimmed())))
    return refused(QStringLiteral("文件夹 ") + folder +
                   QStringLiteral(" 是主目录顶层的隐藏文件夹（或在其中），存放配置、启动项和工具，"
                                  "不能作为会话的文件夹"));
  if (named && SystemFolders::isMediaTop(recordExpandedPath(path.trimmed())))
    return refused(QStringLiteral("文件夹 ") + folder +
                   QStringLiteral(" 是挂载各个磁盘和移动设备的上层文件夹，不能由云端指定为会话的"
                                  "文件夹；要用其中的文件夹请在这台电脑上选择"));
  if (isProtected_ && isProtected_(folder))
    return refused(QStringLiteral("文件夹 ") + folder +
                   QStringLiteral(" 存放凭据或应用自身的数据，不能作为会话的文件夹"));
  const QString who = account();
  {
    const std::lock_guard guard(lock_);
    const Answers answers = who.isEmpty() ? Answers{} : answers_.value(who);
    if (recordWithinAny(folder, folders_) || recordWithinAny(folder, answers.allowed))
      return Verdict{.standing = Standing::bound, .folder = folder};
    if (recordWithinAny(folder, answers.declined))
      return Verdict{.standing = Standing::declined,
                     .folder = folder,
                     .reason = QStringLiteral("这个账号已经不允许使用云端指定的本机文件夹 ") +
                               folder + QStringLiteral("，不再询问；要用它请在本机重新选择")};
  }
  if (named && !QFileInfo(folder).isDir())
    return refused(QStringLiteral("云端指定的本机文件夹 ") + folder +
                   QStringLiteral(" 不存在或不是文件夹，不会询问也不会使用"));
  return Verdict{.standing = Standing::unasked,
                 .folder = folder,
                 .reason = QStringLiteral("云端指定的本机文件夹 ") + folder +
                           QStringLiteral(" 没有在这台电脑上选过或允许过；请在这台电脑上打开这个"
                                          "会话，允许使用这个文件夹，或为它重新选择文件夹")};
}

bool LocalFolderRecord::remember(const QString& path) {
  const Verdict judged = pickVerdict(path);
  if (judged.standing == Standing::refused || directory_.isEmpty()) return false;
  // Written under the lock, so two answers never land in the wrong order.
  const std::lock_guard guard(lock_);
  if (recordWithinAny(judged.folder, folders_)) return true;
  folders_.append(judged.folder);
  return save();
}

bool LocalFolderRecord::answer(const QString& path, bool allowed) {
  const Verdict judged = verdict(path);
  const QString who = account();
  if (judged.standing != Standing::unasked || directory_.isEmpty() || who.isEmpty())
    return judged.usable();
  const std::lock_guard guard(lock_);
  Answers& answers = answers_[who];
  QStringList& list = allowed ? answers.allowed : answers.declined;
  if (!list.contains(judged.folder)) list.append(judged.folder);
  return save() && allowed;
}

QString LocalFolderRecord::consentQuestion(const QString& folder) {
  const QString home = QFileInfo(QDir::homePath()).canonicalFilePath();
  const QString what = !home.isEmpty() && recordCanonicalPath(folder) == home
                           ? QStringLiteral("你的主目录")
                           : QStringLiteral("本机文件夹");
  return QStringLiteral("云端要求这个会话使用") + what + QStringLiteral("，是否允许？");
}

void LocalFolderRecord::load() {
  const QString path = file();
  if (path.isEmpty()) return;
  QFile input(path);
  if (!input.open(QIODevice::ReadOnly)) return;
  const QJsonObject record = QJsonDocument::fromJson(input.readAll()).object();
  folders_ = recordFolders(record.value(kRecordFolders));
  const QJsonObject answers = record.value(kRecordAnswers).toObject();
  bool migrated = false;
  for (auto it = answers.constBegin(); it != answers.constEnd(); ++it) {
    const std::optional<QString> key = recordAccountKey(it.key());
    if (!key) continue;
    migrated = migrated || *key != it.key();
    const QJsonObject given = it.value().toObject();
    Answers& kept = answers_[*key];
    for (const QString& folder : recordFolders(given.value(kRecordAllowed)))
      if (!kept.allowed.contains(folder)) kept.allowed.append(folder);
    for (const QString& folder : recordFolders(given.value(kRecordDeclined)))
      if (!kept.declined.contains(folder)) kept.declined.append(folder);
  }
  if (migrated) save();
}

bool LocalFolderRecord::save() const {
  if (!QDir().mkpath(directory_)) return false;
  QJsonObject answers;
  for (auto it = answers_.constBegin(); it != answers_.constEnd(); ++it)
    answers.insert(it.key(),
                   QJsonObject{{kRecordAllowed, QJsonArray::fromStringList(it->allowed)},
                               {kRecordDeclined, QJsonArray::fromStringList(it->declined)}});
  const QByteArray bytes =
      QJsonDocument(QJsonObject{{kRecordFolders, QJsonArray::fromStringList(folders_)},
                                {kRecordAnswers, answers}})
          .toJson(QJsonDocument::Compact);
  return writeFileAtomically(file(), bytes, QFile::ReadOwner | QFile::WriteOwner);
}
