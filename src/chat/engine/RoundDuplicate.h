#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

class HttpStreamSocket;

// The service's statement, in the headers of a chat request's response, that the request
// repeats a round it already has.
struct RoundDuplicate {
  // Never empty. "in_flight": the earlier round is still being processed; any other value is
  // an earlier round that no longer runs.
  QString kind;
  // The id of the earlier round's message; never empty when present.
  std::optional<QString> pointsTo;
  // The service replayed the request: its own bubbles stay.
  bool replay = false;

  // None when the response declares no duplicate. Any status; header names are matched
  // without regard to case.
  static std::optional<RoundDuplicate> parse(const HttpStreamSocket& response);
  // The same rule on the raw values of "X-Round-Duplicate", "X-Round-Duplicate-Msg" and
  // "X-Round-Replay" (an absent header is empty).
  static std::optional<RoundDuplicate> fromHeaderValues(QByteArrayView duplicate,
                                                        QByteArrayView duplicateMsg,
                                                        QByteArrayView replay);

  friend bool operator==(const RoundDuplicate&, const RoundDuplicate&) = default;
};
