#pragma once

#include "chat/engine/WebSocketChatService.h"

// The tests' way into the engine's records, to set up a state that no short sequence of the
// engine's own operations reaches (a stream record left behind, a cache saved long ago). Reads
// go through the engine's views (`rounds()`, `caches()`, ...).
struct EngineTestSeam {
  static const QHash<QString, FolderFileIndex>& fileIndexCache(const WebSocketChatService& engine) {
    return engine.fileIndexCache_;
  }

  static QHash<QString, SessionStream>& streams(WebSocketChatService& engine) {
    return engine.rounds_.streams_;
  }
  static QHash<QString, StreamAssembly>& assemblies(WebSocketChatService& engine) {
    return engine.rounds_.assemblies_;
  }
  static QHash<QString, ProjectSnapshotHandle>& snapshots(WebSocketChatService& engine) {
    return engine.rounds_.snapshots_;
  }
  static QHash<QString, QList<ChatMessage>>& cachedMessages(WebSocketChatService& engine) {
    return engine.caches_.messages_;
  }
  static QHash<QString, qint64>& cacheSavedAt(WebSocketChatService& engine) {
    return engine.caches_.savedAt_;
  }
  static QHash<QString, QList<ThinkingStep>>& backgroundSteps(WebSocketChatService& engine) {
    return engine.caches_.backgroundSteps_;
  }
  static QHash<QString, QString>& continuations(WebSocketChatService& engine) {
    return engine.confirmCards_.continuations_;
  }
  static QSet<QString>& cardMessages(WebSocketChatService& engine) {
    return engine.confirmCards_.cardMessages_;
  }
  static QHash<QString, QString>& officeContexts(WebSocketChatService& engine) {
    return engine.officeGate_.contexts_;
  }
  static QHash<QString, TurnSendOptions>& preparedBindings(WebSocketChatService& engine) {
    return engine.officeGate_.preparedBindings_;
  }
  static QString& memoryBlock(WebSocketChatService& engine) { return engine.userMemory_.block_; }
  static qint64& memoryFetchedAt(WebSocketChatService& engine) {
    return engine.userMemory_.fetchedAt_;
  }
};
