#include "operator/shell/key_dispatch.h"

#include "common/log.h"
#include "platform/ui/window.h"

namespace tavix::shell {

namespace {

constexpr int kKeyPause = 0x13;  // not produced by every keyboard layer; kept for the table
constexpr int kMultiHeadModel = 9;

template <class F, class... A>
void call(const F& f, A&&... a) {
  if (f) f(std::forward<A>(a)...);
}

template <class R, class F>
R get(const F& f, R fallback) {
  return f ? f() : fallback;
}

bool is_graph_kind(int kind) { return kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 6; }

}  // namespace

int ctrl_letter_command(int key, int kinematic_model, bool cam_external) {
  switch (key) {
    case 'B': return 1412;
    case 'E': return 2010;
    case 'G': return 2502;
    case 'I': return 2000;
    case 'J': return 1700;
    case 'K': return 450;
    case 'L': return 2506;
    case 'M': return 3101;
    case 'N': return 478;
    case 'P': return kinematic_model == kMultiHeadModel ? 476 : 1402;
    case 'R': return 479;
    case 'S': return 1501;
    case 'T': return cam_external ? 433 : 432;
    case 'Y': return 102;
    case 'Z': return 101;
    default: return 0;
  }
}

bool KeyDispatch::function_key(const ui::KeyEvent& k, bool shift, bool& stop) {
  switch (k.key) {
    case kKeyPause: call(services_.switch_display, 2); return true;
    case ui::kKeySpace:
      if (!get(context_.report_dialog_open, false)) stop = true;
      return false;  // the space bar goes on to its window
    case ui::kKeyF1:
      if (!shift) {
        call(services_.press_run_button, "SHOOT");
      } else if (get(context_.multicam_control, 0) != 0) {
        call(services_.show_multicam_panel);
      }
      return true;
    case ui::kKeyF1 + 1:
      if (shift) call(services_.run_without_limits, 0);
      else call(services_.run_move, 0);
      return true;
    case ui::kKeyF1 + 2:
      if (shift) call(services_.run_without_limits, 1);
      else call(services_.run_move, 1);
      return true;
    case ui::kKeyF1 + 3: call(services_.run_move, 2); return true;
    case ui::kKeyF1 + 4: call(services_.press_run_button, "GOTO"); return true;
    case ui::kKeyF1 + 5: call(services_.press_run_button, "FWD STP"); return true;
    case ui::kKeyF1 + 6: call(services_.press_run_button, "BCK STP"); return true;
    case ui::kKeyF1 + 7: call(services_.switch_display, 7); return true;
    case ui::kKeyF1 + 8:
      if (!shift) call(services_.switch_display, kDisplayNumeric);
      else if (get(context_.spin_rig, 0) != 0) call(services_.switch_display, 13);
      return true;
    case ui::kKeyF1 + 9: call(services_.beep, 1900, 40); return true;
    case ui::kKeyF1 + 10: call(services_.switch_display, kDisplayGraphic); return true;
    case ui::kKeyF1 + 11: call(services_.switch_display, kDisplayTargets); return true;
    default: return false;
  }
}

void KeyDispatch::route(const ui::InputMessage& m, bool ctrl) {
  const int kind = get(context_.display_kind, 0);
  const ui::Window* main = get<const ui::Window*>(context_.main_window, nullptr);
  const bool main_in_front = main != nullptr && m.foreground == main;
  // The rig view takes the keys even while another program is in front,
  // but never those typed into one of this program's own windows.
  const bool rig_view = kind == kDisplayRigView && (main_in_front || !m.program_active);
  if ((main_in_front && (kind == kDisplayNumeric || kind == kDisplayNumericCartesians)) || rig_view) {
    // Text typed into an edit field is never a jog, nor is a key with Alt:
    // Alt and a letter belong to the menu bar, whether or not a menu has it.
    // (A jog's own release with either held is the key watch's to stop.)
    const bool alt = (m.key.modifiers & ui::kModAlt) != 0;
    if (!ctrl && !alt && !m.text_entry) call(services_.pc_keyboard_jog, m.key);
  } else if (main_in_front && is_graph_kind(kind)) {
    call(services_.graph_keys, m.key);
  }
}

ui::InputVerdict KeyDispatch::dispatch(const ui::InputMessage& m) {
  bool stop = false;
  bool consumed = false;
  ui::InputVerdict verdict = ui::InputVerdict::Pass;
  if (m.kind == ui::InputMessage::ButtonDown) {
    bool middle = m.mouse.button == ui::MouseButton::Middle;
    if (m.mouse.button == ui::MouseButton::Left && (m.mouse.modifiers & ui::kModControl) != 0 &&
        !get(context_.graph_display, false)) {
      middle = true;
      verdict = ui::InputVerdict::AsMiddleButton;
    }
    if (middle && (m.mouse.modifiers & ui::kModAlt) == 0) {
      call(services_.beep, 2300, 10);
      stop = true;
    }
  } else {
    const bool ctrl = (m.key.modifiers & ui::kModControl) != 0;
    const bool shift = (m.key.modifiers & ui::kModShift) != 0;
    // A key held down before Ctrl went down repeats as Ctrl+letter, and not
    // every window system marks those repeats as such once Ctrl is pressed.
    bool held = false;
    if (m.kind == ui::InputMessage::KeyUp) {
      held_.erase(m.key.key);
    } else if (m.kind == ui::InputMessage::KeyDown) {
      held = held_.count(m.key.key) != 0;
      if (!ctrl) held_.insert(m.key.key);
    }
    if (m.kind == ui::InputMessage::KeyDown) {
      consumed = function_key(m.key, shift, stop);
      // A held key's repeats are never a command: a jog key held when Ctrl
      // goes down repeats as Ctrl+letter. They are swallowed here.
      if (!consumed && ctrl && (m.key.auto_repeat || held)) {
        consumed = ctrl_letter_command(m.key.key, 0, false) != 0;
        if (consumed) log_level(21, "Key %d repeating under Ctrl: no command\n", m.key.key);
      } else if (!consumed && ctrl) {
        const int command =
            ctrl_letter_command(m.key.key, get(context_.kinematic_model, 0), get(context_.cam_external, false));
        if (command != 0) {
          log_level(21, "Key Ctrl+%d: command %d\n", m.key.key, command);
          call(services_.send_command, command);
          consumed = true;
        }
      }
    }
    if (!consumed) route(m, ctrl);
  }
  if (stop) call(services_.tio_stop);
  return consumed ? ui::InputVerdict::Consume : verdict;
}

void install_key_dispatch(KeyDispatch* dispatch) {
  if (dispatch == nullptr) {
    ui::set_input_filter({});
    return;
  }
  ui::set_input_filter([dispatch](const ui::InputMessage& m) { return dispatch->dispatch(m); });
}

}  // namespace tavix::shell
