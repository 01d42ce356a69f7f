// Loading a shared library (a plug-in) by absolute path and finding its
// exports by name: the stand-in for loading a library by name. Any thread;
// one object is used by one thread at a time.
#pragma once

#include <string>

namespace platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();  // unloads
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

  // Loads the library at an absolute path (relative paths are refused, so
  // no search path decides which file runs); false with Error() set.
  bool Load(const std::string& absolutePath);
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }
  // The address of an export, or null (Error() then says why).
  void* Symbol(const std::string& name);
  template <class F>
  F SymbolAs(const std::string& name) {
    return reinterpret_cast<F>(Symbol(name));
  }
  const std::string& Error() const { return error_; }
  const std::string& Path() const { return path_; }

 private:
  void* handle_ = nullptr;
  std::string path_;
  std::string error_;
};

}  // namespace platform
