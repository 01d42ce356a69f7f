/*
 * Makes documents, views and pages from their class names. One table maps a name to a function
 * that creates the object; the lookup and the name list both read it, so a class added there
 * reaches both. The names come out in the map's sorted order.
 */
#include "legacy/bustree/RuntimeClasses.h"

#include <functional>
#include <map>

#include <QObject>

#include "legacy/bustree/BusTreeViews.h"
#include "legacy/bustree/CheckMaskPages.h"
#include "legacy/bustree/TriggerPages.h"

namespace legacy {

namespace {

// The table is built on the first call and then shared.
const std::map<std::string, std::function<QObject*()>>& Classes() {
  static const std::map<std::string, std::function<QObject*()>> classes{
      {"CBTDoc", [] { return static_cast<QObject*>(new CBTDoc); }},
      {"CBTView", [] { return static_cast<QObject*>(new CBTView); }},
      {"CBTNodeView", [] { return static_cast<QObject*>(new CBTNodeView); }},
      {"PPAckcheckMask", [] { return static_cast<QObject*>(new PPAckcheckMask); }},
      {"PPHeadcheckMask", [] { return static_cast<QObject*>(new PPHeadcheckMask); }},
      {"AsyncTrgSearchPage", [] { return static_cast<QObject*>(new AsyncTrgSearchPage); }},
      {"IsoTrgSearchPage", [] { return static_cast<QObject*>(new IsoTrgSearchPage); }},
  };
  return classes;
}

}  // namespace

std::unique_ptr<QObject> CreateRuntimeObject(const std::string& className) {
  const auto it = Classes().find(className);
  if (it == Classes().end()) return nullptr;
  // The caller owns the new object; no parent is set here.
  return std::unique_ptr<QObject>(it->second());
}

std::vector<std::string> RuntimeClassNames() {
  std::vector<std::string> names;
  for (const auto& [name, create] : Classes()) names.push_back(name);
  return names;
}

}  // namespace legacy
