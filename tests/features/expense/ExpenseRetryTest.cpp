// The expense chat over the fake service with a short request deadline: a bill preview that
// gets no answer of the service's ends with 重试 in the banner, and 重试 sends the same request
// again and opens the preview; a refusal the service answered with is shown without it.
#include "ExpenseRig.h"

#include "features/expense/ExpenseBillFormView.h"
#include "features/expense/ExpenseChatView.h"
#include "support/FinishedReplies.h"
#include "ui/KitButton.h"
#include "ui/KitSymbolButton.h"

#include <QTest>

namespace {

using namespace std::chrono_literals;

class ExpenseRetryTest : public ExpenseRig {
 protected:
  // Short, yet long enough that the answer to 重试 never passes it on a loaded machine.
  void useShortDeadline() {
    service = std::make_unique<AutoExpenseService>(
        AutoExpenseService::Environment{.endpoint = *endpoint,
                                        .session = session,
                                        .config = *config,
                                        .requestDeadline = 1s});
    service->uploads.bind(uploads);
  }
  static FakeReply preview() {
    const QJsonObject title{{"key", "title"}, {"label", "标题"}, {"value", "三月差旅"}};
    return FakeReply::envelope(QJsonObject{
        {"sections", QJsonObject{{"billFields", QJsonObject{{"label", "基本信息"},
                                                            {"fields", QJsonArray{title}}}}}}});
  }
};

TEST_F(ExpenseRetryTest, APreviewWithoutTheServicesAnswerOffersToTryAgain) {
  const QString path = QStringLiteral("/client/expense/bill/build-bill");
  const struct {
    const char* what;
    FakeReply reply;
    QString error;
    bool retryable;
  } cases[] = {
      {"never answered", FakeReply::envelope(QJsonObject{}).withDelay(60s),
       QStringLiteral("请求超时"), true},
      {"a proxy's error page", FakeReply::raw(502, "<html>Bad gateway</html>", "text/html"),
       QStringLiteral("服务返回异常（HTTP 502）"), true},
      {"refused by the service", FakeReply::failure(4001, QStringLiteral("发票已报销")),
       QStringLiteral("发票已报销"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    useShortDeadline();
    loadInvoices(2);
    const qsizetype before = requestsTo(path).size();
    fake.on("POST", path, QList<FakeReply>{c.reply, preview()});
    ExpenseChatView chat(*service);
    chat.resize(600, 700);
    chat.show();
    chat.exampleButtons().at(1)->click();  // 「全部报销」
    ASSERT_TRUE(waitUntil([&] { return chat.bannerShown(); }, 20s));
    EXPECT_EQ(chat.bannerText(), c.error);
    EXPECT_EQ(chat.retryButton()->isVisibleTo(&chat), c.retryable);
    if (!c.retryable) continue;

    QTest::mouseClick(chat.retryButton(), Qt::LeftButton);
    EXPECT_FALSE(chat.bannerShown());
    ASSERT_TRUE(waitUntil([&] { return service->showPreview(); }));
    const QList<RecordedRequest> sent = requestsTo(path);
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent.at(before + 1).json(), sent.at(before).json());
    EXPECT_EQ(sent.at(before).json().value("invoiceIds").toArray(), (QJsonArray{"i1", "i2"}));
    ASSERT_TRUE(chat.sheet());
    EXPECT_FALSE(chat.bannerShown());
  }
}

// 重试 pressed twice sends the failed request again once. A request whose
// deadline passes after a team switch was the earlier team's: its page shows no error of it
// and offers nothing to send again, then or later.
TEST_F(ExpenseRetryTest, RetryTwiceSendsOnceAndADeadlineAfterATeamSwitchOffersNothing) {
  const QString path = QStringLiteral("/client/expense/bill/build-bill");
  useShortDeadline();
  loadInvoices(2);
  qsizetype before = requestsTo(path).size();
  fake.on(
      "POST", path,
      QList<FakeReply>{FakeReply::raw(502, "<html>Bad gateway</html>", "text/html"), preview()});
  {
    ExpenseChatView chat(*service);
    chat.resize(600, 700);
    chat.show();
    chat.exampleButtons().at(1)->click();  // 「全部报销」
    ASSERT_TRUE(waitUntil([&] { return chat.bannerShown(); }, 20s));
    ASSERT_TRUE(chat.retryButton()->isVisibleTo(&chat));
    // Two presses in quick succession: the second lands before the band has gone.
    KitButton* retry = chat.retryButton();
    QTest::mouseClick(retry, Qt::LeftButton);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return service->showPreview(); }))
        << requestsTo(path).size() - before << " sent; "
        << service->errorMessage().value_or("no error").toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(requestsTo(path).size(), before + 2);
  }

  useShortDeadline();
  loadInvoices(2);
  before = requestsTo(path).size();
  fake.on("POST", path, FakeReply::envelope(QJsonObject{}).withDelay(60s));
  ExpenseChatView chat(*service);
  chat.resize(600, 700);
  chat.show();
  FinishedReplies replies(session, path);
  chat.exampleButtons().at(1)->click();
  ASSERT_TRUE(waitUntil([&] { return requestsTo(path).size() == before + 1; }));
  config->setTenantCode(QStringLiteral("tenant-2"));
  service->resetForTenantChange();
  ASSERT_TRUE(replies.waitFor(1, 20s)) << "the deadline passed";
  for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
  EXPECT_FALSE(chat.bannerShown());
  EXPECT_FALSE(service->canRetryFailedRequest());
  service->retryFailedRequest();
  QCoreApplication::processEvents();
  EXPECT_EQ(requestsTo(path).size(), before + 1);
}

}  // namespace
