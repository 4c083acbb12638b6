// A driver that reads through a null pointer inside its fetch, as the
// PostgreSQL driver does now and then when its server's connection is cut
// while it reads a block of rows, would end the program before the run can
// say why or clear its new output. Such a fetch is left where it failed and
// reported as failed; the driver's connection, whose locks that call still
// holds, is never called again.
#pragma once

#include <sql.h>

namespace qe_guard {

// SQLFetch (orientation SQL_FETCH_NEXT) or SQLFetchScroll, its result in
// *rc; false when the driver failed inside it as above.
bool Fetch(SQLHSTMT statement, SQLSMALLINT orientation, SQLLEN row, SQLRETURN* rc);

// The text and SQLSTATE such a failure is reported with.
extern const char* const kFailureText;
extern const char* const kFailureState;

// Connections left so: every later call on them is refused, never made.
void Abandon(SQLHDBC connection);
bool IsAbandoned(SQLHDBC connection);

}  // namespace qe_guard
