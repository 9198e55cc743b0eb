#pragma once
// The still-camera client: one TCP connection to the camera-control
// program and its fixed 524-byte request and reply block. Every operation
// is one exchange on the connection the last digicam_connect made; the
// connect and each reply wait at most one second.
//
// Window thread (the pages) or the run monitor; never two at once.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tavix::remote {

inline constexpr std::size_t kDigicamBlockBytes = 524;
inline constexpr std::size_t kDigicamTextBytes = 512;
inline constexpr std::uint16_t kDigicamMagic = 0xAADC;
// The reply status the client sets itself when the link failed.
inline constexpr std::int16_t kDigicamLinkFailed = 6;
// Connect and receive time-out.
inline constexpr int kDigicamTimeoutMs = 1000;
// Text sizes of the callers' buffers: folder and description, one choice.
inline constexpr std::size_t kDigicamPathChars = 260;
inline constexpr std::size_t kDigicamChoiceChars = 50;

struct DigicamPacket {
  std::uint16_t magic = kDigicamMagic;
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t text_length = 0;
  std::int16_t value = 0;
  std::int16_t status = 0;
  std::array<char, kDigicamTextBytes> text{};

  std::array<std::uint8_t, kDigicamBlockBytes> encode() const;
  static DigicamPacket decode(const std::uint8_t* bytes);
  // The reply text up to its NUL (or the whole field when none).
  std::string reply_text() const;
};

// 0 when connected, 2 on any failure (logged). Any open connection is
// closed first.
int digicam_connect(const std::string& address, int port);
// Whether a connection is open.
bool digicam_connected();
void digicam_close();

// One exchange: the reply (status 6 when the link failed; its window shown).
DigicamPacket digicam_transaction(int major, int minor, int value, const std::string& text);

// The choices of setting n (0..8) and the current one (the reply's value
// field); `status` gets the reply status.
int digicam_get_property_values(int n, std::vector<std::string>& names, int& status);
std::string digicam_get_description(int& status);
std::string digicam_get_download_folder(int& status);
int digicam_set_property(int n, int choice);
int digicam_focus_step(int steps);
int digicam_trigger(bool with_focus);
int digicam_set_live_view(bool on);
int digicam_download_all();
int digicam_download_last();
int digicam_set_description(const std::string& text);
int digicam_set_download_folder(const std::string& text);

}  // namespace tavix::remote
