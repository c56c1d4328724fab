#include "diagnostics/SupportBundle.h"

#include "core/Background.h"
#include "core/DiagnosticContextService.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStringConverter>
#include <QUuid>

#include <sys/stat.h>

#include <cstdio>
#include <utility>

namespace {

constexpr int kZipMSecs = 300'000;

QString uuidText() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A member of the bundle, whole or not at all; the folder is thrown away after packing, so
// nothing is flushed to disk.
void writeFile(const QString& path, const QByteArray& bytes) {
  replaceFileAtomically(path, bytes, {.syncToDisk = false});
}

void writeJson(const QString& path, const QJsonObject& object) {
  writeFile(path, QJsonDocument(object).toJson(QJsonDocument::Indented));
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

// Each pattern keeps its first group and masks what follows it.
const QList<QRegularExpression>& secretPatterns() {
  static const auto options = QRegularExpression::CaseInsensitiveOption;
  static const QList<QRegularExpression> patterns = {
      QRegularExpression(QString::fromUtf8(R"re((Bearer\s+)[^\s"',;}]+)re"), options),
      QRegularExpression(
          QString::fromUtf8(R"re((Authorization"?\s*[:=]\s*"?)(?!Bearer\s)[^\s"',;}]+)re"),
          options),
      QRegularExpression(QString::fromUtf8(R"re((X-Device-Token"?\s*[:=]\s*"?)[^\s"',;}]+)re"),
                         options),
      QRegularExpression(QString::fromUtf8(R"re((\b(?:access_)?token=)[^\s&"',;}]+)re"), options),
      QRegularExpression(
          QString::fromUtf8(
              R"re(("?\b(?:access[_-]?key|secret[_-]?key|api[_-]?key|plain_?key)"?\s*[:=]\s*"?)[^\s"',;}&]+)re"),
          options),
  };
  return patterns;
}

}  // namespace

struct SupportBundle::Snapshot {
  QJsonObject manifest;
  QJsonObject config;
  QJsonObject permissions;
  QString logFolder;
  QString zipProgram;
  double cutoff = 0;
};

SupportBundle::SupportBundle(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

QString SupportBundle::zipFailedText(int status) {
  return QStringLiteral("诊断包生成失败（zip 退出码 ") + QString::number(status) +
         QStringLiteral("），原文件未修改");
}

QString SupportBundle::exportName(const QDateTime& nowUtc) {
  QString stamp = nowUtc.toUTC().toString(Qt::ISODate);
  stamp.replace(u':', u'-').replace(u'.', u'-');
  return QStringLiteral("velto-diag-") + stamp + QStringLiteral(".zip");
}

QString SupportBundle::redactLine(QString line) {
  for (const QRegularExpression& pattern : secretPatterns())
    line.replace(pattern, QStringLiteral("\\1***"));
  return line;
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
  snapshot.zipProgram = env_.zipProgram;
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
  // The log excerpts are gathered where only this user can read them.
  const QString work =
      Paths::privateTempDirectory() + QStringLiteral("/velto-diagnostics-") + uuidText();
  if (!QDir().mkpath(work)) return {{}, QStringLiteral("无法创建诊断包临时目录")};
  const QDir logs(snapshot.logFolder);
  const auto excerpt = [&](const QString& name, double (*timeOf)(const QString&)) {
    const std::optional<QString> text = readUtf8(logs.filePath(name));
    if (!text) return;
    QStringList kept = keptLines(text->split(u'\n'), snapshot.cutoff, timeOf);
    if (kept.isEmpty()) return;
    for (QString& line : kept) line = redactLine(line);
    writeFile(work + QLatin1Char('/') + name, kept.join(u'\n').toUtf8());
  };
  excerpt(QStringLiteral("app.log"), appLogTime);
  excerpt(QStringLiteral("de-dirod.log"), agentLogTime);
  for (const char* name : {"recent-incidents.json", "startup-state.json", "update-state.json"}) {
    const QString source = logs.filePath(QStringLiteral("diagnostics/") + QLatin1String(name));
    if (QFileInfo(source).isFile() && !QFileInfo(source).isSymLink())
      QFile::copy(source, work + QLatin1Char('/') + QLatin1String(name));
  }
  writeJson(work + QStringLiteral("/manifest.json"), snapshot.manifest);
  writeJson(work + QStringLiteral("/sanitized-config.json"), snapshot.config);
  writeJson(work + QStringLiteral("/permissions-state.json"), snapshot.permissions);
  Outcome outcome = pack(snapshot.zipProgram, work, destination);
  QDir(work).removeRecursively();
  return outcome;
}

SupportBundle::Outcome SupportBundle::pack(const QString& program, const QString& source,
                                           const QString& destination) {
  const QString archive = QFileInfo(destination).absolutePath() +
                          QStringLiteral("/.velto-diagnostics-") + uuidText() +
                          QStringLiteral(".zip");
  QProcess zip;
  zip.setWorkingDirectory(source);
  zip.setStandardOutputFile(QProcess::nullDevice());
  zip.setStandardErrorFile(QProcess::nullDevice());
  zip.start(program, {QStringLiteral("-q"), QStringLiteral("-r"), archive, QStringLiteral(".")});
  Outcome outcome{destination, {}};
  if (!zip.waitForStarted()) {
    outcome.error =
        QStringLiteral("诊断包生成失败：无法启动 zip（") + zip.errorString() + QStringLiteral("）");
  } else {
    zip.waitForFinished(kZipMSecs);
    const int status = zip.exitStatus() == QProcess::NormalExit ? zip.exitCode() : -1;
    if (status != 0 || !QFileInfo::exists(archive)) {
      outcome.error = zipFailedText(status);
    } else {
      // The bundle holds log excerpts: private before it gets its name on the Desktop.
      ::chmod(QFile::encodeName(archive).constData(), 0600);
      // rename() replaces the old file in one step, so it is never half written.
      if (std::rename(QFile::encodeName(archive).constData(),
                      QFile::encodeName(destination).constData()) != 0)
        outcome.error = QStringLiteral("诊断包生成失败：无法写入 ") + destination;
    }
  }
  QFile::remove(archive);
  if (!outcome.ok()) outcome.path.clear();
  return outcome;
}
