/*
 * Checks the header builder and the header check against each other and against fixed sizes,
 * entirely in memory. One test lays out a header for each data base; the other damages or alters
 * headers to see which changes the check notices.
 */
#include "operator/storage/dbf_header.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavix::storage {
namespace {

// Each size is the title width plus 19, for example 50 + 19 = 69 for the configuration file.
TEST(DbfHeader, LayoutOfEachFilesHeader) {
  const std::pair<DbfId, std::size_t> sizes[] = {{DbfId::Config, 69}, {DbfId::Axis, 65},  {DbfId::Lens, 65},
                                                 {DbfId::Vtrs, 65},   {DbfId::Carts, 66}, {DbfId::Serial, 67},
                                                 {DbfId::Cgi, 64},    {DbfId::Kine, 71},  {DbfId::Hhb, 68}};
  for (auto [id, size] : sizes) {
    SCOPED_TRACE(dbf_spec(id).file_name);
    auto h = make_dbf_header(id);
    ASSERT_EQ(h.size(), size);
    const std::size_t w = dbf_spec(id).title_width;
    EXPECT_EQ(std::memcmp(&h[w], "VERSION \0", 9), 0);
    // Six bytes take in the literal's own NUL, so the version's terminator is checked too.
    EXPECT_EQ(std::memcmp(&h[w + 9], dbf_spec(id).version, 6), 0);
    EXPECT_EQ(h[size - 4], 0x1A);
    EXPECT_EQ(h[size - 1], 0);
    EXPECT_EQ(check_dbf_header(id, h).state, HeaderState::Valid);
  }
}

TEST(DbfHeader, ChecksKeyVersionAndLengthNotTheTitle) {
  auto h = make_dbf_header(DbfId::Axis, "4.5  ");
  HeaderCheck c = check_dbf_header(DbfId::Axis, h);
  EXPECT_EQ(c.state, HeaderState::OtherVersion);
  EXPECT_EQ(c.version, "4.5  ");
  EXPECT_DOUBLE_EQ(dbf_version_number(c.version), 4.5);

  auto bad_key = make_dbf_header(DbfId::Axis);
  // Offset 46 is the axis title's width, hence the first byte of the key.
  bad_key[46] = 'X';
  EXPECT_EQ(check_dbf_header(DbfId::Axis, bad_key).state, HeaderState::BadKey);
  // Another kind of file has its key elsewhere.
  auto other = make_dbf_header(DbfId::Carts);
  // The carts key starts at 47, one byte later than the axis check looks for it.
  EXPECT_EQ(check_dbf_header(DbfId::Axis, other).state, HeaderState::BadKey);
  // Another title of the same width is the same file written by another tool.
  auto retitled = make_dbf_header(DbfId::Serial);
  for (int i = 0; i < 20; ++i) retitled[i] = 'Q';
  EXPECT_EQ(check_dbf_header(DbfId::Serial, retitled).state, HeaderState::Valid);
  auto cut = make_dbf_header(DbfId::Axis);
  // One byte less than the 65 of an axis header is already Short, though key and version are
  // intact.
  cut.pop_back();
  EXPECT_EQ(check_dbf_header(DbfId::Axis, cut).state, HeaderState::Short);

  // The lens setup keeps the current lens in the title's first 16 bytes.
  auto lens = make_dbf_header(DbfId::Lens);
  for (int i = 0; i < 16; ++i) lens[i] = 0x07;
  EXPECT_EQ(check_dbf_header(DbfId::Lens, lens).state, HeaderState::Valid);
}

}  // namespace
}  // namespace tavix::storage
