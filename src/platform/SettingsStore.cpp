#include "platform/SettingsStore.h"

#include "platform/AtomicFile.h"
#include "platform/SharedInstance.h"
#include "platform/TemporaryName.h"
#include "platform/WriteFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <iterator>
#include <utility>

namespace {

using Values = QMap<QString, QVariant>;

// QSettings reads "/" and "\" as group separators; percent-escaping them keeps a key whole.
// The escape character goes first, and comes back last.
constexpr std::pair<char, const char*> kKeyEscapes[] = {{'%', "%25"}, {'/', "%2F"}, {'\\', "%5C"}};

QString storedKey(const QString& key) {
  QString escaped = key;
  for (const auto& [character, code] : kKeyEscapes)
    escaped.replace(QLatin1Char(character), QLatin1String(code));
  return escaped;
}

QString originalKey(const QString& stored) {
  QString key = stored;
  for (auto it = std::rbegin(kKeyEscapes); it != std::rend(kKeyEscapes); ++it)
    key.replace(QLatin1String(it->second), QString(QLatin1Char(it->first)));
  return key;
}

QByteArray native(const QString& path) {
  return QFile::encodeName(path);
}

// A hidden name beside `file`, new to this process.
QString freshNameBeside(const QString& file) {
  const QFileInfo info(file);
  return info.path() + u'/' +
         QFile::decodeName(TemporaryName::beside(QFile::encodeName(info.fileName())));
}

// The values of the INI file at `path` as they are on disk. QSettings answers a name it has read
// before from its cache while the size and the time (to the millisecond) look the same, so it
// reads the file under a second name of its own.
Values readFromDisk(const QString& path) {
  const QString alias = freshNameBeside(path);
  const bool linked = ::link(native(path).constData(), native(alias).constData()) == 0;
  Values values;
  {
    const QSettings file(linked ? alias : path, QSettings::IniFormat);
    for (const QString& key : file.allKeys()) values.insert(key, file.value(key));
  }
  if (linked) ::unlink(native(alias).constData());
  return values;
}

// Whether the INI file at `path` (a name never read before) holds exactly `keys` and ends whole.
// A write cut short by a full disk loses the keys after the cut or ends inside a line: QSettings
// ends every line with a line feed and escapes the ones inside values.
bool holdsExactly(const QString& path, QStringList keys) {
  QStringList written;
  {
    const QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError) return false;
    written = file.allKeys();
  }
  written.sort();
  keys.sort();
  if (written != keys) return false;
  if (keys.isEmpty()) return true;
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.size() > 0 && file.seek(file.size() - 1) &&
         file.read(1) == "\n";
}

QString failedWrite(const QString& path, const QString& reason) {
  return QStringLiteral("设置没有写入 ") + path + QStringLiteral("（") + reason +
         QStringLiteral("），原文件未动");
}

// Replaces the INI file at `path` with `values`. QSettings writes a file of its own (one
// QSettings a write: its status is the first error it ever met), which is read back under a
// second name before it takes the place of the old file. The reason it failed, or none.
std::optional<QString> replaceWithIni(const QString& path, const Values& values) {
  const QString written = freshNameBeside(path);
  const QString check = freshNameBeside(path);
  std::optional<QString> error;
  {
    QSettings file(written, QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it) file.setValue(it.key(), it.value());
    file.sync();
    if (file.status() != QSettings::NoError) error = QStringLiteral("无法写入");
  }
  if (!error && ::rename(native(written).constData(), native(check).constData()) != 0)
    error = qt_error_string(errno);
  if (!error && !holdsExactly(check, values.keys()))
    error = QStringLiteral("没有写完整，磁盘可能已满");
  // Settings name the user's folders and accounts: readable by the user alone.
  if (!error) ::chmod(native(check).constData(), 0600);
  if (!error && ::rename(native(check).constData(), native(path).constData()) != 0)
    error = qt_error_string(errno);
  if (error)
    for (const QString& leftover : {written, check, written + QStringLiteral(".lock")})
      ::unlink(native(leftover).constData());
  return error;
}

}  // namespace

// One settings file, shared by every store of it in the process.
struct SettingsStore::File {
  // One version of a file: a rename puts a new inode in place, an edit in place changes the
  // size or the time.
  struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modified = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  static Stamp stampOf(const QString& path);

  QMutex mutex;
  QString path;
  Values values;
  // Keys set or removed here since the file was last written.
  QSet<QString> changed;
  // The file as last read or written.
  Stamp stamp;

  static std::shared_ptr<File> of(const QString& path);
  void takeInChangesOnDisk();
  std::optional<QString> write();
};

SettingsStore::File::Stamp SettingsStore::File::stampOf(const QString& path) {
  struct stat st {};
  if (::stat(native(path).constData(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino, st.st_size,
          qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::shared_ptr<SettingsStore::File> SettingsStore::File::of(const QString& path) {
  static QMutex lock;
  static QHash<QString, std::weak_ptr<File>> files;
  const QString key = QFileInfo(path).absoluteFilePath();
  const QMutexLocker locker(&lock);
  files.removeIf([](const auto& entry) { return entry.value().expired(); });
  if (std::shared_ptr<File> live = files.value(key).lock()) return live;
  auto made = std::make_shared<File>();
  made->path = path;
  made->stamp = stampOf(path);
  if (made->stamp.exists) made->values = readFromDisk(path);
  files.insert(key, made);
  return made;
}

// Another program's changes to the file (or a file given back) come in; what was changed here
// and not yet written stays.
void SettingsStore::File::takeInChangesOnDisk() {
  const Stamp now = stampOf(path);
  if (now == stamp) return;
  const Values onDisk = now.exists ? readFromDisk(path) : Values{};
  for (auto it = onDisk.begin(); it != onDisk.end(); ++it)
    if (!changed.contains(it.key())) values.insert(it.key(), it.value());
  values.removeIf([&](const auto& entry) {
    return !onDisk.contains(entry.key()) && !changed.contains(entry.key());
  });
  stamp = now;
}

std::optional<QString> SettingsStore::File::write() {
  takeInChangesOnDisk();
  if (changed.isEmpty()) return std::nullopt;
  // The app's own settings folder is private, as its data and log folders are.
  if (QFileInfo(path).absoluteFilePath() == QFileInfo(appFilePath()).absoluteFilePath()) {
    const QString folder = QFileInfo(path).absolutePath();
    QDir().mkpath(folder);
    ::chmod(native(folder).constData(), 0700);
  }
  std::optional<QString> error;
  if (!values.isEmpty())
    error = replaceWithIni(path, values);
  else if (stamp.exists)  // with no key left QSettings writes no file at all
    error = replaceFileAtomically(path, QByteArray());
  if (error) return failedWrite(path, *error);
  changed.clear();
  stamp = stampOf(path);
  return std::nullopt;
}

SettingsStore::SettingsStore(const QString& filePath, QObject* parent) : QObject(parent) {
  // A linked settings file is written where the link points, as QSettings did.
  const QFileInfo given(filePath);
  file_ = File::of(given.isSymLink() ? given.symLinkTarget() : filePath);
  retry_ = new QTimer(this);
  retry_->setSingleShot(true);
  retry_->setInterval(std::chrono::seconds(10));
  connect(retry_, &QTimer::timeout, this, [this] {
    if (!writesHeld_) writeNow();
  });
}

SettingsStore::~SettingsStore() {
  if (const std::optional<QString> error = sync())
    qWarning("SettingsStore: %s", qUtf8Printable(*error));
}

SettingsStore& SettingsStore::shared() {
  return SharedInstance<SettingsStore>::installedOrDefault(
      [] { return new SettingsStore(appFilePath()); });
}

QString SettingsStore::appFilePath() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty() || !QDir::isAbsolutePath(config))
    config = QDir::homePath() + QStringLiteral("/.config");
  return config + QStringLiteral("/Velto/settings.ini");
}

QVariant SettingsStore::value(const QString& key, const QVariant& defaultValue) const {
  const QMutexLocker lock(&file_->mutex);
  return file_->values.value(storedKey(key), defaultValue);
}

bool SettingsStore::contains(const QString& key) const {
  const QMutexLocker lock(&file_->mutex);
  return file_->values.contains(storedKey(key));
}

void SettingsStore::setValue(const QString& key, const QVariant& value) {
  // QSettings has no empty key either.
  if (key.isEmpty()) return;
  {
    const QMutexLocker lock(&file_->mutex);
    file_->values.insert(storedKey(key), value);
    file_->changed.insert(storedKey(key));
  }
  writeSoon();
  Q_EMIT valueChanged(key);
}

void SettingsStore::remove(const QString& key) {
  {
    const QMutexLocker lock(&file_->mutex);
    if (!file_->values.remove(storedKey(key))) return;
    file_->changed.insert(storedKey(key));
  }
  writeSoon();
  Q_EMIT valueChanged(key);
}

QStringList SettingsStore::keys() const {
  const QMutexLocker lock(&file_->mutex);
  QStringList keys;
  for (auto it = file_->values.keyBegin(); it != file_->values.keyEnd(); ++it)
    keys.append(originalKey(*it));
  return keys;
}

std::optional<QString> SettingsStore::sync() {
  const QMutexLocker lock(&file_->mutex);
  return file_->write();
}

void SettingsStore::holdWrites() {
  writesHeld_ = true;
}

void SettingsStore::releaseWrites() {
  if (writesHeld_.exchange(false)) writeSoon();
}

void SettingsStore::setWriteRetry(std::chrono::milliseconds interval) {
  retry_->setInterval(interval);
}

// One write for the changes of one turn of the event loop. A failed one is not repeated at once
// (on a full disk it would come round again at once): it is told, and tried again after a while.
void SettingsStore::writeSoon() {
  if (writeQueued_.exchange(true)) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        writeQueued_ = false;
        if (!writesHeld_) writeNow();
      },
      Qt::QueuedConnection);
}

void SettingsStore::writeNow() {
  const std::optional<QString> error = sync();
  if (!error) {
    retry_->stop();
    return;
  }
  qWarning("SettingsStore: %s", qUtf8Printable(*error));
  const WriteFailure failure = WriteFailure::of(QFileInfo(file_->path).absolutePath());
  retry_->start();
  Q_EMIT writeFailed(failure.folder, failure.cause);
}
