#pragma once

#include "core/EnumRawText.h"

#include <QString>

// How a fetched page of a session's history joins the shown messages: the newest page of an
// opened or reloaded session, the next older page above the shown ones, or the newest page
// again after the service announced new messages (only what is not shown yet is added).
enum class MessageFetchMode { firstPage, loadMore, appendTail };

namespace MessageFetchModeText {

// The mode as the history trace writes it: its case name.
inline constexpr EnumRawText::Table<MessageFetchMode, 3> names = {{
    {MessageFetchMode::firstPage, "firstPage"},
    {MessageFetchMode::loadMore, "loadMore"},
    {MessageFetchMode::appendTail, "appendTail"},
}};
inline QString name(MessageFetchMode mode) {
  return EnumRawText::raw(names, mode);
}

}  // namespace MessageFetchModeText
