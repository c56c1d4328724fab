#pragma once

#include <QString>

// Where the engine takes the id of a turn's reply (the user's message is that id with "-user").
// The app's ids are random; a test hands in the ids its checks name.
class MessageIdSource {
 public:
  virtual ~MessageIdSource() = default;
  virtual QString nextMessageId() = 0;
};

// A fresh random id: an upper-case UUID without braces.
QString randomMessageId();
