#include "core/LocalFolderRecord.h"

#include "core/SystemFolders.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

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
  return account_ ? account_() : QString();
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
  for (auto it = answers.constBegin(); it != answers.constEnd(); ++it) {
    if (it.key().isEmpty()) continue;
    const QJsonObject given = it.value().toObject();
    answers_.insert(it.key(), Answers{.allowed = recordFolders(given.value(kRecordAllowed)),
                                      .declined = recordFolders(given.value(kRecordDeclined))});
  }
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
