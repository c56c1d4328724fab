#pragma once

#include <QString>

// How a fetched page of a session's history joins the shown messages: the newest page of an
// opened or reloaded session, the next older page above the shown ones, or the newest page
// again after the service announced new messages (only what is not shown yet is added).
enum class MessageFetchMode { firstPage, loadMore, appendTail };

namespace MessageFetchModeText {

// The mode as the history trace writes it: its case name.
inline QString name(MessageFetchMode mode) {
  switch (mode) {
    case MessageFetchMode::firstPage:
      return QStringLiteral("firstPage");
    case MessageFetchMode::loadMore:
      return QStringLiteral("loadMore");
    case MessageFetchMode::appendTail:
      return QStringLiteral("appendTail");
  }
  return {};
}

}  // namespace MessageFetchModeText
