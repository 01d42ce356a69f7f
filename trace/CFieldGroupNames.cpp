/*
 * Looks up field groups by id in two tables that each object copies from constants, so flags set
 * in one object don't show in another. The accessors share Find, which picks the table by id
 * range; an id it can't find reads as empty, 0 or false, and setting or clearing its flag does
 * nothing. The level name is read only during construction, so the active level descriptor must be
 * set up before, and a later change doesn't reach the table.
 */
#include "trace/CFieldGroupNames.h"

#include <cstdio>

#include "trace/CLevelDescriptor.h"

namespace {

// Groups of every product, all under the unnamed group 100.
const FieldGroupEntry kCommonGroups[] = {
    {100, "", 0, 0, 0},      {101, "Data", 100, 0, 0}, {102, "Packets", 100, 0, 0},
    {103, "CRC", 100, 0, 0}, {104, "Time", 100, 0, 0}, {105, "Other", 100, 0, 0},
};

// The USB groups, under the unnamed group 1000.
const FieldGroupEntry kUsbGroups[] = {
    {1000, "", 0, 0, 0},
    {1001, "Packet Fields", 1000, 0, 0},
    {1002, "PID Types", 1001, 0, 0},
    {1003, "Bus Conditions", 1000, 0, 0},
    {1004, "Speed", 1000, 0, 0},
    {1005, "Frames", 1000, 0, 0},
    {1006, "Token Addressing", 1001, 0, 0},
    {1007, "Pkt Begin/End", 1000, 0, 0},
    {1008, "Split Parameters", 1001, 0, 0},
    {1009, "Transaction Fields", 1000, 0, 0},
    {1010, "Split Trans Fields", 1000, 0, 0},
    {1011, "Transfer Fields", 1000, 0, 0},
    {1012, "On-The-Go", 1000, 0, 0},
    {1013, "Generator", 1000, 0, 0},
};

constexpr std::size_t kMaxNameLength = 35;

}  // namespace

CFieldGroupNames::CFieldGroupNames(std::span<const FieldGroupEntry> entries, std::uint32_t firstId,
                                   std::uint32_t lastId)
    : firstId_(firstId), lastId_(lastId), common_(std::begin(kCommonGroups), std::end(kCommonGroups)),
      entries_(entries.begin(), entries.end()) {
  char name[64];
  std::snprintf(name, sizeof name, "%ss", GetActiveLevelDescriptor().GetLevelName(0).c_str());
  std::string packets = name;
  // The cut comes after the "s" is added, so a level name of 35 or more characters loses the "s".
  if (packets.size() > kMaxNameLength) packets.resize(kMaxNameLength);
  for (auto& entry : common_) {
    if (entry.id == kPacketsGroupId) entry.name = packets;
  }
}

const FieldGroupEntry* CFieldGroupNames::Find(std::uint32_t id) const {
  const std::vector<FieldGroupEntry>* table = nullptr;
  // The common range is tested first: a product range that overlapped 100-105 would have those ids
  // hidden. An id inside a range but without an entry ends as null too.
  if (id >= kFirstCommonId && id <= kLastCommonId) {
    table = &common_;
  } else if (id >= firstId_ && id <= lastId_) {
    table = &entries_;
  } else {
    return nullptr;
  }
  for (const auto& entry : *table) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

FieldGroupEntry* CFieldGroupNames::Find(std::uint32_t id) {
  // The cast only takes off the const added for the call; the tables belong to a non-const object
  // here.
  return const_cast<FieldGroupEntry*>(static_cast<const CFieldGroupNames*>(this)->Find(id));
}

std::string CFieldGroupNames::GetName(std::uint32_t id) const {
  const FieldGroupEntry* entry = Find(id);
  return entry ? entry->name : std::string();
}

std::uint32_t CFieldGroupNames::GetParent(std::uint32_t id) const {
  const FieldGroupEntry* entry = Find(id);
  // A climb through the parents ends at 0: 1002, 1001, 1000, 0. An unknown id gives 0 as well.
  return entry ? entry->parent : 0;
}

std::uint32_t CFieldGroupNames::GetValue(std::uint32_t id) const {
  const FieldGroupEntry* entry = Find(id);
  return entry ? entry->value : 0;
}

bool CFieldGroupNames::IsFlagSet(std::uint32_t id) const {
  const FieldGroupEntry* entry = Find(id);
  return entry && (entry->flags & 1u);
}

void CFieldGroupNames::SetFlag(std::uint32_t id) {
  if (FieldGroupEntry* entry = Find(id)) entry->flags |= 1u;
}

void CFieldGroupNames::ClearFlag(std::uint32_t id) {
  if (FieldGroupEntry* entry = Find(id)) entry->flags &= ~1u;
}

CUsbFieldGroupNames::CUsbFieldGroupNames() : CFieldGroupNames(kUsbGroups, kFirstId, kLastId) {}
