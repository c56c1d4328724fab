#pragma once

#include "chat/render/ChatListModel.h"

#include <QString>

#include <variant>

// One segment of a finished chat text: lines of ordinary Markdown, or one list.
struct ChatBlockSeg {
  std::variant<QString, ChatListModel> value;

  bool isList() const { return std::holds_alternative<ChatListModel>(value); }
  const QString& text() const { return std::get<QString>(value); }
  const ChatListModel& list() const { return std::get<ChatListModel>(value); }

  friend bool operator==(const ChatBlockSeg&, const ChatBlockSeg&) = default;
};
