#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Frames on both links: a 4-byte body length in the machine's byte order, then the body.

// Bodies read from either link must be 1 to 2 MiB long.
inline constexpr std::uint32_t kMaxFrameBytes = 2 * 1024 * 1024;

struct FrameRead {
  enum class Status { frame, closed, badLength };
  Status status = Status::closed;
  // The length field as sent; meaningful for frame and badLength.
  std::uint32_t length = 0;
  std::string body;
};

// Reads exactly `count` bytes, retrying on EINTR; false at end of input or on an error.
bool readExactly(int fd, char* data, std::size_t count);
// Writes every byte, retrying on EINTR; false on an error or a zero-byte write. A closed
// peer fails the write instead of raising SIGPIPE.
bool writeAll(int fd, std::string_view bytes);
// Reads one frame whose body length is within 1..kMaxFrameBytes.
FrameRead readFrame(int fd);
// Writes the length and the body; false when the body does not fit the length field.
bool writeFrame(int fd, std::string_view body);
