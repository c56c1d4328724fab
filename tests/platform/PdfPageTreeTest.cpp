// The page-tree walk before Qt Pdf sees a file: a tree that contains itself (which Qt Pdf's
// loader would never finish) is refused, in the body, in an object stream or behind damage
// that qpdf and Qt Pdf mend differently; sound files load.
#include "platform/pdfcheck/PdfPageTree.h"
#include "platform/pdftext/CheckedPdfFile.h"
#include "platform/pdftext/PdfPageText.h"

#include "support/PdfFixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdf_page_tree_test {

struct Case {
  const char* name;
  QByteArray bytes;
  bool ends;
};

std::vector<Case> cases() {
  using namespace pdf_fixtures;
  return {
      {"one page", withTable(onePageTree()), true},
      {"one page in an object stream", inObjectStream(onePageTree()), true},
      {"a root listing itself", withTable(treeListingItself()), false},
      {"a loop through the root's kid", withTable(treeLoopingThroughItsKid()), false},
      {"a loop in an object stream", inObjectStream(treeLoopingThroughItsKid()), false},
      // qpdf reads the broken kid as a page, Qt Pdf as the loop it was.
      {"a loop behind damage",
       inObjectStream({catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                       "<< /Type /Pages /Kids [2 0 R] /Count 1 /Pa/[XRef2 0 R >>"}),
       false},
      {"no pages", withTable({catalog, "<< /Type /Pages /Kids [] /Count 0 >>"}), false},
      {"no PDF", "%PDF-1.4 nothing", false},
  };
}

QString written(const QTemporaryDir& folder, const QByteArray& bytes) {
  const QString path = folder.filePath(QStringLiteral("document.pdf"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    return {};
  return path;
}

TEST(PdfPageTreeTest, OnlyATreeThatEndsReachesQtPdf) {
  QTemporaryDir folder;
  for (const Case& item : cases()) {
    SCOPED_TRACE(item.name);
    EXPECT_EQ(PdfPageTree::ends(item.bytes), item.ends);
    const QString path = written(folder, item.bytes);
    ASSERT_FALSE(path.isEmpty());
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PdfPageTree::endsInFile(fd), item.ends);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0) << "the caller's offset stays";
    ::close(fd);

    CheckedPdfFile checked;
    EXPECT_EQ(checked.load(path), item.ends);
    if (item.ends) {
      EXPECT_EQ(checked.document().pageCount(), 1);
    }
    EXPECT_EQ(PdfPageText::read(path, 2).has_value(), item.ends);
  }
}

TEST(PdfPageTreeTest, APipeOrAMissingFileIsRefusedWithoutWaiting) {
  QTemporaryDir folder;
  const QString pipe = folder.filePath(QStringLiteral("pipe.pdf"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  EXPECT_FALSE(CheckedPdfFile().load(pipe));
  EXPECT_FALSE(CheckedPdfFile().load(folder.filePath(QStringLiteral("missing.pdf"))));
  EXPECT_FALSE(PdfPageTree::endsInFile(-1));
}

}  // namespace pdf_page_tree_test
