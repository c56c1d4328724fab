#pragma once

#include "chat/small/TenantSessionIndex.h"
#include "core/ObservableField.h"
#include "office/presentation/PPTChatMessage.h"
#include "office/presentation/PresentationRecords.h"
#include "state/TenantResettable.h"

#include <QObject>

#include <optional>

class ConfigManager;

// What the chat hands over to be recorded.
struct PPTChatRecord {
  QList<PPTChatMessage> messages;
  std::optional<QString> sessionTitle;
  std::optional<QString> htmlContent;
  qint64 totalSlides = 0;
};

// The presentation history on disk, one folder per tenant inside `baseDir`: "index.json" (the
// session summaries), "<ID>.html" (a deck) and "<ID>.input.md" (the markdown a slide-deck
// generator deck was made from). Every read of the index and every write or deletion of a file
// runs on one serial queue, in the order asked, so a deletion never comes before an earlier
// write of the same session; the index is kept by a `TenantSessionIndex`. Failures are absorbed:
// nothing is reported or logged. Main thread.
class PPTSessionStore : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  using Paths = TenantSessionFolder::Paths;
  static constexpr int maxSessions = 100;
  static constexpr int maxTitleLength = 50;

  // Starts reading the current tenant's index on the queue.
  PPTSessionStore(ConfigManager& config, const QString& baseDir, QObject* parent = nullptr);
  // Waits for the queued file work.
  ~PPTSessionStore() override;

  VELTO_OBSERVABLE(QList<PPTSessionSummary>, sessions, setSessions, {})

 public:

  // The current tenant's folder; any thread.
  Paths paths() const { return index_.paths(); }
  bool isLoaded() const { return index_.isLoaded(); }

  // The tenant or account changed: the list empties at once and the new tenant's index is read.
  void reloadForCurrentAccount();
  void resetForTenantChange() override { reloadForCurrentAccount(); }

  // Records the requirement chat of session `id`; a chat without a user message is not stored.
  void saveChat(const QUuid& id, const PPTChatRecord& chat);
  // Records a finished slide-deck generator deck (engine "swiss").
  void save(const QUuid& id, const QString& title, const std::optional<QString>& deckHtml,
            qint64 slideCount, const QList<StoredMessage>& messages,
            const std::optional<QString>& sourceMarkdown);
  // Removes the session's entry and, after the writes queued before, its files.
  void remove(const PPTSessionSummary& summary);

  // Blocks until the queued file work is done; for tests and the app's end.
  void waitForIdle() { index_.waitForIdle(); }

  // Writes `text` as UTF-8 in place of `path`, whole or not at all; failures are ignored.
  static void writeUTF8(const QString& text, const QString& path);
  // The deck's title from its markdown: the first non-empty line without "#" marks.
  static QString swissTitleFromMarkdown(const QString& markdown);
  // What the index file holds: the readable entries, and whether any part was unreadable or
  // decks were taken in.
  using IndexRead = TenantSessionIndex<PPTSessionSummary>::Read;
  static IndexRead readIndex(const Paths& paths);

 private:
  // Replaces or adds `entry`; a listed entry keeps the date it was first stored with.
  void upsert(const PPTSessionSummary& entry, bool withMarkdown);
  void enqueue(std::function<void()> job);
  void queueRemoval(const QUuid& id, bool withMarkdown);

  TenantSessionIndex<PPTSessionSummary> index_;
};
