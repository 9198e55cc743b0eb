#include "operator/shell/shell_services.h"

#include <limits>
#include <new>
#include <system_error>

#include "platform/ui/dialogs.h"

namespace tavix::shell {

std::unique_ptr<std::uint8_t[]> alloc_zeroed(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) return nullptr;
  return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[count * size]());
}

const char* system_error_text(int code) {
  static std::string text;
  text = std::system_category().message(code);
  return text.c_str();
}

int show_system_message(const std::string& title, int code) {
  ui::message_box(nullptr, system_error_text(code), title, ui::BoxButtons::Ok, ui::BoxIcon::Information);
  return code;
}

void reenable_window(ui::Window& window) {
  window.invalidate();
  window.enable(true);
  window.raise();
}

}  // namespace tavix::shell
