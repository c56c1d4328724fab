// The native-messaging manifests and the allowed extension ids, in a temporary home.
#include "BridgeRig.h"
#include "support/BuildPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

QString manifestIn(const BridgeRig& rig, const char* browser) {
  return rig.folder() + "/.config/" + browser +
         "/NativeMessagingHosts/cn.velto.browser_bridge.json";
}

QJsonObject readManifest(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

const QString kSecondID = QStringLiteral("ponmlkjihgfedcbaponmlkjihgfedcba");

}  // namespace

TEST(BrowserBridgeManifests, WrittenForEachInstalledBrowserWithTheAllowedOrigins) {
  BridgeRig rig;
  QDir().mkpath(rig.folder() + "/.config/google-chrome");
  QDir().mkpath(rig.folder() + "/.config/chromium");
  BrowserBridgeService& bridge = rig.service();

  const auto saved =
      bridge.setExtensionIDs({"  " + kTestExtensionID.toUpper() + "\n", "", kSecondID});
  ASSERT_FALSE(saved.failure) << saved.failure->description.toStdString();
  EXPECT_EQ(saved.stored, (QStringList{kTestExtensionID, kSecondID}));
  const QJsonObject manifest = readManifest(manifestIn(rig, "google-chrome"));
  EXPECT_EQ(
      manifest,
      (QJsonObject{
          {"name", "cn.velto.browser_bridge"},
          {"description", "Velto Browser Operator bridge"},
          {"path", QFileInfo(QString::fromStdString(velto::test::buildPath(VELTO_BRIDGE_HOST_PATH)))
                       .absoluteFilePath()},
          {"type", "stdio"},
          {"allowed_origins", QJsonArray{"chrome-extension://" + kTestExtensionID + "/",
                                         "chrome-extension://" + kSecondID + "/"}},
      }));
  EXPECT_EQ(readManifest(manifestIn(rig, "chromium")), manifest);
  EXPECT_FALSE(QFileInfo::exists(rig.folder() + "/.config/microsoft-edge"));
  QCoreApplication::processEvents();
  EXPECT_EQ(bridge.extensionIDs(), (QStringList{kTestExtensionID, kSecondID}));

  // A malformed id changes nothing.
  for (const QString& bad :
       {QString(31, 'a'), QString(33, 'a'), QString(31, 'a') + "q", QString(31, 'a') + "1"}) {
    SCOPED_TRACE(bad.toStdString());
    const auto refused = bridge.setExtensionIDs({kTestExtensionID, bad});
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->code, 3);
    EXPECT_EQ(refused.failure->description, "扩展 ID 格式不对：" + bad + "（应为 32 个 a–p 字母）");
    EXPECT_EQ(bridge.configuredExtensionIDs(), (QStringList{kTestExtensionID, kSecondID}));
    EXPECT_EQ(readManifest(manifestIn(rig, "chromium")), manifest);
  }

  // An empty list is a list: no extension may start the host, and the manifests go.
  const auto cleared = bridge.setExtensionIDs({" ", ""});
  EXPECT_FALSE(cleared.failure);
  EXPECT_TRUE(bridge.configuredExtensionIDs().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(manifestIn(rig, "google-chrome")));
  EXPECT_FALSE(QFileInfo::exists(manifestIn(rig, "chromium")));
  QCoreApplication::processEvents();
  EXPECT_TRUE(bridge.extensionIDs().isEmpty());
  rig.destroyService();
  rig.options().bundledExtensionIDs = QStringList{kSecondID};
  EXPECT_TRUE(rig.service().configuredExtensionIDs().isEmpty());
}

TEST(BrowserBridgeManifests, ConfiguredIDsComeFromThePreferenceThenTheBuildThenTheDefault) {
  BridgeRig rig;
  EXPECT_EQ(rig.service().configuredExtensionIDs(), QStringList{kTestExtensionID});
  rig.destroyService();
  rig.options().bundledExtensionIDs = QStringList{kSecondID};
  EXPECT_EQ(rig.service().configuredExtensionIDs(), QStringList{kSecondID});
  EXPECT_EQ(rig.service().extensionIDs(), QStringList{kSecondID});
  rig.settings().setValue("BrowserBridgeExtensionIDs", QStringList{kTestExtensionID});
  EXPECT_EQ(rig.service().configuredExtensionIDs(), QStringList{kTestExtensionID});
}

TEST(BrowserBridgeManifests, StoredIDsAreCheckedAsTheyAreReadAndBadOnesDropped) {
  BridgeRig rig;
  rig.options().bundledExtensionIDs = QStringList{kSecondID};
  const QString bad = QStringLiteral("*/\", \"x");
  const struct {
    const char* name;
    QStringList stored;
    QStringList expected;
  } cases[] = {
      {"a bad id among good ones is dropped",
       {bad, " " + kTestExtensionID.toUpper()},
       {kTestExtensionID}},
      {"only bad ids: the build's", {bad, QString(31, 'a')}, {kSecondID}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig.destroyService();
    rig.settings().setValue("BrowserBridgeExtensionIDs", c.stored);
    EXPECT_EQ(rig.service().configuredExtensionIDs(), c.expected);
    EXPECT_EQ(rig.service().extensionIDs(), c.expected);
    for (const QString& origin : rig.service().allowedOrigins())
      EXPECT_FALSE(origin.contains(bad)) << origin.toStdString();
  }
}

TEST(BrowserBridgeManifests, OnlyEdgeInstalledGetsOnlyEdgesManifestAndAMissingHostWritesNothing) {
  BridgeRig rig;
  QDir().mkpath(rig.folder() + "/.config/microsoft-edge");
  EXPECT_FALSE(rig.service().installManifests());
  EXPECT_TRUE(QFileInfo::exists(manifestIn(rig, "microsoft-edge")));
  EXPECT_EQ(rig.service().manifestDirectories(),
            QStringList{rig.folder() + "/.config/microsoft-edge/NativeMessagingHosts"});

  QFile::remove(manifestIn(rig, "microsoft-edge"));
  rig.destroyService();
  rig.options().hostProgram.clear();
  const auto failure = rig.service().installManifests();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, 1);
  EXPECT_EQ(failure->description, "App bundle 里找不到 velto-bridge-host");
  EXPECT_FALSE(QFileInfo::exists(manifestIn(rig, "microsoft-edge")));
}
