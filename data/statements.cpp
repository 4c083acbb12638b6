// The one statement of the current connection: execution, fetch, column
// information, binding, table lists, row limit and time-out, and the parsers
// of the date-time texts the library delivers.
#include "data/data_access.h"

#include "data/db_errors.h"
#include "foundation/heap_strings.h"
#include "platform/win/wsprintf.h"
#include "platform/qe/qe.h"
#include "platform/text/utf8_text.h"

#include <cstring>
#include <string>

namespace {

constexpr unsigned kIdNoConnection = 62398;

// Reads an unsigned decimal from [p, e); stops at the first other character.
long ReadNumber(const char* p, const char* e) {
  // An empty range, or one that starts with a non-digit, reads as 0; for "56.5" up to its end the
  // result is 56, since reading stops at the '.'.
  long v = 0;
  for (; p < e && *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
  return v;
}

}  // namespace

std::string ToOemRoad(std::string_view text) { return utf8::FromAnsi(utf8::ToOem(text)); }
std::string FromOemRoad(std::string_view fetched) { return utf8::FromOem(utf8::ToAnsi(fetched)); }

// The handle is zeroed after qeEndSQL, so a second call leaves the library alone but still ends
// the statement transaction and clears openQuery. Every execution and table list starts here, so
// only one statement is open at a time.
void DataAccess::EndStatement() {
  if (current_ && current_->statement) {
    qeEndSQL(current_->statement);
    current_->statement = 0;
  }
  EndStatementTransaction();
  openQuery = 0;
}

// Returns 0 on success and 1 on any failure. A message goes into errBuf when a buffer with a
// positive size is given, otherwise into an error box.
int DataAccess::ExecSql(const char* sql, char* errBuf, int errSize, SqlUse use) {
  EndStatement();
  // A null text fails silently, after the previous statement has already been ended.
  if (!sql) return 1;
  // A report whose data source is not connected (a damaged file may name
  // none) says so, not what the library makes of a missing connection.
  if (current_ == nullptr) {
    const std::string why = std::string(kDbAccess) + GetResString(kIdNoConnection, 1);
    if (errBuf != nullptr && errSize > 0) CopyBounded(errBuf, static_cast<size_t>(errSize), why.c_str());
    else DbErrorBox(why.c_str());
    return 1;
  }
  const char* text = sql;
  if (oemConversion_) {
    // The converted text is kept in sentSql_ so that text stays valid until the statement is
    // executed.
    sentSql_ = ToOemRoad(sql);
    text = sentSql_.c_str();
  }
  // A driver may send words of its own after the text (a cursor's fetch):
  // a "--" or "#" comment on the text's last line would take them in.
  const char* lastLine = std::strrchr(text, '\n');
  // Only the text's last line is checked. With a newline appended, "select a from t -- x" ends as
  // "... -- x\n", so whatever the driver adds starts on a line of its own.
  if (std::strstr(lastLine != nullptr ? lastLine : text, "--") != nullptr ||
      std::strchr(lastLine != nullptr ? lastLine : text, '#') != nullptr) {
    // Here text already points into sentSql_, and assigning it to itself would alias. The string
    // is only trimmed to its C length before the newline is added.
    if (text == sentSql_.c_str()) sentSql_.resize(std::strlen(text));
    else sentSql_ = text;
    sentSql_ += '\n';
    text = sentSql_.c_str();
  }
  // What is judged is what goes: the text after any conversion.
  bool procedure = false;
  if (current_ && use != SqlUse::kOwn) {
    // kOwn skips this check and the statement transaction. Whether the statement is a procedure
    // decides how BeginStatementTransaction opens the transaction.
    const SqlReading reading = ReadSentStatement(text, SqlRules(), use == SqlUse::kReportStatement);
    if (!reading.ok) {
      if (errBuf != nullptr && errSize > 0) CopyBounded(errBuf, static_cast<size_t>(errSize), reading.why.c_str());
      else DbErrorBox(reading.why.c_str());
      return 1;
    }
    procedure = reading.procedure;
  }
  // The transaction's own statement goes first: the library keeps one text
  // per connection.
  if (use != SqlUse::kOwn && !BeginStatementTransaction(procedure, errBuf, errSize)) return 1;
  // On failure the transaction begun just above is ended, so none stays open after a 1 is
  // returned.
  if (qeSetSQL(current_ ? current_->libConnection : 0, text) != 0 || !current_) {
    ReportDbError(errBuf, errSize, nullptr);
    EndStatementTransaction();
    return 1;
  }
  // The text travels through qeSetSQL above, so the execute call itself passes an empty text.
  current_->statement = qeExecSQL(current_->libConnection, "");
  if (qeErr() != 0 || current_->statement == 0) {
    // After a database switch the message is kept back, but a failure stays a failure.
    if (!suppressFlag || errBuf) ReportDbError(errBuf, errSize, nullptr);
    if (current_->statement) qeEndSQL(current_->statement);
    current_->statement = 0;
    EndStatementTransaction();
    return 1;
  }
  return 0;
}

int DataAccess::ExecReportSql(const char* sql, char* errBuf, int errSize, SqlUse use) {
  // The configured time-out applies to this one statement only: it is set before it and reset to 0
  // after, whatever the result. A setting of 0 skips both calls.
  if (ini.queryTimeout == 0) return ExecSql(sql, errBuf, errSize, use);
  SetQueryTimeout(ini.queryTimeout);
  const int r = ExecSql(sql, errBuf, errSize, use);
  SetQueryTimeout(0);
  return r;
}

int DataAccess::FetchNext() {
  if (!CurrentStatement()) return -1;
  // Returns 0 for a row, 1 at end of data and -1 on error or without a statement. A warning, or
  // the codes -1 and -2, still count as a fetched row, and only other errors are reported.
  if (qeFetchNext(current_->statement) == 0) return 0;
  int e = qeErr();
  if (e == QE_END_OF_DATA || e == 2) return 1;
  if (e == -1 || e == -2 || e == QE_WARNING) return 0;
  ReportLastDbError();
  return -1;
}

void DataAccess::ReadAhead() {
  if (CurrentStatement()) qeReadAhead(current_->statement);
}

int DataAccess::FetchRandom(long row) {
  if (!CurrentStatement()) return -1;
  // Same result mapping as FetchNext, for the row number passed to the library.
  if (qeFetchRandom(current_->statement, row) == 0) return 0;
  int e = qeErr();
  if (e == QE_END_OF_DATA || e == 2) return 1;
  if (e == -1 || e == -2 || e == QE_WARNING) return 0;
  ReportLastDbError();
  return -1;
}

bool DataAccess::SetSelectOptions() {
  if (!current_) return true;
  // True without a connection, otherwise whether the library call returned non-zero.
  // ini.alwaysLocalLog chooses between the two option values.
  return qeSetSelectOptions(current_->libConnection, ini.alwaysLocalLog ? 18 : 10) != 0;
}

const char* DataAccess::GetColumnText(int first, int last, char separator) {
  if (!CurrentStatement()) return "";
  // A negative last means through the last column. The result is never null, and a leading
  // separator the library puts first is skipped.
  if (last < 0) last = qeNumCols(current_->statement);
  char sep[2] = {separator, '\0'};
  const char* t = qeValMultiChar(current_->statement, first, last, "", "", sep);
  if (t && separator && t[0] == separator) ++t;
  return t ? t : "";
}

int DataAccess::GetColumnCount() {
  if (!CurrentStatement()) return 0;
  int n = qeNumCols(current_->statement);
  if (qeErr() != 0) {
    ReportLastDbError();
    return 0;
  }
  return n;
}

int DataAccess::GetColumnType(int column) {
  uint16_t s = CurrentStatement();
  int t = qeColType(s, column);
  // The range test comes before the error test, so an out-of-range kind gives -1 even after a
  // library error. A kind inside the range that fails gives 0, and callers treat both as unusable.
  if (t < 1 || t > 8) return -1;
  if (qeErr() != 0) {
    ReportLastDbError();
    return 0;
  }
  long d = qeColDBType(s, column);
  if (qeErr() != 0) {
    ReportLastDbError();
    return 0;
  }
  bool sqlServer = IsSqlServer() != 0;
  bool rev1 = kLibraryRevision == 1;
  // Some database types are refused although their kind is text, and some numeric kinds are
  // promoted to 10 or 9. This depends on the server and on kLibraryRevision.
  if ((t == 1 || t == 2) && (d == 101 || d == 102 || d == 103 || (d == 114 && sqlServer))) return -1;
  if (t == 3 && (d == 116 || (d == 1001 && sqlServer && rev1))) return 10;
  if (t == 5 && (d == 110 || (d == 1003 && IsNetWareSql() && rev1))) return 9;
  return t;
}

long DataAccess::GetColumnDbType(int column) { return qeColDBType(CurrentStatement(), column); }

bool DataAccess::IsMemoColumn(int column) {
  long d = GetColumnDbType(column);
  return d == 100 || (d == 1009 && kLibraryRevision == 1);
}

std::string DataAccess::ColumnTypeName(int column) {
  char name[64] = {};
  qeColTypeNameBuf(CurrentStatement(), name, sizeof name, column);
  return name;
}

bool DataAccess::ColumnTypeIsServersOwn(int column) {
  // Only PostgreSQL's driver hands such types over as numbers or texts; a
  // SQLite column takes any value.
  if (Server() != SqlServer::kPostgres) return false;
  const int kind = qeColType(CurrentStatement(), column);
  // The name comparison below is exact and case-sensitive. A type named "uuid" or "json" counts as
  // the server's own, "int4" does not.
  if (kind == QE_TYPE_NONE || kind == QE_TYPE_DATETIME) return false;
  static const char* const kPlainTypes[] = {"int2", "int4",   "int8", "numeric", "float4", "float8",
                                            "bool", "text",   "varchar", "bpchar", "char", "name"};
  const std::string name = ColumnTypeName(column);
  for (const char* plain : kPlainTypes)
    if (name == plain) return false;
  return true;
}

bool DataAccess::ColumnOrdersAsText(int column) {
  return ColumnTypeIsServersOwn(column) && ColumnTypeName(column) == "json";
}

bool DataAccess::ColumnTextInSmallLetters(int column) {
  return ColumnTypeIsServersOwn(column) && ColumnTypeName(column) == "uuid";
}

bool DataAccess::ColumnNeverMissing(int column) { return qeColNeverNull(CurrentStatement(), column) == 1; }

bool DataAccess::ColumnIsComputed(int column) { return qeColComputed(CurrentStatement(), column) == 1; }

int DataAccess::GetColumnName(char* buf, int column) {
  if (!buf) return -1;
  uint16_t s = CurrentStatement();
  // The alias is tried first and the column's own name only when the alias comes back empty. An
  // error counts only when the call returned non-zero and qeErr reports one.
  int r = qeColAliasBuf(s, buf, column);
  if (buf[0] == '\0') r = qeColNameBuf(s, buf, column);
  if (r != 0 && qeErr() != 0) {
    ReportLastDbError();
    return -1;
  }
  return 0;
}

bool DataAccess::ColumnNameFits(int column) {
  // A name whose length equals QE_COLNAME_MAX already counts as not fitting.
  return qeColNameLength(CurrentStatement(), column) < QE_COLNAME_MAX;
}

long DataAccess::GetColumnWidth(int column) {
  long v = qeColWidth(CurrentStatement(), column);
  if (qeErr() != 0) {
    ReportLastDbError();
    return 0;
  }
  return v;
}

long DataAccess::GetColumnPrecision(int column) {
  long v = qeColPrecision(CurrentStatement(), column);
  if (qeErr() != 0) {
    ReportLastDbError();
    return 0;
  }
  return v;
}

long DataAccess::GetColumnScale(int column) {
  long v = qeColScale(CurrentStatement(), column);
  if (qeErr() != 0) {
    ReportLastDbError();
    return 0;
  }
  return v;
}

int DataAccess::BindColumn(int column, void* buffer, int32_t length, int32_t* lengthCell) {
  if (!CurrentStatement() || !lengthCell) return 1;
  // While the column is bound, the library is given the buffer's length in the length cell; the
  // cell's earlier content is put back afterwards, whether binding succeeded or not.
  int32_t previous = *lengthCell;
  *lengthCell = length;
  int r = qeBindCol(current_->statement, column, buffer, lengthCell);
  *lengthCell = previous;
  if (r != 0) {
    ReportLastDbError();
    return 1;
  }
  return 0;
}

bool DataAccess::GetColumnDateRange(int column) {
  uint16_t s = CurrentStatement();
  int start = qeColDateStart(s, column);
  int end = qeColDateEnd(s, column);
  if (qeErr() != 0) {
    ReportLastDbError();
    return false;
  }
  return start == 0 && end == 9;
}

bool DataAccess::IsTimeColumn(int column) {
  int start = qeColDateStart(CurrentStatement(), column);
  if (qeErr() != 0) {
    ReportLastDbError();
    return false;
  }
  return start == 11;
}

bool DataAccess::ListTables(const char* pattern) {
  if (!current_) return true;
  EndStatement();  // the list replaces the statement; the old one is ended first
  // The result is inverted: true means no connection or failure, false means the list is now the
  // current statement. A null or empty pattern matches every table name.
  long options = 0x13 | (ListSystemTables() ? 0x08 : 0);
  current_->statement = qeTables(current_->libConnection, "%", pattern && *pattern ? pattern : "%", "%", options);
  if (!current_->statement) {
    ReportLastDbError();
    return true;
  }
  return false;
}

int DataAccess::SetMaxRows(long n) {
  // Returns 0 without touching the library when there is no connection or the driver does not
  // support a row limit.
  if (!current_ || !SupportsMaxRows()) return 0;
  return qeSetMaxRows(current_->libConnection, n);
}

void DataAccess::SetQueryTimeout(long seconds) {
  if (!current_) return;
  // The longest a server takes (PostgreSQL counts milliseconds in 32 bits):
  // a larger setting waits as long as it can, rather than failing every
  // statement.
  constexpr long kLongestTimeout = 2147483;
  // Negative values become 0. The upper bound times 1000 is 2147483000, just under 2^31-1. For
  // PostgreSQL the value is only stored in transactionTimeout and not passed to qeSetQueryTimeout.
  seconds = seconds < 0 ? 0 : seconds > kLongestTimeout ? kLongestTimeout : seconds;
  if (Server() == SqlServer::kPostgres) current_->transactionTimeout = seconds;
  else qeSetQueryTimeout(current_->libConnection, seconds);
}

void DataAccess::ParseDateText(const char* text, DateTimeParts* value) {
  if (!text || !value) return;
  // The year is read from the text's start, the month from the up to two characters before the
  // second '-', and the day from the up to two after it. Without a second '-', month and day
  // become 0 but the year is still set.
  const char* first = std::strchr(text, '-');
  const char* second = first ? std::strchr(first + 1, '-') : nullptr;
  const char* end = text + std::strlen(text);
  value->year = static_cast<int32_t>(ReadNumber(text, end));
  if (!second) {
    value->month = value->day = 0;
    return;
  }
  const char* dayEnd = second + 1;
  // Moves at most two characters, stopping at the terminating NUL.
  for (int i = 0; i < 2 && *dayEnd; ++i) ++dayEnd;
  value->day = static_cast<uint8_t>(ReadNumber(second + 1, dayEnd));
  const char* monthAt = second - text >= 2 ? second - 2 : text;
  value->month = static_cast<uint8_t>(ReadNumber(monthAt, second));
}

void DataAccess::ParseTimeOfDayText(const char* text, DateTimeParts* time) {
  if (!text || !time) return;
  size_t len = std::strlen(text);
  const char* dot = std::strchr(text, '.');
  // The fraction holds the raw digits, unscaled: ".5" gives 5 and ".500" gives 500.
  time->fraction = dot ? static_cast<int32_t>(ReadNumber(dot + 1, text + len)) : 0;
  // Fields of two digits, going back from the point (or, without a fraction,
  // from the end); a field before the start of the text is 0.
  size_t at = dot ? static_cast<size_t>(dot - text) : len;
  uint8_t* parts[3] = {&time->second, &time->minute, &time->hour};
  for (uint8_t* part : parts) {
    if (at == 0) {
      *part = 0;
      continue;
    }
    size_t from = at >= 2 ? at - 2 : 0;
    *part = static_cast<uint8_t>(ReadNumber(text + from, text + at));
    // One separator character is skipped before the next field. For "5:07", seconds read "07" = 7,
    // minutes read "5", and since that field started at 0, hours become 0.
    at = from >= 1 ? from - 1 : 0;
    if (from == 0) at = 0;
  }
}

void DataAccess::ParseTimestampText(const char* text, DateTimeParts* value) {
  if (!text || !value) return;
  // The time is parsed backwards from the text's end and the date forwards from its start. They
  // fill different members of the same struct, so their order does not matter.
  ParseTimeOfDayText(text, value);
  ParseDateText(text, value);
}
