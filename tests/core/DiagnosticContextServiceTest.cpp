#include "core/DiagnosticContextService.h"
#include "core/Sha256.h"
#include "platform/BuildInfo.h"
#include "platform/SettingsStore.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QRegularExpression lowerUuid(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

class DiagnosticContextServiceTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  QString settingsFile = folder.path() + QStringLiteral("/settings.ini");
};

TEST_F(DiagnosticContextServiceTest, InstallIdIsMadeOnceAndKeptAcrossLaunches) {
  QString first;
  {
    SettingsStore settings(settingsFile);
    ASSERT_FALSE(settings.contains(QStringLiteral("diag.install_id")));
    DiagnosticContextService context(settings);
    first = context.installId();
    EXPECT_TRUE(lowerUuid.match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(settings.value(QStringLiteral("diag.install_id")).toString(), first);
    settings.sync();
  }
  SettingsStore settings(settingsFile);
  DiagnosticContextService second(settings);
  EXPECT_EQ(second.installId(), first);
  // Each process makes its own session and launch identifiers.
  DiagnosticContextService third(settings);
  EXPECT_NE(third.appSessionId(), second.appSessionId());
  EXPECT_NE(third.launchId(), second.launchId());
}

TEST_F(DiagnosticContextServiceTest, StoredInstallIdIsUsedUnchanged) {
  SettingsStore settings(settingsFile);
  settings.setValue(QStringLiteral("diag.install_id"), QStringLiteral("Hand Made/Id"));
  EXPECT_EQ(DiagnosticContextService(settings).installId(), QStringLiteral("Hand Made/Id"));
}

TEST_F(DiagnosticContextServiceTest, FreshContextHasTheSevenFixedLogFields) {
  SettingsStore settings(settingsFile);
  DiagnosticContextService context(settings);
  EXPECT_TRUE(lowerUuid.match(context.appSessionId()).hasMatch());
  EXPECT_TRUE(lowerUuid.match(context.launchId()).hasMatch());
  EXPECT_NE(context.appSessionId(), context.launchId());
  EXPECT_EQ(context.version(), BuildInfo::shortVersion());
  EXPECT_EQ(context.build(), BuildInfo::buildNumber());
  EXPECT_FALSE(context.macosVersion().isEmpty());
  EXPECT_EQ(context.cpuArch(), QStringLiteral("x86_64"));
  EXPECT_FALSE(context.isRosetta());

  const QMap<QString, QString> expected{
      {QStringLiteral("install_id"), context.installId()},
      {QStringLiteral("session_id"), context.appSessionId()},
      {QStringLiteral("launch_id"), context.launchId()},
      {QStringLiteral("version"), context.version()},
      {QStringLiteral("macos"), context.macosVersion()},
      {QStringLiteral("cpu_arch"), QStringLiteral("x86_64")},
      {QStringLiteral("build_channel"), QStringLiteral("release")}};
  EXPECT_EQ(context.logFields(), expected);
}

TEST_F(DiagnosticContextServiceTest, SetFieldsAppearInLogFieldsOnlyWhenSet) {
  SettingsStore settings(settingsFile);
  DiagnosticContextService context(settings);
  const QString hash = sha256HexPrefix(QStringLiteral("device-1"), 16);
  context.setDeviceIdHash(hash);
  QMap<QString, QString> fields = context.logFields();
  EXPECT_EQ(fields.size(), 8);
  EXPECT_EQ(fields.value(QStringLiteral("device_id_hash")), hash);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(hash).hasMatch());

  context.setFlowId(QStringLiteral("f"));
  context.setOperationId(QString());  // set, though empty
  context.setLaunchId(QStringLiteral("l2"));
  const QString diagId = context.ensureDiagId();
  fields = context.logFields();
  EXPECT_EQ(fields.size(), 11);
  EXPECT_EQ(fields.value(QStringLiteral("flow_id")), QStringLiteral("f"));
  EXPECT_TRUE(fields.contains(QStringLiteral("op_id")));
  EXPECT_EQ(fields.value(QStringLiteral("diag_id")), diagId);
  EXPECT_EQ(fields.value(QStringLiteral("launch_id")), QStringLiteral("l2"));

  context.setFlowId(std::nullopt);
  EXPECT_FALSE(context.logFields().contains(QStringLiteral("flow_id")));
}

TEST_F(DiagnosticContextServiceTest, DiagIdIsMadeOnceInItsForm) {
  SettingsStore settings(settingsFile);
  DiagnosticContextService context(settings);
  EXPECT_FALSE(context.diagId().has_value());
  QString seen[2];
  std::thread other([&] { seen[0] = context.ensureDiagId(); });
  seen[1] = context.ensureDiagId();
  other.join();
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(context.diagId(), seen[0]);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^d_[0-9A-F]{16}$")).match(seen[0]).hasMatch())
      << seen[0].toStdString();
  EXPECT_NE(DiagnosticContextService::newDiagId(), seen[0]);
}

TEST_F(DiagnosticContextServiceTest, ReadsAndWritesFromManyThreads) {
  SettingsStore settings(settingsFile);
  DiagnosticContextService context(settings);
  std::atomic<bool> stop = false;
  std::thread writer([&] {
    for (int i = 0; !stop; ++i) context.setFlowId(QStringLiteral("flow-%1").arg(i));
  });
  for (int i = 0; i < 20'000; ++i) {
    const QString flow = context.logFields().value(QStringLiteral("flow_id"));
    ASSERT_TRUE(flow.isEmpty() || flow.startsWith(QStringLiteral("flow-")));
  }
  stop = true;
  writer.join();
}

TEST(Sha256Test, HexOfTheDigestAndItsPrefix) {
  const QString abc =
      QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256Hex(QCryptographicHash::hash("abc", QCryptographicHash::Sha256)), abc);
  EXPECT_EQ(sha256HexPrefix(QStringLiteral("abc"), 16), abc.left(16));
  EXPECT_EQ(sha256HexPrefix(QStringLiteral("abc"), 64), abc);
  EXPECT_EQ(sha256HexPrefix(QStringLiteral("abc"), 100), abc);
  EXPECT_EQ(sha256HexPrefix(QStringLiteral("abc"), 0), QString());
  // UTF-8 bytes of the text.
  EXPECT_EQ(sha256HexPrefix(QStringLiteral("设备"), 64),
            sha256Hex(QCryptographicHash::hash(QStringLiteral("设备").toUtf8(),
                                               QCryptographicHash::Sha256)));
}

}  // namespace
