// A frame of the push connection as the gateway sends it (tool calls, to-do changes, task
// frames, relayed stream events), handed to the engine as the connection hands it a text
// message.
#include "EngineFuzzBed.h"
#include "chat/engine/EngineDriver.h"

VELTO_FUZZ_START(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EngineFuzzBed& bed = EngineFuzzBed::shared();
  auto engine = bed.engineWithTurn();
  // Frames are separated by a NUL byte, so one input can be a run of frames.
  for (const QByteArray& frame : fuzz::bytes(data, size).split('\0'))
    EngineDriver::pushFrame(*engine, QString::fromUtf8(frame));
  bed.finish(std::move(engine));
  return 0;
}
