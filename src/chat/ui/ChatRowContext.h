#pragma once

#include "chat/ui/ActivityTrackText.h"
#include "chat/ui/ChatCardOutcomes.h"
#include "chat/ui/HeldChangesDecisions.h"
#include "core/Port.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class MarkdownRenderCache;
class FileChangeUndo;
class SystemAppearance;
class ThemeManager;
class WebSocketChatService;

// The app's link router, as a "velto://" link clicked in a message is handed on.
class ChatRowLinks {
 public:
  virtual ~ChatRowLinks() = default;
  virtual void routeLink(const QUrl& link) = 0;
};
class NoChatRowLinks : public ChatRowLinks {
 public:
  void routeLink(const QUrl&) override {}
};

// The app state's file preview, which reports a missing file, as a card opens a local file.
class ChatRowFilePreview {
 public:
  virtual ~ChatRowFilePreview() = default;
  virtual void openFilePreview(const QString& path) = 0;
};
class NoChatRowFilePreview : public ChatRowFilePreview {
 public:
  void openFilePreview(const QString&) override {}
};

// The rows' neighbours above the chat, made with the message rows' shared pieces and bound by
// the wiring. Unbound, a link and a file preview do nothing and held changes are not here.
struct ChatRowNeighbours {
  Port<ChatRowLinks, NoChatRowLinks> links{"chatRows.links"};
  Port<ChatRowFilePreview, NoChatRowFilePreview> filePreview{"chatRows.filePreview"};
  Port<HeldChangesDecisions, NoHeldChangesDecisions> heldChanges{"chatRows.heldChanges"};
};

// What the views of one assistant reply need of the app: the look, the render cache, the tool
// display table, the chat engine the cards answer through, the project snapshots and the file
// preview, and the outcomes of the cards. The message row hands the same context to every block
// view it makes; copies of a context share its card outcomes.
struct ChatRowContext {
  ThemeManager& theme;
  const SystemAppearance& appearance;
  MarkdownRenderCache& renderCache;
  ActivityTrackText::ToolLookup toolDisplay;
  WebSocketChatService* engine = nullptr;
  FileChangeUndo* snapshots = nullptr;
  // A context given none has its own, unbound.
  std::shared_ptr<ChatRowNeighbours> neighbours = std::make_shared<ChatRowNeighbours>();
  // Opens the app's reader window on the whole of a long text that the row shows folded.
  std::function<void(const QString& text)> openLongTextReader;
  // Draws an image that a reply's Markdown shows by address, within `maxEdge` px; without it
  // the image stays a link in the text.
  std::function<QWidget*(const QString& url, qreal maxEdge, QWidget* parent)> makeMarkdownImage;
  // Draws an image in a table cell of a reply (its address as written, empty when the Markdown
  // gives none); without it the cell keeps empty room.
  std::function<QWidget*(const QString& url, QWidget* parent)> makeTableCellImage;
  // The wall clock of elapsed times and countdowns.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
  // What the user decided on each card, kept apart from the card views that the list recycles.
  std::shared_ptr<ChatCardOutcomes> cardOutcomes = std::make_shared<ChatCardOutcomes>();
};
