// The device identity of the sign-in requests: the fingerprint from the machine id, and the
// stored one that stands in for it and that the QR-code login always sends.
#include "platform/MachineIdentity.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSysInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

const QRegularExpression kUpperUuid(
    QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
const QRegularExpression kLowerSha256Hex(QStringLiteral("^[0-9a-f]{64}$"));

class StoredFingerprint : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.isValid()); }

  QString settingsPath() const { return folder.filePath(QStringLiteral("settings.ini")); }

  QString writeMachineId(const QByteArray& id) const {
    QFile file(folder.filePath(QStringLiteral("machine-id")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(id);
    return file.fileName();
  }

  QTemporaryDir folder;
};

TEST_F(StoredFingerprint, IsMadeOnceAndKeptAcrossLaunches) {
  QString first;
  {
    SettingsStore settings(settingsPath());
    first = MachineIdentity::storedFingerprint(settings);
    EXPECT_TRUE(kUpperUuid.match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(settings.value(MachineIdentity::hardwareFingerprintKey).toString(), first);
    EXPECT_EQ(MachineIdentity::storedFingerprint(settings), first);
    settings.sync();
  }
  // The next launch reads the same file.
  SettingsStore relaunched(settingsPath());
  EXPECT_EQ(MachineIdentity::storedFingerprint(relaunched), first);
  // Without a machine id the serial-based fingerprint is the stored one too.
  EXPECT_EQ(MachineIdentity::hardwareFingerprint(folder.filePath(QStringLiteral("no-machine-id")),
                                                 relaunched),
            first);
}

TEST_F(StoredFingerprint, AValueAlreadyStoredIsReturnedUnchangedWhateverItsForm) {
  for (const QString& stored :
       {QStringLiteral("not-a-uuid"), QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"),
        QString()}) {
    SettingsStore settings(settingsPath());
    settings.setValue(MachineIdentity::hardwareFingerprintKey, stored);
    EXPECT_EQ(MachineIdentity::storedFingerprint(settings), stored) << stored.toStdString();
    EXPECT_EQ(
        MachineIdentity::hardwareFingerprint(folder.filePath(QStringLiteral("absent")), settings),
        stored);
  }
}

TEST_F(StoredFingerprint, DiffersFromTheFingerprintOfAReadableMachineId) {
  SettingsStore settings(settingsPath());
  const QString machineId = writeMachineId("0123456789abcdef0123456789abcdef\n");
  const QString fromMachine = MachineIdentity::hardwareFingerprint(machineId, settings);
  EXPECT_TRUE(kLowerSha256Hex.match(fromMachine).hasMatch()) << fromMachine.toStdString();
  EXPECT_EQ(MachineIdentity::hardwareFingerprint(machineId, settings), fromMachine);
  const QString stored = MachineIdentity::storedFingerprint(settings);
  EXPECT_TRUE(kUpperUuid.match(stored).hasMatch());
  EXPECT_NE(stored, fromMachine);
  // Making the stored one does not change what the machine id gives.
  EXPECT_EQ(MachineIdentity::hardwareFingerprint(machineId, settings), fromMachine);
}

}  // namespace

namespace {

TEST(ComputerName, IsThePrettyHostNameTrimmedElseTheHostName) {
  const struct {
    const char* pretty;
    const char* host;
    const char* name;
  } cases[] = {
      {"Studio 的 Mac", "studio", "Studio 的 Mac"},
      {"  Studio \n", "studio", "Studio"},
      {"", "studio", "studio"},
      {" \t", "studio", "studio"},
      {"", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MachineIdentity::computerName(QString::fromUtf8(c.pretty), QString::fromUtf8(c.host)),
              QString::fromUtf8(c.name))
        << c.pretty;
}

TEST(ComputerName, TheFetchAnswersOnTheContextsThreadWithANameEvenWithoutHostnamed) {
  QObject context;
  std::optional<QString> name;
  MachineIdentity::fetchComputerName(&context, [&name](const QString& value) { name = value; });
  EXPECT_FALSE(name.has_value());  // never inside the call
  QDeadlineTimer deadline(5000);
  while (!name && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(name.has_value());
  // The container has no hostnamed: the host name stands in; a desktop gives its pretty name.
  EXPECT_FALSE(name->isEmpty() && !QSysInfo::machineHostName().isEmpty());
}

}  // namespace
