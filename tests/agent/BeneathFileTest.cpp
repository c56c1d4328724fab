#include "AgentTestBed.h"

#include "agent/server/BeneathFile.h"

#include <QDir>

#include <fcntl.h>

namespace {

// A link swapped in after the scope accepted a path (the path names a plain folder when
// checked, a link out when used) must not lead the operation out of the folder.
class BeneathFileTest : public AgentTestBed {
 protected:
  void SetUp() override {
    outside_ = home() + "/beneath-outside-" + QFileInfo(folder()).fileName();
    writeFile(outside_ + "/victim.txt", "untouched");
    makeLink(outside_, at("swapped"));
  }
  QString outside_;
};

TEST_F(BeneathFileTest, NoOperationFollowsALinkOutOfTheRoot) {
  const QString through = at("swapped/victim.txt");
  const BeneathFile::Contents read = BeneathFile::read(folder(), through, std::nullopt);
  EXPECT_NE(read.attributesError, 0);
  EXPECT_TRUE(read.bytes.isEmpty());
  EXPECT_NE(BeneathFile::writeAtomically(folder(), through, "overwritten"), 0);
  EXPECT_NE(BeneathFile::append(folder(), through, "appended").openError, 0);
  EXPECT_NE(BeneathFile::makeFolders(folder(), at("swapped/new")), 0);
  writeFile(at("mine.txt"), "mine");
  EXPECT_NE(BeneathFile::moveWithoutReplacing(folder(), at("mine.txt"), at("swapped/mine.txt")), 0);
  QList<BeneathFile::Entry> entries;
  EXPECT_NE(BeneathFile::list(folder(), at("swapped"), &entries), 0);
  EXPECT_FALSE(BeneathFile::open(folder(), through, O_RDONLY).isOpen());

  EXPECT_EQ(readFile(outside_ + "/victim.txt"), "untouched");
  EXPECT_FALSE(QFileInfo::exists(outside_ + "/new"));
  EXPECT_FALSE(QFileInfo::exists(outside_ + "/mine.txt"));
  EXPECT_TRUE(QFileInfo::exists(at("mine.txt")));
}

TEST_F(BeneathFileTest, PathsOutsideTheRootAndTheRootItselfAreNotReplaced) {
  EXPECT_EQ(BeneathFile::open(folder(), outside_ + "/victim.txt", O_RDONLY).error(), EPERM);
  EXPECT_EQ(BeneathFile::writeAtomically(folder(), folder(), "x"), EPERM);
  EXPECT_EQ(BeneathFile::moveWithoutReplacing(folder(), folder(), at("elsewhere")), EPERM);
  EXPECT_TRUE(QFileInfo(folder()).isDir());
}

TEST_F(BeneathFileTest, AnAtomicReplacementLeavesNoTemporaryFileBehind) {
  writeFile(at("doc.txt"), "old");
  EXPECT_EQ(BeneathFile::writeAtomically(folder(), at("doc.txt"), "new"), 0);
  EXPECT_EQ(readFile(at("doc.txt")), "new");
  EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), (QStringList{"doc.txt"}));
}

}  // namespace
