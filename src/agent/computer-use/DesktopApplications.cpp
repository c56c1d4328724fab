#include "agent/computer-use/DesktopApplications.h"

#include "platform/DesktopControl.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTextStream>

#include <algorithm>

#include <sys/stat.h>

namespace {

QString desktopEntryValue(const QHash<QString, QString>& entry, const QString& key) {
  return entry.value(key);
}

bool desktopEntryTrue(const QHash<QString, QString>& entry, const QString& key) {
  return entry.value(key).trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString desktopProgramName(const QString& path) {
  return QFileInfo(path).fileName();
}

// The program a process runs, as the kernel names it.
QString desktopProcessProgram(qint64 pid) {
  if (pid <= 0) return {};
  const QString target = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
  if (!target.isEmpty()) return desktopProgramName(target);
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

}  // namespace

DesktopApplications::DesktopApplications(QStringList folders) : folders_(std::move(folders)) {}

QStringList DesktopApplications::defaultFolders() {
  QStringList folders;
  QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
  if (dataHome.isEmpty()) dataHome = QDir::homePath() + QStringLiteral("/.local/share");
  folders.append(dataHome + QStringLiteral("/applications"));
  QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
  if (dataDirs.isEmpty()) dataDirs = QStringLiteral("/usr/local/share:/usr/share");
  for (const QString& dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
    folders.append(dir + QStringLiteral("/applications"));
  return folders;
}

QList<DesktopApplication> DesktopApplications::list() {
  const std::lock_guard guard(mutex_);
  refreshLocked();
  return applications_;
}

std::optional<DesktopApplication> DesktopApplications::forWindow(const DesktopWindow& window) {
  const QList<DesktopApplication> applications = list();
  const auto find = [&](auto&& matches) -> std::optional<DesktopApplication> {
    const auto it = std::find_if(applications.cbegin(), applications.cend(), matches);
    if (it == applications.cend()) return std::nullopt;
    return *it;
  };
  const auto sameText = [](const QString& a, const QString& b) {
    return !a.isEmpty() && a.compare(b, Qt::CaseInsensitive) == 0;
  };
  if (auto byClass = find([&](const DesktopApplication& app) {
        return sameText(app.startupWMClass, window.className) ||
               sameText(app.startupWMClass, window.instanceName);
      }))
    return byClass;
  if (auto byId = find([&](const DesktopApplication& app) {
        return sameText(app.id, window.className) || sameText(app.id, window.instanceName);
      }))
    return byId;
  const QString program = desktopProcessProgram(window.pid);
  if (program.isEmpty()) return std::nullopt;
  return find([&](const DesktopApplication& app) {
    return !app.command.isEmpty() && desktopProgramName(app.command.first()) == program;
  });
}

DesktopApplications::Match DesktopApplications::match(const QStringList& candidates) {
  const QList<DesktopApplication> applications = list();
  // Exact names first for every candidate, then beginnings: "Terminal" must never pick
  // "Terminal Helper" over itself, and two applications answering one name are not guessed.
  for (const bool byPrefix : {false, true}) {
    for (const QString& candidate : candidates) {
      const QString wanted = candidate.trimmed();
      if (wanted.isEmpty()) continue;
      QList<DesktopApplication> found;
      for (const DesktopApplication& app : applications) {
        const bool matches =
            std::any_of(app.names.cbegin(), app.names.cend(), [&](const QString& name) {
              return byPrefix ? name.startsWith(wanted, Qt::CaseInsensitive)
                              : name.compare(wanted, Qt::CaseInsensitive) == 0;
            });
        if (matches) found.append(app);
      }
      if (found.size() == 1) return {.application = found.first(), .ambiguous = {}};
      if (found.size() > 1) {
        QStringList names;
        for (const DesktopApplication& app : found)
          names.append(app.name + QStringLiteral(" (") + app.id + QLatin1Char(')'));
        return {.application = std::nullopt, .ambiguous = names};
      }
    }
  }
  return {};
}

std::optional<DesktopApplication> DesktopApplications::readEntry(const QString& path,
                                                                 const QString& id) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return std::nullopt;
  QHash<QString, QString> entry;
  bool inMainGroup = false;
  QTextStream in(&file);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      inMainGroup = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    if (!inMainGroup) continue;
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (equals <= 0) continue;
    const QString key = line.left(equals).trimmed();
    if (!entry.contains(key)) entry.insert(key, line.mid(equals + 1).trimmed());
  }
  if (desktopEntryValue(entry, QStringLiteral("Type")) != QLatin1String("Application") ||
      desktopEntryTrue(entry, QStringLiteral("Hidden")) ||
      desktopEntryTrue(entry, QStringLiteral("NoDisplay")))
    return std::nullopt;
  const QString plainName = desktopEntryValue(entry, QStringLiteral("Name"));
  const QStringList command = splitExec(desktopEntryValue(entry, QStringLiteral("Exec")));
  if (plainName.isEmpty() || command.isEmpty()) return std::nullopt;
  QString shownName = entry.value(QStringLiteral("Name[zh_CN]"));
  if (shownName.isEmpty()) shownName = entry.value(QStringLiteral("Name[zh]"));
  if (shownName.isEmpty()) shownName = plainName;

  DesktopApplication app;
  app.id = id;
  app.name = shownName;
  app.names = {shownName};
  if (plainName != shownName) app.names.append(plainName);
  app.names.append(id);
  app.entryPath = path;
  app.icon = desktopEntryValue(entry, QStringLiteral("Icon"));
  app.command = command;
  app.startupWMClass = desktopEntryValue(entry, QStringLiteral("StartupWMClass"));
  app.terminalEmulator = desktopEntryValue(entry, QStringLiteral("Categories"))
                             .split(QLatin1Char(';'))
                             .contains(QStringLiteral("TerminalEmulator"));
  return app;
}

QStringList DesktopApplications::splitExec(const QString& exec) {
  QStringList words;
  QString word;
  bool inWord = false;
  bool quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec.at(i);
    if (quoted) {
      if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
        word.append(exec.at(++i));
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        word.append(c);
      }
      continue;
    }
    if (c == QLatin1Char('"')) {
      quoted = true;
      inWord = true;
    } else if (c.isSpace()) {
      if (inWord) words.append(word);
      word.clear();
      inWord = false;
    } else if (c == QLatin1Char('%') && i + 1 < exec.size()) {
      // Field codes stand for files and links the launcher would pass; none are passed here.
      const QChar code = exec.at(++i);
      if (code == QLatin1Char('%')) {
        word.append(code);
        inWord = true;
      }
    } else {
      word.append(c);
      inWord = true;
    }
  }
  if (quoted) return {};
  if (inWord) words.append(word);
  return words;
}

void DesktopApplications::refreshLocked() {
  // A folder's change time moves with every entry added, removed or renamed in it.
  QList<qint64> stamps;
  for (const QString& folder : folders_) {
    struct stat info {};
    stamps.append(::stat(QFile::encodeName(folder).constData(), &info) == 0
                      ? qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec
                      : -1);
  }
  if (loaded_ && stamps == stamps_) return;
  stamps_ = stamps;
  loaded_ = true;
  applications_.clear();
  QSet<QString> seen;
  for (const QString& folder : folders_) {
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& fileName : names) {
      const QString id = fileName.left(fileName.size() - 8);
      if (seen.contains(id)) continue;
      seen.insert(id);
      if (std::optional<DesktopApplication> app = readEntry(dir.filePath(fileName), id))
        applications_.append(*app);
    }
  }
  const QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
  std::stable_sort(applications_.begin(), applications_.end(),
                   [&](const DesktopApplication& a, const DesktopApplication& b) {
                     return collator.compare(a.name, b.name) < 0;
                   });
}
