// A temporary folder that becomes the current directory for the life of the
// object (tests of code that opens files by relative name). The old current
// directory is restored and the folder removed on destruction.
#ifndef DODURA_PLATFORM_SCOPED_TEMP_DIR_H_
#define DODURA_PLATFORM_SCOPED_TEMP_DIR_H_

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace dodura {

class ScopedTempDir {
 public:
  ScopedTempDir() {
    old_ = std::filesystem::current_path();
    std::string pattern =
        (std::filesystem::temp_directory_path() / "dodura-test-XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    if (!path_.empty()) std::filesystem::current_path(path_);
  }
  ~ScopedTempDir() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::filesystem::path old_;
  std::string path_;
};

}  // namespace dodura

#endif  // DODURA_PLATFORM_SCOPED_TEMP_DIR_H_
