// The per-thread state of the script interpreter and the stack that
// script work runs on. Internal to the decoding library.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "decoding/CPValue.h"

class CParser;
class CPFunction;
class CPNode;

struct ScriptThreadState {
  CPFunction* currentFunction = nullptr;
  CParser* currentParser = nullptr;
  CPNode* parentless = nullptr;  // head of the set of parentless nodes
  std::uint32_t callDepth = 0;
  bool returnFlag = false;
  // The bit reader of the built-ins.
  CPValue bitData;
  CPValue bitLabel;
  std::int32_t bitOffset = 0;
  // Lowest stack address that script work may reach on this thread (null:
  // not on a script stack yet).
  const char* stackLimit = nullptr;
};

// The state of the calling thread.
ScriptThreadState& ScriptThread();

// Runs work on a stack large enough for the call-depth limit and the
// deepest tree the parser accepts: on this thread's own stack when it has
// room, else on a private stack of this thread that it switches to in
// place. Nested use runs work directly. Exceptions reach the caller.
void RunOnScriptStack(const std::function<void()>& work);

// True when the stack of the running script work is nearly used up.
inline bool ScriptStackLow() {
  char probe;
  const char* limit = ScriptThread().stackLimit;
  return limit && &probe < limit;
}

// The texts of the stack-depth and out-of-memory run errors.
extern const char kStackDepthError[];
extern const char kOutOfMemoryError[];
