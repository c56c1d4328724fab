#pragma once

#include "chat/small/TenantSessionIndex.h"
#include "core/ObservableField.h"
#include "office/blueprints/BlueprintRecords.h"
#include "office/presentation/PPTChatMessage.h"
#include "state/TenantResettable.h"

#include <QImage>
#include <QObject>
#include <QStringList>

class ConfigManager;

// The blueprint history of the current tenant: "index.json" (the summaries, newest first, at
// most 100) and "<ID>.json" (a session's pages as a JSON list of texts) in the tenant's folder
// inside `baseDir`, kept by a `TenantSessionIndex`: index reads and writes run in order on one
// serial queue; page files are written on the main thread. Readable entries of a damaged index
// are kept and the file is set aside before it is replaced; a change made before the first load
// arrived reads the index first, so it is not lost. Failures are silent. Main thread.
class BlueprintSessionStore : public QObject, public TenantResettable {
  Q_OBJECT

 public:
  using Paths = TenantSessionFolder::Paths;
  static constexpr int maxSessions = 100;
  static constexpr int maxTitleLength = 50;
  static constexpr int thumbnailWidth = 320;
  static constexpr int thumbnailQuality = 60;

  BlueprintSessionStore(ConfigManager& config, const QString& baseDir, QObject* parent = nullptr);
  ~BlueprintSessionStore() override;

  VELTO_OBSERVABLE(QList<BlueprintSessionSummary>, sessions, setSessions, {})

 public:
  // The current tenant's folder; any thread.
  Paths paths() const { return index_.paths(); }
  bool isLoaded() const { return index_.isLoaded(); }
  QString pageFile(const QUuid& id) const;

  void reloadForCurrentAccount();
  void resetForTenantChange() override { reloadForCurrentAccount(); }

  // Records the conversation and pages under `id`; a conversation without a user message is
  // not recorded.
  void save(const QUuid& id, const QList<PPTChatMessage>& messages, const QStringList& pages);
  void remove(const BlueprintSessionSummary& summary);
  void waitForIdle() { index_.waitForIdle(); }

  // A user picture as stored: at most 320 wide, JPEG at quality 60, Base64; none for an image
  // without size.
  static std::optional<QString> thumbnailBase64(const QImage& image);
  // The pages kept for a session; empty when the file is missing or not a list of texts.
  static QStringList readPages(const QString& path);

  using IndexRead = TenantSessionIndex<BlueprintSessionSummary>::Read;
  static IndexRead readIndex(const Paths& paths);

 private:
  TenantSessionIndex<BlueprintSessionSummary> index_;
};
