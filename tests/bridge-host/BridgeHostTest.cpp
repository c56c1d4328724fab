// Drives the built velto-bridge-host as a browser would, with the app's socket played by
// the test.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include "support/HostHarness.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Optional;

constexpr std::uint32_t kFrameLimit = 2 * 1024 * 1024;
const std::string kLogPrefix = "[velto-bridge-host] ";

std::string logLine(const std::string& message) {
  return kLogPrefix + message + "\n";
}

std::string chunk(const std::string& requestId, int seq, int total, const std::string& payload) {
  return frame(nlohmann::json{
      {"type", "result_chunk"},
      {"request_id", requestId},
      {"seq", seq},
      {"total", total},
      {"payload",
       payload}}.dump());
}

// A JSON object body of exactly `size` bytes.
std::string objectOfSize(std::size_t size) {
  const std::string head = R"({"type":"bulk","pad":")";
  const std::string tail = R"("})";
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// A harness whose host is connected to the app socket in its folder.
struct ConnectedHost {
  HostHarness harness;
  ConnectedHost() {
    const std::string path = harness.folder() + "/bridge.sock";
    harness.listenAt(path);
    harness.start({"chrome-extension://abcdefghijklmnop/", "--socket", path});
    EXPECT_TRUE(harness.waitForHostConnection());
  }
};

TEST(BridgeHost, ConnectsToTheSocketItIsGiven) {
  HostHarness harness;
  const std::string& root = harness.folder();
  const std::string dataDefault = root + "/data/Velto/bridge.sock";
  const std::string homeDefault = root + "/home/.local/share/Velto/bridge.sock";
  // The longest path the host and the app take (103 bytes), though Linux's address holds more.
  const std::size_t longest = 103;
  const std::string longPath = root + "/" + std::string(longest - root.size() - 1, 'p');
  ASSERT_EQ(longPath.size(), longest);

  struct Case {
    std::string name;
    std::vector<std::string> arguments;
    HostHarness::Environment environment;
    std::string listenPath;
  };
  const std::vector<Case> cases = {
      {"default under XDG_DATA_HOME", {}, {{"XDG_DATA_HOME", root + "/data"}}, dataDefault},
      {"default under HOME without XDG_DATA_HOME",
       {"chrome-extension://id/"},
       {{"XDG_DATA_HOME", std::nullopt}, {"HOME", root + "/home"}},
       homeDefault},
      {"relative XDG_DATA_HOME ignored",
       {},
       {{"XDG_DATA_HOME", "data"}, {"HOME", root + "/home"}},
       homeDefault},
      {"--socket overrides",
       {"chrome-extension://id/", "--socket", root + "/given.sock"},
       {{"XDG_DATA_HOME", root + "/data"}},
       root + "/given.sock"},
      {"first --socket wins",
       {"--socket", root + "/first.sock", "--socket", root + "/second.sock"},
       {},
       root + "/first.sock"},
      {"--socket as the last argument means the default",
       {"chrome-extension://id/", "--socket"},
       {{"XDG_DATA_HOME", root + "/data"}},
       dataDefault},
      {"longest path that fits", {"--socket", longPath}, {}, longPath},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostHarness host;
    std::filesystem::remove(c.listenPath);
    host.listenAt(c.listenPath);
    host.start(c.arguments, c.environment);
    EXPECT_TRUE(host.waitForHostConnection());
    host.closeExtensionInput();
    EXPECT_THAT(host.waitForExit(), Optional(testing::Field(&HostHarness::Exit::code, 0)));
    std::filesystem::remove(c.listenPath);
  }
}

TEST(BridgeHost, ExitsWithOneWhenTheAppCannotBeReached) {
  HostHarness harness;
  const std::string& root = harness.folder();
  const std::string stalePath = root + "/stale.sock";
  {
    // A socket file that nobody listens on any more, as an ended app leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    stalePath.copy(address.sun_path, stalePath.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  const std::string plainFile = root + "/plain-file";
  ASSERT_TRUE(std::ofstream(plainFile) << "not a socket");
  // One byte past the 103 that both the app and the host take.
  const std::string tooLong = root + "/" + std::string(104 - root.size() - 1, 'p');

  struct Case {
    std::string name;
    std::string path;
    std::string expectedLog;
  };
  const std::vector<Case> cases = {
      {"nothing at the path", root + "/missing.sock",
       logLine("Velto 未运行或 socket 不存在：" + root + "/missing.sock")},
      {"socket file without a listener", stalePath,
       logLine("Velto 未运行或 socket 不存在：" + stalePath)},
      {"not a socket", plainFile, logLine("Velto 未运行或 socket 不存在：" + plainFile)},
      {"path one byte too long", tooLong,
       logLine("socket 路径过长：" + tooLong) +
           logLine("Velto 未运行或 socket 不存在：" + tooLong)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostHarness host;
    host.start({"chrome-extension://id/", "--socket", c.path});
    const auto exit = host.waitForExit();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 1);
    EXPECT_EQ(host.errorOutput(), c.expectedLog);
  }
}

TEST(BridgeHost, RelaysExtensionObjectsByteForByteAndDropsEverythingElse) {
  struct Case {
    std::string body;
    bool reachesApp;
  };
  const std::vector<Case> cases = {
      {R"({ "type" : "hello", "protocol": 1, "actions": ["get", "click"] })", true},
      {R"({"type":"result","request_id":"R1","ok":true,"data":{"text":"页面标题"}})", true},
      {R"({"protocol":1})", true},
      {R"({"type":7})", true},
      {"{}", true},
      {"not json", false},
      {"[1,2,3]", false},
      {R"("a string")", false},
      {R"({"type":"hello")", false},
      {R"({"a":1} {"b":2})", false},
      {"{\"type\":\"hello\",\"bad\":\"\xff\xfe\"}", false},
      // Nested 300,000 deep: parsing it must not exhaust the stack.
      {std::string(300000, '[') + std::string(300000, ']'), false},
  };
  ConnectedHost host;
  std::vector<std::string> expected;
  int dropped = 0;
  for (const Case& c : cases) {
    host.harness.sendFromExtension(frame(c.body));
    if (c.reachesApp) {
      expected.push_back(c.body);
    } else {
      ++dropped;
    }
  }
  host.harness.closeExtensionInput();

  EXPECT_THAT(host.harness.framesAtAppUntilClosed(), Optional(ElementsAreArray(expected)));
  ASSERT_TRUE(host.harness.waitForExit());
  std::string expectedLog;
  for (int i = 0; i < dropped; ++i) expectedLog += logLine("扩展发来非 JSON 帧，丢弃");
  EXPECT_EQ(host.harness.errorOutput(), expectedLog + logLine("扩展侧连接结束"));
}

TEST(BridgeHost, RelaysAppFramesToTheExtensionUnparsed) {
  const std::vector<std::string> bodies = {
      R"({"type":"cmd","request_id":"R1","bridge_id":"br_1","action":"get","params":{}})",
      std::string("\x00\x01 not json at all", 18),
      // The app never sends pieces; were it to, they pass as they are.
      R"({"type":"result_chunk","request_id":"R2","seq":0,"total":2,"payload":"x"})",
  };
  ConnectedHost host;
  for (const std::string& body : bodies) host.harness.sendFromApp(frame(body));
  for (const std::string& body : bodies) {
    EXPECT_THAT(host.harness.nextFrameAtExtension(), Optional(body));
  }
}

TEST(BridgeHost, JoinsChunkedResultsBeforeTheyReachTheApp) {
  const std::string hello = R"({"type":"hello","protocol":1})";
  ConnectedHost host;
  auto& h = host.harness;
  h.sendFromExtension(chunk("R1", 2, 3, R"("ok":true})"));
  h.sendFromExtension(chunk("R2", 1, 2, "stale"));
  h.sendFromExtension(chunk("R1", 0, 3, R"({"type":"result",)"));
  // Nothing of an incomplete set goes ahead of later frames.
  h.sendFromExtension(frame(hello));
  h.sendFromExtension(chunk("R2", 1, 2, R"("ok":false})"));  // replaces the first seq 1
  h.sendFromExtension(chunk("R1", 1, 3, R"("request_id":"R1",)"));
  h.sendFromExtension(chunk("R2", 0, 2, R"({"type":"result","request_id":"R2",)"));
  h.closeExtensionInput();

  EXPECT_THAT(h.framesAtAppUntilClosed(),
              Optional(ElementsAre(hello, R"({"type":"result","request_id":"R1","ok":true})",
                                   R"({"type":"result","request_id":"R2","ok":false})")));
}

TEST(BridgeHost, ReportsABrokenChunkedResultToTheApp) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"seq beyond total", {chunk("R1", 0, 2, R"({"type":"result",)"), chunk("R1", 5, 2, "}")}},
      {"negative seq", {chunk("R1", -1, 2, "{")}},
      {"total of zero", {chunk("R1", 0, 0, "{}")}},
      {"joined text not an object", {chunk("R1", 1, 2, "2]"), chunk("R1", 0, 2, "[1,")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectedHost host;
    for (const std::string& piece : c.pieces) host.harness.sendFromExtension(piece);
    // The relay goes on after a broken set.
    host.harness.sendFromExtension(frame(R"({"type":"hello","protocol":1})"));
    host.harness.closeExtensionInput();

    const auto frames = host.harness.framesAtAppUntilClosed();
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 2u);
    const auto report = nlohmann::json::parse(frames->at(0));
    EXPECT_EQ(report["type"], "result");
    EXPECT_EQ(report["request_id"], "R1");
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(report["error"]["code"], "chunk_invalid");
    EXPECT_FALSE(report["error"]["message"].get<std::string>().empty());
    EXPECT_EQ(frames->at(1), R"({"type":"hello","protocol":1})");
    ASSERT_TRUE(host.harness.waitForExit());
    EXPECT_THAT(host.harness.errorOutput(),
                HasSubstr(kLogPrefix + "分片结果作废（request_id=R1）："));
  }
}

TEST(BridgeHost, HoldsTheFrameLengthLimitInBothDirections) {
  enum class From { extension, app };
  struct Case {
    std::string name;
    From from;
    std::uint32_t length;
  };
  const std::vector<Case> cases = {
      {"largest frame from the extension", From::extension, kFrameLimit},
      {"largest frame from the app", From::app, kFrameLimit},
      {"oversized frame from the extension", From::extension, kFrameLimit + 1},
      {"oversized frame from the app", From::app, kFrameLimit + 1},
      {"empty frame from the extension", From::extension, 0},
      {"empty frame from the app", From::app, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectedHost host;
    auto& h = host.harness;
    if (c.length >= 1 && c.length <= kFrameLimit) {
      const std::string body = objectOfSize(c.length);
      if (c.from == From::extension) {
        h.sendFromExtension(frame(body));
        EXPECT_THAT(h.nextFrameAtApp(), Optional(body));
      } else {
        h.sendFromApp(frame(body));
        EXPECT_THAT(h.nextFrameAtExtension(), Optional(body));
      }
      continue;
    }
    // Only the length field is sent: the host must judge the frame by it alone.
    const std::string endLine = c.from == From::extension ? "扩展侧连接结束" : "app 侧连接结束";
    if (c.from == From::extension) {
      h.sendFromExtension(lengthField(c.length));
    } else {
      h.sendFromApp(lengthField(c.length));
    }
    const auto exit = h.waitForExit();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->code, 0);
    EXPECT_EQ(h.errorOutput(),
              logLine("帧长度非法：" + std::to_string(c.length)) + logLine(endLine));
  }
}

TEST(BridgeHost, EndsWithZeroWhenEitherSideEnds) {
  struct Case {
    std::string name;
    std::function<void(HostHarness&)> end;
    std::string logMessage;
  };
  const std::vector<Case> cases = {
      {"the extension closes its input", [](HostHarness& h) { h.closeExtensionInput(); },
       "扩展侧连接结束"},
      {"the extension closes its input while a chunked result waits",
       [](HostHarness& h) {
         h.sendFromExtension(chunk("R1", 0, 2, "{"));
         h.closeExtensionInput();
       },
       "扩展侧连接结束"},
      {"the app closes the connection", [](HostHarness& h) { h.closeAppConnection(); },
       "app 侧连接结束"},
      {"the extension stops reading while the app writes",
       [](HostHarness& h) {
         h.stopReadingAtExtension();
         h.sendFromApp(frame(R"({"type":"cmd"})"));
       },
       "app 侧连接结束"},
      {"the app stops reading while the extension writes",
       [](HostHarness& h) {
         h.stopReadingAtApp();
         h.sendFromExtension(frame(R"({"type":"hello","protocol":1})"));
       },
       "扩展侧连接结束"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectedHost host;
    c.end(host.harness);
    const auto exit = host.harness.waitForExit();
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->signal, 0);
    EXPECT_EQ(exit->code, 0);
    EXPECT_EQ(host.harness.errorOutput(), logLine(c.logMessage));
  }
}

}  // namespace
