#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Frame bytes as both links carry them: a 4-byte length in native byte order, then the body.
std::string lengthField(std::uint32_t length);
std::string frame(std::string_view body);

// Plays both ends around one velto-bridge-host process: the browser on its standard input,
// output and error, and the app on a unix socket it listens on. Every wait is driven by one
// poll loop with a deadline, so that a large frame in flight on one link never stalls the other.
class HostHarness {
 public:
  // Who starts the host. A browser is no descendant of the app, so by default the host's parent
  // is a keeper process that the harness lets go at once (it reports the host's end); as the
  // harness's own child it stands where the app's sandboxed commands stand to the app.
  enum class Parent { browser, harness };
  struct Exit {
    int code = -1;   // the exit code when the host exited
    int signal = 0;  // the signal that ended it, 0 when it exited
  };
  // Environment overrides for the host; nullopt removes a variable.
  using Environment = std::map<std::string, std::optional<std::string>>;

  HostHarness();
  ~HostHarness();
  HostHarness(const HostHarness&) = delete;
  HostHarness& operator=(const HostHarness&) = delete;

  // A private temporary folder, removed with the harness.
  const std::string& folder() const { return folder_; }

  // The app side listens at `path` (its folders are created).
  void listenAt(const std::string& path);
  void start(const std::vector<std::string>& arguments, const Environment& environment = {},
             Parent parent = Parent::browser);
  pid_t pid() const { return pid_; }
  bool waitForHostConnection();
  // Lets the host's standard input and output pipes hold `bytes` each (the system may cap it),
  // so that a large frame crosses in one write, as from a browser with roomy buffers.
  void enlargeExtensionPipes(int bytes);

  // Raw bytes from the extension (standard input) and from the app (the socket).
  void sendFromExtension(std::string_view bytes);
  void sendFromApp(std::string_view bytes);
  std::optional<std::string> nextFrameAtApp();
  std::optional<std::string> nextFrameAtExtension();
  // Every frame the app receives until the host's connection ends; nullopt past the deadline.
  std::optional<std::vector<std::string>> framesAtAppUntilClosed();

  // Waits until the host has taken everything sent from the extension so far.
  bool flushExtension();
  void closeExtensionInput();     // the browser closes the host's standard input
  void stopReadingAtExtension();  // the browser closes its end of the host's standard output
  void closeAppConnection();      // the app closes the connection
  void stopReadingAtApp();        // the app shuts its reading side down, keeps writing open

  // Waits for the host to end and for all of its standard error.
  std::optional<Exit> waitForExit();
  const std::string& errorOutput() const { return stderrBuffer_; }

 private:
  void startForBrowser(const std::vector<std::string>& arguments, const Environment& environment,
                       const int (&in)[2], const int (&out)[2], const int (&err)[2]);
  bool pumpUntil(const std::function<bool()>& done);
  void pumpOnce(int timeoutMs);
  static std::optional<std::string> takeFrame(std::string& buffer);
  static void closeFd(int& fd);

  std::string folder_;
  pid_t pid_ = -1;
  int pidFd_ = -1;     // the host, to signal it (and, as the harness's child, to see it end)
  int statusFd_ = -1;  // the keeper's report of the host's wait status, for a browser's host
  std::optional<Exit> exit_;
  int stdinFd_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  int listenFd_ = -1;
  int appFd_ = -1;
  bool appEnded_ = false;
  std::string pendingStdin_;
  std::string pendingApp_;
  std::string stdoutBuffer_;
  std::string stderrBuffer_;
  std::string appBuffer_;
};
