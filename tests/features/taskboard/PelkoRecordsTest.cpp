// The board reply read strictly: the good replies and what they give, and a table of malformed
// ones, each failing the whole reply at the path the log names; the lenient trigger settings
// and solidify states; equality and writing back.
#include "PelkoBoardJson.h"
#include "features/taskboard/PelkoBoard.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Edit = std::function<void(QJsonObject& envelope)>;

// The envelope of a board with one sound card in each column and one routine, edited by `edit`.
QJsonObject editedEnvelope(const Edit& edit) {
  PelkoBoardJson board;
  board.todo = {pelkoCardJson("t1", "整理周报"), pelkoCardJson("t2", "回复客户邮件")};
  board.today = {pelkoCardJson("d1", "晨会纪要")};
  board.routines = {pelkoRoutineJson(7, "每日日报")};
  QJsonObject envelope = board.envelope();
  if (edit) edit(envelope);
  return envelope;
}

// Edits one card or routine deep in the envelope.
Edit card(int index, const std::function<void(QJsonObject&)>& change) {
  return [index, change](QJsonObject& envelope) {
    QJsonObject data = envelope["data"].toObject();
    QJsonObject columns = data["columns"].toObject();
    QJsonArray todo = columns["todo"].toArray();
    QJsonObject one = todo[index].toObject();
    change(one);
    todo[index] = one;
    columns["todo"] = todo;
    data["columns"] = columns;
    envelope["data"] = data;
  };
}
Edit routine(const std::function<void(QJsonObject&)>& change) {
  return [change](QJsonObject& envelope) {
    QJsonObject data = envelope["data"].toObject();
    QJsonArray routines = data["routines"].toArray();
    QJsonObject one = routines[0].toObject();
    change(one);
    routines[0] = one;
    data["routines"] = routines;
    envelope["data"] = data;
  };
}

std::variant<PelkoEnvelope, PelkoJson::Failure> decode(const QJsonObject& envelope) {
  return PelkoEnvelope::decode(QJsonDocument(envelope).toJson(QJsonDocument::Compact));
}

PelkoEnvelope decoded(const Edit& edit) {
  const auto result = decode(editedEnvelope(edit));
  if (const auto* failure = std::get_if<PelkoJson::Failure>(&result)) {
    ADD_FAILURE() << failure->text().toStdString();
    return {};
  }
  return std::get<PelkoEnvelope>(result);
}

struct Malformed {
  const char* name;
  Edit edit;
  QString path;
};

TEST(PelkoRecordsTest, OneMalformedValueAnywhereFailsTheWholeReplyAtItsPath) {
  const QList<Malformed> cases = {
      {"card without title", card(1, [](QJsonObject& c) { c.remove("title"); }),
       "data.columns.todo[1].title"},
      {"title null", card(1, [](QJsonObject& c) { c["title"] = QJsonValue::Null; }),
       "data.columns.todo[1].title"},
      {"progress as text", card(0, [](QJsonObject& c) { c["progress"] = "50"; }),
       "data.columns.todo[0].progress"},
      {"progress with a fraction", card(0, [](QJsonObject& c) { c["progress"] = 0.5; }),
       "data.columns.todo[0].progress"},
      {"enabled as text", card(0, [](QJsonObject& c) { c["enabled"] = "true"; }),
       "data.columns.todo[0].enabled"},
      {"snake_case keys", card(0, [](QJsonObject& c) { c["task_id"] = c.take("taskId"); }),
       "data.columns.todo[0].taskId"},
      {"a skill argument that is a number",
       card(0,
            [](QJsonObject& c) {
              c["boundSkillArgs"] = QJsonObject{{"a", "x"}, {"n", 3}};
            }),
       "data.columns.todo[0].boundSkillArgs.n"},
      {"form field value null",
       card(0,
            [](QJsonObject& c) {
              c["formFields"] =
                  QJsonArray{QJsonObject{{"label", "金额"}, {"value", QJsonValue::Null}}};
            }),
       "data.columns.todo[0].formFields[0].value"},
      {"routine without enabled", routine([](QJsonObject& r) { r.remove("enabled"); }),
       "data.routines[0].enabled"},
      {"trigger settings as text", routine([](QJsonObject& r) { r["triggerConfig"] = "每天"; }),
       "data.routines[0].triggerConfig"},
      {"routine prompt as number", routine([](QJsonObject& r) { r["aiTaskPrompt"] = 1; }),
       "data.routines[0].aiTaskPrompt"},
      {"code as text", [](QJsonObject& e) { e["code"] = "0"; }, "code"},
      {"no summary counter",
       [](QJsonObject& e) {
         QJsonObject data = e["data"].toObject();
         QJsonObject summary = data["summary"].toObject();
         summary.remove("doneToday");
         data["summary"] = summary;
         e["data"] = data;
       },
       "data.summary.doneToday"},
      {"columns as array",
       [](QJsonObject& e) {
         QJsonObject data = e["data"].toObject();
         data["columns"] = QJsonArray{};
         e["data"] = data;
       },
       "data.columns"},
  };
  for (const Malformed& c : cases) {
    const auto result = decode(editedEnvelope(c.edit));
    const auto* failure = std::get_if<PelkoJson::Failure>(&result);
    ASSERT_NE(failure, nullptr) << c.name;
    EXPECT_EQ(failure->path, c.path) << c.name;
  }
  for (const QByteArray& body : {QByteArray("<html>502</html>"), QByteArray("[1]"), QByteArray()})
    EXPECT_TRUE(std::holds_alternative<PelkoJson::Failure>(PelkoEnvelope::decode(body)))
        << body.constData();
}

TEST(PelkoRecordsTest, SoundRepliesDecodeWithAbsentOptionalsAndIgnoredKeys) {
  const PelkoEnvelope plain = decoded({});
  ASSERT_TRUE(plain.data);
  EXPECT_EQ(plain.data->columns.todo.size(), 2);
  EXPECT_EQ(plain.data->columns.todo[1].title, "回复客户邮件");
  EXPECT_EQ(plain.data->routines[0].routineId, 7);
  EXPECT_EQ(plain.data->columns.done.hasMore, std::nullopt);
  EXPECT_EQ(plain.data->columns.done.nextOffset, std::nullopt);

  EXPECT_TRUE(PelkoBoardJson{}.envelope().contains("data"));
  const auto empty = decode(PelkoBoardJson{}.envelope());
  ASSERT_TRUE(std::holds_alternative<PelkoEnvelope>(empty));
  EXPECT_TRUE(std::get<PelkoEnvelope>(empty).data->routines.isEmpty());

  const auto noData = decode(QJsonObject{{"code", 0}, {"msg", "稍后再试"}});
  ASSERT_TRUE(std::holds_alternative<PelkoEnvelope>(noData));
  EXPECT_EQ(std::get<PelkoEnvelope>(noData).data, std::nullopt);
  EXPECT_EQ(std::get<PelkoEnvelope>(noData).msg, "稍后再试");

  const PelkoEnvelope loose = decoded(card(0, [](QJsonObject& c) {
    c["progress"] = QJsonValue::Null;
    c["somethingNew"] = QJsonArray{1, 2};
    c["boundSkillArgs"] = QJsonObject{{"城市", "杭州"}, {"天数", "3"}};
    c["cronHour"] = 9.0;
  }));
  const PelkoTask& first = loose.data->columns.todo[0];
  EXPECT_EQ(first.progress, std::nullopt);
  EXPECT_EQ(first.enabled, std::nullopt);
  EXPECT_EQ(first.cronHour, 9);
  EXPECT_EQ(first.boundSkillArgs->value("城市"), "杭州");

  const PelkoEnvelope disabled = decoded(routine([](QJsonObject& r) { r["enabled"] = false; }));
  EXPECT_FALSE(disabled.data->routines[0].enabled);
}

TEST(PelkoRecordsTest, TriggerSettingsAndSolidifyAreReadLenientlyInside) {
  const PelkoEnvelope trigger = decoded(routine([](QJsonObject& r) {
    r["triggerConfig"] = QJsonObject{
        {"hour", "9"}, {"minute", 30}, {"dayOfWeek", "mon"}, {"run_date", "2026-12-18"}};
  }));
  const PelkoTriggerConfig& config = *trigger.data->routines[0].triggerConfig;
  EXPECT_EQ(config.hour, std::nullopt);
  EXPECT_EQ(config.minute, 30);
  EXPECT_EQ(config.dayOfWeek, std::nullopt);
  EXPECT_EQ(config.runDate, "2026-12-18");
  EXPECT_EQ(*decoded(routine([](QJsonObject& r) { r["triggerConfig"] = QJsonObject{}; }))
                 .data->routines[0]
                 .triggerConfig,
            PelkoTriggerConfig{});

  using Kind = RoutineSolidify::Status::Kind;
  struct Case {
    const char* name;
    QJsonValue solidify;
    std::optional<RoutineSolidify> expected;
  };
  const QList<Case> cases = {
      {"stale", QJsonObject{{"status", "stale"}, {"version", 2}},
       RoutineSolidify{.status = {Kind::stale, "stale"}, .version = 2}},
      {"letter case differs", QJsonObject{{"status", "Confirmed"}},
       RoutineSolidify{.status = {Kind::unknown, "Confirmed"}}},
      {"no status", QJsonObject{{"skillId", "sk-1"}},
       RoutineSolidify{.status = {Kind::unknown, ""}, .skillId = "sk-1"}},
      {"version as text",
       QJsonObject{{"status", "pending_review"}, {"version", "3"}, {"canRollback", true}},
       RoutineSolidify{.status = {Kind::pendingReview, "pending_review"}, .canRollback = true}},
      {"an array", QJsonArray{1}, RoutineSolidify{}},
      {"a text", "confirmed", RoutineSolidify{}},
      {"null", QJsonValue::Null, std::nullopt},
      {"trial as number", QJsonObject{{"status", "confirmed"}, {"lastTrial", 4}},
       RoutineSolidify{.status = {Kind::confirmed, "confirmed"},
                       .lastTrial = RoutineSolidify::Trial{}}},
      {"trial null", QJsonObject{{"status", "confirmed"}, {"lastTrial", QJsonValue::Null}},
       RoutineSolidify{.status = {Kind::confirmed, "confirmed"}}},
      {"trial with a bad field",
       QJsonObject{{"lastTrial", QJsonObject{{"ok", true}, {"version", "v1"}, {"at", "昨天"}}}},
       RoutineSolidify{.lastTrial = RoutineSolidify::Trial{.ok = true, .at = "昨天"}}},
  };
  for (const Case& c : cases) {
    const PelkoEnvelope envelope =
        decoded(card(0, [&](QJsonObject& one) { one["solidify"] = c.solidify; }));
    EXPECT_EQ(envelope.data->columns.todo[0].solidify, c.expected) << c.name;
  }
  EXPECT_EQ(PelkoJson::writeRecord(RoutineSolidify{}).value("status"), QJsonValue(""));
}

TEST(PelkoRecordsTest, RecordsCompareByEveryFieldAndWriteBackWhatTheyRead) {
  const PelkoEnvelope envelope = decoded(card(0, [](QJsonObject& c) {
    c["formFields"] = QJsonArray{QJsonObject{{"label", "金额"}, {"value", "¥1,200"}}};
    c["solidify"] = QJsonObject{{"status", "confirmed"}, {"lastTrial", QJsonObject{{"ok", true}}}};
  }));
  PelkoTask renamed = envelope.data->columns.todo[0];
  renamed.title = QStringLiteral("另一个标题");
  EXPECT_EQ(renamed.id(), envelope.data->columns.todo[0].id());
  EXPECT_NE(renamed, envelope.data->columns.todo[0]);

  const auto again = decode(envelope.toJson());
  ASSERT_TRUE(std::holds_alternative<PelkoEnvelope>(again));
  EXPECT_EQ(std::get<PelkoEnvelope>(again), envelope);
  const QJsonObject written =
      envelope.toJson()["data"].toObject()["columns"].toObject()["todo"].toArray()[0].toObject();
  EXPECT_FALSE(written.contains("progress"));
  EXPECT_EQ(written["formFields"].toArray().size(), 1);
}

}  // namespace
