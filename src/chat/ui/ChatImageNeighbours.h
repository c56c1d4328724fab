#pragma once

#include "core/Port.h"
#include "state/MessageImage.h"

// The design centre, as a chat image of a design result opens there ("在设计中心查看").
class ChatImageDesignCenter {
 public:
  virtual ~ChatImageDesignCenter() = default;
  virtual void openInDesignCenter(const MessageImage& image) = 0;
};

// No design centre: the entry does nothing.
class NoChatImageDesignCenter : public ChatImageDesignCenter {
 public:
  void openInDesignCenter(const MessageImage&) override {}
};

// The chat images' neighbours above the chat, made with the message rows' shared pieces and
// bound by the wiring; the images' menus and the lightbox share them.
struct ChatImageNeighbours {
  Port<ChatImageDesignCenter, NoChatImageDesignCenter> designCenter{"chatImages.designCenter"};
};
