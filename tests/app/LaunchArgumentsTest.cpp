// What a command line and a link ask of the app, and when leaving full screen puts the main
// window back: plain rules, as tables.
#include "app/AppLifecycle.h"
#include "app/launch/KeyringDesktop.h"
#include "app/launch/LaunchArguments.h"
#include "app/launch/MainWindowChrome.h"

#include <gtest/gtest.h>

namespace {

TEST(LaunchArguments, OnlyThePathAfterTheFirstOpenOfficeIsOpened) {
  const struct {
    QStringList arguments;
    std::optional<QString> path;
  } cases[] = {
      {{"Velto"}, std::nullopt},
      {{"Velto", "--open-office", "/d/a.docx"}, "/d/a.docx"},
      {{"Velto", "--open-office", "/a", "--open-office", "/b"}, "/a"},
      {{"Velto", "--open-office"}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LaunchArguments::officeDocument(c.arguments), c.path)
        << c.arguments.join(' ').toStdString();
}

TEST(LaunchArguments, AnOfficeLinkNeedsExactlyOnePathWithAValue) {
  const struct {
    const char* link;
    bool office;
    std::optional<QString> path;
  } cases[] = {
      {"velto://office?path=%2Fd%2Fa%20b.docx", true, "/d/a b.docx"},
      {"velto://office?path=/x&path=/y", true, std::nullopt},
      {"velto://office?other=1", true, std::nullopt},
      {"velto://office?path=", true, std::nullopt},
      {"velto://office?path", true, std::nullopt},
      {"velto://OFFICE?path=/x", false, std::nullopt},
      {"Velto://office?path=/x", false, std::nullopt},
      {"velto://session?id=1", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LaunchArguments::isOfficeLink(QString::fromUtf8(c.link)), c.office) << c.link;
    EXPECT_EQ(LaunchArguments::officeLinkPath(QString::fromUtf8(c.link)), c.path) << c.link;
  }
}

TEST(LaunchArguments, ASecondLaunchHandsOverLinksAndFilesMadeAbsolute) {
  const LaunchArguments::HandOver handed =
      LaunchArguments::handOver({"Velto", "velto://session?id=1", "report.docx", "/abs/b.pdf",
                                 "--verbose", "--open-office", "/o.pptx", "file:///home/u/c.md"},
                                "/home/u");
  EXPECT_EQ(handed.links, QStringList{"velto://session?id=1"});
  EXPECT_EQ(handed.files, (QStringList{"/home/u/report.docx", "/abs/b.pdf", "/home/u/c.md"}));
  EXPECT_EQ(handed.officeDocument, "/o.pptx");
  EXPECT_TRUE(LaunchArguments::handOver({"Velto"}, "/").isEmpty());

  // The desktop's "send to Velto": files after --send, the text after --send-text.
  const LaunchArguments::HandOver sent = LaunchArguments::handOver(
      {"Velto", "open.docx", "--send-text", "--send", "--send", "a.png", "file:///b.pdf"}, "/w");
  EXPECT_EQ(sent.files, QStringList{"/w/open.docx"});
  EXPECT_EQ(sent.sentText, "--send");
  EXPECT_EQ(sent.sentFiles, (QStringList{"/w/a.png", "/b.pdf"}));
  EXPECT_TRUE(sent.sendsSomething());
}

TEST(LaunchArguments, OnlyAFirstVersionOrHelpArgumentIsAnsweredInTheTerminal) {
  EXPECT_EQ(LaunchArguments::informationRequest({"velto", "--version"}, "1.2.3"), "Velto 1.2.3\n");
  for (const char* flag : {"--help", "-h"})
    EXPECT_TRUE(LaunchArguments::informationRequest({"velto", flag}, "1.2.3")
                    .value_or(QString())
                    .contains("--send file..."));
  for (const QStringList& other : {QStringList{"velto"}, QStringList{"velto", "a.txt", "--version"},
                                   QStringList{"velto", "--send", "--help"}})
    EXPECT_FALSE(LaunchArguments::informationRequest(other, "1.2.3"))
        << other.join(' ').toStdString();
}

TEST(LaunchArguments, AnOptionNeitherTheAppsNorQtsIsUnknown) {
  const struct {
    QStringList arguments;
    std::optional<QString> unknown;
  } cases[] = {
      {{"velto", "a.txt", "velto://office?path=/a.docx"}, std::nullopt},
      {{"velto", "--send", "a.png", "--send-text", "-x like text", "--open-office", "-b.docx"},
       std::nullopt},
      {{"velto", "-platform", "offscreen", "--style=fusion", "-reverse", "-display", ":1"},
       std::nullopt},
      {{"velto", "--bogus-opt"}, QStringLiteral("--bogus-opt")},
      {{"velto", "a.txt", "-q", "--bogus"}, QStringLiteral("-q")},
      {{"velto", "--sendx", "a.png"}, QStringLiteral("--sendx")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LaunchArguments::unknownOption(c.arguments), c.unknown)
        << c.arguments.join(' ').toStdString();
}

TEST(LaunchArguments, TheBuildIdOfAnUnexpandedVariableIsLoggedAsUnknown) {
  EXPECT_EQ(AppLifecycle::buildSHAForLog("$(VELTO_BUILD_SHA)"), "unknown");
  EXPECT_EQ(AppLifecycle::buildSHAForLog(""), "unknown");
  EXPECT_EQ(AppLifecycle::buildSHAForLog("a1b2c3d"), "a1b2c3d");
}

TEST(MainWindowChrome, LeavingFullScreenPutsBackTheFrameUnlessItIsThereOrTheReplayIsOff) {
  const QRect before(120, 80, 1280, 800);
  EXPECT_EQ(MainWindowChrome::frameText(before), "frame=(120,80,1280x800)");
  EXPECT_EQ(MainWindowChrome::frameToRestore(before, QRect(0, 0, 1920, 1080), true), before);
  EXPECT_EQ(MainWindowChrome::frameToRestore(before, QRect(0, 0, 1920, 1080), false), std::nullopt);
  EXPECT_EQ(MainWindowChrome::frameToRestore(std::nullopt, QRect(0, 0, 1920, 1080), true),
            std::nullopt);
  EXPECT_EQ(MainWindowChrome::frameToRestore(before, before, true), std::nullopt);
}

}  // namespace

// A launch on the stand-in KWallet names KDE for the keychain library alone: the desktop reads
// as KDE until the keyring loaded, then as the user's again, so what the app starts (xdg-open,
// the file manager) looks for the user's desktop tools, not KDE's.
TEST(KeyringDesktopTest, TheNamedDesktopIsLentUntilTheKeyringLoaded) {
  const std::optional<QByteArray> before =
      qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP")
          ? std::optional<QByteArray>(qgetenv("XDG_CURRENT_DESKTOP"))
          : std::nullopt;
  const struct {
    const char* name;
    std::optional<QByteArray> own;
    QByteArray wanted;  // empty: none named
    QByteArray whileLent;
  } cases[] = {
      {"no desktop of its own", std::nullopt, "KDE", "KDE"},
      {"the user's GNOME", QByteArray("GNOME"), "KDE", "KDE"},
      {"nothing named", QByteArray("XFCE"), "", "XFCE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.own)
      qputenv("XDG_CURRENT_DESKTOP", *c.own);
    else
      qunsetenv("XDG_CURRENT_DESKTOP");
    qputenv(KeyringDesktop::variable, c.wanted);
    KeyringDesktop desktop;
    EXPECT_EQ(qgetenv("XDG_CURRENT_DESKTOP"), c.whileLent);
    desktop.giveBack();
    EXPECT_EQ(qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP"), c.own.has_value());
    EXPECT_EQ(qgetenv("XDG_CURRENT_DESKTOP"), c.own.value_or(QByteArray()));
    desktop.giveBack();
    EXPECT_EQ(qgetenv("XDG_CURRENT_DESKTOP"), c.own.value_or(QByteArray()));
  }
  qunsetenv(KeyringDesktop::variable);
  if (before)
    qputenv("XDG_CURRENT_DESKTOP", *before);
  else
    qunsetenv("XDG_CURRENT_DESKTOP");
}
