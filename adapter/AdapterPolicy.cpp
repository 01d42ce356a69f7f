/*
 * Turns text from the command line, the settings and clients into decisions, with no bus call of
 * its own. Resolve maps a class identity to a service and a factory path, while BridgeCommand and
 * then BridgeAddress turn a host name into an address the D-Bus library can open. Neither of those
 * two checks the host, so IsValidHostName has to be asked first. AdapterCallerPolicy judges a uid
 * by the settings its FromSettings read. IdleMonitor has no clock or timer: its caller reports the
 * object count with the time and arranges its own wake-up.
 */
#include "adapter/AdapterPolicy.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

#include "platform/core/Profile.h"

namespace adapter {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// 8-4-4-4-12 hexadecimal digits.
bool IsClassIdText(const std::string& text) {
  // The 32 digits and 4 dashes make 36 characters, so with the length settled the dashes can only
  // stand at 8, 13, 18 and 23.
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

std::string LoginOf(std::uint32_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // A uid without an entry gives 0 and a null result, so both are tested; either failure returns
  // an empty login, which Allows refuses. The name lies in the local buffer and is copied into the
  // returned string before that goes.
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) return {};
  return found->pw_name;
}

}  // namespace

std::string ErrorName(std::uint32_t code) {
  char buffer[32];
  // The prefix takes 12 characters, the digits 8 and the end mark 1, so 21 of the 32 bytes are
  // used. kE_FAIL gives "ZEDA.Error.H80004005".
  std::snprintf(buffer, sizeof buffer, "ZEDA.Error.H%08X", static_cast<unsigned>(code));
  return buffer;
}

const char* EventInterfaceOf(AdapterKind kind) {
  return kind == AdapterKind::Analyzer ? kAnalyzerEvents : kVScriptEngineEvents;
}

const char* EventInterfaceIdOf(AdapterKind kind) {
  return kind == AdapterKind::Analyzer ? kAnalyzerEventsId : kVScriptEngineEventsId;
}

Action ParseSwitches(const std::vector<std::string>& arguments) {
  // The command line as one text, its arguments joined by blanks.
  std::string line;
  for (const std::string& argument : arguments) line += (line.empty() ? "" : " ") + argument;
  // Every "-" or "/" starts a candidate that runs to the end of the line,
  // so a switch is recognised only as the last item on the line (where
  // the session bus puts "-Automation" when it starts the server).
  for (std::size_t at = line.find_first_of("-/"); at != std::string::npos; at = line.find_first_of("-/", at + 1)) {
    // With "-UnregServer -Automation" the first candidate is "unregserver -automation", which
    // equals no switch; the second is "automation" and gives Serve.
    const std::string name = Lower(line.substr(at + 1));
    if (name == "unregserver") return Action::Unregister;
    if (name == "embedding" || name == "automation") return Action::Serve;
    if (name == "eblrmtaccs") return Action::RemoteAccessThenRegister;
  }
  return Action::Register;
}

ClassAllowList::ClassAllowList() {
  // The analyzer programs register their program identifiers with the
  // version "1"; the version-independent ones differ from the services
  // only in case.
  entries_.push_back({"ZEDA.USBVantix", kAnalyzerClassId, "/Analyzer", "ZEDA.UsbVantix.1"});
  // An entry with an empty class id can be reached by name only, never through "clsid:".
  entries_.push_back({"ZEDA.UsbQuorbel", "", "/Analyzer", "ZEDA.UsbQuorbel.1"});
  for (const char* edition : {"ZEDA.USBNimbra", "ZEDA.USBNimbraHS"}) {
    entries_.push_back({edition, "", "/Analyzer", ""});
  }
}

void ClassAllowList::AddEngine(const std::string& service, const std::string& classId, const std::string& factoryPath) {
  if (service.empty()) return;
  // A malformed class id does not keep the engine off the list; it is stored as empty. A good one
  // is stored in upper case because Resolve compares it with the upper-cased request.
  entries_.push_back({service, IsClassIdText(classId) ? Upper(classId) : std::string(), factoryPath, ""});
}

ClassAllowList ClassAllowList::FromSettings() {
  ClassAllowList list;
  platform::Profile& profile = platform::Profile::User();
  list.AddEngine(profile.GetString("ScriptEngine", "Service", ""), profile.GetString("ScriptEngine", "ClassId", ""),
                 profile.GetString("ScriptEngine", "FactoryPath", "/VScriptEngine"));
  return list;
}

std::uint32_t ClassAllowList::Resolve(const std::string& classId, AllowedClass& out) const {
  if (classId.empty()) return kE_INVALIDARG;
  if (Lower(classId.substr(0, 6)) == "clsid:") {
    // What follows the six characters of the prefix is taken as it stands, so a blank after the
    // colon already makes the id malformed.
    const std::string id = classId.substr(6);
    // The braces are the adapter's to add: a class id in braces is malformed.
    if (!IsClassIdText(id)) return kCO_E_CLASSSTRING;
    for (const Entry& e : entries_) {
      if (!e.classId.empty() && e.classId == Upper(id)) {
        out = {e.service, e.factoryPath};
        return 0;
      }
    }
    return kREGDB_E_CLASSNOTREG;
  }
  // Program identifiers are names of the registry: case does not count.
  const std::string name = Lower(classId);
  // The first match wins. The constructor's entries stand before any added engine, so an engine
  // that repeats one of their names is answered with the earlier factory path.
  for (const Entry& e : entries_) {
    if (Lower(e.service) == name || (!e.versionedId.empty() && Lower(e.versionedId) == name)) {
      out = {e.service, e.factoryPath};
      return 0;
    }
  }
  return kREGDB_E_CLASSNOTREG;
}

bool ClassAllowList::IsAllowedService(const std::string& service) const {
  // Unlike Resolve this compares exactly, since bus names are case-sensitive.
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.service == service; });
}

bool IsValidHostName(const std::string& host) {
  // The host becomes a word of its own in the bridge command, where a leading dash could be read
  // as an option.
  if (host.empty() || host.size() > 255 || host[0] == '-') return false;
  if (std::count(host.begin(), host.end(), '@') > 1) return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':' || c == '@';
  });
}

std::vector<std::string> BridgeCommand(const std::string& setting, const std::string& host) {
  std::istringstream words(setting);
  std::vector<std::string> out;
  // Only a whole word "%h" is replaced; "user@%h" stays as written. A setting with no words gives
  // an empty command, for which BridgeAddress returns an empty address.
  for (std::string word; words >> word;) out.push_back(word == "%h" ? host : word);
  return out;
}

std::string BridgeAddress(const std::vector<std::string>& command) {
  // Address values escape every byte outside the optionally-escaped set.
  auto escape = [](const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') {
        out += static_cast<char>(c);
      } else {
        char hex[4];
        // "@" becomes "%40". As c is unsigned, two digits are enough, and with the end mark they
        // fill the four bytes exactly.
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  };
  if (command.empty()) return {};
  std::string address = "unixexec:path=" + escape(command[0]);
  // The program is named twice, as the path to run and as argument 0: "ssh -xT" gives
  // "unixexec:path=ssh,argv0=ssh,argv1=-xT".
  for (std::size_t i = 0; i < command.size(); ++i) address += ",argv" + std::to_string(i) + "=" + escape(command[i]);
  return address;
}

std::string BridgeSetting() {
  return platform::Profile::User().GetString("Remote", "BridgeCommand", "ssh -xT -- %h systemd-stdio-bridge --user");
}

bool AdapterCallerPolicy::Allows(std::uint32_t uid) const {
  if (uid == ownUid) return true;
  // The account lookup below is reached only for a foreign uid with remote access on.
  if (!remoteEnabled) return false;
  const std::string login = LoginOf(uid);
  return !login.empty() && allowedUsers.count(login) != 0;
}

AdapterCallerPolicy AdapterCallerPolicy::FromSettings() {
  AdapterCallerPolicy policy;
  policy.ownUid = static_cast<std::uint32_t>(getuid());
  platform::Profile& profile = platform::Profile::User();
  policy.remoteEnabled = profile.GetInt("RemoteAccess", "Enabled", 0) != 0;
  std::string current;
  // The added comma closes the last name, which would otherwise stay in current. Empty pieces are
  // skipped, so "lab1, lab2" gives two names.
  for (char c : profile.GetString("RemoteAccess", "AllowedUsers", "") + ",") {
    if (c == ',' || c == ' ' || c == ';') {
      if (!current.empty()) policy.allowedUsers.insert(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return policy;
}

void IdleMonitor::CountChanged(int count, std::int64_t now) {
  count_ = count;
  if (count == 0) lastZero_ = now;
}

bool IdleMonitor::ShouldEnd(std::int64_t now) const {
  const std::optional<std::int64_t> deadline = Deadline();
  return deadline && now >= *deadline;
}

std::optional<std::int64_t> IdleMonitor::Deadline() const {
  // lastZero_ keeps its old value while objects live, so the count must be tested as well. Before
  // the first fall to zero it is unset, and a server that has had no object yet gets no deadline.
  if (count_ != 0 || !lastZero_) return std::nullopt;
  return *lastZero_ + kQuietMs;
}

}  // namespace adapter
