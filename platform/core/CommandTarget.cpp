/*
 * Keeps a table of command-id ranges with their handlers and serves both run and update requests
 * by one backward search, so the order of registration decides which handler wins.
 */
#include "platform/core/CommandTarget.h"

#include <utility>

namespace platform {

bool CommandTarget::OnCmdMsg(std::uint32_t id, CmdUI* ui) {
  // Later entries first: a derived class's handler overrides its base's.
  for (auto it = map_.rbegin(); it != map_.rend(); ++it) {
    if (id < it->first || id > it->last) continue;
    if (ui == nullptr) {
      if (!it->command) continue;
      it->command(id);
      return true;
    }
    // A query runs nothing; an entry with only an update handler is passed over, since it does not
    // show that the command can be carried out.
    if (ui->queryHandler) {
      if (it->command) return true;
      continue;
    }
    if (!it->update) continue;
    it->update(*ui);
    return true;
  }
  return false;
}

void CommandTarget::OnCommandId(std::uint32_t id, std::function<void()> handler) {
  // The wrapper drops the id, so single ids and ranges share one entry type.
  map_.push_back({id, id, [h = std::move(handler)](std::uint32_t) { h(); }, nullptr});
}

void CommandTarget::OnCommandRange(std::uint32_t first, std::uint32_t last,
                                   std::function<void(std::uint32_t)> handler) {
  map_.push_back({first, last, std::move(handler), nullptr});
}

void CommandTarget::OnUpdateId(std::uint32_t id, std::function<void(CmdUI&)> handler) {
  map_.push_back({id, id, nullptr, std::move(handler)});
}

void CommandTarget::OnUpdateRange(std::uint32_t first, std::uint32_t last,
                                  std::function<void(CmdUI&)> handler) {
  map_.push_back({first, last, nullptr, std::move(handler)});
}

}  // namespace platform
