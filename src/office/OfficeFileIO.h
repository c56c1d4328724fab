#pragma once

#include "office/OfficeFiles.h"
#include "office/OfficeSave.h"

#include "core/Background.h"

#include <QObject>

#include <functional>

// The one worker of office file reads and saves: jobs run one at a time in the order they
// arrive, so a save never overlaps a read or another save of this app. Completions come back
// queued on the main thread while this object lives. Its end drops the jobs not started yet and
// waits for the running one.
class OfficeFileIO : public QObject {
  Q_OBJECT

 public:
  explicit OfficeFileIO(QObject* parent = nullptr);
  ~OfficeFileIO() override;

  void read(const QString& path, std::function<void(OfficeOutcome<OfficeSnapshot>)> done);
  void save(OfficeSaveRequest request, std::function<void(OfficeOutcome<QString>)> done);

  // Any other blocking file step (a digest for a save panel, a template written out) in the
  // same queue; `done` gets its result on the main thread.
  template <typename Work, typename Then>
  void run(Work work, Then done) {
    queue_.run(this, std::move(work), std::move(done));
  }

 private:
  SerialQueue queue_{QStringLiteral("OfficeFileIO")};
};
