// Serialisation archives that read and write the bytes of the framework's
// archive format (little-endian numbers, length-prefixed 8-bit strings,
// object and class tags with one shared index counter, schema numbers), with
// a registry of creatable classes (an allow-list) and bounds checks on every
// count and length read. Used for ".opt" files, trace sections, graph layouts.
// One archive is used by one thread. Every damaged or short stream ends in
// an ArchiveException (endOfFile for a short one), never in a crash.
//
// Class records register themselves from static initialisers: a class that
// is only ever created by name must be referenced from somewhere the
// program links (its kSerialClass), or its object file may be left out of
// the link and the archive then refuses its name.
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
  const std::string& detail() const { return detail_; }
  Cause cause() const { return cause_; }
  const char* what() const noexcept override { return text_.c_str(); }
  // What a reader of the file at path says of this: a file that ends too
  // soon (cut short) is named as a file error of that cause names it ("An
  // attempt was made to access PATH past its end."); else what().
  std::string TextFor(const std::string& path) const;

 private:
  Cause cause_;
  std::string detail_;
  std::string text_;
};

// The class record of a serialisable class: its stored name, its schema,
// how to create it and its base class. Every class is versionable: the
// reader accepts any stored schema and hands it to the class's Serialize
// (GetObjectSchema); the low 16 bits of schema are written.
struct SerialClass {
  const char* name;
  unsigned schema;
  Serializable* (*create)();       // null for abstract classes
  const SerialClass* base;
  bool IsDerivedFrom(const SerialClass* other) const;
  // The registered class of that stored name, or null (the allow-list).
  // Programs that register two classes of one name (the older program's
  // classes beside this program's) get the one derived from expected.
  static const SerialClass* FromName(const std::string& name, const SerialClass* expected = nullptr);
  static void Register(const SerialClass* cls);
};

// The schema of an object whose Serialize was not reached through a class
// tag (or whose schema was already taken).
constexpr unsigned kNoSchema = 0xFFFFFFFF;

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

// BaseClassRecord: &Base::kSerialClass, or nullptr for a root class.
#define PLATFORM_IMPLEMENT_SERIAL(Class, BaseClassRecord, schema)        \
  PLATFORM_IMPLEMENT_SERIAL_NAMED(Class, #Class, BaseClassRecord, schema)

// The same with the stored class name given (classes in a namespace, or
// stored under another class's name).
#define PLATFORM_IMPLEMENT_SERIAL_NAMED(Class, StoredName, BaseClassRecord, schema) \
  ::platform::Serializable* Class::CreateSerialObject() { return new Class; } \
  const ::platform::SerialClass Class::kSerialClass{StoredName, schema,  \
      &Class::CreateSerialObject, BaseClassRecord};                      \
  [[maybe_unused]] static const bool kRegistered_##Class =               \
      (::platform::SerialClass::Register(&Class::kSerialClass), true);

// An abstract class (never created by name) that derived classes name as
// their base.
#define PLATFORM_IMPLEMENT_SERIAL_ABSTRACT(Class, BaseClassRecord, schema) \
  const ::platform::SerialClass Class::kSerialClass{#Class, schema, nullptr, BaseClassRecord};

// Byte source or sink of an archive.
class ArchiveStream {
 public:
  virtual ~ArchiveStream() = default;
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;  // fewer at end
  virtual void Write(const void* buffer, std::size_t count) = 0;
  // Writes what is buffered; a loading stream gives back what it read ahead
  // so that the underlying position is the archive's position.
  virtual void Flush() {}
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

// Over an open File from its current position, through a buffer of
// bufferSize bytes (the archives of the program use 4096). File errors
// arrive as FileException. Flush (or the archive's Flush or Close) brings
// the file's position to the archive's position.
class FileArchiveStream : public ArchiveStream {
 public:
  explicit FileArchiveStream(File* file, std::size_t bufferSize = 4096);
  ~FileArchiveStream() override;  // flushes; errors are lost (call Flush)
  std::size_t Read(void* buffer, std::size_t count) override;
  void Write(const void* buffer, std::size_t count) override;
  void Flush() override;

 private:
  File* file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t size_ = 0;    // bytes in the buffer (read ahead, or waiting to be written)
  std::size_t pos_ = 0;     // next byte of the buffer to hand out (reading)
  bool writing_ = false;
};

class Archive {
 public:
  enum Mode { load, store };
  Archive(Mode mode, ArchiveStream* stream);
  ~Archive();  // flushes the stream (errors are lost: call Close)
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  bool IsLoading() const { return mode_ == load; }
  bool IsStoring() const { return mode_ == store; }
  // Flushes the stream (a loading file stream seeks back to the archive's
  // position). Close flushes and ends the archive's use.
  void Flush();
  void Close();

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
  // Wide-character strings of the framework are read and converted to
  // Windows-1252 bytes; they are never written.
  void WriteString(const std::string& bytes);
  std::string ReadString();  // refuses lengths beyond MaxStringLength (badIndex)
  // A count read from the stream, refused (badIndex) when above max.
  std::uint32_t ReadCount(std::uint32_t max);

  // Objects with class tags; ReadObject creates the stored class (which must
  // be registered and derived from expected, else badClass) and returns it
  // (null for an absent object). A back reference returns the object read
  // before (not owned twice: the caller of the first read owns it).
  void WriteObject(const Serializable* object);
  Serializable* ReadObject(const SerialClass* expected);
  template <class T> T* ReadObjectAs() { return static_cast<T*>(ReadObject(&T::kSerialClass)); }
  // Class-only tag before a base-class part (the reader learns its schema;
  // a class that is not cls or derived from it is refused with badClass).
  void SerializeClass(const SerialClass* cls);
  // Schema of the object being read (set by ReadObject and SerializeClass).
  // Taking it resets it to kNoSchema, as the framework does, so that a part
  // serialised without a class tag sees no schema.
  unsigned GetObjectSchema() {
    unsigned s = schema_;
    schema_ = kNoSchema;
    return s;
  }
  void SetObjectSchema(unsigned s) { schema_ = s; }

  // When set, ReadObject refuses (badIndex) a reference to an object read
  // before, without touching that object: for readers whose objects each
  // have one owner and may already be deleted while the archive runs.
  bool RefuseObjectReferences = false;
  std::size_t MaxStringLength = 1u << 24;
  std::size_t MaxObjectDepth = 64;

 private:
  const SerialClass* ReadClassTag(const SerialClass* expected, std::uint32_t* objectTag, unsigned* schema);
  void WriteClassTag(const SerialClass* cls);
  std::uint32_t TakeIndex();
  std::uint32_t ReadLength();
  Mode mode_;
  ArchiveStream* stream_;
  unsigned schema_ = kNoSchema;
  std::size_t depth_ = 0;
  // store: pointers to their indexes; load: indexes to classes / objects
  std::map<const void*, std::uint32_t> storeIndex_;
  std::vector<const SerialClass*> loadClasses_;  // by index (entries null for objects)
  std::vector<unsigned> loadSchemas_;            // stored schema of each class by index
  std::vector<Serializable*> loadObjects_;       // by index (entries null for classes)
  std::uint32_t nextIndex_ = 1;
};

}  // namespace platform
