#include "operator/shell/keyboard_jog.h"

#include <array>
#include <cstdint>
#include <memory>

#include "operator/shell/controller_calls.h"
#include "operator/shell/hhb_buttons.h"
#include "operator/storage/config_keys.h"
#include "platform/ui/key_watch.h"
#include "platform/ui/one_shot.h"

namespace tavix::shell {

namespace {

struct LetterJog {
  int key, axis, direction;
};
constexpr auto kLetters = std::to_array<LetterJog>({
    {'A', 0, 1}, {'Z', 0, 2}, {'S', 1, 1}, {'X', 1, 2}, {'D', 2, 1}, {'C', 2, 2}, {'F', 3, 1},
    {'V', 3, 2}, {'G', 4, 1}, {'B', 4, 2}, {'H', 5, 1}, {'N', 5, 2}, {'J', 6, 1}, {'M', 6, 2},
});
constexpr int kKeyEquals = 187;
constexpr int kKeyMinus = 189;
constexpr int kModeAxisOwnStart = 3;
constexpr int kModeAxisOwnStop = 4;

// The keys held jogging, by virtual key code, and the stops that wait out
// the release grace (a key-up that a press of the same key may still follow).
struct Held {
  std::array<bool, 256> down{};
  int count = 0;
  int grace_ms = kRepeatGraceMs;
  std::array<std::unique_ptr<ui::OneShot>, 256> release{};
};
Held& held() {
  static Held h;
  return h;
}

const LetterJog* letter(int vk) {
  for (const LetterJog& l : kLetters) {
    if (l.key == vk) return &l;
  }
  return nullptr;
}
bool is_o(int vk) { return vk == 'O' || vk == 'o'; }

void stop_key(int vk) {
  if (const LetterJog* l = letter(vk)) {
    (void)controller().move_axis(0, l->axis);
  } else if (is_o(vk)) {
    (void)controller().move_axis(kModeAxisOwnStop, 0);
  }
}

void mark(int vk, bool down) {
  Held& h = held();
  auto& slot = h.down[static_cast<std::size_t>(vk)];
  if (slot != down) h.count += down ? 1 : -1;
  slot = down;
}

void cancel_release(int vk) {
  auto& r = held().release[static_cast<std::size_t>(vk)];
  if (r) r->cancel();
}

// A held key let go: its jog stops once the grace has passed without a
// press of the same key. Auto-repeat under X can come as a release and a
// press (the repeat flag unset when the press was not yet read with the
// release): that pair leaves the key held.
void release_held(int vk) {
  Held& h = held();
  if (h.grace_ms <= 0) {
    stop_key(vk);
    mark(vk, false);
    return;
  }
  auto& r = h.release[static_cast<std::size_t>(vk)];
  if (!r) r = std::make_unique<ui::OneShot>();
  if (r->pending()) return;
  r->start(h.grace_ms, [vk] {
    if (!held().down[static_cast<std::size_t>(vk)]) return;
    stop_key(vk);
    mark(vk, false);
  });
}

}  // namespace

KeyboardJogServices& keyboard_jog_services() {
  static KeyboardJogServices s;
  return s;
}

void pc_keyboard_jog(int message, int vk) {
  if (vk < 0 || vk > 255) return;
  Held& h = held();
  const bool is_held = h.down[static_cast<std::size_t>(vk)];
  const LetterJog* l = letter(vk);
  if (message == kKeyUpMsg) {
    // A held jog always stops on its key, whatever the settings say now.
    if (is_held) {
      release_held(vk);
    } else if ((l != nullptr && storage::main_settings().KeyboardJog) || is_o(vk)) {
      stop_key(vk);
    }
    return;
  }
  if (message != kKeyDownMsg) return;
  if (is_held) {
    // Still held (a repeat, or the press of a repeat's release/press pair).
    cancel_release(vk);
    return;
  }
  if (l != nullptr) {
    if (!storage::main_settings().KeyboardJog) return;
    mark(vk, true);
    (void)controller().move_axis(l->direction, l->axis);
  } else if (is_o(vk)) {
    mark(vk, true);
    (void)controller().move_axis(kModeAxisOwnStart, 0);
  } else if (vk == kKeyEquals || vk == kKeyMinus) {
    const auto& grip = keyboard_jog_services().any_grip_active;
    if (!grip || !grip()) hhb_button(vk == kKeyEquals ? 11 : 12, true);
  }
}

void keyboard_jog_key_released(int vk) {
  if (vk < 0 || vk > 255 || !held().down[static_cast<std::size_t>(vk)]) return;
  release_held(vk);
}

void keyboard_jog_key_repeated(int vk) {
  if (vk < 0 || vk > 255 || !held().down[static_cast<std::size_t>(vk)]) return;
  cancel_release(vk);
}

void keyboard_jog_release_all() {
  Held& h = held();
  for (int vk = 0; vk < 256; ++vk) {
    if (!h.down[static_cast<std::size_t>(vk)]) continue;
    cancel_release(vk);
    stop_key(vk);
    mark(vk, false);
  }
}

void set_keyboard_jog_release_grace(int ms) { held().grace_ms = ms; }

void watch_keyboard_jog(ui::Window* main) {
  if (main == nullptr) {
    ui::clear_key_watch();
    keyboard_jog_release_all();
    return;
  }
  ui::set_key_watch(
      main,
      [](const ui::KeyEvent& e) {
        // Auto-repeat never restarts a jog, and its key-ups are no releases;
        // a repeat's press keeps a held key's jog (the stop its release/press
        // pair's release set is called off).
        if (e.auto_repeat) {
          if (e.down) keyboard_jog_key_repeated(e.key);
          return;
        }
        pc_keyboard_jog(e.down ? kKeyDownMsg : kKeyUpMsg, e.key);
      },
      [] { keyboard_jog_release_all(); });
}

int keyboard_jogs_held() { return held().count; }
int keyboard_jog_releases_pending() {
  int n = 0;
  for (const auto& r : held().release) n += r && r->pending() ? 1 : 0;
  return n;
}
void reset_keyboard_jog() {
  for (auto& r : held().release) {
    if (r) r->cancel();
  }
  held() = Held{};
  keyboard_jog_services() = KeyboardJogServices{};
}

}  // namespace tavix::shell
