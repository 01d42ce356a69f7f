// The 1394 components are made only by their class names, as a document
// template or a sheet of a host would make them: "CBTDoc", "CBTView",
// "CBTNodeView", "PPAckcheckMask", "PPHeadcheckMask", "AsyncTrgSearchPage",
// "IsoTrgSearchPage". User-interface thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QObject;

namespace legacy {

// A new object of the class, or null for a name that is not one of them.
std::unique_ptr<QObject> CreateRuntimeObject(const std::string& className);
std::vector<std::string> RuntimeClassNames();

}  // namespace legacy
