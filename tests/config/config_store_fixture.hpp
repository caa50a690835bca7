#pragma once
// The configuration store's tests: a fresh application folder, the config
// Warn records a test logged, the probe that notes records logged while the
// store held its lock, and a record in the previous format.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"
#include "base/json_file_store.hpp"
#include "base/log.hpp"
#include "config/config_store.hpp"
#include "shell/app_log.hpp"
#include "support/file_bytes.hpp"
#include "support/temp_dir.hpp"

namespace talvex::config_store_test {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The logger of these tests: the in-app log, plus a probe that notes every
// config record logged while another thread could not take CONFIG_LOCK.
inline std::atomic<int> records_logged_under_lock{0};
inline std::atomic<bool> probe_installed{false};

inline void probing_sink(const log::Record& record) {
  if (record.target == CONFIG_LOG_TARGET) {
    bool free = std::async(std::launch::async, [] {
                  if (!CONFIG_LOCK.try_lock()) return false;
                  CONFIG_LOCK.unlock();
                  return true;
                }).get();
    if (!free) ++records_logged_under_lock;
  }
  log_to_app(record);
}

inline void install_test_logger() {
  if (log::install(&probing_sink)) {
    log::set_max_level(log::Level::Warn);
    probe_installed = true;
  }
  // Another test of this process may have put the app logger in first.
  install_app_logger();
}

// The process takes one logger: put the probe in before any test can install
// the app logger, so that the lock check also runs with the whole suite.
class ProbeFirst : public ::testing::Environment {
 public:
  void SetUp() override { install_test_logger(); }
};
[[maybe_unused]] inline ::testing::Environment* const probe_first =
    ::testing::AddGlobalTestEnvironment(new ProbeFirst);

using testing::put;
using testing::slurp;

class ConfigStore : public ::testing::Test {
 protected:
  void SetUp() override {
    install_test_logger();
    log_mark_ = LOG_SEQ.load();
  }

  // The messages of the config Warn records logged since the test began.
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const LogRecord& r : collect_log_records_after(log_mark_)) {
      if (r.target == CONFIG_LOG_TARGET && r.level == "WARN") out.push_back(r.msg);
    }
    return out;
  }

  // Names in the configuration folder, so that leftovers show. The lock
  // file stays by design (removing it would let two holders lock two
  // different files); the lock tests look at it themselves.
  std::vector<std::string> folder_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      if (name != "config.json.lock") names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path next_temporary() const { return files::temporary_path(file, files::TMP_SEQ.load()); }

  testing::TempDir root;
  platform::AppHandle app{os::AppDirs::rooted_at(root.path())};
  fs::path folder = root.path() / "com.talvex.app";
  fs::path file = folder / "config.json";
  std::uint64_t log_mark_ = 0;
};

Config defaults_with(auto change) {
  Config config = default_config();
  change(config);
  return config;
}

// A record as the previous format wrote it: no version, Super+Alt+R.
inline constexpr std::string_view OLD_FILE = R"({
  "backend": "ollama",
  "endpoint": "http://localhost:11434",
  "model": "llama3",
  "onboarded": true,
  "lastSource": "zalo",
  "reminderHotkey": {"mods": ["super", "alt"], "code": "KeyR"},
  "dropped": {"nested": [1, 2]}
})";

inline Config old_file_migrated() {
  return defaults_with([](Config& c) {
    c.backend = Backend::Ollama;
    c.endpoint = "http://localhost:11434";
    c.model = "llama3";
    c.onboarded = true;
    c.last_source = "zalo";
  });
}

}  // namespace talvex::config_store_test
