/*
 * Writes and reads whole files through nv_file in a temporary folder made anew for each test.
 * of_filewrite returns 1 or -1, and its last argument chooses appending over replacing;
 * of_fileread fills the caller's string and returns the byte count, or -1. The tests also cover
 * empty files, paths that cannot be used and a file locked by another holder.
 */
#include "common/nv_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zanq {
namespace {

class NvFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/nv_file_test_XXXXXX";
    // mkdtemp overwrites the X's in place, so the pattern must be a writable array and not a
    // literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static std::string Contents(const std::string& path) {
    // Reads with a plain stream instead of of_fileread, so a fault in the reader cannot hide one
    // in the writer.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path dir_;
  nv_file file_;
};

TEST_F(NvFileTest, WriteReplacesOrAppends) {
  std::string path = Path("copy");
  ASSERT_EQ(file_.of_filewrite(path, "old content", false), 1);  // created when missing
  EXPECT_EQ(Contents(path), "old content");

  ASSERT_EQ(file_.of_filewrite(path, "new", false), 1);  // replace: only the new data
  EXPECT_EQ(Contents(path), "new");

  ASSERT_EQ(file_.of_filewrite(path, "+more", true), 1);  // append: old, then new
  EXPECT_EQ(Contents(path), "new+more");

  ASSERT_EQ(file_.of_filewrite(Path("fresh"), "x", true), 1);  // append creates too
  EXPECT_EQ(Contents(Path("fresh")), "x");
}

TEST_F(NvFileTest, RoundTripsEveryByteValue) {
  std::string data;
  // 76800 bytes, each value 300 times, so stopping at a zero byte or translating line ends would
  // show.
  for (int i = 0; i < 256 * 300; ++i) data.push_back(static_cast<char>(i % 256));
  std::string path = Path("bytes");
  ASSERT_EQ(file_.of_filewrite(path, data, false), 1);
  std::string read;
  EXPECT_EQ(file_.of_fileread(path, read), static_cast<int64_t>(data.size()));
  EXPECT_EQ(read, data);
}

TEST_F(NvFileTest, ReadOfAnEmptyFileReturnsZeroAndEmptyData) {
  std::string path = Path("empty");
  ASSERT_EQ(file_.of_filewrite(path, "", false), 1);
  // Filled beforehand so that an empty string afterwards proves the call cleared it.
  std::string read = "previous";
  EXPECT_EQ(file_.of_fileread(path, read), 0);
  EXPECT_EQ(read, "");
}

TEST_F(NvFileTest, FailuresReturnMinusOne) {
  std::string read = "untouched";
  // Missing file: nothing read, data left as it was.
  EXPECT_EQ(file_.of_fileread(Path("missing"), read), -1);
  EXPECT_EQ(read, "untouched");
  // A directory opens but cannot be read.
  EXPECT_EQ(file_.of_fileread(dir_.string(), read), -1);
  EXPECT_EQ(read, "untouched");
  // A folder that does not exist cannot hold the file.
  EXPECT_EQ(file_.of_filewrite(Path("no_such_dir/file"), "x", false), -1);
  // A directory cannot be written.
  EXPECT_EQ(file_.of_filewrite(dir_.string(), "x", false), -1);
}

TEST_F(NvFileTest, ALockedFileIsNotWrittenNorEmptied) {
  std::string path = Path("locked");
  ASSERT_EQ(file_.of_filewrite(path, "held", false), 1);
  // flock belongs to the open file description, so a lock taken through this descriptor conflicts
  // with a separate open even within one process.
  int holder = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);

  EXPECT_EQ(file_.of_filewrite(path, "other", false), -1);
  EXPECT_EQ(file_.of_filewrite(path, "other", true), -1);
  // Replacing must not truncate the file before the lock is held, or the old content would be lost
  // here.
  EXPECT_EQ(Contents(path), "held");

  ::close(holder);
  // Closing the only descriptor released the lock, so the same write now succeeds.
  EXPECT_EQ(file_.of_filewrite(path, "after", false), 1);
  EXPECT_EQ(Contents(path), "after");
}

}  // namespace
}  // namespace zanq
