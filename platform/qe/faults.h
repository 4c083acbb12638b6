// What a driver's failure means to the user, where it can be told: the
// connection to the server was lost (or stopped answering), or a database
// file is held locked by another program.
#pragma once

namespace qe_fault {

enum Kind : int { kOther = 0, kLinkLost = 1, kLocked = 2 };

// From a diagnostic record: its SQLSTATE (5 characters), the driver's own
// code and its text.
Kind Of(const char* state, long native, const char* text);

}  // namespace qe_fault
