// The host functions that hand a decoding script's results to the program
// (cells, cell blocks, view-field entries, events, verdicts, RGB) and the
// option constants of cell values. Registered once, by the first
// decoder-module registry (or a tool or test that needs them).
#pragma once

void RegisterScriptHostFunctions();
