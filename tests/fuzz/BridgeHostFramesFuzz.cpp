// What the browser extension writes to the bridge host: length-prefixed frames read off a pipe,
// each judged by the one-pass shape scan, chunk frames parsed and joined. The scan must judge
// every body as a strict full JSON parse does, so any disagreement is a finding.
#include "bridge-host/ChunkAssembler.h"
#include "bridge-host/FrameShape.h"
#include "bridge-host/HostRelay.h"
#include "platform/bridgewire/FrameIO.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void checkShape(const std::string& body) {
  const FrameShape::Kind kind = frameShape(body).kind;
  if (kind == FrameShape::Kind::undecided) return;
  // JSON text holds no raw NUL byte; the JSON library stops reading at one, the scan and the
  // app's parser refuse the body.
  if (body.find('\0') != std::string::npos) {
    if (kind != FrameShape::Kind::notObject) abort();
    return;
  }
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  const bool object = !parsed.is_discarded() && parsed.is_object();
  if ((kind == FrameShape::Kind::notObject) == object) abort();
  if (!object) return;
  const auto type = parsed.find("type");
  const bool chunk = type != parsed.end() && type->is_string() &&
                     type->get_ref<const std::string&>() == "result_chunk";
  if ((kind == FrameShape::Kind::chunk) != chunk) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int link[2];
  if (pipe(link) != 0) abort();
  // Room for the whole input, so that writing it all before reading never blocks.
  fcntl(link[1], F_SETPIPE_SZ, 1 << 20);
  if (!writeAll(link[1], std::string_view(reinterpret_cast<const char*>(data), size))) abort();
  close(link[1]);
  ChunkAssembler assembler;
  for (;;) {
    const FrameRead frame = readFrame(link[0], kMaxFrameBytes);
    if (frame.status != FrameRead::Status::frame) break;
    checkShape(frame.body);
    const nlohmann::json message = nlohmann::json::parse(frame.body, nullptr, false);
    if (message.is_discarded()) continue;
    assembler.add(message);
    assembler.takeEvicted();
  }
  close(link[0]);
  return 0;
}
