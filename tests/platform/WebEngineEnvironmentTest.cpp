// The colour scheme handed to the web engine through its command-line variable: set, changed,
// beside the user's own switches, and never over Blink settings the user gave.
#include "platform/WebEngineEnvironment.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

TEST(WebEngineEnvironment, TheColourSchemeJoinsTheEngineSwitchesAndFollowsTheLastTheme) {
  const QByteArray variable = "QTWEBENGINE_CHROMIUM_FLAGS";
  const QByteArray saved = qgetenv(variable.constData());
  const struct {
    const char* before;
    bool dark;
    const char* after;
  } cases[] = {
      {"", true, "--blink-settings=preferredColorScheme=0"},
      {"--process-per-site", false, "--process-per-site --blink-settings=preferredColorScheme=1"},
      {"--blink-settings=preferredColorScheme=0 --process-per-site", false,
       "--process-per-site --blink-settings=preferredColorScheme=1"},
      {"--no-sandbox  --process-per-site", true,
       "--no-sandbox --process-per-site --blink-settings=preferredColorScheme=0"},
      {"--blink-settings=forceDarkModeEnabled=true", false,
       "--blink-settings=forceDarkModeEnabled=true"},
  };
  for (const auto& c : cases) {
    qputenv(variable.constData(), c.before);
    WebEngineEnvironment::preferColorScheme(c.dark);
    EXPECT_EQ(qgetenv(variable.constData()), QByteArray(c.after)) << c.before;
  }
  qputenv(variable.constData(), saved);
}

}  // namespace
