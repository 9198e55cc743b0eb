/*
 * Gives tests a temporary configuration folder and replaces the module's outside contacts with
 * recorders. SetUp resets the global settings, installs the log sink and the box handlers, and
 * TearDown undoes this, so that one test's state does not reach the next. Tests then query the
 * recorded lines and boxes by substring and handle files by their bare names. A derived fixture
 * has to call this SetUp before its own work.
 */
#pragma once
// Test fixture of the settings data base tests: a fresh configuration
// folder, clean module state, and every log line and message window text
// captured.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"
#include "testing/temp_dir.h"

namespace tavix::storage::test {

// The log class is dropped, so a test can match a line's text but not its severity. Each line is
// copied into a string of its own.
class CaptureSink : public LogSink {
 public:
  void write(LogClass, std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;
};

class DbfFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_settings_state();
    misc_settings() = MiscSettings{};
    reset_storage_messages();
    // Set after reset_settings_state, so the reset cannot undo it.
    settings_state().config_dir = dir.path();
    old_sink = set_log_sink(&sink);
    old_level = log_verbosity();
    set_log_verbosity(0);
    // The letter in front records which kind of window was asked for; searching for "E:" plus the
    // start of a text checks both.
    storage_messages().error_box = [this](const std::string& t) { boxes.push_back("E:" + t); };
    storage_messages().inform_box = [this](const std::string& t) { boxes.push_back("I:" + t); };
    storage_messages().message_box = [this](const std::string& t) { boxes.push_back("M:" + t); };
    storage_messages().ask_yes_no = [this](const std::string& t) {
      boxes.push_back("Q:" + t);
      return answer_yes;
    };
  }
  void TearDown() override {
    // The sink and the handlers point into this fixture, so they must be unhooked before it is
    // destroyed.
    set_log_sink(old_sink);
    set_log_verbosity(old_level);
    // Takes back what fail_renames may have installed, as that hook is global too.
    set_atomic_rename({});
    reset_storage_messages();
    reset_settings_state();
    misc_settings() = MiscSettings{};
  }

  bool logged(const std::string& text) const {
    return std::any_of(sink.lines.begin(), sink.lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  bool boxed(const std::string& text) const {
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const std::string& b) { return b.find(text) != std::string::npos; });
  }
  std::string file(const std::string& name) const { return testing::read_file(dir.file(name)); }
  void put_file(const std::string& name, const std::string& bytes) const {
    testing::write_file(dir.file(name), bytes);
  }
  // Makes every rename fail, as an interrupted replacement would.
  static void fail_renames() {
    set_atomic_rename([](const std::filesystem::path&, const std::filesystem::path&) {
      return std::make_error_code(std::errc::io_error);
    });
  }
  // Number of files in the folder (a failed write must leave no temporary).
  std::size_t file_count() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()),
                                                  std::filesystem::directory_iterator()));
  }

  testing::TempDir dir;
  CaptureSink sink;
  LogSink* old_sink = nullptr;
  int old_level = 0;
  std::vector<std::string> boxes;
  // Questions are answered no unless a test sets this, so a conversion that asks first is declined
  // by default.
  bool answer_yes = false;
};

}  // namespace tavix::storage::test
