#include "chat/render/MarkdownLinkPolicy.h"

#include "chat/render/MarkdownDocumentBuilder.h"

MarkdownLinkAction MarkdownLinkPolicy::actionFor(const QUrl& url) {
  if (!url.isValid()) return MarkdownLinkAction::refuse;
  const QString scheme = url.scheme().toLower();
  if (scheme == u"http" || scheme == u"https")
    return url.host().isEmpty() ? MarkdownLinkAction::refuse : MarkdownLinkAction::openExternally;
  if (scheme == u"mailto")
    return url.path().isEmpty() ? MarkdownLinkAction::refuse : MarkdownLinkAction::openExternally;
  if (scheme == u"velto") return MarkdownLinkAction::route;
  if (scheme == MarkdownDocumentBuilder::copyCodeScheme) return MarkdownLinkAction::copyCode;
  return MarkdownLinkAction::refuse;
}
