#include "platform/pdftext/CheckedPdfFile.h"

#include "platform/pdfcheck/PdfPageTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool CheckedPdfFile::load(const QString& path) {
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !PdfPageTree::endsInFile(fd) ||
      !file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return false;
  }
  document_.load(&file_);
  return document_.status() == QPdfDocument::Status::Ready;
}
