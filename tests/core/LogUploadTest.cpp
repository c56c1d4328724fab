#include "LoggerTestBase.h"

#include "platform/BuildInfo.h"
#include "support/FakeService.h"

#include <QJsonArray>
#include <QNetworkRequest>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

namespace {

class LogUploadTest : public LoggerTestBase {
 protected:
  void SetUp() override {
    LoggerTestBase::SetUp();
    ASSERT_TRUE(service.start());
  }

  // Signed in against the fake service, with a common header to recognise.
  AppLogger::UploadEnvironment signedIn() {
    return {[this] { return service.baseURL(); }, [] { return QStringLiteral("device-7"); },
            [] { return true; },
            [](QNetworkRequest& request) { request.setRawHeader("X-Device-Token", "token-1"); }};
  }

  // `count` log lines with messages "line <i>", written as the logger would.
  QByteArray someLines(int from, int count) const {
    QByteArray bytes;
    for (int i = from; i < from + count; ++i)
      bytes += expectedLine(QStringLiteral("info"), QStringLiteral("T"),
                            QStringLiteral("line %1").arg(i));
    return bytes;
  }

  static QStringList messagesOf(const RecordedRequest& request) {
    QStringList messages;
    for (const QJsonValue& line : request.json().value(QStringLiteral("logs")).toArray())
      messages.append(line.toObject().value(QStringLiteral("message")).toString());
    return messages;
  }

  static QStringList messages(int from, int count) {
    QStringList result;
    for (int i = from; i < from + count; ++i) result.append(QStringLiteral("line %1").arg(i));
    return result;
  }

  // Expects app.log to hold the lines that were logged meanwhile and, when `dropped` is not 0,
  // the logger's one warning that it dropped that many lines, last.
  void expectDroppedNotice(qsizetype dropped, const QList<QByteArray>& meanwhile = {}) {
    QList<QByteArray> expected = meanwhile;
    if (dropped > 0) expected.append(expectedNotice(dropped));
    EXPECT_EQ(lines(logger->logFile()), expected);
  }

  QByteArray expectedNotice(qsizetype dropped) const {
    return LogLineWriter::line(
               u"warn", u"AppLogger",
               QStringLiteral("⚠️ 日志上传被服务拒绝，已丢弃 %1 行").arg(dropped),
               clock.nowSecsSinceEpoch(), context.logFields(),
               {{QStringLiteral("dropped_lines"), QString::number(dropped)}})
        .chopped(1);
  }

  // An answer the service holds past any wait of a case; it is cut off when the service stops.
  static FakeReply neverAnswered() {
    return FakeReply::envelope().withDelay(std::chrono::hours(1));
  }

  FakeService service;
};

TEST_F(LogUploadTest, SendsAppLogInBatchesOfAHundredInFileOrder) {
  service.onAction(QStringLiteral("client_log"), FakeReply::envelope());
  makeLogger(signedIn());
  write(logger->logFile(), someLines(0, 250));
  ASSERT_TRUE(runCycle());

  const QList<RecordedRequest> requests = service.requestsFor(QStringLiteral("client_log"));
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(messagesOf(requests[0]), messages(0, 100));
  EXPECT_EQ(messagesOf(requests[1]), messages(100, 100));
  EXPECT_EQ(messagesOf(requests[2]), messages(200, 50));
  EXPECT_FALSE(QFile::exists(logger->uploadingFile()));
  EXPECT_FALSE(QFile::exists(logger->logFile()));

  const RecordedRequest& first = requests[0];
  EXPECT_EQ(first.method, "POST");
  EXPECT_EQ(first.header("Content-Type"), "application/json");
  EXPECT_EQ(first.header("X-Device-Token"), "token-1");
  const QJsonObject body = first.json();
  EXPECT_EQ(body.value(QStringLiteral("platform")).toString(), QStringLiteral("macos"));
  EXPECT_EQ(body.value(QStringLiteral("version")).toString(), BuildInfo::shortVersion());
  EXPECT_EQ(body.value(QStringLiteral("device_id")).toString(), QStringLiteral("device-7"));
  // Each line goes as the object it was written as.
  const QJsonObject line = body.value(QStringLiteral("logs")).toArray().first().toObject();
  EXPECT_EQ(line, parse(someLines(0, 1)));
  EXPECT_TRUE(line.value(QStringLiteral("timestamp")).isDouble());
}

// Mend: only a 2xx reply delivers a batch. The second batch meets a 500; it and every later
// line go back in front of the lines logged meanwhile, and the first batch is gone.
TEST_F(LogUploadTest, LinesOfAFailedBatchGoBackInFrontOfNewerLines) {
  QList<FakeReply> replies{FakeReply::envelope(), FakeReply::raw(500, "oops")};
  std::atomic<int> calls = 0;
  service.onAction(QStringLiteral("client_log"), [&](const RecordedRequest&) {
    // Logged while the cycle runs: it goes into a fresh app.log.
    logger->log(QStringLiteral("T"), QStringLiteral("meanwhile %1").arg(calls.load()));
    return replies.at(std::min<int>(calls++, 1));
  });
  makeLogger(signedIn());
  write(logger->logFile(), someLines(0, 250));
  ASSERT_TRUE(runCycle());

  EXPECT_EQ(service.requestsFor(QStringLiteral("client_log")).size(), 2);
  EXPECT_FALSE(QFile::exists(logger->uploadingFile()));
  const QList<QByteArray> kept = lines(logger->logFile());
  ASSERT_EQ(kept.size(), 152);
  QStringList keptMessages;
  for (const QByteArray& line : kept)
    keptMessages.append(parse(line)[QStringLiteral("message")].toString());
  EXPECT_EQ(keptMessages, messages(100, 150) + QStringList({"meanwhile 0", "meanwhile 1"}));
  EXPECT_EQ(kept.mid(0, 150), someLines(100, 150).split('\n').mid(0, 150));
}

// Mend: a status the service may answer differently later keeps the lines for the next cycle; a
// final refusal drops them, with one warning that counts them, so they block nothing behind.
TEST_F(LogUploadTest, LinesGoBackUnlessTheServiceRefusedThemForGood) {
  const struct {
    int status;
    bool kept;
  } cases[] = {{500, true}, {503, true},  {401, true},  {408, true},  {429, true},
               {302, true}, {400, false}, {403, false}, {404, false}, {422, false}};
  for (const auto& c : cases) {
    service.onAction(QStringLiteral("client_log"), FakeReply::raw(c.status, "no"));
    makeLogger(signedIn());
    write(logger->logFile(), someLines(0, 3));
    ASSERT_TRUE(runCycle());
    EXPECT_FALSE(QFile::exists(logger->uploadingFile()));
    if (c.kept) {
      EXPECT_EQ(read(logger->logFile()), someLines(0, 3)) << c.status;
    } else {
      expectDroppedNotice(3);
    }
  }
  service.onAction(QStringLiteral("client_log"), FakeReply::raw(204, ""));
  ASSERT_TRUE(runCycle());
  EXPECT_FALSE(QFile::exists(logger->logFile()));
}

TEST_F(LogUploadTest, ARefusedBatchNoLongerHoldsUpTheLaterOnes) {
  service.onAction(QStringLiteral("client_log"), [](const RecordedRequest& request) {
    return FakeReply::raw(messagesOf(request).contains(QStringLiteral("line 150")) ? 400 : 200, "");
  });
  makeLogger(signedIn());
  write(logger->logFile(), someLines(0, 250));
  ASSERT_TRUE(runCycle());
  QList<RecordedRequest> requests = service.requestsFor(QStringLiteral("client_log"));
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(messagesOf(requests[2]), messages(200, 50));
  expectDroppedNotice(100);

  // The warning goes with the next cycle like any line.
  ASSERT_TRUE(runCycle());
  requests = service.requestsFor(QStringLiteral("client_log"));
  ASSERT_EQ(requests.size(), 4);
  EXPECT_EQ(requests[3].json().value(QStringLiteral("logs")).toArray(),
            QJsonArray{parse(expectedNotice(100))});
  EXPECT_FALSE(QFile::exists(logger->logFile()));
}

// The warning is not an error line, which would start a cycle, and a refused warning is
// dropped without a new one: a service that refuses everything does not keep the upload going.
TEST_F(LogUploadTest, AServiceThatRefusesEverythingGetsOneWarningAndThenNothing) {
  service.onAction(QStringLiteral("client_log"), FakeReply::raw(400, ""));
  makeLogger(signedIn());
  write(logger->logFile(), someLines(0, 3));
  ASSERT_TRUE(runCycle());
  expectDroppedNotice(3);
  ASSERT_TRUE(runCycle());
  EXPECT_FALSE(QFile::exists(logger->logFile()));
  ASSERT_TRUE(runCycle());
  EXPECT_EQ(service.requestsFor(QStringLiteral("client_log")).size(), 2);
}

TEST_F(LogUploadTest, ABatchTooLargeIsSentAgainInHalvesDownToSingleLines) {
  using Status = std::function<int(const QStringList& batch)>;
  const struct {
    const char* name;
    Status status;
    QList<std::pair<int, int>> batches;  // first line and count of each request, in order
    int keptFrom;                        // the lines from here on go back
    int dropped;
  } cases[] = {
      {"more than two lines are too large",
       [](const QStringList& batch) { return batch.size() > 2 ? 413 : 200; },
       {{0, 10}, {0, 5}, {0, 2}, {2, 3}, {2, 1}, {3, 2}, {5, 5}, {5, 2}, {7, 3}, {7, 1}, {8, 2}},
       10,
       0},
      {"a line too large on its own is dropped",
       [](const QStringList& batch) { return batch.contains("line 6") ? 413 : 200; },
       {{0, 10}, {0, 5}, {5, 5}, {5, 2}, {5, 1}, {6, 1}, {7, 3}},
       10,
       1},
      {"a half that cannot be sent now goes back with the rest",
       [](const QStringList& batch) {
         return batch.size() == 10 ? 413 : batch.contains("line 7") ? 500 : 200;
       },
       {{0, 10}, {0, 5}, {5, 5}},
       5,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const qsizetype before = service.requestsFor(QStringLiteral("client_log")).size();
    service.onAction(QStringLiteral("client_log"), [&c](const RecordedRequest& request) {
      return FakeReply::raw(c.status(messagesOf(request)), "");
    });
    makeLogger(signedIn());
    write(logger->logFile(), someLines(0, 10));
    ASSERT_TRUE(runCycle());

    const QList<RecordedRequest> requests =
        service.requestsFor(QStringLiteral("client_log")).mid(before);
    QList<QStringList> sent;
    for (const RecordedRequest& request : requests) sent.append(messagesOf(request));
    QList<QStringList> expected;
    for (const auto& [from, count] : c.batches) expected.append(messages(from, count));
    EXPECT_EQ(sent, expected);
    QList<QByteArray> kept = someLines(c.keptFrom, 10 - c.keptFrom).split('\n');
    kept.removeAll(QByteArray());
    expectDroppedNotice(c.dropped, kept);
    EXPECT_FALSE(QFile::exists(logger->uploadingFile()));
  }
}

// A message of a whole reply body is cut when written, so the line stays one valid JSON line
// and goes in an ordinary batch.
TEST_F(LogUploadTest, AVeryLongMessageIsCutAndStillUploads) {
  service.onAction(QStringLiteral("client_log"), FakeReply::envelope());
  makeLogger(signedIn());
  const QString body = QStringLiteral("回包").repeated(300'000);
  logger->log(QStringLiteral("T"), body);
  logger->log(QStringLiteral("T"), QStringLiteral("after"));
  const QList<QByteArray> written = lines(logger->logFile());
  ASSERT_EQ(written.size(), 2);
  EXPECT_LE(written[0].size() + 1, LogLineWriter::maxLineBytes);
  const QString message = parse(written[0]).value(QStringLiteral("message")).toString();
  EXPECT_TRUE(message.endsWith(QStringLiteral(" 字节]"))) << message.right(40).toStdString();

  ASSERT_TRUE(runCycle());
  const QList<RecordedRequest> requests = service.requestsFor(QStringLiteral("client_log"));
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(messagesOf(requests[0]), (QStringList{message, QStringLiteral("after")}));
}

TEST_F(LogUploadTest, MalformedLinesAreSkippedAndAllMalformedBatchCountsAsDelivered) {
  service.onAction(QStringLiteral("client_log"), FakeReply::envelope());
  makeLogger(signedIn());
  QByteArray bytes;
  for (int i = 0; i < 100; ++i) bytes += i % 2 ? "not json\n" : "[1,2]\n";
  bytes += someLines(0, 5) + "{broken\n" + someLines(5, 5);
  write(logger->logFile(), bytes);
  ASSERT_TRUE(runCycle());

  const QList<RecordedRequest> requests = service.requestsFor(QStringLiteral("client_log"));
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(messagesOf(requests[0]), messages(0, 10));
  EXPECT_FALSE(QFile::exists(logger->uploadingFile()));
  EXPECT_FALSE(QFile::exists(logger->logFile()));
}

// Before sign-in nothing leaves the machine; the lines go back in order, empty lines dropped,
// in front of the lines logged meanwhile.
TEST_F(LogUploadTest, WithoutDeviceTokenNothingIsSentAndLinesStayInOrder) {
  makeLogger({[this] { return service.baseURL(); },
              [] { return QString(); },
              [this] {
                logger->log(QStringLiteral("T"), QStringLiteral("meanwhile"));
                return false;
              },
              {}});
  write(logger->logFile(), someLines(0, 2) + "\n\n" + someLines(2, 2));
  ASSERT_TRUE(runCycle());
  EXPECT_TRUE(service.requests().isEmpty());
  QStringList kept;
  for (const QByteArray& line : lines(logger->logFile()))
    kept.append(parse(line)[QStringLiteral("message")].toString());
  EXPECT_EQ(kept, messages(0, 4) + QStringList{"meanwhile"});
  EXPECT_EQ(read(logger->logFile()).left(someLines(0, 4).size()), someLines(0, 4));
}

TEST_F(LogUploadTest, UnusableBaseURLOrRefusedConnectionKeepsTheLines) {
  for (const QString& base :
       {QString(), QStringLiteral("not a url"), QStringLiteral("ftp://127.0.0.1"),
        QStringLiteral("http://127.0.0.1:9")}) {
    AppLogger::UploadEnvironment environment = signedIn();
    environment.apiBaseURL = [base] { return base; };
    makeLogger(environment);
    write(logger->logFile(), someLines(0, 3));
    ASSERT_TRUE(runCycle());
    EXPECT_EQ(read(logger->logFile()), someLines(0, 3)) << base.toStdString();
  }
  EXPECT_TRUE(service.requests().isEmpty());
}

// Mend: the write-back copies bytes, so a line that is not valid UTF-8 loses nothing.
TEST_F(LogUploadTest, InvalidUtf8SurvivesTheWriteBack) {
  service.onAction(QStringLiteral("client_log"), FakeReply::raw(503, ""));
  makeLogger(signedIn());
  const QByteArray bytes =
      someLines(0, 1) + "{\"message\":\"caf\xe9 \xff\xfe\"}\n" + someLines(1, 1);
  write(logger->logFile(), bytes);
  ASSERT_TRUE(runCycle());
  EXPECT_EQ(read(logger->logFile()), bytes);
  // The invalid line was not sent; the other two were.
  ASSERT_EQ(service.requestsFor(QStringLiteral("client_log")).size(), 1);
  EXPECT_EQ(messagesOf(service.requestsFor(QStringLiteral("client_log"))[0]), messages(0, 2));
}

TEST_F(LogUploadTest, CyclesNeverOverlap) {
  service.onAction(QStringLiteral("client_log"),
                   FakeReply::envelope().withDelay(std::chrono::milliseconds(800)));
  makeLogger(signedIn());
  write(logger->logFile(), someLines(0, 3));
  auto firstDone = std::make_shared<std::atomic<bool>>(false);
  logger->uploadPending([firstDone] { *firstDone = true; });
  ASSERT_TRUE(service.waitForAction(QStringLiteral("client_log")));

  // While the first cycle waits for its reply: an "error" line and a second trigger.
  logger->log(QStringLiteral("T"), QStringLiteral("failure"), AppLogger::Level::error);
  auto secondDone = std::make_shared<std::atomic<bool>>(false);
  auto secondSawRunning = std::make_shared<std::atomic<bool>>(false);
  logger->uploadPending([this, secondDone, secondSawRunning] {
    *secondSawRunning = logger->isUploading();
    *secondDone = true;
  });
  ASSERT_TRUE(waitUntil([&] { return secondDone->load(); }));
  EXPECT_TRUE(secondSawRunning->load());
  EXPECT_FALSE(firstDone->load());

  ASSERT_TRUE(waitUntil([&] { return firstDone->load(); }));
  EXPECT_EQ(service.requests().size(), 1);
  // The error line waits in app.log for the next cycle.
  ASSERT_EQ(lines(logger->logFile()).size(), 1);
  EXPECT_TRUE(lines(logger->logFile())[0].contains("\"failure\""));
}

TEST_F(LogUploadTest, UndeliveredLinesAreSeenWholeWhileACycleRuns) {
  // The reply waits long enough that a loaded machine still looks while the cycle runs.
  service.onAction(QStringLiteral("client_log"),
                   FakeReply::raw(500, "").withDelay(std::chrono::seconds(2)));
  makeLogger(signedIn());
  write(logger->logFile(), someLines(0, 3));
  EXPECT_EQ(logger->undeliveredLines(), someLines(0, 3));
  auto done = std::make_shared<std::atomic<bool>>(false);
  logger->uploadPending([done] { *done = true; });
  ASSERT_TRUE(service.waitForAction(QStringLiteral("client_log")));
  logger->log(QStringLiteral("T"), QStringLiteral("line 3"));
  // Moved aside, with the newer line behind it.
  EXPECT_TRUE(QFile::exists(logger->uploadingFile()));
  EXPECT_EQ(logger->undeliveredLines(), someLines(0, 4));
  ASSERT_TRUE(waitUntil([&] { return done->load(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(QFile::exists(logger->uploadingFile()));
  EXPECT_EQ(logger->undeliveredLines(), someLines(0, 4));
}

TEST_F(LogUploadTest, LeftoverUploadingLogIsSentFirstAndAlone) {
  service.onAction(QStringLiteral("client_log"), FakeReply::envelope());
  write(path(QStringLiteral("uploading.log")), someLines(0, 2));
  write(path(QStringLiteral("app.log")), someLines(2, 3));
  makeLogger(signedIn());
  ASSERT_TRUE(runCycle());
  ASSERT_EQ(service.requests().size(), 1);
  EXPECT_EQ(messagesOf(service.requests()[0]), messages(0, 2));
  EXPECT_FALSE(QFile::exists(logger->uploadingFile()));
  EXPECT_EQ(read(logger->logFile()), someLines(2, 3));

  ASSERT_TRUE(runCycle());
  ASSERT_EQ(service.requests().size(), 2);
  EXPECT_EQ(messagesOf(service.requests()[1]), messages(2, 3));
}

TEST_F(LogUploadTest, IdentityIsSentAsEmptyStringsWhenUnknown) {
  service.onAction(QStringLiteral("client_log"), FakeReply::envelope());
  AppLogger::UploadEnvironment environment = signedIn();
  environment.deviceId = [] { return QString(); };
  makeLogger(environment);
  write(logger->logFile(), someLines(0, 1));
  ASSERT_TRUE(runCycle());
  logger->setUnionIdProvider([] { return std::optional<QString>(); });
  write(logger->logFile(), someLines(1, 1));
  ASSERT_TRUE(runCycle());
  logger->setUnionIdProvider([] { return std::optional<QString>(QStringLiteral("on_42")); });
  write(logger->logFile(), someLines(2, 1));
  ASSERT_TRUE(runCycle());

  const QList<RecordedRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), 3);
  for (const RecordedRequest& request : requests) {
    ASSERT_TRUE(request.json().value(QStringLiteral("device_id")).isString());
    EXPECT_EQ(request.json().value(QStringLiteral("device_id")).toString(), QString());
    ASSERT_TRUE(request.json().value(QStringLiteral("union_id")).isString());
  }
  EXPECT_EQ(requests[0].json().value(QStringLiteral("union_id")).toString(), QString());
  EXPECT_EQ(requests[1].json().value(QStringLiteral("union_id")).toString(), QString());
  EXPECT_EQ(requests[2].json().value(QStringLiteral("union_id")).toString(),
            QStringLiteral("on_42"));
}

// The app wires the environment only after the logger exists; the launch cycle waits for it
// instead of finding no address, writing the lines back and leaving them to the timer.
TEST_F(LogUploadTest, LaunchCycleWaitsForTheUploadEnvironment) {
  service.onAction(QStringLiteral("client_log"), FakeReply::envelope());
  write(path(QStringLiteral("uploading.log")), someLines(0, 2));
  makeLogger();
  logger->uploadPending();
  logger->log(QStringLiteral("T"), QStringLiteral("after launch"));
  QTimer::singleShot(5, [this] { logger->setUploadEnvironment(signedIn()); });

  ASSERT_TRUE(service.waitForAction(QStringLiteral("client_log")));
  // The leftover of the last run goes first and alone.
  EXPECT_EQ(messagesOf(service.requests()[0]), messages(0, 2));
  ASSERT_TRUE(waitUntil([&] { return !QFile::exists(logger->uploadingFile()); }));
}

TEST_F(LogUploadTest, NothingToSendEndsTheCycleAtOnce) {
  makeLogger(signedIn());
  ASSERT_TRUE(runCycle());
  // The last cycle ends without a request, before the wait runs out.
  EXPECT_TRUE(logger->flushOnExit());
  EXPECT_TRUE(service.requests().isEmpty());
  EXPECT_FALSE(QFile::exists(logger->logFile()));
}

TEST_F(LogUploadTest, FlushOnExitSendsTheLastLinesAndThenNothingMore) {
  service.onAction(QStringLiteral("client_log"), FakeReply::envelope());
  makeLogger(signedIn());
  logger->log(QStringLiteral("T"), QStringLiteral("last words"));
  logger->flushOnExit();
  ASSERT_EQ(service.requests().size(), 1);
  EXPECT_EQ(messagesOf(service.requests()[0]), QStringList{"last words"});

  // After the flush lines are still written, but no trigger sends them.
  logger->log(QStringLiteral("T"), QStringLiteral("after"), AppLogger::Level::error);
  EXPECT_TRUE(runCycle());
  EXPECT_EQ(service.requests().size(), 1);
  EXPECT_EQ(lines(logger->logFile()).size(), 1);
}

TEST_F(LogUploadTest, FlushOnExitDuringARunningCycleDoesNotWaitForIt) {
  service.onAction(QStringLiteral("client_log"), neverAnswered());
  makeLogger(signedIn());
  write(logger->logFile(), someLines(0, 2));
  logger->uploadPending();
  ASSERT_TRUE(service.waitForAction(QStringLiteral("client_log")));
  // The reply never comes: the last cycle ends within the wait only if the send was cut off.
  EXPECT_TRUE(logger->flushOnExit());
  EXPECT_EQ(read(logger->logFile()), someLines(0, 2));
  EXPECT_FALSE(QFile::exists(logger->uploadingFile()));
}

TEST_F(LogUploadTest, FlushOnExitWaitsNoLongerThanItsWait) {
  service.onAction(QStringLiteral("client_log"), neverAnswered());
  makeLogger(signedIn());
  logger->log(QStringLiteral("T"), QStringLiteral("slow"));
  // The reply never comes: the flush gives up at its wait, the last cycle still sending.
  EXPECT_FALSE(logger->flushOnExit(300));
  ASSERT_TRUE(service.waitForAction(QStringLiteral("client_log")));
  EXPECT_TRUE(logger->isUploading());
  // Ending the logger cuts the send off; its lines go back to app.log.
  logger.reset();
  EXPECT_EQ(lines(path(QStringLiteral("app.log"))).size(), 1);
  EXPECT_FALSE(QFile::exists(path(QStringLiteral("uploading.log"))));
}

}  // namespace
