#pragma once

#include "chat/sessions/Conversation.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class SerialQueue;

// The per-user session list cache: one file per user union id in
// "<support>/conversations", written whole and atomically. Every failure is silent:
// the shown list stays as it was and the next successful load writes a fresh file.
class ConversationListCache {
 public:
  explicit ConversationListCache(QString supportFolder);
  // Waits for the writes still queued.
  ~ConversationListCache();
  ConversationListCache(const ConversationListCache&) = delete;
  ConversationListCache& operator=(const ConversationListCache&) = delete;

  // "<support>/conversations/<union id>_index.json" with the union id made file-name
  // safe; creates the folder. None without a union id or a support folder.
  std::optional<QString> fileFor(const std::optional<QString>& unionId) const;

  // The cached list in file order; none when the file is missing, unreadable or undecodable.
  std::optional<Conversations> load(const std::optional<QString>& unionId) const;
  // Encodes `list` now and replaces the file with it on a background thread; writes run in the
  // order asked for.
  void save(const std::optional<QString>& unionId, const Conversations& list) const;
  // Drops the writes not yet started, waits for the running one, then deletes the file: a
  // write queued before never brings the file back.
  void remove(const std::optional<QString>& unionId) const;
  // Waits until every queued write has finished.
  void waitForWrites() const;

  // The cache form: a JSON array of records; every element must decode or the whole fails.
  static QByteArray encode(const Conversations& list);
  static std::optional<Conversations> decode(const QByteArray& bytes);

 private:
  QString supportFolder_;
  std::unique_ptr<SerialQueue> writer_;
};
