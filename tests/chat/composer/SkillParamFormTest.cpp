#include "ComposerTestBed.h"

#include "chat/composer/SkillParamForm.h"
#include "core/Background.h"
#include "support/FinishedReplies.h"

#include <QFile>
#include <QTest>
#include <QUuid>

namespace {

const QString kFormOptionsPath = QStringLiteral("/client/workflow/panel-options");

SceneParam formParam(const QString& key, const QString& control, const QString& label = {}) {
  SceneParam made;
  made.key = key;
  made.label = label.isEmpty() ? key : label;
  made.control = control;
  made.inSentence = false;
  return made;
}

class SkillParamFormTest : public ComposerTestBed {
 protected:
  void SetUp() override {
    ComposerTestBed::SetUp();
    form = std::make_unique<SkillParamForm>(SkillParamForm::Environment{
        .client = *client,
        .state = *state,
        .composer = *model,
        .chooseFile =
            [this](const QString& title, const QStringList& filters) {
              chooserCalls.append(title + QLatin1Char('|') + filters.join(u';'));
              return chosenPath;
            },
        .now = [] { return QDateTime(QDate(2026, 3, 10), QTime(15, 0)); },
    });
  }
  void TearDown() override {
    form.reset();
    ComposerTestBed::TearDown();
  }

  QString writeFile(const QString& name, const QByteArray& bytes) {
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  static ForcedSkill skillWith(const QList<SceneParam>& params, const QString& id = "scene.trip") {
    ForcedSkill skill;
    skill.intentId = QUuid::createUuid().toString();
    skill.id = id;
    skill.name = QStringLiteral("出行");
    skill.sessionId = QStringLiteral("s1");
    skill.params = params;
    skill.paramsLead = QStringLiteral("帮我安排：");
    return skill;
  }

  std::unique_ptr<SkillParamForm> form;
  std::optional<QString> chosenPath;
  QStringList chooserCalls;
};

TEST_F(SkillParamFormTest, AForcedSkillGetsItsPrefillAndDefaults) {
  SceneParam start = formParam("start", "datetime");
  start.defaultValue = QStringLiteral("@today 09:30");
  SceneParam city = formParam("city", "text");
  city.defaultValue = QStringLiteral("上海");
  SceneParam seat = formParam("seat", "enum");
  seat.defaultValue = QStringLiteral("window");
  SceneParam kept = formParam("kept", "text");
  ForcedSkill skill = skillWith({start, city, seat, kept});
  skill.prefill = {{"seat", ""}};
  model->skillParamValues = {{"kept", {}}, {"other", {"x"}}};
  state->setPendingForcedSkill(skill);
  EXPECT_EQ(
      form->values(),
      (SkillParamForm::ParamValues{
          {"start", {"2026-03-10 09:30:00"}}, {"city", {"上海"}}, {"seat", {}}, {"kept", {}}}));
  EXPECT_EQ(form->dynamicState(), SkillParamRules::DynamicState::idle);
  EXPECT_EQ(form->missingSummary(), std::nullopt);
  EXPECT_TRUE(requestsTo(kFormOptionsPath).isEmpty());
}

TEST_F(SkillParamFormTest, DynamicOptionsLoadOncePerSkillAndSession) {
  fake.on("GET", kFormOptionsPath,
          FakeReply::json(QJsonObject{
              {"data", QJsonObject{{"options",
                                    QJsonObject{{"car", QJsonArray{QJsonObject{{"value", "c1"},
                                                                               {"label", "商务车"}},
                                                                   QJsonObject{{"value", "c2"}}}}}},
                                   {"defaults", QJsonObject{{"car", "c1"}}}}}}));
  showSession(shownSession, {});  // a session switch empties the values
  LogCapture log(QStringLiteral("Chat"));
  ForcedSkill skill = skillWith({formParam("car", "enum_dynamic", "车型")});
  state->setPendingForcedSkill(skill);
  EXPECT_EQ(form->dynamicState(), SkillParamRules::DynamicState::loading);
  ASSERT_TRUE(
      waitUntil([&] { return form->dynamicState() == SkillParamRules::DynamicState::ready; },
                FakeService::kDefaultWait));
  EXPECT_EQ(requestsTo(kFormOptionsPath).value(0).query.queryItemValue("workflow_type"),
            QStringLiteral("trip"));
  EXPECT_EQ(form->dynamicOptions().value("car").size(), 2);
  EXPECT_EQ(form->values().value("car"), QStringList{"c1"});
  EXPECT_TRUE(
      log.messages().contains(QStringLiteral("面板动态候选 skill=scene.trip 字段=[\"car\"] "
                                             "计数=[\"car\": 2] 预填=[\"car\"] needsLogin=false")));

  skill.intentId = QStringLiteral("again");  // the same skill for the same session
  state->setPendingForcedSkill(skill);
  drainMainQueue();
  EXPECT_EQ(requestsTo(kFormOptionsPath).size(), 1);
  skill.sessionId = QStringLiteral("s2");
  state->setPendingForcedSkill(skill);
  ASSERT_TRUE(waitForRequestsTo(kFormOptionsPath, 2));
  ASSERT_TRUE(
      waitUntil([&] { return form->dynamicState() == SkillParamRules::DynamicState::ready; },
                FakeService::kDefaultWait));

  // The label of the loaded option names the value in the sent text.
  model->submitInput();
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  EXPECT_EQ(requestsTo(eventsPath)
                .value(0)
                .json()
                .value("messages")
                .toArray()
                .last()
                .toObject()
                .value("content")
                .toString(),
            QStringLiteral("帮我安排：（商务车）"));
}

TEST_F(SkillParamFormTest, AnAnswerForAnOlderLoadChangesNothing) {
  auto gate = newGate();
  fake.on("GET", kFormOptionsPath,
          heldEnvelope(QJsonObject(), gate));  // no "needsLogin", no options once let through
  state->setPendingForcedSkill(skillWith({formParam("car", "enum_dynamic")}));
  ASSERT_TRUE(waitForRequestsTo(kFormOptionsPath, 1));
  form->resetSkillParamState();  // a tenant switch while the request runs
  const FinishedReplies answers(client->session(), kFormOptionsPath);
  gate->open();
  ASSERT_TRUE(waitUntil([&] { return answers.count() == 1; }));
  drainMainQueue();
  EXPECT_EQ(form->dynamicState(), SkillParamRules::DynamicState::idle);
  EXPECT_TRUE(form->dynamicOptionsLoadedFor().isEmpty());
}

TEST_F(SkillParamFormTest, AFileParameterAttachesItsFileAndClearsIt) {
  SceneParam contract = formParam("contract", "file", "合同");
  contract.accept = {".pdf"};
  state->setPendingForcedSkill(skillWith({contract}));
  chosenPath = writeFile(QStringLiteral("合同.pdf"), "%PDF-1.4 one");
  form->pickParamFile(contract);
  ASSERT_TRUE(waitForAttachments(1));
  drainMainQueue();
  EXPECT_EQ(chooserCalls, QStringList{QStringLiteral("选择合同|*.pdf")});
  EXPECT_EQ(form->values().value("contract"), QStringList{"@attachment:合同.pdf"});

  chosenPath = writeFile(QStringLiteral("新合同.pdf"), "%PDF-1.4 two");
  form->pickParamFile(contract);
  ASSERT_TRUE(waitUntil(
      [&] { return form->values().value("contract") == QStringList{"@attachment:新合同.pdf"}; },
      FakeService::kDefaultWait));
  ASSERT_EQ(model->pendingAttachments().size(), 1);
  EXPECT_EQ(model->pendingAttachments().constFirst().image.fileName, QStringLiteral("新合同.pdf"));

  chosenPath = folder.filePath(QStringLiteral("missing.pdf"));  // unreadable: nothing changes
  form->pickParamFile(contract);
  // The read has ended and what it found has reached the main thread.
  ASSERT_TRUE(backgroundThreadPool(BackgroundPool::ui).waitForDone(5000));
  drainMainQueue();
  EXPECT_EQ(model->pendingAttachments().size(), 1);

  form->clearParamFile(contract);
  EXPECT_TRUE(model->pendingAttachments().isEmpty());
  EXPECT_EQ(form->values().value("contract"), QStringList());
  EXPECT_EQ(form->missingSummary(), std::nullopt);
}

TEST_F(SkillParamFormTest, ASlotImageBindsToItsSlot) {
  ForcedSkill skill = skillWith({});
  skill.sourceSlots = {{"face", "人像", true, "正面照"}};
  state->setPendingForcedSkill(skill);
  EXPECT_EQ(form->missingSummary(), QStringLiteral("还差：人像"));
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(Qt::blue);
  chosenPath = folder.filePath(QStringLiteral("face.png"));
  ASSERT_TRUE(image.save(*chosenPath));
  form->pickSlotImage(QStringLiteral("face"));
  ASSERT_TRUE(waitForAttachments(1));
  EXPECT_EQ(chooserCalls.value(0).section(u'|', 0, 0), QStringLiteral("选择人像"));
  EXPECT_EQ(form->filledSlots(), QSet<QString>{"face"});
  EXPECT_EQ(form->missingSummary(), std::nullopt);
  model->removeAttachment(model->pendingAttachments().constFirst().image.id);
  EXPECT_TRUE(form->filledSlots().isEmpty());
}

TEST_F(SkillParamFormTest, TheSentArgumentsAndTheSummaryNameTheSameVisibleParameters) {
  SceneParam mode = formParam("mode", "enum", "模式");
  mode.options = {{"fast", "快速"}, {"deep", "深入"}};
  SceneParam depth = formParam("depth", "text", "深度");
  depth.visibleWhen = SceneParam::VisibleWhen{"mode", {"deep"}};
  SceneParam when = formParam("when", "time", "时间");
  showSession(shownSession, {});
  state->setPendingForcedSkill(skillWith({mode, depth, when}, "travel"));
  form->setValues({{"mode", {"fast"}}, {"depth", {"10 层"}}, {"when", {"08:30"}}});
  EXPECT_EQ(form->visibleParams().size(), 2);
  model->submitInput();
  ASSERT_TRUE(waitForRequestsTo(eventsPath, 1));
  const QJsonObject body = requestsTo(eventsPath).value(0).json();
  EXPECT_EQ(body.value("forced_skill_id"), QJsonValue("travel"));
  EXPECT_EQ(body.value("forced_skill_args"),
            QJsonValue(QJsonObject{{"mode", "fast"}, {"when", "08:30"}}));
  EXPECT_EQ(body.value("messages").toArray().last().toObject().value("content"),
            QJsonValue("帮我安排：（快速，08:30）"));
}

}  // namespace
