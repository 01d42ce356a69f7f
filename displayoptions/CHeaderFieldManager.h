// Header-field layouts: which fields the header of a row kind shows and in
// which order, one set per header kind that the application's registry gives
// default fields. A stored layout is used only while the registry's layout
// signature of its kind is unchanged. Changed on the user-interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "displayoptions/DisplayOptionsServices.h"
#include "platform/core/Archive.h"

class CHeaderFieldManager;

class CHeaderFieldSet : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CHeaderFieldSet)

 public:
  static constexpr std::int32_t kHidden = 3;

  CHeaderFieldSet() = default;
  CHeaderFieldSet(std::int32_t kind, CHeaderFieldManager* owner) : Kind(kind), Owner(owner) {}

  void Serialize(platform::Archive& ar) override;
  virtual void CopyFrom(const CHeaderFieldSet& other);
  virtual void ResetToDefaults();

  HeaderFieldEntry* FindField(std::int32_t fieldId);
  // The nearest entry after (before, when backwards) index whose state is not
  // hidden; index itself when there is none.
  int FindNextShownField(bool backwards, int index) const;
  // Moves a field one place (or, over hidden fields, past them).
  void MoveField(bool up, int index, bool overHidden);

  // A cursor over all entries or over the shown ones.
  class Cursor {
   public:
    Cursor(const CHeaderFieldSet* set, bool shownOnly);
    void Next();
    bool IsValid() const;
    std::int32_t FieldId() const;  // 100 for an absent cursor

   private:
    const CHeaderFieldSet* set_;
    bool shownOnly_;
    int position_ = 0;
  };

  std::vector<HeaderFieldEntry> Entries;  // sorted by order
  std::int32_t Kind = 0;                   // index of the kind in the registry
  CHeaderFieldManager* Owner = nullptr;

 private:
  void SwapWithNeighbour(bool up, int index);
};

class CHeaderFieldManager : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CHeaderFieldManager)

 public:
  CHeaderFieldManager();  // one set per registry kind with defaults
  CHeaderFieldManager(const CHeaderFieldManager&) = delete;
  CHeaderFieldManager& operator=(const CHeaderFieldManager&) = delete;

  void Serialize(platform::Archive& ar) override;
  virtual void CopyFrom(const CHeaderFieldManager& other);
  CHeaderFieldSet* FindSet(std::int32_t kind) const;

  std::vector<std::unique_ptr<CHeaderFieldSet>> Sets;
};
