/*
 * Implements the shared test helpers: a process-wide hermetic home path, uniquely named scratch
 * folders under the temporary folder that are removed with their contents, and small helpers for
 * reading, writing and checking files. Relative paths given with '/' are converted to the platform
 * separator before joining.
 */
#include "tests/test_util.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace testutil {
namespace {
std::string g_home;
// Raised for each candidate name, so folders made in one process differ even for objects at the
// same address.
std::atomic<int> g_counter{0};

#if defined(_WIN32)
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

std::string Native(std::string s) {
  for (char& c : s) {
    if (c == '/') c = kSep;
  }
  return s;
}
}  // namespace

const std::string& HermeticHome() { return g_home; }
void SetHermeticHome(const std::string& home) { g_home = home; }

ScratchDir::ScratchDir() {
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    // The low 20 bits of the object's address are added to the counter, so separate test processes
    // whose counters both start at 0 seldom pick the same name.
    std::filesystem::path candidate =
        base / ("orva-scratch-" + std::to_string(g_counter++) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFF));
    std::error_code ec;
    // An existing name or an error moves on to the next counter value.
    if (std::filesystem::create_directory(candidate, ec)) {
      // Trailing separators are stripped below, so path() never ends with one and Join adds
      // exactly one.
      m_path = candidate.string();
      break;
    }
  }
  while (!m_path.empty() && (m_path.back() == '/' || m_path.back() == '\\')) m_path.pop_back();
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Files a test made read-only must not keep the folder alive.
  for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  // Errors land in ec rather than being thrown, so the destructor never throws.
  std::filesystem::remove_all(m_path, ec);
}

std::string ScratchDir::slash() const { return m_path + kSep; }

std::string ScratchDir::Join(const std::string& relative) const {
  return m_path + kSep + Native(relative);
}

std::string ScratchDir::WriteFile(const std::string& relative, const std::string& contents) const {
  std::string full = Join(relative);
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  // Opened in binary mode with trunc, so the contents are written byte for byte and replace any
  // earlier file.
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out << contents;
  return full;
}

std::string ScratchDir::MakeDir(const std::string& relative) const {
  std::string full = Join(relative);
  std::filesystem::create_directories(full);
  return full;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  // A file that cannot be opened yields an empty string, since the failed stream supplies no
  // characters.
  s << in.rdbuf();
  return s.str();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace testutil
