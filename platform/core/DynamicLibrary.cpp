/*
 * Owns one dlopen handle at a time; Unload closes it, also before a new load, a move assignment or
 * destruction, and addresses from Symbol must not be used after that.
 */
#include "platform/core/DynamicLibrary.h"

#include <utility>

#include <dlfcn.h>

namespace platform {

DynamicLibrary::~DynamicLibrary() { Unload(); }

// The source is left with a null handle, so the library is closed once, by its new owner.
DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool DynamicLibrary::Load(const std::string& absolutePath) {
  Unload();
  error_.clear();
  if (absolutePath.empty() || absolutePath[0] != '/') {
    error_ = "not an absolute path: " + absolutePath;
    return false;
  }
  // RTLD_NOW makes unresolved functions fail here, not at their first call; RTLD_LOCAL keeps the
  // exports from resolving symbols of libraries loaded later.
  handle_ = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* text = dlerror();
    error_ = text ? text : "cannot load " + absolutePath;
    return false;
  }
  path_ = absolutePath;
  return true;
}

void DynamicLibrary::Unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}

void* DynamicLibrary::Symbol(const std::string& name) {
  if (!handle_) {
    error_ = "no library loaded";
    return nullptr;
  }
  // Clears an older error, so the text read after a failed lookup belongs to this one.
  dlerror();
  void* address = dlsym(handle_, name.c_str());
  if (!address) {
    const char* text = dlerror();
    error_ = text ? text : "no export " + name;
  }
  return address;
}

}  // namespace platform
