#include "platform/pdftext/PdfPageText.h"

#include <QPdfDocument>
#include <QPdfSelection>

std::optional<PdfPageText> PdfPageText::read(const QString& path, int pageLimit) {
  QPdfDocument document;
  if (document.load(path) != QPdfDocument::Error::None) return std::nullopt;
  PdfPageText text;
  text.pageCount = document.pageCount();
  for (int page = 0; page < text.pageCount && page < pageLimit; ++page)
    text.pages.append(document.getAllText(page).text());
  return text;
}
