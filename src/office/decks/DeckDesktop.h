#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

// What the deck exports ask of the desktop: a save panel, the clipboard, the browser and the
// file manager. Tests answer it; the app uses the desktop's own.
class DeckDesktop {
 public:
  virtual ~DeckDesktop() = default;
  // Where to save under `title`, proposing `proposedName` in the Downloads folder and allowing
  // only `filter` ("PDF (*.pdf)"); none when the user cancelled.
  virtual std::optional<QString> savePath(const QString& title, const QString& proposedName,
                                          const QString& filter) = 0;
  virtual void copyText(const QString& text) = 0;
  virtual void openLink(const QUrl& url) = 0;
  // Shows the file selected in the file manager.
  virtual void reveal(const QString& path) = 0;
};

// The desktop's file dialog, clipboard, browser and file manager.
class SystemDeckDesktop : public DeckDesktop {
 public:
  explicit SystemDeckDesktop(QWidget* parent = nullptr) : parent_(parent) {}
  std::optional<QString> savePath(const QString& title, const QString& proposedName,
                                  const QString& filter) override;
  void copyText(const QString& text) override;
  void openLink(const QUrl& url) override;
  void reveal(const QString& path) override;

 private:
  QWidget* parent_;
};
