#pragma once

#include "chat/ui/ActivityTrackText.h"
#include "chat/ui/ChatCardOutcomes.h"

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
  // Opens the preview of a local file (the app state's preview, which reports a missing file).
  std::function<void(const QString& path)> openFilePreview;
  // Opens the app's reader window on the whole of a long text that the row shows folded.
  std::function<void(const QString& text)> openLongTextReader;
  // Hands a "velto://" link clicked in a message to the app's router.
  std::function<void(const QUrl& link)> routeLink;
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
