#pragma once

#include "chat/engine/MessageIdSource.h"

#include <QStringList>

// The ids a test's turns take, in order; once they run out, random ones.
class ScriptedMessageIds : public MessageIdSource {
 public:
  void queue(const QString& id) { ids_.append(id); }
  QString nextMessageId() override { return ids_.isEmpty() ? randomMessageId() : ids_.takeFirst(); }

 private:
  QStringList ids_;
};
