#include "support/DemoAppProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTest>

#include <unistd.h>
#include <csignal>

using namespace std::chrono_literals;

namespace {

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return QTest::qWaitFor(done, int(timeout.count()));
}

}  // namespace

DemoAppProcess::DemoAppProcess() {
  folder_ = home_.filePath(QStringLiteral("folder"));
  // VELTO_E2E_KEEP keeps the program's HOME (its logs and settings) for a look after a failure.
  if (qEnvironmentVariableIsSet("VELTO_E2E_KEEP")) {
    home_.setAutoRemove(false);
    qInfo("program HOME kept: %s", qPrintable(home_.path()));
  }
}

DemoAppProcess::~DemoAppProcess() {
  stop();
}

QString DemoAppProcess::start(const QString& program, const QString& serviceProgram,
                              const QStringList& extraEnvironment,
                              const QStringList& serviceArguments) {
  if (!home_.isValid() || !QDir().mkpath(folder_)) return QStringLiteral("no temporary folder");
  QFile readme(folder_ + QStringLiteral("/README.md"));
  if (!readme.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write README.md");
  readme.write("# 演示文件夹\n\n这里的文件供演示使用。\n");
  readme.close();

  service_.setProgram(serviceProgram);
  service_.setArguments(QStringList{QStringLiteral("--folder"), folder_, QStringLiteral("--state"),
                                    home_.filePath(QStringLiteral("demo-sessions.json"))} +
                        serviceArguments);
  service_.start();
  if (!service_.waitForStarted()) return QStringLiteral("the demo service did not start");
  QStringList lines;
  if (!waitUntil(
          [&] {
            while (service_.canReadLine())
              lines.append(QString::fromUtf8(service_.readLine()).trimmed());
            return lines.size() >= 9;
          },
          10s))
    return QStringLiteral("the demo service printed no addresses");

  // The demo's folder counts as bound on this computer, as `scripts/run --demo` records it.
  const QString data = home_.filePath(QStringLiteral("data/Velto"));
  QDir().mkpath(data);
  QFile record(data + QStringLiteral("/bound_folders.json"));
  if (!record.open(QIODevice::WriteOnly) ||
      !record.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
    return QStringLiteral("cannot write the record of bound folders");
  record.write(QJsonDocument(QJsonObject{{QStringLiteral("folders"),
                                          QJsonArray{QFileInfo(folder_).canonicalFilePath()}}})
                   .toJson(QJsonDocument::Compact));
  record.close();

  // The demo's own profile: the native chat column instead of the web chat. The pattern
  // centre's entry too, as the demo's launcher sets it (a stored boolean). As that launcher
  // does, a relaunch sets them again and keeps every other setting of the profile.
  const QString config = home_.filePath(QStringLiteral("config/Velto"));
  QDir().mkpath(config);
  QFile settings(config + QStringLiteral("/settings.ini"));
  QList<QByteArray> kept;
  if (settings.open(QIODevice::ReadOnly)) {
    for (const QByteArray& line : settings.readAll().split('\n'))
      if (!line.isEmpty() && line != "[General]" && !line.startsWith("web_chat_native_fallback=") &&
          !line.startsWith("sidebar_show_pattern="))
        kept.append(line);
    settings.close();
  }
  if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return QStringLiteral("cannot write the settings");
  settings.write(
      "[General]\nweb_chat_native_fallback=true\n"
      "sidebar_show_pattern=@Variant(\\0\\0\\0\\x1\\x1)\n");
  // The rest of [General] first, then the other sections as they were.
  for (const QByteArray& line : kept) settings.write(line + '\n');
  settings.close();

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString& line : lines + extraEnvironment)
    environment.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
  environment.insert(QStringLiteral("HOME"), home_.path());
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.filePath(QStringLiteral("config")));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
  environment.insert(QStringLiteral("XDG_STATE_HOME"), home_.filePath(QStringLiteral("state")));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  const QString socketPath = home_.filePath(QStringLiteral("automation.sock"));
  environment.insert(QStringLiteral("VELTO_AUTOMATION_SOCKET"), socketPath);
  app_.setProcessEnvironment(environment);
  app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  app_.setStandardOutputFile(QProcess::nullDevice());
  // A private session bus, so that the sign-in never reaches a real keyring; it starts no
  // service of its own accord, so no desktop keyring daemon comes up on it to ask for a password.
  const QString busConfig = home_.filePath(QStringLiteral("session-bus.conf"));
  QFile bus(busConfig);
  if (!bus.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write the bus configuration");
  bus.write(
      "<busconfig><type>session</type><keep_umask/><listen>unix:tmpdir=/tmp</listen>"
      "<auth>EXTERNAL</auth><policy context=\"default\">"
      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
      "<allow own=\"*\"/></policy></busconfig>\n");
  bus.close();
  app_.setProgram(QStringLiteral("dbus-run-session"));
  app_.setArguments({QStringLiteral("--config-file=") + busConfig, QStringLiteral("--"), program});
  app_.start();
  if (!app_.waitForStarted()) return QStringLiteral("the program did not start");
  const bool connected = waitUntil(
      [&] {
        if (socket_.state() == QLocalSocket::ConnectedState) return true;
        socket_.abort();
        socket_.connectToServer(socketPath);
        return socket_.waitForConnected(200);
      },
      30s);
  return connected ? QString() : QStringLiteral("the program's test hook did not answer");
}

void DemoAppProcess::stop() {
  // The bus launcher does not pass its signal on, so the program itself is asked to quit.
  if (socket_.state() == QLocalSocket::ConnectedState) {
    if (const std::optional<qint64> pid = programPid()) ::kill(pid_t(*pid), SIGTERM);
  }
  socket_.abort();
  app_.waitForFinished(10000);
  for (QProcess* process : {&app_, &service_}) {
    if (process->state() == QProcess::NotRunning) continue;
    process->terminate();
    if (!process->waitForFinished(10000)) process->kill();
    process->waitForFinished(5000);
  }
}

bool DemoAppProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (app_.state() == QProcess::NotRunning) return true;
  if (!app_.waitForFinished(int(timeout.count()))) return false;
  socket_.abort();
  return true;
}

std::optional<int> DemoAppProcess::exitCode() const {
  if (app_.state() != QProcess::NotRunning || app_.exitStatus() != QProcess::NormalExit)
    return std::nullopt;
  return app_.exitCode();
}

QJsonObject DemoAppProcess::ask(const QJsonObject& request) {
  // Each request is numbered and its answer repeats the number: an answer that came after an
  // earlier request stopped waiting is skipped here.
  QJsonObject numbered = request;
  numbered.insert("id", ++asked_);
  socket_.write(QJsonDocument(numbered).toJson(QJsonDocument::Compact) + '\n');
  socket_.flush();
  QJsonObject answer;
  waitUntil(
      [&] {
        while (socket_.canReadLine()) {
          QJsonObject line = QJsonDocument::fromJson(socket_.readLine()).object();
          if (line.value("id").toInteger() != asked_) continue;
          line.remove("id");
          answer = line;
          return true;
        }
        return false;
      },
      10s);
  return answer;
}

bool DemoAppProcess::waitShown(const QString& name, std::chrono::milliseconds timeout) {
  return waitUntil(
      [&] {
        const QJsonObject found = ask({{"command", "find"}, {"name", name}});
        return found.value("visible").toBool() && found.value("enabled").toBool();
      },
      timeout);
}

bool DemoAppProcess::waitSettled(const QString& name, std::chrono::milliseconds timeout) {
  return waitUntil(
      [&] {
        const QJsonObject found = ask({{"command", "find"}, {"name", name}});
        return found.value("found").toBool() && !found.value("animating").toBool();
      },
      timeout);
}

bool DemoAppProcess::click(const QString& name, double x) {
  return ask({{"command", "click"}, {"name", name}, {"x", x}}).value("ok").toBool();
}

bool DemoAppProcess::type(const QString& name, const QString& text) {
  return ask({{"command", "type"}, {"name", name}, {"text", text}}).value("ok").toBool();
}

bool DemoAppProcess::key(const QString& name, const QString& key) {
  return ask({{"command", "key"}, {"name", name}, {"key", key}}).value("ok").toBool();
}

bool DemoAppProcess::scroll(const QString& name, int steps) {
  return ask({{"command", "scroll"}, {"name", name}, {"steps", steps}}).value("atTop").toBool();
}

QString DemoAppProcess::text(const QString& name) {
  return ask({{"command", "text"}, {"name", name}}).value("text").toString();
}

bool DemoAppProcess::waitText(const QString& name, const QString& part,
                              std::chrono::milliseconds timeout, std::chrono::milliseconds every) {
  QElapsedTimer sinceAsked;
  return waitUntil(
      [&] {
        if (sinceAsked.isValid() && sinceAsked.elapsed() < every.count()) return false;
        sinceAsked.start();
        return text(name).contains(part);
      },
      timeout);
}

bool DemoAppProcess::grab(const QString& path, const QString& name) {
  return ask({{"command", "grab"}, {"path", path}, {"name", name}}).value("ok").toBool();
}

std::optional<qint64> DemoAppProcess::programPid() {
  const QJsonObject reply = ask({{"command", "pid"}});
  if (!reply.value("ok").toBool()) return std::nullopt;
  return qint64(reply.value("pid").toDouble());
}

bool DemoAppProcess::signIn() {
  return waitShown("login-tabs", 30s) && click("login-tabs", 0.25) &&
         waitShown("phone-field", 15s) && type("phone-field", "13800138000") &&
         click("send-code-button") && waitShown("code-field", 15s) &&
         type("code-field", "123456") && key("code-field", "Return") &&
         waitShown("tenant-picker", 20s) && click("confirm-button") &&
         waitShown("composer-editor", 20s);
}

std::optional<long long> processPssKiB(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.startsWith("Pss:")) continue;
    return line.mid(4).trimmed().split(' ').value(0).toLongLong();
  }
  return std::nullopt;
}

std::optional<long long> processCpuMs(qint64 pid) {
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray stat = file.readAll();
  // The fields after the command name, which may hold spaces, start after its ')'.
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return std::nullopt;
  const long long ticks = fields.at(11).toLongLong() + fields.at(12).toLongLong();
  return ticks * 1000 / sysconf(_SC_CLK_TCK);
}
