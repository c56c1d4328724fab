#include "platform/pdftext/PdfPageText.h"

#include "platform/pdftext/CheckedPdfFile.h"

#include <QPdfSelection>

std::optional<PdfPageText> PdfPageText::read(const QString& path, int pageLimit) {
  CheckedPdfFile file;
  if (!file.load(path)) return std::nullopt;
  QPdfDocument& document = file.document();
  PdfPageText text;
  text.pageCount = document.pageCount();
  for (int page = 0; page < text.pageCount && page < pageLimit; ++page)
    text.pages.append(document.getAllText(page).text());
  return text;
}
