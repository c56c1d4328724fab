#pragma once

#include "office/presentation/PPTChatMessage.h"

#include <QWidget>

class KitBox;
class QLabel;
class SpinnerView;
class ThemeManager;

// One row of the presentation chat: the user's text in a tinted bubble at the trailing edge,
// or the assistant's header ("Velto", a spinner while it streams) over its text. Long user
// input is shortened for display only, and deck HTML is replaced by short progress and done
// texts.
class PPTMessageBubble : public QWidget {
  Q_OBJECT

 public:
  static constexpr int previewLimit = 4000;

  PPTMessageBubble(const PPTChatMessage& message, ThemeManager& theme, QWidget* parent = nullptr);

  const PPTChatMessage& message() const { return message_; }
  void setMessage(const PPTChatMessage& message);
  // The text the row shows.
  QString shownText() const;

  // The user's text, cut after `previewLimit` characters as the user sees them, with a notice
  // of the whole length that went with the request.
  static QString userDisplayText(const PPTChatMessage& message);
  // The assistant's text; a reply that is an HTML document stands for the deck it carries.
  static QString assistantDisplayText(const PPTChatMessage& message);
  // Whether `text` is an HTML document: after leading white space it opens with a doctype or
  // an html element, in any letter case.
  static bool isHTMLDocument(const QString& text);

 private:
  void restyle();

  PPTChatMessage message_;
  ThemeManager& theme_;
  KitBox* bubble_ = nullptr;
  QLabel* text_ = nullptr;
  QLabel* sparkle_ = nullptr;
  QLabel* name_ = nullptr;
  SpinnerView* spinner_ = nullptr;
};
