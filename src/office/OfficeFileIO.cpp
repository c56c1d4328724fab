#include "office/OfficeFileIO.h"

#include "core/Background.h"

OfficeFileIO::OfficeFileIO(QObject* parent) : QObject(parent), worker_([this] { loop(); }) {}

OfficeFileIO::~OfficeFileIO() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  worker_.join();
}

void OfficeFileIO::read(const QString& path,
                        std::function<void(OfficeOutcome<OfficeSnapshot>)> done) {
  run([path] { return readOfficeFileWithDigest(path); }, std::move(done));
}

void OfficeFileIO::save(OfficeSaveRequest request,
                        std::function<void(OfficeOutcome<QString>)> done) {
  run([request = std::move(request)] { return saveOfficeFile(request); }, std::move(done));
}

void OfficeFileIO::enqueue(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void OfficeFileIO::finish(std::function<void()> step) {
  postToMain(this, std::move(step));
}

void OfficeFileIO::loop() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}
