#pragma once
// HHB.DBF: the eight hand-held box user profiles after a 68-byte header whose
// title has no NUL (the reader skips the header unread): 8 Keypad records, 8 box types, the current profile
// number, 8 x 16 force-stick assignments, 8 joystick maps of 600 bytes and 8
// profile names of 30 characters. Files of an older layout end before the
// names; then the default names stay.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/le_bytes.h"
#include "operator/storage/settings_state.h"

namespace tavix::storage {

inline constexpr std::size_t kHhbHeaderSize = 68;
inline constexpr std::size_t kHhbNamesSize = HhbProfiles::kProfiles * HhbProfiles::kNameLen;
inline constexpr std::size_t kHhbFileSize = kHhbHeaderSize + 8 * Keypad::kSize + 32 + 4 + 512 +
                                            8 * HhbProfiles::kJoystickMapBytes + kHhbNamesSize;
static_assert(kHhbFileSize == 14872);
inline constexpr std::size_t kHhbOlderFileSize = kHhbFileSize - kHhbNamesSize;

// The whole file image of a profile set.
std::vector<std::uint8_t> hhb_image(const HhbProfiles& p);

enum class HhbDecode { Ok, OkWithoutNames, Short };
// Decodes a file image into `p` (untouched unless the result is Ok...).
HhbDecode decode_hhb_image(ByteSpan image, HhbProfiles& p);

enum HhbMode : int { kHhbRead = 0, kHhbWrite = 1 };
// Mode 0 reads HHB.DBF of the configuration folder into the module's
// profiles, mode 1 writes them. 1 / 0.
int hhb_dbf_io(int mode);

}  // namespace tavix::storage
