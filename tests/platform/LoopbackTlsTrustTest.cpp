// The pinned trust of a loopback server against the fake service's TLS listener, whose
// certificate names "*.velto.test" and is signed by no one the system trusts.
#include "platform/LoopbackTlsTrust.h"

#include "support/FakeService.h"
#include "support/TestEnvironment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(LoopbackTlsTrust, OnlyThePinnedKeyOfALoopbackServerIsAccepted) {
  FakeService fake;
  ASSERT_TRUE(fake.start());
  const int port = fake.startTls();
  ASSERT_GT(port, 0);
  fake.on("GET", QStringLiteral("/ping"), FakeReply::raw(200, "pong"));
  const QString pin = FakeService::tlsCertificateSpki();
  const struct {
    const char* name;
    QStringList pins;
    bool reached;
  } cases[] = {
      {"no pin", {}, false},
      {"another key's pin",
       {QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")},
       false},
      {"its pin among others", {QStringLiteral("AAAA"), pin}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QNetworkAccessManager network;
    trustLoopbackPins(network, c.pins);
    const std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(QStringLiteral("https://127.0.0.1:%1/ping").arg(port)))));
    ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->error() == QNetworkReply::NoError, c.reached)
        << reply->errorString().toStdString();
    EXPECT_EQ(reply->readAll() == "pong", c.reached);
  }
}

}  // namespace
