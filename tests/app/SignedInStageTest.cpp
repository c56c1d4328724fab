// The launch's loading of the signed-in program when its module is missing or is not one: the
// program never starts, and the reason is said once.
#include "AppServicesTestBed.h"

#include "app/launch/SignedInStage.h"
#include "support/BuildPaths.h"

#include <QDir>
#include <QFileInfo>

namespace {

class SignedInStageTest : public AppServicesTestBed {};

TEST_F(SignedInStageTest, AModuleThatDoesNotLoadOrHasNoEntryFailsOnceWithItsReason) {
  AppServices& app = makeServices();
  const DeploymentSettings deployment = DeploymentSettings::pointingAt(fake.baseURL());
  const QString programFolder =
      QFileInfo(QString::fromStdString(velto::test::buildPath(VELTO_APP_PATH))).absolutePath();
  struct Case {
    QString module;
    QString reason;
  };
  const QList<Case> cases = {
      {QDir::temp().filePath(QStringLiteral("no-such-module.so")),
       QStringLiteral("程序模块无法加载")},
      // The launch's own library loads but has no entry.
      {programFolder + QStringLiteral("/libvelto-launch.so"), QStringLiteral("程序模块缺少入口")},
  };
  for (const Case& c : cases) {
    SignedInStage stage({app.login(), deployment, {}, {}}, c.module);
    QStringList reasons;
    QObject::connect(&stage, &SignedInStage::failed,
                     [&reasons](const QString& reason) { reasons << reason; });
    EXPECT_FALSE(stage.enter()) << c.module.toStdString();
    EXPECT_FALSE(stage.enter());
    stage.enterSoon();
    QCoreApplication::processEvents();
    EXPECT_EQ(stage.program(), nullptr);
    ASSERT_EQ(reasons.size(), 1) << c.module.toStdString();
    EXPECT_TRUE(reasons.front().startsWith(c.reason)) << reasons.front().toStdString();
  }
}

}  // namespace
