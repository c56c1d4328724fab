#include "office/OfficeFileIO.h"

#include <QDateTime>

OfficeFileIO::OfficeFileIO(QObject* parent) : QObject(parent) {}

OfficeFileIO::~OfficeFileIO() {
  queue_.dropQueued();
  queue_.waitForIdle();
}

void OfficeFileIO::read(const QString& path,
                        std::function<void(OfficeOutcome<OfficeSnapshot>)> done) {
  run(
      [path] {
        removeOfficeSaveLeftovers(path, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
        return readOfficeFileWithDigest(path);
      },
      std::move(done));
}

void OfficeFileIO::save(OfficeSaveRequest request,
                        std::function<void(OfficeOutcome<QString>)> done) {
  run([request = std::move(request)] { return saveOfficeFile(request); }, std::move(done));
}
