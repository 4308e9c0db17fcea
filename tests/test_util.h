// Helpers shared by the tests: scratch folders and file contents.
#ifndef ORVA_TESTS_TEST_UTIL_H_
#define ORVA_TESTS_TEST_UTIL_H_

#include <filesystem>
#include <string>

namespace testutil {

// The hermetic HOME made by the test entry point (Linux; empty on Windows).
const std::string& HermeticHome();
void SetHermeticHome(const std::string& home);

// A fresh, empty folder under the temporary folder, removed with its contents
// when the object goes away. path() never ends with a separator; slash() adds
// one, in the form the framework uses for folders.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return m_path; }
  std::string slash() const;
  // path() + separator + relative (relative uses '/', converted as needed).
  std::string Join(const std::string& relative) const;

  // Writes a file (creating parent folders) and returns its full path.
  std::string WriteFile(const std::string& relative, const std::string& contents) const;
  std::string MakeDir(const std::string& relative) const;

 private:
  std::string m_path;
};

std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace testutil

#endif  // ORVA_TESTS_TEST_UTIL_H_
