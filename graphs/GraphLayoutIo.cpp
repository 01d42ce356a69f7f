/*
 * Turns an area's graphs into bytes and a stream back into plain Stored structures. ParseLayout
 * reads the header, then four integers per area, and leaves the area's graphs to ReadGraphRecords.
 * The fixed fields carry no tags or lengths, so WriteGraphRecords and ReadGraphRecords must keep
 * the same order and widths. The reader's one position serves both the fixed fields and the
 * embedded builder objects, so it has to be moved on after an object is loaded. Damage shows as an
 * exception, and what was built so far is freed with its owners.
 */
#include "graphs/GraphLayoutIo.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Archive.h"

// The shifts work on the unsigned value, so the bytes do not depend on the machine's byte order:
// -2 becomes FE FF FF FF.
void LayoutWriter::I32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

void LayoutWriter::Bytes(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + n);
}

std::int32_t LayoutReader::I32() {
  std::uint8_t b[4];
  Bytes(b, 4);
  // Widening before the shift matters: a plain byte would be promoted to a signed int, and a top
  // byte of 0x80 or more would shift into its sign.
  return static_cast<std::int32_t>(std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
                                   (std::uint32_t{b[3]} << 24));
}

std::uint8_t LayoutReader::U8() {
  std::uint8_t b;
  Bytes(&b, 1);
  return b;
}

void LayoutReader::Bytes(void* out, std::size_t n) {
  // Comparing with what is left, not adding n to the position, cannot wrap for a huge n. A refused
  // read leaves the position unchanged.
  if (n > Left()) throw LayoutStreamError("graph layout stream ends early");
  std::memcpy(out, data_ + pos_, n);
  pos_ += n;
}

void LayoutReader::Skip(std::size_t n) {
  if (n > Left()) throw LayoutStreamError("graph layout stream ends early");
  pos_ += n;
}

namespace {

// Reads the bytes of a stream where they are: a copy of what is left for
// every record would cost time in the square of the stream's length.
class SpanArchiveStream : public platform::ArchiveStream {
 public:
  SpanArchiveStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    // Past the end the archive gets a short count, finally 0, not an exception from here.
    const std::size_t n = std::min(count, size_ - pos_);
    if (n != 0) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return n;
  }
  void Write(const void*, std::size_t) override { throw LayoutStreamError("graph layout stream is read-only"); }
  std::size_t position() const { return pos_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

void WriteGraphRecords(LayoutWriter& out, const std::vector<std::unique_ptr<CBUGraph>>& graphs) {
  out.I32(static_cast<std::int32_t>(graphs.size()));
  for (const auto& g : graphs) {
    const CBUGraphBuilder* b = g->GetBuilder();
    out.U8(static_cast<std::uint8_t>(b != nullptr ? b->GetGraphId() : -1));
    out.U8(static_cast<std::uint8_t>(g->secondary));
    // The low 24 bits are kept, low byte first: 0x123456 is stored as 56 34 12.
    const auto key = static_cast<std::uint32_t>(g->key);
    out.U8(static_cast<std::uint8_t>(key));
    out.U8(static_cast<std::uint8_t>(key >> 8));
    out.U8(static_cast<std::uint8_t>(key >> 16));
    // The zero fill pads a short name. A name of 60 bytes or more fills the field without a
    // terminator, hence the reader's strnlen.
    char name[kLayoutNameField] = {};
    std::memcpy(name, g->name.data(), std::min<std::size_t>(g->name.size(), kLayoutNameField));
    out.Bytes(name, kLayoutNameField);
    out.I32(static_cast<std::int32_t>(g->colour));
    out.I32(g->shown);
    out.I32(g->style);
    // A new archive per builder: the class is always announced in full.
    std::vector<std::uint8_t> object;
    platform::MemoryArchiveStream stream(&object);
    platform::Archive ar(platform::Archive::store, &stream);
    ar.WriteObject(b);
    ar.Close();
    out.Bytes(object.data(), object.size());
  }
}

std::vector<StoredGraph> ReadGraphRecords(LayoutReader& in) {
  // No memory is reserved from this count. Every record takes at least 77 bytes before its
  // builder, so an excessive count ends in an exception when the bytes run out.
  const std::int32_t count = in.I32();
  if (count < 0) throw LayoutStreamError("negative graph count");
  std::vector<StoredGraph> graphs;
  for (std::int32_t i = 0; i < count; ++i) {
    StoredGraph g;
    g.graphId = in.U8();
    g.secondary = in.U8();
    std::uint8_t key[3];
    in.Bytes(key, 3);
    g.key = key[0] | (key[1] << 8) | (key[2] << 16);
    char name[kLayoutNameField];
    in.Bytes(name, kLayoutNameField);
    g.name.assign(name, strnlen(name, kLayoutNameField));
    g.colour = in.I32();
    g.shown = in.I32();
    g.style = in.I32();
    // The archive reads what is left in place and reports how far it got.
    SpanArchiveStream stream(in.Here(), in.Left());
    platform::Archive ar(platform::Archive::load, &stream);
    // Must be set before ReadObject. Each builder was stored by an archive of its own, so no
    // earlier object exists to refer to.
    ar.RefuseObjectReferences = true;
    // The static_cast below relies on ReadObject accepting just classes derived from the one given
    // here.
    std::unique_ptr<platform::Serializable> object(ar.ReadObject(&CBUGraphBuilder::kSerialClass));
    ar.Close();
    if (!object) throw LayoutStreamError("graph without builder");
    g.builder.reset(static_cast<CBUGraphBuilder*>(object.release()));
    // The archive read past the reader's back; without this step the next record would start
    // inside this builder.
    in.Skip(stream.position());
    graphs.push_back(std::move(g));
  }
  return graphs;
}

StoredLayout ParseLayout(LayoutReader& in) {
  StoredLayout layout;
  // A leading 0 is a prefix, with the version after it: both "0, 7" and "7" give version 7.
  std::int32_t first = in.I32();
  layout.version = first == 0 ? in.I32() : first;
  // Another version comes back with its number and no areas, the rest of the stream unread, so the
  // caller must check the version first.
  if (layout.version != kLayoutVersion) return layout;
  layout.frameKind = in.I32();
  const std::int32_t areas = in.I32();
  if (areas < 0) throw LayoutStreamError("negative area count");
  for (std::int32_t i = 0; i < areas; ++i) {
    StoredArea a;
    a.id = in.I32();
    a.visible = in.I32();
    a.yScaleType = in.I32();
    a.templateId = in.I32();
    a.graphs = ReadGraphRecords(in);
    layout.areas.push_back(std::move(a));
  }
  layout.formViewShown = in.I32();
  return layout;
}
