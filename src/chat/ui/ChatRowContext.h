#pragma once

#include "chat/ui/ActivityTrackText.h"

#include <QDateTime>
#include <QString>

#include <functional>

class MarkdownRenderCache;
class FileChangeUndo;
class SystemAppearance;
class ThemeManager;
class WebSocketChatService;

// What the views of one assistant reply need of the app: the look, the render cache, the tool
// display table, the chat engine the cards answer through, the project snapshots and the file
// preview. The message row hands the same context to every block view it makes.
struct ChatRowContext {
  ThemeManager& theme;
  const SystemAppearance& appearance;
  MarkdownRenderCache& renderCache;
  ActivityTrackText::ToolLookup toolDisplay;
  WebSocketChatService* engine = nullptr;
  FileChangeUndo* snapshots = nullptr;
  // Opens the preview of a local file (the app state's preview, which reports a missing file).
  std::function<void(const QString& path)> openFilePreview;
  // The wall clock of elapsed times and countdowns.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
};
