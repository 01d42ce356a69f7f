#include "decoding/CPValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "decoding/CPContext.h"
#include "platform/core/Archive.h"

namespace {

CPValue L(std::initializer_list<CPValue> items) {
  CPValue list = CPValue::NewList();
  for (const CPValue& v : items) list.AddTail(v);
  return list;
}
CPValue I(std::int32_t v) { return CPValue(v); }
CPValue S(const char* s) { return CPValue(s); }
CPValue B(std::vector<std::uint8_t> b) { return CPValue::Bytes(std::move(b)); }
const CPValue N{};

struct BinaryCase {
  const char* name;
  std::int32_t code;
  CPValue left, right;
  std::string expected;  // trace text of the result
};

TEST(CPValueTest, BinaryOperatorsAndTheNullRule) {
  const std::vector<BinaryCase> cases = {
      {"null+null", kOpAdd, N, N, "NULL"},
      {"null+5", kOpAdd, N, I(5), "05"},
      {"5+null", kOpAdd, I(5), N, "05"},
      {"null-5", kOpSub, N, I(5), "05"},
      {"7/null", kOpDiv, I(7), N, "07"},
      {"str+int", kOpAdd, S("n="), I(12), "n=12"},
      {"int+str", kOpAdd, I(12), S("x"), "12x"},
      {"neg+str", kOpAdd, I(-3), S(""), "-3"},
      {"str+bytes", kOpAdd, S("a"), B({1}), "NULL"},
      {"bytes+str", kOpAdd, B({1}), S("a"), "NULL"},
      {"int+list", kOpAdd, I(1), L({I(2), I(3)}), "[01, 02, 03]"},
      {"list+list", kOpAdd, L({I(1)}), L({I(2), I(3)}), "[01, 02, 03]"},
      {"list+int", kOpAdd, L({I(1)}), I(2), "[01, 02]"},
      {"list+bytes", kOpAdd, L({}), B({0xAB}), "['AB']"},
      {"int+bytes", kOpAdd, I(0x01020304), B({5}), "'0102030405'"},
      {"bytes+int", kOpAdd, B({5}), I(-1), "'05FFFFFFFF'"},
      {"bytes+bytes", kOpAdd, B({1}), B({2}), "'0102'"},
      {"wrap add", kOpAdd, I(INT_MAX), I(1), "80000000"},
      {"wrap mul", kOpMul, I(0x10000), I(0x10000), "00"},
      {"-8>>1", kOpShr, I(-8), I(1), "FFFFFFFC"},
      {"1<<33", kOpShl, I(1), I(33), "02"},
      {"div trunc", kOpDiv, I(-7), I(2), "FFFFFFFD"},
      {"mod sign", kOpMod, I(-7), I(2), "FFFFFFFF"},
      {"div by zero", kOpDiv, I(7), I(0), "NULL"},
      {"mod by zero", kOpMod, I(7), I(0), "NULL"},
      {"min/-1", kOpDiv, I(INT_MIN), I(-1), "80000000"},
      {"min%-1", kOpMod, I(INT_MIN), I(-1), "00"},
      {"str-int", kOpSub, S("a"), I(1), "NULL"},
      {"and", kOpAnd, I(12), I(10), "08"},
      {"or", kOpOr, I(12), I(10), "0E"},
      {"xor", kOpXor, I(12), I(10), "06"},
      {"lists equal", kOpEq, L({I(1), L({S("a")})}), L({I(1), L({S("a")})}), "01"},
      {"lists differ", kOpEq, L({I(1)}), L({I(1), I(2)}), "00"},
      {"nested differ", kOpNe, L({L({I(1)})}), L({L({I(2)})}), "01"},
      {"null==null", kOpEq, N, N, "01"},
      {"null==0", kOpEq, N, I(0), "00"},
      {"int==str", kOpEq, I(1), S("1"), "00"},
      {"bytes==bytes", kOpEq, B({1, 2}), B({1, 2}), "01"},
      {"empty bytes", kOpEq, B({}), B({}), "01"},
      {"a<b", kOpLt, S("a"), S("b"), "01"},
      {"prefix smaller", kOpLt, S("ab"), S("abc"), "01"},
      {"unsigned bytes", kOpGt, S("\xE9"), S("z"), "01"},
      {"null<null", kOpLt, N, N, "00"},
      {"signed compare", kOpLt, I(-1), I(0), "01"},
      {"and true", kOpLogAnd, S("x"), L({I(0)}), "01"},
      {"or false", kOpLogOr, N, S(""), "00"},
      {"subscript", kOpSubscript, L({I(4), I(5)}), I(1), "05"},
      {"subscript bytes", kOpSubscript, B({0xFF}), I(0), "FF"},
      {"subscript text index", kOpSubscript, L({I(4)}), S("0"), "NULL"},
      {"subscript negative", kOpSubscript, L({I(4)}), I(-1), "NULL"},
  };
  for (const auto& c : cases) EXPECT_EQ(CPValue::Binary(c.code, c.left, c.right).DumpText(), c.expected) << c.name;
}

TEST(CPValueTest, UnaryOperatorsAndConversions) {
  EXPECT_TRUE(CPValue::Unary(kOpSizeof, N).IsNull());
  EXPECT_EQ(CPValue::Unary(kOpSizeof, I(5)).Int(), 1);
  EXPECT_EQ(CPValue::Unary(kOpSizeof, S("")).Int(), 0);
  EXPECT_EQ(CPValue::Unary(kOpSizeof, B({1, 2, 3})).Int(), 3);
  EXPECT_EQ(CPValue::Unary(kOpNot, I(0)).Int(), -1);
  EXPECT_TRUE(CPValue::Unary(kOpNot, S("1")).IsNull());
  EXPECT_EQ(CPValue::Unary(kOpLogNot, L({})).Int(), 1);
  EXPECT_EQ(CPValue::Unary(kOpHead, L({I(1), I(2)})).DumpText(), "01");
  EXPECT_EQ(CPValue::Unary(kOpTail, L({I(1), I(2)})).DumpText(), "[02]");
  EXPECT_EQ(CPValue::Unary(kOpTail, L({})).DumpText(), "[]");
  EXPECT_EQ(S(" -42x").AsInt(), -42);
  EXPECT_EQ(S("x42").AsInt(), 0);
  EXPECT_EQ(S("4294967297").AsInt(), 1);  // wraps, no undefined behaviour
  EXPECT_EQ(I(0x01020304).AsBytes().DumpText(), "'01020304'");
  EXPECT_EQ(L({I(0x101), I(2)}).AsBytes().DumpText(), "'0102'");
  EXPECT_TRUE(L({}).AsBytes().IsNull());
  EXPECT_EQ(CPValue(B({0xA})).DumpText(), "'0A'");
}

TEST(CPValueTest, CursorVisitsEveryElementAndIsSharedByCopies) {
  CPValue list = L({I(1), I(2), I(3)});
  CPValue other = list;  // shares the list and so its cursor
  std::string seen;
  CPValue x = CPValue::Unary(kOpFirst, list);
  while (CPValue::Unary(kOpMore, other).IsTrue()) {
    seen += x.DumpText();
    x = CPValue::Unary(kOpNext, list);
  }
  EXPECT_EQ(seen, "010203");
  EXPECT_TRUE(CPValue::Unary(kOpFirst, L({})).IsNull());

  EXPECT_EQ(CPValue::Unary(kOpLast, list).Int(), 3);
  EXPECT_EQ(CPValue::Unary(kOpNext, list).Int(), 2);  // last leaves next at the one before it
  EXPECT_EQ(CPValue::Unary(kOpNext, list).Int(), 3);
  CPValue::Unary(kOpLast, list);
  EXPECT_EQ(CPValue::Unary(kOpPrev, list).Int(), 2);
  EXPECT_EQ(CPValue::Unary(kOpPrev, list).Int(), 1);
  EXPECT_TRUE(CPValue::Unary(kOpPrev, list).IsNull());
}

TEST(CPValueTest, CompoundAssignment) {
  CPValue v;
  v.CompoundAssign(kOpSub, I(1));  // NULL takes the value
  EXPECT_EQ(v.Int(), 1);
  v.CompoundAssign(kOpAdd, N);
  EXPECT_EQ(v.Int(), 1);
  CPValue s = S("ab");
  s.CompoundAssign(kOpAdd, I(1));
  EXPECT_EQ(s.DumpText(), "ab1");
  s.CompoundAssign(kOpSub, I(1));
  EXPECT_TRUE(s.IsNull());
  CPValue list = L({I(1)});
  CPValue shared = list;
  list.CompoundAssign(kOpAdd, L({I(2), I(3)}));
  list.CompoundAssign(kOpAdd, S("x"));
  EXPECT_EQ(list.DumpText(), "[01, 02, 03, x]");
  EXPECT_EQ(shared.DumpText(), "[01]");
}

TEST(CPValueTest, IndexedStoreCopiesOnWriteButSetAtFillChangesInPlace) {
  CPValue a = L({I(1), I(2)});
  CPValue b = a;
  a.SetAtGrow(0, I(9));
  EXPECT_EQ(a.DumpText(), "[09, 02]");
  EXPECT_EQ(b.DumpText(), "[01, 02]");

  CPValue c = b;
  b.SetAtFill(5, I(7), I(0));
  EXPECT_EQ(c.DumpText(), "[01, 02, 00, 00, 00, 07]");
  CPValue d = L({I(1), I(2)});
  d.SetAtFill(3, I(7), N);
  EXPECT_EQ(d.DumpText(), "[01, 02, NULL, 07]");
  d.SetAtFill(kMaxScriptIndex + 1, I(1), N);
  d.SetAtFill(-1, I(1), N);
  EXPECT_EQ(d.GetCount(), 4);
  EXPECT_EQ(d.RemoveAt(1).Int(), 2);
  EXPECT_TRUE(d.RemoveAt(3).IsNull());
  EXPECT_EQ(d.DumpText(), "[01, NULL, 07]");

  CPValue x = I(3);
  x.SetAtGrow(3, I(7));
  EXPECT_EQ(x.DumpText(), "[NULL, NULL, NULL, 07]");
  x.SetAtGrow(-1, I(1));
  x.SetAtGrow(kMaxScriptIndex + 1, I(1));
  EXPECT_EQ(x.GetCount(), 4);
  EXPECT_EQ(x.GetElementRef(kMaxScriptIndex + 1), nullptr);
  EXPECT_EQ(x.GetElementRef(-1), nullptr);
}

TEST(CPValueTest, IndexedStoreIntoByteArrays) {
  CPValue bytes = B({1, 2, 3});
  CPValue shared = bytes;
  bytes.SetAtGrow(1, I(0xFF));
  EXPECT_EQ(bytes.DumpText(), "'01FF03'");
  EXPECT_EQ(shared.DumpText(), "'010203'");
  bytes.SetAtGrow(5, I(1));
  EXPECT_EQ(bytes.DumpText(), "'01FF03000001'");
  CPValue y = B({1, 2, 3});
  y.SetAtGrow(2, I(300));
  EXPECT_EQ(y.DumpText(), "[01, 02, 12C]");
  EXPECT_EQ(B({1}).GetElementRef(0), nullptr);
}

TEST(CPValueTest, AListNeverContainsItself) {
  CPValue list = L({I(1)});
  list.SetAtFill(0, list, N);  // through the same value
  EXPECT_EQ(list.DumpText(), "[[01]]");
  CPValue outer = L({L({I(5)})});
  CPValue inner = outer.GetAt(0);  // shares the inner list
  inner.SetAtFill(1, outer, N);
  EXPECT_EQ(outer.DumpText(), "[[05, [[05]]]]");
  EXPECT_EQ(inner.DumpText(), "[05, [[05]]]");
  CPValue self = L({I(2)});
  self.AddTail(self);
  EXPECT_EQ(self.DumpText(), "[02, [02]]");
}

TEST(CPValueTest, DeepNestingStaysBoundedInStack) {
  // A list nested 200000 deep is compared, written, read, traced and
  // released without recursion.
  constexpr int kDepth = 200000;
  CPValue a = I(0), b = I(0);
  for (int i = 0; i < kDepth; ++i) {
    CPValue na = CPValue::NewList(), nb = CPValue::NewList();
    na.AddTail(a);
    nb.AddTail(b);
    a = std::move(na);
    b = std::move(nb);
  }
  // Every list hands out its element for a change in place (as x[0][0]...
  // does): the next use counts them all again, from the deepest up.
  for (CPValue* e = &a; e->IsList();) e = e->GetElementRef(0);
  const std::size_t memory = std::size_t{kDepth} * kListElementBytes;
  EXPECT_EQ(a.GetList()->Memory(), memory);
  EXPECT_TRUE(CPValue::Equal(a, b));
  EXPECT_EQ(a.DumpText(100).size(), 103u);

  std::vector<std::uint8_t> bytes;
  {
    platform::MemoryArchiveStream stream(&bytes);
    platform::Archive ar(platform::Archive::store, &stream);
    a.Serialize(ar);
  }
  CPValue read;
  {
    platform::MemoryArchiveStream stream(&bytes);
    platform::Archive ar(platform::Archive::load, &stream);
    read.Serialize(ar);
  }
  EXPECT_TRUE(CPValue::Equal(read, a));
  EXPECT_EQ(read.GetList()->Memory(), memory);
}

TEST(CPValueTest, StoredFormRoundTripsEveryKind) {
  CPValue value = L({N, I(-2), S("text"), B({0xDE, 0xAD}), L({})});
  std::vector<std::uint8_t> bytes;
  {
    platform::MemoryArchiveStream stream(&bytes);
    platform::Archive ar(platform::Archive::store, &stream);
    value.Serialize(ar);
  }
  const std::vector<std::uint8_t> expected = {
      3, 0, 0, 0, 5, 0, 0, 0,                      // list of 5
      0, 0, 0, 0,                                  // NULL
      1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF,          // -2
      2, 0, 0, 0, 4, 't', 'e', 'x', 't',           // string
      4, 0, 0, 0, 2, 0, 0, 0, 0xDE, 0xAD,          // bytes
      3, 0, 0, 0, 0, 0, 0, 0};                     // empty list
  EXPECT_EQ(bytes, expected);
  CPValue read;
  platform::MemoryArchiveStream stream(&bytes);
  platform::Archive ar(platform::Archive::load, &stream);
  read.Serialize(ar);
  EXPECT_EQ(read.DumpText(), "[NULL, FFFFFFFE, text, 'DEAD', []]");
}

TEST(CPValueTest, GrowingPastTheSizeLimitGivesNull) {
  CPValue big(std::string(kMaxScriptSize / 2 + 1, 'a'));
  EXPECT_TRUE(CPValue::Binary(kOpAdd, big, big).IsNull());
  CPValue s = big;
  s.CompoundAssign(kOpAdd, big);
  EXPECT_TRUE(s.IsNull());
}

// A list's memory cap counts what every element holds, however the list
// grows: its text, and the memory of the list or byte array it holds. 255
// elements of 1 MB fit, the 256th is refused. A list or byte array counts
// in each place that holds it, so one byte array reaches the cap as 256 of
// their own would.
TEST(CPValueTest, ListMemoryCapHoldsHoweverTheListGrows) {
  const std::size_t kMegabyte = std::size_t{1} << 20;
  const CPValue bytes = B(std::vector<std::uint8_t>(kMegabyte));
  const struct {
    const char* name;
    CPValue element;
  } held[] = {
      {"text", CPValue(std::string(kMegabyte, 'x'))},
      {"byte array", bytes},
      {"list of a byte array", L({bytes})},
      {"list of a list of a text", L({L({CPValue(std::string(kMegabyte, 'x'))})})},
  };
  const struct {
    const char* name;
    void (*grow)(CPValue& list, std::int32_t i, const CPValue& v);
  } ways[] = {
      {"AddTail", [](CPValue& l, std::int32_t, const CPValue& v) { l.AddTail(v); }},
      {"AddHead", [](CPValue& l, std::int32_t, const CPValue& v) { l.AddHead(v); }},
      {"SetAtGrow", [](CPValue& l, std::int32_t i, const CPValue& v) { l.SetAtGrow(i, v); }},
      {"SetAtFill", [](CPValue& l, std::int32_t i, const CPValue& v) { l.SetAtFill(i, v, N); }},
      {"GetElementRef", [](CPValue& l, std::int32_t i, const CPValue& v) {
         if (CPValue* e = l.GetElementRef(i)) *e = v;
       }},
      {"compound", [](CPValue& l, std::int32_t, const CPValue& v) { l.CompoundAssign(kOpAdd, v); }},
  };
  for (const auto& element : held) {
    for (const auto& way : ways) {
      CPValue list = CPValue::NewList();
      std::int32_t most = 0;  // a refused compound assignment leaves NULL
      for (std::int32_t i = 0; i < 300 && list.IsList(); ++i) {
        way.grow(list, i, element.element);
        most = std::max(most, list.GetCount());
      }
      // A change in place is counted on the list's next use: one element
      // may pass the cap, the next store is refused.
      EXPECT_EQ(most, std::string(way.name) == "GetElementRef" ? 256 : 255) << element.name << ", " << way.name;
    }
  }
  const CPValue text = held[0].element;
  // Removing elements gives their memory back.
  CPValue list = CPValue::NewList();
  for (int i = 0; i < 255; ++i) list.AddTail(text);
  list.RemoveAt(0);
  list.AddTail(text);
  EXPECT_EQ(list.GetCount(), 255);
  list.AddTail(text);
  EXPECT_EQ(list.GetCount(), 255);
}

// What a held list gains or loses in place reaches the lists that hold it,
// at any depth: through an element handed out (x[i][j] = v) and through
// another value that shares it (the built-ins SetAt and RemoveAt).
TEST(CPValueTest, ListMemoryCapCountsHeldListsChangedInPlace) {
  const CPValue bytes = B(std::vector<std::uint8_t>(std::size_t{1} << 20));
  CPValue more = CPValue::NewList();  // 60 MB
  for (int i = 0; i < 60; ++i) more.AddTail(bytes);

  // outer[0][k] = bytes: the inner list grows to 200 MB in place.
  CPValue outer = L({L({})});
  for (std::int32_t k = 0; k < 200; ++k) outer.GetElementRef(0)->SetAtGrow(k, bytes);
  outer.AddTail(more);
  EXPECT_EQ(outer.GetCount(), 1);

  // A list held two deep and grown to 200 MB through a value sharing it.
  CPValue shared = CPValue::NewList();
  CPValue holder = L({L({shared})});
  shared.SetAtFill(199, bytes, bytes);
  holder.AddTail(more);
  EXPECT_EQ(holder.GetCount(), 1);
  // It shrinks to 100 MB the same way: the 60 MB fit.
  for (int k = 0; k < 100; ++k) shared.RemoveAt(0);
  holder.AddTail(more);
  EXPECT_EQ(holder.GetCount(), 2);
}

// An element changed in place and then replaced whole (SetAt, an indexed
// store) is counted once: the count of the list's text neither doubled the
// change (the cap came early) nor wrapped below zero (the cap was passed).
TEST(CPValueTest, ReplacingAnElementChangedInPlaceKeepsTheCount) {
  const CPValue text(std::string(1000, 'x'));
  const struct {
    const char* name;
    void (*replace)(CPValue& list, const CPValue& v);
  } ways[] = {
      {"SetAtFill", [](CPValue& l, const CPValue& v) { l.SetAtFill(0, v, CPValue()); }},
      {"SetAtGrow", [](CPValue& l, const CPValue& v) { l.SetAtGrow(0, v); }},
  };
  // The text written in place, then the one that replaces it.
  const std::pair<CPValue, CPValue> changes[] = {{text, CPValue("")}, {CPValue(""), text}};
  for (const auto& way : ways) {
    for (const auto& [inPlace, replacement] : changes) {
      CPValue list = CPValue::NewList();
      list.AddTail(CPValue("ab"));
      *list.GetElementRef(0) = inPlace;
      way.replace(list, replacement);
      list.AddTail(CPValue("cd"));
      EXPECT_EQ(list.GetList()->HeldBytes(), replacement.Text().size() + 2) << way.name;
    }
  }
}

TEST(CPContextTest, MembersByExactName) {
  CPContext context;
  EXPECT_TRUE(context.GetMember("Data").IsNull());
  context.SetMember("Data", I(1));
  context.SetMember("data", I(2));
  EXPECT_EQ(context.GetMember("Data").Int(), 1);
  EXPECT_EQ(context.GetMember("data").Int(), 2);
  context.GetMemberRef("x").AddTail(I(3));
  EXPECT_EQ(context.GetMember("x").DumpText(), "[03]");
  EXPECT_EQ(CPContext::Bucket("a"), 97u % 17u);
  EXPECT_EQ(CPContext::Bucket("\xFF"), static_cast<std::uint32_t>(-1) % 17u);
}

}  // namespace
