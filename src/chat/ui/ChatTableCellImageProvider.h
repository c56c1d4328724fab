#pragma once

#include "chat/ui/ChatMarkdownImageView.h"

#include <QUrl>

#include <optional>

class QWidget;

// The image view the Markdown renderer draws for an image it places itself, such as one in a
// table cell: an 88-point thumbnail of the address, or the placeholder symbol without one.
class ChatTableCellImageProvider {
 public:
  static constexpr qreal maxEdge = 88;

  explicit ChatTableCellImageProvider(const ChatImageEnvironment& env);

  QWidget* makeView(const std::optional<QUrl>& url, const QColor& secondary, QWidget* parent) const;

 private:
  const ChatImageEnvironment& env_;
};
