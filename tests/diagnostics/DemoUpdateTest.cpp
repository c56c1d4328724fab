// The demo's update offer as the app's updater meets it: the demo program started with its
// update switch, and an updater that knows only what the demo prints (the service's address, the
// release key, the pin of its TLS listener) checking, downloading, verifying and handing over.
#include "core/AppLogger.h"
#include "core/DiagnosticContextService.h"
#include "diagnostics/IncidentRecorder.h"
#include "diagnostics/UpdateService.h"
#include "platform/Clock.h"
#include "platform/LoopbackTlsTrust.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "support/BuildPaths.h"
#include "support/TestEnvironment.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The demo program with `--update <kind>`, and the environment it printed.
struct RunningDemo {
  explicit RunningDemo(const QString& kind) {
    process.setProgram(QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SERVICE_PROGRAM)));
    process.setArguments({QStringLiteral("--update"), kind});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
  }
  ~RunningDemo() {
    process.kill();
    process.waitForFinished();
  }

  bool printed(const QStringList& names) {
    return waitUntil([&] {
      while (process.canReadLine()) {
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0) environment.insert(line.left(equals), line.mid(equals + 1));
      }
      for (const QString& name : names)
        if (!environment.contains(name)) return false;
      return true;
    });
  }

  QProcess process;
  QHash<QString, QString> environment;
};

QString packageField(const QString& package, const QString& field) {
  QProcess dpkg;
  dpkg.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), package, field});
  dpkg.waitForFinished();
  return QString::fromUtf8(dpkg.readAllStandardOutput()).trimmed();
}

TEST(DemoUpdate, TheSignedOfferIsHandedOverAsADebianPackageAndTheTamperedOneRefused) {
  const struct {
    const char* kind;
    const char* lastCode;
  } cases[] = {{"signed", "install_started"}, {"tampered", "signature_invalid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    RunningDemo demo(QString::fromLatin1(c.kind));
    const QString key = QStringLiteral("VELTO_UPDATE_RELEASE_PUBLIC_KEY");
    const QString pin = QStringLiteral("VELTO_TRUSTED_LOOPBACK_SPKI");
    const QString api = QStringLiteral("VELTO_API_BASE_URL");
    ASSERT_TRUE(demo.printed({api, key, pin}));

    QNetworkAccessManager network;
    trustLoopbackPins(network, {demo.environment.value(pin)});
    SettingsStore defaults(Paths::configDirectory() +
                           QStringLiteral("/demo-update-%1.ini").arg(QString::fromLatin1(c.kind)));
    ManualClock clock{1'800'000'000'000};
    IncidentRecorder incidents(IncidentRecorder::defaultFile(), DiagnosticContextService::shared(),
                               AppLogger::shared(), clock);
    QStringList shown;
    UpdateService updates(UpdateService::Environment{
        .network = network,
        .defaults = defaults,
        .logger = AppLogger::shared(),
        .apiBaseURL = [&] { return demo.environment.value(api); },
        .applyCommonHeaders = {},
        .platform = QStringLiteral("linux"),
        .releasePublicKey = demo.environment.value(key),
        .currentVersion = [] { return QStringLiteral("1.2.0"); },
        .notify = {},
        .showInFileManager = [&](const QString& path) { shown.append(path); },
        .stagingFolder = [] { return Paths::privateTempDirectory(); },
    });
    updates.useIncidentRecorder(&incidents);

    updates.checkForUpdates(true);
    ASSERT_TRUE(waitUntil([&] { return updates.updateReady(); }, 20s));
    EXPECT_EQ(updates.stagedVersion(), "1.2.1");
    updates.installUpdate();
    ASSERT_TRUE(waitUntil(
        [&] {
          return !updates.isInstalling() && !updates.isRevalidating() && !updates.updateReady();
        },
        20s));
    EXPECT_EQ(incidents.recent(1).value(0).code, QString::fromLatin1(c.lastCode));
    if (QLatin1String(c.kind) == QLatin1String("signed")) {
      ASSERT_EQ(shown.size(), 1);
      EXPECT_TRUE(shown[0].endsWith(QStringLiteral("/velto_1.2.1_amd64.deb")));
      EXPECT_EQ(packageField(shown[0], QStringLiteral("Package")), "velto");
      EXPECT_EQ(packageField(shown[0], QStringLiteral("Version")), "1.2.1");
      EXPECT_EQ(updates.updateError(), std::nullopt);
    } else {
      EXPECT_TRUE(shown.isEmpty());
      EXPECT_EQ(updates.updateError(), "更新包签名校验未通过，已删除，不会打开");
    }
  }
}

}  // namespace
