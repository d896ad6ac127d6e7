#include "platform/library.h"

#include <dlfcn.h>

namespace dodura {

SharedLibrary::SharedLibrary(const std::string& path) {
  // RTLD_LOCAL: the library's symbols must not stand in for anyone else's.
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    error_ = why != nullptr ? why : "dlopen failed";
  }
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  ::dlerror();
  return ::dlsym(handle_, name);
}

}  // namespace dodura
