// The adapter program's work by its switches: registration (both
// activation files), unregistration, remote access, and serving.
#pragma once

#include <string>

#include "adapter/AdapterPolicy.h"

class QCoreApplication;

namespace adapter {

// Writes (or removes) both services' activation files in the user's
// "dbus-1/services" folder; "EblRmtAccs" first turns remote access on in
// the adapter's settings. The exit code: 0, or 1 when a file could not be
// written or removed.
int RunRegistration(Action action, const std::string& programPath);
// Serves on the session bus until the quiet interval ends; the exit code.
int Serve(QCoreApplication& app);

}  // namespace adapter
