#include "legacy/CDecodedItemList.h"

#include <algorithm>
#include <cstring>

#include "legacy/CScrutanelDoc.h"
#include "legacy/OlderRecord.h"
#include "trace/UsbCrc.h"

namespace legacy {

namespace {

constexpr std::uint32_t kClassToken = 0x40000000u, kClassData = 0x80000000u, kClassHandshake = 0xC0000000u;
constexpr std::uint32_t kClassMask = 0xC0000000u;
constexpr std::uint32_t kHeaderWords = 10;
const char kBlockMagic[12] = {'T', 'r', 'a', 'n', 's', 'a', 'c', 't', 'i', 'o', 'n', 's'};

// The open transfers of a grouping pass, as item indexes in the order they
// were opened, one list per address, endpoint and class (0 control, 1 IN,
// 2 OUT). Addresses are 0-127, or 255 for a transaction without a token.
class OpenTransfers {
 public:
  OpenTransfers() : lists_(256 * 16 * 3) {}
  static int ClassOf(const CDecodedItem& x) { return (x.type & 3) == 0 ? 0 : (x.type & 0x80) ? 1 : 2; }
  std::vector<std::size_t>& Of(std::uint8_t address, int endpoint, int kind) {
    return lists_[(static_cast<std::size_t>(address) * 16 + static_cast<std::size_t>(endpoint & 0x0F)) * 3 +
                  static_cast<std::size_t>(kind)];
  }

 private:
  std::vector<std::vector<std::size_t>> lists_;
};

}  // namespace

bool CDecodedItem::HasData() const {
  for (std::uint32_t v : values)
    if ((v & kClassMask) == kClassData) return true;
  return false;
}

int CDecodedItem::DataLength() const {
  int high = 0;
  for (std::uint32_t v : values) {
    if ((v & kClassMask) == kClassData) return static_cast<int>((v >> 24) & 0x1F) | (high << 5);
    if ((v & kClassMask) == kClassToken) high |= static_cast<int>((v >> 24) & 0x1F);
  }
  return -1;
}

void CDecodedItemList::AddPacket(CDecodedItem& t, std::uint32_t packet, const std::uint8_t* r, int payload) {
  std::uint32_t value = packet & 0xFFFFFF;
  const std::uint8_t pid = payload >= 2 ? r[9] : 0;
  if (pid == 0x87 || pid == 0x96 || pid == 0xB4) {
    if (t.endpoint != 255) {
      t.flags |= 0x04;
    } else if (payload >= 4) {
      t.address = ReverseByteBits(r[10]) & 0x7F;
      t.endpoint = static_cast<std::uint8_t>(ReverseBits(((r[10] & 1u) << 3) | (r[11] >> 5), 4));
      if (!(r[0] & rec::kLowSpeed)) t.flags |= 0x80;
      t.flags = static_cast<std::uint8_t>((t.flags & 0xFC) | (pid == 0x87 ? 3 : pid == 0x96 ? 2 : 1));
      t.endpoint |= 0x10;
    }
    value |= kClassToken;
  } else if (pid == 0xC3 || pid == 0xD2) {
    const int length = payload - 4;
    value |= static_cast<std::uint32_t>(length & 0x1F) << 24;
    if (length > 0x1F) {
      for (auto& v : t.values)
        if ((v & kClassMask) == kClassToken) v |= static_cast<std::uint32_t>((length >> 5) & 0x1F) << 24;
    }
    value |= kClassData;
    if (t.endpoint == 255 || (t.endpoint & 0xF0) != 0x10) {
      t.flags |= 0x04;
    } else {
      if (t.TokenKind() == 1) {
        if (pid == 0xD2 || payload != 12) t.flags |= 0x04;
        if (payload >= 11 && (r[10] & 1)) value |= 0x20000000u;
      }
      t.endpoint = static_cast<std::uint8_t>((t.endpoint & 0x0F) | 0x20);
    }
  } else if (pid == 0x4B || pid == 0x5A || pid == 0x78) {
    value |= kClassHandshake;
    if (pid == 0x4B) {
      if (t.endpoint != 255 && (t.endpoint & 0xF0) == 0x20) t.flags |= 0x10;
    } else {
      const bool dataPhase = t.endpoint != 255 && (t.endpoint & 0xF0) == 0x20;
      if (t.TokenKind() == 1 || (t.TokenKind() == 3 && !dataPhase)) t.flags |= 0x04;
      t.flags |= pid == 0x5A ? 0x50 : 0x30;
    }
  } else if (pid != 0x3C) {
    t.flags |= 0x04;
  }
  t.values.push_back(value);
}

void CDecodedItemList::CloseTransaction(CDecodedItem& t, int lastDataPid) {
  // Transfer boundaries on endpoints other than 0: without endpoint
  // definitions every short or handshaken transaction ends its transfer.
  if (t.endpoint != 255 && (t.endpoint & 0x0F) != 0) {
    const bool ack = t.HasAck();
    if (!t.HasData()) {
      t.endpoint &= 0xCF;
    } else if (lastDataPid != 0xC3 || (t.flags & 0x10)) {
      const int length = t.DataLength();
      const bool isShort = length != 8 && length != 16 && length != 32 && length != 64;
      t.endpoint = static_cast<std::uint8_t>((t.endpoint & 0x0F) | 0xC0 | (ack && isShort ? 0x30 : 0x10));
    } else {
      t.endpoint = static_cast<std::uint8_t>((t.endpoint & 0x0F) | 0x40 | 0x30);  // isochronous
    }
  }
  t.index = static_cast<int>(items_.size());
  items_.push_back(std::move(t));
}

bool CDecodedItemList::AddTransaction(CDecodedItem& x, const CDecodedItem& t, bool appending) {
  std::uint32_t value = static_cast<std::uint32_t>(t.index) & 0xFFFFFF;
  const bool control = (x.type & 3) == 0;
  if (!appending) {
    x.address = t.address;
    x.endpoint = t.endpoint & 0x0F;
    x.flags |= t.flags & 0x80;
    if (control) {
      for (std::uint32_t v : t.values)
        if ((v & kClassMask) == kClassData && (v & 0x20000000u)) x.type |= 0x80;
      value |= 0x01000000u;
    } else {
      if (t.HasData() && ((x.type & 3) == 1 || t.HasAck())) x.byteCount += std::max(0, t.DataLength());
      if (t.TokenKind() == 2) x.type |= 0x80;
      if (t.endpoint & 0x20) x.flags |= 0x10;
    }
  } else {
    if (t.address != x.address || (t.endpoint & 0x0F) != x.endpoint) return false;
    if (control) {
      if (t.HasAck()) {
        const int dataKind = (x.type & 0x80) ? 2 : 3;
        if (t.TokenKind() == dataKind) {
          if (t.HasData()) x.byteCount += std::max(0, t.DataLength());
          value |= 0x02000000u;
        } else {
          x.flags |= 0x10;
          if (t.TokenKind() == (dataKind == 2 ? 3 : 2)) {
            value |= 0x04000000u;
            if (t.DataLength() > 0) x.flags |= 0x04;
          } else {
            x.flags |= 0x04;
          }
        }
      } else if (t.flags & 0x20) {
        x.flags |= 0x10;
      }
    } else {
      if ((t.TokenKind() == 2) != ((x.type & 0x80) != 0)) return false;
      if (t.HasData() && ((x.type & 3) == 1 || t.HasAck())) x.byteCount += std::max(0, t.DataLength());
      if ((t.endpoint & 0x30) == 0x20) x.flags |= 0x10;
      if ((x.type & 3) != 1 && !(t.flags & 0x10)) x.flags |= 0x04;
    }
  }
  if (t.flags & 0x20) x.flags |= 0x20;
  x.values.push_back(value);
  return true;
}

int CDecodedItemList::Decode(int kind) {
  kind_ = kind;
  items_.clear();
  if (kind == 1) {
    CDecodedItem t;
    bool open = false;
    int lastData = 0;
    const TraceViewState* view = doc_.traceView;
    CScrutanelDoc::PacketIterator it(doc_, 0, true, "Decoding transactions...", true);
    for (; it.More(); it.Next()) {
      const std::uint32_t i = it.Current();
      const std::uint16_t w = doc_.GetTableEntry(i);
      const std::uint8_t* r = it.Record();
      const int payload = it.Payload();
      const std::uint8_t pid = payload >= 2 ? r[9] : 0;
      if (w & rec::kOpensTransaction) {
        if (open) CloseTransaction(t, lastData);
        open = false;
        const bool hidden = doc_.generatorText && view && view->flags.size() > i && (view->flags[i] & vf::kHidden);
        if (!hidden) {
          t = CDecodedItem{};
          t.kind = 1;
          AddPacket(t, i, r, payload);
          open = true;
        }
      } else if (w & rec::kOutsideTransaction) {
        if (open) CloseTransaction(t, lastData);
        open = false;
        lastData = (pid == 0xC3 || pid == 0xD2) ? pid : 0;
      } else {
        if (open) AddPacket(t, i, r, payload);
        lastData = (pid == 0xC3 || pid == 0xD2) ? pid : 0;
      }
    }
    if (open) CloseTransaction(t, lastData);
    return 1;
  }
  if (kind != 2 || !lower_) return kind - 2;
  // The open transfers, indexed by address and endpoint (and, off the
  // control endpoint, by direction): a transaction is offered only to the
  // transfers that can take it, in the order they were opened, so the cost
  // no longer grows with the number of open transfers of other endpoints.
  OpenTransfers open;
  for (std::size_t k = 0; k < lower_->Count(); ++k) {
    const CDecodedItem& t = lower_->Item(k);
    const bool endpointZero = (t.endpoint == 255) || (t.endpoint & 0x0F) == 0;
    bool starts;
    if (!endpointZero) starts = (t.endpoint & 0x10) != 0;
    else starts = t.TokenKind() == 1;
    if (starts) {
      CDecodedItem x;
      x.kind = 2;
      x.address = 0;
      x.endpoint = 0;
      x.type = endpointZero ? 0 : static_cast<std::uint8_t>((t.endpoint >> 6) & 3);
      AddTransaction(x, t, false);
      x.index = static_cast<int>(items_.size());
      items_.push_back(x);
      const CDecodedItem& added = items_.back();
      if (endpointZero) {
        // A new control transfer replaces the open one of its address.
        std::vector<std::size_t>& control = open.Of(added.address, 0, 0);
        for (std::size_t o = 0; o < control.size(); ++o) {
          if ((items_[control[o]].type & 3) == 0) {
            control.erase(control.begin() + static_cast<long>(o));
            break;
          }
        }
        open.Of(added.address, added.endpoint, OpenTransfers::ClassOf(added)).push_back(items_.size() - 1);
      } else if (!(added.flags & 0x10)) {
        open.Of(added.address, added.endpoint, OpenTransfers::ClassOf(added)).push_back(items_.size() - 1);
      }
    } else {
      // Control transfers take a transaction of either direction; the
      // others only one of their own. Both lists are walked together in
      // the order the transfers were opened.
      std::vector<std::size_t>& control = open.Of(t.address, t.endpoint & 0x0F, 0);
      std::vector<std::size_t>& directed = open.Of(t.address, t.endpoint & 0x0F, t.TokenKind() == 2 ? 1 : 2);
      std::size_t c = 0, d = 0;
      while (c < control.size() || d < directed.size()) {
        const bool fromControl = d >= directed.size() || (c < control.size() && control[c] < directed[d]);
        std::vector<std::size_t>& list = fromControl ? control : directed;
        std::size_t& at = fromControl ? c : d;
        CDecodedItem& x = items_[list[at]];
        if (AddTransaction(x, t, true) && (x.flags & 0x10)) {
          list.erase(list.begin() + static_cast<long>(at));
          break;
        }
        ++at;
      }
    }
  }
  return static_cast<int>(items_.size());
}

std::int64_t CDecodedItemList::FirstPacket(std::size_t i) const {
  if (i >= items_.size() || items_[i].values.empty()) return -1;
  const std::uint32_t v = items_[i].values[0] & 0xFFFFFF;
  if (kind_ == 1) return v;
  return lower_ ? lower_->FirstPacket(v) : -1;
}

std::vector<std::uint32_t> CDecodedItemList::Packets(std::size_t i) const {
  std::vector<std::uint32_t> packets;
  if (i >= items_.size()) return packets;
  for (std::uint32_t v : items_[i].values) {
    if (kind_ == 1) {
      packets.push_back(v & 0xFFFFFF);
    } else if (lower_) {
      const auto more = lower_->Packets(v & 0xFFFFFF);
      packets.insert(packets.end(), more.begin(), more.end());
    }
  }
  return packets;
}

int CDecodedItemList::Save(platform::File& file, std::uint64_t offset) {
  std::vector<std::uint32_t> words(kHeaderWords, 0);
  std::uint32_t total = 0;
  for (const CDecodedItem& item : items_) {
    const std::uint32_t n = static_cast<std::uint32_t>(item.values.size());
    const std::uint32_t headerWords = kind_ == 2 ? 2 : 1;
    std::uint32_t w0 = (n < 15 ? n : 15) | (headerWords << 4) | ((item.flags & 0x04) ? 0x80u : 0u) |
                       (static_cast<std::uint32_t>(kind_) << 8) | (static_cast<std::uint32_t>(item.flags & 0xF0) << 8);
    if (kind_ == 1) {
      w0 |= static_cast<std::uint32_t>(item.TokenKind()) << 10;
      w0 |= static_cast<std::uint32_t>(item.address) << 16 | static_cast<std::uint32_t>(item.endpoint) << 24;
    } else {
      w0 |= static_cast<std::uint32_t>(item.type & 3) << 10;
      w0 |= static_cast<std::uint32_t>((item.address & 0x7F) | (item.type & 0x80)) << 16;
      w0 |= static_cast<std::uint32_t>(item.endpoint & 0x0F) << 24;
    }
    words.push_back(w0);
    if (kind_ == 2) words.push_back(static_cast<std::uint32_t>(item.byteCount));
    if (n >= 15) words.push_back(n);
    words.insert(words.end(), item.values.begin(), item.values.end());
    total += n;
  }
  std::uint8_t header[40] = {};
  std::memcpy(header, kBlockMagic, 12);
  header[12] = 2;
  header[13] = static_cast<std::uint8_t>(kind_);
  header[14] = kHeaderWords;
  const std::uint32_t count = static_cast<std::uint32_t>(items_.size());
  const std::uint32_t size = static_cast<std::uint32_t>(words.size());
  std::memcpy(header + 16, &count, 4);
  std::memcpy(header + 20, &size, 4);
  std::memcpy(header + 24, &total, 4);
  std::memcpy(words.data(), header, 40);
  file.WriteAt(offset, words.data(), size * 4);
  const std::uint32_t at = static_cast<std::uint32_t>(offset);
  file.WriteAt(kind_ == 1 ? 46 : 50, &at, 4);
  blockEnd_ = offset + size * 4ull;
  file.Seek(static_cast<std::int64_t>(blockEnd_), platform::File::begin);
  return static_cast<int>(size);
}

bool CDecodedItemList::Load(platform::File& file, std::uint64_t offset, bool keepHidden, const std::uint8_t* marks) {
  items_.clear();
  std::uint8_t header[40];
  if (file.ReadAt(offset, header, 40) != 40 || std::memcmp(header, kBlockMagic, 12) != 0) return false;
  const int kind = static_cast<std::int8_t>(header[13]);
  if (kind != 1 && kind != 2) return false;
  if (kind == 2 && !lower_) return false;
  std::uint32_t count = 0, size = 0;
  std::memcpy(&count, header + 16, 4);
  std::memcpy(&size, header + 20, 4);
  const std::uint16_t headerWords = static_cast<std::uint16_t>(header[14] | (header[15] << 8));
  const std::uint64_t length = file.GetLength();
  // Every count and size is checked against the file before use.
  if (size < headerWords || offset + size * 4ull > length || count > size) return false;
  std::vector<std::uint32_t> words(size - headerWords);
  if (!words.empty() &&
      file.ReadAt(offset + headerWords * 4ull, words.data(), static_cast<std::uint32_t>(words.size() * 4)) != words.size() * 4)
    return false;
  kind_ = kind;
  blockEnd_ = offset + size * 4ull;
  remap_.assign(count, -1);
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at >= words.size()) break;
    const std::uint32_t w0 = words[at];
    const std::uint32_t h = (w0 >> 4) & 7;
    std::uint32_t n = w0 & 0xF;
    if (h == 0 || at + h > words.size()) break;
    std::size_t values = at + h;
    if (n == 15) {
      if (values >= words.size()) break;
      n = words[values++];
    }
    if (values + n > words.size()) break;
    CDecodedItem item;
    item.kind = kind;
    item.flags = static_cast<std::uint8_t>(((w0 >> 8) & 0xF0) | ((w0 & 0x80) ? 0x04 : 0));
    item.address = static_cast<std::uint8_t>((w0 >> 16) & 0x7F);
    if (kind == 1) {
      item.flags |= static_cast<std::uint8_t>((w0 >> 10) & 3);
      item.endpoint = static_cast<std::uint8_t>(w0 >> 24);
      if (item.endpoint == 255) item.address = 255;
    } else {
      item.type = static_cast<std::uint8_t>(((w0 >> 10) & 3) | ((w0 >> 16) & 0x80));
      item.endpoint = static_cast<std::uint8_t>((w0 >> 24) & 0x0F);
      item.byteCount = h > 1 ? static_cast<std::int32_t>(words[at + 1]) : 0;
    }
    bool keep = true;
    for (std::size_t v = values; v < values + n; ++v) {
      std::uint32_t value = words[v];
      if (kind == 2) {
        const std::uint32_t saved = value & 0xFFFFFF;
        const std::int32_t r = saved < lower_->remap_.size() ? lower_->remap_[saved] : static_cast<std::int32_t>(saved);
        if (v == values && r < 0 && !keepHidden) keep = false;
        if (r < 0) continue;
        value = (value & 0xFF000000u) | static_cast<std::uint32_t>(r);
      } else if (!keepHidden && marks && (value & kClassMask) == kClassToken) {
        const std::uint32_t packet = value & 0xFFFFFF;
        if (packet < doc_.GetPacketCount() && (marks[packet] & vf::kHidden) && item.values.empty()) keep = false;
      }
      item.values.push_back(value);
    }
    at = values + n;
    if (!keep) continue;
    item.index = static_cast<int>(items_.size());
    remap_[i] = item.index;
    items_.push_back(std::move(item));
  }
  return true;
}

}  // namespace legacy
