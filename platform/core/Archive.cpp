/*
 * Stores and loads numbers, strings and object graphs as a little-endian byte stream. A value goes
 * through operator<< or >> to Archive::Write or Read, which check the mode and pass the bytes to
 * an ArchiveStream over memory or a file. WriteObject and ReadObject handle tags in front of
 * objects and recurse through each object's Serialize; classes and objects draw their indexes from
 * one counter, so loading has to repeat the order of storing exactly. A class can be loaded by
 * name only after it was registered. Close reports a failed last flush, while the destructors
 * swallow it.
 */
#include "platform/core/Archive.h"

#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/core/File.h"
#include "platform/core/Text.h"

namespace platform {

namespace {

constexpr std::uint16_t kNullTag = 0x0000;
constexpr std::uint16_t kNewClassTag = 0xFFFF;
// The top bit marks a class tag, so class index 5 is stored as 0x8005; kNewClassTag carries that
// bit as well.
constexpr std::uint16_t kClassTag = 0x8000;
// Escape announcing a 32-bit tag. Indexes up to 0x7FFE fit the short form; from 0x7FFF on the long
// one is needed, as the short one would read as this escape.
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
constexpr std::uint32_t kBigClassTag = 0x80000000;
constexpr std::uint32_t kMaxMapCount = 0x3FFFFFFE;
constexpr std::size_t kMaxClassName = 64;  // longer stored names are refused

const char* CauseText(ArchiveException::Cause cause) {
  switch (cause) {
    case ArchiveException::none: return "No archive error";
    case ArchiveException::readOnly: return "The archive cannot be written: it is open for loading";
    case ArchiveException::endOfFile: return "Unexpected end of file while reading the archive";
    case ArchiveException::writeOnly: return "The archive cannot be read: it is open for storing";
    case ArchiveException::badIndex: return "Unexpected file format (bad index or count in the archive)";
    case ArchiveException::badClass: return "Unexpected file format (unexpected class in the archive)";
    case ArchiveException::badSchema: return "Unexpected file format (unsupported schema in the archive)";
    case ArchiveException::genericException: break;
  }
  return "Unexpected error in the archive";
}

struct ClassRegistry {
  std::mutex mutex;
  // A multimap, since two records may share one stored name. It keeps bare pointers, so a
  // registered record has to outlive its last lookup.
  std::unordered_multimap<std::string, const SerialClass*> byName;
};

ClassRegistry& Registry() {
  // Built on the first call, so registration works in whatever order static initialisers run;
  // never deleted, so it also outlasts static destruction.
  static ClassRegistry* registry = new ClassRegistry;  // used from static initialisers
  return *registry;
}

}  // namespace

ArchiveException::ArchiveException(Cause cause, std::string detail)
    : cause_(cause), detail_(std::move(detail)) {
  text_ = CauseText(cause_);
  if (!detail_.empty()) text_ += ": " + detail_;
  text_ += ".";
}

std::string ArchiveException::TextFor(const std::string& path) const {
  if (cause_ == endOfFile) return FileException(FileException::endOfFile, path, 0).what();
  return text_;
}

// ------------------------------------------------------------ class records

bool SerialClass::IsDerivedFrom(const SerialClass* other) const {
  for (const SerialClass* c = this; c; c = c->base)
    if (c == other) return true;
  return false;
}

const SerialClass* SerialClass::FromName(const std::string& name, const SerialClass* expected) {
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto range = r.byName.equal_range(name);
  const SerialClass* first = nullptr;
  for (auto it = range.first; it != range.second; ++it) {
    if (!first) first = it->second;
    if (!expected || it->second->IsDerivedFrom(expected)) return it->second;
  }
  // No candidate fits expected: the first of that name is still returned, so that ReadClassTag can
  // report a wrong class instead of an unknown one. Null means the name is not registered.
  return first;
}

// Registering the same record twice has no effect, while a different record of the same name is
// kept beside it.
void SerialClass::Register(const SerialClass* cls) {
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto range = r.byName.equal_range(cls->name);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == cls) return;
  r.byName.emplace(cls->name, cls);
}

// ----------------------------------------------------------------- streams

std::size_t MemoryArchiveStream::Read(void* buffer, std::size_t count) {
  const std::size_t available = pos_ < bytes_->size() ? bytes_->size() - pos_ : 0;
  const std::size_t n = count < available ? count : available;
  if (n) std::memcpy(buffer, bytes_->data() + pos_, n);
  pos_ += n;
  return n;
}

void MemoryArchiveStream::Write(const void* buffer, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  bytes_->insert(bytes_->end(), p, p + count);
}

FileArchiveStream::FileArchiveStream(File* file, std::size_t bufferSize)
    : file_(file), buffer_(bufferSize ? bufferSize : 1) {}

FileArchiveStream::~FileArchiveStream() {
  try {
    Flush();
  } catch (const std::exception&) {
  }
}

std::size_t FileArchiveStream::Read(void* buffer, std::size_t count) {
  // Pending output must reach the file first, because size_ and pos_ are about to describe bytes
  // read ahead.
  if (writing_) Flush();
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    if (pos_ == size_) {
      // Large reads go straight to the file; small ones through the buffer.
      if (count - done >= buffer_.size()) {
        const std::size_t want = count - done > 0x40000000 ? 0x40000000 : count - done;
        const std::uint32_t n = file_->Read(out + done, static_cast<std::uint32_t>(want));
        if (n == 0) break;
        done += n;
        continue;
      }
      pos_ = 0;
      size_ = file_->Read(buffer_.data(), static_cast<std::uint32_t>(buffer_.size()));
      if (size_ == 0) break;
    }
    const std::size_t n = std::min(count - done, size_ - pos_);
    std::memcpy(out + done, buffer_.data() + pos_, n);
    pos_ += n;
    done += n;
  }
  return done;
}

void FileArchiveStream::Write(const void* buffer, std::size_t count) {
  if (!writing_) {
    // Seeks back over unread read-ahead so the output lands at the archive's position, and zeroes
    // size_, which from here on counts bytes waiting to be written.
    Flush();
    writing_ = true;
  }
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  while (count > 0) {
    // Bypassing the buffer is allowed only while it is empty; otherwise these bytes would overtake
    // the ones waiting in it.
    if (size_ == 0 && count >= buffer_.size()) {
      const std::size_t n = count > 0x40000000 ? 0x40000000 : count;
      file_->Write(in, static_cast<std::uint32_t>(n));
      in += n;
      count -= n;
      continue;
    }
    const std::size_t n = std::min(count, buffer_.size() - size_);
    std::memcpy(buffer_.data() + size_, in, n);
    size_ += n;
    in += n;
    count -= n;
    if (size_ == buffer_.size()) {
      file_->Write(buffer_.data(), static_cast<std::uint32_t>(size_));
      size_ = 0;
    }
  }
}

void FileArchiveStream::Flush() {
  if (writing_) {
    // The state is cleared before the write, so a write that throws is not tried again by the
    // destructor.
    std::size_t n = size_;
    size_ = 0;
    writing_ = false;
    if (n) file_->Write(buffer_.data(), static_cast<std::uint32_t>(n));
  } else if (pos_ < size_) {
    // With 4096 bytes read ahead and 10 handed out, this moves the file by -4086. The cast
    // precedes the minus, as negating an unsigned size would wrap.
    file_->Seek(-static_cast<std::int64_t>(size_ - pos_), File::current);
  }
  pos_ = size_ = 0;
}

// ----------------------------------------------------------------- archive

Archive::Archive(Mode mode, ArchiveStream* stream) : mode_(mode), stream_(stream) {
  loadClasses_.push_back(nullptr);  // index 0: the absent object
  loadSchemas_.push_back(kNoSchema);
  loadObjects_.push_back(nullptr);
}

Archive::~Archive() {
  if (!stream_) return;
  try {
    stream_->Flush();
  } catch (const std::exception&) {
  }
}

void Archive::Flush() {
  if (stream_) stream_->Flush();
}

void Archive::Close() {
  if (!stream_) return;
  ArchiveStream* s = stream_;
  // Cleared before flushing: if Flush throws, the archive is still closed and its destructor does
  // not flush again.
  stream_ = nullptr;
  s->Flush();
}

void Archive::Write(const void* data, std::size_t count) {
  if (!stream_) throw ArchiveException(ArchiveException::genericException, "the archive is closed");
  if (mode_ != store) throw ArchiveException(ArchiveException::readOnly);
  stream_->Write(data, count);
}

void Archive::Read(void* data, std::size_t count) {
  if (!stream_) throw ArchiveException(ArchiveException::genericException, "the archive is closed");
  if (mode_ != load) throw ArchiveException(ArchiveException::writeOnly);
  if (stream_->Read(data, count) != count) throw ArchiveException(ArchiveException::endOfFile);
}

namespace {
template <class T>
void PutLittle(Archive& ar, T v) {
  std::uint8_t bytes[sizeof(T)];
  std::uint64_t u = 0;
  // On a little-endian host the copy puts the value into the low bytes of u, and the shifts then
  // emit the lowest byte first: a 16-bit -2 becomes FE FF.
  std::memcpy(&u, &v, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<std::uint8_t>(u >> (8 * i));
  ar.Write(bytes, sizeof(T));
}
// Assigns v only after all its bytes have arrived, so a failed read leaves the old value in place.
template <class T>
void GetLittle(Archive& ar, T& v) {
  std::uint8_t bytes[sizeof(T)];
  ar.Read(bytes, sizeof(T));
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) u |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
  std::memcpy(&v, &u, sizeof(T));
}
}  // namespace

Archive& Archive::operator<<(std::uint8_t v) { PutLittle(*this, v); return *this; }
Archive& Archive::operator<<(std::int8_t v) { PutLittle(*this, v); return *this; }
Archive& Archive::operator<<(std::uint16_t v) { PutLittle(*this, v); return *this; }
Archive& Archive::operator<<(std::int16_t v) { PutLittle(*this, v); return *this; }
Archive& Archive::operator<<(std::uint32_t v) { PutLittle(*this, v); return *this; }
Archive& Archive::operator<<(std::int32_t v) { PutLittle(*this, v); return *this; }
Archive& Archive::operator<<(std::uint64_t v) { PutLittle(*this, v); return *this; }
Archive& Archive::operator<<(std::int64_t v) { PutLittle(*this, v); return *this; }
Archive& Archive::operator<<(float v) { PutLittle(*this, v); return *this; }
Archive& Archive::operator<<(double v) { PutLittle(*this, v); return *this; }
Archive& Archive::operator>>(std::uint8_t& v) { GetLittle(*this, v); return *this; }
Archive& Archive::operator>>(std::int8_t& v) { GetLittle(*this, v); return *this; }
Archive& Archive::operator>>(std::uint16_t& v) { GetLittle(*this, v); return *this; }
Archive& Archive::operator>>(std::int16_t& v) { GetLittle(*this, v); return *this; }
Archive& Archive::operator>>(std::uint32_t& v) { GetLittle(*this, v); return *this; }
Archive& Archive::operator>>(std::int32_t& v) { GetLittle(*this, v); return *this; }
Archive& Archive::operator>>(std::uint64_t& v) { GetLittle(*this, v); return *this; }
Archive& Archive::operator>>(std::int64_t& v) { GetLittle(*this, v); return *this; }
Archive& Archive::operator>>(float& v) { GetLittle(*this, v); return *this; }
Archive& Archive::operator>>(double& v) { GetLittle(*this, v); return *this; }

// Strings: a length below 255 in one byte; up to 65533 as 0xFF and a WORD;
// longer as 0xFF, WORD 0xFFFF and a DWORD. (0xFF then WORD 0xFFFE marks
// wide-character text, followed by the character count in the same form.)
void Archive::WriteString(const std::string& bytes) {
  const std::size_t n = bytes.size();
  if (n > 0xFFFFFFFFu) throw ArchiveException(ArchiveException::genericException, "string too long");
  // Length 254 is stored as FE, 255 as FF FF 00, and 65534 as FF FF FF FE FF 00 00, because a WORD
  // of 0xFFFE would read as the wide-character marker.
  if (n < 255) {
    *this << static_cast<std::uint8_t>(n);
  } else if (n < 0xFFFE) {
    *this << static_cast<std::uint8_t>(0xFF) << static_cast<std::uint16_t>(n);
  } else {
    *this << static_cast<std::uint8_t>(0xFF) << static_cast<std::uint16_t>(0xFFFF)
          << static_cast<std::uint32_t>(n);
  }
  Write(bytes.data(), n);
}

std::uint32_t Archive::ReadLength() {
  std::uint8_t b = 0;
  *this >> b;
  if (b < 0xFF) return b;
  std::uint16_t w = 0;
  *this >> w;
  if (w < 0xFFFE) return w;
  if (w == 0xFFFE) return 0xFFFFFFFF;  // wide-character marker
  std::uint32_t d = 0;
  *this >> d;
  return d;
}

std::string Archive::ReadString() {
  std::uint32_t length = ReadLength();
  bool wide = false;
  if (length == 0xFFFFFFFF) {
    wide = true;
    // The count behind the marker uses the same encoding; a second marker there has no meaning and
    // is refused.
    length = ReadLength();
    if (length == 0xFFFFFFFF) throw ArchiveException(ArchiveException::badIndex, "string length");
  }
  // Widened before doubling so that, with a 64-bit size_t, a huge character count cannot wrap to a
  // small one. The limit applies to bytes, so wide text gets half as many characters.
  const std::size_t bytes = wide ? std::size_t{length} * 2 : length;
  if (bytes > MaxStringLength) throw ArchiveException(ArchiveException::badIndex, "string length");
  // Read in pieces: a damaged length on a short stream ends in endOfFile
  // without first allocating the whole claimed length.
  std::string s;
  constexpr std::size_t kPiece = 64 * 1024;
  while (s.size() < bytes) {
    const std::size_t old = s.size();
    const std::size_t n = std::min(kPiece, bytes - old);
    s.resize(old + n);
    Read(s.data() + old, n);
  }
  return wide ? Utf8ToCp1252(Utf16LeToUtf8(s)) : s;
}

std::uint32_t Archive::ReadCount(std::uint32_t max) {
  std::uint32_t n = 0;
  *this >> n;
  if (n > max) throw ArchiveException(ArchiveException::badIndex, "count " + std::to_string(n));
  return n;
}

// Numbering starts at 1, as 0 stands for the absent object. Storing two new objects of one class,
// with nothing nested inside, gives the class 1 and the objects 2 and 3, and loading must hand out
// the same numbers.
std::uint32_t Archive::TakeIndex() {
  if (nextIndex_ >= kMaxMapCount) throw ArchiveException(ArchiveException::badIndex, "too many objects");
  return nextIndex_++;
}

// ----------------------------------------------------------- object tags

void Archive::WriteClassTag(const SerialClass* cls) {
  auto it = storeIndex_.find(cls);
  if (it != storeIndex_.end()) {
    if (it->second < kBigObjectTag) {
      *this << static_cast<std::uint16_t>(kClassTag | it->second);
    } else {
      *this << kBigObjectTag << (kBigClassTag | it->second);
    }
    return;
  }
  const std::size_t length = std::strlen(cls->name);
  *this << kNewClassTag << static_cast<std::uint16_t>(cls->schema & 0xFFFF)
        << static_cast<std::uint16_t>(length);
  Write(cls->name, length);
  // Taken after the class record is written and before the object takes its own index;
  // ReadClassTag and ReadObject number them in the same order.
  storeIndex_[cls] = TakeIndex();
}

void Archive::WriteObject(const Serializable* object) {
  if (!object) {
    *this << kNullTag;
    return;
  }
  // Objects are recognised by address, so each has to stay alive until storing ends: a new object
  // at a reused address would be written as a reference to the old one.
  auto it = storeIndex_.find(object);
  if (it != storeIndex_.end()) {
    if (it->second < kBigObjectTag) {
      *this << static_cast<std::uint16_t>(it->second);
    } else {
      *this << kBigObjectTag << it->second;
    }
    return;
  }
  WriteClassTag(object->GetSerialClass());
  // The index is taken before Serialize runs, so an object that refers back to itself is written
  // as a reference instead of recursing without end.
  storeIndex_[object] = TakeIndex();
  const unsigned saved = schema_;
  const_cast<Serializable*>(object)->Serialize(*this);
  schema_ = saved;
}

void Archive::SerializeClass(const SerialClass* cls) {
  if (IsStoring()) {
    WriteClassTag(cls);
  } else {
    unsigned schema = kNoSchema;
    ReadClassTag(cls, nullptr, &schema);
    schema_ = schema;
  }
}

const SerialClass* Archive::ReadClassTag(const SerialClass* expected, std::uint32_t* objectTag,
                                         unsigned* schema) {
  std::uint16_t tag = 0;
  *this >> tag;
  std::uint32_t obTag;
  if (tag == kBigObjectTag) {
    *this >> obTag;
  } else {
    // Brings the short form into the long one: 0x8005 becomes 0x80000005 and 0x0005 stays 5.
    obTag = (static_cast<std::uint32_t>(tag & kClassTag) << 16) | (tag & ~kClassTag);
  }
  if (!(obTag & kBigClassTag)) {
    // An object reference (or the absent object) where a class was needed.
    if (!objectTag) throw ArchiveException(ArchiveException::badIndex, "object where a class was expected");
    *objectTag = obTag;
    return nullptr;
  }

  const SerialClass* cls = nullptr;
  // Tests the raw tag, because kNewClassTag widens to 0x80007FFF, the same value as a long tag for
  // class index 0x7FFF.
  if (tag == kNewClassTag) {
    std::uint16_t storedSchema = 0, length = 0;
    *this >> storedSchema >> length;
    if (length >= kMaxClassName) throw ArchiveException(ArchiveException::badClass, "class name too long");
    std::string name(length, '\0');
    Read(name.data(), length);
    cls = SerialClass::FromName(name, expected);
    if (!cls) throw ArchiveException(ArchiveException::badClass, "unknown class \"" + name + "\"");
    const std::uint32_t index = TakeIndex();
    if (loadClasses_.size() <= index) {
      loadClasses_.resize(index + 1, nullptr);
      loadSchemas_.resize(index + 1, kNoSchema);
      loadObjects_.resize(index + 1, nullptr);
    }
    loadClasses_[index] = cls;
    loadSchemas_[index] = storedSchema;
    *schema = storedSchema;
  } else {
    const std::uint32_t index = obTag & ~kBigClassTag;
    if (index == 0 || index >= loadClasses_.size() || !loadClasses_[index])
      throw ArchiveException(ArchiveException::badIndex, "class index " + std::to_string(index));
    cls = loadClasses_[index];
    *schema = loadSchemas_[index];
  }
  if (expected && !cls->IsDerivedFrom(expected))
    throw ArchiveException(ArchiveException::badClass,
                           std::string("class \"") + cls->name + "\" where \"" + expected->name + "\" was expected");
  return cls;
}

Serializable* Archive::ReadObject(const SerialClass* expected) {
  std::uint32_t obTag = 0;
  unsigned schema = kNoSchema;
  const SerialClass* cls = ReadClassTag(expected, &obTag, &schema);
  if (!cls) {
    if (obTag == 0) return nullptr;
    // Has to come before the class check below, since GetSerialClass would touch an object that
    // may already be deleted.
    if (RefuseObjectReferences)
      throw ArchiveException(ArchiveException::badIndex, "object reference where a new object was expected");
    if (obTag >= loadObjects_.size() || !loadObjects_[obTag])
      throw ArchiveException(ArchiveException::badIndex, "object index " + std::to_string(obTag));
    Serializable* earlier = loadObjects_[obTag];
    if (expected && !earlier->GetSerialClass()->IsDerivedFrom(expected))
      throw ArchiveException(ArchiveException::badClass, "object of another class");
    return earlier;
  }
  if (!cls->create) throw ArchiveException(ArchiveException::badClass, std::string("abstract class ") + cls->name);
  // Each nested object recurses through Serialize, so this bounds the stack use; at the default of
  // 64, a 65th level is refused.
  if (depth_ >= MaxObjectDepth) throw ArchiveException(ArchiveException::badIndex, "objects nested too deep");

  std::unique_ptr<Serializable> object(cls->create());
  const std::uint32_t index = TakeIndex();
  if (loadObjects_.size() <= index) {
    loadClasses_.resize(index + 1, nullptr);
    loadSchemas_.resize(index + 1, kNoSchema);
    loadObjects_.resize(index + 1, nullptr);
  }
  // Entered before Serialize so that parts inside can refer back to this object, matching the
  // order in WriteObject.
  loadObjects_[index] = object.get();
  const unsigned saved = schema_;
  schema_ = schema;
  ++depth_;
  try {
    object->Serialize(*this);
  } catch (...) {
    // For a failing object with index 5 and nine table entries, 5 to 8 are cleared. Class entries
    // stay, as the registered records are not owned by the objects.
    --depth_;
    schema_ = saved;
    // The object and what it read inside are destroyed below: references
    // to them are refused from now on.
    for (std::size_t i = index; i < loadObjects_.size(); ++i) loadObjects_[i] = nullptr;
    throw;
  }
  --depth_;
  schema_ = saved;
  // The caller takes ownership, but loadObjects_ keeps the bare pointer: the object must live as
  // long as later references to it may be read, unless RefuseObjectReferences is set.
  return object.release();
}

}  // namespace platform
