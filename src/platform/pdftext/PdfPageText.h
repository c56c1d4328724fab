#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The text of a PDF's first pages, read with Qt Pdf. In a library of its own: only what reads
// PDFs links Qt Pdf.
struct PdfPageText {
  int pageCount = 0;
  QStringList pages;  // the text of each page read, in order

  // None when the file does not load as a PDF. Reads at most `pageLimit` pages.
  static std::optional<PdfPageText> read(const QString& path, int pageLimit);
};
