// The navigator model of a trace document: panes of 3000 columns, each
// column a mask of the event groups present there, with the groups' colours
// and priorities. Built on the document's job thread on a copy and swapped
// in under the model's own lock (taken inside the document's file lock,
// never the other way round); drawn by the navigator on the user-interface
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/core/Sync.h"
#include "platform/core/Types.h"

namespace platform {
class File;
}
class CDisplayOptions;

class CNavGroup {
 public:
  CNavGroup(int colorId, int priority, std::string name)
      : colorId(colorId), priority(priority), name(std::move(name)) {}
  int colorId;
  int priority;
  std::string name;
  COLORREF color = 0;
};

class CNavPane {
 public:
  static constexpr int kColumns = 3000;
  CNavPane(std::string name, int value, std::string description, bool shown);

  void SetGroup(int id, std::unique_ptr<CNavGroup> group);
  CNavGroup* FindGroup(int id);
  const std::map<int, std::unique_ptr<CNavGroup>>& Groups() const { return groups_; }
  std::unique_ptr<CNavPane> Clone() const;

  std::string name;
  int value;
  std::string description;
  bool shown;
  std::array<std::uint32_t, kColumns> columns{};  // bit n: group n present

 private:
  friend class CNavModel;
  std::map<int, std::unique_ptr<CNavGroup>> groups_;
};

class CNavModel {
 public:
  static constexpr std::uint32_t kBlockVersion = 2;

  CNavModel() = default;
  virtual ~CNavModel() = default;
  // An empty model of the same kind.
  virtual std::unique_ptr<CNavModel> CreateEmpty() const { return std::make_unique<CNavModel>(); }
  // Copies the panes of another model into this one.
  void CopyFrom(const CNavModel& other);

  CNavPane* FindPane(int key);
  // Replaces (and deletes) the pane under the key.
  void SetPane(int key, std::unique_ptr<CNavPane> pane);
  const std::map<int, std::unique_ptr<CNavPane>>& Panes() const { return panes_; }
  // Pane shown flags and group priorities from the profile section "Navigator".
  void LoadPriorities();
  // The colour of each group by its colour id (none without options).
  void ApplyColors(const CDisplayOptions* options);

  // Navigator block: u32 version 2, u32 pane count, then per pane its key,
  // name, value, description, shown flag, columns and groups. The caller
  // holds Lock() around it. Throws platform::FileException.
  void Save(platform::File& file) const;
  // Nothing below 8 bytes; stops after the version word when it is above 10.
  void Load(platform::File& file, std::uint32_t length);

  platform::RecursiveLock& Lock() { return lock_; }

 private:
  std::map<int, std::unique_ptr<CNavPane>> panes_;
  platform::RecursiveLock lock_;
};
