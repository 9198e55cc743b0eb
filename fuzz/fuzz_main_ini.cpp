// "Tavix.ini" with its includes: the input is the main file and up to three
// included files ("a.ini", "b.ini", "c.ini"), cut at kFileMark, in a home
// folder of their own. The file is read, saved back and read again.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/ini_file.h"
#include "operator/storage/paths.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    fuzz::quiet_logs();
    std::filesystem::create_directories(fuzz::scratch_folder() / "home");
    storage::set_home_folder((fuzz::scratch_folder() / "home").string());
    return true;
  }();
  (void)ready;
  static const std::filesystem::path files[] = {
      fuzz::scratch_folder() / "home" / "Tavix.ini", fuzz::scratch_folder() / "home" / "a.ini",
      fuzz::scratch_folder() / "home" / "b.ini", fuzz::scratch_folder() / "home" / "c.ini"};
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), fuzz::kFileMark, 4);
  for (std::size_t i = 0; i < 4; ++i) {
    std::error_code ec;
    if (i < parts.size()) {
      fuzz::write_bytes(files[i], parts[i]);  // replaces the last input's file
    } else {
      std::filesystem::remove(files[i], ec);
    }
  }
  storage::main_settings() = storage::MainSettings{};
  if (storage::read_main_ini() >= 0) {
    (void)storage::save_main_ini();
    (void)storage::read_main_ini();
  }
  return 0;
}
