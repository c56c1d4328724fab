#pragma once

#include "chat/ui/MessageActionsFooter.h"

#include <functional>

class AttachmentOpener;
class ChatImagePreview;
class LongTextReaderWindow;
class MarkdownRenderCache;
class ThemeManager;
struct ChatImageEnvironment;
namespace LongMessageFold {
class ExpandedIds;
}

// What a message row needs for the items around its content, one set for the app:
// - long texts: `LongMessageFold::foldedPreview` with the user or assistant limits; a preview
//   gives `ChatUserFoldableText` (with `expanded`) or `ChatAssistantFoldedText` (whose
//   `openReader` is `reader.open`);
// - Markdown images: `ChatMarkdownImageView` / `ChatTableCellImageProvider` with `images`;
// - sent files: one `SentAttachmentCard` per file, its `openRequested` to `opener.open`;
// - the footer and context menu: `MessageActionsFooter` with `actions` and `models`, the row
//   setting its hover state and showing `makeMenu()`;
// - the lightbox: `preview.show(image)` opens it; each window presents it over itself.
struct MessageRowKit {
  const ThemeManager& theme;
  MarkdownRenderCache& renderCache;
  ChatImagePreview& preview;
  const ChatImageEnvironment& images;
  LongMessageFold::ExpandedIds& expanded;
  LongTextReaderWindow& reader;
  AttachmentOpener& opener;
  const MessageActions& actions;
  std::function<MessageActionsFooter::Models()> models;
};
