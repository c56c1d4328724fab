#include "diagnostics/SupportBundle.h"

#include "core/Background.h"
#include "core/DiagnosticContextService.h"
#include "diagnostics/ZipArchive.h"
#include "platform/Paths.h"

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
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString uuidText() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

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

// Each pattern keeps its first group and masks what follows it. A secret is found by its label
// (a credential's key in either language) and masked to the end of its quoted value, or to the end
// of the line when unquoted; quotes may come escaped, since a log line is itself JSON.
const QList<QRegularExpression>& secretPatterns() {
  static const auto options = QRegularExpression::CaseInsensitiveOption;
  static const QString quote = QStringLiteral(R"re((?:\\?["'])?)re");
  // A label's own closing quote, before its colon: ASCII (maybe escaped), “”, 「」, 『』, ‘’.
  static const QString closer = QStringLiteral(R"re((?:\\?["']|[”」』’])?)re");
  static const QString value = QStringLiteral(R"re([^\s"'\\,;}&]+)re");
  // Any key naming a credential: device_token, refresh_token, X-Api-Key, passwd, pwd, code...
  // A code that names an outcome (exit_code, statusCode, http_code) is a diagnostic, not one.
  static const QString key = QStringLiteral(
      R"re((?<![A-Za-z0-9_.-])(?!(?:[A-Za-z0-9]*[_.-])*(?:exit|status|error|err|return|ret|result|response|http|reason)[_.-]?code(?![A-Za-z0-9_.-])))re"
      R"re((?:[A-Za-z0-9_.-]*(?:token|secret|passw(?:or)?d|pwd|cookie|session|ticket|code|key|auth|signature)[A-Za-z0-9_.-]*)re"
      R"re(|(?:[A-Za-z0-9]+[_.-])*(?:pass|pin|otp|sig)(?:[_.-][A-Za-z0-9]+)*(?![A-Za-z0-9])))re");
  static const QString latinKey = quote + key + closer + QStringLiteral(R"re(\s*[:=：]\s*)re");
  // A Chinese label: a one-time code (验证码, 校验码, 动态码, ...), a password, 口令, 令牌, 密钥;
  // it may be followed by 为/是 and a colon of either width.
  // A blank may stand between a label's characters ("密 码").
  static const QString label =
      QStringLiteral(
          R"re((?:(?:验\s?证|校\s?验|动\s?态|授\s?权|安\s?全|短\s?信|确\s?认|PIN)\s?码|密\s?码|口\s?令|令\s?牌|密\s?钥))re") +
      closer + QStringLiteral(R"re(\s*(?:为|是)?\s*)re");
  static const QString labelKey = label + QStringLiteral(R"re([:=：]?\s*)re");
  // A quoted value by the quote that opened it: an escaped quote (the value sits in a JSON
  // text inside a JSON line, so its own quotes are escaped twice), a plain one, a single one,
  // and the full-width pairs, which have no escapes.
  static const QString quoted[] = {
      QStringLiteral(R"re(\\")(?:\\\\(?:\\\\|\\"|[^\\"\r\n])|\\[^\\"\r\n]|[^\\"\r\n])+)re"),
      QStringLiteral(R"re(")(?:\\[^\r\n]|[^"\\\r\n])+)re"),
      QStringLiteral(R"re(\\?')(?:\\[^\r\n]|[^'\\\r\n])+)re"),
      QStringLiteral(R"re(“)[^”\r\n]+)re"),
      QStringLiteral(R"re(「)[^」\r\n]+)re"),
      QStringLiteral(R"re(『)[^』\r\n]+)re"),
      QStringLiteral(R"re(‘)[^’\r\n]+)re"),
  };
  // An unquoted value runs to the end of the line: the end of the JSON text it sits in, an
  // escaped line break, or a query's next parameter.
  static const QString unquoted =
      QStringLiteral(R"re()(?!\s|\\?["'“「『‘]))re"
                     R"re((?:(?!&[A-Za-z0-9_.-]+=|\\[nr]|\s*[,}\]]\s*(?:["{\[,}\]]|$)))re"
                     R"re((?:\\[^\r\n]|"(?!\s*(?:[,}\]:]|$))|[^"\\\r\n]))+)re");
  static const QList<QRegularExpression> patterns = [] {
    QList<QRegularExpression> list = {
        // The user part of any URL, password and all.
        QRegularExpression(QStringLiteral(R"re((//)[^/\s@"'\\?#]+(?=@))re")),
        // The whole value after Authorization, whatever its scheme; a Cookie header whole.
        QRegularExpression(QStringLiteral(R"re(((?<![A-Za-z0-9_-])(?:proxy-)?authorization)re") +
                               quote + QStringLiteral(R"re(\s*[:=]\s*)re") + quote +
                               QStringLiteral(R"re()(?:[A-Za-z][A-Za-z0-9_-]*(?:\s+|%20))?)re") +
                               value,
                           options),
        QRegularExpression(QStringLiteral(R"re(((?<![A-Za-z0-9_-])(?:set-)?cookie)re") + quote +
                               QStringLiteral(R"re(\s*[:=]\s*)re") + quote +
                               QStringLiteral(R"re()[^"'\\\r\n]+)re"),
                           options),
        QRegularExpression(QStringLiteral(R"re((\bBearer\s+))re") + value, options),
    };
    // A quoted value is masked whole, blanks and other quotes and all.
    for (const QString& prefix : {latinKey, labelKey})
      for (const QString& body : quoted)
        list.append(QRegularExpression(QStringLiteral("(") + prefix + body, options));
    list.append({
        // key=value, key: value, "key": value.
        QRegularExpression(QStringLiteral("(") + latinKey + unquoted, options),
        // After a Chinese label with a colon any text; without one only a value that starts
        // with a Latin letter, a digit or a sign, so "验证码已发送" and "密码错误" stay.
        QRegularExpression(
            QStringLiteral("(") + label + QStringLiteral(R"re([:=：]\s*)re") + unquoted, options),
        QRegularExpression(QStringLiteral("(") + label +
                               QStringLiteral(R"re((?=[!-~])(?![\\"',;:=&})\]]))re") + unquoted,
                           options),
        // Secret texts standing alone: a JSON web token, API secrets and this service's access
        // keys.
        QRegularExpression(QStringLiteral(
            R"re(()(?<![A-Za-z0-9_-])eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]*)re")),
        QRegularExpression(QStringLiteral(R"re((\bsk-)[A-Za-z0-9_-]{6,})re")),
        QRegularExpression(QStringLiteral(R"re((\btq_)[A-Za-z0-9]{4}_[A-Za-z0-9_]{6,})re")),
        // Mainland mobile numbers, with or without +86 and blanks or dashes inside.
        QRegularExpression(QStringLiteral(
            R"re(()(?<![\d.])(?:\+?86[-\s]?)?1[3-9]\d(?:[-\s]?\d{4}){2}(?![0-9A-Za-z]))re")),
        // The same in full-width digits.
        QRegularExpression(
            QStringLiteral("()(?<![０-９])(?:＋?８６)?１[３-９][０-９]{9}(?![０-９])")),
    });
    return list;
  }();
  return patterns;
}

// Where a path ends in a log line.
const QString kPathRest = QStringLiteral(R"re([^\s"'\\,;)\]}>|]*)re");

// The user's own home reads "~"; every other home folder is masked with all below it.
QString maskHomes(QString line, const QString& home) {
  static const QRegularExpression others(QStringLiteral(R"re((?<![\w.~-])/home/[^/\s"'\\]+)re") +
                                         QStringLiteral("(?:/") + kPathRest + QStringLiteral(")?"));
  static const QRegularExpression root(QStringLiteral(R"re((?<![\w.~-])/root(?=/|\s|$))re") +
                                       kPathRest);
  const QString own = QDir::cleanPath(home);
  if (!own.isEmpty() && own != QLatin1String("/")) {
    // Made once per home, not per line: a bundle masks every line of every log with it.
    thread_local QString mineFor;
    thread_local QRegularExpression mine;
    if (mineFor != own) {
      mineFor = own;
      mine = QRegularExpression(QStringLiteral(R"re((?<![\w.~-]))re") +
                                QRegularExpression::escape(own) +
                                QStringLiteral(R"re((?=[/\s"'\\,;:)\]}>|]|$))re"));
    }
    line.replace(mine, QStringLiteral("~"));
  }
  line.replace(others, QStringLiteral("/home/***"));
  // A home folder inside an address, percent-encoded.
  static const QRegularExpression encoded(QStringLiteral(R"re(%2Fhome%2F[^\s"'\\&?#]+)re"),
                                          QRegularExpression::CaseInsensitiveOption);
  line.replace(encoded, QStringLiteral("%2Fhome%2F***"));
  if (own != QLatin1String("/root")) line.replace(root, QStringLiteral("/root/***"));
  return line;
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
      it.value() =
          namesCredential(it.key()) ? QJsonValue(QStringLiteral("***")) : redactJson(*it, redact);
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
  QStringList lines = QString::fromUtf8(bytes).split(u'\n');
  for (QString& line : lines) line = redact(line);
  return lines.join(u'\n').toUtf8();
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

QString SupportBundle::redactLine(QString line, const QString& home) {
  line = maskHomes(std::move(line), home);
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
    QStringList kept = keptLines(text->split(u'\n'), snapshot.cutoff, timeOf);
    if (kept.isEmpty()) return;
    for (QString& line : kept) line = redactLine(line, snapshot.home);
    members.append({name, kept.join(u'\n').toUtf8()});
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
  const QString archive = QFileInfo(destination).absolutePath() +
                          QStringLiteral("/.velto-diagnostics-") + uuidText() +
                          QStringLiteral(".zip");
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
