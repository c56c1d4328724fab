// A `velto://` link from a browser, another program or a message: read into the router's
// request, with its query items and the numbers the router reads from them.
#include "FuzzSupport.h"

#include "app/LinkRequest.h"

#include <QUrl>

VELTO_FUZZ_START(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString text = QString::fromUtf8(fuzz::bytes(data, size));
  for (const QUrl& link : {QUrl(text), QUrl(text, QUrl::TolerantMode), QUrl::fromUserInput(text)}) {
    LinkRequest::parse(link);
    const LinkRequest::QueryItems items = LinkRequest::queryItems(link);
    LinkRequest::popoverNumber(items);
    for (const auto& [key, value] : items) LinkRequest::snapshotDelay(value);
  }
  return 0;
}
