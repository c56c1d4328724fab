#pragma once

#include "state/MessageImage.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class EmbeddedWebHost;
class QNetworkAccessManager;
class QObject;
struct WebPageNeighbours;
struct WebPageServices;

// An image a page hands to the chat ("chat.attach"): fetched from its http(s) address, its type
// taken from its bytes alone, then put into the composer's hand-offs.
namespace ChatImageAttach {

// 32 MiB; an image of exactly this size passes.
inline constexpr qint64 kMaxBytes = 33554432;

struct Fetched {
  QByteArray bytes;
  QString mime;                    // set on success
  std::optional<QString> failure;  // the user text of why not
};

// The address rule: trimmed, absolute, http or https, with a host; none otherwise.
std::optional<QUrl> imageAddress(const QString& text);
// GETs `url` (20 s, no extra headers) and calls `done` on `context`'s thread with the bytes or
// the reason; a body above kMaxBytes is cut off as soon as it shows.
void fetch(QNetworkAccessManager& network, const QUrl& url, QObject* context,
           std::function<void(const Fetched&)> done);
// The attachment's bare file name: the address's last path component when it has a dot, else
// "design-result." with the type's extension.
QString fileName(const QUrl& url, const QString& mime);

// The whole request of a page of `host`: address check, session, fetch, hand-off, with the
// toasts and log lines. The chat gives the session, the app state takes the image; an image that
// comes back after the account or tenant of `services`' configuration changed is dropped, and the
// fetch's answers stop when the host goes.
void handle(const QMap<QString, QString>& payload, EmbeddedWebHost& host,
            const WebPageServices& services, const WebPageNeighbours& neighbours);

}  // namespace ChatImageAttach
