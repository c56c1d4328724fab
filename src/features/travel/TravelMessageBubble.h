#pragma once

#include "features/travel/TravelMessage.h"

#include <QWidget>

class ChatMarkdownView;
class QLabel;
class QVBoxLayout;
class SpinnerView;
class ThemeManager;
class KitBox;
using TravelBox = KitBox;
class TravelStreamingText;

// One message of the travel chat. The user's text stands in a tinted bubble at the trailing
// side, as written. The assistant's reply follows a plane symbol: a small spinner while it is
// empty and streaming, plain text while it streams (a chunk only lays out plain text), and
// rendered Markdown once it has finished.
class TravelMessageBubble : public QWidget {
  Q_OBJECT

 public:
  TravelMessageBubble(const TravelMessage& message, ThemeManager& theme, QWidget* parent = nullptr);

  const TravelMessage& message() const { return message_; }
  // Shows `message` (the same id), redrawing only what its text and state change.
  void setMessage(const TravelMessage& message);

  // What shows now, for tests: the spinner, the plain streaming text or the rendered reply.
  enum class Shows { spinner, plainText, rendered };
  Shows shows() const { return shows_; }
  // The text as drawn (the rendered reply's visible text once finished).
  QString shownText() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitUserBubble();
  void buildUser();
  void buildAssistant();
  void showAssistant();
  void applyColours();

  TravelMessage message_;
  ThemeManager& theme_;
  Shows shows_ = Shows::plainText;
  QLabel* icon_ = nullptr;
  QLabel* plain_ = nullptr;
  TravelStreamingText* streaming_ = nullptr;
  TravelBox* bubble_ = nullptr;
  SpinnerView* spinner_ = nullptr;
  ChatMarkdownView* rendered_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};
