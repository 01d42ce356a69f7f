// Serialisation archives that read and write the bytes of the framework's
// archive format (little-endian numbers, length-prefixed 8-bit strings,
// object and class tags with one shared index counter, schema numbers), with
// a registry of creatable classes (an allow-list) and bounds checks on every
// count and length read. Used for ".opt" files, trace sections, graph layouts.
// One archive is used by one thread.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class File;
class Serializable;

class ArchiveException : public std::exception {
 public:
  enum Cause { none = 0, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
  explicit ArchiveException(Cause cause, std::string detail = {});
  Cause cause() const { return cause_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  Cause cause_;
  std::string text_;
};

// The class record of a serialisable class: its stored name, its schema,
// how to create it and its base class.
struct SerialClass {
  const char* name;
  unsigned schema;                 // 0xFFFF: not serialisable by object tag
  Serializable* (*create)();       // null for abstract classes
  const SerialClass* base;
  bool IsDerivedFrom(const SerialClass* other) const;
  // The registered class of that stored name, or null (the allow-list).
  static const SerialClass* FromName(const std::string& name);
  static void Register(const SerialClass* cls);
};

class Serializable {
 public:
  virtual ~Serializable() = default;
  virtual const SerialClass* GetSerialClass() const = 0;
  virtual void Serialize(class Archive& ar) {}
};

// Declares and defines the class record of a serialisable class.
#define PLATFORM_DECLARE_SERIAL(Class)                                   \
 public:                                                                 \
  static const ::platform::SerialClass kSerialClass;                     \
  const ::platform::SerialClass* GetSerialClass() const override {       \
    return &kSerialClass;                                                \
  }                                                                      \
  static ::platform::Serializable* CreateSerialObject();

#define PLATFORM_IMPLEMENT_SERIAL(Class, BaseClassRecord, schema)        \
  ::platform::Serializable* Class::CreateSerialObject() { return new Class; } \
  const ::platform::SerialClass Class::kSerialClass{#Class, schema,      \
      &Class::CreateSerialObject, BaseClassRecord};                      \
  static const bool kRegistered_##Class =                                \
      (::platform::SerialClass::Register(&Class::kSerialClass), true);

// Byte source or sink of an archive.
class ArchiveStream {
 public:
  virtual ~ArchiveStream() = default;
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;  // fewer at end
  virtual void Write(const void* buffer, std::size_t count) = 0;
};

// Over a byte vector (store appends; load reads from a position).
class MemoryArchiveStream : public ArchiveStream {
 public:
  explicit MemoryArchiveStream(std::vector<std::uint8_t>* bytes) : bytes_(bytes) {}
  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;
  std::size_t position() const { return pos_; }

 private:
  std::vector<std::uint8_t>* bytes_;
  std::size_t pos_ = 0;
};

// Over an open File at its current position.
class FileArchiveStream : public ArchiveStream {
 public:
  explicit FileArchiveStream(File* file) : file_(file) {}
  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;

 private:
  File* file_;
};

class Archive {
 public:
  enum Mode { load, store };
  Archive(Mode mode, ArchiveStream* stream);
  ~Archive();
  bool IsLoading() const { return mode_ == load; }
  bool IsStoring() const { return mode_ == store; }

  // Raw bytes; a short read throws endOfFile.
  void Write(const void* data, std::size_t count);
  void Read(void* data, std::size_t count);

  Archive& operator<<(std::uint8_t v);
  Archive& operator<<(std::int8_t v);
  Archive& operator<<(std::uint16_t v);
  Archive& operator<<(std::int16_t v);
  Archive& operator<<(std::uint32_t v);
  Archive& operator<<(std::int32_t v);
  Archive& operator<<(std::uint64_t v);
  Archive& operator<<(std::int64_t v);
  Archive& operator<<(float v);
  Archive& operator<<(double v);
  Archive& operator>>(std::uint8_t& v);
  Archive& operator>>(std::int8_t& v);
  Archive& operator>>(std::uint16_t& v);
  Archive& operator>>(std::int16_t& v);
  Archive& operator>>(std::uint32_t& v);
  Archive& operator>>(std::int32_t& v);
  Archive& operator>>(std::uint64_t& v);
  Archive& operator>>(std::int64_t& v);
  Archive& operator>>(float& v);
  Archive& operator>>(double& v);

  // Strings hold the stored 8-bit bytes (convert at the caller with Text.h).
  void WriteString(const std::string& bytes);
  std::string ReadString();  // refuses lengths beyond MaxStringLength
  // A count read from the stream, refused (badIndex) when above max.
  std::uint32_t ReadCount(std::uint32_t max);

  // Objects with class tags; ReadObject creates the stored class (which must
  // be registered and derived from expected, else badClass) and returns it
  // (null for an absent object). A back reference returns the object read
  // before (not owned twice: the caller of the first read owns it).
  void WriteObject(const Serializable* object);
  Serializable* ReadObject(const SerialClass* expected);
  template <class T> T* ReadObjectAs() { return static_cast<T*>(ReadObject(&T::kSerialClass)); }
  // Class-only tag before a base-class part (the reader learns its schema).
  void SerializeClass(const SerialClass* cls);
  // Schema of the class being read (set by ReadObject / SerializeClass).
  unsigned GetObjectSchema() const { return schema_; }
  void SetObjectSchema(unsigned s) { schema_ = s; }

  std::size_t MaxStringLength = 1u << 24;
  std::size_t MaxObjectDepth = 64;

 private:
  const SerialClass* ReadClassTag(const SerialClass* expected, std::uint32_t* objectTag);
  void WriteClassTag(const SerialClass* cls);
  Mode mode_;
  ArchiveStream* stream_;
  unsigned schema_ = 0xFFFFFFFF;
  std::size_t depth_ = 0;
  // store: pointers to their indexes; load: indexes to classes / objects
  std::map<const void*, std::uint32_t> storeIndex_;
  std::vector<const SerialClass*> loadClasses_;  // by index (entries null for objects)
  std::vector<Serializable*> loadObjects_;       // by index (entries null for classes)
  std::uint32_t nextIndex_ = 1;
};

}  // namespace platform
