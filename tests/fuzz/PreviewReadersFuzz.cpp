// A file the preview is shown, as the disk gives it: the text loader's strict decoding and
// head cut, the CSV grid's parser, and Quick Look's readers, which tell an image from a PDF by
// its header, decode the image and open the PDF, each on the same bytes written under a name of
// that kind in a bound folder; and the folder digest's reader of a PDF's first pages.
#include "FuzzSupport.h"

#include "features/preview/CSVGrid.h"
#include "features/preview/FilePreviewLoader.h"
#include "features/preview/PreviewFileAccess.h"
#include "features/preview/QuickLookPreview.h"
#include "platform/pdftext/PdfPageText.h"
#include "ui/ThemeManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>

namespace {

QTemporaryDir& folder() {
  static QTemporaryDir made(QDir::tempPath() + QStringLiteral("/velto-fuzz-preview-XXXXXX"));
  return made;
}

QString written(const QString& name, const QByteArray& bytes) {
  const QString path = folder().filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) abort();
  file.write(bytes);
  return path;
}

// Until Quick Look has applied its background read, which the ui pool hands back queued.
void settle(const QuickLookPreview& look) {
  QElapsedTimer started;
  started.start();
  while (look.isLoading() && started.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start(fuzz::App::gui);
  // Larger images than an input can describe are refused before they are allocated.
  QImageReader::setAllocationLimit(64);
  folder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes = fuzz::bytes(data, size);
  if (const std::optional<QString> text = FilePreviewLoader::decodePreviewText(bytes))
    CSVGrid::parseRows(*text);
  FilePreviewLoader::decodePreviewText(FilePreviewLoader::cutAtLineBreak(bytes));

  const std::optional<QString> bound = folder().path();
  const PreviewFileAccess::Opened opened =
      PreviewFileAccess::open(written(QStringLiteral("notes.txt"), bytes), bound);
  if (opened.ok()) PreviewFileAccess::read(opened.handle.fd(), 4096);

  static QuickLookPreview* look = [] {
    auto* made = new QuickLookPreview(ThemeManager::shared());
    made->setFolderSource([] { return std::optional<QString>(folder().path()); });
    made->resize(480, 360);
    made->show();
    return made;
  }();
  // Alternating names, so each input is a new item rather than a refresh of the last.
  for (const char* name : {"picture.png", "document.pdf"}) {
    look->setPath(written(QString::fromLatin1(name), bytes));
    settle(*look);
  }
  PdfPageText::read(folder().filePath(QStringLiteral("document.pdf")), 2);
  return 0;
}
