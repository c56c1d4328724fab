#include "ComposerTestBed.h"
#include "chat/composer/ComposerInputAssist.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

const QString assistAction = QStringLiteral("native_input_assist");

class ComposerInputAssistTest : public ComposerTestBed {
 protected:
  void SetUp() override {
    ComposerTestBed::SetUp();
    assist = std::make_unique<ComposerInputAssist>(
        ComposerInputAssist::Environment{*client, *state, *engine, *model});
  }
  void TearDown() override {
    assist.reset();
    ComposerTestBed::TearDown();
  }
  void answerWith(const QJsonObject& data) {
    fake.onAction(assistAction, FakeReply::envelope(data));
  }
  std::unique_ptr<ComposerInputAssist> assist;
};

TEST_F(ComposerInputAssistTest, OptimisedTextReplacesTheInputAndUndoRestoresIt) {
  answerWith(QJsonObject{{"optimized_text", "请写一份周报"}});
  model->setInputText(QStringLiteral("  周报 \n"));
  assist->run();
  EXPECT_TRUE(assist->loading());
  ASSERT_TRUE(waitUntil([&] { return !assist->loading(); }, FakeService::kDefaultWait));
  EXPECT_EQ(model->inputText(), QStringLiteral("请写一份周报"));
  ASSERT_TRUE(model->assistUndo.original.has_value());
  QStringList sent;
  for (const RecordedRequest& request : fake.requests())
    if (request.json().contains("client_caps"))
      sent.append(request.json().value("text").toString());
  EXPECT_EQ(sent, QStringList{QStringLiteral("周报")});
  assist->undo();
  EXPECT_EQ(model->inputText(), QStringLiteral("  周报 \n"));
  EXPECT_FALSE(model->assistUndo.original.has_value());
}

TEST_F(ComposerInputAssistTest, FieldsShowAndChipsAppendTheirLabel) {
  answerWith(QJsonObject{
      {"missing_fields", QJsonArray{QJsonObject{{"name", "city"}, {"label", "城市"}}}}});
  model->setInputText(QStringLiteral("订酒店"));
  assist->run();
  ASSERT_TRUE(waitUntil([&] { return assist->result().has_value(); }, FakeService::kDefaultWait));
  assist->applyField(QStringLiteral("城市"));
  EXPECT_EQ(model->inputText(), QStringLiteral("订酒店\n城市："));
  assist->applyField(QStringLiteral("日期"));
  EXPECT_EQ(model->inputText(), QStringLiteral("订酒店\n城市：日期："));
  EXPECT_TRUE(assist->result().has_value());
}

TEST_F(ComposerInputAssistTest, NothingToDoAndFailureShowToasts) {
  answerWith(QJsonObject{});
  model->setInputText(QStringLiteral("你好"));
  assist->run();
  ASSERT_TRUE(waitUntil([&] { return !assist->loading(); }, FakeService::kDefaultWait));
  EXPECT_EQ(state->bubbleMessage(), QStringLiteral("无需优化"));
  fake.onAction(assistAction, FakeReply::failure(500, "boom"));
  assist->run();
  ASSERT_TRUE(waitUntil([&] { return !assist->loading(); }, FakeService::kDefaultWait));
  EXPECT_EQ(state->bubbleMessage(), QStringLiteral("补全失败，请稍后重试"));
  EXPECT_EQ(model->inputText(), QStringLiteral("你好"));
}

TEST_F(ComposerInputAssistTest, InjectedTextArmsAPillOnlyOverText) {
  assist->inject(QStringLiteral("原提问"));
  EXPECT_FALSE(model->assistUndo.original.has_value());
  model->setInputText(QStringLiteral("我的"));
  assist->inject(QStringLiteral("另一个"));
  EXPECT_EQ(model->assistUndo.original, QStringLiteral("我的"));
  EXPECT_EQ(model->assistUndo.kind, AssistUndo::Kind::refill);
  model->setInputText(QStringLiteral("另一个!"));  // the user's own edit retires it
  EXPECT_FALSE(model->assistUndo.original.has_value());
}

}  // namespace
