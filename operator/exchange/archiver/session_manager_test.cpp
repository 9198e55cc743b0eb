/*
 * Runs the session manager and the reflash routine against a device played in two ways: a peer
 * behind a pseudo-terminal, and ports in memory that are fed bytes or record them. Recorded blocks
 * are built word by word, framed with check bytes, read back through the link and compared with
 * values worked out from the settings' scale factors. A manager has to be opened before it is
 * asked for a transfer, the transfer is polled until done, and the result is then taken with
 * StoreSettings, ExtractSession or WaitChecksum. Settings come before moves wherever values
 * matter, because the scales are held in the manager.
 */
#include "operator/exchange/archiver/session_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "common/log.h"
#include "operator/exchange/archiver/fed_port_test_support.h"
#include "operator/exchange/archiver/qrd_reflash.h"
#include "testing/corruption_sweep.h"
#include "testing/qrd_peer.h"
#include "testing/seeded_random.h"
#include "testing/temp_dir.h"

namespace tavix::exchange::archiver {
namespace {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, so it shows up as a failed comparison.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Missing parent folders are made first, which lets a test write straight into a session folder.
// The stream is a temporary, so the file is flushed and closed before the function returns.
void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Stores the value low byte first: 1000 is 0x3E8 and becomes E8 03 00 00. The cast to unsigned
// keeps the shifts on plain bits, so -1 becomes four FF bytes. The caller must leave room for four
// bytes at `at`.
void put32(std::array<std::uint8_t, kSettingsBytes>& b, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i));
}

// Settings with the scale factors of channels 0..5.
std::array<std::uint8_t, kSettingsBytes> settings_with_scales(std::array<std::int32_t, 6> scales) {
  std::array<std::uint8_t, kSettingsBytes> b{};
  // One 32-bit factor per channel from 0x780, so channel 5 sits at 0x794. Everything else in the
  // block stays zero.
  for (std::size_t c = 0; c < 6; ++c) put32(b, 0x780 + 4 * c, scales[c]);
  return b;
}

// One recorded move as the device keeps it: header and deltas.
std::vector<std::uint16_t> recorded_move(int number, std::array<int, 6> states, std::array<std::int32_t, 6> starts,
                                         const std::vector<std::int16_t>& deltas) {
  // The size in words 2 and 3 counts words, header included, low half first: four deltas give 134
  // and 0. States start at word 4 and start values at word 20, two words each.
  std::vector<std::uint16_t> w(kMoveHeaderWords, 0);
  const auto size = static_cast<std::uint32_t>(kMoveHeaderWords + deltas.size());
  w[0] = static_cast<std::uint16_t>(number);
  w[2] = static_cast<std::uint16_t>(size & 0xFFFF);
  w[3] = static_cast<std::uint16_t>(size >> 16);
  // The header has sixteen state slots and the tests fill six; the other ten are marked 2, absent,
  // because a 0 there would read as a constant channel.
  for (std::size_t c = 0; c < 16; ++c) w[4 + c] = c < 6 ? static_cast<std::uint16_t>(states[c]) : 2;
  for (std::size_t c = 0; c < 6; ++c) {
    // Low half first, taken from the unsigned bits so that negative starts survive: -100 becomes
    // 0xFF9C, then 0xFFFF.
    w[20 + 2 * c] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(starts[c]) & 0xFFFF);
    w[21 + 2 * c] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(starts[c]) >> 16);
  }
  // Deltas lie frame by frame, one for each moving channel in channel order. The first frame is
  // the start values themselves, so the frame count is deltas divided by moving channels, plus
  // one.
  for (std::int16_t d : deltas) w.push_back(static_cast<std::uint16_t>(d));
  return w;
}

// The archiver's link on Com3, a pseudo-terminal with the device behind it.
struct PeerFixture : ::testing::Test {
  // The key in the port variable is one less than the port number, so "2=" serves port 3. The peer
  // is not started here: tests set its settings, words and faults first and then call start().
  void SetUp() override {
    ASSERT_TRUE(peer.ok());
    ::setenv("TAVIX_SERIAL_PORTS", ("2=" + peer.port_path()).c_str(), 1);
  }
  void TearDown() override {
    peer.stop();
    ::unsetenv("TAVIX_SERIAL_PORTS");
  }
  // The port number has to be set before Open, which passes on the stored number. A new manager
  // holds all-zero settings until a test reads or sets some.
  std::unique_ptr<CSessionManager> manager() {
    auto m = std::make_unique<CSessionManager>(make_serial_qrd_port(), dir.path() / "qrd");
    m->SetPortNumber(3);
    m->Open();
    return m;
  }
  // Runs a transfer to its end as the dialog's worker does; false when the
  // device stayed silent past the limit.
  static bool finish(CSessionManager& m, bool sending, bool moves) {
    // Starting `last` at -1 makes a first progress of 0 count as a change. Each change restarts
    // the clock, so the limit bounds the gap between steps of progress and not the length of the
    // whole transfer.
    std::int32_t progress = 0, last = -1;
    auto quiet_since = std::chrono::steady_clock::now();
    for (;;) {
      const bool done = moves ? m.WaitMoves(progress, sending) : m.WaitSettings(progress, sending);
      if (done) return true;
      if (progress != last) {
        last = progress;
        quiet_since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - quiet_since > m.silence_limit()) {
        return false;
      }
    }
  }
  testing::TempDir dir;
  testing::QrdPeer peer;
};

TEST(QrdMoves, AMoveFileBeginsWithItsHeaderAndReadsBackAsWritten) {
  QrdMove m;
  m.identities = {0, 1, -2, -2, -2, -2};
  m.states = {kQrdMoving, kQrdConstant, kQrdAbsent, kQrdAbsent, kQrdAbsent, kQrdAbsent};
  m.frames = 5;
  m.values[0] = {10.0, 10.01, 10.03, 10.06, 10.10};
  m.values[1] = {10.0, 10.0, 10.0, 10.0, 10.0};
  m.name = "007.txt";
  m.number = 7;
  const std::string text = export_qrd_move_text(m, "12/17/26", "03:30:00");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test and
  // the remaining frames are left to the read-back below.
  EXPECT_EQ(text.rfind("# QRD Export file\n# Exported from QRD on 12/17/26 at 03:30:00\nDATA_TYPE AXES_RAW \n"
                       "POINTS 5 SPEED 50.00 TIME 0.08\nTime         Pan          Tilt         \n"
                       "0.00,        10.0000,     10.0000,     \n",
                       0),
            0u)
      << text;
  QrdMove back;
  std::string why;
  ASSERT_TRUE(parse_move_file(text, back, why)) << why;
  classify_channels(back);
  EXPECT_EQ(back.frames, 5);
  EXPECT_EQ(back.identities, (std::array<std::int32_t, 6>{0, 1, -2, -2, -2, -2}));
  EXPECT_EQ(back.states, m.states);
  for (std::size_t f = 0; f < 5; ++f) EXPECT_NEAR(back.values[0][f], m.values[0][f], 1e-9);
}

TEST(QrdMoves, ColumnNamesGiveIdentitiesAndFilesTrustNothing) {
  struct Case {
    std::string column_line;
    std::array<std::int32_t, 6> identities;
  };
  // The first word of a column line is not a channel. An unknown name such as "Wobble" gives -2
  // but still takes its place, so Pan after it is the second channel. A channel number such as "3"
  // gives -1.
  const std::vector<Case> cases = {
      {"Time Pan Track", {0, 10, -2, -2, -2, -2}},
      {"Time 3 Lens_Iris", {-1, 14, -2, -2, -2, -2}},
      {"Frame Wobble Pan", {-2, 0, -2, -2, -2, -2}},
      {"Time Pan Pan Pan Pan Pan Pan Pan Pan", {0, 0, 0, 0, 0, 0}},  // at most six columns
  };
  for (const Case& c : cases) {
    QrdMove m;
    std::string why;
    ASSERT_TRUE(parse_move_file("# x\n" + c.column_line + "\n0.00, 1.0, 2.0,\n", m, why)) << why;
    EXPECT_EQ(m.identities, c.identities) << c.column_line;
  }
  QrdMove m;
  std::string why;
  // 300 digits go past the 255 characters a line may have, and the reason has to state that limit.
  EXPECT_FALSE(parse_move_file("Time Pan\n" + std::string(300, '1') + ",\n", m, why));
  EXPECT_NE(why.find("255"), std::string::npos);
  EXPECT_FALSE(parse_move_file("no columns here\n", m, why));
}

// An export of a rig of eight axes: two named columns the device takes,
// six more that are read past, frame after frame.
TEST(QrdMoves, ColumnsPastTheSixthAreReadPastAndTheFramesStayInStep) {
  // Nine numbers stand on each row, the time and eight channels. A reader that left 7.0 and 8.0
  // behind would take them as the start of the next row, and Pan's second value would no longer be
  // 1.5.
  QrdMove m;
  std::string why;
  ASSERT_TRUE(parse_move_file("Time Pan Tilt Axis_3 Axis_4 Axis_5 Axis_6 Axis_7 Axis_8\n"
                              "0.0000 , 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0,\n"
                              "0.0200 , 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5,\n"
                              "0.0400 , 1.75, 2.75, 3.75, 4.75, 5.75, 6.75, 7.75, 8.75,\n",
                              m, why))
      << why;
  EXPECT_EQ(m.frames, 3);
  // Halves and quarters are exact in binary, so these values can be compared without a tolerance.
  EXPECT_EQ(m.values[0], (std::vector<double>{1.0, 1.5, 1.75}));
  EXPECT_EQ(m.values[1], (std::vector<double>{2.0, 2.5, 2.75}));
  EXPECT_EQ(m.identities, (std::array<std::int32_t, 6>{0, 1, -2, -2, -2, -2}));
}

// Both columns hold still, yet the first is marked moving. A recorded move's length follows from
// its deltas, and with no moving channel there are none, so the two frames here would come back as
// one.
TEST(QrdMoves, AMoveWithNothingMovingSendsItsFirstChannelAsMoving) {
  QrdMove m;
  std::string why;
  ASSERT_TRUE(parse_move_file("Time Pan Tilt\n0.00, 5.0, 6.0,\n0.02, 5.0, 6.0,\n", m, why));
  classify_channels(m);
  EXPECT_EQ(m.states[0], kQrdMoving);
  EXPECT_EQ(m.states[1], kQrdConstant);
  EXPECT_EQ(m.states[2], kQrdAbsent);
}

TEST(QrdFiles, PortIniAndSettingsFiles) {
  testing::TempDir dir;
  const auto ini = dir.file("QRD.ini");
  EXPECT_EQ(read_qrd_port(ini), 1);  // no file
  // SPEED=3 is there to be passed over: a reader that took the section's value whatever its key
  // would return 3 and not the default 1.
  write_text(ini, "[SERIAL]\nSPEED=3\n");
  EXPECT_EQ(read_qrd_port(ini), 1);  // no PORT key
  std::string why;
  ASSERT_TRUE(write_qrd_port(ini, 3, why)) << why;
  EXPECT_EQ(read_qrd_port(ini), 3);

  CSessionManager m(make_serial_qrd_port(), dir.path());
  auto s = settings_with_scales({100, 50, 1, 1, 1, 1});
  // A mark in the very last byte shows that the whole block goes through the file, not just the
  // part with the scales.
  s[4095] = 0xAB;
  m.set_settings(s);
  ASSERT_TRUE(m.SaveSettingsFile(dir.file("a.qrd"), why)) << why;
  EXPECT_EQ(std::filesystem::file_size(dir.file("a.qrd")), 4096u);
  CSessionManager n(make_serial_qrd_port(), dir.path());
  ASSERT_TRUE(n.LoadSettingsFile(dir.file("a.qrd")));
  EXPECT_EQ(n.settings(), s);
  // A file of the wrong length is refused before the held settings change, so the block loaded
  // earlier must still be there.
  write_text(dir.file("short.qrd"), "too short");
  EXPECT_FALSE(n.LoadSettingsFile(dir.file("short.qrd")));
  EXPECT_EQ(n.settings(), s);
  // Channel 0's factor of 100 shows as its encoder lines, while the zero-filled tables show as 0
  // or Off.
  const std::string view = settings_view_text(decode_settings(s));
  EXPECT_NE(view.find("Encoder Lines per unit travel 100 \n"), std::string::npos);
  EXPECT_NE(view.find("\nAxis  PAN  Name map 0\nMax Limit 0 \n"), std::string::npos);
  EXPECT_NE(view.find("Soft Limit Off \n"), std::string::npos);
}

TEST_F(PeerFixture, GetSettingsStoresExactlyTheDevicesBlockAndRefusesOneByteShortOrLong) {
  // Multiplying by an odd number runs through all 256 byte values before repeating, so a block
  // shifted by one byte differs at every position.
  for (int i = 0; i < 4096; ++i) peer.settings[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7);
  peer.start();
  auto m = manager();
  ASSERT_TRUE(m->IsOpen());
  m->RequestSettings(0, 4096);
  ASSERT_TRUE(finish(*m, false, false));
  ASSERT_TRUE(m->StoreSettings());
  EXPECT_TRUE(std::equal(peer.settings.begin(), peer.settings.end(), m->settings().begin()));
  peer.stop();
  // A second peer is set up for each case, and the port variable points to it before the manager
  // opens. It answers with 4095 or 4097 bytes.
  for (int extra : {-1, 1}) {
    testing::QrdPeer other;
    ::setenv("TAVIX_SERIAL_PORTS", ("2=" + other.port_path()).c_str(), 1);
    other.faults.settings_extra = extra;
    other.start();
    auto k = manager();
    // A short block can keep the wait going until the silence limit, so the default of 5000 ms is
    // cut down. How the wait ends does not matter here; the test rests on StoreSettings refusing
    // the block.
    k->set_silence_limit(std::chrono::milliseconds(1500));
    k->RequestSettings(0, 4096);
    (void)finish(*k, false, false);
    for (int i = 0; i < 5; ++i) k->Poll();  // any late byte is in
    k->Step();
    EXPECT_FALSE(k->StoreSettings()) << extra;
  }
}

TEST_F(PeerFixture, SendSettingsGivesTheDeviceTheWordsItSent) {
  // Neighbouring bytes differ by 13 modulo 256, so the two bytes of a word are never equal and
  // their order on the line can be checked.
  for (int i = 0; i < 4096; ++i) peer.settings[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 13);
  peer.start();
  auto m = manager();
  m->RequestSettings(0, 4096);
  ASSERT_TRUE(finish(*m, false, false));
  ASSERT_TRUE(m->StoreSettings());
  // The link is opened again before a second transfer on the same manager, as the other tests do.
  m->Open();
  m->SendSettings(0, 4096);
  ASSERT_TRUE(finish(*m, true, false));
  EXPECT_EQ(m->WaitChecksum(), 0);
  // Words arrive low byte first and leave high byte first: the device has
  // the same words back.
  const auto written = peer.written_block();
  ASSERT_EQ(written.size(), 4096u);
  // Compared word by word: the first two bytes stored are 0 and 13, and they are written to the
  // device as 13 and 0.
  for (std::size_t i = 0; i < 4096; i += 2) {
    EXPECT_EQ(written[i], peer.settings[i + 1]);
    EXPECT_EQ(written[i + 1], peer.settings[i]);
  }
}

TEST_F(PeerFixture, GetMovesDecodesTheBlockAndSavesTheSessionAsMoveFiles) {
  peer.settings = settings_with_scales({100, 50, 1, 1, 1, 1});
  // With scale 100, channel 0 starts at 1000 / 100 = 10.0 and the deltas 1, 2, 3, 4 take it to
  // 10.01, 10.03, 10.06 and 10.10. One moving channel and four deltas make five frames. Channel 1
  // stays at 500 / 50 = 10.0.
  peer.recorded_words = recorded_move(7, {1, 0, 2, 2, 2, 2}, {1000, 500, 0, 0, 0, 0}, {1, 2, 3, 4});
  // Here channel 1 moves: two deltas of -5 at scale 50 are -0.1 each, so its third frame is -0.2.
  const auto second = recorded_move(8, {0, 1, 2, 2, 2, 2}, {-100, 0, 0, 0, 0, 0}, {-5, -5});
  peer.recorded_words.insert(peer.recorded_words.end(), second.begin(), second.end());
  peer.start();
  auto m = manager();
  // The settings have to be stored before the block is decoded, since the scale factors come from
  // them.
  m->RequestSettings(0, 4096);
  ASSERT_TRUE(finish(*m, false, false));
  ASSERT_TRUE(m->StoreSettings());
  m->Open();
  std::int32_t length = 0;
  ASSERT_TRUE(m->ReadFromDevice(length));
  // The length is in bytes, two per word: 134 and 132 words make 532.
  EXPECT_EQ(length, static_cast<std::int32_t>(peer.recorded_words.size() * 2));
  ASSERT_TRUE(finish(*m, false, true));
  ASSERT_TRUE(m->ExtractSession());
  const QrdSession* s = m->current_session();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->moves.size(), 2u);
  const QrdMove& a = s->moves[0];
  EXPECT_EQ(a.name, "007.txt");
  EXPECT_EQ(a.frames, 5);
  const std::vector<double> want0 = {10.0, 10.01, 10.03, 10.06, 10.10};
  for (std::size_t f = 0; f < 5; ++f) {
    EXPECT_NEAR(a.values[0][f], want0[f], 1e-9);
    EXPECT_DOUBLE_EQ(a.values[1][f], 10.0);
  }
  EXPECT_EQ(s->moves[1].frames, 3);
  EXPECT_NEAR(s->moves[1].values[1][2], -0.2, 1e-9);
  std::string why;
  ASSERT_TRUE(m->SaveCurrentSession(why)) << why;
  // Scanning reads the archive back from disk, so the checks below look at the files written and
  // not at the session still in memory.
  m->ScanArchive();
  ASSERT_EQ(m->ArchiveSessionCount(), 1);
  ASSERT_EQ(m->ArchiveFileCount(0), 2);
  EXPECT_EQ(m->ArchiveFileName(0, 0), "007.txt");
  EXPECT_EQ(read_text(m->FindArchiveFile(0, 0)->path).rfind("# QRD Export file\n", 0), 0u);
}

// The answer to a read request, framed as the device sends it.
std::vector<std::uint8_t> read_answer(const std::vector<std::uint16_t>& words) {
  // The last byte is the complement of the XOR of all bytes before it, so a whole packet XORs to
  // 0xFF. The map packet below XORs to 0x2E and therefore ends in 0xD1.
  const auto framed = [](std::vector<std::uint8_t> b) {
    std::uint8_t x = 0;
    for (std::uint8_t v : b) x ^= v;
    b.push_back(static_cast<std::uint8_t>(~x));
    return b;
  };
  const auto n = static_cast<std::uint32_t>(words.size());
  // The count is in words and goes high byte first, unlike the block's words, which go low byte
  // first. 268 words are sent as 00 00 01 0C.
  std::vector<std::uint8_t> out = framed({'.', static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
  // One axis identity for each of the six channels, with 255 where a channel has no axis.
  const auto map = framed({'/', 0, 1, 255, 255, 255, 255});
  out.insert(out.end(), map.begin(), map.end());
  std::vector<std::uint8_t> block{0x55};
  for (std::uint16_t w : words) {
    block.push_back(static_cast<std::uint8_t>(w & 0xFF));
    block.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  block = framed(block);
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

// Silences the log for as long as it lives and then puts the earlier sink back. It is declared
// first in a test so that it is destroyed last, after the manager. The earlier sink is not owned.
struct QuietLog final : LogSink {
  QuietLog() : previous(set_log_sink(this)) {}
  ~QuietLog() override { set_log_sink(previous); }
  void write(LogClass, std::string_view) override {}
  LogSink* previous;
};

TEST(QrdBlockSweep, ADamagedRecordedBlockIsNeverDecodedAndNothingIsStored) {
  QuietLog quiet;
  testing::TempDir dir;
  auto owned = std::make_unique<FedPort>();
  // The manager takes ownership of the port; this plain pointer stays good as long as `m` lives
  // and is used to feed new input.
  FedPort* port = owned.get();
  CSessionManager m(std::move(owned), dir.path() / "qrd");
  m.set_settings(settings_with_scales({100, 50, 1, 1, 1, 1}));
  std::vector<std::uint16_t> words = recorded_move(7, {1, 0, 2, 2, 2, 2}, {1000, 500, 0, 0, 0, 0}, {1, 2, 3, 4});
  const auto second = recorded_move(8, {0, 1, 1, 2, 2, 2}, {-100, 0, 7, 0, 0, 0}, {-5, -5, 9, 9});
  words.insert(words.end(), second.begin(), second.end());
  const std::vector<std::uint8_t> answer = read_answer(words);
  // Reads `bytes` as the device's answer; whether a session was decoded.
  const auto read = [&](std::span<const std::uint8_t> bytes) {
    // The input is replaced and the read position set back before Open, so no run sees bytes left
    // from the one before.
    port->input.assign(bytes.begin(), bytes.end());
    port->at = 0;
    m.Open();
    std::int32_t length = 0;
    if (!m.ReadFromDevice(length)) return false;
    std::int32_t progress = 0;
    // A cut answer may never complete, so the polling is bounded and the decision is left to
    // ExtractSession.
    for (int i = 0; i < 64 && !m.WaitMoves(progress, false); ++i) {
    }
    const bool decoded = m.ExtractSession();
    // The return value and the held session must agree: a refusal that left a partly decoded
    // session behind would fail here.
    EXPECT_EQ(decoded, m.current_session() != nullptr);
    m.FreeCurrentSession();
    return decoded;
  };
  // The undamaged answer has to decode first; otherwise the refusals below could all come from a
  // badly built answer.
  ASSERT_TRUE(read(answer)) << "the whole answer decodes";
  testing::for_each_cut(answer, [&](std::span<const std::uint8_t> b, const std::string& what) {
    EXPECT_FALSE(read(b)) << what;
  });
  // The range covers the whole answer, so the count, the map, the block and all three check bytes
  // are altered in turn.
  testing::for_each_patch(answer, 0, answer.size(), [&](std::span<const std::uint8_t> b, const std::string& what) {
    EXPECT_FALSE(read(b)) << what;
  });
  // No save is asked for, so a missing folder shows that neither building the manager nor reading
  // and decoding writes to disk.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "qrd")) << "nothing stored";
}

TEST(QrdBlockDecode, HeaderSizesOutsideTheBlockEndTheDecodeAndFramesAreWhole) {
  QuietLog quiet;
  testing::TempDir dir;
  auto owned = std::make_unique<FedPort>();
  FedPort* port = owned.get();
  CSessionManager m(std::move(owned), dir.path() / "qrd");
  // Channel 3's scale is 0: its counts are kept as they are, never divided.
  m.set_settings(settings_with_scales({100, 50, 1, 0, 1, 1}));
  struct Case {
    const char* what;
    std::vector<std::uint16_t> words;
    std::size_t moves;
    std::int32_t first_frames;
  };
  // Two moving channels and four deltas: two frames of deltas after the start frame, three in all,
  // in 134 words.
  auto small = recorded_move(1, {1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1});
  auto too_small = small;
  // The sizes are changed before the answer is framed, so the check bytes still match and the bad
  // header reaches the decoder itself.
  too_small[2] = 129;  // below the header
  auto too_big = small;
  too_big[2] = static_cast<std::uint16_t>(small.size() + 1);  // past the words received
  // Three deltas for two moving channels hold one whole frame; the odd delta is dropped, which
  // leaves two frames with the start.
  auto partial = recorded_move(2, {1, 1, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0}, {1, 1, 1});  // one and a half frames
  auto still = recorded_move(3, {0, 2, 2, 0, 2, 2}, {500, 0, 0, 77, 0, 0}, {});
  std::vector<std::uint16_t> good_then_bad = small;
  good_then_bad.insert(good_then_bad.end(), too_small.begin(), too_small.end());
  const std::vector<Case> cases = {
      {"size below 130", too_small, 0, 0},
      {"size past the block", too_big, 0, 0},
      {"a good move, then a bad size", good_then_bad, 1, 3},
      {"a partial frame", partial, 1, 2},
      {"nothing moving", still, 1, 1},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> answer = read_answer(c.words);
    port->input = answer;
    port->at = 0;
    m.Open();
    std::int32_t length = 0;
    ASSERT_TRUE(m.ReadFromDevice(length)) << c.what;
    std::int32_t progress = 0;
    for (int i = 0; i < 64 && !m.WaitMoves(progress, false); ++i) {
    }
    // A bad size ends the decode but does not fail it: the moves before it are kept, and with none
    // before it the session is empty.
    ASSERT_TRUE(m.ExtractSession()) << c.what;
    const QrdSession* s = m.current_session();
    ASSERT_EQ(s->moves.size(), c.moves) << c.what;
    if (c.moves > 0) {
      EXPECT_EQ(s->moves[0].frames, c.first_frames) << c.what;
    }
  }
  // The still move keeps its start values in its one frame.
  const QrdMove& still_move = m.current_session()->moves[0];
  // The manager still holds the session of the last case, so "nothing moving" must stay last in
  // the table. Channel 0 gives 500 / 100 = 5.0, and channel 3, with scale 0, keeps its 77.
  EXPECT_DOUBLE_EQ(still_move.values[0][0], 5.0);
  EXPECT_DOUBLE_EQ(still_move.values[3][0], 77.0);
}

// Moves of every count of moving channels, in any of the six places, with
// constant and absent channels between them and a scale of 0 among them:
// each value is its channel's last value plus its own delta over its scale,
// frame after frame, the deltas taken in channel order within each frame.
TEST(QrdBlockDecode, EveryMovingChannelAddsItsOwnDeltasFrameByFrame) {
  QuietLog quiet;
  testing::TempDir dir;
  auto owned = std::make_unique<FedPort>();
  FedPort* port = owned.get();
  CSessionManager m(std::move(owned), dir.path() / "qrd");
  const std::array<std::int32_t, 6> scales = {100, 0, 7, 1, 250, 3};
  m.set_settings(settings_with_scales(scales));
  std::mt19937_64 rng = testing::seeded_rng();
  std::vector<std::uint16_t> words;
  struct Expected {
    std::array<int, 6> states;
    std::array<std::int32_t, 6> starts;
    std::vector<std::int16_t> deltas;
  };
  std::vector<Expected> moves;
  for (int moving = 1; moving <= 6; ++moving) {
    Expected e;
    std::array<int, 6> order = {0, 1, 2, 3, 4, 5};
    // The first `moving` entries of the shuffled order become moving channels and the rest are
    // constant or absent at random, so the moving ones fall in varying places with gaps between
    // them.
    std::shuffle(order.begin(), order.end(), rng);
    for (std::size_t k = 0; k < 6; ++k) {
      e.states[static_cast<std::size_t>(order[k])] = static_cast<int>(k) < moving ? 1 : static_cast<int>(rng() % 2) * 2;
      e.starts[k] = static_cast<std::int32_t>(rng() % 200001) - 100000;
    }
    const int frames = 1 + static_cast<int>(rng() % 40);
    // There is one delta per moving channel for each frame after the first, so a move of one frame
    // has none. The cast keeps the low 16 bits and so covers the full signed range.
    for (int i = 0; i < moving * (frames - 1); ++i) e.deltas.push_back(static_cast<std::int16_t>(rng()));
    const auto w = recorded_move(moving, e.states, e.starts, e.deltas);
    words.insert(words.end(), w.begin(), w.end());
    moves.push_back(e);
  }
  port->input = read_answer(words);
  m.Open();
  std::int32_t length = 0, progress = 0;
  ASSERT_TRUE(m.ReadFromDevice(length));
  for (int i = 0; i < 64 && !m.WaitMoves(progress, false); ++i) {
  }
  ASSERT_TRUE(m.ExtractSession());
  const QrdSession* s = m.current_session();
  ASSERT_EQ(s->moves.size(), moves.size()) << testing::seed_trace();
  for (std::size_t n = 0; n < moves.size(); ++n) {
    const Expected& e = moves[n];
    const QrdMove& got = s->moves[n];
    const int moving = static_cast<int>(n) + 1;
    const auto frames = static_cast<std::size_t>(e.deltas.size()) / static_cast<std::size_t>(moving) + 1;
    ASSERT_EQ(got.frames, static_cast<std::int32_t>(frames)) << testing::seed_trace();
    // Place of the channel among the moving ones, which steps on only past a moving channel. With
    // channels 0 and 2 moving, channel 2 has slot 1 and takes deltas 1, 3, 5 and so on.
    std::size_t slot = 0;
    for (std::size_t c = 0; c < 6; ++c) {
      // The comparison below is exact, so the arithmetic has to follow the decoder's: deltas are
      // multiplied by the reciprocal and start values are divided. Writing it another way can
      // change the last bit.
      const double per = scales[c] != 0 ? 1.0 / scales[c] : 1.0;
      const double start = scales[c] != 0 ? e.starts[c] / static_cast<double>(scales[c]) : e.starts[c];
      std::vector<double> want(frames, 0.0);
      if (e.states[c] != 2) want[0] = start;
      for (std::size_t f = 1; f < frames; ++f) {
        want[f] = e.states[c] == 1   ? e.deltas[(f - 1) * static_cast<std::size_t>(moving) + slot] * per + want[f - 1]
                  : e.states[c] == 0 ? start
                                     : 0.0;
      }
      if (e.states[c] == 1) ++slot;
      EXPECT_EQ(got.values[c], want) << "move " << n << " channel " << c << " " << testing::seed_trace();
    }
  }
}

TEST_F(PeerFixture, AFailedBlockChecksumKeepsNoSession) {
  peer.settings = settings_with_scales({100, 50, 1, 1, 1, 1});
  peer.recorded_words = recorded_move(1, {1, 2, 2, 2, 2, 2}, {0, 0, 0, 0, 0, 0}, {1, 1});
  peer.faults.bad_block_checksum = true;
  peer.start();
  auto m = manager();
  std::int32_t length = 0;
  ASSERT_TRUE(m->ReadFromDevice(length));
  // The wait still reports the transfer as finished despite the bad checksum; it is ExtractSession
  // that refuses the block.
  ASSERT_TRUE(finish(*m, false, true));
  EXPECT_FALSE(m->ExtractSession());
  EXPECT_EQ(m->current_session(), nullptr);
}

// The file has three columns and the device's map has Pan and Track, so Track goes out as channel
// 1 although it is the third column. The move number 12 comes from the file name.
TEST_F(PeerFixture, SendMovesErasesThenSendsCountsThatAddUpExactly) {
  peer.map = {0, 10, 255, 255, 255, 255};  // pan and track
  peer.settings = settings_with_scales({1000, 200, 1, 1, 1, 1});
  peer.start();
  auto m = manager();
  m->RequestSettings(0, 4096);
  ASSERT_TRUE(finish(*m, false, false));
  ASSERT_TRUE(m->StoreSettings());
  const auto session = m->archive_folder() / "take";
  write_text(session / "012.txt",
             "Time Pan Roll Track\n0.00, 1.0005, 3.0, -2.0,\n0.02, 1.2345, 3.5, -2.0,\n0.04, 2.0, 4.0, -1.5,\n");
  m->ScanArchive();
  m->SelectArchiveSession(0);
  m->Open();
  std::int32_t bytes = 0;
  std::string why;
  ASSERT_TRUE(m->SendMoves(bytes, why)) << why;
  ASSERT_TRUE(finish(*m, true, true));
  EXPECT_EQ(m->WaitChecksum(), 0);
  // Roll has no device channel: it is left out of the size.
  EXPECT_EQ(peer.session_moves(), 1);
  // Two channels with two deltas each after the header; counting Roll as well would make it 136.
  EXPECT_EQ(peer.session_size(), 130u + 2u * 2u);
  const auto w = peer.session_words();
  ASSERT_EQ(w.size(), 134u);
  EXPECT_EQ(w[0], 12);
  EXPECT_EQ(w[4], kQrdMoving);
  EXPECT_EQ(w[5], kQrdMoving);
  EXPECT_EQ(w[6], kQrdAbsent);
  const auto start = [&](std::size_t j) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(w[20 + 2 * j]) | (static_cast<std::uint32_t>(w[21 + 2 * j]) << 16));
  };
  EXPECT_EQ(start(0), 1000);   // trunc(1000 * 1.0005)
  EXPECT_EQ(start(1), -400);   // trunc(200 * -2.0)
  // Each frame's count is the start plus the deltas so far, exactly.
  const std::vector<double> pan = {1.0005, 1.2345, 2.0}, track = {-2.0, -2.0, -1.5};
  // Counts are truncated per frame and the deltas are their differences: Pan gives 1000, 1234,
  // 2000 and so deltas 234 and 766. Truncating each step by itself would end at 1999 at best, and
  // such errors would add up over a long move.
  std::int32_t p = start(0), t = start(1);
  for (std::size_t f = 1; f < 3; ++f) {
    p += static_cast<std::int16_t>(w[130 + 2 * (f - 1)]);
    t += static_cast<std::int16_t>(w[131 + 2 * (f - 1)]);
    EXPECT_EQ(p, static_cast<std::int32_t>(std::trunc(1000 * pan[f])));
    EXPECT_EQ(t, static_cast<std::int32_t>(std::trunc(200 * track[f])));
  }
  const auto cmds = peer.commands();
  // Among the commands sent to the device, '/' is the erase.
  EXPECT_NE(std::find(cmds.begin(), cmds.end(), '/'), cmds.end());
}

TEST_F(PeerFixture, AStepTheDeviceCannotTakeNamesTheMoveAndFrameAndErasesNothing) {
  peer.settings = settings_with_scales({1000, 200, 1, 1, 1, 1});
  peer.start();
  auto m = manager();
  m->RequestSettings(0, 4096);
  ASSERT_TRUE(finish(*m, false, false));
  ASSERT_TRUE(m->StoreSettings());
  // At scale 1000 the counts are 0, 500 and 90000. The last step of 89500 does not fit a signed
  // 16-bit delta, whose largest value is 32767. Frames are numbered from 0, so the one named is 2.
  write_text(m->archive_folder() / "take" / "003.txt", "Time Pan\n0.00, 0.0,\n0.02, 0.5,\n0.04, 90.0,\n");
  m->ScanArchive();
  m->SelectArchiveSession(0);
  m->Open();
  std::int32_t bytes = 0;
  std::string why;
  EXPECT_FALSE(m->SendMoves(bytes, why));
  EXPECT_NE(why.find("003.txt"), std::string::npos) << why;
  EXPECT_NE(why.find("frame 2"), std::string::npos) << why;
  const auto cmds = peer.commands();
  // All moves are converted before the erase, so a refused move leaves the device's own recording
  // in place.
  EXPECT_EQ(std::count(cmds.begin(), cmds.end(), '/'), 0) << "nothing erased";
}

TEST_F(PeerFixture, ASilentDeviceFailsTheReadTheEraseAndTheAcknowledgement) {
  peer.faults.silent = true;
  peer.start();
  auto m = manager();
  // Starts at a value other than 0 so that the check below shows the failed read clearing it.
  std::int32_t length = 7;
  EXPECT_FALSE(m->ReadFromDevice(length));
  EXPECT_EQ(length, 0);
  m->Open();
  EXPECT_FALSE(m->EraseDevice());
  // Silence gives 2, where a good acknowledgement gives 0.
  EXPECT_EQ(m->WaitChecksum(), 2);
}

TEST(QrdReflashCounts, CountsAndCompleteness) {
  testing::TempDir dir;
  write_text(dir.file("fw.btl"), std::string(1000, 'x'));
  // Keeps what is written and never returns a byte, so the count's bytes can be looked at without
  // a device.
  struct NullPort final : QrdPort {
    std::vector<std::uint8_t> out;
    bool open(int, const std::string&) override { return true; }
    void close() override {}
    bool is_open() const override { return true; }
    std::size_t write(const std::uint8_t* d, std::size_t n) override {
      out.insert(out.end(), d, d + n);
      return n;
    }
    bool read_byte(std::uint8_t&) override { return false; }
    bool probe(int) override { return false; }
    void pause_ms(int) override {}
    int baud() const override { return 38400; }
  } port;
  CQrdReflash r(port);
  // The count is one more than the file's 1000 bytes, while a missing file gives 0 and not 1. 1001
  // is 0x3E9, sent as four bytes with the high byte first.
  EXPECT_EQ(r.CountFile(dir.file("fw.btl")), 1001u);
  EXPECT_EQ(r.CountFile(dir.file("missing.btl")), 0u);
  r.WriteCount(1001);
  EXPECT_EQ(port.out, (std::vector<std::uint8_t>{0x00, 0x00, 0x03, 0xE9}));
  // A transfer passes when it is up to four bytes short: 997 of 1001 does and 996 does not.
  // Nothing sent is a failure even when the whole count is under four.
  EXPECT_FALSE(reflash_complete(996, 1001));
  EXPECT_TRUE(reflash_complete(997, 1001));
  EXPECT_FALSE(reflash_complete(0, 3));
}

struct ReflashRecord {
  std::vector<std::string> statuses, boxes, errors;
  std::vector<std::string> modes;
  // The callbacks write into this record through `this`, so it must outlive the ReflashUi it
  // returns. Questions are answered yes, and of a box only the title is kept.
  ReflashUi ui(std::filesystem::path firmware) {
    ReflashUi u;
    u.status = [this](const std::string& s) { statuses.push_back(s); };
    u.progress_range = [](int) {};
    u.progress = [](int) {};
    u.mode_shown = [this](const std::string& m) { modes.push_back(m); };
    u.box = [this](const std::string& t, const std::string&) { boxes.push_back(t); };
    u.ask = [](const std::string&, const std::string&) { return true; };
    u.error_box = [this](const std::string& t) { errors.push_back(t); };
    u.choose_firmware = [firmware] { return firmware; };
    return u;
  }
};

TEST_F(PeerFixture, ReflashSendsTheProgramAtNineteenTwoThenProgramsAndVerifiesAtThirtyEightFour) {
  write_text(dir.file("ReFlash.btl"), std::string(40, 'r'));
  std::string fw;
  // 300 steps of an odd multiplier take in every byte value, zero and 0xFF included, so handling
  // the firmware as text would show.
  for (int i = 0; i < 300; ++i) fw.push_back(static_cast<char>(i * 31));
  write_text(dir.file("new.btl"), fw);
  peer.reflash = true;
  peer.program_length = 40;
  peer.firmware_length = 300;
  peer.faults.prompt_b_as_b1 = true;
  peer.start();
  auto port = make_serial_qrd_port();
  ReflashRecord rec;
  ASSERT_TRUE(reflash_device(*port, 3, dir.file("ReFlash.btl"), rec.ui(dir.file("new.btl")), std::chrono::seconds(5)))
      << (rec.boxes.empty() ? std::string() : rec.boxes.back());
  // The peer works on its own behind the pseudo-terminal, so its records are read after it has
  // finished.
  EXPECT_TRUE(peer.wait_reflash_finished(std::chrono::seconds(10)));
  EXPECT_EQ(peer.bauds(), (std::vector<int>{19200, 38400}));
  // The firmware's count of 301, its 300 bytes and one more, is announced twice: for programming
  // and again for verifying.
  EXPECT_EQ(peer.announced_counts(), (std::vector<std::uint32_t>{301, 301}));
  const auto flashed = peer.flashed_firmware();
  ASSERT_EQ(flashed.size(), 301u);
  EXPECT_TRUE(std::equal(fw.begin(), fw.end(), flashed.begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  EXPECT_EQ(flashed.back(), 0xFF);  // the one byte that makes up the count
  EXPECT_EQ(rec.boxes.back(), "Re-Flash Succeeded");
  EXPECT_EQ(rec.modes.back(), "38400,n,8,1");
}

TEST_F(PeerFixture, AReflashGivesUpAtOnceWhenTheWindowClosesAndLeavesThePortAtThirtyEightFour) {
  write_text(dir.file("ReFlash.btl"), std::string(400, 'r'));
  peer.reflash = true;
  peer.program_length = 400;
  peer.firmware_length = 10;
  peer.start();
  auto port = make_serial_qrd_port();
  ReflashRecord rec;
  std::atomic<bool> closing{false};
  ReflashUi ui = rec.ui(dir.file("fw.btl"));
  int last = 0;
  // The close is raised from inside the progress report of byte 25. The flag is looked at before
  // the next byte goes out, so no later report may arrive. The new firmware file is never written,
  // as the run ends while the program is still being sent.
  ui.progress = [&](int sent) {
    last = sent;
    if (sent == 25) closing = true;
  };
  ui.cancel = &closing;
  EXPECT_FALSE(reflash_device(*port, 3, dir.file("ReFlash.btl"), ui, std::chrono::seconds(10)));
  EXPECT_EQ(last, 25) << "no byte sent after the close";
  EXPECT_EQ(rec.modes.back(), "38400,n,8,1");
  // The program goes out at 19200, so giving up midway has to set the speed back for whatever uses
  // the port next.
  EXPECT_EQ(port->baud(), 38400);
}

TEST_F(PeerFixture, ReflashFailsCleanlyWhenTheDeviceStopsEchoingOrTheProgramIsMissing) {
  write_text(dir.file("ReFlash.btl"), std::string(40, 'r'));
  peer.reflash = true;
  peer.program_length = 40;
  peer.firmware_length = 10;
  // The device stops echoing after 20 bytes. The total in the message is 41, the 40-byte program
  // and the one extra byte.
  peer.faults.echo_until = 20;
  peer.start();
  auto port = make_serial_qrd_port();
  ReflashRecord rec;
  EXPECT_FALSE(reflash_device(*port, 3, dir.file("ReFlash.btl"), rec.ui(dir.file("fw.btl")), std::chrono::seconds(2)));
  ASSERT_FALSE(rec.errors.empty());
  EXPECT_NE(rec.errors.back().find("20 bytes of 41 sent"), std::string::npos) << rec.errors.back();
  EXPECT_EQ(rec.modes.back(), "38400,n,8,1");
  EXPECT_EQ(rec.statuses.back(), " ");

  // A fresh record, so its first box belongs to this run. A missing program file is reported by
  // name in a box, whereas the lost echo above went to the error box.
  ReflashRecord missing;
  EXPECT_FALSE(reflash_device(*port, 3, dir.file("gone.btl"), missing.ui(dir.file("fw.btl")), std::chrono::seconds(1)));
  ASSERT_FALSE(missing.boxes.empty());
  EXPECT_NE(missing.boxes.front().find("gone.btl"), std::string::npos);
}

}  // namespace
}  // namespace tavix::exchange::archiver
