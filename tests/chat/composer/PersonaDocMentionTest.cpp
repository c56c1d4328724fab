#include "ComposerTestBed.h"
#include "chat/composer/ComposerMentions.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/PasteAwareTextView.h"
#include "chat/composer/PersonaDocMentionModel.h"
#include "chat/composer/PersonaDocMentionPopup.h"
#include "chat/composer/PersonaDocRefChips.h"
#include "chat/composer/PersonaDocumentSearch.h"
#include "support/LogCapture.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

const QString kSearchPath = QStringLiteral("/client/persona/documents/search");

QJsonObject doc(qint64 id, const QString& name, const QJsonValue& updatedAt = QJsonValue()) {
  QJsonObject object{{"uploadId", id}, {"fileName", name}};
  if (!updatedAt.isNull()) object.insert("updatedAt", updatedAt);
  return object;
}

FakeReply docsReply(const QJsonArray& docs, bool more = false) {
  return FakeReply::envelope(QJsonObject{{"available", true}, {"docs", docs}, {"more", more}});
}

// The service's search, noting the query of every answer that reached the model's side.
class NotingSearch : public PersonaDocumentSearch {
 public:
  NotingSearch(const ServiceEndpoint& endpoint, QNetworkAccessManager& session,
               QStringList& answered)
      : inner_(endpoint, session), answered_(answered) {}
  void search(const QString& query, Completion completion) override {
    inner_.search(query, [this, query, completion](const PersonaDocSearchOutcome& outcome) {
      answered_.append(query);
      completion(outcome);
    });
  }

 private:
  PersonaDocumentServiceSearch inner_;
  QStringList& answered_;
};

class PersonaDocMentionTest : public ComposerTestBed {
 protected:
  void SetUp() override {
    ComposerTestBed::SetUp();
    skills = std::make_unique<ComposerSkills>(
        ComposerSkills::Environment{*client, *state, *engine, *conversations, *model});
    persona = std::make_unique<PersonaDocMentionModel>(
        std::make_unique<NotingSearch>(*client, client->session(), answered), steps.scheduler());
    mentions = std::make_unique<ComposerMentions>(
        ComposerMentions::Environment{*model, *skills, [this] { return folder; }, persona.get()});
    PasteAwareTextView::Callbacks callbacks;
    callbacks.onSubmit = [this] { ++submits; };
    editor.setCallbacks(callbacks);
    mentions->attachEditor(&editor);
  }
  void TearDown() override {
    mentions.reset();
    persona.reset();
    skills.reset();
    ComposerTestBed::TearDown();
  }

  // Types `text` and lets the debounce pass, so the search goes out.
  void typeQuery(const QString& text) {
    model->setInputText(text);
    steps.advance(PersonaDocMentionModel::debounce);
  }
  [[nodiscard]] bool waitForAnswer() {
    return waitUntil([&] { return persona->active() && !persona->loading(); },
                     FakeService::kDefaultWait);
  }

  std::optional<QString> folder;
  PasteAwareTextView editor;
  int submits = 0;
  QStringList answered;
  std::unique_ptr<ComposerSkills> skills;
  std::unique_ptr<PersonaDocMentionModel> persona;
  std::unique_ptr<ComposerMentions> mentions;
};

TEST_F(PersonaDocMentionTest, AQueryListsDocumentsAndTheChosenOneTravelsWithTheTurn) {
  // An id beyond 32 bits reaches the turn whole.
  const qint64 bigId = 5'000'000'123LL;
  fake.on("GET", kSearchPath,
          docsReply({doc(11, QStringLiteral("周报.docx")),
                     doc(bigId, QStringLiteral("周计划.xlsx"), "2026-03-01T09:30:15+08:00")},
                    true));
  showSession(shownSession, {});
  PersonaDocMentionPopup popup(*persona, {}, ThemeManager::shared());
  PersonaDocRefChips chips(*mentions, *model, ThemeManager::shared());

  model->setInputText(QStringLiteral("请看 @周"));
  // At once: open and searching, only the header with its spinner.
  EXPECT_TRUE(persona->active());
  EXPECT_TRUE(persona->isPopupVisible());
  EXPECT_FALSE(popup.isHidden());
  EXPECT_FALSE(popup.spinner()->isHidden());
  EXPECT_TRUE(popup.rows().isEmpty());
  EXPECT_TRUE(popup.note()->isHidden());
  EXPECT_TRUE(requestsTo(kSearchPath).isEmpty());

  steps.advance(PersonaDocMentionModel::debounce);
  ASSERT_TRUE(waitForAnswer());
  const RecordedRequest request = requestsTo(kSearchPath).value(0);
  EXPECT_EQ(request.query.queryItemValue("q"), QStringLiteral("周"));
  EXPECT_EQ(request.query.queryItemValue("limit"), QStringLiteral("20"));
  EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer token-1"));
  ASSERT_EQ(persona->candidates().size(), 2);
  EXPECT_EQ(persona->message(), QStringLiteral("还有更多，继续输入缩小范围"));
  ASSERT_EQ(popup.rows().size(), 2);
  EXPECT_TRUE(popup.spinner()->isHidden());
  EXPECT_EQ(popup.note()->text(), QStringLiteral("还有更多，继续输入缩小范围"));
  EXPECT_EQ(popup.rows().at(0)->findChild<QLabel*>(QStringLiteral("PersonaDocTime")), nullptr);
  auto* time = popup.rows().at(1)->findChild<QLabel*>(QStringLiteral("PersonaDocTime"));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->text(), QStringLiteral("更新于 2026-03-01 09:30"));

  // Arrows move within the rows without wrapping; Return inserts the highlighted one.
  QTest::keyClick(&editor, Qt::Key_Up);
  EXPECT_EQ(persona->selectedIndex(), 0);
  QTest::keyClick(&editor, Qt::Key_Down);
  QTest::keyClick(&editor, Qt::Key_Down);
  EXPECT_EQ(persona->selectedIndex(), 1);
  QTest::keyClick(&editor, Qt::Key_Return);
  EXPECT_EQ(submits, 0);
  EXPECT_EQ(model->inputText(), QStringLiteral("请看 "));
  EXPECT_FALSE(persona->active());
  ASSERT_TRUE(waitUntil([&] { return popup.isHidden(); })) << "hidden once faded out";
  EXPECT_FALSE(chips.isHidden());
  EXPECT_EQ(chips.chipTexts(), QStringList{QStringLiteral("@周计划.xlsx")});

  // The same document again adds no second chip; a click on a row inserts like Return.
  typeQuery(model->inputText() + QStringLiteral("@周"));
  ASSERT_TRUE(waitForAnswer());
  PersonaDocMentionPopup clickable(
      *persona, [this](const PersonaDocRef& ref) { mentions->insertPersonaDoc(ref); },
      ThemeManager::shared());
  clickable.resize(480, 200);
  QTest::mouseClick(clickable.rows().at(1), Qt::LeftButton);
  EXPECT_EQ(model->personaDocRefs.size(), 1);
  EXPECT_EQ(model->inputText(), QStringLiteral("请看 "));

  model->setInputText(QStringLiteral("请看这份"));
  model->submitInput();
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  EXPECT_EQ(requestsTo(eventsPath).value(0).json().value("persona_doc_refs"),
            QJsonValue(QJsonArray{bigId}));
  EXPECT_TRUE(model->personaDocRefs.isEmpty());
  EXPECT_TRUE(chips.isHidden());
}

TEST_F(PersonaDocMentionTest, ThePopupRisesWhileFadingInAndOnlyFadesOut) {
  fake.on("GET", kSearchPath, docsReply({doc(1, QStringLiteral("周报.docx"))}));
  PersonaDocMentionPopup popup(*persona, {}, ThemeManager::shared());
  const QMargins resting = popup.contentsMargins();
  EXPECT_TRUE(popup.isHidden());

  model->setInputText(QStringLiteral("@周"));
  EXPECT_FALSE(popup.isHidden()) << "shown at once, coming in";
  EXPECT_TRUE(popup.isTransitioning());
  EXPECT_LT(popup.opacity(), 1.0);
  EXPECT_GT(popup.contentsMargins().top(), resting.top()) << "the card starts below its place";
  ASSERT_TRUE(waitUntil([&] { return !popup.isTransitioning(); }));
  EXPECT_EQ(popup.opacity(), 1.0);
  EXPECT_EQ(popup.contentsMargins(), resting);

  model->setInputText(QStringLiteral("@周 "));
  EXPECT_FALSE(persona->isPopupVisible());
  EXPECT_FALSE(popup.isHidden()) << "still fading out";
  EXPECT_TRUE(popup.isTransitioning());
  EXPECT_EQ(popup.contentsMargins(), resting) << "leaving, it only fades";
  ASSERT_TRUE(waitUntil([&] { return popup.isHidden(); }));

  // Shown again while the exit runs: it comes back in.
  model->setInputText(QStringLiteral("@周"));
  model->setInputText(QStringLiteral("@周 "));
  model->setInputText(QStringLiteral("@周"));
  ASSERT_TRUE(waitUntil([&] { return !popup.isTransitioning(); }));
  EXPECT_FALSE(popup.isHidden());
  EXPECT_EQ(popup.opacity(), 1.0);
}

TEST_F(PersonaDocMentionTest, AnAnswerForAnOlderQueryOrAfterClosingIsDropped) {
  fake.on("GET", kSearchPath, [](const RecordedRequest& request) {
    const QString q = request.query.queryItemValue("q");
    FakeReply reply = docsReply({doc(q.size(), q + QStringLiteral(".md"))});
    // The first query's answer comes last.
    if (q == QStringLiteral("a")) reply.withDelay(std::chrono::milliseconds(300));
    return reply;
  });
  typeQuery(QStringLiteral("@a"));
  ASSERT_TRUE(waitForRequestsTo(kSearchPath, 1));
  typeQuery(QStringLiteral("@ab"));
  ASSERT_TRUE(
      waitUntil([&] { return answered.contains(QStringLiteral("a")); }, FakeService::kDefaultWait));
  ASSERT_EQ(persona->candidates().size(), 1);
  EXPECT_EQ(persona->candidates().first().fileName, QStringLiteral("ab.md"));
  EXPECT_FALSE(persona->loading());

  // Typing the running query again starts nothing new.
  model->setInputText(QStringLiteral("@ab"));
  steps.advance(PersonaDocMentionModel::debounce);
  EXPECT_EQ(requestsTo(kSearchPath).size(), 2);

  // A space ends the query: the popup closes, and the answer still on its way is dropped.
  typeQuery(QStringLiteral("@abc"));
  model->setInputText(QStringLiteral("@abc "));
  EXPECT_FALSE(persona->active());
  ASSERT_TRUE(waitUntil([&] { return answered.contains(QStringLiteral("abc")); },
                        FakeService::kDefaultWait));
  EXPECT_FALSE(persona->isPopupVisible());
  EXPECT_TRUE(persona->candidates().isEmpty());
}

TEST_F(PersonaDocMentionTest, EveryKindOfAnswerEndsInRowsOrANote) {
  const QString badShape = QStringLiteral("查分身资料失败：响应格式不对");
  const QJsonObject valid{{"available", true}, {"docs", QJsonArray{doc(1, "a")}}};
  struct Case {
    const char* name;
    FakeReply reply;
    QStringList names;
    std::optional<QString> message;
  };
  const QList<Case> cases = {
      {"not JSON", FakeReply::raw(200, "<html>"), {}, badShape},
      {"failing code", FakeReply::failure(3, "no"), {}, badShape},
      {"data a list", FakeReply::envelope(QJsonArray()), {}, badShape},
      {"no available flag", FakeReply::envelope(QJsonObject{{"docs", QJsonArray()}}), {}, badShape},
      {"unavailable",
       FakeReply::envelope(QJsonObject{{"available", false}}),
       {},
       QStringLiteral("暂时认不出你是谁，请重新登录后再试。")},
      {"unavailable with text",
       FakeReply::envelope(QJsonObject{{"available", false}, {"message", "先开通分身"}}),
       {},
       QStringLiteral("先开通分身")},
      {"docs not a list",
       FakeReply::envelope(QJsonObject{{"available", true}, {"docs", "x"}}),
       {},
       QStringLiteral("查分身资料失败：响应里没有 docs")},
      {"bad elements skipped",
       docsReply({QJsonObject{{"uploadId", 1}}, QJsonObject{{"uploadId", "2"}, {"fileName", "b"}},
                  doc(3, "c.pdf", 5)}),
       {QStringLiteral("c.pdf")},
       std::nullopt},
      {"nothing found", docsReply({}), {}, QStringLiteral("没有文件名包含「q」的分身资料")},
      {"detail text",
       FakeReply::json(QJsonObject{{"detail", "服务忙"}}, 500),
       {},
       QStringLiteral("服务忙")},
      {"detail object",
       FakeReply::json(QJsonObject{{"detail", QJsonObject{{"message", "参数不对"}}}}, 422),
       {},
       QStringLiteral("参数不对")},
      {"empty 404", FakeReply::raw(404, {}), {}, QStringLiteral("查分身资料失败（HTTP 404）")},
      {"2xx other than 200",
       FakeReply::envelope(valid).withStatus(201),
       {},
       QStringLiteral("查分身资料失败（HTTP 201）")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LogCapture log(QStringLiteral("PersonaDocRef"));
    fake.on("GET", kSearchPath, c.reply);
    model->setInputText(QString());
    typeQuery(QStringLiteral("@q"));
    ASSERT_TRUE(waitForAnswer());
    QStringList names;
    for (const PersonaDocRef& ref : persona->candidates()) names.append(ref.fileName);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(persona->message(), c.message);
    EXPECT_TRUE(persona->isPopupVisible());
    if (!names.isEmpty()) {
      EXPECT_FALSE(persona->candidates().first().updatedAt.has_value());
    }
    // Failures are logged as warnings; what the service answered in its own words is not.
    const bool failure = c.message && !c.message->startsWith(QStringLiteral("没有文件名")) &&
                         !QString::fromUtf8(c.name).startsWith(QStringLiteral("unavailable"));
    ASSERT_EQ(log.lines().size(), failure ? 1 : 0);
    if (failure) {
      EXPECT_EQ(log.lines().first().level, QStringLiteral("warn"));
      EXPECT_TRUE(log.lines().first().message.endsWith(*c.message));
    }
  }

  // Right after "@" the query is empty, and so is the store here.
  fake.on("GET", kSearchPath, docsReply({}));
  model->setInputText(QString());
  typeQuery(QStringLiteral("@"));
  ASSERT_TRUE(waitForAnswer());
  EXPECT_EQ(requestsTo(kSearchPath).last().query.queryItemValue("q"), QString());
  EXPECT_EQ(persona->message(), QStringLiteral("分身里还没有资料"));
}

TEST_F(PersonaDocMentionTest, ThePopupOpensOnlyForAWordStartingAtOutsideAFolder) {
  fake.on("GET", kSearchPath, docsReply({doc(1, "a.md")}));
  struct Case {
    const char* text;
    bool opens;
  };
  for (const Case& c : {Case{"mail@x", false}, Case{"@x", true}, Case{"看\t@x", true},
                        Case{"看　@x", true}, Case{"@x y", false}, Case{"/技能 @x", true}}) {
    SCOPED_TRACE(c.text);
    model->setInputText(QString::fromUtf8(c.text));
    EXPECT_EQ(persona->active(), c.opens);
  }

  // While the first answer is loading, Return sends the text as typed.
  model->setInputText(QStringLiteral("@x"));
  EXPECT_TRUE(persona->loading());
  QTest::keyClick(&editor, Qt::Key_Return);
  EXPECT_EQ(submits, 1);
  steps.advance(PersonaDocMentionModel::debounce);
  ASSERT_TRUE(waitForAnswer());
  QTest::keyClick(&editor, Qt::Key_Escape);
  EXPECT_FALSE(persona->active());
  EXPECT_EQ(model->inputText(), QStringLiteral("@x"));

  // A session with its own folder: "@" belongs to the files.
  QTemporaryDir root;
  folder = root.path();
  model->setInputText(QStringLiteral("@y"));
  EXPECT_FALSE(persona->active());

  // A session switch closes the popup and drops the references.
  folder.reset();
  model->personaDocRefs.append({4, QStringLiteral("d.md"), std::nullopt});
  model->setInputText(QStringLiteral("@z"));
  EXPECT_TRUE(persona->active());
  model->onSessionChange(shownSession);
  model->onSessionChange(QStringLiteral("session-2"));
  EXPECT_FALSE(persona->active());
  EXPECT_TRUE(model->personaDocRefs.isEmpty());
}

TEST(PersonaDocRefTest, UploadIdsKeepFirstAppearanceAndNoneForNoReferences) {
  const PersonaDocRef seven{7, QStringLiteral("a"), std::nullopt};
  const PersonaDocRef three{3, QStringLiteral("b"), std::nullopt};
  EXPECT_EQ(personaDocUploadIds({seven, three, seven}), (QList<qint64>{7, 3}));
  EXPECT_FALSE(personaDocUploadIds({}).has_value());
  EXPECT_EQ(personaDocShortTime(QStringLiteral("2026-03-01T09:30:15Z")),
            QStringLiteral("2026-03-01 09:30"));
}

}  // namespace
