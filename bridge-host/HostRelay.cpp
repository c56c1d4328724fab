#include "HostRelay.h"

#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "FrameShape.h"
#include "HostLog.h"
#include "platform/bridgewire/FrameIO.h"

namespace {

void logBadLength(std::uint32_t length) {
  logHostError("帧长度非法：" + std::to_string(length));
}

// The app waits for a result to every command it sent, so a dropped chunked result is
// answered with a failed one at once instead of leaving the command to time out.
std::string brokenResultBody(const std::string& requestId, const std::string& reason) {
  const nlohmann::json result = {
      {"type", "result"},
      {"request_id", requestId},
      {"ok", false},
      {"error", {{"code", "chunk_invalid"}, {"message", reason}}},
  };
  return result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Logs a dropped set and sends the app a failed result in its place; false when the write
// failed.
bool reportBrokenSet(int socketFd, const ChunkAssembler::Outcome& outcome) {
  logHostError("分片结果作废（request_id=" + outcome.requestId + "）：" + outcome.text);
  return writeFrame(socketFd, brokenResultBody(outcome.requestId, outcome.text));
}

}  // namespace

HostRelay::HostRelay(int socketFd, int extensionInFd, int extensionOutFd)
    : socketFd_(socketFd), extensionInFd_(extensionInFd), extensionOutFd_(extensionOutFd) {}

void HostRelay::run() {
  try {
    std::thread(&HostRelay::relaySocketToExtension, this).detach();
  } catch (const std::system_error& error) {
    endHost(std::string("转发线程启动失败：") + error.what());
  }
  relayExtensionToSocket();
  endHost("扩展侧连接结束");
}

void HostRelay::relaySocketToExtension() {
  for (;;) {
    const FrameRead frame = readFrame(socketFd_, kMaxFrameBytes);
    if (frame.status == FrameRead::Status::badLength) logBadLength(frame.length);
    if (frame.status != FrameRead::Status::frame) break;
    if (!writeFrame(extensionOutFd_, frame.body)) break;
  }
  endHost("app 侧连接结束");
}

void HostRelay::relayExtensionToSocket() {
  for (;;) {
    const FrameRead frame = readFrame(extensionInFd_, kMaxFrameBytes);
    if (frame.status == FrameRead::Status::badLength) logBadLength(frame.length);
    if (frame.status != FrameRead::Status::frame) return;

    // Most frames are told apart by a scan; only chunks (and the odd escaped key) are parsed.
    const FrameShape shape = frameShape(frame.body);
    if (shape.kind == FrameShape::Kind::notObject) {
      logHostError("扩展发来非 JSON 帧，丢弃");
      continue;
    }
    bool isChunk = shape.kind == FrameShape::Kind::chunk;
    nlohmann::json message;
    if (isChunk || shape.kind == FrameShape::Kind::undecided) {
      message = nlohmann::json::parse(frame.body, nullptr, false);
      const auto type = message.find("type");
      isChunk = type != message.end() && type->is_string() &&
                type->get_ref<const std::string&>() == "result_chunk";
    }
    if (isChunk ? !forwardChunk(message) : !writeFrame(socketFd_, frame.body)) return;
  }
}

bool HostRelay::forwardChunk(const nlohmann::json& message) {
  const ChunkAssembler::Outcome outcome = assembler_.add(message);
  // The app hears of evicted sets too, so it stops waiting for their results.
  for (const ChunkAssembler::Outcome& evicted : assembler_.takeEvicted()) {
    if (!reportBrokenSet(socketFd_, evicted)) return false;
  }
  switch (outcome.kind) {
    case ChunkAssembler::Outcome::Kind::ignored:
    case ChunkAssembler::Outcome::Kind::pending:
      return true;
    case ChunkAssembler::Outcome::Kind::joined:
      return writeFrame(socketFd_, outcome.text);
    case ChunkAssembler::Outcome::Kind::broken:
      return reportBrokenSet(socketFd_, outcome);
  }
  return true;
}

void HostRelay::endHost(std::string_view message) {
  // Never unlocked: the first thread to get here ends the process for both.
  static std::mutex ending;
  ending.lock();
  logHostError(message);
  // No buffered output to flush (every write is a plain system call), and the other thread
  // may still be blocked in a read, so leave without running static destructors.
  std::_Exit(0);
}
