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
  // The working folder previews are bounded by; none where there is none. A panel whose file
  // lay inside it when the panel took the file reads it only beneath that folder from then on.
  virtual std::optional<QString> previewFolder() { return std::nullopt; }
};
