// tracetool requests: the request-decode window's texts for every device
// request of a trace (or one packet), with the decoder the window picks.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// packet: -1 for every request. Results 0 done, 1 refused.
int PrintRequests(const std::string& path, std::int64_t packet, std::ostream& out, std::ostream& err);
