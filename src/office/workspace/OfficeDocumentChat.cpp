#include "office/workspace/OfficeDocumentChat.h"

#include "web/EmbeddedWebHost.h"

OfficeDocumentChat::OfficeDocumentChat(EmbeddedWebHost* host, QObject* parent)
    : QObject(parent), host_(host) {}

void OfficeDocumentChat::setVisible(bool visible) {
  if (disposed_ || visible_ == visible) return;
  visible_ = visible;
  Q_EMIT changed();
}

void OfficeDocumentChat::dispose() {
  if (disposed_) return;
  disposed_ = true;
  visible_ = false;
  if (host_) host_->closeDocumentChat();
  Q_EMIT changed();
}
