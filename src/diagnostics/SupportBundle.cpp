#include "diagnostics/SupportBundle.h"

#include "core/Background.h"
#include "core/DiagnosticContextService.h"
#include "diagnostics/LineReading.h"
#include "diagnostics/SecretLabels.h"
#include "diagnostics/SecretShapes.h"
#include "diagnostics/ZipArchive.h"
#include "platform/Paths.h"
#include "platform/TemporaryName.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QStringConverter>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

QByteArray jsonBytes(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<QString> readUtf8(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

double appLogTime(const QString& line) {
  const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8());
  const QJsonValue time = document.object().value(QLatin1String("timestamp"));
  return document.isObject() && time.isDouble() ? time.toDouble() : -1;
}

double agentLogTime(const QString& line) {
  if (line.size() < 19) return -1;
  const QDateTime time =
      QLocale::c().toDateTime(line.left(19), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
  return time.isValid() ? double(time.toSecsSinceEpoch()) : -1;
}

// A line read in each of its readings: what a family finds in any of them is masked in the line,
// the union of every span; the user's own home folder reads "~". `insideKeyBlock` says whether
// the line goes on with a key block an earlier line began, and is set to whether it ends in one.
QString maskedLine(const QString& line, const QString& home, bool* insideKeyBlock) {
  std::vector<char> masked(size_t(line.size()), 0);
  std::vector<char> ownHome(size_t(line.size()), 0);
  bool endsInsideKeyBlock = false;
  const bool startsInside = insideKeyBlock && *insideKeyBlock;
  for (const LineReading& reading : LineReading::readingsOf(line)) {
    const SecretShapes::Found found = SecretShapes::find(reading.text(), home, startsInside);
    endsInsideKeyBlock = endsInsideKeyBlock || found.endsInsideKeyBlock;
    for (const SecretShapes::Span& span : found.spans) {
      if (span.start >= span.end) continue;
      const auto [start, end] = reading.sourceSpan(span.start, span.end);
      std::vector<char>& marks = span.ownHome ? ownHome : masked;
      std::fill(marks.begin() + start, marks.begin() + end, 1);
    }
  }
  if (insideKeyBlock) *insideKeyBlock = endsInsideKeyBlock;
  QString out;
  out.reserve(line.size());
  qsizetype i = 0;
  while (i < line.size()) {
    if (masked[size_t(i)] || ownHome[size_t(i)]) {
      const bool mask = masked[size_t(i)];
      qsizetype end = i;
      while (end < line.size() &&
             (mask ? bool(masked[size_t(end)]) : ownHome[size_t(end)] && !masked[size_t(end)]))
        ++end;
      out += mask ? QStringLiteral("***") : QStringLiteral("~");
      i = end;
      continue;
    }
    out += line[i];
    ++i;
  }
  return out;
}

// A key block carries over to the next line only in a text log: a JSON line holds its whole
// value, so a block cut off in it ends with it.
bool isJsonLine(const QString& line) {
  const QString trimmed = line.trimmed();
  return trimmed.startsWith(u'{') && trimmed.endsWith(u'}');
}

// A member named like a credential (token, deviceToken, device_token, api_key, password, ...),
// whose value is masked whatever its type. Narrower than the rule for lines: an incident's own
// `code`, `exit_code` and `app_session_id` are diagnostics, not secrets.
bool namesCredential(const QString& name) {
  static const QRegularExpression rule(
      QStringLiteral("token|secret|passw(or)?d|cookie|ticket|auth|credential|apikey|accesskey|"
                     "privatekey|^key$"));
  QString folded = name.toLower();
  folded.remove(QRegularExpression(QStringLiteral("[^a-z0-9]")));
  return rule.match(folded).hasMatch();
}

// A member a line would read as a labelled secret ("pin", "sms_code", "验证码", "JSESSIONID"
// holding a text or a number) is "***", as its value would be in a line. An incident's own
// `code` names its kind, and stays.
bool holdsLabelledSecret(const QString& name, const QJsonValue& value) {
  if (name.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0) return false;
  if (!value.isString() && !value.isDouble()) return false;
  return SecretLabels::namesValue(
      name, value.isString() ? value.toString() : QString::number(value.toDouble(), 'g', 17));
}

// The copied incidents keep their shape: their texts are masked, and whole members by name.
QJsonValue redactJson(const QJsonValue& value, const std::function<QString(QString)>& redact) {
  if (value.isString()) return redact(value.toString());
  if (value.isArray()) {
    QJsonArray array;
    for (const QJsonValue& item : value.toArray()) array.append(redactJson(item, redact));
    return array;
  }
  if (value.isObject()) {
    QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
      it.value() = namesCredential(it.key()) || holdsLabelledSecret(it.key(), *it)
                       ? QJsonValue(QStringLiteral("***"))
                       : redactJson(*it, redact);
    return object;
  }
  return value;
}

// A copied diagnostics file: JSON keeps its shape with its texts masked, anything else is masked
// line by line.
QByteArray redactFile(const QByteArray& bytes, const QString& home) {
  const auto redact = [&home](const QString& line) {
    return SupportBundle::redactLine(line, home);
  };
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  if (error.error == QJsonParseError::NoError) {
    const QJsonValue masked = redactJson(
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object()), redact);
    return (masked.isArray() ? QJsonDocument(masked.toArray()) : QJsonDocument(masked.toObject()))
        .toJson(QJsonDocument::Indented);
  }
  return SupportBundle::redactLines(QString::fromUtf8(bytes).split(u'\n'), home)
      .join(u'\n')
      .toUtf8();
}

}  // namespace

struct SupportBundle::Snapshot {
  QJsonObject manifest;
  QJsonObject config;
  QJsonObject permissions;
  QString logFolder;
  QString home;
  double cutoff = 0;
};

SupportBundle::SupportBundle(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

QString SupportBundle::exportName(const QDateTime& nowUtc) {
  QString stamp = nowUtc.toUTC().toString(Qt::ISODate);
  stamp.replace(u':', u'-').replace(u'.', u'-');
  return QStringLiteral("velto-diag-") + stamp + QStringLiteral(".zip");
}

bool SupportBundle::isExportTemporary(const QByteArray& entry) {
  if (!TemporaryName::matches(entry) || entry.endsWith(".lock")) return false;
  static const QRegularExpression exported(
      QStringLiteral("^velto-diag-\\d{4}-\\d{2}-\\d{2}T\\d{2}-\\d{2}-\\d{2}Z\\.zip$"));
  // ".<name>.velto-<hex>.tmp": the name between the leading dot and the last ".velto-".
  const QByteArray name = entry.mid(1, entry.lastIndexOf(".velto-") - 1);
  return exported.match(QString::fromLatin1(name)).hasMatch();
}

QString SupportBundle::redactLine(const QString& line, const QString& home) {
  return maskedLine(line, home, nullptr);
}

QStringList SupportBundle::redactLines(const QStringList& lines, const QString& home) {
  QStringList masked;
  masked.reserve(lines.size());
  bool insideKeyBlock = false;
  for (const QString& line : lines) {
    masked.append(maskedLine(line, home, &insideKeyBlock));
    if (isJsonLine(line)) insideKeyBlock = false;
  }
  return masked;
}

QStringList SupportBundle::keptLines(const QStringList& lines, double cutoff,
                                     const std::function<double(const QString&)>& timeOf) {
  QStringList kept;
  bool previousKept = false;
  for (const QString& line : lines) {
    const double time = timeOf(line);
    if (time >= 0) previousKept = time >= cutoff;
    if (previousKept) kept.append(line);
  }
  return kept;
}

void SupportBundle::makeBundle(const QString& destination, Completion done) {
  const DiagnosticContextService& context = env_.context;
  Snapshot snapshot;
  snapshot.manifest = {
      {QStringLiteral("bundle_type"), QStringLiteral("velto_diagnostics")},
      {QStringLiteral("generated_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
      {QStringLiteral("app_version"), context.version()},
      {QStringLiteral("app_build"), context.build()},
      {QStringLiteral("macos_version"), context.macosVersion()},
      {QStringLiteral("macos_build"), context.macosBuild()},
      {QStringLiteral("cpu_arch"), context.cpuArch()},
      {QStringLiteral("is_rosetta"), context.isRosetta()},
      {QStringLiteral("install_id"), context.installId()},
      {QStringLiteral("app_session_id"), context.appSessionId()},
      {QStringLiteral("launch_id"), context.launchId()},
  };
  const auto flag = [](const std::function<bool()>& read) { return read && read(); };
  snapshot.config = {{QStringLiteral("api_base_url_set"), flag(env_.apiBaseURLSet)},
                     {QStringLiteral("device_id_set"), flag(env_.deviceIdSet)},
                     {QStringLiteral("user_union_id_set"), flag(env_.userUnionIdSet)}};
  const auto state = [&flag](const std::function<bool()>& probe) {
    return flag(probe) ? QStringLiteral("granted") : QStringLiteral("denied");
  };
  snapshot.permissions = {{QStringLiteral("screen_recording"), state(env_.screenRecordingGranted)},
                          {QStringLiteral("accessibility"), state(env_.accessibilityGranted)}};
  snapshot.logFolder = env_.logFolder;
  snapshot.home = Paths::home();
  snapshot.cutoff = double(QDateTime::currentSecsSinceEpoch() - windowSeconds);
  runInBackground(
      BackgroundPool::blocking, this,
      [snapshot, destination] { return build(snapshot, destination); },
      [done = std::move(done)](const Outcome& outcome) { done(outcome); });
}

void SupportBundle::exportBundle(Completion done) {
  const QString folder = env_.desktopFolder ? env_.desktopFolder() : QString();
  QDir().mkpath(folder);
  makeBundle(folder + QLatin1Char('/') + exportName(QDateTime::currentDateTimeUtc()),
             std::move(done));
}

SupportBundle::Outcome SupportBundle::build(const Snapshot& snapshot, const QString& destination) {
  // The members are gathered in memory: no excerpt of the logs lies about in a folder.
  ZipArchive::Members members;
  const QDir logs(snapshot.logFolder);
  const auto excerpt = [&](const QString& name, double (*timeOf)(const QString&)) {
    const std::optional<QString> text = readUtf8(logs.filePath(name));
    if (!text) return;
    const QStringList kept = keptLines(text->split(u'\n'), snapshot.cutoff, timeOf);
    if (kept.isEmpty()) return;
    members.append({name, redactLines(kept, snapshot.home).join(u'\n').toUtf8()});
  };
  excerpt(QStringLiteral("app.log"), appLogTime);
  excerpt(QStringLiteral("de-dirod.log"), agentLogTime);
  for (const char* name : {"recent-incidents.json", "startup-state.json", "update-state.json"}) {
    const QString source = logs.filePath(QStringLiteral("diagnostics/") + QLatin1String(name));
    if (!QFileInfo(source).isFile() || QFileInfo(source).isSymLink()) continue;
    // Incident messages carry error texts and addresses: they are masked like the logs.
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) continue;
    members.append({QLatin1String(name), redactFile(file.readAll(), snapshot.home)});
  }
  members.append({QStringLiteral("manifest.json"), jsonBytes(snapshot.manifest)});
  members.append({QStringLiteral("sanitized-config.json"), jsonBytes(snapshot.config)});
  members.append({QStringLiteral("permissions-state.json"), jsonBytes(snapshot.permissions)});
  return pack(members, destination);
}

SupportBundle::Outcome SupportBundle::pack(const ZipArchive::Members& members,
                                           const QString& destination) {
  QString reason;
  const std::optional<QByteArray> bytes = ZipArchive::zipped(members, &reason);
  if (!bytes)
    return {{}, QStringLiteral("诊断包生成失败（") + reason + QStringLiteral("），原文件未修改")};
  // The app's one temporary form: a crash before the rename leaves it where the next start's
  // sweep looks (an upload stages its bundle in the private temporary folder).
  const QFileInfo target(destination);
  const QString archive =
      target.absolutePath() + u'/' +
      QFile::decodeName(TemporaryName::beside(QFile::encodeName(target.fileName())));
  const QByteArray archiveName = QFile::encodeName(archive);
  // Only this user reads what the logs hold, from the archive's first byte on.
  const int fd = ::open(archiveName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return {{},
            QStringLiteral("诊断包生成失败（") + QString::fromLocal8Bit(std::strerror(errno)) +
                QStringLiteral("），原文件未修改")};
  qsizetype written = 0;
  while (written < bytes->size()) {
    const ssize_t n = ::write(fd, bytes->constData() + written, size_t(bytes->size() - written));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += n;
  }
  const int writeErrno = written == bytes->size() ? 0 : (errno != 0 ? errno : ENOSPC);
  const bool closed = ::close(fd) == 0;
  Outcome outcome{destination, {}};
  if (writeErrno != 0 || !closed) {
    outcome.error = QStringLiteral("诊断包生成失败（") +
                    QString::fromLocal8Bit(std::strerror(writeErrno != 0 ? writeErrno : EIO)) +
                    QStringLiteral("），原文件未修改");
  } else if (std::rename(archiveName.constData(), QFile::encodeName(destination).constData()) !=
             0) {
    // rename() replaces the old file in one step, so it is never half written.
    outcome.error = QStringLiteral("诊断包生成失败：无法写入 ") + destination;
  }
  QFile::remove(archive);
  if (!outcome.ok()) outcome.path.clear();
  return outcome;
}
