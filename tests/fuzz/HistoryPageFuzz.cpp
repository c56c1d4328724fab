// A page of the session history as the service sends it: the body read into rows, the rows
// turned into messages, and the page merged into the shown list in each fetch mode.
#include "FuzzSupport.h"

#include "chat/sessions/HistoryMerge.h"
#include "chat/sessions/HistoryParse.h"

VELTO_FUZZ_START(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<QJsonArray> rows = HistoryParse::rows(fuzz::bytes(data, size));
  if (!rows) return 0;
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'765'000'000'000, Qt::UTC);
  const HistoryPage page = HistoryParse::page(*rows, now);
  const QString session = QStringLiteral("s1");
  HistoryMergeInput shown{session, {}, {}, false};
  for (const MessageFetchMode mode :
       {MessageFetchMode::firstPage, MessageFetchMode::loadMore, MessageFetchMode::appendTail}) {
    const HistoryMergeResult merged = HistoryMerge::merge(shown, session, page, mode, 1);
    if (merged.messages) shown.messages = *merged.messages;
  }
  return 0;
}
