// What a connection text gets added for the driver it names. The PostgreSQL
// driver reads a whole result into memory before it hands out the first row
// unless it reads through a cursor. A report reads results of any length row
// by row, so a connection to that driver asks for the cursor unless its data
// source or connection text chooses for itself.
#pragma once

#include <string>

namespace qe_cursor {

// Rows the driver's cursor fetches at a time.
constexpr int kFetchRows = 1000;

// The connection text as it goes to the driver: with "UseDeclareFetch=1"
// and the fetch size appended when the driver the text names (through
// DRIVER= or its data source's entry) is the PostgreSQL one and neither the
// text nor the data source's entry names UseDeclareFetch.
std::string WithCursorFetch(const std::string& connectText);

// The same decision over what the lookups found, for callers that know them:
// driverLibrary is the driver's file (or name), dsnSetsIt whether the data
// source's entry names UseDeclareFetch.
std::string WithCursorFetch(const std::string& connectText, const std::string& driverLibrary, bool dsnSetsIt);

// The value of key in a connection text (KEY=value pairs split by ';', a
// value in braces may hold ';'); found says whether the key is there.
std::string Attribute(const std::string& text, const char* key, bool* found);
// The text without the first attribute of that key.
std::string WithoutAttribute(const std::string& text, const char* key);
// A key of a data source's entry in odbc.ini; empty when it has none.
std::string DsnSetting(const std::string& dsn, const char* key);
// The driver's library file a connection text leads to (through DRIVER= or
// its data source's entry), and that data source; empty when it names none.
std::string DriverLibraryOf(const std::string& connectText, std::string* dsn);
bool IsPostgresDriver(const std::string& library);
bool IsSqliteDriver(const std::string& library);
// libmaodbc.so (MariaDB's), libmyodbc*.so (MySQL's).
bool IsMariaDbDriver(const std::string& library);

}  // namespace qe_cursor
