/*
 * Expands the command list into one constant table, proves at compile time that its ids strictly
 * ascend, and answers id lookups from it by binary search.
 */
#include "foundation/command_table.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr CommandEntry kCommands[] = {
#define VT_COMMAND_ENTRY(name, id, rule, keeps) {id, #name, CommandRule::k##rule, keeps},
    VT_COMMANDS(VT_COMMAND_ENTRY)
#undef VT_COMMAND_ENTRY
};

constexpr bool IdsAscend() {
  for (size_t i = 1; i < std::size(kCommands); ++i)
    if (kCommands[i].id <= kCommands[i - 1].id) return false;
  return true;
}
static_assert(IdsAscend(), "each command id once, in ascending order");

}  // namespace

const CommandEntry* CommandOf(UINT id) {
  const CommandEntry* end = std::end(kCommands);
  const CommandEntry* e =
      std::lower_bound(std::begin(kCommands), end, id, [](const CommandEntry& c, UINT v) { return c.id < v; });
  // lower_bound gives the first entry not below id, so 20010 lands on 20014 and yields null.
  return e != end && e->id == id ? e : nullptr;
}

const CommandEntry* CommandEntries(size_t* count) {
  *count = std::size(kCommands);
  return kCommands;
}
