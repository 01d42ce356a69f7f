/*
 * Holds one static table of the automation interfaces and derives lookups and D-Bus introspection
 * text from it. FindInterface and FindMethod search the table by exact name, and InterfacesOf puts
 * together the list for one kind of object from such lookups. InterfaceXml turns a list of table
 * entries into XML, and TypeDescriptionXml passes it the whole table. Because the functions hand
 * out pointers into the table, its entries must stay in place and unchanged once built.
 */
#include "automation/AutomationInterfaces.h"

#include <cstdio>
#include <functional>
#include <map>
#include <utility>

namespace automation {

// Code 0x80004005 gives "ZEDA.Error.H80004005". The H is needed because an element of a D-Bus
// error name may not begin with a digit. The text takes 20 characters and its terminator, well
// within the buffer.
std::string ErrorName(std::uint32_t code) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "ZEDA.Error.H%08X", static_cast<unsigned>(code));
  return buffer;
}

const std::vector<InterfaceSpec>& Interfaces() {
  // Built on the first call and kept until the program ends. The order of interfaces and methods
  // here is the order in the XML. A signature lists its arguments without separators: "sii" is a
  // string and two 32-bit integers, "ayi" a byte array and an integer.
  static const std::vector<InterfaceSpec> all = {
      {"ZEDA.IAnalyzer",
       {{"GetVersion", "i", "n", 1},
        {"GetSerialNumber", "", "n", 2},
        {"OpenFile", "s", "o", 3},
        {"StartGeneration", "sii", "", 4},
        {"StopGeneration", "", "", 5},
        {"StartRecording", "s", "", 6},
        {"StopRecording", "i", "", 7},
        {"MakeRecording", "s", "o", 8},
        {"LoadDisplayOptions", "s", "", 9},
        {"GetRecordingOptions", "", "o", 10},
        {"ReservedMethod", "", "", 11}}},
      {"ZEDA.ITrace",
       {{"GetName", "", "s", 1},
        {"ApplyDisplayOptions", "s", "", 2},
        {"Save", "sii", "", 3},
        {"Export", "sii", "", 4},
        {"Close", "", "", 5},
        {"ReportFileInfo", "s", "", 6},
        {"ReportErrorSummary", "s", "", 7},
        {"ReservedMethod", "i", "", 8},
        {"GetPacket", "i", "ayi", 9},
        {"GetPacketsCount", "", "i", 10},
        {"GetTriggerPacketNumber", "", "i", 11},
        {"GetErrors", "i", "o", 12}}},
      {"ZEDA.ITraceErrorList", {{"_NewEnum", "", "au", -4}, {"Item", "i", "i", 0}, {"Count", "", "i", 1}}},
      {"ZEDA.IRecOptions",
       {{"Load", "s", "", 1},
        {"Save", "s", "", 2},
        {"Reset", "", "", 3},
        {"SetMode", "i", "", 4},
        {"SetBufferSize", "i", "", 5},
        {"SetTriggerPosition", "n", "", 6},
        {"SetBeepOnTrigger", "i", "", 7},
        {"SetTruncation", "i", "", 8},
        {"SetAutoMerge", "i", "", 9},
        {"SetSaveExternalSignals", "i", "", 10},
        {"SetTracePath", "s", "", 11},
        {"SetFilterOut", "i", "", 12}}},
      {"ZEDA._IAnalyzerEvents", {{"OnTraceCreated", "o", "", 1}, {"OnStatusReport", "nni", "", 2}}, true},
      {"ZEDA.IConnectionPoint", {{"Advise", "", "u", 0}, {"Unadvise", "u", "", 0}, {"EnumConnections", "", "au", 0}}},
      {"ZEDA.IClassFactory", {{"CreateInstance", "", "o", 0}}},
      {"ZEDA.IProvideClassInfo", {{"GetGUID", "i", "s", 0}}},
      {"ZEDA.IUnknown", {{"AddRef", "", "u", 0}, {"Release", "", "u", 0}}},
  };
  return all;
}

const InterfaceSpec* FindInterface(const std::string& name) {
  for (const InterfaceSpec& spec : Interfaces()) {
    // Compares the characters, not the pointers, and needs the full name with its "ZEDA." prefix.
    if (name == spec.name) return &spec;
  }
  return nullptr;
}

const MethodSpec* FindMethod(const InterfaceSpec& spec, const std::string& method) {
  for (const MethodSpec& m : spec.methods) {
    if (method == m.name) return &m;
  }
  return nullptr;
}

// The argument must be a full name from the table, such as "ZEDA.ITrace", because the lookup
// result goes into the list unchecked and InterfaceXml dereferences each entry. The main interface
// comes first and ZEDA.IUnknown last; the analyzer has four more between them. The map has no
// lock, so calls must not overlap on several threads.
const std::vector<const InterfaceSpec*>& InterfacesOf(const std::string& mainInterface) {
  static std::map<std::string, std::vector<const InterfaceSpec*>, std::less<>> made;
  auto it = made.find(mainInterface);
  if (it != made.end()) return it->second;
  std::vector<const InterfaceSpec*> out{FindInterface(mainInterface)};
  if (mainInterface == "ZEDA.IAnalyzer") {
    for (const char* extra : {"ZEDA._IAnalyzerEvents", "ZEDA.IConnectionPoint", "ZEDA.IClassFactory",
                              "ZEDA.IProvideClassInfo"}) {
      out.push_back(FindInterface(extra));
    }
  }
  out.push_back(FindInterface("ZEDA.IUnknown"));
  // References to map elements stay valid when other kinds are added later, so callers may keep
  // the returned list.
  return made.emplace(mainInterface, std::move(out)).first->second;
}

namespace {

// Writes one arg element per complete type. The counter n belongs to the caller and runs on from
// inputs to outputs: for GetPacket, "i" becomes arg0, then "ayi" becomes arg1 of type ay and arg2
// of type i.
void AppendArgs(std::string& xml, const char* signature, const char* direction, bool signal, int& n) {
  // Complete types of the signature ("ay" is one argument).
  for (const char* p = signature; *p != '\0';) {
    std::string type(1, *p++);
    // Takes exactly one character after the "a", which covers arrays of basic types such as "ay"
    // and "au". Nested arrays, structs or dictionaries in the table would need more parsing here.
    if (type == "a") type += *p++;
    xml += "      <arg name=\"arg" + std::to_string(n++) + "\" type=\"" + type + "\"";
    // Signal arguments can only go out, so the direction is left off for them.
    if (!signal) xml += std::string(" direction=\"") + direction + "\"";
    xml += "/>\n";
  }
}

// The dispatch interfaces carry their dispatch ids.
bool HasDispatchIds(const std::string& name) {
  // The other four interfaces carry 0 as a filler in the table, which must not appear as an id. A
  // new dispatch interface has to be added here to get its annotations.
  return name == "ZEDA.IAnalyzer" || name == "ZEDA.ITrace" || name == "ZEDA.ITraceErrorList" ||
         name == "ZEDA.IRecOptions" || name == "ZEDA._IAnalyzerEvents";
}

}  // namespace

std::string InterfaceXml(const std::vector<const InterfaceSpec*>& specs) {
  std::string xml;
  for (const InterfaceSpec* spec : specs) {
    xml += "  <interface name=\"" + std::string(spec->name) + "\">\n";
    for (const MethodSpec& m : spec->methods) {
      const char* element = spec->isSignals ? "signal" : "method";
      xml += "    <" + std::string(element) + " name=\"" + m.name + "\">\n";
      // Starts again at 0 for each method, so argument names are unique only within one method.
      int n = 0;
      AppendArgs(xml, m.in, "in", spec->isSignals, n);
      AppendArgs(xml, m.out, "out", spec->isSignals, n);
      if (HasDispatchIds(spec->name)) {
        xml += "      <annotation name=\"ZEDA.DispatchId\" value=\"" + std::to_string(m.dispatchId) + "\"/>\n";
      }
      xml += "    </" + std::string(element) + ">\n";
    }
    xml += "  </interface>\n";
  }
  return xml;
}

std::string TypeDescriptionXml() {
  std::vector<const InterfaceSpec*> all;
  // Takes the address of the table's own entry; with a copy as loop variable the pointers would
  // dangle after each pass.
  for (const InterfaceSpec& spec : Interfaces()) all.push_back(&spec);
  return "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
         "<!-- UsbAutomation 1.0: the automation interfaces of the analyzer program. -->\n<node>\n" +
         InterfaceXml(all) + "</node>\n";
}

}  // namespace automation
