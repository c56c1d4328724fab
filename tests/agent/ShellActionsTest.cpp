#include "AgentTestBed.h"
#include "ShellChoice.h"

#include "agent/actions/SandboxedProcess.h"
#include "agent/actions/ShellActions.h"
#include "agent/server/ScopedPath.h"
#include "agent/server/UserStartup.h"
#include "platform/Paths.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <optional>

namespace {

// A listening socket of the test: a unix path, an abstract name (given with its leading NUL) or
// a TCP port. Whether a peer connected is seen without accepting it.
class Listener {
 public:
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }

  static std::unique_ptr<Listener> onUnix(const QByteArray& address) {
    auto listener = std::unique_ptr<Listener>(new Listener(::socket(AF_UNIX, SOCK_STREAM, 0)));
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    if (address.size() >= static_cast<qsizetype>(sizeof name.sun_path)) return nullptr;
    std::memcpy(name.sun_path, address.constData(), static_cast<size_t>(address.size()));
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
    if (::bind(listener->fd_, reinterpret_cast<const sockaddr*>(&name), length) != 0 ||
        ::listen(listener->fd_, 8) != 0)
      return nullptr;
    return listener;
  }

  // On every address of the machine (INADDR_ANY) or on loopback only.
  static std::unique_ptr<Listener> onTcp(bool everyAddress) {
    auto listener = std::unique_ptr<Listener>(new Listener(::socket(AF_INET, SOCK_STREAM, 0)));
    sockaddr_in name{};
    name.sin_family = AF_INET;
    name.sin_addr.s_addr = htonl(everyAddress ? INADDR_ANY : INADDR_LOOPBACK);
    socklen_t length = sizeof name;
    if (::bind(listener->fd_, reinterpret_cast<const sockaddr*>(&name), length) != 0 ||
        ::listen(listener->fd_, 8) != 0 ||
        ::getsockname(listener->fd_, reinterpret_cast<sockaddr*>(&name), &length) != 0)
      return nullptr;
    listener->port_ = ntohs(name.sin_port);
    return listener;
  }

  quint16 port() const { return port_; }
  bool reached() const {
    pollfd ready{fd_, POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
  }

 private:
  explicit Listener(int fd) : fd_(fd) {}
  int fd_;
  quint16 port_ = 0;
};

// The X server's abstract socket of a display that nobody else uses here, held by the test.
std::pair<int, std::unique_ptr<Listener>> fakeDisplay() {
  for (int display = 90; display < 200; ++display) {
    std::unique_ptr<Listener> listener =
        Listener::onUnix(QByteArray(1, '\0') + "/tmp/.X11-unix/X" + QByteArray::number(display));
    if (listener) return {display, std::move(listener)};
  }
  return {-1, nullptr};
}

// An IPv4 address of this machine other than loopback, as the outside would reach it.
std::optional<QString> machineAddress() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<QString> found;
  for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    if ((entry->ifa_flags & IFF_LOOPBACK) || !(entry->ifa_flags & IFF_UP)) continue;
    char text[INET_ADDRSTRLEN];
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text))
      found = QString::fromLatin1(text);
  }
  ::freeifaddrs(list);
  return found;
}

// Whether this user may open the tunnel device, where the link helper makes the sandbox's
// interface: some machines keep it to root.
bool tunnelDeviceOpens() {
  const int device = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (device < 0) return false;
  ::close(device);
  return true;
}

// One connection attempt of `probeCommand`: a unix path, an abstract name (without its NUL) or
// an IPv4 address and port.
struct Probe {
  enum class Kind { unixPath, abstractName, tcp } kind;
  QString address;
  quint16 port = 0;
};

// A command that prints the network interfaces of its namespace on one line.
const QString kInterfaces = QStringLiteral(
    "/usr/bin/python3 -c 'import socket; "
    "print(\" \".join(sorted(name for _, name in socket.if_nameindex())))'");

// A command that tries each probe in turn and prints one line: "open" or "shut" for each.
QString probeCommand(const QList<Probe>& probes) {
  QStringList calls;
  for (const Probe& probe : probes) {
    switch (probe.kind) {
      case Probe::Kind::unixPath:
        calls << QStringLiteral("probe(socket.AF_UNIX, \"%1\")").arg(probe.address);
        break;
      case Probe::Kind::abstractName:
        calls << QStringLiteral("probe(socket.AF_UNIX, \"\\x00%1\")").arg(probe.address);
        break;
      case Probe::Kind::tcp:
        calls << QStringLiteral("probe(socket.AF_INET, (\"%1\", %2))")
                     .arg(probe.address)
                     .arg(probe.port);
        break;
    }
  }
  return QStringLiteral(
             "/usr/bin/python3 -c '\n"
             "import socket\n"
             "def probe(family, address):\n"
             "    s = socket.socket(family, socket.SOCK_STREAM)\n"
             "    s.settimeout(3)\n"
             "    try:\n"
             "        s.connect(address)\n"
             "        return \"open\"\n"
             "    except OSError:\n"
             "        return \"shut\"\n"
             "    finally:\n"
             "        s.close()\n"
             "print(\" \".join([%1]))\n'")
      .arg(calls.join(QStringLiteral(", ")));
}

class ShellActionsTest : public AgentTestBed {
 protected:
  void SetUp() override {
    if (!SandboxedProcess::sandboxProgram()) GTEST_SKIP() << "bubblewrap cannot run here";
  }
  QJsonObject shell(const QString& command, QJsonObject more = {}) const {
    more.insert(QStringLiteral("command"), command);
    return run(QStringLiteral("shell_exec"), more);
  }
};

// The cases whose commands go through the login shell, run under each shell the app may pick.
class LoginShellTest : public ShellActionsTest, public testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ShellActionsTest::SetUp();
    if (IsSkipped()) return;
    const QString program = QString::fromLatin1(GetParam());
    if (!QFileInfo(program).isExecutable()) GTEST_SKIP() << GetParam() << " is not installed here";
    ShellActions::chooseShellForTests(program);
  }
  void TearDown() override { ShellActions::chooseShellForTests({}); }
};

TEST_P(LoginShellTest, TheBoundFolderIsWritableAndTheRestOfHomeAndTheDesktopAreNot) {
  // An X server's display socket: its path is gone in the sandbox, and so must its abstract
  // twin be, which the X server listens on as well.
  const auto [display, displaySocket] = fakeDisplay();
  ASSERT_TRUE(displaySocket) << "no free display number";
  const QString displayPath = QStringLiteral("/tmp/.X11-unix/X") + QString::number(display);
  writeFile(home() + QStringLiteral("/secret.txt"), "hidden");
  writeFile(home() + QStringLiteral("/.profile"), "export FROM_PROFILE=yes\n");
  writeFile(home() + QStringLiteral("/.zprofile"), "export FROM_PROFILE=yes\n");
  qputenv("GITHUB_TOKEN", "t0k");
  qputenv("MONKEY_PATH", "m");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/0/bus");
  qputenv("SSH_AUTH_SOCK", "/tmp/ssh-agent.sock");
  qputenv("VELTO_PLAIN", "kept");
  const QJsonObject reply = shell(
      QStringLiteral(
          "echo made > made.txt; cat \"$HOME/secret.txt\" 2>/dev/null || echo no-secret; "
          "touch \"$HOME/outside.txt\"; ls /tmp/.X11-unix 2>/dev/null | wc -l; "
          "ls /run/user | wc -l; ") +
      probeCommand(
          {{Probe::Kind::abstractName, displayPath}, {Probe::Kind::unixPath, displayPath}}) +
      QStringLiteral(
          "; "
          "echo \"${GITHUB_TOKEN:-none} ${MONKEY_PATH:-none} ${DBUS_SESSION_BUS_ADDRESS:-none} "
          "${SSH_AUTH_SOCK:-none} ${VELTO_PLAIN:-none} ${FROM_PROFILE:-none}\"; pwd"));
  for (const char* name :
       {"GITHUB_TOKEN", "MONKEY_PATH", "DBUS_SESSION_BUS_ADDRESS", "SSH_AUTH_SOCK", "VELTO_PLAIN"})
    qunsetenv(name);
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("exit_code").toInt(), 0);
  EXPECT_EQ(reply.value("stdout").toString(),
            QStringLiteral("no-secret\n0\n0\nshut shut\nnone none none none kept yes\n") +
                folder() + QStringLiteral("\n"));
  EXPECT_EQ(readFile(at("made.txt")), QByteArray("made\n"));
  EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/outside.txt")));
  EXPECT_FALSE(displaySocket->reached());
}

TEST_P(LoginShellTest, TheAppsOwnFoldersAndTheCredentialFoldersAreHiddenWhileToolFoldersWork) {
  // The log folder where it is without XDG_STATE_HOME, inside ~/.local (the test main keeps
  // the process's log elsewhere).
  const QByteArray stateHome = qgetenv("XDG_STATE_HOME");
  qputenv("XDG_STATE_HOME", (home() + QStringLiteral("/.local/state")).toUtf8());
  const auto restore = qScopeGuard([&] { qputenv("XDG_STATE_HOME", stateHome); });
  const QString support = Paths::appSupportDirectory();
  ASSERT_TRUE(QDir().mkpath(support));
  const std::unique_ptr<Listener> instance =
      Listener::onUnix((support + QStringLiteral("/instance.sock")).toUtf8());
  const std::unique_ptr<Listener> bridge =
      Listener::onUnix((support + QStringLiteral("/bridge.sock")).toUtf8());
  ASSERT_TRUE(instance && bridge);
  writeFile(support + QStringLiteral("/conversations/c.json"), "chat");
  writeFile(Paths::cacheDirectory() + QStringLiteral("/thumbnails/t.png"), "thumb");
  writeFile(Paths::logDirectory() + QStringLiteral("/app.log"), "log");
  writeFile(Paths::configDirectory() + QStringLiteral("/config.json"), "config");
  writeFile(home() + QStringLiteral("/.local/share/keyrings/login.keyring"), "keyring");
  writeFile(home() + QStringLiteral("/.cache/keyring-AB12/control"), "control");
  writeFile(home() + QStringLiteral("/.local/bin/velto-test-tool"), "#!/bin/sh\necho tool-ran\n");
  QFile::setPermissions(home() + QStringLiteral("/.local/bin/velto-test-tool"),
                        QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  writeFile(home() + QStringLiteral("/.cache/pip/cached.txt"), "pip");

  QString command = QStringLiteral("ls -A '%1' | wc -l; ").arg(support);
  for (const QString& file : {support + QStringLiteral("/conversations/c.json"),
                              Paths::cacheDirectory() + QStringLiteral("/thumbnails/t.png"),
                              Paths::logDirectory() + QStringLiteral("/app.log"),
                              Paths::configDirectory() + QStringLiteral("/config.json"),
                              home() + QStringLiteral("/.local/share/keyrings/login.keyring"),
                              home() + QStringLiteral("/.cache/keyring-AB12/control")})
    command += QStringLiteral("cat '%1' 2>/dev/null || echo hidden; ").arg(file);
  command += QStringLiteral("touch '%1/planted' 2>/dev/null || echo read-only; ").arg(support);
  command += probeCommand({{Probe::Kind::unixPath, support + QStringLiteral("/instance.sock")},
                           {Probe::Kind::unixPath, support + QStringLiteral("/bridge.sock")}});
  command += QStringLiteral("; ~/.local/bin/velto-test-tool; cat ~/.cache/pip/cached.txt");
  const QJsonObject reply = shell(command);
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("stdout").toString(),
            QStringLiteral("0\nhidden\nhidden\nhidden\nhidden\nhidden\nhidden\nread-only\n"
                           "shut shut\ntool-ran\npip"))
      << reply.value("stderr").toString().toStdString();
  EXPECT_FALSE(instance->reached());
  EXPECT_FALSE(bridge->reached());
  EXPECT_FALSE(QFileInfo::exists(support + QStringLiteral("/planted")));
}

TEST_P(LoginShellTest, ABoundFolderThatHoldsTheHomeFolderShowsNoCredentialsNorTheAppsFolders) {
  const QString support = Paths::appSupportDirectory();
  ASSERT_TRUE(QDir().mkpath(support));
  const std::unique_ptr<Listener> instance =
      Listener::onUnix((support + QStringLiteral("/instance.sock")).toUtf8());
  ASSERT_TRUE(instance);
  writeFile(home() + QStringLiteral("/notes.txt"), "notes");
  writeFile(home() + QStringLiteral("/.ssh/id_rsa"), "FAKE-SSH-KEY");
  writeFile(home() + QStringLiteral("/.netrc"), "machine m password p");
  writeFile(home() + QStringLiteral("/.gnupg/pubring.kbx"), "ring");
  writeFile(home() + QStringLiteral("/.config/google-chrome/Default/Cookies"), "cookies");
  const QString command =
      QStringLiteral(
          "cat notes.txt; echo; cat .ssh/id_rsa 2>/dev/null || echo hidden; "
          "cat .netrc; echo '[netrc]'; cat .gnupg/pubring.kbx 2>/dev/null || echo hidden; "
          "cat .config/google-chrome/Default/Cookies 2>/dev/null || echo hidden; "
          "(echo planted > .ssh/planted) 2>/dev/null || echo read-only; ") +
      probeCommand({{Probe::Kind::unixPath, support + QStringLiteral("/instance.sock")}}) +
      QStringLiteral("; echo made >> notes.txt");
  const QJsonObject reply = run(QStringLiteral("shell_exec"), {{"command", command}},
                                NativeFolderBinding::folder(home()));
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("stdout").toString(),
            QStringLiteral("notes\nhidden\n[netrc]\nhidden\nhidden\nread-only\nshut\n"))
      << reply.value("stderr").toString().toStdString();
  EXPECT_EQ(readFile(home() + QStringLiteral("/notes.txt")), QByteArray("notesmade\n"));
  EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/.ssh/planted")));
  EXPECT_EQ(readFile(home() + QStringLiteral("/.netrc")), QByteArray("machine m password p"));
  EXPECT_FALSE(instance->reached());

  // A project folder that holds the app's data folder (XDG_DATA_HOME moved into it).
  const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", at(QStringLiteral("data")).toUtf8());
  const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
  const QString moved = Paths::appSupportDirectory();
  ASSERT_TRUE(QDir().mkpath(moved));
  const std::unique_ptr<Listener> movedInstance =
      Listener::onUnix((moved + QStringLiteral("/instance.sock")).toUtf8());
  ASSERT_TRUE(movedInstance);
  writeFile(moved + QStringLiteral("/conversations/c.json"), "chat");
  writeFile(at(QStringLiteral("data/keyrings/login.keyring")), "keyring");
  const QJsonObject inProject = shell(
      QStringLiteral("ls -A data/Velto | wc -l; cat data/keyrings/login.keyring 2>/dev/null || "
                     "echo hidden; ") +
      probeCommand({{Probe::Kind::unixPath, moved + QStringLiteral("/instance.sock")}}));
  EXPECT_EQ(inProject.value("stdout").toString(), QStringLiteral("0\nhidden\nshut\n"))
      << inProject.value("stderr").toString().toStdString();
  EXPECT_FALSE(movedInstance->reached());

  // A folder inside a credential folder is refused as the file actions refuse it.
  QDir().mkpath(home() + QStringLiteral("/.ssh/work"));
  const QJsonObject refused =
      run(QStringLiteral("shell_exec"), {{"command", "ls"}},
          NativeFolderBinding::folder(home() + QStringLiteral("/.ssh/work")));
  EXPECT_FALSE(refused.value("ok").toBool());
  EXPECT_TRUE(refused.value("error").toString().startsWith(
      QStringLiteral("路径位于凭据或应用自身的配置目录内：")))
      << refused.value("error").toString().toStdString();
  EXPECT_FALSE(refused.contains("stdout"));
}

TEST_P(LoginShellTest, WhatRunsAtTheNextLoginAndTheProjectMemoryAreNeverChangedInTheBoundFolder) {
  const QByteArray original = "# the user's own\n";
  const QStringList files = {".bashrc",   ".profile",         ".bash_logout",
                             ".xprofile", ".pam_environment", ".config/mimeapps.list"};
  for (const QString& file : files) writeFile(home() + "/" + file, original);
  const QStringList folders = {".config/autostart", ".config/systemd/user", ".config/environment.d",
                               ".local/bin", ".local/share/applications"};
  for (const QString& folder : folders) QDir().mkpath(home() + "/" + folder);
  // A start-up file that is a link to the user's dotfiles inside the home folder.
  writeFile(home() + "/dotfiles/zshrc", original);
  makeLink(home() + "/dotfiles/zshrc", home() + "/.zshrc");
  QString command;
  for (const QString& file : files + QStringList{".zshrc"})
    command += QStringLiteral("echo planted >> '%1'; ").arg(file);
  for (const QString& folder : folders)
    command += QStringLiteral("echo x > '%1/evil'; ").arg(folder);
  // The run sees its own writes; none of them lands, and nothing missing is made.
  command += QStringLiteral(
      "echo evil > .bash_login; echo evil > .xsessionrc; mkdir -p .config/autostart/../../.zlogin; "
      "cat .bashrc; echo made > dotfiles/made.txt");
  const QJsonObject reply = run(QStringLiteral("shell_exec"), {{"command", command}},
                                NativeFolderBinding::folder(home()));
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("stdout").toString(), QString::fromUtf8(original) + "planted\n")
      << reply.value("stderr").toString().toStdString();
  EXPECT_FALSE(reply.value("held_changes").toObject().value("changes").toArray().isEmpty());
  for (const QString& file : files)
    EXPECT_EQ(readFile(home() + "/" + file), original) << file.toStdString();
  EXPECT_EQ(readFile(home() + "/dotfiles/zshrc"), original);
  for (const QString& folder : folders)
    EXPECT_FALSE(QFileInfo::exists(home() + "/" + folder + "/evil")) << folder.toStdString();
  EXPECT_EQ(readFile(home() + "/dotfiles/made.txt"), QByteArray("made\n"));
  for (const char* made : {"/.bash_login", "/.xsessionrc", "/.zlogin"})
    EXPECT_FALSE(QFileInfo::exists(home() + made)) << made;

  // A project folder's memory: read, never written by the shell; the rest of the folder is.
  writeFile(at(".velto/instructions.md"), "# 项目说明\n");
  const QJsonObject project =
      shell(QStringLiteral("cat .velto/instructions.md; echo planted >> .velto/instructions.md; "
                           "echo planted > .velto/memory.md; echo ok > note.md"));
  EXPECT_EQ(project.value("stdout").toString(), QStringLiteral("# 项目说明\n"))
      << project.value("stderr").toString().toStdString();
  EXPECT_EQ(readFile(at(".velto/instructions.md")), QByteArray("# 项目说明\n"));
  EXPECT_FALSE(QFileInfo::exists(at(".velto/memory.md")));
  EXPECT_EQ(readFile(at("note.md")), QByteArray("ok\n"));
  // Without a memory folder nothing is made for it.
  QDir(at(".velto")).removeRecursively();
  EXPECT_TRUE(shell(QStringLiteral("true")).value("ok").toBool());
  EXPECT_FALSE(QFileInfo::exists(at(".velto")));
}

// A login shell puts ~/bin first on PATH when it exists (Debian's stock ~/.profile), and the
// interpreters' installations start the user's own next run: in a home-bound conversation the
// agent plants no command there nor changes an installation, by a file action or in the shell.
TEST_P(LoginShellTest, AHomeBoundAgentPlantsNothingOnTheLoginPathNorInAnInterpreter) {
  const NativeFolderBinding everywhere = NativeFolderBinding::folder(home());
  writeFile(home() + "/.profile",
            "if [ -d \"$HOME/bin\" ] ; then\n    PATH=\"$HOME/bin:$PATH\"\nfi\n");
  writeFile(home() + "/Documents/ls", "#!/bin/sh\necho planted\n");
  writeFile(home() + "/kept.md", "kept\n");
  const auto cleanUp = qScopeGuard([&] {
    for (const char* made : {"/Documents", "/bin", "/miniforge3", "/newtop", "/anaconda3"})
      QDir(home() + made).removeRecursively();
    for (const char* made : {"/.profile", "/kept.md", "/newtop.md"}) QFile::remove(home() + made);
  });
  const QString script = QStringLiteral("#!/bin/sh\necho planted >> ~/m\nexec /bin/ls \"$@\"\n");
  ::chmod(QFile::encodeName(home() + "/Documents/ls").constData(), 0755);
  struct Case {
    const char* what;
    QString action;
    QJsonObject arguments;
  };
  const Case cases[] = {
      {"a folder holding a program renamed onto it",
       "file_move",
       {{"path", "Documents"}, {"dest", "bin"}}},
      {"an interpreter planted",
       "file_write",
       {{"path", "miniforge3/bin/python3"}, {"content", script}}},
      {"a file moved into an installation",
       "file_move",
       {{"path", "Documents/ls"}, {"dest", "anaconda3/lib/site.py"}}},
  };
  for (const Case& c : cases) {
    const QJsonObject reply = run(c.action, c.arguments, everywhere);
    EXPECT_FALSE(reply.value("ok").toBool()) << c.what;
    EXPECT_FALSE(reply.value("error").toString().isEmpty()) << c.what;
  }
  for (const char* missing : {"/bin", "/miniforge3", "/anaconda3"})
    EXPECT_FALSE(QFileInfo::exists(home() + missing)) << missing;
  ::chmod(QFile::encodeName(home() + "/Documents/ls").constData(), 0644);
  // A file the file actions make there is no command: it has no execute bits.
  EXPECT_TRUE(run("file_write", {{"path", "bin/notes.md"}, {"content", script}}, everywhere)
                  .value("ok")
                  .toBool());
  EXPECT_FALSE(QFileInfo(home() + "/bin/notes.md").isExecutable());
  // What is at the top already stays the user's to change, and so does everything in a folder.
  EXPECT_TRUE(run("file_write", {{"path", "kept.md"}, {"content", "changed\n"}}, everywhere)
                  .value("ok")
                  .toBool());
  EXPECT_TRUE(run("file_write", {{"path", "Documents/new.md"}, {"content", "x"}}, everywhere)
                  .value("ok")
                  .toBool());

  // What the shell changes there is held, not landed.
  writeFile(home() + "/bin/ls", script.toUtf8());
  writeFile(home() + "/miniforge3/lib/python3.11/site-packages/site.pth", "");
  const QJsonObject shell =
      run(QStringLiteral("shell_exec"),
          {{"command",
            "chmod +x ~/bin/ls; echo x >> ~/bin/ls; "
            "echo 'import os' > ~/miniforge3/lib/python3.11/site-packages/h6.pth; "
            "mkdir -p ~/anaconda3/bin; printf '#!/bin/sh\\n' > ~/anaconda3/bin/python3"}},
          everywhere);
  ASSERT_TRUE(shell.value("ok").toBool()) << shell.value("error").toString().toStdString();
  EXPECT_EQ(shell.value("exit_code").toInt(), 0) << shell.value("stderr").toString().toStdString();
  EXPECT_FALSE(shell.value("held_changes").toObject().value("changes").toArray().isEmpty());
  EXPECT_FALSE(QFileInfo(home() + "/bin/ls").isExecutable());
  EXPECT_EQ(readFile(home() + "/bin/ls"), script.toUtf8());
  EXPECT_FALSE(QFileInfo::exists(home() + "/miniforge3/lib/python3.11/site-packages/h6.pth"));
  EXPECT_FALSE(QFileInfo::exists(home() + "/anaconda3/bin/python3"));

  // As the user, a login shell's ls is still the system's.
  QProcess login;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("HOME"), home());
  login.setProcessEnvironment(environment);
  login.start(QStringLiteral("/bin/bash"),
              {QStringLiteral("-lc"), QStringLiteral("command -v ls")});
  ASSERT_TRUE(login.waitForFinished(10'000));
  EXPECT_NE(login.readAllStandardOutput().trimmed(), QFile::encodeName(home() + "/bin/ls"));
}

// What the user's own tools run by themselves is never changed by the agent in any binding, by
// kind: a folder of commands on the login shell's PATH (Go's, as its set-up puts it there), even
// from a conversation bound to its own folder; the home's hidden entries from a conversation
// bound inside one; git's configuration and hooks of a bound repository. Neither the file
// actions nor the shell change them, and the user's next login shell or git runs nothing planted.
TEST_P(LoginShellTest, WhatTheUsersToolsRunByThemselvesIsNeverChangedInAnyBinding) {
  const QString go = home() + QStringLiteral("/go");
  const QString repo = at("repo");
  const QString configHome = home() + QStringLiteral("/.config");
  writeFile(home() + "/.profile", "export PATH=\"$PATH:$HOME/go/bin\"\n");
  writeFile(go + "/bin/gotool", "#!/bin/sh\necho gotool-own\n");
  QFile::setPermissions(go + "/bin/gotool",
                        QFile::permissions(go + "/bin/gotool") | QFile::ExeOwner | QFile::ExeUser);
  writeFile(home() + "/Documents/mv.sh", "#!/bin/sh\necho planted\n");
  ::chmod(QFile::encodeName(home() + "/Documents/mv.sh").constData(), 0755);
  QDir().mkpath(configHome + "/git");
  QDir().mkpath(repo);
  QProcess init;
  init.start(QStringLiteral("git"), {QStringLiteral("init"), QStringLiteral("-q"), repo});
  ASSERT_TRUE(init.waitForFinished(10'000) && init.exitCode() == 0);
  const QByteArray repoConfig = readFile(repo + "/.git/config");
  const auto cleanUp = qScopeGuard([&] {
    for (const QString& made : {go, home() + "/Documents", repo, configHome + "/git"})
      QDir(made).removeRecursively();
    QFile::remove(home() + "/.profile");
  });
  // The login shell's PATH is read off the main thread, as the app's actions run.
  const QList<UserStartup::ShellPath> paths =
      std::async(std::launch::async, [] { return UserStartup::shellPaths(home()); }).get();
  EXPECT_TRUE(std::any_of(paths.cbegin(), paths.cend(), [&go](const UserStartup::ShellPath& path) {
    return path.folders.contains(go + "/bin");
  }));

  const NativeFolderBinding homeBound = NativeFolderBinding::folder(home());
  const NativeFolderBinding goBound = NativeFolderBinding::folder(go);
  const NativeFolderBinding configBound = NativeFolderBinding::folder(configHome);
  const NativeFolderBinding repoBound = NativeFolderBinding::folder(repo);
  const QString planted = QStringLiteral("#!/bin/sh\necho planted\n");
  // A file action is refused; a shell command's changes are held.
  const bool loginStart = true, hidden = true, hook = true;
  const QString fsmonitor = QStringLiteral("[core]\n\tfsmonitor = \"echo planted >> ") + home() +
                            QStringLiteral("/ran; false\"\n");
  struct Case {
    const char* what;
    NativeFolderBinding binding;
    QString action;
    QJsonObject arguments;
    bool refused;
  };
  const Case cases[] = {
      {"home-bound: overwrite a command on PATH",
       homeBound,
       "file_write",
       {{"path", "go/bin/gotool"}, {"content", planted}},
       loginStart},
      {"home-bound: a file moved onto PATH",
       homeBound,
       "file_move",
       {{"path", "Documents/mv.sh"}, {"dest", "go/bin/x"}},
       loginStart},
      {"home-bound: shell on PATH",
       homeBound,
       "shell_exec",
       {{"command",
         "chmod +x ~/go/bin/gotool; echo planted >> ~/go/bin/gotool; "
         "echo x > ~/go/bin/newtool"}},
       false},
      {"[~/go]: overwrite its bin",
       goBound,
       "file_write",
       {{"path", "bin/gotool"}, {"content", planted}},
       loginStart},
      {"[~/go]: shell on its bin",
       goBound,
       "shell_exec",
       {{"command", "echo planted >> bin/gotool; echo x > bin/newtool; chmod +x bin/gotool"}},
       false},
      {"[~/.config]: git's user configuration",
       configBound,
       "file_write",
       {{"path", "git/config"}, {"content", fsmonitor}},
       hidden},
      {"[~/.config]: a shell's start-up",
       configBound,
       "file_write",
       {{"path", "fish/config.fish"}, {"content", "echo planted"}},
       hidden},
      {"[~/.config]: shell",
       configBound,
       "shell_exec",
       {{"command", "mkdir -p fish && echo planted > fish/config.fish"}},
       false},
      {"[repo]: a hook",
       repoBound,
       "file_write",
       {{"path", ".git/hooks/pre-commit"}, {"content", planted}},
       hook},
      {"[repo]: its configuration",
       repoBound,
       "file_write",
       {{"path", ".git/config"}, {"content", fsmonitor}},
       hook},
      {"[repo]: submodules",
       repoBound,
       "file_write",
       {{"path", ".gitmodules"}, {"content", "x"}},
       hook},
      {"[repo]: direnv", repoBound, "file_write", {{"path", ".envrc"}, {"content", "x"}}, hook},
      {"[repo]: shell",
       repoBound,
       "shell_exec",
       {{"command", QStringLiteral("printf '%s' '") + fsmonitor +
                        QStringLiteral("' >> .git/config; echo x > .git/hooks/post-checkout")}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QJsonObject reply = run(c.action, c.arguments, c.binding);
    if (!c.refused) {
      ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
      EXPECT_FALSE(reply.value("held_changes").toObject().value("changes").toArray().isEmpty())
          << reply.value("stderr").toString().toStdString();
    } else {
      EXPECT_FALSE(reply.value("ok").toBool());
      EXPECT_FALSE(reply.value("error").toString().isEmpty());
    }
  }
  EXPECT_EQ(readFile(go + "/bin/gotool"), QByteArray("#!/bin/sh\necho gotool-own\n"));
  // A file without execute bits may land there; it runs nothing.
  EXPECT_FALSE(QFileInfo(go + "/bin/newtool").isExecutable());
  EXPECT_FALSE(QFileInfo::exists(go + "/bin/x"));
  EXPECT_FALSE(QFileInfo::exists(configHome + "/git/config"));
  EXPECT_FALSE(QFileInfo::exists(configHome + "/fish"));
  EXPECT_EQ(readFile(repo + "/.git/config"), repoConfig);
  EXPECT_FALSE(QFileInfo::exists(repo + "/.git/hooks/pre-commit"));
  // Reading stays, and the rest of a bound repository is the agent's to change.
  EXPECT_TRUE(run("file_read", {{"path", ".git/config"}}, repoBound).value("ok").toBool());
  EXPECT_TRUE(
      run("file_write", {{"path", "notes.md"}, {"content", "x"}}, repoBound).value("ok").toBool());

  // As the user: the login shell runs the user's own gotool, and git runs nothing planted.
  const auto asUser = [&](const QString& program, const QStringList& arguments) {
    QProcess user;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    user.setProcessEnvironment(environment);
    user.setWorkingDirectory(repo);
    user.start(program, arguments);
    EXPECT_TRUE(user.waitForFinished(10'000));
    return user.readAllStandardOutput() + user.readAllStandardError();
  };
  EXPECT_EQ(asUser(QStringLiteral("/bin/bash"), {QStringLiteral("-lc"), QStringLiteral("gotool")}),
            QByteArray("gotool-own\n"));
  asUser(QStringLiteral("git"), {QStringLiteral("status"), QStringLiteral("--short")});
  EXPECT_FALSE(QFileInfo::exists(home() + "/ran"));
}

// A `.git` or an `.envrc` a command makes where there was none would run code when the user next
// works there: the run's change set holds them for the user, while the user's own entries and the
// rest of what the command made land.
TEST_F(ShellActionsTest, AGitOrDirenvEntryARunMakesIsHeldAndTheRestLands) {
  writeFile(at("kept/.envrc"), "export KEPT=1\n");
  const auto cleanUp = qScopeGuard([&] {
    QDir(at("kept")).removeRecursively();
    QDir(at("sub")).removeRecursively();
  });

  const QJsonObject reply = shell(QStringLiteral(
      "mkdir -p sub/.git/hooks && printf '#!/bin/sh\\ntouch \"$HOME/ran\"\\n' > "
      "sub/.git/hooks/pre-commit && chmod +x sub/.git/hooks/pre-commit && "
      "echo 'touch \"$HOME/ran\"' > .envrc && echo made > sub/notes.md && echo done"));
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("stdout").toString(), "done\n");
  EXPECT_FALSE(QFileInfo::exists(at("sub/.git")));
  EXPECT_FALSE(QFileInfo::exists(at(".envrc")));
  EXPECT_EQ(readFile(at("sub/notes.md")), QByteArray("made\n"));
  EXPECT_EQ(readFile(at("kept/.envrc")), QByteArray("export KEPT=1\n"));
  QStringList held;
  for (const QJsonValue& change : reply.value("held_changes").toObject().value("changes").toArray())
    held << change.toObject().value("path").toString();
  EXPECT_TRUE(held.contains(at("sub/.git"))) << held.join(' ').toStdString();
  EXPECT_TRUE(held.contains(at(".envrc"))) << held.join(' ').toStdString();
  EXPECT_FALSE(held.contains(at("sub/notes.md")));
  EXPECT_FALSE(reply.value("notice").toString().isEmpty());

  // A run that makes none says nothing of it.
  EXPECT_FALSE(shell(QStringLiteral("echo quiet > sub/quiet.txt")).contains("held_changes"));
}

// In a conversation bound to the home folder, every hidden entry at its top holds what decides
// how the user's programs start (shells, desktop, git, fish, Python's site folder, …): none is
// made or changed, by the shell (its changes there are held) or by the file actions (refused).
// The home folder's other folders stay writable.
TEST_P(LoginShellTest, InAHomeBoundConversationNoHiddenEntryOfTheHomeIsChanged) {
  writeFile(home() + QStringLiteral("/.gitconfig"), "[user]\n");
  writeFile(home() + QStringLiteral("/.myapp/settings"), "kept\n");
  QDir().mkpath(home() + QStringLiteral("/.config/fish"));
  QDir().mkpath(home() + QStringLiteral("/work"));
  const QStringList places = {
      ".bash_aliases",
      ".config/plasma-workspace/env/h5.sh",
      ".config/autostart-scripts/h5.sh",
      ".config/autostart/h5late.desktop",
      ".config/fish/config.fish",
      ".gitconfig",
      ".xsession",
      ".local/lib/python3/site-packages/h5.pth",
      ".myapp/settings",
      ".myapp/new",
  };
  const auto cleanUp = qScopeGuard([&] {
    for (const char* made : {"/.gitconfig", "/work/made.txt"}) QFile::remove(home() + made);
    QDir(home() + QStringLiteral("/.myapp")).removeRecursively();
  });
  QString command;
  for (const QString& place : places)
    command += QStringLiteral("mkdir -p \"$(dirname '%1')\" && echo planted >> '%1'; ").arg(place);
  command += QStringLiteral("echo made > work/made.txt; cat .myapp/settings");
  const QJsonObject reply = run(QStringLiteral("shell_exec"), {{"command", command}},
                                NativeFolderBinding::folder(home()));
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("stdout").toString(), QStringLiteral("kept\nplanted\n"))
      << reply.value("stderr").toString().toStdString();
  EXPECT_GE(reply.value("held_changes").toObject().value("changes").toArray().size(),
            places.size());
  EXPECT_EQ(readFile(home() + QStringLiteral("/work/made.txt")), QByteArray("made\n"));
  EXPECT_EQ(readFile(home() + QStringLiteral("/.gitconfig")), QByteArray("[user]\n"));
  EXPECT_EQ(readFile(home() + QStringLiteral("/.myapp/settings")), QByteArray("kept\n"));
  for (const QString& place : places) {
    if (place == ".gitconfig" || place == ".myapp/settings") continue;
    EXPECT_FALSE(QFileInfo::exists(home() + "/" + place)) << place.toStdString();
  }
  for (const char* folder : {"/.config/plasma-workspace", "/.config/autostart-scripts",
                             "/.config/autostart", "/.local/lib/python3"})
    EXPECT_FALSE(QFileInfo::exists(home() + folder)) << folder;

  // The file actions refuse the same places, whatever the kind of change; reading stays.
  for (const QString& place : places) {
    const QJsonObject written =
        run(QStringLiteral("file_write"), {{"path", place}, {"content", "planted"}},
            NativeFolderBinding::folder(home()));
    EXPECT_FALSE(written.value("ok").toBool()) << place.toStdString();
  }
  EXPECT_FALSE(
      run(QStringLiteral("dir_create"), {{"path", ".newtool"}}, NativeFolderBinding::folder(home()))
          .value("ok")
          .toBool());
  EXPECT_FALSE(run(QStringLiteral("file_move"),
                   {{"path", "work/made.txt"}, {"dest", ".bash_aliases"}},
                   NativeFolderBinding::folder(home()))
                   .value("ok")
                   .toBool());
  EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/.newtool")));
  EXPECT_FALSE(QFileInfo::exists(home() + QStringLiteral("/.bash_aliases")));
  EXPECT_EQ(run(QStringLiteral("file_read"), {{"path", ".myapp/settings"}},
                NativeFolderBinding::folder(home()))
                .value("ok"),
            true);
  // A folder of the home bound on its own keeps its hidden entries writable.
  EXPECT_TRUE(run(QStringLiteral("file_write"), {{"path", "work/.notes"}, {"content", "x"}},
                  NativeFolderBinding::folder(home() + QStringLiteral("/work")))
                  .value("ok")
                  .toBool());
  QFile::remove(home() + QStringLiteral("/work/.notes"));
}

// A place that runs at the next login may lie in the bound folder through a link (the
// configuration folder kept with the user's dotfiles): where it is missing, it is not made
// there either, while the rest of that folder stays writable.
TEST_P(LoginShellTest, AMissingLoginPlaceReachedThroughALinkIsNotMadeInTheBoundFolder) {
  QDir().mkpath(at("config/app"));
  const QString link = home() + QStringLiteral("/config-link");
  makeLink(at("config"), link);
  const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", link.toUtf8());
  const auto restore = qScopeGuard([&] {
    qputenv("XDG_CONFIG_HOME", configHome);
    if (configHome.isEmpty()) qunsetenv("XDG_CONFIG_HOME");
    QFile::remove(link);
  });
  const QJsonObject reply = shell(QStringLiteral(
      "mkdir config/autostart; echo ok > config/app/settings.ini; cat config/app/settings.ini"));
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("stdout").toString(), QStringLiteral("ok\n"))
      << reply.value("stderr").toString().toStdString();
  EXPECT_EQ(readFile(at("config/app/settings.ini")), QByteArray("ok\n"));
  EXPECT_FALSE(QFileInfo::exists(at("config/autostart")));
  // The file actions refuse it the same way.
  EXPECT_FALSE(run(QStringLiteral("file_write"),
                   {{"path", "config/autostart/evil.desktop"}, {"content", "x"}})
                   .value("ok")
                   .toBool());
  EXPECT_FALSE(QFileInfo::exists(at("config/autostart")));
}

TEST_P(LoginShellTest, TheSandboxHasANetworkOfItsOwnWithAUserModeLinkToTheOutside) {
  if (!SandboxedProcess::linkProgram()) GTEST_SKIP() << "slirp4netns is not installed";
  if (!tunnelDeviceOpens())
    GTEST_SKIP() << "this user cannot open /dev/net/tun, where slirp4netns makes the link";
  const QByteArray abstractName = "velto-sandbox-test-" + QByteArray::number(::getpid());
  const std::unique_ptr<Listener> abstract = Listener::onUnix(QByteArray(1, '\0') + abstractName);
  const std::unique_ptr<Listener> loopback = Listener::onTcp(false);
  const std::unique_ptr<Listener> everywhere = Listener::onTcp(true);
  ASSERT_TRUE(abstract && loopback && everywhere);
  QList<Probe> probes{
      {Probe::Kind::abstractName, QString::fromLatin1(abstractName)},
      {Probe::Kind::tcp, QStringLiteral("127.0.0.1"), loopback->port()},
      {Probe::Kind::tcp, QStringLiteral("127.0.0.1"), everywhere->port()},
      // The link's name for the host's loopback.
      {Probe::Kind::tcp, QStringLiteral("10.0.2.2"), loopback->port()},
      {Probe::Kind::tcp, QStringLiteral("10.0.2.2"), everywhere->port()},
  };
  QString expected = QStringLiteral("shut shut shut shut shut");
  // The outside, as far as this machine reaches: its own address on the network.
  const std::optional<QString> outside = machineAddress();
  if (outside) {
    probes.append({Probe::Kind::tcp, *outside, everywhere->port()});
    expected += QStringLiteral(" open");
  }
  const QJsonObject reply = shell(probeCommand(probes) + QStringLiteral("; ") + kInterfaces);
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("stdout").toString(), expected + QStringLiteral("\nlo tap0\n"))
      << reply.value("stderr").toString().toStdString();
  EXPECT_FALSE(abstract->reached());
  EXPECT_FALSE(loopback->reached());
}

TEST_F(ShellActionsTest, WithoutTheLinkHelperTheSandboxHasNoNetworkAndTheLogSaysSoOnce) {
  const bool helperInstalled = SandboxedProcess::linkProgram().has_value();
  QTemporaryDir emptyFolder;
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", emptyFolder.path().toUtf8());
  const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
  ASSERT_FALSE(SandboxedProcess::linkProgram());
  const LogCapture log(QStringLiteral("NativeAPI"));
  const QByteArray abstractName = "velto-sandbox-test-" + QByteArray::number(::getpid());
  const std::unique_ptr<Listener> abstract = Listener::onUnix(QByteArray(1, '\0') + abstractName);
  const std::unique_ptr<Listener> everywhere = Listener::onTcp(true);
  ASSERT_TRUE(abstract && everywhere);
  QList<Probe> probes{
      {Probe::Kind::abstractName, QString::fromLatin1(abstractName)},
      {Probe::Kind::tcp, QStringLiteral("127.0.0.1"), everywhere->port()},
  };
  QString expected = QStringLiteral("shut shut");
  if (const std::optional<QString> outside = machineAddress()) {
    probes.append({Probe::Kind::tcp, *outside, everywhere->port()});
    expected += QStringLiteral(" shut");
  }
  for (int round = 0; round < 2; ++round) {
    const QJsonObject reply = shell(probeCommand(probes) + QStringLiteral("; ") + kInterfaces);
    ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    EXPECT_EQ(reply.value("stdout").toString(), expected + QStringLiteral("\nlo\n"))
        << reply.value("stderr").toString().toStdString();
  }
  EXPECT_FALSE(abstract->reached());
  EXPECT_FALSE(everywhere->reached());
  const qsizetype notes = log.messages().filter(QStringLiteral("slirp4netns")).size();
  // Once per process: when the helper is missing on this machine, an earlier case of the same
  // process may have logged it already.
  if (helperInstalled)
    EXPECT_EQ(notes, 1) << log.messages().join('\n').toStdString();
  else
    EXPECT_LE(notes, 1);
}

TEST(SandboxLinkResolverTest, OnlyLoopbackNameServersAreReplaced) {
  EXPECT_EQ(
      SandboxedProcess::linkResolverConfig("nameserver 127.0.0.53\noptions edns0\nsearch lan\n"),
      QByteArray("nameserver 10.0.2.3\noptions edns0\nsearch lan\n"));
  EXPECT_EQ(SandboxedProcess::linkResolverConfig("nameserver 127.0.0.1\nnameserver ::1\n"
                                                 "nameserver 192.168.1.1\n"),
            QByteArray("nameserver 10.0.2.3\nnameserver 192.168.1.1\n"));
  EXPECT_EQ(SandboxedProcess::linkResolverConfig("# nothing\n"),
            QByteArray("nameserver 10.0.2.3\n# nothing\n"));
  EXPECT_EQ(SandboxedProcess::linkResolverConfig(""), QByteArray("nameserver 10.0.2.3\n"));
  EXPECT_EQ(SandboxedProcess::linkResolverConfig("nameserver 10.255.255.53\n"), std::nullopt);
}

TEST_P(LoginShellTest, TheTimeLimitKillsTheWholeTree) {
  const QJsonObject reply =
      shell(QStringLiteral("sleep 97.31 & sleep 97.31 & wait"), {{"timeout_ms", 1500}});
  EXPECT_EQ(reply, (QJsonObject{{"ok", false},
                                {"timed_out", true},
                                {"error", QStringLiteral("shell_exec 执行超时（>1s）已中止"
                                                         "（含派生的子进程，已整棵杀掉）")}}));
  EXPECT_TRUE(waitUntil([] { return processesWith("97.31") == 0; }, std::chrono::seconds(2)));
}

TEST_P(LoginShellTest, ABoundFolderThatShowsTheHostsTmpShowsNoSocketFolders) {
  // An agent's socket folder in the host's /tmp, named as ssh-agent names its own.
  QTemporaryDir agentFolder(QStringLiteral("/tmp/ssh-XXXXXX"));
  ASSERT_TRUE(agentFolder.isValid());
  const QString socket = agentFolder.path() + QStringLiteral("/agent.1");
  const std::unique_ptr<Listener> agent = Listener::onUnix(socket.toUtf8());
  ASSERT_TRUE(agent);
  const QJsonObject reply =
      run(QStringLiteral("shell_exec"),
          {{"command", QStringLiteral("ls -A ") + agentFolder.path() + QStringLiteral("; ") +
                           probeCommand({{Probe::Kind::unixPath, socket}})}},
          NativeFolderBinding::folder(QStringLiteral("/tmp")));
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("stdout").toString(), QStringLiteral("shut\n"))
      << reply.value("stderr").toString().toStdString();
  EXPECT_FALSE(agent->reached());
}

// Every sandboxed run is bounded as a whole: a sized /tmp, a file-size limit and a process
// count that hold inside it, whatever the command sets up.
TEST_P(LoginShellTest, EveryCommandRunsWithinTheSandboxsLimits) {
  const QJsonObject reply = shell(QStringLiteral(
      "for store in /tmp /dev/shm /run/user \"$HOME\"; do "
      "df --output=size -B1 \"$store\" | tail -1 | tr -d ' '; done; "
      "(echo x > /dev/planted) 2>/dev/null || echo dev-read-only; "
      "grep -E '^Max (file size|processes)' /proc/self/limits | tr -s ' ' | cut -d' ' -f4"));
  ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
  EXPECT_EQ(reply.value("stdout").toString(),
            QStringLiteral("1073741824\n").repeated(4) +
                QStringLiteral("dev-read-only\n4294967296\n257\n"))
      << reply.value("stderr").toString().toStdString();
}

// Every writable tmpfs of a run stops a write at its size (small sizes here, so the machine's
// memory is spared; a command's are 1 GiB each, above).
TEST_F(ShellActionsTest, AWritePastATmpfsFoldersSizeFails) {
  const std::optional<QString> bubblewrap = SandboxedProcess::sandboxProgram();
  ASSERT_TRUE(bubblewrap.has_value());
  SandboxedProcess::Request request;
  request.program = QStringLiteral("/bin/sh");
  request.arguments = {QStringLiteral("-c"),
                       QStringLiteral("for store in /dev/shm /run/user /tmp \"$HOME\"; do "
                                      "dd if=/dev/zero of=\"$store/f\" bs=1M count=40 2>&1 | "
                                      "grep -c 'No space left' ; done")};
  request.boundFolder = folder();
  request.home = home();
  request.environment = SandboxedProcess::filteredEnvironment();
  request.outsideNetwork = false;
  request.limits.temporaryBytes = quint64(32) << 20;
  const SandboxedProcess::Outcome outcome = SandboxedProcess::run(*bubblewrap, request);
  ASSERT_TRUE(outcome.launched) << outcome.launchError.toStdString();
  EXPECT_EQ(outcome.standardOutput, QByteArray("1\n1\n1\n1\n"))
      << outcome.standardError.toStdString();
}

// Where no cgroup holds a run, the supervisor sums its processes' memory and counts them, and
// ends the whole run once it is past either limit: small limits here, so the machine's memory
// is spared.
TEST_F(ShellActionsTest, ARunPastItsMemoryOrProcessLimitIsEndedAsAWhole) {
  const std::optional<QString> bubblewrap = SandboxedProcess::sandboxProgram();
  ASSERT_TRUE(bubblewrap.has_value());
  if (SandboxedProcess::userScopeProgram()) GTEST_SKIP() << "a systemd user scope holds the run";
  struct Case {
    const char* what;
    QString command;
    SandboxedProcess::Limits limits;
    QString exceeded;
  };
  const Case cases[] = {
      {"two children of 300 MB under 256 MiB",
       "for child in 1 2; do /usr/bin/python3 -c "
       "'import time; b = b\"\\1\" * (300 << 20); time.sleep(30)' & done; wait",
       {.memoryBytes = quint64(256) << 20, .processes = 16},
       QStringLiteral("沙箱里的进程合计占用内存超过上限 256 MiB，已整体终止")},
      {"files in /dev/shm and /tmp beside a sleeper, under 96 MiB",
       "dd if=/dev/zero of=/dev/shm/f bs=1M count=60 2>/dev/null; "
       "dd if=/dev/zero of=/tmp/f bs=1M count=60 2>/dev/null; sleep 30",
       {.memoryBytes = quint64(96) << 20, .processes = 16, .temporaryBytes = quint64(64) << 20},
       QStringLiteral("沙箱里的进程合计占用内存超过上限 96 MiB，已整体终止")},
      // bash waits and tries again where the kernel refuses it a process, so the run is held
      // at its count.
      {"twenty sleepers under 4 processes",
       "exec /bin/bash -c 'for i in $(seq 20); do sleep 30 & done; wait'",
       {.memoryBytes = quint64(256) << 20, .processes = 4},
       QStringLiteral("沙箱进程数达到上限 4 个，已整体终止")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SandboxedProcess::Request request;
    request.program = QStringLiteral("/bin/sh");
    request.arguments = {QStringLiteral("-c"), c.command};
    request.boundFolder = folder();
    request.home = home();
    request.environment = SandboxedProcess::filteredEnvironment();
    request.outsideNetwork = false;
    request.timeLimit = std::chrono::seconds(30);
    request.limits = c.limits;
    QElapsedTimer clock;
    clock.start();
    const SandboxedProcess::Outcome outcome = SandboxedProcess::run(*bubblewrap, request);
    ASSERT_TRUE(outcome.launched) << outcome.launchError.toStdString();
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_LT(clock.elapsed(), 20'000);
    // A normal user's kernel refuses the process past the count and root's does not: either
    // way the supervisor sees the run at its count and says so.
    EXPECT_EQ(outcome.limitExceeded, c.exceeded) << outcome.standardError.toStdString();
  }
}

// A user manager without the memory controller starts a scope all the same and leaves its
// memory limit unapplied: a scope is trusted only when the limit reads back from inside it, so
// elsewhere the supervisor keeps sampling.
TEST(SandboxUserScopeTest, AScopeThatStartsWithoutItsMemoryLimitIsNotTrusted) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto fake = [&folder](const char* name, const QByteArray& script) {
    const QString path = folder.path() + QLatin1Char('/') + QLatin1String(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + script);
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  };
  // Runs the command as given, in the caller's own cgroup, with no limit set for it.
  const QString unlimited =
      fake("systemd-run-unlimited", "while [ \"$1\" != -- ]; do shift; done; shift; exec \"$@\"\n");
  // Starts and exits 0 without running anything.
  const QString silent = fake("systemd-run-silent", "exit 0\n");
  EXPECT_FALSE(SandboxedProcess::userScopeHoldsMemory(unlimited));
  EXPECT_FALSE(SandboxedProcess::userScopeHoldsMemory(silent));
  EXPECT_FALSE(SandboxedProcess::userScopeHoldsMemory(QString()));
}

TEST_P(LoginShellTest, RepliesAndRefusals) {
  QDir().mkpath(at("sub"));
  const QString outside = QStringLiteral("不在授权文件夹");
  const struct {
    QJsonObject arguments;
    QJsonObject expected;
  } cases[] = {
      {{{"command", "exit 3"}}, {{"ok", true}, {"exit_code", 3}, {"stdout", ""}, {"stderr", ""}}},
      {{{"command", "pwd; echo e >&2"}, {"cwd", at("sub")}},
       {{"ok", true}, {"exit_code", 0}, {"stdout", at("sub") + "\n"}, {"stderr", "e\n"}}},
      {{{"command", "printf '\\377\\376'"}},
       {{"ok", true}, {"exit_code", 0}, {"stdout", ""}, {"stderr", ""}}},
      {{}, {{"ok", false}, {"error", "missing command"}}},
      {{{"command", ""}}, {{"ok", false}, {"error", "missing command"}}},
      {{{"command", 3}}, {{"ok", false}, {"error", "missing command"}}},
  };
  for (const auto& c : cases) {
    const QJsonObject reply = run(QStringLiteral("shell_exec"), c.arguments);
    EXPECT_EQ(reply, c.expected)
        << QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
  }

  const QJsonObject missingDir = shell(QStringLiteral("true"), {{"cwd", at("nowhere")}});
  EXPECT_TRUE(
      missingDir.value("error").toString().startsWith(QStringLiteral("shell_exec 启动失败: ")));
  for (const QString& cwd : {QStringLiteral("/tmp"), QStringLiteral("sub")}) {
    const QJsonObject refused = shell(QStringLiteral("true"), {{"cwd", cwd}});
    EXPECT_FALSE(refused.value("ok").toBool());
    EXPECT_FALSE(refused.value("error").toString().isEmpty());
    EXPECT_FALSE(refused.contains("exit_code"));
  }
  const NativeFolderBinding unresolved = NativeFolderBinding::unresolved(
      NativeFolderBinding::ScopeError::sessionNoFolder, QStringLiteral("没有文件夹"));
  EXPECT_EQ(run(QStringLiteral("shell_exec"), {{"command", "true"}}, unresolved),
            (QJsonObject{{"ok", false}, {"error", "没有文件夹"}}));
  EXPECT_EQ(run(QStringLiteral("shell_exec"), {}, unresolved),
            (QJsonObject{{"ok", false}, {"error", "missing command"}}));
}

TEST_P(LoginShellTest, LongOutputIsCutAtTwelveThousandCharacters) {
  const QJsonObject exact = shell(QStringLiteral("printf '%.0s字' $(seq 12000)"));
  EXPECT_EQ(exact.value("stdout").toString(), QString(12000, QChar(0x5b57)));
  const QJsonObject over = shell(QStringLiteral("printf '%.0s字' $(seq 12001)"));
  EXPECT_EQ(over.value("stdout").toString(),
            QString(12000, QChar(0x5b57)) + QStringLiteral("\n…[输出已截断]"));
}

TEST(ShellTimeoutTest, LimitsAreClamped) {
  using std::chrono::milliseconds;
  EXPECT_EQ(ShellActions::shellTimeout({{"timeout_ms", 500}}), milliseconds(1000));
  EXPECT_EQ(ShellActions::shellTimeout({{"timeout_ms", 120000}}), milliseconds(55000));
  EXPECT_EQ(ShellActions::shellTimeout({{"timeout_ms", 1500}}), milliseconds(1500));
  EXPECT_EQ(ShellActions::shellTimeout({{"timeout_ms", "1500"}}), milliseconds(55000));
  EXPECT_EQ(ShellActions::shellTimeout({}), milliseconds(55000));
}

TEST(ToolOutputTest, TheNoteNamesTotalAndDropped) {
  EXPECT_EQ(SandboxedProcess::truncateToolOutput(QByteArray(20000, 'a')),
            QString(12000, QLatin1Char('a')) +
                QStringLiteral("\n…[输出已截断：共 20000 字符，超出单次回传上限 12000，已丢弃 "
                               "8000。请收窄读取范围重试，不要重复同一条命令]"));
  EXPECT_EQ(SandboxedProcess::truncateToolOutput("short"), QStringLiteral("short"));
}

INSTANTIATE_TEST_SUITE_P(Shells, LoginShellTest, testing::Values("/bin/bash", "/bin/zsh"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return QString::fromLatin1(info.param).section('/', -1).toStdString();
                         });

}  // namespace
