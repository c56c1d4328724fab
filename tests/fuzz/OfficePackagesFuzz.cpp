// An office file from the user's folders: the app's structural check of the bytes under each
// extension, then the office tool's readers of Word, Excel and PowerPoint packages on the same
// bytes written to a file.
#include "FuzzSupport.h"

#include "OfficePackage.h"
#include "OfficeText.h"
#include "OfficeWorkbook.h"
#include "office/OfficeValidation.h"

#include <QFile>
#include <QTemporaryDir>

VELTO_FUZZ_START(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray bytes = fuzz::bytes(data, size);
  static const QStringList kinds = {QStringLiteral("docx"), QStringLiteral("xlsx"),
                                    QStringLiteral("pptx"), QStringLiteral("doc"),
                                    QStringLiteral("xls"),  QStringLiteral("ppt"),
                                    QStringLiteral("md"),   QStringLiteral("html")};
  for (const QString& kind : kinds) validateOfficeFile(QStringLiteral("/in/file.") + kind, bytes);

  static QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("input.zip"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    abort();
  file.close();
  QString error;
  const std::unique_ptr<OfficePackage> package = OfficePackage::open(path, error);
  if (!package) return 0;
  OfficeText::documentParagraphs(*package, error);
  OfficeText::slides(*package, error);
  OfficeWorkbook::read(*package, error);
  return 0;
}
