#include "ChunkAssembler.h"

#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

namespace {

// What a stored piece or set costs besides its text, so that a flood of empty pieces
// cannot grow the buffers without bound either.
constexpr std::size_t kEntryOverhead = 64;

std::optional<std::string> stringField(const nlohmann::json& message, const char* key) {
  const auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::int64_t> integerField(const nlohmann::json& message, const char* key) {
  const auto it = message.find(key);
  if (it == message.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    // Beyond any real piece count; clamping keeps it out of range rather than wrapping.
    const auto value = it->get<std::uint64_t>();
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    return value > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(value);
  }
  return it->get<std::int64_t>();
}

bool isJsonObjectText(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string::npos && text[first] == '{' && nlohmann::json::accept(text);
}

}  // namespace

ChunkAssembler::ChunkAssembler(std::size_t byteBudget, Clock clock)
    : byteBudget_(byteBudget),
      clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)) {}

ChunkAssembler::Outcome ChunkAssembler::add(const nlohmann::json& message) {
  if (!message.is_object()) return {};
  auto requestId = stringField(message, "request_id");
  const auto seq = integerField(message, "seq");
  const auto total = integerField(message, "total");
  auto payload = stringField(message, "payload");
  if (!requestId || !seq || !total || !payload) return {};

  const auto now = clock_();
  auto [entry, inserted] = buffers_.try_emplace(*requestId);
  PieceSet& set = entry->second;
  if (inserted) {
    // A set keeps the total of its first piece.
    set.total = *total;
    set.bytes = requestId->size() + kEntryOverhead;
    bufferedBytes_ += set.bytes;
    set.recencyEntry = recency_.insert(recency_.end(), &entry->first);
  } else {
    recency_.splice(recency_.end(), recency_, set.recencyEntry);
  }
  set.lastPieceAt = now;
  // This set is now the one fed last, so only others can have been idle too long.
  evictIdleSets(now);

  if (*seq < 0 || *seq >= set.total) {
    return breakSet(entry, "分片序号越界：seq=" + std::to_string(*seq) +
                               "，total=" + std::to_string(set.total));
  }

  // A repeated piece number replaces the earlier text.
  const auto earlier = set.parts.find(*seq);
  const std::size_t released =
      earlier == set.parts.end() ? 0 : earlier->second.size() + kEntryOverhead;
  const std::size_t cost = payload->size() + kEntryOverhead;
  if (set.bytes - released + cost > byteBudget_) {
    return breakSet(entry, "分片结果超出缓冲上限（" + std::to_string(byteBudget_) + " 字节）");
  }
  // The set fits on its own, so while the whole does not, another set sits before it.
  while (bufferedBytes_ - released + cost > byteBudget_) {
    evict(buffers_.find(*recency_.front()),
          "分片结果让位给较新的结果（缓冲上限 " + std::to_string(byteBudget_) + " 字节）");
  }
  bufferedBytes_ = bufferedBytes_ - released + cost;
  set.bytes = set.bytes - released + cost;
  set.parts[*seq] = std::move(*payload);

  // Every number stored lies in 0..total-1, so a full count means none is missing.
  if (static_cast<std::int64_t>(set.parts.size()) == set.total) return joinSet(entry);
  return {Outcome::Kind::pending, entry->first, {}};
}

std::vector<ChunkAssembler::Outcome> ChunkAssembler::takeEvicted() {
  return std::exchange(evicted_, {});
}

ChunkAssembler::Outcome ChunkAssembler::breakSet(Buffers::iterator entry, std::string reason) {
  Outcome outcome{Outcome::Kind::broken, entry->first, std::move(reason)};
  erase(entry);
  return outcome;
}

ChunkAssembler::Outcome ChunkAssembler::joinSet(Buffers::iterator entry) {
  std::string joined;
  joined.reserve(entry->second.bytes);
  for (const auto& [seq, part] : entry->second.parts) joined += part;
  const std::string requestId = entry->first;
  erase(entry);
  if (!isJsonObjectText(joined)) {
    return {Outcome::Kind::broken, requestId, "分片拼接结果不是 JSON 对象"};
  }
  return {Outcome::Kind::joined, requestId, std::move(joined)};
}

void ChunkAssembler::erase(Buffers::iterator entry) {
  bufferedBytes_ -= entry->second.bytes;
  recency_.erase(entry->second.recencyEntry);
  buffers_.erase(entry);
}

void ChunkAssembler::evict(Buffers::iterator entry, std::string reason) {
  evicted_.push_back({Outcome::Kind::broken, entry->first, std::move(reason)});
  erase(entry);
}

void ChunkAssembler::evictIdleSets(std::chrono::steady_clock::time_point now) {
  while (!recency_.empty()) {
    const auto entry = buffers_.find(*recency_.front());
    if (now - entry->second.lastPieceAt < kIdleLimit) return;
    evict(entry, "分片结果超过 " + std::to_string(kIdleLimit.count()) + " 秒没有新分片，已放弃");
  }
}
