// What the bridge host relays to the app from the browser extension: length-prefixed frames
// read off a pipe as the service's read loop reads its socket, each JSON object handed to the
// service's protocol (handshake, binding, results) without a live peer.
#include "FuzzSupport.h"

#include "bridge/BrowserBridgeService.h"
#include "platform/SettingsStore.h"
#include "platform/bridgewire/FrameIO.h"

#include <QJsonDocument>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct Bed {
  Bed()
      : settings(folder.filePath(QStringLiteral("settings.ini"))),
        options{.settings = settings,
                .socketPath = folder.filePath(QStringLiteral("bridge.sock")),
                .hostProgram = {},
                .home = folder.path(),
                .defaultExtensionID = QStringLiteral("abcdefghijklmnopabcdefghijklmnop"),
                .bundledExtensionIDs = std::nullopt,
                .appVersion = QStringLiteral("2.6.0"),
                .log = [](const QString&) {}} {}

  QTemporaryDir folder;
  SettingsStore settings;
  BrowserBridgeOptions options;
};

}  // namespace

VELTO_FUZZ_START(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Bed bed;
  BrowserBridgeService service(bed.options);
  int link[2];
  if (pipe(link) != 0) abort();
  fcntl(link[1], F_SETPIPE_SZ, 1 << 20);
  if (!writeAll(link[1], std::string_view(reinterpret_cast<const char*>(data), size))) abort();
  close(link[1]);
  for (;;) {
    const FrameRead frame = readFrame(link[0], 64 * 1024 * 1024);
    if (frame.status != FrameRead::Status::frame) break;
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(frame.body.data(), qsizetype(frame.body.size())));
    if (document.isObject()) service.handleMessage(document.object());
  }
  close(link[0]);
  QCoreApplication::processEvents();
  return 0;
}
