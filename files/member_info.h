// What a report library member tells the library's Open dialog without
// being opened: its save date, comments, own name and data source, read
// from its first records the way the report reader reads them (texts with
// their originals).
#pragma once

#include "platform/win/win_types.h"

#include <string>

class LibraryFile;
struct LibFileControlBlock;
struct LibMember;

// The name from the member's record 91 or 107 (the latter counted in a
// library member), at most 31 characters; empty when the member names none
// or cannot be read.
std::string ReadMemberDataSourceName(LibraryFile& engine, LibFileControlBlock* library, DWORD firstRecord);

// Member summaries: each member's header (last-saved date and time, user
// text) and its comments; a member that keeps the name its directory entry
// could not hold whole takes it back. 0, or 1 with library error 258 when
// memory runs out.
int ReadLibraryReportInfo(LibraryFile* engine, LibFileControlBlock* library, LibMember* list);
