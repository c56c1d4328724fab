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

#include <QDir>
#include <QFile>
#include <QHash>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The demo program with `--update <kind>`, and the environment it printed.
struct RunningDemo {
  explicit RunningDemo(const QString& kind, const QStringList& more = {}) {
    process.setProgram(QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SERVICE_PROGRAM)));
    process.setArguments(QStringList{QStringLiteral("--update"), kind} + more);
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

QString run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  process.waitForFinished();
  return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

struct Offer {
  QString kind;
  QString lastCode;
  QStringList demoArguments;
};

// Checks for the demo's update, installs it and gives the package handed over, if any.
QString handOver(const Offer& offer) {
  const QString kind = offer.kind;
  RunningDemo demo(kind, offer.demoArguments);
  const QString key = QStringLiteral("VELTO_UPDATE_RELEASE_PUBLIC_KEY");
  const QString pin = QStringLiteral("VELTO_TRUSTED_LOOPBACK_SPKI");
  const QString api = QStringLiteral("VELTO_API_BASE_URL");
  if (!demo.printed({api, key, pin})) {
    ADD_FAILURE() << "the demo printed no environment";
    return {};
  }

  QNetworkAccessManager network;
  trustLoopbackPins(network, {demo.environment.value(pin)});
  SettingsStore defaults(Paths::configDirectory() +
                         QStringLiteral("/demo-update-%1.ini").arg(kind));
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
      .showInFileManager =
          [&](const QString& path, std::function<void(bool)> answered) {
            shown.append(path);
            answered(true);
          },
      .stagingFolder = [] { return Paths::privateTempDirectory(); },
  });
  updates.useIncidentRecorder(&incidents);

  updates.checkForUpdates(true);
  if (!waitUntil([&] { return updates.updateReady(); }, 20s)) {
    ADD_FAILURE() << "no update staged";
    return {};
  }
  EXPECT_EQ(updates.stagedVersion(), "1.2.1");
  updates.installUpdate();
  EXPECT_TRUE(waitUntil(
      [&] {
        return !updates.isInstalling() && !updates.isRevalidating() && !updates.updateReady();
      },
      20s));
  EXPECT_EQ(incidents.recent(1).value(0).code, offer.lastCode);
  if (kind == QLatin1String("signed")) {
    if (shown.size() != 1) {
      ADD_FAILURE() << "handed over " << shown.size() << " packages";
      return {};
    }
    EXPECT_TRUE(shown[0].endsWith(QStringLiteral("/velto_1.2.1_amd64.deb")));
    EXPECT_EQ(packageField(shown[0], QStringLiteral("Package")), "velto");
    EXPECT_EQ(packageField(shown[0], QStringLiteral("Version")), "1.2.1");
    EXPECT_EQ(updates.updateError(), std::nullopt);
    return shown[0];
  }
  EXPECT_TRUE(shown.isEmpty());
  EXPECT_EQ(updates.updateError(), "更新包签名校验未通过，已删除，不会打开");
  return {};
}

TEST(DemoUpdate, TheSignedOfferIsHandedOverAsADebianPackageAndTheTamperedOneRefused) {
  EXPECT_FALSE(handOver({"signed", "install_started", {}}).isEmpty());
  EXPECT_TRUE(handOver({"tampered", "signature_invalid", {}}).isEmpty());
}

// Given the program's own package, the demo offers that package under the next version, its
// files and the rest of its control as they were. VELTO_TEST_UPDATE_PACKAGE names the package
// scripts/package built (scripts/test-package sets it); without it a small one stands in.
TEST(DemoUpdate, TheOfferIsMadeFromTheGivenPackage) {
  QTemporaryDir folder;
  QString base = qEnvironmentVariable("VELTO_TEST_UPDATE_PACKAGE");
  if (base.isEmpty()) {
    const QString root = folder.filePath(QStringLiteral("root"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/DEBIAN")));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/usr/bin")));
    QFile control(root + QStringLiteral("/DEBIAN/control"));
    ASSERT_TRUE(control.open(QIODevice::WriteOnly));
    control.write(
        "Package: velto\nVersion: 1.2.0\nArchitecture: amd64\n"
        "Maintainer: Velto <velto@velto.test>\nDepends: bubblewrap\n"
        "Description: Velto\n The program.\n");
    control.close();
    QFile program(root + QStringLiteral("/usr/bin/velto"));
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\n");
    program.close();
    base = folder.filePath(QStringLiteral("velto_1.2.0_amd64.deb"));
    ASSERT_FALSE(run(QStringLiteral("dpkg-deb"),
                     {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), root, base})
                     .isNull());
  }

  const QString handed =
      handOver({"signed", "install_started", {QStringLiteral("--update-package"), base}});
  ASSERT_FALSE(handed.isEmpty());
  EXPECT_EQ(packageField(handed, QStringLiteral("Depends")),
            packageField(base, QStringLiteral("Depends")));
  EXPECT_TRUE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), handed})
                  .contains(QStringLiteral("./usr/bin/velto")));
}

}  // namespace
