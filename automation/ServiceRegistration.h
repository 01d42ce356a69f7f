// The server's registration with the session bus: a service activation
// file in the user's "dbus-1/services" folder, so that a client's call
// starts the program ("-Automation"); and the remote-access settings, who
// besides the user may call (clients on other machines reach the user's
// session bus through SSH, never through a port of the program's own).
#pragma once

#include <string>

namespace automation {

// "ZEDA." and the program's name ("ZEDA.USBVantix").
std::string BusName(const std::string& programName);
// $XDG_DATA_HOME/dbus-1/services/<bus name>.service (~/.local/share when
// XDG_DATA_HOME is not set).
std::string ServiceFilePath(const std::string& busName);
// The file's text: the bus name and the program's absolute path with
// "-Automation", after the program's own fixed switches when it needs
// some to start as the product that owns the name.
std::string ServiceFileText(const std::string& busName, const std::string& programPath,
                            const std::string& switches = {});
// Writes the file whole (through a temporary file); false with the reason.
bool WriteServiceFile(const std::string& busName, const std::string& programPath, std::string* error,
                      const std::string& switches = {});
// Removes it; true when it is gone.
bool RemoveServiceFile(const std::string& busName);

// The user's login name.
std::string CurrentLogin();
// Turns remote access on: "RemoteAccess" "Enabled" 1 and "AllowedUsers"
// (the user's login unless a list is already there). The message tells
// what was done or why it failed.
bool EnableRemoteAccess(std::string& message);

}  // namespace automation
