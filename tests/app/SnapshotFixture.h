#pragma once

// What the fake service answers for the documentation's signed-in screenshots: a few sessions
// of different ages (one in a project, one with an expert), a project, an expert, today's
// credit and one tenant.
#include "support/FakeReply.h"
#include "support/FakeService.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

inline QJsonObject snapshotSession(const QString& id, const QString& title, const QString& message,
                                   qint64 minutesAgo, const QJsonObject& extra = {}) {
  QJsonObject row{{"id", id},
                  {"title", title},
                  {"last_message", message},
                  {"updated_at",
                   QDateTime::currentDateTimeUtc().addSecs(-60 * minutesAgo).toString(Qt::ISODate)},
                  {"created_at", "2026-01-01T00:00:00Z"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) row.insert(it.key(), it.value());
  return row;
}

inline void stageSignedInReplies(FakeService& fake) {
  const QJsonArray sessions{
      snapshotSession("s1", "Q3 门店毛利分析", "已整理出三家门店的毛利变化", 3,
                      {{"container_id", "p1"}}),
      snapshotSession("s2", "周报润色", "这是润色后的周报全文", 42),
      snapshotSession("s3", "合同条款审查", "第 7 条的违约金比例偏高", 60 * 26,
                      {{"agent_id", "e1"}}),
      snapshotSession("s4", "出差报销清单", "发票已按日期排好", 60 * 24 * 3),
      snapshotSession("s5", "", "帮我把这份会议纪要整理成待办清单，按负责人分组", 60 * 24 * 12),
      snapshotSession("s6", "新品发布会问答稿", "补充了十个可能被问到的问题", 60 * 24 * 20)};
  fake.on("GET", QStringLiteral("/api/native/sessions*"),
          FakeReply::json(QJsonObject{{"sessions", sessions}}));
  fake.on("GET", QStringLiteral("/api/native/containers*"),
          FakeReply::json(
              QJsonObject{{"containers", QJsonArray{QJsonObject{{"id", "p1"},
                                                                {"type", "project"},
                                                                {"name", "门店经营"},
                                                                {"folder_path", "/tmp/stores"},
                                                                {"session_count", 4}}}}}));
  fake.on("GET", QStringLiteral("/api/native/experts"),
          FakeReply::json(QJsonObject{
              {"experts", QJsonArray{QJsonObject{{"expert_id", "e1"}, {"name", "法务顾问"}}}}}));
  fake.on("GET", QStringLiteral("/api/v2/balance/today_usage"),
          FakeReply::envelope(QJsonObject{{"daily_force_limit", 20000},
                                          {"daily_force_remaining", 12480},
                                          {"today_force_used", 7520}}));
  fake.onAction(QStringLiteral("tenant_list"),
                FakeReply::envelope(QJsonObject{
                    {"tenants", QJsonArray{QJsonObject{{"tenant_code", "demo"},
                                                       {"tenant_name", "示例公司"}}}}}));
}
