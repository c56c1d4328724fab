#pragma once

#include "chat/ui/AttachmentOpener.h"
#include "chat/ui/ChatImageCache.h"
#include "chat/ui/ChatImagePreview.h"
#include "chat/ui/ChatMarkdownImageView.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/LongMessageFold.h"
#include "chat/ui/LongTextReaderWindow.h"
#include "chat/ui/MessageRowKit.h"

#include <memory>

class AppServices;
class VoiceModeController;

// The shared pieces of the message rows (folding, images, lightbox, sent files, footer), made
// once by the feature services over the theme and living as long as the chat; every message
// list and the small chat window use the same ones.
class MessageRowParts {
 public:
  MessageRowParts(AppServices& services, LocalAttachmentRecord& records,
                  VoiceModeController& voice);
  ~MessageRowParts();
  MessageRowParts(const MessageRowParts&) = delete;
  MessageRowParts& operator=(const MessageRowParts&) = delete;

  std::unique_ptr<AttachmentDesktop> desktop;
  LocalAttachmentRecord& records;
  AttachmentOpener opener;
  ChatImageCache cache;
  ChatImagePreview preview;
  LongMessageFold::ExpandedIds expanded;
  LongTextReaderWindow reader;
  ChatImageEnvironment images;
  MessageActions actions;
  MessageRowKit kit;
  // Every message list's rows' neighbours; bound by the wiring.
  const std::shared_ptr<ChatRowNeighbours> rows = std::make_shared<ChatRowNeighbours>();
};
