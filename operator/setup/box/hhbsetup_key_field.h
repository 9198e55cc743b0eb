#pragma once
// The key cells of the hand-held box setup page: the operator types a letter
// (a function key) or a signed axis number into a cell of the 6 x 5 key grid.
// `HhbKeyEntry` is the typing logic without a screen; `CAlNumBut` the drawn
// cell that feeds it the characters of the keys pressed, stores the result
// into the live key table and shows which box keys are held down.
//
// Window thread only. All cells share one 20-character entry buffer: only
// the focused cell takes characters, and losing the focus ends its entry.

#include <array>
#include <cstdint>
#include <string>

#include "common/keypad.h"
#include "platform/ui/window.h"

namespace tavix::setup {

inline constexpr std::size_t kKeyEntryBuffer = 20;
inline constexpr std::size_t kKeyTextLen = 50;
inline constexpr ui::Colour kPressedKeyColour = ui::rgb(196, 0, 0);

// The text of a function code: 0..25 "A".."Z", 26..35 "a".."j".
char function_letter(int code);
// What a cell shows for an entry: the letter of a function key, a signed axis
// number ("%+d"), or nothing.
std::string key_cell_text(std::int32_t kind, std::int32_t value);

struct SharedKeyBuffer {
  std::array<char, kKeyEntryBuffer> text{};
  bool complete = false;
};
SharedKeyBuffer& shared_key_buffer();

class HhbKeyEntry {
 public:
  // Takes one typed character; true when the entry ended and the key's text
  // is to be stored (StoreKey).
  bool enter_char(int c);
  // Stores the key's text into `entry` of `bank` of `keypad`, refusing axis
  // numbers beyond +-`axes` (and the 32nd axis, whose index unmaps a key).
  void store_key(Keypad& keypad, int bank, int entry, int axes);

  bool editing() const { return editing_; }
  // The entry in progress (what the cell draws while editing).
  std::string buffer() const { return shared_key_buffer().text.data(); }
  const std::string& text() const { return text_; }
  void set_text(std::string t) { text_ = std::move(t); }

 private:
  void end_buffer();
  bool editing_ = false;
  int digits_ = 3;
  int decimals_ = 0;
  int limit_ = 3;
  int pos_ = 0;
  int count_ = 0;
  bool decimal_ = false;
  bool minus_ = false;
  std::string text_;
};

// One drawn key cell bound to a key index 0..29 of the live key table.
class CAlNumBut : public ui::Window {
 public:
  // The bank the cells show, the number of axes keys may name and the
  // dialog background are read through these when needed.
  struct Context {
    int* bank = nullptr;
    int axes = 0;
    ui::Colour background = ui::rgb(255, 255, 255);
  };
  bool Create(const ui::Rect& rect, ui::Window* parent, int id, int key_index, Context* context);
  void SetPressed(bool on) { pressed_ = on; }
  bool IsPressed() const { return pressed_; }
  int key_index() const { return key_; }
  // What the cell shows now (the entry in progress while editing).
  std::string shown_text() const;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_key(const ui::KeyEvent& e) override;
  void on_focus(bool gained) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  void feed(int c);
  int bank() const;
  HhbKeyEntry entry_;
  Context* context_ = nullptr;
  int key_ = 0;
  bool pressed_ = false;
  bool focus_ = false;
};

}  // namespace tavix::setup
