#include "platform/Paths.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QByteArray& value) : name_(name), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  ~ScopedEnv() { qputenv(name_, old_); }

 private:
  const char* name_;
  QByteArray old_;
};

TEST(Paths, FoldersLiveUnderTheTemporaryHome) {
  const QString home = temporaryHome();
  EXPECT_EQ(Paths::home(), home);
  EXPECT_EQ(Paths::configDirectory(), home + "/.corvan_client");
  EXPECT_EQ(Paths::appSupportDirectory(), home + "/.local/share/Velto");
  // The test main keeps one state folder (the log) for the whole process, in its own
  // temporary HOME.
  EXPECT_EQ(Paths::logDirectory(), qEnvironmentVariable("XDG_STATE_HOME") + "/Corvana");
  EXPECT_TRUE(Paths::logDirectory().startsWith(QDir::tempPath() + "/velto-test-"));
}

// Save panels start there; a fresh home has none yet, and the panel must not fall back to the
// working folder.
TEST(Paths, TheDownloadsFolderIsMadeWhenMissing) {
  const QString home = temporaryHome();
  ASSERT_FALSE(QFileInfo::exists(home + "/Downloads"));
  EXPECT_EQ(Paths::downloadsDirectory(), home + "/Downloads");
  EXPECT_TRUE(QFileInfo(home + "/Downloads").isDir());
}

TEST(Paths, RelativeXdgValuesAreIgnored) {
  const QString home = temporaryHome();
  ScopedEnv data("XDG_DATA_HOME", "relative/data");
  ScopedEnv state("XDG_STATE_HOME", "");
  EXPECT_EQ(Paths::appSupportDirectory(), home + "/.local/share/Velto");
  EXPECT_EQ(Paths::logDirectory(), home + "/.local/state/Corvana");
}

TEST(Paths, PrivateTempDirectoryIsOwnerOnly) {
  for (const QByteArray& runtime : {QByteArray("set"), QByteArray()}) {
    ScopedEnv env("XDG_RUNTIME_DIR",
                  runtime.isEmpty() ? QByteArray() : qgetenv("HOME") + "/runtime");
    const QString folder = Paths::privateTempDirectory();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(temporaryHome())) << folder.toStdString();
    const QFileInfo info(folder);
    EXPECT_TRUE(info.isDir());
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                    QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
  }
}

}  // namespace
