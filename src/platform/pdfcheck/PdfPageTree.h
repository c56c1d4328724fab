#pragma once

#include <QByteArray>

// Whether a PDF's page tree can be walked to its end: every node of it reached once, at least
// one page. Qt Pdf's loader never returns on a tree that lists a node among its own descendants,
// and nothing can stop it, so every PDF from outside passes here before Qt Pdf sees it. The walk
// is qpdf's (object streams and cross-reference streams included); a file that reads only with
// repairs is refused as well, since Qt Pdf's repairs may find another tree in it.
struct PdfPageTree {
  static bool ends(const QByteArray& bytes);
  // The same walk over an open file, read through the descriptor (so a file renamed in between
  // is not the one read); the descriptor's offset is left as it was.
  static bool endsInFile(int fd);
};
