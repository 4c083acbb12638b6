#include "platform/qe/faults.h"

#include <cstring>

namespace qe_fault {

Kind Of(const char* state, long native, const char* text) {
  if (state == nullptr) return kOther;
  // Class 08 is the connection's; 08001 and 08004 are a connect refused,
  // not a connection lost.
  if (std::strncmp(state, "08", 2) == 0 && std::strcmp(state, "08001") != 0 && std::strcmp(state, "08004") != 0)
    return kLinkLost;
  // SQLite's "database is locked" once its busy time-out has passed.
  if (native == 5 && text != nullptr && std::strstr(text, "[SQLite]") != nullptr) return kLocked;
  return kOther;
}

}  // namespace qe_fault
