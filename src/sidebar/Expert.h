#pragma once

#include <QList>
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
  // The model its sessions answer with unless the user picks another.
  std::optional<QString> defaultModel;
  // Questions the chat's empty state offers; the pool, when present, is sampled instead.
  QStringList suggestedQuestions = {};
  std::optional<QStringList> suggestedQuestionPool = {};

  friend bool operator==(const Expert&, const Expert&) = default;

  // One expert of the experts reply; none without an id ("expert_id", "agent_id" or "id") or a
  // name.
  static std::optional<Expert> fromJson(const QJsonObject& object);

  // The symbol drawn for the icon keyword.
  QString symbolName() const;
  // "high" in any case, untrimmed.
  bool isHighlySensitive() const;
};

using Experts = QList<Expert>;
