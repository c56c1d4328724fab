#pragma once

#include "web/ScriptMessage.h"

#include <QObject>
#include <QPointer>

#include <functional>

// Forwards script messages to a handler held weakly, so that a web view's handler table does
// not keep its host alive; messages after the handler is gone are dropped.
class WeakScriptMessageProxy : public ScriptMessageHandler {
 public:
  using Receive = std::function<void(const ScriptMessage& message)>;

  WeakScriptMessageProxy(QObject* target, ScriptMessageHandler* handler)
      : WeakScriptMessageProxy(target, [handler](const ScriptMessage& message) {
          handler->didReceiveScriptMessage(message);
        }) {}
  // `receive` runs only while `target` lives.
  WeakScriptMessageProxy(QObject* target, Receive receive)
      : target_(target), receive_(std::move(receive)) {}
  void didReceiveScriptMessage(const ScriptMessage& message) override {
    if (target_) receive_(message);
  }

 private:
  QPointer<QObject> target_;
  Receive receive_;
};
