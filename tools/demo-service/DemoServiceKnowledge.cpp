// The knowledge base's conversation: the scenario's rounds, then every question asked of the
// demo with the answer it streamed, so a reload shows what was asked.
#include "DemoServiceAreas.h"

#include "support/FakeService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <mutex>

namespace {

struct KnowledgeRounds {
  std::mutex mutex;
  QJsonArray messages;
};

QString streamedText(const QJsonArray& events) {
  QString text;
  for (const QJsonValue& event : events)
    if (event[QStringLiteral("type")].toString() == QLatin1String("chunk"))
      text += event[QStringLiteral("content")].toString();
  return text;
}

// Rows of the conversation in order; each cursor sorts after the one before.
QJsonObject row(qsizetype index, const QString& role, const QString& content) {
  return {{QStringLiteral("id"), QStringLiteral("km-%1").arg(index + 1)},
          {QStringLiteral("role"), role},
          {QStringLiteral("content"), content},
          {QStringLiteral("cursor"), QStringLiteral("%1").arg(index + 1, 6, 10, QLatin1Char('0'))}};
}

}  // namespace

namespace DemoServiceAreas {

void installKnowledge(FakeService& fake, const QJsonObject& scenario) {
  const QJsonObject knowledge = scenario.value(QStringLiteral("knowledge")).toObject();
  if (knowledge.isEmpty()) return;
  const QString messages = QStringLiteral("/api/native/knowledge/sessions/%1/messages")
                               .arg(knowledge.value(QStringLiteral("session_id")).toString());
  QList<QJsonObject> answer;
  for (const QJsonValue& event : knowledge.value(QStringLiteral("answer")).toArray())
    answer << event.toObject();
  const QString answerText = streamedText(knowledge.value(QStringLiteral("answer")).toArray());
  auto rounds = std::make_shared<KnowledgeRounds>();
  rounds->messages = knowledge.value(QStringLiteral("messages")).toArray();

  fake.on("GET", messages, [rounds](const RecordedRequest&) {
    const std::lock_guard lock(rounds->mutex);
    return FakeReply::json(QJsonObject{{QStringLiteral("data"), rounds->messages},
                                       {QStringLiteral("has_more"), false}});
  });
  fake.on("POST", messages, [rounds, answer, answerText](const RecordedRequest& request) {
    const QString question = request.json().value(QStringLiteral("content")).toString().trimmed();
    if (question.isEmpty()) return FakeReply::failure(400, QStringLiteral("问题是空的"));
    {
      const std::lock_guard lock(rounds->mutex);
      rounds->messages.append(row(rounds->messages.size(), QStringLiteral("user"), question));
      rounds->messages.append(
          row(rounds->messages.size(), QStringLiteral("assistant"), answerText));
    }
    return FakeReply::events(answer);
  });
}

}  // namespace DemoServiceAreas
