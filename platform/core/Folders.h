// The program's folders: the installed read-only data folder, the writable
// user data folder and the program's own folder. Any thread.
#pragma once

#include <string>

namespace platform {

// Names the running program ("USBVantix", "UsbQuorbel", ...); sets the
// profile files and data folders that follow. Call once at start-up, before
// anything reads settings. Tests may call it again with another name.
void InitProgram(const std::string& programName);
const std::string& ProgramName();

// The installed data folder: $ZEDA_DATA_DIR when set; else
// <executable folder>/../share/<program>/ when it exists; else the source
// tree's data/ folder (running from the build tree). Trailing '/'.
std::string InstalledDataFolder();
// The user data folder $XDG_DATA_HOME/ZEDA/<program>/ (default
// ~/.local/share), created on demand. Trailing '/'.
std::string UserDataFolder();
// The folder of the running executable, trailing '/'.
std::string ProgramFolder();
// A folder of this user's alone for locks, sockets and short-lived files,
// trailing '/': $XDG_RUNTIME_DIR when it is one; its folder ZEDA/ (mode
// 0700) when it is the user's but others may enter it; else <temporary
// folder>/ZEDA-<uid>/ (made with mode 0700, used only when it is a real
// folder of this user that nobody else may enter); else
// <cache folder>/ZEDA-runtime/. Empty when none can be had.
std::string RuntimeFolder();
// The profile folder $XDG_CONFIG_HOME/ZEDA/<program>/, trailing '/'.
std::string ConfigFolder();

// A data file by name: the user folder's copy first, then the installed one;
// empty when neither exists.
std::string FindDataFile(const std::string& name);
// Where a data file of that name is written (the user folder).
std::string UserDataPath(const std::string& name);

}  // namespace platform
