// The persona-local client against the fake service: a reply past the size cap ends as a
// failure as soon as the cap is passed, instead of being read whole.
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/TestEnvironment.h"
#include "workspace/personas/PersonaLocalClient.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace {

class PersonaLocalClientTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
  }
  QNetworkAccessManager session;
};

TEST_F(PersonaLocalClientTest, AReplyPastTheSizeCapIsAFailure) {
  const QString bindings = QStringLiteral("/client/persona/local/bindings");
  const struct {
    const char* what;
    FakeReply reply;
    bool ok;
  } cases[] = {
      {"a list of bindings", FakeReply::envelope(QJsonObject{{"bindings", QJsonArray{}}}), true},
      // 9 MiB of a list that never ends: nothing of it is kept.
      {"a body past 8 MiB",
       FakeReply::raw(200,
                      "{\"code\":0,\"data\":{\"bindings\":[" + QByteArray(9 << 20, ' ') + "]}}"),
       false},
  };
  const PersonaLocalClient persona(*client, session);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.on("GET", bindings, c.reply);
    Completion<PersonaLocalWire> done;
    persona.listBindings(done.receiver());
    ASSERT_TRUE(done.wait());
    EXPECT_EQ(done.value()->ok, c.ok) << done.value()->message.toStdString();
    if (!c.ok) {
      EXPECT_TRUE(done.value()->message.startsWith(QStringLiteral("响应超过")))
          << done.value()->message.toStdString();
    }
  }
}

}  // namespace
