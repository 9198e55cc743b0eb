#pragma once
// The system clipboard, plain text only.

#include <optional>
#include <string>
#include <string_view>

namespace tavix::ui {

// Places `text` on the clipboard; false when the clipboard refused it.
bool set_clipboard_text(std::string_view text);
// The clipboard's text, or nothing when it holds no text.
std::optional<std::string> clipboard_text();

}  // namespace tavix::ui
