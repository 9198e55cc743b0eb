// The board link's outside text: the board-network setting and the names of
// boot files. The input is the setting, then a boot file name after
// kFileMark. A setting is read over the defaults; a boot name must resolve
// inside the boot folder or to nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "root/hardware/boards/board_boot.h"
#include "root/hardware/boards/board_net.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), fuzz::kFileMark, 2);
  hw::BoardNetConfig net;
  std::string error;
  if (!parts.empty() && !hw::parse_board_net(std::string(parts[0]), net, error) && error.empty()) std::abort();
  if (parts.size() > 1) {
    static const std::string folder = "/srv/boot";
    const std::string path = hw::confine_boot_path(folder, std::string(parts[1]));
    if (!path.empty() && (path.compare(0, folder.size() + 1, folder + "/") != 0 || path.find("/../") != std::string::npos)) {
      std::abort();  // a boot name led outside the boot folder
    }
  }
  return 0;
}
