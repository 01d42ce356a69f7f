// Installs a process-wide hook (appservices/ProcessHooks.md lists them) for
// the life of the guard and puts back what was installed before when the
// guard goes, also when a failed assertion ends the test early. Test thread.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace testsupport {

class HookGuard {
 public:
  // For a setter that returns what it replaces (SetMessageBoxHandler, ...).
  template <typename Value>
  HookGuard(Value (*set)(Value), std::type_identity_t<Value> value) {
    Value previous = set(std::move(value));
    restore_ = [set, previous]() mutable { set(std::move(previous)); };
  }
  // For a setter that returns nothing: previous is what goes back (for the
  // services hooks, null puts the defaults back).
  template <typename Value, typename Previous>
  HookGuard(void (*set)(Value), std::type_identity_t<Value> value, Previous previous) {
    set(std::move(value));
    restore_ = [set, previous]() { set(previous); };
  }
  ~HookGuard() {
    if (restore_) restore_();
  }
  HookGuard(const HookGuard&) = delete;
  HookGuard& operator=(const HookGuard&) = delete;

 private:
  std::function<void()> restore_;
};

}  // namespace testsupport
