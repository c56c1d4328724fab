#include "FakeSettingsPortal.h"
#include "platform/PortalSystemAppearance.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

QVariant wrapped(const QVariant& value, int times) {
  QVariant result = value;
  for (int i = 0; i < times; ++i) result = QVariant::fromValue(QDBusVariant(result));
  return result;
}

TEST(PortalSystemAppearanceTest, ReadsTheColourSchemeOfEveryPortalVersion) {
  const struct {
    QVariant value;
    std::optional<bool> dark;
  } cases[] = {
      {uint(1), true},
      {uint(0), false},  // no preference
      {uint(2), false},  // prefers light
      {uint(7), false},  // unknown values count as no preference
      {QStringLiteral("1"), std::nullopt},
      {QVariant(), std::nullopt},
  };
  for (const auto& c : cases) {
    // ReadOne answers the value; Read answers it inside one or, on older portals, two variants.
    for (int times : {0, 1, 2})
      EXPECT_EQ(PortalSystemAppearance::prefersDarkFromValue(wrapped(c.value, times)), c.dark)
          << c.value.toString().toStdString() << " wrapped " << times;
  }
}

TEST(PortalSystemAppearanceTest, ReadsReducedMotion) {
  EXPECT_EQ(PortalSystemAppearance::reduceMotionFromValue(wrapped(uint(1), 1)), true);
  EXPECT_EQ(PortalSystemAppearance::reduceMotionFromValue(wrapped(uint(0), 1)), false);
  EXPECT_EQ(PortalSystemAppearance::reduceMotionFromValue(wrapped(true, 1)), std::nullopt);
}

// A private message bus with the fake portal on it.
class PortalOnTestBus : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(bus.start(), QString());
    ASSERT_TRUE(portal.serve(bus.address()));
  }

  void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("client")); }

  QDBusConnection client() {
    return QDBusConnection::connectToBus(bus.address(), QStringLiteral("client"));
  }

  PrivateBus bus;
  FakeSettingsPortal portal;
};

TEST_F(PortalOnTestBus, ReadsThePreferencesAndFollowsTheirChanges) {
  portal.setValue(QStringLiteral("color-scheme"), 1);
  PortalSystemAppearance appearance(client());
  QSignalSpy changed(&appearance, &SystemAppearance::changed);
  ASSERT_TRUE(waitUntil([&] { return appearance.prefersDark(); }));
  EXPECT_FALSE(appearance.reduceMotion());

  portal.change(QStringLiteral("color-scheme"), 2);
  ASSERT_TRUE(waitUntil([&] { return !appearance.prefersDark(); }));
  portal.change(QStringLiteral("reduced-motion"), 1);
  ASSERT_TRUE(waitUntil([&] { return appearance.reduceMotion(); }));
  EXPECT_EQ(changed.count(), 3);

  // A value announced again, and "no preference" after "light", are no change; signals arrive
  // in order, so once the last one is seen the two before it have been handled.
  portal.change(QStringLiteral("reduced-motion"), 1);
  portal.change(QStringLiteral("color-scheme"), 0);
  portal.change(QStringLiteral("color-scheme"), 1);
  ASSERT_TRUE(waitUntil([&] { return appearance.prefersDark(); }));
  EXPECT_EQ(changed.count(), 4);
}

TEST_F(PortalOnTestBus, ReadsTheWindowButtonLayoutAndFollowsItsChanges) {
  portal.setButtonLayout(QStringLiteral("close,minimize:appmenu"));
  PortalSystemAppearance appearance(client());
  ASSERT_TRUE(waitUntil([&] { return !appearance.windowButtonLayout().isEmpty(); }));
  EXPECT_EQ(appearance.windowButtonLayout(), QStringLiteral("close,minimize:appmenu"));
  portal.changeButtonLayout(QStringLiteral("appmenu:close"));
  ASSERT_TRUE(waitUntil([&] { return appearance.windowButtonLayout() == "appmenu:close"; }));
}

TEST(PortalSystemAppearanceTest, WithoutASessionBusTheDesktopIsLight) {
  // The test process runs without a session bus address, as on a headless machine.
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
    GTEST_SKIP() << "a session bus is present";
  PortalSystemAppearance appearance;
  EXPECT_FALSE(appearance.prefersDark());
  EXPECT_FALSE(appearance.reduceMotion());
}

}  // namespace
