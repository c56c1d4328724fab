#include "PreviewTestBed.h"
#include "agent/server/NativeActionLimits.h"
#include "core/ConfigManager.h"
#include "core/LoopbackProof.h"
#include "features/preview/ExcelPreviewView.h"
#include "support/ClosedPort.h"
#include "support/FinishedReplies.h"
#include "support/LogCapture.h"
#include "web/host/WebView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <atomic>
#include <memory>

namespace {

using namespace std::chrono_literals;

QString sheetsText(const QString& firstCell) {
  QJsonArray cells;
  const QStringList header{"城市", "销售额", "备注"};
  for (int c = 0; c < header.size(); ++c)
    cells.append(
        QJsonObject{{"r", 0}, {"c", c}, {"v", QJsonObject{{"v", header[c]}, {"m", header[c]}}}});
  for (int r = 1; r <= 12; ++r) {
    const QString city = r == 1 ? firstCell : QStringLiteral("城市%1").arg(r);
    cells.append(QJsonObject{{"r", r}, {"c", 0}, {"v", QJsonObject{{"v", city}, {"m", city}}}});
    cells.append(QJsonObject{
        {"r", r}, {"c", 1}, {"v", QJsonObject{{"v", r * 1370}, {"m", QString::number(r * 1370)}}}});
    cells.append(QJsonObject{
        {"r", r},
        {"c", 2},
        {"v", QJsonObject{{"v", "</script><script>alert(1)</script>"}, {"m", "</script>"}}}});
  }
  const QJsonArray sheets{
      QJsonObject{{"name", "销售"}, {"index", "0"}, {"status", 1}, {"celldata", cells}},
      QJsonObject{{"name", "汇总"}, {"index", "1"}, {"status", 0}, {"celldata", QJsonArray()}}};
  return QString::fromUtf8(QJsonDocument(sheets).toJson(QJsonDocument::Compact));
}

// The app's action server signs each reply to the request's nonce with the launch's token; the
// fake stands in for it, answering `replies` in turn (the last one again).
FakeService::Responder proven(QList<FakeReply> replies) {
  auto next = std::make_shared<std::atomic<int>>(0);
  return [replies, next](const RecordedRequest& request) {
    FakeReply reply = replies.value(std::min<int>((*next)++, int(replies.size()) - 1));
    reply.withHeader(
        LoopbackProof::proofHeader,
        LoopbackProof::proof("launch-token", request.header(LoopbackProof::nonceHeader)));
    return reply;
  };
}

class ExcelPreviewViewTest : public PreviewTestBed {
 protected:
  std::unique_ptr<ExcelPreviewView> makeView(const QUrl& url) {
    auto view = std::make_unique<ExcelPreviewView>(QStringLiteral("/w/销售.xlsx"), true,
                                                   ExcelPreviewEndpoint{url, "launch-token"},
                                                   session, *config, ThemeManager::shared());
    view->resize(720, 520);
    return view;
  }
  QUrl endpoint() const { return QUrl(fake.baseURL() + "/"); }
  // A view whose first reply ("旧") comes after `delay` and the next ("新") at once.
  std::unique_ptr<ExcelPreviewView> slowThenNew(std::chrono::milliseconds delay) {
    FakeReply slow = FakeReply::json(QJsonObject{{"sheets", sheetsText("旧")}});
    slow.delay = delay;
    fake.on("POST", "/",
            proven({slow, FakeReply::json(QJsonObject{{"sheets", sheetsText("新")}})}));
    return makeView(endpoint());
  }
};

TEST_F(ExcelPreviewViewTest, RepliesBecomeTheSheetTheBannerOrTheFailure) {
  const QString sheets = sheetsText("北京");
  const struct {
    const char* what;
    FakeReply reply;
    ExcelPreviewView::LoadState state;
    QString shown;  // the banner or the failure text
  } cases[] = {
      {"sheets only", FakeReply::json(QJsonObject{{"ok", true}, {"sheets", sheets}}),
       ExcelPreviewView::LoadState::loaded, ""},
      {"inside data, cut",
       FakeReply::json(QJsonObject{
           {"data", QJsonObject{{"sheets", sheets}, {"truncated", true}, {"maxRows", 5000}}}}),
       ExcelPreviewView::LoadState::loaded, "表格较大（共 5000 行），只显示了前 2000 行"},
      {"cut without a count", FakeReply::json(QJsonObject{{"sheets", sheets}, {"truncated", true}}),
       ExcelPreviewView::LoadState::loaded, "表格较大（共 0 行），只显示了前 2000 行"},
      {"the server's error",
       FakeReply::json(QJsonObject{{"ok", false}, {"error", "file not found: /w/销售.xlsx"}}),
       ExcelPreviewView::LoadState::failed, "file not found: /w/销售.xlsx"},
      {"sheets that are no list", FakeReply::json(QJsonObject{{"sheets", "{\"a\":1}"}}),
       ExcelPreviewView::LoadState::failed, "数据格式错误"},
      {"no JSON", FakeReply{200, "text/html", {}, "<html>"}, ExcelPreviewView::LoadState::failed,
       "数据格式错误"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.on("POST", "/", proven({c.reply}));
    auto view = makeView(endpoint());
    view->loadSheet();
    ASSERT_TRUE(
        waitUntil([&] { return view->loadState() != ExcelPreviewView::LoadState::loading; }));
    EXPECT_EQ(view->loadState(), c.state);
    EXPECT_EQ(
        c.state == ExcelPreviewView::LoadState::failed ? view->failureText() : view->bannerText(),
        c.shown);
  }
  const RecordedRequest& sent = fake.requests().last();
  EXPECT_EQ(sent.header("Authorization"), "Bearer launch-token");
  EXPECT_EQ(QJsonDocument::fromJson(sent.body).object(),
            (QJsonObject{{"action", "read_excel"}, {"path", "/w/销售.xlsx"}, {"max_rows", 2000}}));

  const ClosedPort closed;
  ASSERT_NE(closed.port(), 0);
  const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1/").arg(closed.port()));
  auto down = makeView(nowhere);
  down->loadSheet();
  ASSERT_TRUE(waitUntil([&] { return down->loadState() == ExcelPreviewView::LoadState::failed; }));
  EXPECT_TRUE(down->failureText().startsWith(QStringLiteral("读取失败：")))
      << down->failureText().toStdString();
}

// Another program holding the port answers without the proof (it never had the token before
// this request) or with a proof of another nonce: its sheet is never shown. With no server of
// ours listening, nothing is sent at all.
TEST_F(ExcelPreviewViewTest, OnlyOurServersReplyIsShownAndNoServerMeansNoRequest) {
  const FakeReply forged =
      FakeReply::json(QJsonObject{{"ok", true}, {"sheets", sheetsText("伪造")}});
  FakeReply replayed = forged;
  replayed.withHeader(LoopbackProof::proofHeader,
                      LoopbackProof::proof("launch-token", LoopbackProof::newNonce()));
  for (const FakeReply& reply : {forged, replayed}) {
    fake.on("POST", "/", reply);
    auto view = makeView(endpoint());
    view->loadSheet();
    ASSERT_TRUE(
        waitUntil([&] { return view->loadState() != ExcelPreviewView::LoadState::loading; }));
    EXPECT_EQ(view->loadState(), ExcelPreviewView::LoadState::failed);
    EXPECT_EQ(view->failureText(), QStringLiteral("表格回复不是来自本机 Velto 服务，已忽略"));
    EXPECT_FALSE(view->sheetJSON().contains(QStringLiteral("伪造")));
  }
  EXPECT_FALSE(fake.requests().last().header(LoopbackProof::nonceHeader).isEmpty());

  const qsizetype sent = fake.requests().size();
  auto idle = makeView(QUrl());
  idle->loadSheet();
  EXPECT_EQ(idle->loadState(), ExcelPreviewView::LoadState::failed);
  EXPECT_EQ(idle->failureText(), QStringLiteral("本机表格服务没有启动，暂时无法预览表格"));
  EXPECT_EQ(fake.requests().size(), sent);
}

TEST_F(ExcelPreviewViewTest, OnlyTheNewestReplyOfTheSameOwnerCounts) {
  auto view = slowThenNew(400ms);
  FinishedReplies replies(session);
  const qsizetype before = fake.requests().size();
  view->loadSheet();
  ASSERT_TRUE(fake.waitForRequests(before + 1));  // the first asking gets the slow reply
  view->loadSheet();
  ASSERT_TRUE(waitUntil([&] { return view->loadState() == ExcelPreviewView::LoadState::loaded; }));
  ASSERT_TRUE(replies.waitFor(2));  // the slow one too
  EXPECT_TRUE(view->sheetJSON().contains(QStringLiteral("新")));

  // A reply that arrives after a sign-out is dropped.
  FakeReply late = FakeReply::json(QJsonObject{{"sheets", sheetsText("别人的")}});
  late.delay = 200ms;
  fake.on("POST", "/", proven({late}));
  LogCapture log(QStringLiteral("ExcelPreview"));
  view->loadSheet();
  config->setUserUnionId(QStringLiteral("someone-else"));
  ASSERT_TRUE(waitUntil([&] {
    return !log.messages().filter(QStringLiteral("丢弃上一位用户的表格回复")).isEmpty();
  }));
  EXPECT_EQ(view->loadState(), ExcelPreviewView::LoadState::loading);
  EXPECT_FALSE(view->sheetJSON().contains(QStringLiteral("别人的")));
}

TEST_F(ExcelPreviewViewTest, OneReadAtATimeAndATimeOutSaysSoInChinese) {
  auto view = slowThenNew(300ms);
  // Shown, hidden and shown again, then retried: one request while the first runs.
  view->show();
  view->hide();
  view->show();
  view->loadSheet();
  EXPECT_EQ(view->requestCount(), 1);
  ASSERT_TRUE(waitUntil([&] { return view->requestCount() == 2; }));
  ASSERT_TRUE(waitUntil([&] { return view->loadState() == ExcelPreviewView::LoadState::loaded; }));
  EXPECT_TRUE(view->sheetJSON().contains(QStringLiteral("新")));
  EXPECT_EQ(fake.requests().size(), 2);
  view->hide();

  // The view waits as long as the server lets its reader run, and a bit more for the answer.
  EXPECT_GE(ExcelPreviewView::replyWait, NativeActionLimits::spreadsheetReadTimeLimit + 5s);
  FakeReply never = FakeReply::json(QJsonObject{{"sheets", sheetsText("晚")}});
  never.delay = 3s;
  fake.on("POST", "/", never);
  auto waiting = makeView(endpoint());
  waiting->setReplyWait(200ms);
  waiting->loadSheet();
  ASSERT_TRUE(
      waitUntil([&] { return waiting->loadState() == ExcelPreviewView::LoadState::failed; }));
  EXPECT_TRUE(waiting->failureText().startsWith(QStringLiteral("读取超时：表格")))
      << waiting->failureText().toStdString();
}

TEST_F(ExcelPreviewViewTest, ThePageShowsTheSheetAndReloadsAfterTheAgentWroteAWorkbook) {
  fake.on("POST", "/",
          proven({FakeReply::json(QJsonObject{
              {"sheets", sheetsText("北京")}, {"truncated", true}, {"maxRows", 3200}})}));
  auto view = makeView(endpoint());
  view->show();
  ASSERT_TRUE(waitUntil([&] { return view->shownCount() == 1; }, 30s));
  ASSERT_TRUE(view->sheetPage());
  const int requests = int(fake.requests().size());

  // A turn still running, or a step of another tool, does not reload.
  view->agentTurnChanged(true, {"write_excel"});
  view->agentTurnChanged(false, {"read_file"});
  EXPECT_EQ(fake.requests().size(), requests);
  fake.on("POST", "/", proven({FakeReply::json(QJsonObject{{"sheets", sheetsText("上海")}})}));
  view->agentTurnChanged(false, {"read_file", "write_excel"});
  EXPECT_EQ(view->loadState(), ExcelPreviewView::LoadState::loading);
  ASSERT_TRUE(waitUntil([&] { return view->shownCount() == 2; }, 30s));
  EXPECT_TRUE(view->sheetJSON().contains(QStringLiteral("上海")));
  EXPECT_TRUE(view->bannerText().isEmpty());
  shootBoth(*view, "preview-sheet");
}

}  // namespace
