// The navigator model of a trace document: panes (strips) of 3000 samples,
// each sample a mask of the event groups found in its part of the trace,
// with the groups' colours and priorities. Filled on the document's job
// thread on a copy and copied in under the model's own lock (taken inside
// the document's file lock, never the other way round); read and changed
// by the navigator and its legend dialog under the same lock. The stored
// form is the navigator block (trace/NavigatorBlock.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Sync.h"
#include "platform/core/Types.h"

namespace platform {
class File;
}
namespace navblock {
struct Pane;
}
class CDisplayOptions;

class CNavGroup {
 public:
  static constexpr COLORREF kNoColor = 0xFFFFFFFFu;
  // Switched-off groups keep their priority minus this (and are below -1).
  static constexpr int kSwitchedOff = 1000;

  // A group made for reading: every number -1, no name.
  CNavGroup() = default;
  CNavGroup(int colorId, int priority, std::optional<std::string> name)
      : colorId(colorId), priority(priority), defaultPriority(priority), name(std::move(name)) {}
  void ResetPriority() { priority = defaultPriority; }
  // Copies the group; the default priority becomes the source's priority.
  void CopyFrom(const CNavGroup& other);
  bool IsSwitchedOff() const { return priority < -1; }

  int colorId = -1;
  COLORREF color = kNoColor;
  int priority = -1;
  int defaultPriority = -1;
  std::optional<std::string> name;
};

class CNavPane {
 public:
  static constexpr int kSamples = 3000;

  // A pane made for reading: no name, value -1, shown.
  CNavPane() = default;
  CNavPane(std::string name, int value, std::optional<std::string> description, bool shown);

  CNavGroup* FindGroup(int id);
  const CNavGroup* FindGroup(int id) const;
  // Stores the group under the id (0..31), replacing an existing one.
  void SetGroup(int id, std::unique_ptr<CNavGroup> group);
  // The default priority of an existing group; null when there is none.
  CNavGroup* SetDefaultPriority(int id, int priority);
  void ResetShown() { shown = defaultShown; }
  void CopyFrom(const CNavPane& other);
  const std::map<int, std::unique_ptr<CNavGroup>>& Groups() const { return groups_; }

  // The sample that the record index of count records falls in, to the
  // nearest sample but never past the last one; -1 without records.
  static int SampleOf(std::int64_t index, std::int64_t count);

  // Reduces the sample masks to count pixels (at most kSamples).
  void ResampleToPixels(int count);
  int PixelCount() const { return pixelCount_; }
  std::uint32_t PixelMask(int i) const { return pixels_[i]; }
  // The group drawn for a mask: the highest priority among the set groups
  // that are not switched off, ties to the lowest id; null when none.
  const CNavGroup* DrawnGroup(std::uint32_t mask) const;

  std::string name;
  int value = -1;
  std::optional<std::string> description;
  bool shown = true;
  bool defaultShown = true;
  std::array<std::uint32_t, kSamples> samples{};  // bit g: group g present

 private:
  friend class CNavModel;
  std::map<int, std::unique_ptr<CNavGroup>> groups_;
  std::array<std::uint32_t, kSamples> pixels_{};
  int pixelCount_ = 0;
};

class CNavModel {
 public:
  CNavModel() = default;
  virtual ~CNavModel() = default;

  // Reads a navigator block of length bytes from the file's position. A
  // block shorter than 8 bytes or of a version above 10 leaves the panes.
  virtual void Load(platform::File& file, std::uint32_t length);
  // Writes the block; the caller holds Lock(). Throws platform::FileException.
  virtual void Save(platform::File& file);
  // Copies version, panes and saved flag (panes only here stay).
  virtual void CopyFrom(const CNavModel& other);
  virtual int GetVersion() const { return 2; }
  virtual std::unique_ptr<CNavModel> CreateEmpty() const { return std::make_unique<CNavModel>(); }

  // The bytes of the block, and the model read from them (same rules as Load).
  std::vector<std::uint8_t> SaveToBytes();
  void LoadFromBytes(const std::uint8_t* data, std::size_t size);

  CNavPane* FindPane(int key);
  const CNavPane* FindPane(int key) const;
  // Stores the pane under the key, replacing (and deleting) an existing one.
  void SetPane(int key, std::unique_ptr<CNavPane> pane);
  const std::map<int, std::unique_ptr<CNavPane>>& Panes() const { return panes_; }
  int ShownPaneCount() const;

  // Every group's colour from the display options' colour groups; a change
  // clears the saved flag.
  void ApplyColors(const CDisplayOptions* options);
  void ResetToDefaults();
  // The user's defaults for new recordings, profile section "Navigator".
  void SavePriorities() const;
  void LoadPriorities();

  int version = 2;
  bool saved = true;
  platform::RecursiveLock& Lock() { return lock_; }

 private:
  std::map<int, std::unique_ptr<CNavPane>> panes_;
  platform::RecursiveLock lock_;
};
