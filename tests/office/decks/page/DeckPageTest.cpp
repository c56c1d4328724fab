// A whole generation on the real engine page: the outline and slide requests, a checkpoint per
// slide, the written deck and its record, that model-written script never survives, that the
// view stays on its page, a generation cut short that resumes under the same entry, and an
// account change in the middle of a generation.
#include "office/decks/SwissPPTService.h"
#include "office/decks/SwissPPTWebView.h"
#include "office/presentation/PPTSessionStore.h"

#include "office/decks/DeckRig.h"
#include "support/ScreenshotSettle.h"
#include "support/StreamGate.h"
#include "support/TestEnvironment.h"
#include "web/WebProfile.h"
#include "web/host/WebView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

// rcc's registration of the engine page's resources, which one case takes away.
int qInitResources_velto_office_decks_swiss_ppt_page();
int qCleanupResources_velto_office_decks_swiss_ppt_page();

namespace {

using namespace std::chrono_literals;

const QString kMarkdown =
    QStringLiteral("# 季度汇报\n\n## 收入\n收入增长 12%。\n\n## 成本\n成本下降。\n");

class DeckPageTest : public testing::Test, public DeckRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startDecks());
    profile = WebProfile::shared(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/web"));
    web = std::make_unique<SwissPPTWebView>(*decks, profile,
                                            [this](const QUrl& url) { opened << url; });
  }
  void TearDown() override {
    view.reset();
    web.reset();
    if (decks) decks->waitForCheckpointWrites();
  }

  // The model: an outline of two pages, then slides that try to run script; with `failAt`, the
  // request of that number (from 1) fails once.
  // With `firstHeld`, the first answer waits for that gate.
  void scriptModel(int failAt = 0, std::shared_ptr<StreamGate> firstHeld = {}) {
    auto count = std::make_shared<std::atomic<int>>(0);
    fake.on(
        "POST", QStringLiteral("/api/native/chat/events"),
        [count, failAt, firstHeld](const RecordedRequest& request) {
          const int n = ++*count;
          if (n == failAt) return FakeReply::raw(500, "busy");
          const QJsonObject body = QJsonDocument::fromJson(request.body).object();
          if (body.value("extra_context").toString().contains(QStringLiteral("大纲"))) {
            FakeReply outline = FakeReply::stream({chunk(
                R"([{"title":"季度汇报","points":["概览"]},{"title":"收入","points":["增长 12%"]}])")});
            if (n == 1 && firstHeld) outline.gatedBy(firstHeld);
            return outline;
          }
          const QString prompt = body.value("messages").toArray().at(0)["content"].toString();
          const QString page = prompt.contains(QStringLiteral("收入\n要点"))
                                   ? QStringLiteral("收入")
                                   : QStringLiteral("季度汇报");
          return FakeReply::stream(
              {chunk(
                   QStringLiteral("<style>h1{font-size:96px;color:#002FA7;margin:80px}</style>"
                                  "<h1>%1</h1><p style=\"margin:0 80px;font-size:28px\">瑞士风</p>")
                       .arg(page)),
               chunk(QStringLiteral("<script>window.top.pwned=1</script>"
                                    "<img src=\"x\" onerror=\"window.top.pwned=2\">"
                                    "<img src=\"https://evil.test/a.png\">"))});
        });
  }
  void showView() {
    view = std::make_unique<DeckView>(*web);
    view->resize(1100, 700);
    view->show();
  }
  QVariant run(const QString& script) {
    QVariant result;
    bool done = false;
    web->evaluate(script, [&](const QVariant& value) {
      result = value;
      done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done; }));
    return result;
  }
  QJsonObject savedCheckpoint() {
    decks->waitForCheckpointWrites();
    QFile file(decks->checkpointURL());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }
  void shoot(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    settleForScreenshot(widget);
    EXPECT_TRUE(widget.grab().save(QDir(dir).filePath(name + QStringLiteral(".png"))));
  }

  QWebEngineProfile* profile = nullptr;
  std::unique_ptr<SwissPPTWebView> web;
  std::unique_ptr<DeckView> view;
  QList<QUrl> opened;
};

TEST_F(DeckPageTest, AGenerationOnThePageWritesASanitisedDeckAndRecordsIt) {
  scriptModel();
  const QUuid id = QUuid::createUuid();
  decks->requestGenerate(kMarkdown, QStringLiteral("季度汇报.md"), id, {}, {}, std::nullopt);
  showView();  // the page loads after the request, which waits for it
  ASSERT_FALSE(web->showsFallback());
  ASSERT_TRUE(waitUntil([&] { return !decks->isGenerating(); }, 30s));
  EXPECT_EQ(decks->status(), "已生成");

  const QList<RecordedRequest> requests = modelRequests();
  ASSERT_EQ(requests.size(), 3);  // the outline, then one per slide
  for (const RecordedRequest& request : requests) {
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("max_tokens"), 16000);
    EXPECT_EQ(body.value("business_module"), "ppt");
  }
  const QJsonObject checkpoint = savedCheckpoint();
  EXPECT_EQ(checkpoint.value("doneCount"), 2);
  EXPECT_EQ(checkpoint.value("totalCount"), 2);
  EXPECT_EQ(checkpoint.value("sessionId"), PresentationRecords::uuidText(id));

  ASSERT_TRUE(decks->lastHTML().has_value());
  const QString deck = *decks->lastHTML();
  EXPECT_EQ(deck.count(QStringLiteral("class=\"bslide\"")), 2);
  for (const char* banned : {"<script", "onerror", "evil.test"})
    EXPECT_FALSE(deck.contains(QLatin1String(banned), Qt::CaseInsensitive)) << banned;
  store->waitForIdle();
  ASSERT_FALSE(store->sessions().isEmpty());
  EXPECT_EQ(store->sessions().first().id, id);
  EXPECT_EQ(store->sessions().first().title, "季度汇报");
  EXPECT_EQ(store->sessions().first().slideCount, 2);

  // The preview's frames may be read by the page but run nothing.
  EXPECT_EQ(run("document.querySelector('.preview-pane iframe').getAttribute('sandbox')"),
            QVariant(QStringLiteral("allow-same-origin")));
  EXPECT_EQ(run("String(window.pwned)"), QVariant(QStringLiteral("undefined")));
  EXPECT_EQ(run("window.__swissDeckCount()").toInt(), 2);
  shoot(*view, QStringLiteral("decks-generated-light"));

  // Hiding and showing keeps the page; a link away opens in the browser instead.
  view.reset();
  showView();
  EXPECT_EQ(run("window.__swissDeckCount()").toInt(), 2);
  run("location.href='https://example.test/more'; 1");
  ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
  EXPECT_EQ(opened.first(), QUrl("https://example.test/more"));
  EXPECT_EQ(web->view()->currentURL(), SwissPPTWebView::engineURL());
}

// A build without the shipped engine page shows a page that says so, and an export from it
// says the deck's script is not there.
TEST_F(DeckPageTest, WithoutTheShippedEnginePageTheViewSaysSoAndAnExportSaysWhy) {
  web.reset();
  qCleanupResources_velto_office_decks_swiss_ppt_page();
  web = std::make_unique<SwissPPTWebView>(*decks, profile, [](const QUrl&) {});
  showView();
  qInitResources_velto_office_decks_swiss_ppt_page();
  EXPECT_TRUE(web->showsFallback());
  ASSERT_TRUE(waitUntil(
      [&] {
        return run(QStringLiteral("document.body ? document.body.innerText : ''"))
            .toString()
            .contains(QStringLiteral("engine.html 未打包"));
      },
      20s));
  std::optional<std::pair<bool, QString>> shell;
  decks->exportDeck(true, temporaryHome() + QStringLiteral("/deck.pdf"),
                    [&](bool ok, const QString& message) { shell.emplace(ok, message); });
  ASSERT_TRUE(waitUntil([&] { return shell.has_value(); }, 10s));
  EXPECT_EQ(*shell, std::make_pair(false, QStringLiteral("预览脚本未就绪")));
}

TEST_F(DeckPageTest, AGenerationCutShortResumesUnderTheSameEntry) {
  scriptModel(3);  // the second slide fails
  showView();
  const QUuid id = QUuid::createUuid();
  decks->requestGenerate(kMarkdown, QStringLiteral("季度汇报.md"), id, {}, {}, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !decks->isGenerating(); }, 30s));
  EXPECT_EQ(decks->status(), "生成失败，请重试");
  EXPECT_TRUE(decks->hasResumableGeneration());
  EXPECT_EQ(decks->resumableInfo(), "《季度汇报》已完成 1/2 页");

  decks->setCurrentSessionId(std::nullopt);
  decks->resumeGeneration();
  EXPECT_EQ(decks->currentSessionId(), id);
  ASSERT_TRUE(waitUntil([&] { return !decks->isGenerating(); }, 30s));
  EXPECT_EQ(decks->status(), "已生成");
  EXPECT_EQ(modelRequests().size(), 4);  // outline, slide 1, the failed slide 2, slide 2 again
  EXPECT_EQ(decks->lastHTML()->count(QStringLiteral("class=\"bslide\"")), 2);
  store->waitForIdle();
  ASSERT_EQ(store->sessions().size(), 1);
  EXPECT_EQ(store->sessions().first().id, id);
}

// The outline request of tenant-1 is out when the account becomes tenant-2.
void switchAccount(ConfigManager& config, ServerlessAPIClient& client) {
  client.setCachedToken(QStringLiteral("tok-2"));
  config.setTenantCode(QStringLiteral("tenant-2"));
}

TEST_F(DeckPageTest, AnAnswerDroppedForAnEarlierAccountEndsTheRunSoTheNextOneGenerates) {
  auto held = std::make_shared<StreamGate>();
  scriptModel(0, held);
  showView();
  decks->requestGenerate(kMarkdown, QStringLiteral("季度汇报.md"), QUuid::createUuid(), {}, {},
                         std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return modelRequests().size() == 1; }, 30s));
  switchAccount(*config, *client);
  held->open();
  // The page hears that its request failed, ends its run and reports it.
  ASSERT_TRUE(waitUntil([&] { return !decks->isGenerating(); }, 30s));
  EXPECT_EQ(decks->status(), "生成失败，请重试");

  decks->requestGenerate(kMarkdown, QStringLiteral("季度汇报.md"), QUuid::createUuid(), {}, {},
                         std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !decks->isGenerating(); }, 30s));
  EXPECT_EQ(decks->status(), "已生成");
  const QList<RecordedRequest> requests = modelRequests();
  ASSERT_EQ(requests.size(), 4);
  EXPECT_EQ(requests.last().header("User-Tenant-Code"), "tenant-2");
}

TEST_F(DeckPageTest, TheAccountResetLeavesNoDeckToShareAndEndsTheGeneration) {
  fake.on("POST", QStringLiteral("/api/native/ppt/publish"),
          FakeReply::envelope(QJsonObject{{"url", "https://share.test/d"}}));
  showView();
  decks->loadDeck(QStringLiteral("<!doctype html><html><head><title>甲</title></head><body>"
                                 "<section class=\"bslide\"><h1>甲的幻灯片</h1></section>"
                                 "</body></html>"),
                  QUuid::createUuid());
  ASSERT_TRUE(waitUntil([&] { return run("window.__swissDeckCount()").toInt() == 1; }, 30s));

  switchAccount(*config, *client);
  decks->resumable().dropAccountWork();
  EXPECT_FALSE(decks->lastHTML());
  EXPECT_FALSE(decks->currentSessionId());
  EXPECT_EQ(run("window.__swissDeckCount()").toInt(), 0);
  EXPECT_EQ(run("document.getElementById('title').textContent"),
            QVariant(QStringLiteral("瑞士风幻灯片")));
  // A share now has nothing to publish.
  EXPECT_EQ(run("window.exportAs('share')"), QVariant(true));
  ASSERT_TRUE(waitUntil([&] {
    return run("document.getElementById('exportResult').textContent")
        .toString()
        .startsWith("分享失败");
  }));
  for (const RecordedRequest& request : fake.requests())
    EXPECT_NE(request.path, QLatin1String("/api/native/ppt/publish"));

  // A generation running at the next change ends there; its held answer changes nothing later.
  auto held = std::make_shared<StreamGate>();
  scriptModel(0, held);
  decks->requestGenerate(kMarkdown, QStringLiteral("季度汇报.md"), QUuid::createUuid(), {}, {},
                         std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return modelRequests().size() == 1; }, 30s));
  config->setTenantCode(QStringLiteral("tenant-3"));
  decks->resumable().dropAccountWork();
  EXPECT_FALSE(decks->isGenerating());
  held->open();
  decks->requestGenerate(kMarkdown, QStringLiteral("季度汇报.md"), QUuid::createUuid(), {}, {},
                         std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return !decks->isGenerating(); }, 30s));
  EXPECT_EQ(decks->status(), "已生成");
  EXPECT_EQ(run("window.__swissDeckCount()").toInt(), 2);
}

}  // namespace
