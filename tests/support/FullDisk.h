#pragma once

#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QTemporaryDir;

// A folder whose disk runs out of room on demand, for the tests of writers that must keep the
// old file and report the failure. Two kinds, and every such test runs on both:
// - a small filesystem: a 256 KiB tmpfs mounted in a private mount namespace of the test
//   process, the real thing. It needs root (CAP_SYS_ADMIN); where the process has not, the
//   test is skipped with the reason.
// - a file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored): a write that would make a file
//   larger than the room left fails with EFBIG. Always available, so the behaviour is covered
//   everywhere.
// The namespace is the calling thread's and that of the threads it starts afterwards; threads
// started before (the global pool's) do not see the mount. The limit holds for every thread of
// the process while the disk is full.
class FullDisk {
 public:
  enum class Kind { smallFilesystem, fileSizeLimit };
  struct Case {
    Kind kind;
    // What a write may still use while the disk is full: bytes free on the filesystem, or the
    // largest file size. 0, or one page, where a store's small side files (lock files) fit
    // but not the store's file.
    qint64 room;
  };
  static constexpr qint64 onePage = 4096;

  ~FullDisk();

  // The disk, or the reason this kind cannot be had here.
  static std::unique_ptr<FullDisk> make(Kind kind, QString* whyNot);
  // An empty folder on the disk; its files stay when the disk fills.
  QString folder() const;
  // From here on writes find only the case's room.
  void fill(qint64 room);
  // Room again.
  void drain();
  // The system's description of the failed writes: no space left, or a file too large.
  QString reason() const;

  // The cases, for INSTANTIATE_TEST_SUITE_P(..., testing::ValuesIn(FullDisk::cases()),
  // FullDisk::caseName).
  static std::vector<Case> cases();
  static std::string caseName(const testing::TestParamInfo<Case>& info);

 private:
  explicit FullDisk(Kind kind);

  Kind kind_;
  std::unique_ptr<QTemporaryDir> base_;
  QString mountPoint_;
  bool full_ = false;
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// A test on a full disk: SetUp makes the disk of the case or skips the test.
class FullDiskTest : public testing::TestWithParam<FullDisk::Case> {
 protected:
  void SetUp() override;
  void TearDown() override;
  FullDisk& disk() const { return *disk_; }
  // The case's room, for fill().
  qint64 room() const { return GetParam().room; }

 private:
  std::unique_ptr<FullDisk> disk_;
};

void PrintTo(const FullDisk::Case& value, std::ostream* out);
