#pragma once

#include "web/ScriptMessage.h"

#include <QObject>
#include <QPointer>

// Forwards script messages to a handler held weakly, so that a web view's handler table does
// not keep its host alive; messages after the handler is gone are dropped.
class WeakScriptMessageProxy : public ScriptMessageHandler {
 public:
  WeakScriptMessageProxy(QObject* target, ScriptMessageHandler* handler)
      : target_(target), handler_(handler) {}
  void didReceiveScriptMessage(const ScriptMessage& message) override {
    if (target_) handler_->didReceiveScriptMessage(message);
  }

 private:
  QPointer<QObject> target_;
  ScriptMessageHandler* handler_;
};
