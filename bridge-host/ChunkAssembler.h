#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

// Joins the "result_chunk" pieces that the extension sends in place of one large "result".
// A set completes only when every piece number 0..total-1 has arrived; a piece numbered
// outside that range, a set that would outgrow the byte budget, or a joined text that is
// not a JSON object breaks the set, which is then dropped and reported, never relayed cut.
//
// The extension may give a result up and never send its remaining pieces, so sets are also
// evicted: a set that received no piece for `kIdleLimit` is dropped at the next piece of
// another set, and when a piece does not fit the budget, the sets least recently fed make
// room for it (a piece too large for the budget on its own still breaks its own set).
// Evicted sets are reported like broken ones, through takeEvicted().
class ChunkAssembler {
 public:
  struct Outcome {
    enum class Kind {
      ignored,  // a piece with a missing or mistyped field; nothing happened
      pending,  // stored; its set waits for more pieces
      joined,   // the set is complete; `text` holds the whole result message
      broken,   // the set was dropped; `text` says why
    };
    Kind kind = Kind::ignored;
    std::string requestId;
    std::string text;
  };

  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // The app reads frames of at most 64 MiB, so buffering more could never be delivered.
  static constexpr std::size_t kDefaultByteBudget = 64 * 1024 * 1024;
  static constexpr std::chrono::seconds kIdleLimit{60};

  explicit ChunkAssembler(std::size_t byteBudget = kDefaultByteBudget, Clock clock = {});

  // Takes one "result_chunk" message object.
  Outcome add(const nlohmann::json& message);

  // The sets evicted since the last call, oldest first, each as a broken outcome.
  std::vector<Outcome> takeEvicted();

  // Bytes held by incomplete sets, bookkeeping included.
  std::size_t bufferedBytes() const { return bufferedBytes_; }

 private:
  struct PieceSet {
    std::int64_t total = 0;
    std::map<std::int64_t, std::string> parts;
    std::size_t bytes = 0;
    std::chrono::steady_clock::time_point lastPieceAt;
    // Its place in `recency_`.
    std::list<const std::string*>::iterator recencyEntry;
  };
  using Buffers = std::unordered_map<std::string, PieceSet>;

  Outcome breakSet(Buffers::iterator entry, std::string reason);
  Outcome joinSet(Buffers::iterator entry);
  void erase(Buffers::iterator entry);
  void evict(Buffers::iterator entry, std::string reason);
  void evictIdleSets(std::chrono::steady_clock::time_point now);

  std::size_t byteBudget_;
  Clock clock_;
  std::size_t bufferedBytes_ = 0;
  Buffers buffers_;
  // The request ids (the keys of `buffers_`) of the sets, the one fed least recently first.
  std::list<const std::string*> recency_;
  std::vector<Outcome> evicted_;
};
