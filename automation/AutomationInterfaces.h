// The interfaces of the automation objects as the bus shows them: methods
// in interface order with their argument signatures and dispatch ids, and
// the introspection text built from them (also kept as
// data/UsbAutomation.xml, the server's type description).
#pragma once

#include <string>
#include <vector>

namespace automation {

struct MethodSpec {
  const char* name;
  const char* in;   // D-Bus signature of the arguments
  const char* out;  // of the outputs
  int dispatchId;
};

struct InterfaceSpec {
  const char* name;
  std::vector<MethodSpec> methods;
  bool isSignals = false;  // the methods are signals (the event interface)
};

const std::vector<InterfaceSpec>& Interfaces();
const InterfaceSpec* FindInterface(const std::string& name);
const MethodSpec* FindMethod(const InterfaceSpec& spec, const std::string& method);
// The interfaces an object of the kind shows ("IAnalyzer", "ITrace", ...),
// built once per kind.
const std::vector<const InterfaceSpec*>& InterfacesOf(const std::string& mainInterface);
// The <interface> elements of the interfaces, indented by two spaces.
std::string InterfaceXml(const std::vector<const InterfaceSpec*>& specs);
// The whole description of every interface (data/UsbAutomation.xml).
std::string TypeDescriptionXml();

}  // namespace automation
