// The adapter server's rules that need no bus: its command-line switches,
// the allow-list that turns a client's class identity into a bus service,
// the bridge command that reaches another machine's session bus, who may
// call, and the quiet interval after which the server ends. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace adapter {

inline constexpr const char kProgramName[] = "ZEDAAnalyzerAdapter";
inline constexpr const char kAnalyzerAdapterService[] = "ZEDA.AnalyzerAdapter";
inline constexpr const char kVSEngineAdapterService[] = "ZEDA.VSEngineAdapter";
inline constexpr const char kAnalyzerAdapterPath[] = "/AnalyzerAdapter";
inline constexpr const char kVSEngineAdapterPath[] = "/VSEngineAdapter";
inline constexpr const char kAnalyzerEvents[] = "ZEDA._IAnalyzerEvents";
inline constexpr const char kVScriptEngineEvents[] = "ZEDA._IVScriptEngineEvents";
// The event interfaces' identities, as GetGUID(1) answers them.
inline constexpr const char kAnalyzerEventsId[] = "{0D48A921-9405-11D4-B0B7-0020188D8241}";
inline constexpr const char kVScriptEngineEventsId[] = "{E728AC14-E3E0-4559-BA3E-A643A694777A}";
// The analyzer program's automation class.
inline constexpr const char kAnalyzerClassId[] = "0D48A820-9405-11D4-B0B7-0020188D8241";

// Result codes the adapter answers with.
inline constexpr std::uint32_t kE_INVALIDARG = 0x80070057;
inline constexpr std::uint32_t kE_POINTER = 0x80004003;
inline constexpr std::uint32_t kE_FAIL = 0x80004005;
inline constexpr std::uint32_t kE_ACCESSDENIED = 0x80070005;
inline constexpr std::uint32_t kCO_E_CLASSSTRING = 0x800401F3;
inline constexpr std::uint32_t kREGDB_E_CLASSNOTREG = 0x80040154;
inline constexpr std::uint32_t kRPC_S_SERVER_UNAVAILABLE = 0x800706BA;
inline constexpr std::uint32_t kCONNECT_E_NOCONNECTION = 0x80040200;
// "ZEDA.Error.H%08X".
std::string ErrorName(std::uint32_t code);

// The two adapter classes.
enum class AdapterKind { Analyzer, VSEngine };
const char* EventInterfaceOf(AdapterKind kind);
const char* EventInterfaceIdOf(AdapterKind kind);

// What the command line asks for.
enum class Action { Register, Unregister, Serve, RemoteAccessThenRegister };
// The arguments form one command line; each "-" or "/" in it starts a
// candidate that runs to the end of the line, and a candidate equal to a
// switch name (any case) is that switch: so only the last item on the line
// can be one. None: register.
Action ParseSwitches(const std::vector<std::string>& arguments);

// A class the adapter may create objects of: the bus service that serves
// it and the object path of its class factory.
struct AllowedClass {
  std::string service;
  std::string factoryPath;
};

// The allow-list: the analyzer programs (edition A, edition B and its
// card-bus variants; the class id names edition A's service), and the
// verification-script engine named in the settings.
class ClassAllowList {
 public:
  // The analyzer programs only.
  ClassAllowList();
  // Adds the engine: its service, class id (no braces) and factory path.
  void AddEngine(const std::string& service, const std::string& classId, const std::string& factoryPath);
  // From the adapter's settings: "ScriptEngine" "Service", "ClassId",
  // "FactoryPath" (default "/VScriptEngine").
  static ClassAllowList FromSettings();

  // Resolves a client's class identity: a service name or an analyzer's
  // program identifier (its version-independent and versioned forms, "ZEDA.UsbVantix"
  // and "ZEDA.UsbVantix.1"; names compared without regard to case), or
  // "clsid:" (any case) followed by a class id without braces. 0 with the class, else the
  // code: E_INVALIDARG (empty), CO_E_CLASSSTRING (a malformed class id),
  // REGDB_E_CLASSNOTREG (not on the list).
  std::uint32_t Resolve(const std::string& classId, AllowedClass& out) const;
  // Whether a service is one of the list's.
  bool IsAllowedService(const std::string& service) const;

 private:
  struct Entry {
    std::string service;
    std::string classId;  // upper case, no braces; may be empty
    std::string factoryPath;
    std::string versionedId;  // the program identifier with its version; may be empty
  };
  std::vector<Entry> entries_;
};

// A host name as a client may give it: letters, digits, ".", "-", "_",
// ":" and one "@" (a login), not starting with "-".
bool IsValidHostName(const std::string& host);
// The bridge command for a host: the setting's words, with a word "%h"
// replaced by the host (one argument, never split or handed to a shell).
// Default "ssh -xT -- %h systemd-stdio-bridge --user".
std::vector<std::string> BridgeCommand(const std::string& setting, const std::string& host);
// The D-Bus address that runs the command as the bus transport
// ("unixexec:path=...,argv0=...,argv1=...").
std::string BridgeAddress(const std::vector<std::string>& command);
// The "Remote" "BridgeCommand" setting, or the default.
std::string BridgeSetting();

// Who may call the adapter: its own user, and with remote access enabled
// the logins listed in its settings ("RemoteAccess" "Enabled",
// "AllowedUsers"), as the analyzer program checks its callers.
struct AdapterCallerPolicy {
  std::uint32_t ownUid = 0;
  bool remoteEnabled = false;
  std::set<std::string> allowedUsers;
  bool Allows(std::uint32_t uid) const;
  static AdapterCallerPolicy FromSettings();
};

// The server's life after its last object: it ends when an interval of
// 5000 ms passes with no object alive and no new object made meanwhile.
// Times in milliseconds of any monotonic clock (tests drive their own).
class IdleMonitor {
 public:
  static constexpr std::int64_t kQuietMs = 5000;
  // The number of live objects changed at `now`.
  void CountChanged(int count, std::int64_t now);
  // Whether the server should end at `now`.
  bool ShouldEnd(std::int64_t now) const;
  // When the quiet interval ends (none while objects live or before the
  // first fall to zero).
  std::optional<std::int64_t> Deadline() const;

 private:
  int count_ = 0;
  std::optional<std::int64_t> lastZero_;
};

}  // namespace adapter
