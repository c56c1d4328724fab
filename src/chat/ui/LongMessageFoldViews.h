#pragma once

#include "chat/ui/LongMessageFold.h"
#include "ui/KitButton.h"

#include <QColor>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>

class ChatMarkdownView;
class MarkdownRenderCache;
class QLabel;
class ThemeManager;

// The text of a user message: plain while it streams, else inline Markdown with short blank
// lines (plain when parsing gives nothing). A Markdown text reports its "velto://" links through
// `ChatMarkdownView::routeRequested`.
QWidget* makeUserMessageText(const QString& text, bool isStreaming, MarkdownRenderCache& cache,
                             const ThemeManager& theme, QWidget* parent);

// A long user message: its preview, or the whole text once expanded, over a link that flips
// between the two ("展开全文（N 字）" / "收起"). The row passes the message's id, text,
// streaming flag and preview; the expansion is kept in `expanded` by id, so a rebuilt row
// starts as the user left it.
class ChatUserFoldableText : public QWidget {
  Q_OBJECT

 public:
  ChatUserFoldableText(const QString& messageId, const QString& text, const QString& preview,
                       bool isStreaming, LongMessageFold::ExpandedIds& expanded,
                       MarkdownRenderCache& cache, const ThemeManager& theme,
                       QWidget* parent = nullptr);

  bool isExpanded() const { return expanded_; }
  KitButton* toggleButton() const { return toggle_; }
  // Flips between preview and whole text, as the link does.
  void toggle();

 Q_SIGNALS:
  void expandedChanged(bool expanded);
  // A "velto://" link in the text was clicked.
  void routeRequested(const QUrl& link);

 private:
  void rebuild();

  QString messageId_;
  QString text_;
  QString preview_;
  bool isStreaming_;
  LongMessageFold::ExpandedIds& ids_;
  MarkdownRenderCache& cache_;
  const ThemeManager& theme_;
  bool expanded_;
  QWidget* body_ = nullptr;
  KitButton* toggle_;
};

// A long assistant text: its preview as finished Markdown, then "展开全文（N 字）" (opens the
// reader window through `openReader` with the whole text), "复制全文" and, while the reply
// streams, "仍在生成…".
class ChatAssistantFoldedText : public QWidget {
  Q_OBJECT

 public:
  using OpenReader = std::function<void(const QString& text)>;

  ChatAssistantFoldedText(const QString& text, const QString& preview, bool isStreaming,
                          const QColor& textColor, MarkdownRenderCache& cache,
                          const ThemeManager& theme, OpenReader openReader,
                          QWidget* parent = nullptr);

  using MakeImage = std::function<QWidget*(const QString& url, qreal maxEdge, QWidget* parent)>;
  using MakeCellImage = std::function<QWidget*(const QString& url, QWidget* parent)>;

  // The whole text grew under an unchanged preview: its count and what the links hand over
  // follow it, and the preview stays as it is drawn.
  void setText(const QString& text);
  const QString& preview() const { return preview_; }

  KitButton* expandButton() const { return expand_; }
  KitButton* copyButton() const { return copy_; }
  QLabel* streamingNote() const { return note_; }

  // Draws the preview's Markdown images as a finished reply does: one on a line of its own
  // through `image`, one in a table cell through `cellImage`. Without them an image stays a link.
  void setImageMakers(MakeImage image, MakeCellImage cellImage);

 Q_SIGNALS:
  // A "velto://" link in the preview was clicked.
  void routeRequested(const QUrl& link);

 private:
  void showPreview();

  QString text_;
  QString preview_;
  MarkdownRenderCache& cache_;
  const ThemeManager& theme_;
  MakeImage makeImage_;
  MakeCellImage makeCellImage_;
  QWidget* body_ = nullptr;
  OpenReader openReader_;
  KitButton* expand_;
  KitButton* copy_;
  QLabel* note_;
};
