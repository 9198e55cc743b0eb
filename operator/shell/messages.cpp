/*
 * Turns printf-style or fixed message texts into calls on whichever window implementation is
 * installed, falling back to one that only logs. Each message function formats or looks up its
 * text, consults the shared state and then hands over through message_windows(). That state
 * decides between modeless windows and plain boxes, silences indexed messages, and holds the
 * latest Yes and proceed actions. Callbacks given to the windows read the state when they run, so
 * a later call can change what an open window's button does.
 */
#include "operator/shell/messages.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "common/log.h"
#include "common/text_format.h"
#include "operator/storage/storage_messages.h"

namespace tavix::shell {
namespace {

// A null current means nothing is installed, and message_windows() then uses the headless member.
struct Installed {
  HeadlessMessages headless;
  MessageWindows* current = nullptr;
};
// A function-local static is built on first use, so messages work even when called during another
// file's static initialisation.
Installed& installed() {
  static Installed s;
  return s;
}


// A message text as one log line: its own trailing newline dropped.
std::string line_of(const std::string& text) {
  // Inner newlines stay: "a\nb\n" becomes "a\nb", which still takes two lines in the log.
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

}  // namespace

// The position is the index given to warn_once, so 5 is the capping shutter text and inserting an
// entry shifts all later ones. Some entries are two adjacent literals joined by the compiler; a
// stray comma between them would split one entry in two. Too few entries would leave null pointers
// at the end.
const std::array<const char*, kWarningCount> warning_texts = {
    "Mimic Encoder vel does not work with\n Mimic Add",
    "Target Tracking with a snorkel only works\n in Keep Head Level",
    "Target Tracking with a snorkel only works\n with Head Angle = 0 (Kinematics Setup)",
    "Move exceeds remaining film in magazine",
    "Reversed Camera move exceeds remaining film on spool",
    "Capping Shutter is closed",
    "Camera is running in reverse",
    "Move is locked, only some flags can be changed, \n ones that do not affect the move",
    "Move Speed and Camera Speed are different\n This can affect triggers and repeatablility \n "
    "only do this if you are SURE this is what is needed",
    "Move with many points can take some time to calculate\n Quintic curve fitting is faster \n > "
    "100 points can otherwise take 10 seconds or more",
    "Storing in the Numeric Display when in cart priority does not affect the camera move \n "
    "Store in the Numerical Carts display to change camera or target positions",
    "Switching on Cart Priority.  Adding or deleting points in the \n cartesian graphs is not "
    "supported in axis priority mode",
    "Shooting the Right Eye - camera will \nbe offset from stored positioned",
    "Roll Up moves should be exported in a \n 3 Node format for correct CGI matching",
};

const std::array<const char*, kConfirmCount> confirm_texts = {
    "Place rig under control of VOD? User is responsible to ensure rig motion is safe",
    "Place rig under control of Zezira? User is responsible to ensure rig motion is safe",
};

// ---- headless default ------------------------------------------------------

int HeadlessMessages::show_error(const std::string& text) {
  if (text.empty()) return 0;
  log_info("Error: %s\n", line_of(text).c_str());
  // Counts the text as passed, not as logged: "bad\n" logs "bad" and returns 4.
  return static_cast<int>(text.size());
}
int HeadlessMessages::show_warning(const std::string& text) {
  log_info("Warning: %s\n", line_of(text).c_str());
  return static_cast<int>(text.size());
}
int HeadlessMessages::show_information(const std::string& text) {
  // Remembers what a real window would be, open after a text and closed after an empty one, so
  // close_information can answer 1 once and then 0.
  information_open_ = !text.empty();
  if (text.empty()) return 0;
  log_info("Information: %s\n", line_of(text).c_str());
  return static_cast<int>(text.size());
}
int HeadlessMessages::close_information() {
  bool was = information_open_;
  information_open_ = false;
  return was ? 1 : 0;
}
// The answer comes before the call returns, so a caller of confirm_box must be ready for its No
// action to run inside that call. The Yes callback is never used.
void HeadlessMessages::show_confirm(const std::string& text, MessageCallback, MessageCallback on_no) {
  log_info("Confirm: %s - answered No\n", line_of(text).c_str());
  if (on_no) on_no();
}
// The callback is not run, so the warning's flag stays set and the text is logged again next time.
void HeadlessMessages::show_suppressible_warning(const std::string& text, MessageCallback) {
  log_info("Warning: %s\n", line_of(text).c_str());
}
// Neither callback runs, which matches the window's "No": the waiting action is not carried out
// and the confirmation goes on being asked.
void HeadlessMessages::show_suppressible_confirm(const std::string& text, MessageCallback,
                                                 MessageCallback) {
  log_info("Confirm: %s - answered No\n", line_of(text).c_str());
}
void HeadlessMessages::close_suppressible_confirm() {}
void HeadlessMessages::message_box(const std::string& caption, const std::string& text, BoxIcon) {
  log_info("%s: %s\n", caption.c_str(), line_of(text).c_str());
}
bool HeadlessMessages::ask_ok_cancel(const std::string& caption, const std::string& text) {
  log_info("%s: %s - answered %s\n", caption.c_str(), line_of(text).c_str(), ok_answer_ ? "OK" : "Cancel");
  return ok_answer_;
}

bool HeadlessMessages::ask_yes_no(const std::string& caption, const std::string& text) {
  log_info("%s: %s - answered %s\n", caption.c_str(), line_of(text).c_str(), ok_answer_ ? "Yes" : "No");
  return ok_answer_;
}

// ---- installation and state ------------------------------------------------

MessageWindows* install_message_windows(MessageWindows* windows) {
  // Passing the returned pointer back in later restores the earlier state, including null for the
  // headless default. Only the raw pointer is kept, so the windows must outlive their
  // installation.
  MessageWindows* old = installed().current;
  installed().current = windows;
  return old;
}

// Looked up anew on each call; a reference held across install_message_windows would still point
// at the former windows.
MessageWindows& message_windows() {
  Installed& s = installed();
  return s.current ? *s.current : s.headless;
}

MessageState& message_state() {
  // A plain MessageState has zero flags, which would mean everything is silenced, so the first use
  // fills them with 1.
  static MessageState s = [] {
    MessageState m;
    m.warn_flags.fill(1);
    m.ask_flags.fill(1);
    return m;
  }();
  return s;
}

void reset_messages() {
  MessageState& m = message_state();
  // Also drops both stored callbacks and returns to modeless windows. The installed implementation
  // is not touched.
  m = MessageState{};
  m.warn_flags.fill(1);
  m.ask_flags.fill(1);
}

void enable_all_warnings() { message_state().warn_flags.fill(1); }
void enable_all_confirms() { message_state().ask_flags.fill(1); }

// ---- the message functions -------------------------------------------------

int error_box(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  // The log keeps one entry a line, whether or not the box's text ends one.
  if (log_verbosity() != 0 && !text.empty()) log_info("%s%s", text.c_str(), text.back() == '\n' ? "" : "\n");
  MessageState& m = message_state();
  // Plain boxes leave error_box_shown alone, and an empty text, which would otherwise close the
  // open window, does nothing here.
  if (m.new_message_boxes) {
    if (!text.empty()) message_windows().message_box("Error", text, BoxIcon::Warning);
    return 0;
  }
  m.error_box_shown = 1;
  return message_windows().show_error(text);
}

int warning_box(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  // Unlike error_box, this writes no log line of its own.
  if (message_state().new_message_boxes) {
    if (!text.empty()) message_windows().message_box("Warning", text, BoxIcon::Warning);
    return 0;
  }
  return message_windows().show_warning(text);
}

int inform_box(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string text = vformat(fmt, ap);
  va_end(ap);
  if (message_state().new_message_boxes) {
    if (!text.empty()) message_windows().message_box("Tavix", text, BoxIcon::Information);
    return 0;
  }
  return message_windows().show_information(text);
}

int close_inform_box() { return message_windows().close_information(); }

void confirm_box(MessageCallback yes, const char* text, MessageCallback no) {
  message_state().confirm_yes = std::move(yes);
  // "Yes" always runs the latest Yes callback, also when an open window is
  // re-targeted by a second call.
  auto on_yes = [] {
    // Runs a copy, because the action may itself call confirm_box and replace confirm_yes while it
    // is still executing.
    MessageCallback cb = message_state().confirm_yes;
    if (cb) cb();
  };
  // Only Yes goes through the shared state. The No action is handed over directly, so which No
  // applies after a second call is up to the window implementation.
  message_windows().show_confirm(text ? text : "", on_yes, std::move(no));
}

int warn_once(int index) {
  if (index < 0 || index >= kWarningCount) return 0;
  MessageState& m = message_state();
  if (m.warn_flags[static_cast<std::size_t>(index)] == 0) return 0;
  message_windows().show_suppressible_warning(
      warning_texts[static_cast<std::size_t>(index)],
      [index] { message_state().warn_flags[static_cast<std::size_t>(index)] = 0; });
  // Read again after showing: an implementation that runs the callback before returning gives 0, a
  // modeless one gives 1.
  return m.warn_flags[static_cast<std::size_t>(index)];
}

void confirm_dont_ask(MessageCallback proceed, int index) {
  MessageState& m = message_state();
  m.dont_ask_proceed = std::move(proceed);
  if (index < 0 || index >= kConfirmCount) return;
  auto run = [] {
    // Copied for the same reason as in confirm_box: the action may call confirm_dont_ask and
    // overwrite the stored one.
    MessageCallback cb = message_state().dont_ask_proceed;
    if (cb) cb();
  };
  // A window still open from another index would run the action just stored, since its buttons
  // read the shared slot. It is closed first, then the action runs once.
  if (m.ask_flags[static_cast<std::size_t>(index)] == 0) {
    message_windows().close_suppressible_confirm();
    run();
    return;
  }
  message_windows().show_suppressible_confirm(
      confirm_texts[static_cast<std::size_t>(index)], run, [index, run] {
        // The flag is cleared before the action runs, so an action that asks with the same index
        // goes straight ahead instead of opening the window again.
        message_state().ask_flags[static_cast<std::size_t>(index)] = 0;
        run();
      });
}

void message_box(const std::string& caption, const std::string& text, BoxIcon icon) {
  message_windows().message_box(caption, text, icon);
}

bool ask_ok_cancel(const std::string& caption, const std::string& text) {
  return message_windows().ask_ok_cancel(caption, text);
}

bool ask_yes_no(const std::string& caption, const std::string& text) {
  return message_windows().ask_yes_no(caption, text);
}

void install_storage_messages() {
  storage::StorageMessages& m = storage::storage_messages();
  // The text goes in as an argument to "%s", never as the format, so a percent sign in a storage
  // message, as in "50% done", is printed and not read as a conversion.
  m.error_box = [](const std::string& text) { error_box("%s", text.c_str()); };
  m.inform_box = [](const std::string& text) { inform_box("%s", text.c_str()); };
  m.warning_box = [](const std::string& text) { warning_box("%s", text.c_str()); };
  m.message_box = [](const std::string& text) { message_box("Tavix", text); };
  m.ask_yes_no = [](const std::string& text) { return ask_yes_no("Tavix", text); };
}

}  // namespace tavix::shell
