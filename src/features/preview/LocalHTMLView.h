#pragma once

#include <QUrl>
#include <QWidget>

class LocalHTMLRequestFence;
class WebView;

// A local HTML file rendered in a web view of its own off-the-record profile. The page may read
// files of its own folder and below, nothing else on disk; a web link the user follows (a click,
// a form, back or forward, a reload) goes to the browser and the page stays, while scripted
// loads and local links load in place.
class LocalHTMLView : public QWidget {
  Q_OBJECT

 public:
  explicit LocalHTMLView(QWidget* parent = nullptr);
  ~LocalHTMLView() override;

  // Loads `path` once; the same path again does nothing.
  void setPath(const QString& path);
  QUrl loaded() const { return loaded_; }
  WebView* webView() const { return view_; }

 Q_SIGNALS:
  // A web address the user followed, for the desktop's browser.
  void openExternally(const QUrl& url);
  void finished();

 private:
  class Delegate;
  WebView* view_;
  Delegate* delegate_;
  LocalHTMLRequestFence* fence_;
  QUrl loaded_;
};
