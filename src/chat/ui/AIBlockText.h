#pragma once

#include "chat/ui/StreamingTextReveal.h"

#include <QColor>
#include <QString>
#include <QWidget>

class ChatMarkdownView;
class QLabel;
struct ChatRowContext;

// One text block of an assistant reply. While the reply streams it reveals the text like a
// typewriter, a quarter of what is still hidden at every tick of the stream frame clock
// (33 ms); a text that grows while the reveal runs is taken up at its next tick, so a
// published chunk is drawn in the same frame as the other animations. Finished lines render once
// as Markdown above the unfinished last line, whose newest characters fade in. A finished (or
// very long) text shows as the finished Markdown view.
class AIBlockText : public QWidget {
  Q_OBJECT

 public:
  enum class Content { placeholder, streaming, finished };

  static constexpr int longTextCharacters = 6000;
  static constexpr int longTextLines = 150;

  AIBlockText(const QString& text, bool isStreaming, const QColor& textColor,
              const ChatRowContext& context, QWidget* parent = nullptr);

  // The message changed: restarts the reveal when the text's length or the streaming flag did.
  void setInputs(const QString& text, bool isStreaming);
  void setTextColor(const QColor& color);

  // One step of the reveal as its timer runs it; returns whether characters remain hidden.
  bool revealTick();
  bool isRevealing() const;

  Content content() const;
  const StreamingTextReveal& reveal() const { return reveal_; }
  // The texts on screen: the stable prefix (rendered or plain), the tail and the finished text.
  QString stableShown() const;
  QString tailShown() const;

  // Whether the text is over the reveal's limits (more characters or lines than above).
  static bool isLongText(const QString& text);

 private:
  void restart();
  void refresh();
  void setRevealing(bool revealing);

  QString text_;
  bool isStreaming_;
  QColor textColor_;
  const ChatRowContext& context_;
  StreamingTextReveal reveal_;
  qsizetype renderedStableEnd_ = -1;
  bool renderedDegraded_ = false;
  qsizetype key_ = -2;

  bool revealing_ = false;
  QLabel* placeholder_;
  ChatMarkdownView* stableView_;
  QLabel* degradedView_;
  QLabel* tailView_;
  ChatMarkdownView* finalView_;
  QString finalShown_;
};
