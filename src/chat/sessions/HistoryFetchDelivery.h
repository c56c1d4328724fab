#pragma once

#include "chat/sessions/HistoryFetchRequest.h"
#include "chat/sessions/HistoryPage.h"

#include <QString>

#include <functional>

// Where the outcome of one history request goes, on the main thread; exactly one of these runs
// per request, or none when a newer request of the same session and mode took its place (that
// one settles the loading flag). An empty one is skipped.
struct HistoryFetchDelivery {
  // The parsed page, for the merge.
  std::function<void(const HistoryFetchRequest&, const HistoryPage&)> page;
  // The request failed; the reason as the trace writes it. The "fetch→failed" line is written
  // already; the disk fallback and a landed reload's retry are the receiver's.
  std::function<void(const HistoryFetchRequest&, const QString& reason)> failed;
  // The reply came after its session was left (another session fetched, or the replies were
  // dropped at a change of identity); only the loading flag the request raised is to be lowered.
  std::function<void(const HistoryFetchRequest&)> left;
};
