#pragma once

#include <QUrl>

// What activating a link in chat text does. The chat's texts come from the agent and from
// other users, so only web and mail addresses open in the desktop's default application; the
// app's own "velto://" links go through the app's router and its checks; anything else (file,
// javascript, custom schemes) is refused.
enum class MarkdownLinkAction {
  openExternally,
  route,
  copyCode,  // a code block's copy label
  refuse,
};

namespace MarkdownLinkPolicy {

MarkdownLinkAction actionFor(const QUrl& url);

}  // namespace MarkdownLinkPolicy
