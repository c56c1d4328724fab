// The relay's one-pass look at a frame judges validity exactly as a full JSON parse does.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "bridge-host/FrameShape.h"

namespace {

// What a full parse says of `body`.
FrameShape::Kind parsedKind(const std::string& body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return FrameShape::Kind::notObject;
  const auto type = json.find("type");
  const bool chunk = type != json.end() && type->is_string() &&
                     type->get_ref<const std::string&>() == "result_chunk";
  return chunk ? FrameShape::Kind::chunk : FrameShape::Kind::object;
}

}  // namespace

TEST(FrameShape, JudgesEveryBodyAsAFullParseDoes) {
  const std::vector<std::string> bodies = {
      R"({})",
      R"( { } )",
      R"({"type":"result","ok":true,"data":"页面"})",
      R"({"type":"result_chunk","seq":0,"total":2,"payload":"{\"a\":1}"})",
      R"({"type":"result_chunk","type":"result"})",
      R"({"type":"result","type":"result_chunk"})",
      R"({"type":["result_chunk"]})",
      R"({"inner":{"type":"result_chunk"}})",
      R"({"a":[1,-2.5e+3,0.1,true,false,null,{"b":[]}],"type":"hello"})",
      R"({"s":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00"})",
      "[1,2]",
      "\"text\"",
      "42",
      "null",
      "",
      "not json",
      R"({"a":1,})",
      R"({"a":1} x)",
      R"({"a":01})",
      R"({"a":1.})",
      R"({"a":.5})",
      R"({"a":-})",
      R"({"a":1e})",
      R"({"a":tru})",
      R"({"a" 1})",
      R"({a:1})",
      R"({"a":[1,]})",
      R"({"a":[1 2]})",
      R"({"a":"\x"})",
      R"({"a":"\u12"})",
      R"({"a":"\ud83d"})",
      R"({"a":"\ude00"})",
      R"({"a":"\ud83d\u0041"})",
      "{\"a\":\"tab\there\"}",
      "{\"a\":\"\xc3\xa9\"}",
      "{\"a\":\"\xc3\"}",
      "{\"a\":\"\xe0\x80\xaf\"}",
      "{\"a\":\"\xed\xa0\x80\"}",
      "{\"a\":\"\xf4\x90\x80\x80\"}",
      "{\"a\":\"\xf0\x9f\x98\x80\"}",
      "{\"a\":\"\xff\"}",
      R"({"a":{"b":{"c":[[[]]]}}})",
      R"({"a":{"b":{"c":[[[]]}}})",
      R"({"a":1}})",
      "{",
      std::string(1000, '[') + std::string(1000, ']'),
      R"({"k":)" + std::string(500, '[') + std::string(500, ']') + "}",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const FrameShape::Kind shape = frameShape(body).kind;
    EXPECT_EQ(shape, parsedKind(body));
  }
}

TEST(FrameShape, EscapedKeysOrTypesAreLeftToTheFullParse) {
  for (const std::string body :
       {R"({"t\u0079pe":"result_chunk"})", R"({"type":"result\u005fchunk"})",
        R"({"x\n":1,"type":"result"})"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(frameShape(body).kind, FrameShape::Kind::undecided);
  }
}
