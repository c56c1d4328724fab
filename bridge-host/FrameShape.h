#pragma once

#include <string_view>

// What the relay needs to know of a frame from the extension, found in one pass without
// building it: whether the body is one valid JSON object (the same judgement as a full JSON
// parse), and whether its "type" is "result_chunk". A large result then passes at the speed of
// a byte scan instead of a parse.
struct FrameShape {
  enum class Kind {
    notObject,  // not JSON, or JSON that is not an object
    object,     // an object whose "type" is not "result_chunk"
    chunk,      // an object whose "type" is "result_chunk"
    undecided,  // an object whose top-level keys or "type" use escapes: parse it to know
  };
  Kind kind = Kind::notObject;
};

FrameShape frameShape(std::string_view body);
