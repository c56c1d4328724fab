// What the web engine costs a user who only opens the app: the Velto program against the demo
// service loads neither the web engine nor the signed-in program for its login window, and once
// signed in the prewarm starts the engine and loads the projects and design sites.
#include "EndToEndSupport.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// The command lines of the process's descendants that are web engine processes.
QStringList launchWebEngineProcesses(qint64 pid) {
  QStringList found;
  QList<qint64> pending{pid};
  while (!pending.isEmpty()) {
    const qint64 parent = pending.takeFirst();
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
    if (!children.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& child : children.readAll().split(' ')) {
      bool ok = false;
      const qint64 childPid = child.trimmed().toLongLong(&ok);
      if (!ok) continue;
      pending.append(childPid);
      QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(childPid));
      if (!commandLine.open(QIODevice::ReadOnly)) continue;
      const QString line = QString::fromLocal8Bit(commandLine.readAll().replace('\0', ' '));
      if (line.contains(QLatin1String("QtWebEngineProcess"))) found << line;
    }
  }
  return found;
}

// Whether the process has a file of that name mapped (a library it loaded).
bool mapsFile(qint64 pid, const QString& name) {
  QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
  if (!maps.open(QIODevice::ReadOnly)) return false;
  return maps.readAll().contains(name.toUtf8());
}

QString launchWebLog(DemoAppProcess& app) {
  QFile file(app.home() + QStringLiteral("/state/Corvana/app.log"));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(EndToEndLaunchWeb, TheLoginWindowStartsNoWebEngineAndTheSignedInPrewarmDoes) {
  DemoAppProcess app;
  const QString failure = startEndToEnd(app);
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
  ASSERT_TRUE(app.waitShown("login-tabs", 30s));
  const std::optional<qint64> pid = app.programPid();
  ASSERT_TRUE(pid.has_value());

  // The engine's helpers would have started with its profile, long before the window showed;
  // a round trip through the program's main thread lets anything queued at launch run first.
  app.text(QStringLiteral("login-tabs"));
  EXPECT_EQ(launchWebEngineProcesses(*pid).join('\n').toStdString(), "");
  // Nor are the web engine and the signed-in program's code loaded before the user acts.
  for (const char* library : {"libQt6WebEngineCore.so", "libvelto-signed-in.so"})
    EXPECT_FALSE(mapsFile(*pid, QString::fromLatin1(library))) << library;

  ASSERT_TRUE(app.signIn());
  EXPECT_TRUE(mapsFile(*pid, QStringLiteral("libvelto-signed-in.so")));
  // A few seconds after the feature flags: the engine starts for the two prewarmed sites.
  EXPECT_TRUE(waitUntil([&] { return !launchWebEngineProcesses(*pid).isEmpty(); }, 40s));
  EXPECT_TRUE(waitUntil(
      [&] { return launchWebLog(app).contains(QStringLiteral("预热 projects,design")); }, 20s))
      << launchWebLog(app).right(4000).toStdString();
}

}  // namespace
