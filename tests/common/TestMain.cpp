#include <gtest/gtest.h>

#if !defined(_WIN32) && defined(ORV2_TEST_DRIVE_ROOT)
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The drive folders and the registry of a native test program live under the build tree, so
// that worktrees and the user's own store do not meet, and each test process (CTest runs the
// cases of a program as processes of their own, several at once) has its own: two processes never
// share a registry or a temporary folder. The processes a test starts inherit the setting and so
// share their parent's. An explicit setting wins and is left alone.
class DriveRoot {
 public:
  DriveRoot() {
    if (getenv("ORV2_DRIVE_ROOT") != nullptr) return;
    std::filesystem::path base(ORV2_TEST_DRIVE_ROOT);
    std::error_code error;
    std::filesystem::create_directories(base, error);
    RemoveLeftovers(base);
    m_root = base / ("run-" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::remove_all(m_root, error);
    setenv("ORV2_DRIVE_ROOT", m_root.c_str(), 1);
  }
  ~DriveRoot() {
    if (m_root.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(m_root, error);
  }
  DriveRoot(const DriveRoot&) = delete;
  DriveRoot& operator=(const DriveRoot&) = delete;

 private:
  // The roots of processes that ended without removing theirs (killed at a timeout).
  static void RemoveLeftovers(const std::filesystem::path& base) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
      std::string name = entry.path().filename().string();
      if (name.compare(0, 4, "run-") != 0) continue;
      char* end = nullptr;
      long pid = std::strtol(name.c_str() + 4, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }

  std::filesystem::path m_root;
};

}  // namespace
#endif

int main(int argc, char** argv) {
#if !defined(_WIN32) && defined(ORV2_TEST_DRIVE_ROOT)
  DriveRoot driveRoot;
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
