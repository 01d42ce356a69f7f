// How many bytes a folded data block shows per line, from the block's length
// and the view's scale: a table of (threshold, value) steps, adapted to the
// lines that fit by shifting values to neighbouring steps. Used on the
// user-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/core/Archive.h"

class CStepFunction : public platform::Serializable {
  PLATFORM_DECLARE_SERIAL(CStepFunction)

 public:
  CStepFunction() = default;
  // count pairs (threshold, value) given as thresholds[i], values[i].
  CStepFunction(int count, const std::int32_t* thresholds, const std::int32_t* values);
  CStepFunction(const CStepFunction& other) = default;
  CStepFunction& operator=(const CStepFunction& other) = default;

  // The program's standard table (9 steps), built once.
  static const CStepFunction& Standard();

  void Serialize(platform::Archive& ar) override;
  int StepIndex(std::int64_t length, double scale) const;
  double ValueAt(std::int64_t length, double scale) const;
  void FitToRange(std::int64_t length, double minimum, double maximum, double scale);

  int Count() const { return static_cast<int>(Thresholds.size()); }

  std::vector<std::int32_t> Thresholds, Values;            // the current table
  std::vector<std::int32_t> SavedThresholds, SavedValues;  // as loaded or built
};
