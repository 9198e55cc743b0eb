/*
 * Checks the atomic write and the whole-file read on real files, with one temporary folder per
 * test. The tests compare contents, permissions and error codes, and count the folder's entries to
 * show that no temporary stays behind. Rename failures come from set_atomic_rename, whose hook is
 * shared by the whole process, so a test that installs one puts the previous step back before it
 * ends.
 */
#include "operator/storage/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/temp_dir.h"

namespace tavix::storage {
namespace {

// The span only borrows the string's bytes. A temporary string passed here lives until the end of
// the full expression, so the write must finish within that same statement.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Counts hidden entries too, so a leftover ".name.<pid>-XXXXXX" beside the target would raise the
// result from 1 to 2.
int files_in(const testing::TempDir& dir) {
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  return files;
}

TEST(AtomicFile, ReplacesWholeAndKeepsPermissions) {
  testing::TempDir dir;
  const auto p = dir.file("settings.dbf");
  ASSERT_FALSE(write_file_atomic(p, bytes_of("first version, longer")));
  struct stat st {};
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::chmod(p.c_str(), 0640);
  // The shorter text proves that no tail of the longer first version survives, and the 0640 set
  // above must carry over from the old file to its replacement.
  ASSERT_FALSE(write_file_atomic(p, bytes_of("second")));
  EXPECT_EQ(testing::read_file(p), "second");
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  std::vector<std::uint8_t> back;
  ASSERT_FALSE(read_file_bytes(p, back));
  EXPECT_EQ(std::string(back.begin(), back.end()), "second");
}

TEST(AtomicFile, ABareNameIsWrittenInTheCurrentFolder) {
  testing::TempDir dir;
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::error_code ec = write_file_atomic("bare.ini", bytes_of("here"));
  std::filesystem::current_path(old_cwd);
  EXPECT_FALSE(ec);
  EXPECT_EQ(testing::read_file(dir.file("bare.ini")), "here");
  EXPECT_EQ(files_in(dir), 1);  // no temporary left behind
}

TEST(AtomicFile, TheFolderIsFlushedAfterTheRename) {
  testing::TempDir dir;
  const auto folder = dir.file("jobs");
  std::filesystem::create_directory(folder);
  const auto p = folder / "a.job";
  // The rename done, the folder moves away: the flush that follows must
  // open the folder it renamed in, and says so when it cannot.
  bool renamed = false;
  auto old = set_atomic_rename([&](const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::rename(from, to);
    std::filesystem::rename(folder, dir.file("moved"));
    renamed = true;
    return std::error_code{};
  });
  const std::error_code ec = write_file_atomic(p, bytes_of("new"));
  // The hook refers to this test's local variables, so it must be taken out before they go.
  set_atomic_rename(old);
  EXPECT_TRUE(renamed);
  EXPECT_EQ(ec, std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(testing::read_file(dir.file("moved") / "a.job"), "new");
}

TEST(AtomicFile, FailedRenameLeavesOldFileAndNoTemporary) {
  testing::TempDir dir;
  const auto p = dir.file("a.dbf");
  ASSERT_FALSE(write_file_atomic(p, bytes_of("good")));
  auto old = set_atomic_rename([](const std::filesystem::path&, const std::filesystem::path&) {
    return std::make_error_code(std::errc::io_error);
  });
  EXPECT_EQ(write_file_atomic(p, bytes_of("bad")), std::errc::io_error);
  set_atomic_rename(old);
  EXPECT_EQ(testing::read_file(p), "good");
  EXPECT_EQ(files_in(dir), 1);
}

TEST(AtomicFile, PiecesJoinAndAProducerThatGivesUpLeavesTheOldFile) {
  testing::TempDir dir;
  const auto p = dir.file("job.job");
  ASSERT_FALSE(write_file_atomic_from(p, [](const ChunkWriter& write) {
    return write(bytes_of("first ")) && write(bytes_of("")) && write(bytes_of("whole"));
  }));
  EXPECT_EQ(testing::read_file(p), "first whole");
  // The piece itself is written without error, but the producer answers false, so the result is
  // operation_canceled and not a write error.
  EXPECT_EQ(write_file_atomic_from(p, [](const ChunkWriter& write) { return write(bytes_of("half")) && false; }),
            std::errc::operation_canceled);
  EXPECT_EQ(testing::read_file(p), "first whole");
  EXPECT_EQ(files_in(dir), 1);
}

TEST(AtomicFile, ReadRefusesMissingFoldersAndOversizedFiles) {
  testing::TempDir dir;
  std::vector<std::uint8_t> out{1, 2, 3};
  EXPECT_TRUE(read_file_bytes(dir.file("none"), out));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(write_file_atomic(dir.path() / "missing" / "x", bytes_of("x")));
  ASSERT_FALSE(write_file_atomic(dir.file("big"), bytes_of(std::string(100, 'x'))));
  // The file has 100 bytes and the limit is 99, so its size alone refuses it before a byte is
  // read.
  EXPECT_EQ(read_file_bytes(dir.file("big"), out, 99), std::errc::file_too_large);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(read_file_bytes(dir.path(), out), std::errc::invalid_argument);  // a folder
}

}  // namespace
}  // namespace tavix::storage
