#pragma once

#include <QString>
#include <QtGlobal>

class MemoryFetch;
class WebSocketChatService;

// The user memory block a chat request carries, as last fetched, and when. Only the engine
// changes it; everyone else reads. Main thread.
class UserMemory {
 public:
  const QString& block() const { return block_; }
  qint64 fetchedAt() const { return fetchedAt_; }  // ms since the epoch; 0 is the distant past

 private:
  friend class MemoryFetch;
  friend class WebSocketChatService;

  void store(const QString& block, qint64 fetchedAt) {
    block_ = block;
    fetchedAt_ = fetchedAt;
  }
  void clear() { store({}, 0); }

  QString block_;
  qint64 fetchedAt_ = 0;
};
