// The Velto program, run as a user runs it, against the demo service in its own process: the
// test signs in, picks the team, chats, answers a confirmation card and lets a reply write a
// file in a bound folder, reading back what the window shows. It drives the program through the
// hook the test build compiles in (VELTO_AUTOMATION_SOCKET), which sends Qt's own input events.
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// One request to the program's hook and its answer.
class Driver {
 public:
  bool connect(const QString& path) {
    return waitUntil(
        [&] {
          if (socket_.state() == QLocalSocket::ConnectedState) return true;
          socket_.abort();
          socket_.connectToServer(path);
          return socket_.waitForConnected(200);
        },
        30s);
  }

  QJsonObject ask(QJsonObject request) {
    socket_.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket_.flush();
    if (!waitUntil([&] { return socket_.canReadLine(); }, 10s)) return {};
    return QJsonDocument::fromJson(socket_.readLine()).object();
  }

  bool waitShown(const QString& name, std::chrono::milliseconds timeout = 15s) {
    return waitUntil(
        [&] {
          const QJsonObject found = ask({{"command", "find"}, {"name", name}});
          return found.value("visible").toBool() && found.value("enabled").toBool();
        },
        timeout);
  }
  bool click(const QString& name, double x = 0.5) {
    return ask({{"command", "click"}, {"name", name}, {"x", x}}).value("ok").toBool();
  }
  bool type(const QString& name, const QString& text) {
    return ask({{"command", "type"}, {"name", name}, {"text", text}}).value("ok").toBool();
  }
  bool key(const QString& name, const QString& key) {
    return ask({{"command", "key"}, {"name", name}, {"key", key}}).value("ok").toBool();
  }
  QString text(const QString& name) {
    return ask({{"command", "text"}, {"name", name}}).value("text").toString();
  }
  bool waitText(const QString& name, const QString& part, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return text(name).contains(part); }, timeout);
  }
  void grab(const QString& path) { ask({{"command", "grab"}, {"path", path}}); }

 private:
  QLocalSocket socket_;
};

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    folder_ = home_.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder_));
    QFile readme(folder_ + "/README.md");
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("# 演示文件夹\n\n这里的文件供演示使用。\n");
    readme.close();

    service_.setProgram(VELTO_DEMO_SERVICE_PROGRAM);
    service_.setArguments({"--folder", folder_});
    service_.start();
    ASSERT_TRUE(service_.waitForStarted());
    QStringList lines;
    ASSERT_TRUE(waitUntil(
        [&] {
          while (service_.canReadLine())
            lines.append(QString::fromUtf8(service_.readLine()).trimmed());
          return lines.size() >= 9;
        },
        10s));

    // The demo's own profile: the native chat column instead of the web chat.
    const QString config = home_.filePath("config/Velto");
    ASSERT_TRUE(QDir().mkpath(config));
    QFile settings(config + "/settings.ini");
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nweb_chat_native_fallback=true\n");
    settings.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& line : lines)
      environment.insert(line.section('=', 0, 0), line.section('=', 1));
    environment.insert("HOME", home_.path());
    environment.insert("XDG_CONFIG_HOME", home_.filePath("config"));
    environment.insert("XDG_DATA_HOME", home_.filePath("data"));
    environment.insert("XDG_STATE_HOME", home_.filePath("state"));
    environment.insert("XDG_CACHE_HOME", home_.filePath("cache"));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    socketPath_ = home_.filePath("automation.sock");
    environment.insert("VELTO_AUTOMATION_SOCKET", socketPath_);
    // A private session bus, so that the sign-in never reaches a real keyring.
    app_.setProcessEnvironment(environment);
    app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app_.setStandardOutputFile(QProcess::nullDevice());
    app_.setProgram("dbus-run-session");
    app_.setArguments({"--", VELTO_PROGRAM});
    app_.start();
    ASSERT_TRUE(app_.waitForStarted());
    ASSERT_TRUE(driver_.connect(socketPath_)) << "the program's test hook did not answer";
  }

  void TearDown() override {
    for (QProcess* process : {&app_, &service_}) {
      if (process->state() == QProcess::NotRunning) continue;
      process->terminate();
      if (!process->waitForFinished(10000)) process->kill();
      process->waitForFinished(5000);
    }
  }

  // Screenshots for the record, beside the build's other artefacts.
  void grab(const QString& name) {
    const QString folder = qEnvironmentVariable("VELTO_BUILD_DIR") + "/e2e-screenshots";
    QDir().mkpath(folder);
    driver_.grab(folder + "/" + name + ".png");
  }

  QTemporaryDir home_;
  QString folder_;
  QString socketPath_;
  QProcess service_;
  QProcess app_;
  Driver driver_;
};

TEST_F(EndToEnd, SignsInChatsConfirmsAndWritesInTheBoundFolder) {
  // Phone sign-in with the README's code.
  ASSERT_TRUE(driver_.waitShown("login-tabs", 30s));
  ASSERT_TRUE(driver_.click("login-tabs", 0.25));
  ASSERT_TRUE(driver_.waitShown("phone-field"));
  ASSERT_TRUE(driver_.type("phone-field", "13800138000"));
  ASSERT_TRUE(driver_.click("send-code-button"));
  ASSERT_TRUE(driver_.waitShown("code-field"));
  ASSERT_TRUE(driver_.type("code-field", "123456"));
  grab("login");
  ASSERT_TRUE(driver_.key("code-field", "Return"));

  // Two teams: the picker asks and the first is taken.
  ASSERT_TRUE(driver_.waitShown("tenant-picker", 20s));
  ASSERT_TRUE(driver_.click("confirm-button"));

  // The main window lists the conversations; the bound one is the newest.
  ASSERT_TRUE(driver_.waitShown("演示文件夹", 20s));
  ASSERT_TRUE(driver_.waitShown("composer-editor"));

  // A typed message streams the scripted table back into the message list.
  ASSERT_TRUE(driver_.type("composer-editor", "给我一个表格和代码"));
  ASSERT_TRUE(driver_.key("composer-editor", "Return"));
  EXPECT_TRUE(driver_.waitText("message-list", "门店的转化率最高", 30s))
      << driver_.text("message-list").toStdString();
  grab("reply");

  // A reply that asks first: the card's confirmation goes to the service, which goes on.
  ASSERT_TRUE(driver_.type("composer-editor", "帮我发送邮件"));
  ASSERT_TRUE(driver_.key("composer-editor", "Return"));
  ASSERT_TRUE(driver_.waitShown("confirm", 30s));
  grab("confirmation");
  ASSERT_TRUE(driver_.click("confirm"));
  EXPECT_TRUE(driver_.waitText("message-list", "邮件已发送给王经理", 30s))
      << driver_.text("message-list").toStdString();

  // In the conversation bound to the folder, the file reply's calls act on that folder.
  ASSERT_TRUE(driver_.click("演示文件夹"));
  ASSERT_TRUE(driver_.type("composer-editor", "看看我的文件"));
  ASSERT_TRUE(driver_.key("composer-editor", "Return"));
  EXPECT_TRUE(driver_.waitText("message-list", "已写好", 40s))
      << driver_.text("message-list").toStdString();
  grab("tool-reply");
  QFile notes(folder_ + "/velto-demo-notes.md");
  ASSERT_TRUE(waitUntil([&] { return notes.exists(); }, 5s));
  ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(notes.readAll()).startsWith("# 演示笔记"));
}

}  // namespace
