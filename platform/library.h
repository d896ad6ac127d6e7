// A shared library loaded with dlopen for the life of the object.
#ifndef DODURA_PLATFORM_LIBRARY_H_
#define DODURA_PLATFORM_LIBRARY_H_

#include <string>

namespace dodura {

class SharedLibrary {
 public:
  // Loads the library at `path`, resolving all its symbols at once. Whether
  // that worked is loaded(); error() then says why not.
  explicit SharedLibrary(const std::string& path);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  const std::string& error() const { return error_; }

  // The address of the exported function `name`; nullptr when the library
  // did not load or does not export it.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace dodura

#endif  // DODURA_PLATFORM_LIBRARY_H_
