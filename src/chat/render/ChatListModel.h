#pragma once

#include <QList>
#include <QString>

// One bulleted or numbered list of a chat text, flattened: each item knows its depth.
struct ChatListModel {
  struct Item {
    int depth = 0;   // 0 to 5, from the indentation
    QString marker;  // "•", or the number and "." (also when the text used ")")
    QString body;    // continuation lines joined with line feeds; may be empty
    friend bool operator==(const Item&, const Item&) = default;
  };

  QList<Item> items;
  // A blank line stood between two of its items.
  bool loose = false;

  friend bool operator==(const ChatListModel&, const ChatListModel&) = default;
};
