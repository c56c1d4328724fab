#include "AgentTestBed.h"
#include "FakeGeoClue.h"

#include "agent/actions/DeviceActions.h"
#include "platform/GeoClueLocator.h"
#include "support/PrivateBus.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <signal.h>
#include <future>
#include <thread>

namespace {

// A capture program that does what its script says with the output file, its last argument;
// it notes its arguments and its process id beside itself.
class DeviceActionsTest : public AgentTestBed {
 protected:
  void SetUp() override {
    device = at("video0");
    writeFile(device, "");
    media = at("media");
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    ASSERT_TRUE(photo.save(at("photo.jpg")));
  }

  void useCapture(const QByteArray& body) {
    const QString program = at("capture");
    writeFile(program, "#!/bin/sh\necho $$ > '" + at("pid").toUtf8() +
                           "'\nprintf '%s\\n' \"$@\" > '" + at("args").toUtf8() +
                           "'\nfor last; do :; done\n" + body + "\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    devices.captureProgram = program;
  }

  void give() {
    dispatcher_->service().bind(
        std::make_shared<GivenServiceAccess>(GivenServiceAccess::Parts{.devices = devices}));
  }

  // Off the test's thread, whose event loop the locator needs.
  QJsonObject call(const QString& action, const QJsonObject& arguments = {}) {
    give();
    std::promise<QJsonObject> reply;
    std::future<QJsonObject> future = reply.get_future();
    std::thread worker([&] { reply.set_value(run(action, arguments)); });
    waitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              std::chrono::seconds(60));
    worker.join();
    return future.get();
  }

  QStringList captureArguments() const {
    return QString::fromUtf8(readFile(at("args"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  QStringList leftInMedia() const { return QDir(media).entryList(QDir::Files | QDir::Hidden); }

  QString device;
  QString media;
  DeviceAccess devices;
};

TEST_F(DeviceActionsTest, APhotoLandsInAPrivateFolderUnderANameOfItsOwn) {
  devices.videoDevice = device;
  devices.mediaFolder = media;
  useCapture("cp '" + at("photo.jpg").toUtf8() + "' \"$last\"");
  const QJsonObject first = call(QStringLiteral("camera_snap"));
  ASSERT_TRUE(first.value("ok").toBool()) << first.value("error").toString().toStdString();
  EXPECT_EQ(first.value("width").toInt(), 40);
  EXPECT_EQ(first.value("height").toInt(), 30);
  const QFileInfo photo(first.value("path").toString());
  EXPECT_EQ(photo.absolutePath(), media);
  EXPECT_TRUE(photo.fileName().startsWith("velto-camera-"));
  EXPECT_TRUE(photo.fileName().endsWith(".jpg"));
  const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                    QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
  EXPECT_TRUE(QFileInfo(media).permissions().testFlag(QFile::ExeOwner));
  EXPECT_FALSE(QFileInfo(media).permissions() & others);
  EXPECT_FALSE(photo.permissions() & others);
  const QStringList arguments = captureArguments();
  EXPECT_EQ(arguments.mid(arguments.indexOf("-i"), 2), (QStringList{"-i", device}));
  EXPECT_EQ(arguments.mid(arguments.indexOf("-frames:v"), 2), (QStringList{"-frames:v", "1"}));

  // Two photos in the same second never share a file.
  const QJsonObject second = call(QStringLiteral("camera_snap"));
  ASSERT_TRUE(second.value("ok").toBool());
  EXPECT_NE(second.value("path"), first.value("path"));
  EXPECT_EQ(leftInMedia().size(), 2);

  // The app's quit removes what the agent left.
  DeviceActions::removeCaptures(media, std::chrono::seconds(0));
  EXPECT_TRUE(leftInMedia().isEmpty());
}

TEST_F(DeviceActionsTest, AFailedPhotoAnswersWhyAndLeavesNoFile) {
  devices.videoDevice = device;
  devices.mediaFolder = media;
  const struct {
    QByteArray script;
    QJsonObject reply;
  } cases[] = {
      {"echo 'first line' >&2; echo 'Device or resource busy' >&2; exit 1",
       {{"ok", false}, {"error", "capture error: Device or resource busy"}}},
      {"exit 0", {{"ok", false}, {"error", "no photo data"}}},
      {"kill -SEGV $$", {{"ok", false}, {"error", "camera capture failed"}}},
  };
  for (const auto& c : cases) {
    useCapture(c.script);
    EXPECT_EQ(call(QStringLiteral("camera_snap")), c.reply) << c.script.toStdString();
    EXPECT_TRUE(leftInMedia().isEmpty()) << c.script.toStdString();
  }
  // Data that is no image is still the photo the camera gave.
  useCapture("printf 'raw' > \"$last\"");
  const QJsonObject raw = call(QStringLiteral("camera_snap"));
  EXPECT_TRUE(raw.value("ok").toBool());
  EXPECT_EQ(raw.value("width").toInt(-1), 0);
  EXPECT_EQ(raw.value("height").toInt(-1), 0);
}

TEST_F(DeviceActionsTest, ACaptureThatHangsIsKilledAndAnswersThePreparedText) {
  devices.videoDevice = device;
  devices.mediaFolder = media;
  devices.photoLimit = std::chrono::milliseconds(200);
  devices.movieGrace = std::chrono::milliseconds(200);
  // It refuses SIGTERM, so only SIGKILL ends it.
  useCapture("trap '' TERM; while :; do sleep 1; done");
  EXPECT_EQ(call(QStringLiteral("camera_snap")),
            (QJsonObject{{"ok", false}, {"error", "camera capture failed"}}));
  const qint64 pid = readFile(at("pid")).trimmed().toLongLong();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(waitUntil([&] { return ::kill(static_cast<pid_t>(pid), 0) != 0; }));
  EXPECT_TRUE(leftInMedia().isEmpty());

  EXPECT_EQ(call(QStringLiteral("camera_clip"), {{"duration", 1}}),
            (QJsonObject{{"ok", false}, {"error", "video recording failed"}}));
  EXPECT_TRUE(leftInMedia().isEmpty());
}

TEST_F(DeviceActionsTest, AMovieTakesItsDurationCappedAtThirtySeconds) {
  devices.videoDevice = device;
  devices.mediaFolder = media;
  useCapture("printf 'movie' > \"$last\"");
  const struct {
    QJsonValue given;
    int used;
  } cases[] = {
      {QJsonValue(), 5}, {120, 30}, {3, 3}, {"7", 5}, {2.5, 5}, {0, 1},
  };
  for (const auto& c : cases) {
    QJsonObject arguments;
    if (!c.given.isNull()) arguments.insert("duration", c.given);
    const QJsonObject reply = call(QStringLiteral("camera_clip"), arguments);
    ASSERT_TRUE(reply.value("ok").toBool()) << reply.value("error").toString().toStdString();
    EXPECT_EQ(reply.value("duration").toInt(), c.used);
    EXPECT_TRUE(reply.value("path").toString().endsWith(".mov"));
    EXPECT_EQ(readFile(reply.value("path").toString()), "movie");
    const QStringList arguments2 = captureArguments();
    EXPECT_EQ(arguments2.mid(arguments2.indexOf("-t"), 2),
              (QStringList{"-t", QString::number(c.used)}));
  }
  useCapture("echo 'no space left' >&2; exit 1");
  EXPECT_EQ(call(QStringLiteral("camera_clip")),
            (QJsonObject{{"ok", false}, {"error", "recording failed: no space left"}}));
}

TEST_F(DeviceActionsTest, WithoutACameraBothActionsSaySo) {
  devices.mediaFolder = media;
  useCapture("exit 0");
  devices.videoDevice = at("no-such-video");
  for (const char* action : {"camera_snap", "camera_clip"})
    EXPECT_EQ(call(QString::fromLatin1(action)),
              (QJsonObject{{"ok", false}, {"error", "no camera found"}}))
        << action;
  // A camera but no capture program.
  devices.videoDevice = device;
  devices.captureProgram.clear();
  EXPECT_EQ(call(QStringLiteral("camera_snap")),
            (QJsonObject{{"ok", false}, {"error", "cannot access camera"}}));
  EXPECT_EQ(call(QStringLiteral("camera_clip")),
            (QJsonObject{{"ok", false}, {"error", "no camera found"}}));
}

// A private message bus with a fake GeoClue on it.
class LocationTest : public DeviceActionsTest {
 protected:
  void SetUp() override {
    DeviceActionsTest::SetUp();
    ASSERT_EQ(bus.start(), QString());
    locator = std::make_unique<GeoClueLocator>(
        QDBusConnection::connectToBus(bus.address(), QStringLiteral("locator")),
        QStringLiteral("velto"));
    devices.locator = locator.get();
  }
  void TearDown() override {
    locator.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("locator"));
  }
  bool publish() { return geoClue.serve(bus.address()); }

  PrivateBus bus;
  FakeGeoClue geoClue;
  std::unique_ptr<GeoClueLocator> locator;
};

TEST_F(LocationTest, AFixIsReadOnceAndTheClientStopped) {
  ASSERT_TRUE(publish());
  EXPECT_EQ(call(QStringLiteral("location_get")), (QJsonObject{{"ok", true},
                                                               {"latitude", 31.2304},
                                                               {"longitude", 121.4737},
                                                               {"accuracy", 25},
                                                               {"altitude", 4.5}}));
  EXPECT_EQ(geoClue.client.desktopId, "velto");
  EXPECT_EQ(geoClue.client.accuracyLevel, 8u);
  EXPECT_EQ(geoClue.client.starts, 1);
  EXPECT_TRUE(waitUntil([&] { return geoClue.client.stops == 1; }));
}

TEST_F(LocationTest, RefusalsAndSilenceAnswerTheirTexts) {
  // No GeoClue on the bus at all.
  EXPECT_EQ(call(QStringLiteral("location_get")),
            (QJsonObject{{"ok", false},
                         {"error",
                          "location error: location service unavailable (GeoClue is not "
                          "running)"}}));
  ASSERT_TRUE(publish());
  geoClue.client.mode = FakeGeoClueClient::Mode::deny;
  EXPECT_EQ(call(QStringLiteral("location_get")),
            (QJsonObject{{"ok", false},
                         {"error",
                          "location permission denied - please allow in System Settings > "
                          "Privacy > Location Services"}}));
  geoClue.client.mode = FakeGeoClueClient::Mode::silent;
  devices.locationWait = std::chrono::milliseconds(300);
  EXPECT_EQ(call(QStringLiteral("location_get")),
            (QJsonObject{{"ok", false}, {"error", "location timeout"}}));
  // A late fix after the answer changes nothing, and the client is then stopped.
  Q_EMIT geoClue.client.LocationUpdated(QDBusObjectPath("/"),
                                        QDBusObjectPath("/org/freedesktop/GeoClue2/Location/1"));
  EXPECT_TRUE(waitUntil([&] { return geoClue.client.stops >= 2; }));
}

TEST_F(DeviceActionsTest, WithoutALocatorLocationIsRefused) {
  EXPECT_EQ(
      call(QStringLiteral("location_get")),
      (QJsonObject{{"ok", false}, {"error", "location service unavailable on this machine"}}));
}

}  // namespace
