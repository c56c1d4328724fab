#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

namespace velto::bridgehost {

// Joins the "result_chunk" pieces that the extension sends in place of one large "result".
// A set completes only when every piece number 0..total-1 has arrived; a piece numbered
// outside that range, a set that would outgrow the byte budget, or a joined text that is
// not a JSON object breaks the set, which is then dropped and reported, never relayed cut.
class ChunkAssembler {
 public:
  struct Outcome {
    enum class Kind {
      Ignored,  // a piece with a missing or mistyped field; nothing happened
      Pending,  // stored; its set waits for more pieces
      Joined,   // the set is complete; `text` holds the whole result message
      Broken,   // the set was dropped; `text` says why
    };
    Kind kind = Kind::Ignored;
    std::string requestId;
    std::string text;
  };

  // The app reads frames of at most 64 MiB, so buffering more could never be delivered.
  static constexpr std::size_t kDefaultByteBudget = 64 * 1024 * 1024;

  explicit ChunkAssembler(std::size_t byteBudget = kDefaultByteBudget);

  // Takes one "result_chunk" message object.
  Outcome add(const nlohmann::json& message);

  // Bytes held by incomplete sets, bookkeeping included.
  std::size_t bufferedBytes() const { return bufferedBytes_; }

 private:
  struct PieceSet {
    std::int64_t total = 0;
    std::map<std::int64_t, std::string> parts;
    std::size_t bytes = 0;
  };
  using Buffers = std::unordered_map<std::string, PieceSet>;

  Outcome breakSet(Buffers::iterator entry, std::string reason);
  Outcome joinSet(Buffers::iterator entry);

  std::size_t byteBudget_;
  std::size_t bufferedBytes_ = 0;
  Buffers buffers_;
};

}  // namespace velto::bridgehost
