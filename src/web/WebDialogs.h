#pragma once

#include <QStringList>
#include <QUrl>

#include <optional>

class QWidget;

// The dialogs and desktop hand-offs of web views; tests answer them.
class WebDialogs {
 public:
  virtual ~WebDialogs() = default;
  // Where to save a download named `suggestedName`; none cancels.
  virtual std::optional<QString> saveFileName(QWidget* parent, const QString& suggestedName) = 0;
  // Files (or one folder) for a page's file input; empty when the user cancelled.
  virtual QStringList openFiles(QWidget* parent, bool directories, bool multiple) = 0;
  // Hands an address to the system browser; whether it took it.
  virtual bool openExternally(const QUrl& url) = 0;
  // Opens the folder a download landed in; where nothing opens it, its path shows over the
  // window the user is in.
  virtual void revealFile(const QString& path) = 0;
  // A modal question under `title`: the index of the button clicked (0 for the first), or -1
  // when it was closed without one.
  virtual int ask(QWidget*, const QString& /*title*/, const QString& /*text*/,
                  const QStringList& /*buttons*/) {
    return -1;
  }
  // A modal question answered with a line of text; none when cancelled.
  virtual std::optional<QString> askText(QWidget*, const QString& /*title*/,
                                         const QString& /*text*/, const QString& /*initial*/) {
    return std::nullopt;
  }
};

// The desktop's own dialogs and browser.
class DesktopWebDialogs : public WebDialogs {
 public:
  std::optional<QString> saveFileName(QWidget* parent, const QString& suggestedName) override;
  QStringList openFiles(QWidget* parent, bool directories, bool multiple) override;
  bool openExternally(const QUrl& url) override;
  void revealFile(const QString& path) override;
  int ask(QWidget* parent, const QString& title, const QString& text,
          const QStringList& buttons) override;
  std::optional<QString> askText(QWidget* parent, const QString& title, const QString& text,
                                 const QString& initial) override;
};
