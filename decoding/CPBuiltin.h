// The built-in functions of the script language and their registry. Each
// built-in is one object made during static initialisation; the registry
// is filled then and only read afterwards (any thread).
#pragma once

#include <string>

#include "decoding/CPNode.h"

class CPBuiltin : public CPFunction {
 public:
  explicit CPBuiltin(const std::string& name) : CPFunction(name, Builtin{}) {}
  CPValue Call(const CPValue& arguments) override = 0;
  // Enters this object into the registry under its name (replacing an
  // entry of the same name).
  void Register();
  // The built-in of that name, or null.
  static CPFunction* Find(const std::string& name);
};
