// Class records of the template instances of the search framework: each
// instance is a runtime class of its own name ("CMMArrayWORD",
// "CMethodListCMM_BYTE", ...), created by the object stream from that name.
#pragma once

#include "platform/core/Archive.h"

template <class C>
platform::Serializable* CreateSearchObject() {
  return new C;
}

// Declares the class record member of a template (inside the class).
#define SEARCH_DECLARE_TEMPLATE_SERIAL()                               \
 public:                                                              \
  static const ::platform::SerialClass kSerialClass;                  \
  const ::platform::SerialClass* GetSerialClass() const override {    \
    return &kSerialClass;                                             \
  }

// Defines the record of one instance under its stored name and registers it.
#define SEARCH_IMPLEMENT_TEMPLATE_SERIAL(Tag, Name, BaseRecord, Schema, ...)                              \
  template <>                                                                                             \
  const ::platform::SerialClass __VA_ARGS__::kSerialClass{Name, Schema, &CreateSearchObject<__VA_ARGS__>, \
                                                          BaseRecord};                                   \
  [[maybe_unused]] static const bool kRegistered_##Tag = (::platform::SerialClass::Register(&__VA_ARGS__::kSerialClass), true);
