#pragma once

#include <QFile>
#include <QPdfDocument>

// A PDF file loaded into Qt Pdf only once its page tree was walked to its end (PdfPageTree):
// Qt Pdf's loader never returns on a tree that contains itself. The path is opened once, without
// blocking and as a regular file only; the walk and Qt Pdf read that same open file.
class CheckedPdfFile {
 public:
  // False when the path is no regular file, or no PDF with pages that Qt Pdf loads.
  bool load(const QString& path);
  QPdfDocument& document() { return document_; }

 private:
  QFile file_;
  QPdfDocument document_;  // declared after the file it reads, so it goes first
};
