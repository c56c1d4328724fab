// Error reports against the fake service over loopback.
#include "diagnostics/ErrorReporter.h"

#include "core/DiagnosticContextService.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "support/AwaitCompletion.h"
#include "support/FakeService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class ErrorReporterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake.start());
    settings = std::make_unique<SettingsStore>(Paths::configDirectory() + QStringLiteral("/s.ini"));
    context = std::make_unique<DiagnosticContextService>(*settings);
    reporter = std::make_unique<ErrorReporter>(
        network,
        ErrorReporter::Environment{
            .apiBaseURL = [this] { return fake.baseURL() + QLatin1Char('/'); },
            .deviceId = [] { return QStringLiteral("device-1"); },
            .hasDeviceToken = [this] { return signedIn; },
            .applyCommonHeaders =
                [](QNetworkRequest& request) {
                  request.setRawHeader("Authorization", "Bearer token-1");
                },
        },
        *context, clock);
  }

  std::optional<bool> report(const QString& message, const std::optional<QString>& stack,
                             const ErrorReporter::Extra& extra = {}) {
    return awaitCompletion<bool>([&](std::function<void(const bool&)> done) {
      reporter->report(QStringLiteral("crash"), message, stack, extra,
                       [done](bool delivered) { done(delivered); });
    });
  }

  FakeService fake;
  QNetworkAccessManager network;
  ManualClock clock{1'800'000'000'900};
  bool signedIn = true;
  std::unique_ptr<SettingsStore> settings;
  std::unique_ptr<DiagnosticContextService> context;
  std::unique_ptr<ErrorReporter> reporter;
};

TEST_F(ErrorReporterTest, PostsTheTwelveKeysWithTheDefaultsOfExtraAndTheCallersWin) {
  fake.onAction(QStringLiteral("error_report"), FakeReply::raw(204, {}));
  EXPECT_EQ(report(QStringLiteral("boom"), std::nullopt, {{"os_arch", "arm64"}, {"source", "x"}}),
            true);
  const QList<RecordedRequest> sent = fake.requestsFor(QStringLiteral("error_report"));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer token-1");
  const QJsonObject body = QJsonDocument::fromJson(sent[0].body).object();
  EXPECT_EQ(body.keys(), QStringList({"app_session_id", "device_id", "diag_id", "error_type",
                                      "extra", "install_id", "launch_id", "message", "platform",
                                      "stack_trace", "timestamp", "version"}));
  EXPECT_EQ(body[QStringLiteral("platform")].toString(), QStringLiteral("macos"));
  EXPECT_EQ(body[QStringLiteral("device_id")].toString(), QStringLiteral("device-1"));
  EXPECT_EQ(body[QStringLiteral("stack_trace")].toString(), QString());
  EXPECT_EQ(body[QStringLiteral("diag_id")].toString(), QString());
  EXPECT_EQ(body[QStringLiteral("timestamp")].toInteger(), 1'800'000'000);
  EXPECT_EQ(body[QStringLiteral("launch_id")].toString(), context->launchId());
  const QJsonObject extra = body[QStringLiteral("extra")].toObject();
  EXPECT_EQ(extra[QStringLiteral("os_arch")].toString(), QStringLiteral("arm64"));
  EXPECT_EQ(extra[QStringLiteral("build_channel")].toString(), QStringLiteral("release"));
  EXPECT_EQ(extra[QStringLiteral("os_version")].toString(), context->macosVersion());
  EXPECT_EQ(extra[QStringLiteral("source")].toString(), QStringLiteral("x"));
}

TEST_F(ErrorReporterTest, OnlyA2xxAnswerWhileSignedInIsDelivered) {
  fake.onAction(QStringLiteral("error_report"),
                QList<FakeReply>{FakeReply::raw(404, {}), FakeReply::raw(500, {}),
                                 FakeReply::raw(200, "{}")});
  EXPECT_EQ(report(QStringLiteral("a"), std::nullopt), false);
  EXPECT_EQ(report(QStringLiteral("b"), std::nullopt), false);
  EXPECT_EQ(report(QStringLiteral("c"), std::nullopt), true);
  signedIn = false;
  EXPECT_EQ(report(QStringLiteral("d"), std::nullopt), false);
  EXPECT_EQ(fake.requestsFor(QStringLiteral("error_report")).size(), 3);
}

TEST_F(ErrorReporterTest, MessageAndStackTraceAreCutInCharacters) {
  const QString family =
      QStringLiteral("👨‍👩‍👧");  // one character of several code points
  struct Case {
    const char* name;
    QString message;
    QString stack;
    QString sentMessage;
    QString sentStack;
  };
  const Case cases[] = {
      {"exact limits stay whole", QString(2000, QLatin1Char('m')), QString(16000, QLatin1Char('s')),
       QString(2000, QLatin1Char('m')), QString(16000, QLatin1Char('s'))},
      {"one more is cut", family.repeated(2001), QString(16001, QLatin1Char('s')),
       family.repeated(2000),
       QString(16000, QLatin1Char('s')) +
           QStringLiteral("\n…（客户端侧截断：原文 16001 字，上限 16000）")},
  };
  for (const Case& test : cases) {
    const QJsonObject body = reporter->body(QStringLiteral("crash"), test.message, test.stack, {});
    EXPECT_EQ(body[QStringLiteral("message")].toString(), test.sentMessage) << test.name;
    EXPECT_EQ(body[QStringLiteral("stack_trace")].toString(), test.sentStack) << test.name;
  }
}

}  // namespace
