// velto-demo-service: the service played from a scenario on a free loopback port, so that the
// app can be run and shown on a machine without the real one. Prints the environment that
// points the app at it, one VAR=value line each, then serves until it is stopped.
#include "DemoService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("velto-demo-service"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Local stand-in service for running Velto"));
  parser.addHelpOption();
  const QCommandLineOption scenarioOption(
      QStringLiteral("scenario"), QStringLiteral("Scenario JSON file"), QStringLiteral("file"),
      QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                      QStringLiteral(VELTO_DEMO_DEFAULT_SCENARIO)));
  parser.addOption(scenarioOption);
  const QCommandLineOption folderOption(
      QStringLiteral("folder"),
      QStringLiteral("A folder of this machine that the newest conversation is bound to"),
      QStringLiteral("path"));
  parser.addOption(folderOption);
  const QCommandLineOption stateOption(
      QStringLiteral("state"),
      QStringLiteral("A file that keeps the conversations made in the app between runs"),
      QStringLiteral("file"));
  parser.addOption(stateOption);
  const QCommandLineOption skillsOption(
      QStringLiteral("skills-folder"),
      QStringLiteral("The app's skills folder, where the skill creator's agent writes"),
      QStringLiteral("path"));
  parser.addOption(skillsOption);
  const QCommandLineOption updateOption(
      QStringLiteral("update"),
      QStringLiteral("Offer the next version as an update: \"signed\" with the demo's release key, "
                     "or \"tampered\" (its signature broken); overrides the scenario's \"update\""),
      QStringLiteral("kind"));
  parser.addOption(updateOption);
  const QCommandLineOption updatePackageOption(
      QStringLiteral("update-package"),
      QStringLiteral("The Debian package the offered update is made from, under the next "
                     "version (by default a small package holding a note)"),
      QStringLiteral("deb"));
  parser.addOption(updatePackageOption);
  parser.process(app);

  QString error;
  QJsonObject scenario = DemoService::readScenario(parser.value(scenarioOption), &error);
  if (scenario.isEmpty()) {
    std::fprintf(stderr, "velto-demo-service: %s\n", qPrintable(error));
    return 2;
  }
  if (parser.isSet(updateOption))
    scenario.insert(QStringLiteral("update"), parser.value(updateOption));
  if (parser.isSet(updatePackageOption))
    scenario.insert(QStringLiteral("update_package"),
                    QFileInfo(parser.value(updatePackageOption)).absoluteFilePath());
  // The demo's own release key, a test fixture: the app trusts its public half only because the
  // demo's environment sets it in place of the production key.
  QFile keyFile(QDir::cleanPath(QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                QStringLiteral(VELTO_DEMO_UPDATE_KEY)));
  const QByteArray updateKey = keyFile.open(QIODevice::ReadOnly) ? keyFile.readAll() : QByteArray();
  const QString folder =
      parser.isSet(folderOption) ? QDir(parser.value(folderOption)).absolutePath() : QString();
  DemoService service(scenario, folder);
  service.setUpdateKey(updateKey);
  if (parser.isSet(stateOption))
    service.setStateFile(QDir(parser.value(stateOption)).absolutePath());
  if (parser.isSet(skillsOption))
    service.setSkillsFolder(QDir(parser.value(skillsOption)).absolutePath());
  if (!service.start()) {
    std::fprintf(stderr, "velto-demo-service: cannot listen on loopback\n");
    return 1;
  }
  const QString base = service.baseURL();
  // The app's bridge answers only pages of https sites, so its hosted sites are served over TLS
  // under names the web engine is told to resolve here and whose test certificate it trusts.
  // Their bases are used by web views alone; the app's own calls stay on plain loopback.
  const int tlsPort = service.startTls();
  const auto siteBase = [&](const QString& name) {
    return tlsPort > 0 ? QStringLiteral("https://%1.velto.test").arg(name) : base;
  };
  const QString lines[] = {
      QStringLiteral("VELTO_API_BASE_URL=") + base,
      QStringLiteral("VELTO_TASK_API_BASE_URL=") + base,
      QStringLiteral("VELTO_CHAT_GATEWAY_URL=") + service.webSocketURL(),
      QStringLiteral("VELTO_DOC_WEB_BASE_URL=") + siteBase(QStringLiteral("docs")),
      QStringLiteral("VELTO_DESIGN_WEB_BASE_URL=") + siteBase(QStringLiteral("design")),
      QStringLiteral("VELTO_PROJECTS_WEB_BASE_URL=") + siteBase(QStringLiteral("projects")),
      QStringLiteral("VELTO_WEB_BASE_URL=") + siteBase(QStringLiteral("web")),
      QStringLiteral("VELTO_DEVICE_CONTROL_URL=") + base,
      QStringLiteral("VELTO_FEISHU_OPEN_BASE_URL=") + base,
      // The data-analysis dashboard, served by the scenario as a page of this service.
      QStringLiteral("VELTO_DATA_DASHBOARD_URL=") + base + QStringLiteral("/da-dashboard#/"),
      QStringLiteral("VELTO_DATA_DASHBOARD_ORIGIN=") + base + QStringLiteral("/"),
  };
  for (const QString& line : lines) std::printf("%s\n", qPrintable(line));
  if (const QString releaseKey = DemoService::updatePublicKey(updateKey); !releaseKey.isEmpty())
    std::printf("VELTO_UPDATE_RELEASE_PUBLIC_KEY=%s\n", qPrintable(releaseKey));
  if (tlsPort > 0) {
    // The app's own https calls (the update's download, the diagnostics upload) reach the
    // listener by its loopback address and trust its certificate by this pin alone.
    std::printf("VELTO_TRUSTED_LOOPBACK_SPKI=%s\n", qPrintable(DemoService::tlsCertificateSpki()));
    const QString earlier = qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS");
    std::printf(
        "QTWEBENGINE_CHROMIUM_FLAGS=%s%s--host-resolver-rules=\"MAP *.velto.test "
        "127.0.0.1:%d\" --ignore-certificate-errors-spki-list=%s\n",
        qPrintable(earlier), earlier.isEmpty() ? "" : " ", tlsPort,
        qPrintable(DemoService::tlsCertificateSpki()));
  }
  std::fflush(stdout);
  return app.exec();
}
