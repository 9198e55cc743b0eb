// The shared library exports exactly the interface's 29 names and nothing
// else, and each one can be bound by name.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>

namespace {

constexpr auto kExports = std::to_array<const char*>({
    "OpenFBXScene", "CloseFBXScene", "CountFBXCameras", "GetFBXCamera", "ExtractFBXCameraMove",
    "GetFBXKeyData", "GetFBXKeyGrads", "GetFBXFrameData", "CreateFBXScene", "CreateFBXCamera",
    "AddFBXCameraKey", "SaveFBXScene", "AddFBXNodeKey", "CreateFBXNode", "GetFBXNodeName",
    "GetFBXNodeChild", "GetFBXRootNode", "GetFBXChildCount", "GetFBXMoveData", "CountFBXTakes",
    "GetFBXTake", "SetFBXMoveData", "SetFBXBaseNode", "PositionFBXNode", "VersionFBXInterface",
    "LoadFBXScene", "DrawFBXModels", "SetFBXDrawMode", "ExitFBXModels",
});
static_assert(kExports.size() == 29);

TEST(QuobelExports, DynamicSymbolTableHoldsExactlyTheInterface) {
  // The dynamic table is what dlsym searches, and --defined-only drops the symbols the library
  // merely imports, which would otherwise count as extra names.
  std::FILE* p = popen("nm -D --defined-only '" QUOBEL_SO_PATH "'", "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> defined;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    char addr[64], type[8], name[900];
    // A line such as "0000000000001139 T OpenFBXScene" gives three fields, of which the last is
    // kept; a line with fewer is skipped. Each width is one below its buffer's size, leaving room
    // for the terminating NUL.
    if (std::sscanf(line, "%63s %7s %899s", addr, type, name) == 3) defined.insert(name);
  }
  // pclose returns the command's status, so a failing nm stops the test here instead of showing up
  // as a list of missing names.
  ASSERT_EQ(pclose(p), 0);
  const std::set<std::string> want(kExports.begin(), kExports.end());
  EXPECT_EQ(defined, want);
}

TEST(QuobelExports, EveryEntryBindsByName) {
  void* h = dlopen(QUOBEL_SO_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr) << dlerror();
  for (const char* name : kExports) EXPECT_NE(dlsym(h, name), nullptr) << name;
  EXPECT_EQ(dlsym(h, "fbx_log"), nullptr);
  using Version = int (*)(float*, float*);
  float iface = 0, sdk = 0;
  EXPECT_EQ(reinterpret_cast<Version>(dlsym(h, "VersionFBXInterface"))(&iface, &sdk), 0);
  // Exact equality holds only if the library reports the very float that the literal rounds to.
  EXPECT_EQ(iface, 1.21f);
  dlclose(h);
}

}  // namespace
