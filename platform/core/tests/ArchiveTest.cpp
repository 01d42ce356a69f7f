/*
 * Checks the byte format of the archive by storing small values and object graphs into memory,
 * comparing the bytes with hand-built ones, and loading them again. Two serializable classes, a
 * base and a derived one that owns a child, supply the class tags, schemas and back references.
 * Tests store through one helper that closes the archive before handing back its bytes, and load
 * through another that works on a copy. Damaged input goes through a third helper, which turns the
 * exception raised into its cause. The last test uses a real file, where the archive's buffering
 * and the file position have to agree.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/Archive.h"
#include "platform/core/File.h"
#include "tools/testsupport/TestFolder.h"

namespace {

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

// Takes ints and casts them down, so that a literal such as 0xFF needs no cast of its own in the
// tests.
Bytes B(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}
Bytes Append(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Chars(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A base part that the derived class reaches through a class-only tag, as
// the display options do.
class ArBase : public Serializable {
  PLATFORM_DECLARE_SERIAL(ArBase)
 public:
  std::int32_t value = 0;
  unsigned seenSchema = 0;
  // Storing leaves seenSchema alone; loading puts there the schema the archive has at that moment,
  // which is the base's own only if its class tag was read just before.
  void Serialize(Archive& ar) override {
    if (ar.IsStoring()) {
      ar << value;
    } else {
      seenSchema = ar.GetObjectSchema();
      ar >> value;
    }
  }
};
PLATFORM_IMPLEMENT_SERIAL(ArBase, nullptr, 15)

class ArNode : public ArBase {
  PLATFORM_DECLARE_SERIAL(ArNode)
 public:
  // partner may point to the same object as child, so deleting it here as well would free that
  // object twice.
  ~ArNode() override { delete child; }
  std::string text;
  ArNode* child = nullptr;    // owned
  ArNode* partner = nullptr;  // not owned: written again as a back reference
  unsigned nodeSchema = 0;
  // Both branches must keep the same order: text, child, partner, the base's class tag, then the
  // base's value. The stream has no field names, so a swap in one branch would make the reader
  // take one field's bytes for another's.
  void Serialize(Archive& ar) override {
    if (ar.IsStoring()) {
      ar.WriteString(text);
      ar.WriteObject(child);
      ar.WriteObject(partner);
      // The tag carries the base's schema, 15, which ArBase::Serialize picks up when it loads.
      ar.SerializeClass(&ArBase::kSerialClass);
      ArBase::Serialize(ar);
    } else {
      // Must come before SerializeClass below, after which the archive's schema is the base's.
      nodeSchema = ar.GetObjectSchema();
      text = ar.ReadString();
      child = ar.ReadObjectAs<ArNode>();
      partner = ar.ReadObjectAs<ArNode>();
      ar.SerializeClass(&ArBase::kSerialClass);
      ArBase::Serialize(ar);
    }
  }
};
PLATFORM_IMPLEMENT_SERIAL(ArNode, &ArBase::kSerialClass, 0x80000005)

class Unrelated : public Serializable {
  PLATFORM_DECLARE_SERIAL(Unrelated)
};
// Shares no base with ArNode, so a load that expects this class must refuse a stored ArNode.
PLATFORM_IMPLEMENT_SERIAL(Unrelated, nullptr, 1)

Bytes Store(const std::function<void(Archive&)>& write) {
  Bytes bytes;
  MemoryArchiveStream stream(&bytes);
  Archive ar(Archive::store, &stream);
  write(ar);
  // The archive buffers, so its bytes must be pushed to the vector before the return; the
  // archive's destructor would run too late for the returned value.
  ar.Close();
  return bytes;
}

template <class F>
void Load(const Bytes& bytes, F read) {
  // The stream takes a pointer to a vector it may change, so it gets a copy and the caller's bytes
  // can be loaded again.
  Bytes copy = bytes;
  MemoryArchiveStream stream(&copy);
  Archive ar(Archive::load, &stream);
  read(ar);
}

// Reads one object and gives the cause of the failure, or none when the load succeeds. The object
// of a successful load is deleted here; bytes after it are not looked at. A null expected class
// asks for no particular class.
ArchiveException::Cause LoadFails(const Bytes& bytes, const SerialClass* expected) {
  try {
    Load(bytes, [&](Archive& ar) { delete ar.ReadObject(expected); });
  } catch (const ArchiveException& e) {
    return e.cause();
  }
  return ArchiveException::none;
}

TEST(Archive, NumbersAreLittleEndian) {
  const Bytes bytes = Store([](Archive& ar) {
    ar << std::uint8_t{0xAB} << std::int16_t{-2} << std::uint32_t{0x11223344} << std::int64_t{-1} << 1.0f;
  });
  // The values follow each other without padding: 1 + 2 + 4 + 8 + 4 = 19 bytes. -2 is FE FF, and
  // 1.0f, 0x3F800000, ends the row as 00 00 80 3F.
  EXPECT_EQ(bytes, B({0xAB, 0xFE, 0xFF, 0x44, 0x33, 0x22, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                      0x00, 0x00, 0x80, 0x3F}));
  Load(bytes, [](Archive& ar) {
    std::uint8_t a;
    std::int16_t b;
    std::uint32_t c;
    std::int64_t d;
    float e;
    ar >> a >> b >> c >> d >> e;
    EXPECT_EQ(a, 0xAB);
    EXPECT_EQ(b, -2);
    EXPECT_EQ(c, 0x11223344u);
    EXPECT_EQ(d, -1);
    EXPECT_EQ(e, 1.0f);
  });
}

// Up to 254 the length is one byte; then FF and 16 bits up to 65533; then FF FF FF and 32 bits, so
// 70000, 0x11170, ends in 70 11 01 00. 65534 already needs the long form, because FF FE FF is the
// mark of wide-character text.
TEST(Archive, StringLengthPrefixesOfOneThreeAndSevenBytes) {
  struct Case {
    std::size_t length;
    Bytes prefix;
  } cases[] = {
      {0, B({0x00})},
      {7, B({0x07})},
      {254, B({0xFE})},
      {255, B({0xFF, 0xFF, 0x00})},
      {65533, B({0xFF, 0xFD, 0xFF})},
      {65534, B({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
      {70000, B({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
  };
  for (const auto& c : cases) {
    const std::string text(c.length, 'u');
    const Bytes bytes = Store([&](Archive& ar) { ar.WriteString(text); });
    // Stops the test on a wrong size, since the slice of the prefix below relies on the bytes
    // being there.
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(c.prefix.size())), c.prefix) << c.length;
    Load(bytes, [&](Archive& ar) { EXPECT_EQ(ar.ReadString(), text); });
  }
  // "ZEDAUSBDravoScrulFile" as the older program wrote it.
  EXPECT_EQ(Store([](Archive& ar) { ar.WriteString("ZEDAUSBDravoScrulFile"); }),
            Append(B({21}), Chars("ZEDAUSBDravoScrulFile")));
  // Wide-character text of the framework is read into the 8-bit code page.
  Load(B({0xFF, 0xFE, 0xFF, 0x02, 'A', 0, 0xAC, 0x20}),
       [](Archive& ar) { EXPECT_EQ(ar.ReadString(), "A\x80"); });
}

TEST(Archive, ObjectsClassTagsAndBackReferencesHaveTheFrameworkBytes) {
  // On the heap because first owns it through child and deletes it when the test ends.
  auto* second = new ArNode;
  second->text = "b";
  second->value = 2;
  ArNode first;
  first.text = "a";
  first.value = 1;
  first.child = second;
  first.partner = second;  // the same object again: a back reference
  const Bytes bytes = Store([&](Archive& ar) { ar.WriteObject(&first); });

  // A new class is FF FF, its schema, the length of its name and the name. Classes and objects
  // draw indexes from one count that starts at 1, and neither index is written here.
  Bytes expected = Append(B({0xFF, 0xFF, 0x05, 0x00, 0x06, 0x00}), Chars("ArNode"));  // class 1, object 2
  expected = Append(expected, B({0x01, 'a'}));
  // A class already stored is 0x8000 plus its index, so class 1 gives 0x8001, low byte first.
  expected = Append(expected, B({0x01, 0x80}));  // child: class 1 again, object 3
  expected = Append(expected, B({0x01, 'b', 0x00, 0x00, 0x00, 0x00}));  // its child and partner absent
  // The base first appears while the child is stored, after index 3 went to the child itself,
  // hence 4.
  expected = Append(expected, Append(B({0xFF, 0xFF, 0x0F, 0x00, 0x06, 0x00}), Chars("ArBase")));  // class 4
  expected = Append(expected, B({0x02, 0x00, 0x00, 0x00}));
  expected = Append(expected, B({0x03, 0x00}));  // partner: object 3
  expected = Append(expected, B({0x04, 0x80, 0x01, 0x00, 0x00, 0x00}));  // class-only tag of class 4
  EXPECT_EQ(bytes, expected);

  Load(bytes, [](Archive& ar) {
    std::unique_ptr<ArNode> node(ar.ReadObjectAs<ArNode>());
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text, "a");
    EXPECT_EQ(node->value, 1);
    EXPECT_EQ(node->nodeSchema, 5u);  // the low 16 bits of the schema were stored
    EXPECT_EQ(node->seenSchema, 15u);
    ASSERT_TRUE(node->child);
    EXPECT_EQ(node->child->text, "b");
    // Compares addresses: the back reference must give the same object, not an equal copy.
    EXPECT_EQ(node->partner, node->child);
    EXPECT_EQ(node->child->value, 2);
    EXPECT_EQ(ar.GetObjectSchema(), kNoSchema);
  });
}

TEST(Archive, SchemaIsTakenOnceAndAbsentWithoutAClassTag) {
  const Bytes bytes = Store([](Archive& ar) {
    ArBase b;
    b.value = 9;
    // Called directly rather than through WriteObject, so the stream holds just the four bytes of
    // the value.
    b.Serialize(ar);  // no class tag
  });
  Load(bytes, [](Archive& ar) {
    ArBase b;
    b.Serialize(ar);
    EXPECT_EQ(b.seenSchema, kNoSchema);
    EXPECT_EQ(b.value, 9);
  });
}

TEST(Archive, IndexesFrom0x7FFFUseTheBigForms) {
  // 0x4000 objects of one class take indexes 2 ... 0x4001; written twice
  // each, the second pass refers to them; then a new object gets 0x4002...
  std::vector<std::unique_ptr<ArBase>> objects;
  for (int i = 0; i < 0x4000; ++i) objects.push_back(std::make_unique<ArBase>());
  auto extra = std::make_unique<ArNode>();
  auto extra2 = std::make_unique<ArNode>();
  std::vector<std::unique_ptr<ArBase>> more;
  // 0x4000 + 0x3FFE objects after class 1 fill indexes 2 to 0x7FFF. They stay alive until the
  // store is done, as a repeated object is known by its address.
  for (int i = 0; i < 0x3FFE; ++i) more.push_back(std::make_unique<ArBase>());
  const Bytes bytes = Store([&](Archive& ar) {
    for (auto& o : objects) ar.WriteObject(o.get());
    for (auto& o : more) ar.WriteObject(o.get());  // last index 0x7FFF
    ar.WriteObject(objects.front().get());         // index 2: short form
    ar.WriteObject(more.back().get());             // index 0x7FFF: big form
    ar.WriteObject(extra.get());                   // class 0x8000, object 0x8001
    ar.WriteObject(extra2.get());                  // class 0x8000 again (big form), object 0x8002
    ar.WriteObject(extra.get());
  });
  Bytes expected = B({0x02, 0x00});
  // 0x7FFF as a 16-bit word announces a 32-bit index, so the index 0x7FFF cannot use the short
  // form itself.
  expected = Append(expected, B({0xFF, 0x7F, 0xFF, 0x7F, 0x00, 0x00}));
  expected = Append(expected, Append(B({0xFF, 0xFF, 0x05, 0x00, 0x06, 0x00}), Chars("ArNode")));
  expected = Append(expected, B({0x00, 0x00, 0x00, 0x00, 0x00}));  // text, child, partner
  expected = Append(expected, B({0x01, 0x80, 0x00, 0x00, 0x00, 0x00}));  // class-only tag of ArBase, value
  // In the big form the top bit of the 32 bits marks a class: 0x80000000 plus 0x8000 is stored as
  // 00 80 00 80.
  expected = Append(expected, B({0xFF, 0x7F, 0x00, 0x80, 0x00, 0x80}));  // class 0x8000
  expected = Append(expected, B({0x00, 0x00, 0x00, 0x00, 0x00}));
  expected = Append(expected, B({0x01, 0x80, 0x00, 0x00, 0x00, 0x00}));
  expected = Append(expected, B({0xFF, 0x7F, 0x01, 0x80, 0x00, 0x00}));  // object 0x8001
  // Compares the tail only, which starts at the back reference to index 2.
  EXPECT_EQ(Bytes(bytes.end() - static_cast<long>(expected.size()), bytes.end()), expected);

  Load(bytes, [&](Archive& ar) {
    std::vector<std::unique_ptr<Serializable>> owned;
    for (std::size_t i = 0; i < objects.size() + more.size(); ++i) owned.emplace_back(ar.ReadObject(nullptr));
    // Back references return objects that owned already holds, so these results are compared and
    // must not be deleted again.
    EXPECT_EQ(ar.ReadObject(nullptr), owned.front().get());
    EXPECT_EQ(ar.ReadObject(nullptr), owned.back().get());
    std::unique_ptr<ArNode> node(ar.ReadObjectAs<ArNode>());
    std::unique_ptr<ArNode> node2(ar.ReadObjectAs<ArNode>());
    EXPECT_EQ(ar.ReadObjectAs<ArNode>(), node.get());
  });
}

TEST(Archive, DamagedStreamsRaiseArchiveExceptions) {
  ArNode node;
  node.text = "text";
  node.child = new ArNode;
  // Puts a back reference into the stream, so that some of the cuts below fall in or after it.
  node.partner = node.child;
  const Bytes good = Store([&](Archive& ar) { ar.WriteObject(&node); });
  // Every cut ends in endOfFile, and nothing leaks (see the sanitizer build).
  for (std::size_t cut = 0; cut < good.size(); ++cut)
    EXPECT_EQ(LoadFails(Bytes(good.begin(), good.begin() + static_cast<long>(cut)), &ArNode::kSerialClass),
              ArchiveException::endOfFile)
        << cut;
  EXPECT_EQ(LoadFails(good, &ArNode::kSerialClass), ArchiveException::none);

  const Bytes unknown = Append(B({0xFF, 0xFF, 0x01, 0x00, 0x04, 0x00}), Chars("CFoo"));
  EXPECT_EQ(LoadFails(unknown, nullptr), ArchiveException::badClass);  // not on the allow-list
  // The class is known and the stream is whole; the load fails because ArNode does not derive from
  // Unrelated.
  EXPECT_EQ(LoadFails(good, &Unrelated::kSerialClass), ArchiveException::badClass);
  EXPECT_EQ(LoadFails(Append(B({0xFF, 0xFF, 0x01, 0x00, 0x06, 0x00}), Chars("ArBase")), &ArNode::kSerialClass),
            ArchiveException::badClass);  // a base where the derived class is expected
  EXPECT_EQ(LoadFails(B({0x05, 0x00}), nullptr), ArchiveException::badIndex);  // no object 5
  EXPECT_EQ(LoadFails(B({0x01, 0x80}), nullptr), ArchiveException::badIndex);  // no class 1
  // The big form with the class bit clear: object 0x7FFFFFFF, far beyond what was loaded.
  EXPECT_EQ(LoadFails(B({0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F}), nullptr), ArchiveException::badIndex);
  EXPECT_EQ(LoadFails(Append(B({0xFF, 0xFF, 0x01, 0x00, 0x40, 0x00}), Bytes(64, 'A')), nullptr),
            ArchiveException::badClass);  // class name too long
  // A string whose length runs past the end, and one beyond the limit.
  Load(B({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 'a'}), [](Archive& ar) {
    try {
      ar.ReadString();
      FAIL();
    } catch (const ArchiveException& e) {
      // The length 0x7FFFFFFF is refused as a bad index, not as an early end of the data.
      EXPECT_EQ(e.cause(), ArchiveException::badIndex);
    }
  });
  Load(B({0xFF, 0x00, 0x10, 'a'}), [](Archive& ar) {
    try {
      ar.ReadString();
      FAIL();
    } catch (const ArchiveException& e) {
      // The length 0x1000 is accepted, but one character follows where 4096 are due.
      EXPECT_EQ(e.cause(), ArchiveException::endOfFile);
    }
  });
  Load(B({0x0B, 0x00, 0x00, 0x00}), [](Archive& ar) { EXPECT_THROW(ar.ReadCount(10), ArchiveException); });
  // The limit itself is allowed: 10 passes where 11 was refused above.
  Load(B({0x0A, 0x00, 0x00, 0x00}), [](Archive& ar) { EXPECT_EQ(ar.ReadCount(10), 10u); });
}

TEST(Archive, FileStreamLeavesTheFileAtTheArchivesPosition) {
  testsupport::TestFolder dir;
  const std::string path = dir / "a.opt";
  {
    // The inner block closes this file before it is opened again below; without share bits the
    // open is exclusive.
    File f(path, File::modeCreate | File::modeWrite);
    FileArchiveStream stream(&f);
    Archive ar(Archive::store, &stream);
    ar << std::uint16_t{289};
    ar.WriteString("comment");
    ar.WriteString(std::string(10000, 'x'));  // larger than the buffer
    ar.Close();
    // The version takes 2 bytes, "comment" 1 + 7, and the long string a 3-byte prefix and its
    // 10000 characters.
    EXPECT_EQ(f.GetLength(), 2u + 8u + 3u + 10000u);
  }
  File f(path, File::modeRead);
  FileArchiveStream stream(&f);
  Archive ar(Archive::load, &stream);
  std::uint16_t version = 0;
  ar >> version;
  // Loading reads ahead into a buffer; the flush sets the file back to where the archive has got
  // to, byte 2, and the reads below go on from there.
  ar.Flush();
  EXPECT_EQ(version, 289);
  EXPECT_EQ(f.GetPosition() + 1, 3u);  // the comment's characters start one byte later
  EXPECT_EQ(ar.ReadString(), "comment");
  EXPECT_EQ(ar.ReadString(), std::string(10000, 'x'));
  std::uint8_t extra;
  // Both strings have been read to the end of the file, so one more byte must raise an exception.
  EXPECT_THROW(ar >> extra, ArchiveException);
  EXPECT_THROW(ar.WriteString("x"), ArchiveException);  // a loading archive is read-only
}

}  // namespace
