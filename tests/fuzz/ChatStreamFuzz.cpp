// A chat reply's event stream as the service sends it: the body cut into chunks where the input
// says, split into lines by the stream's line buffer, and every event applied to the reply by
// the engine, as the stream transfer does.
#include "EngineFuzzBed.h"

#include "chat/engine/EngineDriver.h"
#include "chat/small/SSELineBuffer.h"

#include <fuzzer/FuzzedDataProvider.h>

VELTO_FUZZ_START(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  EngineFuzzBed& bed = EngineFuzzBed::shared();
  auto engine = bed.engineWithTurn();
  FuzzedDataProvider input(data, size);
  SSELineBuffer lines;
  while (input.remaining_bytes() > 0) {
    const auto length = input.ConsumeIntegralInRange<std::size_t>(1, 4096);
    const std::string chunk = input.ConsumeBytesAsString(length);
    for (const QByteArray& line :
         lines.append(QByteArrayView(chunk.data(), qsizetype(chunk.size())))) {
      const SSELineBuffer::DataLine parsed = SSELineBuffer::parseDataLine(line);
      SSELineBuffer::droppedLineMessage(parsed);
      if (parsed.kind == SSELineBuffer::DataLine::Kind::event)
        EngineDriver::streamEvent(*engine, parsed.object, QStringLiteral("m1"),
                                  QStringLiteral("s1"));
    }
  }
  bed.finish(std::move(engine));
  return 0;
}
