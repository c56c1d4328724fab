#include "AgentTestBed.h"

#include "agent/server/ScopedPath.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

namespace {

class ScopedPathTest : public AgentTestBed {
 protected:
  ScopedPath::Bound resolve(const QString& raw) const {
    return ScopedPath::resolveScopedPath(raw, binding(), home());
  }
  QString outsideText(const QString& canonical) const {
    return QStringLiteral("路径超出授权文件夹范围：") + canonical +
           QStringLiteral("；本会话仅允许 ") + folder() + QStringLiteral(" 内");
  }
};

TEST_F(ScopedPathTest, PathsInsideTheFolderAreAcceptedInCanonicalForm) {
  writeFile(at(QStringLiteral("notes/a.md")), "a");
  makeLink(at(QStringLiteral("notes")), at(QStringLiteral("inner-link")));
  const QString relativeHome = folder().mid(home().size() + 1);
  const struct {
    QString raw;
    QString expected;
  } cases[] = {
      {folder(), folder()},
      {at(QStringLiteral("x/new.txt")), at(QStringLiteral("x/new.txt"))},
      {QStringLiteral("notes/a.md"), at(QStringLiteral("notes/a.md"))},
      {QStringLiteral(" \tnotes/a.md\t "), at(QStringLiteral("notes/a.md"))},
      {QStringLiteral("~/") + relativeHome + QStringLiteral("/notes/a.md"),
       at(QStringLiteral("notes/a.md"))},
      {at(QStringLiteral("inner-link/a.md")), at(QStringLiteral("notes/a.md"))},
      {at(QStringLiteral("notes/./sub/../b.md")), at(QStringLiteral("notes/b.md"))},
  };
  for (const auto& c : cases) {
    const ScopedPath::Bound bound = resolve(c.raw);
    EXPECT_TRUE(bound.ok()) << c.raw.toStdString() << ": " << bound.refusal.toStdString();
    EXPECT_EQ(bound.path, c.expected) << c.raw.toStdString();
    EXPECT_EQ(bound.root, folder());
  }
}

TEST_F(ScopedPathTest, EscapesAreRefusedWithTheOutsideText) {
  const QString outside = home() + QStringLiteral("/outside-") + QFileInfo(folder()).fileName();
  writeFile(outside + QStringLiteral("/secret.txt"), "secret");
  makeLink(outside, at(QStringLiteral("link-out")));
  makeLink(QStringLiteral("../") + QFileInfo(outside).fileName(),
           at(QStringLiteral("relative-out")));
  const struct {
    QString raw;
    QString canonical;
  } cases[] = {
      {folder() + QStringLiteral("2/x"), folder() + QStringLiteral("2/x")},
      {at(QStringLiteral("../secret")), home() + QStringLiteral("/secret")},
      {QStringLiteral("../secret"), home() + QStringLiteral("/secret")},
      {QStringLiteral("/etc/passwd"), QStringLiteral("/etc/passwd")},
      {QStringLiteral("~"), home()},
      {QStringLiteral("~/.bashrc"), home() + QStringLiteral("/.bashrc")},
      {at(QStringLiteral("link-out/secret.txt")), outside + QStringLiteral("/secret.txt")},
      {at(QStringLiteral("link-out/new/file.txt")), outside + QStringLiteral("/new/file.txt")},
      {at(QStringLiteral("relative-out")), outside},
  };
  for (const auto& c : cases) {
    const ScopedPath::Bound bound = resolve(c.raw);
    EXPECT_FALSE(bound.ok()) << c.raw.toStdString();
    EXPECT_EQ(bound.refusal, outsideText(c.canonical)) << c.raw.toStdString();
  }
}

// The kernel resolves up to 40 links at once and the walk follows up to 32 more; a longer chain
// (or a loop) is refused rather than taken for the link's own place inside the folder.
TEST_F(ScopedPathTest, LinkChainsLongerThanTheLimitAndLoopsAreRefused) {
  writeFile(at(QStringLiteral("target.txt")), "t");
  QString previous = at(QStringLiteral("target.txt"));
  for (int i = 0; i < 80; ++i) {
    const QString link = at(QStringLiteral("chain%1").arg(i));
    makeLink(previous, link);
    previous = link;
  }
  makeLink(at(QStringLiteral("loop-b")), at(QStringLiteral("loop-a")));
  makeLink(at(QStringLiteral("loop-a")), at(QStringLiteral("loop-b")));

  EXPECT_TRUE(resolve(at(QStringLiteral("chain5"))).ok());
  for (const QString& raw : {at(QStringLiteral("chain79")), at(QStringLiteral("loop-a")),
                             at(QStringLiteral("loop-a/below/file.txt"))}) {
    const ScopedPath::Bound bound = resolve(raw);
    EXPECT_FALSE(bound.ok()) << raw.toStdString();
    EXPECT_TRUE(bound.refusal.startsWith(QStringLiteral("路径的符号链接层数过多：")))
        << raw.toStdString();
  }
}

TEST_F(ScopedPathTest, TheHomeScopeNeverReachesCredentialOrAppFolders) {
  // The rows name the log folder where it is without XDG_STATE_HOME, under this HOME; the
  // test main may keep the state folder elsewhere for the whole process.
  const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
  qunsetenv("XDG_STATE_HOME");
  const auto restore = qScopeGuard([&] { qputenv("XDG_STATE_HOME", stateHome); });
  const NativeFolderBinding homeScope = NativeFolderBinding::folder(QStringLiteral("~"));
  writeFile(home() + QStringLiteral("/.ssh/id_ed25519"), "key");
  const QString innocent = QStringLiteral("innocent-") + QFileInfo(folder()).fileName();
  makeLink(home() + QStringLiteral("/.ssh"), home() + QLatin1Char('/') + innocent);
  for (const QString& raw : {
           QStringLiteral("~/.ssh/id_ed25519"),
           QStringLiteral(".ssh"),
           QStringLiteral("~/") + innocent + QStringLiteral("/id_ed25519"),
           QStringLiteral("~/.gnupg/private-keys-v1.d"),
           QStringLiteral("~/.aws/credentials"),
           QStringLiteral("~/.local/share/keyrings/login.keyring"),
           QStringLiteral("~/.mozilla/firefox/profiles.ini"),
           QStringLiteral("~/.config/google-chrome/Default/Cookies"),
           QStringLiteral("~/.corvan_client/config.json"),
           QStringLiteral("~/.local/share/Velto/bridge.sock"),
           QStringLiteral("~/.local/state/Corvana/app.log"),
           QStringLiteral("~/.config/Velto/settings.ini"),
           QStringLiteral("~/.velto/file_snapshots"),
       }) {
    const ScopedPath::Bound bound = ScopedPath::resolveScopedPath(raw, homeScope, home());
    EXPECT_FALSE(bound.ok()) << raw.toStdString();
    EXPECT_TRUE(bound.refusal.startsWith(QStringLiteral("路径位于凭据或应用自身的配置目录内：")))
        << raw.toStdString() << ": " << bound.refusal.toStdString();
  }
  EXPECT_TRUE(
      ScopedPath::resolveScopedPath(QStringLiteral("~/Documents/a.txt"), homeScope, home()).ok());
  EXPECT_TRUE(
      ScopedPath::resolveScopedPath(QStringLiteral("~/.sshd-notes"), homeScope, home()).ok());
  const ScopedPath::Bound outside =
      ScopedPath::resolveScopedPath(QStringLiteral("/etc/hosts"), homeScope, home());
  EXPECT_EQ(outside.refusal, QStringLiteral("路径超出可整理范围：/etc/hosts；仅允许用户主目录 ") +
                                 home() + QStringLiteral(" 内"));
}

TEST_F(ScopedPathTest, CredentialFoldersCountInMovedXdgFoldersAndKeyringControlFoldersToo) {
  const NativeFolderBinding homeScope = NativeFolderBinding::folder(QStringLiteral("~"));
  const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", (home() + QStringLiteral("/elsewhere-config")).toUtf8());
  const auto restore = qScopeGuard([&] { qputenv("XDG_CONFIG_HOME", configHome); });
  writeFile(home() + QStringLiteral("/.cache/keyring-AB12/control"), "control");
  for (const QString& raw : {
           QStringLiteral("~/.cache/keyring-AB12/control"),
           QStringLiteral("~/.cache/keyring-new/x"),
           QStringLiteral("~/elsewhere-config/google-chrome/Default/Cookies"),
           QStringLiteral("~/elsewhere-config/gh/hosts.yml"),
           QStringLiteral("~/.config/gh/hosts.yml"),
       }) {
    const ScopedPath::Bound bound = ScopedPath::resolveScopedPath(raw, homeScope, home());
    EXPECT_TRUE(bound.refusal.startsWith(QStringLiteral("路径位于凭据或应用自身的配置目录内：")))
        << raw.toStdString() << ": " << bound.refusal.toStdString();
  }
  EXPECT_TRUE(
      ScopedPath::resolveScopedPath(QStringLiteral("~/.cache/pip/x"), homeScope, home()).ok());
  const QStringList locations = ScopedPath::protectedLocations(home());
  for (const QString& expected :
       {home() + QStringLiteral("/.cache/keyring-AB12"),
        home() + QStringLiteral("/elsewhere-config/google-chrome"),
        home() + QStringLiteral("/.config/google-chrome"), home() + QStringLiteral("/.ssh"),
        home() + QStringLiteral("/.local/share/Velto")})
    EXPECT_TRUE(locations.contains(expected)) << expected.toStdString();
}

TEST_F(ScopedPathTest, AnUnresolvedBindingRefusesEveryPathWithItsReason) {
  const NativeFolderBinding refused = NativeFolderBinding::unresolved(
      NativeFolderBinding::ScopeError::sessionUnknown, QStringLiteral("no folder for you"));
  for (const QString& raw : {folder(), QStringLiteral("a.txt"), QStringLiteral("~/a.txt")}) {
    EXPECT_EQ(ScopedPath::resolveScopedPath(raw, refused, home()).refusal,
              QStringLiteral("no folder for you"));
  }
}

TEST_F(ScopedPathTest, ATildeOfAnotherUserNeverResolvesAgainstTheWorkingFolder) {
  QDir::setCurrent(folder());
  EXPECT_FALSE(resolve(QStringLiteral("~root/x")).ok());
  EXPECT_FALSE(ScopedPath::checkPathInScope(QStringLiteral("a.txt"), binding(), home()).ok());
}

}  // namespace
