#pragma once

#include <QString>

// A piece of a chat text that holds inline images: text, or one image by its address. `at` is
// the number of segments before it.
struct ChatTextSegment {
  enum class Kind : quint8 { text, image };

  Kind kind = Kind::text;
  QString text;  // the text piece, or the image's address
  int at = 0;

  // "t<at>" for text, "i<at>\u0001<url>" for an image.
  QString id() const {
    return kind == Kind::text ? u't' + QString::number(at)
                              : u'i' + QString::number(at) + QChar(0x0001) + text;
  }
  friend bool operator==(const ChatTextSegment&, const ChatTextSegment&) = default;
};
