#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonObject;

// A server-defined assistant role of the tenant, with sessions of its own.
struct Expert {
  QString expertId;
  QString name;
  std::optional<QString> icon;
  std::optional<QString> description;
  std::optional<QString> sensitivity;
  // Capability switches, kept as sent.
  QMap<QString, bool> capabilities = {};
  // Questions the chat's empty state offers; the pool, when present, is sampled instead.
  QStringList suggestedQuestions = {};
  std::optional<QStringList> suggestedQuestionPool = {};
  // The model its sessions answer with unless the user picks another.
  std::optional<QString> defaultModel = {};

  // Two experts are the same when id, name, sensitivity and model agree; icons, texts and
  // questions may be refreshed without the lists counting as changed.
  friend bool operator==(const Expert& a, const Expert& b) {
    return a.expertId == b.expertId && a.name == b.name && a.sensitivity == b.sensitivity &&
           a.defaultModel == b.defaultModel;
  }

  // One row of the experts reply, read leniently; none without a non-empty "expert_id".
  static std::optional<Expert> fromJson(const QJsonObject& object);

  // The symbol drawn for the icon keyword.
  QString symbolName() const;
  // "high" in any case, untrimmed.
  bool isHighlySensitive() const;
};

using Experts = QList<Expert>;
