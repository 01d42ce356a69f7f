// The string table of the older trace view: captions of the cells by their
// caption id and the formats and tips they load by id. Any thread.
#pragma once

#include <string>

namespace legacy {

// The text of a string id; empty for an id the table lacks.
const std::string& LoadViewString(unsigned id);

}  // namespace legacy
