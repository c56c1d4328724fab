#pragma once

#include "web/EmbeddedWebHost.h"

#include <QObject>
#include <QPointer>

// The document chat beside one editor in a window: whether it shows, and its end with the
// editor. Its web host, when the app gives one, is held weakly and told to close at the end.
class OfficeDocumentChat : public QObject {
  Q_OBJECT

 public:
  explicit OfficeDocumentChat(EmbeddedWebHost* host = nullptr, QObject* parent = nullptr);

  EmbeddedWebHost* host() const { return host_; }
  bool visible() const { return visible_; }
  void setVisible(bool visible);
  bool disposed() const { return disposed_; }
  // Hides the chat and closes its page's chat for good.
  void dispose();

 Q_SIGNALS:
  void changed();

 private:
  QPointer<EmbeddedWebHost> host_;
  bool visible_ = false;
  bool disposed_ = false;
};
