#pragma once

#include "workspace/personas/PersonaFolderScanner.h"
#include "workspace/personas/PersonaLocalDiff.h"
#include "workspace/personas/PersonaLocalRecords.h"

#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class PersonaLocalClient;

// One synchronisation pass over one bound folder: scan and hash on a worker, the plan and the
// uploads (two at a time, each streamed from a file opened beneath the root) on the main thread,
// the ledger written off it. It never creates, changes or deletes anything in the folder.
class PersonaFolderRound : public QObject {
  Q_OBJECT

 public:
  struct Outcome {
    enum class Kind { done, gone, needsFull, failed };
    Kind kind = Kind::failed;
    bool retryIncremental = false;  // done
    QString text;                   // gone
  };
  struct Setup {
    PersonaLocalBinding binding;
    PersonaLocalSyncKind kind = PersonaLocalSyncKind::incremental;
    qint64 maxBytes = 20 * 1024 * 1024;
    std::optional<quint64> eventId;
    int settleMSecs = 2000;
    int entryCap = PersonaFolderScanner::entryCap;
  };
  using Emit = std::function<void(const QJsonObject& payload)>;
  using Finished = std::function<void(const Outcome& outcome)>;

  static constexpr int maxUploadsInFlight = 2;

  PersonaFolderRound(Setup setup, const PersonaLocalClient& client,
                     const PersonaLocalLedgerStore& store, Emit push, QObject* parent = nullptr);
  ~PersonaFolderRound() override;

  // Runs the whole round; `finished` runs once on the main thread, unless the round is stopped.
  void run(Finished finished);
  // Stops for good: requests are cut off, no ledger is written afterwards and `finished` is not
  // called. Returns once no ledger write is under way.
  void stop();

  // A failed exchange that means the binding is gone for this device.
  static std::optional<Outcome> goneOutcome(const PersonaLocalWire& wire);

 private:
  struct Control;
  struct Prepared;
  struct Upload {
    QString path;
    PersonaLocalUploadVerdict verdict;
  };

  void afterScan(std::shared_ptr<Prepared> prepared);
  void hashAndPlan(std::shared_ptr<Prepared> prepared);
  void afterPlan(std::shared_ptr<Prepared> prepared);
  void reportUnreachableRoot(const QString& bodyKey, const QString& message);
  void startUploads(std::shared_ptr<Prepared> prepared, const PersonaLocalPlanResult& answer);
  void startNextUpload();
  void uploadOne(const QString& path);
  void takeResult(const Upload& result);
  void finishUploads();
  void saveThen(const PersonaLocalBindingState& ledger, std::function<void()> then);
  void end(const Outcome& outcome);
  void push(const QString& kind, const QJsonObject& fields = {});
  bool stopped() const;

  Setup setup_;
  const PersonaLocalClient& client_;
  const PersonaLocalLedgerStore& store_;
  Emit emit_;
  Finished finished_;
  std::shared_ptr<Control> control_;
  QList<QPointer<QNetworkReply>> replies_;

  // Upload state.
  std::shared_ptr<Prepared> prepared_;
  PersonaLocalPlanResult answer_;
  bool stillWriting_ = false;
  int started_ = 0;
  int received_ = 0;
  int inFlight_ = 0;
  QStringList notes_;
  QStringList retries_;
  std::optional<Outcome> stop_;
  bool uploadsFinished_ = false;
  bool abortedRest_ = false;
};
