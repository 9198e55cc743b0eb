#include "operator/exchange/cgi_settings.h"

#include <gtest/gtest.h>

#include "common/blank.h"
#include "operator/exchange/cgi_test_support.h"

namespace tavix::exchange {
namespace {

TEST(CgiSettings, StartValuesAndClearedReferencePoints) {
  test::LogLines log;
  CGIdata cgi;
  cgi.bytes.fill(0x55);
  cgi.set_path("kept.xyz");
  int bound = 0;
  init_cgi_settings(cgi, [&] { ++bound; });
  EXPECT_EQ(bound, 1);
  EXPECT_EQ(cgi.f32(CGIdata::kImportScale), 1.0f);
  EXPECT_EQ(cgi.i32(CGIdata::kMasterAxes), 1);
  EXPECT_EQ(cgi.i32(CGIdata::kAdditionalData + 20), 0);
  EXPECT_EQ(cgi.i32(CGIdata::kRefInUse + 28), 0);
  EXPECT_TRUE(is_blank_value(cgi.f32(CGIdata::kRefValues + 4 * (33 * 7 + 31))));
  // The 33rd value of a point (its target distance) and unnamed fields keep theirs.
  EXPECT_EQ(cgi.bytes[CGIdata::kRefValues + 4 * 32], 0x55);
  EXPECT_EQ(cgi.path(), "kept.xyz");
  EXPECT_EQ(cgi.i32(CGIdata::kExportType), 0x55555555);
}

}  // namespace
}  // namespace tavix::exchange
