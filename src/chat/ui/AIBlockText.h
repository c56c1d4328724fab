#pragma once

#include "chat/render/MarkdownTheme.h"
#include "chat/ui/StreamingTextReveal.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class ChatAssistantFoldedText;
class MarkdownDocument;
class MarkdownDocumentBuilder;
class MarkdownStreamDocument;
class ChatMarkdownView;
class QLabel;
struct MarkdownPrepared;
struct ChatRowContext;

// One text block of an assistant reply. While the reply streams it reveals the text like a
// typewriter, a quarter of what is still hidden at every tick of the stream frame clock
// (33 ms); a text that grows while the reveal runs is taken up at its next tick, so a
// published chunk is drawn in the same frame as the other animations. Finished lines render once
// as Markdown above the unfinished last line, whose newest characters fade in; once a code fence
// or a table has begun, the finished lines are drawn as one Markdown text, so a growing table or
// code block shows as one while it streams. A finished text
// shows as the finished Markdown view; a very long one, streaming or not, shows folded to its
// preview with the links to the reader window and to copy the whole text.
class AIBlockText : public QWidget {
  Q_OBJECT

 public:
  enum class Content { placeholder, streaming, finished, folded };

  static constexpr int longTextCharacters = 6000;
  static constexpr int longTextLines = 150;
  // The largest edge of an image the text shows by its Markdown address.
  static constexpr qreal markdownImageEdge = 320;

  AIBlockText(const QString& text, bool isStreaming, const QColor& textColor,
              const ChatRowContext& context, QWidget* parent = nullptr);
  ~AIBlockText() override;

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
  // The folded view of a very long text; null while the text shows otherwise.
  ChatAssistantFoldedText* foldedView() const { return folded_; }

  // Whether the text is over the reveal's limits (more characters or lines than above).
  static bool isLongText(const QString& text);

 private:
  void restart();
  void refresh();
  void showTail();
  void setRevealing(bool revealing);
  void showFolded();
  void showSegments(const MarkdownPrepared& prepared);
  // The appearance's Markdown look in this text's colour (a thinking text's grey).
  const MarkdownTheme& markdownTheme();

  QString text_;
  std::optional<QString> preview_;
  bool isStreaming_;
  QColor textColor_;
  // The look of a text whose colour is not the appearance's text colour; the documents below
  // refer to it while they grow.
  std::optional<MarkdownTheme> tinted_;
  const ChatRowContext& context_;
  StreamingTextReveal reveal_;
  qsizetype renderedStableEnd_ = -1;
  // The finished lines' document, grown by the new lines only.
  std::unique_ptr<MarkdownStreamDocument> stableDocument_;
  // The unfinished line's document: one paragraph, written anew when the line grows.
  std::shared_ptr<MarkdownDocument> tailDocument_;
  std::unique_ptr<MarkdownDocumentBuilder> tailBuilder_;
  QString tailShown_;
  // The finished lines of a text holding a code fence or a table, as the Markdown they make so
  // far; drawn again when a line finishes, not at every tick.
  QString degradedRendered_;
  qsizetype key_ = -2;

  bool revealing_ = false;
  QLabel* placeholder_;
  ChatMarkdownView* stableView_;
  ChatMarkdownView* degradedView_;
  ChatMarkdownView* tailView_ = nullptr;
  ChatMarkdownView* finalView_;
  // A finished text with Markdown images: its text pieces and the images, one under the other.
  QWidget* segmentsView_ = nullptr;
  QString finalShown_;
  ChatAssistantFoldedText* folded_ = nullptr;
  // What the folded view was made from; a change of text or streaming flag remakes it.
  QString foldedText_;
  bool foldedStreaming_ = false;
};
