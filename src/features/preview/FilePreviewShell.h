#pragma once

#include <QString>

#include <optional>

class QWidget;

// What the preview panel asks of the app around it: closing the preview where it is shown (a
// side-panel file tab or the app-wide previewed file), the desktop's file manager and default
// application, and the web views the app makes on its own web profile.
class FilePreviewShell {
 public:
  virtual ~FilePreviewShell() = default;
  virtual void closePreview(const QString& path) = 0;
  virtual void revealInFileManager(const QString& path) = 0;
  virtual void openWithDefaultApp(const QString& path) = 0;
  // The spreadsheet preview of `path` without its own header; null where none is built.
  virtual QWidget* makeSpreadsheetView(const QString& path) = 0;
  // The rendered local HTML page of `path`; null where no web engine runs.
  virtual QWidget* makeLocalHTMLView(const QString& path) = 0;
  // The folder the shown files must lie in, asked before every read: none where previews are
  // bounded by no folder, an empty one when they are but no folder is open (nothing is read).
  virtual std::optional<QString> previewFolder() { return std::nullopt; }
};
