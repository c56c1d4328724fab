// The outputs card's host: loading on every switch, the refresh after a reply, opening by
// itself once per session, and opening and closing by hand.
#include "chat/sessions/ArtifactService.h"
#include "chat/ui/ArtifactsPopoverHost.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <memory>

namespace {

FakeReply outputsOf(int count) {
  QJsonArray elements;
  for (int i = 1; i <= count; ++i)
    elements.append(QJsonObject{{"id", i}, {"url", QStringLiteral("https://o/%1").arg(i)}});
  return FakeReply::json(elements);
}

class ArtifactsPopoverHostTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    service = std::make_unique<ArtifactService>(*client, session);
    host = std::make_unique<ArtifactsPopoverHost>(*service);
    QObject::connect(&session, &QNetworkAccessManager::finished, [this] { ++finished; });
  }

  void answer(const QString& sessionId, const QList<FakeReply>& replies) {
    fake.on("GET", "/api/native/sessions/" + sessionId + "/artifacts?limit=50", replies);
  }
  // Makes `sessionId` current and waits until its list was handled.
  void open(const QString& sessionId) {
    const int before = finished;
    host->showSession(sessionId);
    ASSERT_TRUE(waitUntil([&] { return finished > before && !service->isLoading(); }));
  }
  void refreshAfterReply() {
    const int before = finished;
    host->streamingSessionsChanged({QStringLiteral("other")});
    ASSERT_TRUE(waitUntil([&] { return finished > before && !service->isLoading(); }));
  }

  QNetworkAccessManager session;
  std::unique_ptr<ArtifactService> service;
  std::unique_ptr<ArtifactsPopoverHost> host;
  int finished = 0;
};

TEST_F(ArtifactsPopoverHostTest, OpensByItselfOncePerSessionUntilAnotherTookItsPlace) {
  answer("A", {outputsOf(2)});
  answer("B", {outputsOf(1)});
  answer("E", {outputsOf(0)});
  open("A");
  EXPECT_TRUE(host->cardShown());
  EXPECT_EQ(host->didAutoShowArtifactsFor(), "A");

  open("B");  // a switch closes the card; B's outputs open it for B
  EXPECT_TRUE(host->cardShown());
  EXPECT_EQ(host->didAutoShowArtifactsFor(), "B");
  open("A");  // back to A after the card opened for B: it opens for A again
  EXPECT_TRUE(host->cardShown());

  open("E");  // a session without outputs: no card, no chip
  EXPECT_FALSE(host->cardShown());
  EXPECT_FALSE(host->chipShown());
  open("A");  // A was the last to open by itself: it stays closed
  EXPECT_FALSE(host->showArtifacts());
  EXPECT_TRUE(host->chipShown());
  host->toggle();
  EXPECT_TRUE(host->cardShown());
}

TEST_F(ArtifactsPopoverHostTest, ClosedByHandItStaysClosedForNewOutputsOfTheSameSession) {
  answer("A", {outputsOf(1), outputsOf(2), outputsOf(0), outputsOf(3)});
  open("A");
  ASSERT_TRUE(host->cardShown());
  host->close();
  refreshAfterReply();  // a new output arrives
  EXPECT_EQ(service->items().size(), 2);
  EXPECT_FALSE(host->cardShown());
  host->toggle();  // the chip opens it again
  EXPECT_TRUE(host->cardShown());

  // A refresh that empties the list removes the card but keeps it open for when it fills.
  refreshAfterReply();
  EXPECT_FALSE(host->cardShown());
  EXPECT_TRUE(host->showArtifacts());
  refreshAfterReply();
  EXPECT_TRUE(host->cardShown());
}

TEST_F(ArtifactsPopoverHostTest, RefreshesOnlyWhenTheCurrentSessionIsNotStreaming) {
  answer("A", {outputsOf(1)});
  open("A");
  const qsizetype before = fake.requests().size();
  host->streamingSessionsChanged({QStringLiteral("A")});
  EXPECT_EQ(fake.requests().size(), before);
  EXPECT_FALSE(service->isLoading());
  refreshAfterReply();
  EXPECT_EQ(fake.requests().size(), before + 1);

  host->showSession(std::nullopt);  // no session: nothing loaded, nothing refreshed
  host->streamingSessionsChanged({});
  EXPECT_FALSE(service->isLoading());
  EXPECT_FALSE(host->chipShown());
}

}  // namespace
