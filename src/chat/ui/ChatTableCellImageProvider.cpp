#include "chat/ui/ChatTableCellImageProvider.h"

#include "chat/ui/SymbolGlyph.h"

ChatTableCellImageProvider::ChatTableCellImageProvider(const ChatImageEnvironment& env)
    : env_(env) {}

QWidget* ChatTableCellImageProvider::makeView(const std::optional<QUrl>& url,
                                              const QColor& secondary, QWidget* parent) const {
  if (!url) {
    auto* glyph =
        new SymbolGlyph(QStringLiteral("photo.badge.exclamationmark"), secondary, 16, 20, parent);
    glyph->setObjectName(QStringLiteral("missingImage"));
    return glyph;
  }
  return new ChatMarkdownImageView(url->toString(QUrl::FullyEncoded), maxEdge, env_, parent);
}
