// What the quantity of a graph axis is: an id that builders name, a name
// shown as the axis title and the unit scales by which labels are divided
// (the first is the base unit). Producers make them and register them with
// a graph frame, which owns them. User-interface thread.
#pragma once

#include <string>
#include <vector>

struct UnitScale {
  int factor = 0;
  std::string unit;
  UnitScale() = default;
  UnitScale(int f, std::string u) : factor(f), unit(std::move(u)) {}
};

class CGraphValueType {
 public:
  CGraphValueType(int id, std::string name) : id_(id), name_(std::move(name)) {}
  virtual ~CGraphValueType() = default;

  int AddUnit(int factor, const std::string& unit) {
    units_.emplace_back(factor, unit);
    return 1;
  }
  void AddUnitScale(const UnitScale& scale) { units_.push_back(scale); }
  // A label value as text (FormatNumber).
  virtual std::string Format(double value) const;

  int GetId() const { return id_; }
  const std::string& GetName() const { return name_; }
  const std::vector<UnitScale>& GetUnits() const { return units_; }

 private:
  std::vector<UnitScale> units_;
  int id_;
  std::string name_;
};
