#pragma once

#include <QString>
#include <QUuid>

// One line of the expense assistant's chat, kept in memory only.
struct ExpenseChatMessage {
  enum class Role { user, assistant };

  QString id;
  Role role = Role::assistant;
  QString text;

  static ExpenseChatMessage make(Role role, const QString& text) {
    return {QUuid::createUuid().toString(QUuid::WithoutBraces), role, text};
  }

  bool operator==(const ExpenseChatMessage&) const = default;
};
