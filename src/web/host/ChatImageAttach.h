#pragma once

#include "state/MessageImage.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QObject;
enum class BubbleColor;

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

struct Environment {
  QString logTag;
  QNetworkAccessManager* network = nullptr;
  QObject* context = nullptr;  // the fetch's answers stop when it goes
  std::function<void(const QString& message, BubbleColor color, double seconds)> showBubble;
  std::function<void()> closeAllCenters;
  // A chat session to attach to: true at once when one without messages is current, else after
  // making one (false only when that failed and none was current).
  std::function<void(std::function<void(bool)> done)> ensureChatSession;
  std::function<void(const MessageImage& image)> appendAttachment;
  std::function<QString()> newId;
  // Whether the account and tenant that asked are still the ones signed in; an image that comes
  // back after they changed is dropped. Missing: they are.
  std::function<bool()> stillOwned;
};

// The whole request: address check, session, fetch, hand-off, with the toasts and log lines.
void handle(const QMap<QString, QString>& payload, const Environment& env);

}  // namespace ChatImageAttach
