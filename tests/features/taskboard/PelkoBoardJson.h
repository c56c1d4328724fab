#pragma once

// Board replies the tests send: a card and a routine with their required keys, a board whose
// columns hold the cards given, and the envelope around it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

inline QJsonObject pelkoCardJson(const QString& taskId, const QString& title,
                                 const QString& source = QStringLiteral("chat"),
                                 const QJsonObject& extra = {}) {
  QJsonObject card{{"taskId", taskId},
                   {"source", source},
                   {"status", "todo"},
                   {"column", "todo"},
                   {"title", title}};
  for (auto it = extra.begin(); it != extra.end(); ++it) card.insert(it.key(), it.value());
  return card;
}

inline QJsonObject pelkoRoutineJson(int id, const QString& name, const QJsonObject& extra = {}) {
  QJsonObject routine{{"routineId", id}, {"name", name}, {"enabled", true}};
  for (auto it = extra.begin(); it != extra.end(); ++it) routine.insert(it.key(), it.value());
  return routine;
}

struct PelkoBoardJson {
  QJsonArray todo;
  QJsonArray next;
  QJsonArray running;
  QJsonArray today;
  QJsonArray earlier;
  QJsonArray routines;
  QJsonObject doneExtra;

  QJsonObject board() const {
    QJsonObject done{{"today", today}, {"earlier", earlier}};
    for (auto it = doneExtra.begin(); it != doneExtra.end(); ++it)
      done.insert(it.key(), it.value());
    return QJsonObject{
        {"summary", QJsonObject{{"todo", todo.size()},
                                {"running", running.size()},
                                {"doneToday", today.size()},
                                {"routines", routines.size()}}},
        {"columns",
         QJsonObject{{"todo", todo}, {"next", next}, {"running", running}, {"done", done}}},
        {"routines", routines}};
  }
  QJsonObject envelope() const { return QJsonObject{{"code", 0}, {"data", board()}}; }
  QByteArray body() const { return QJsonDocument(envelope()).toJson(QJsonDocument::Compact); }
};
