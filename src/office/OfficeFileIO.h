#pragma once

#include "office/OfficeFiles.h"
#include "office/OfficeSave.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The one worker of office file reads and saves: jobs run one at a time in the order they
// arrive, so a save never overlaps a read or another save of this app. Completions come back
// queued on the main thread while this object lives. Its end waits for the running job.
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
    enqueue([this, work = std::move(work), done = std::move(done)]() mutable {
      auto result = std::make_shared<decltype(work())>(work());
      finish([done = std::move(done), result]() mutable { done(std::move(*result)); });
    });
  }

 private:
  void enqueue(std::function<void()> job);
  void finish(std::function<void()> step);
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};
