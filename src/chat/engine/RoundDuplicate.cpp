#include "chat/engine/RoundDuplicate.h"

#include "platform/HttpStreamSocket.h"

namespace {

// Only spaces and tabs: a line break in a header value is not padding and stays.
QString roundDuplicateHeaderText(QByteArrayView value) {
  qsizetype from = 0;
  qsizetype to = value.size();
  const auto isPadding = [](char c) { return c == ' ' || c == '\t'; };
  while (from < to && isPadding(value[from])) ++from;
  while (to > from && isPadding(value[to - 1])) --to;
  return QString::fromUtf8(value.sliced(from, to - from));
}

}  // namespace

std::optional<RoundDuplicate> RoundDuplicate::parse(const HttpStreamSocket& response) {
  return fromHeaderValues(response.rawHeader("X-Round-Duplicate"),
                          response.rawHeader("X-Round-Duplicate-Msg"),
                          response.rawHeader("X-Round-Replay"));
}

std::optional<RoundDuplicate> RoundDuplicate::fromHeaderValues(QByteArrayView duplicate,
                                                               QByteArrayView duplicateMsg,
                                                               QByteArrayView replay) {
  RoundDuplicate round;
  round.kind = roundDuplicateHeaderText(duplicate);
  if (round.kind.isEmpty()) return std::nullopt;
  if (QString pointsTo = roundDuplicateHeaderText(duplicateMsg); !pointsTo.isEmpty()) {
    round.pointsTo = std::move(pointsTo);
  }
  round.replay = replay == QByteArrayView("1");
  return round;
}
