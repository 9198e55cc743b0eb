#pragma once
// What the move archiver holds and its archive on disk: the device's
// recorded block decoded into a session of moves, sessions kept as folders of
// text move files, move files read back and turned into the download stream,
// the erase and the acknowledgement, the 4096-byte settings block and its
// per-channel tables, and the port number in "QRD.ini".
//
// Device operations run on the archiver dialog's worker thread, one at a
// time; the archive scan and the tree accessors on the window thread.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operator/exchange/archiver/qrd_link.h"

namespace tavix::exchange::archiver {

inline constexpr std::size_t kSettingsBytes = 4096;
inline constexpr int kMoveHeaderWords = 130;
inline constexpr int kMaxMovesPerBlock = 1000;
// Moves are sampled 50 times a second.
inline constexpr double kFrameSecs = 0.02;
// The longest line of a move file.
inline constexpr std::size_t kMoveLineMax = 255;

enum QrdChannelState : std::int32_t { kQrdConstant = 0, kQrdMoving = 1, kQrdAbsent = 2 };

// The name of an axis identity 0..14, "" for any other.
std::string qrd_axis_name(int identity);
// The identity a move-file column name stands for: 0..14 for an axis name,
// -1 for a channel number "0".."5", -2 for anything else.
int qrd_identity_of(const std::string& column);

struct QrdMove {
  std::string name;                  // "007.txt"
  std::filesystem::path path;        // the move file
  std::int32_t frames = 0;
  std::array<std::int32_t, kQrdChannels> identities{-2, -2, -2, -2, -2, -2};
  std::array<std::int32_t, kQrdChannels> states{kQrdAbsent, kQrdAbsent, kQrdAbsent,
                                                kQrdAbsent, kQrdAbsent, kQrdAbsent};
  std::array<std::vector<double>, kQrdChannels> values;
  std::int32_t number = 0;
};

struct QrdSession {
  std::string name;
  int index = 0;
  std::vector<QrdMove> moves;
};

struct QrdArchiveFile {
  std::filesystem::path path;
  std::string display_name;
};
struct QrdArchiveSession {
  std::filesystem::path path;
  std::string display_name;
  std::vector<QrdArchiveFile> files;
};

// The settings block decoded into per-channel tables, channels 0 to 5.
struct QrdSettingsTables {
  std::array<std::int32_t, kQrdChannels> max_limit{}, min_limit{}, scale{}, axis_map{}, name_map{}, max_velocity{},
      max_acceleration{}, axis_type{}, axis_input{}, direction{}, soft_limit{}, p_gain{}, i_gain{}, d_gain{},
      max_current{}, max_temperature{}, max_position_error{}, axis_control{}, home_command_percent{},
      encoder_pot_lines{}, home_percent{}, feathering{}, goto_percent{}, dead_zone{}, scale_factor{}, int_map{},
      home_offset{};
};
QrdSettingsTables decode_settings(const std::array<std::uint8_t, kSettingsBytes>& block);
// The settings view: each channel's heading and its 27 lines.
std::string settings_view_text(const QrdSettingsTables& t);

// Decodes one move file's text (its columns, frames and values) into `move`;
// false with the reason when a line is too long or the file holds no column
// line.
bool parse_move_file(const std::string& text, QrdMove& move, std::string& why);
// The channel states of a move read from a file.
void classify_channels(QrdMove& move);
// A move file's text ("# QRD Export file" ...), with the date and time given.
std::string export_qrd_move_text(const QrdMove& move, const std::string& date, const std::string& time);
// "month-day-year at hours-minutes-seconds" of now, as session names use.
std::string session_name_now();

class CSessionManager : public CQrdLink {
 public:
  CSessionManager(std::unique_ptr<QrdPort> port, std::filesystem::path archive_folder);

  const std::filesystem::path& archive_folder() const { return archive_; }
  void Open() { CQrdLink::Open(port_number_); }
  int GetPortNumber() const { return port_number_; }
  void SetPortNumber(int n) { port_number_ = n; }

  // Device operations.
  bool ReadFromDevice(std::int32_t& block_length);
  bool WaitMoves(std::int32_t& progress, bool sending);
  bool WaitSettings(std::int32_t& progress, bool sending);
  // Decodes the received block into the current session; false (nothing
  // kept) when the block was not received whole and good.
  bool ExtractSession();
  // Writes the current session's move files; false with the reason.
  bool SaveCurrentSession(std::string& why);
  void FreeCurrentSession() { current_.reset(); }
  const QrdSession* current_session() const { return current_.get(); }
  std::string GetSessionName() const { return current_ ? current_->name : "No Session"; }
  // Builds the download from the selected archive session and queues it
  // after erasing the device. Every move is read and converted before the
  // erase: a move that does not convert names itself in `why` and nothing
  // is erased.
  bool SendMoves(std::int32_t& bytes, std::string& why);
  bool EraseDevice();
  int WaitChecksum();
  void RequestSettings(std::int32_t address, std::int32_t size);
  // Takes the received settings; false when the block was not exactly
  // 4096 bytes and its checksum, or its checksum failed.
  bool StoreSettings();
  void SendSettings(std::int32_t address, std::int32_t size);
  void SettingsDone() { SendSettingsDone(); }
  const std::array<std::uint8_t, kSettingsBytes>& settings() const { return settings_; }
  void set_settings(const std::array<std::uint8_t, kSettingsBytes>& s) { settings_ = s; }
  // The scale factors the move conversions use (settings offset 0x780).
  std::array<std::int32_t, kQrdChannels> scale_factors() const;

  // Files.
  bool SaveSettingsFile(const std::filesystem::path& p, std::string& why) const;
  bool LoadSettingsFile(const std::filesystem::path& p);
  bool ReadMoveFile(QrdMove& move, std::string& why) const;

  // The archive.
  void ScanArchive();
  void SelectArchiveSession(int index);
  int selected_archive_index() const { return selected_; }
  const QrdArchiveSession* FindArchiveSession(int session) const;
  const QrdArchiveFile* FindArchiveFile(int session, int file) const;
  void DeleteArchiveFile(int session, int file);
  void AppendArchiveFile(int session, QrdArchiveFile f);
  int ArchiveSessionCount() const { return static_cast<int>(archive_list_.size()); }
  int ArchiveFileCount(int session) const;
  std::string ArchiveSessionName(int session) const;
  std::string ArchiveFileName(int session, int file) const;

  // How long a transfer may go without a byte before it is given up.
  void set_silence_limit(std::chrono::milliseconds ms) { silence_limit_ = ms; }
  std::chrono::milliseconds silence_limit() const { return silence_limit_; }

 private:
  bool ExtractMove(std::int32_t end_word, QrdMove& move, std::string& why);
  bool BuildDownload(QrdSession& session, std::string& why) const;

  std::filesystem::path archive_;
  int port_number_ = 1;
  std::array<std::uint8_t, kSettingsBytes> settings_{};
  std::unique_ptr<QrdSession> current_;
  std::int32_t cursor_ = 0;
  std::vector<QrdArchiveSession> archive_list_;
  int selected_ = -1;
  std::chrono::milliseconds silence_limit_{5000};
};

// "QRD.ini": the port number (key "PORT" of section "SERIAL", default 1).
int read_qrd_port(const std::filesystem::path& ini);
bool write_qrd_port(const std::filesystem::path& ini, int port, std::string& why);

}  // namespace tavix::exchange::archiver
