#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// The addresses the desktop is asked to open while it stands in for the handler of `scheme`
// (QDesktopServices::setUrlHandler), in order; the handler is given back when it goes.
class OpenedUrls : public QObject {
  Q_OBJECT

 public:
  explicit OpenedUrls(const QString& scheme);
  ~OpenedUrls() override;

  QList<QUrl> urls;

 public Q_SLOTS:
  void open(const QUrl& url);

 private:
  QString scheme_;
};
