/*
 * Formats date, time, timestamp, text and number values as SQL literals, and wraps column
 * expressions so the server compares them as the program does. Date and time forms come from a
 * template, read first from the data source's platform setting and then from the ini file's
 * [Common] section, with a fixed bracketed form used when neither has the key. The query calls go
 * through the model's DataAccess in a set order. ExecuteSelect sets the record limit as the
 * maximum row count before it executes and binds, the fetch calls read rows, and EndSelect ends
 * the statement and puts the maximum back to 0.
 */
#include "data/sql_literals.h"
#include "platform/text/utf8_text.h"

#include "foundation/doc_base.h"

#include "data/data_access.h"
#include "data/expr_to_sql.h"
#include "data/select_builder.h"
#include "data/table_fields.h"
#include "expr/calendar.h"
#include "core/composite.h"
#include "platform/win/profile.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Longest template value kept. Longer profile values are cut to fit the buffer of kTemplateMax + 1
// bytes.
constexpr int kTemplateMax = 4000;

// An empty file or section gives empty text without a call. The count returned excludes the
// terminating null, so the resize leaves just the value.
std::string ReadIni(const std::string& file, const char* section, const char* key) {
  if (file.empty() || section == nullptr || *section == 0) return std::string();
  std::string buf(kTemplateMax + 1, '\0');
  DWORD n = GetPrivateProfileStringA(section, key, "", &buf[0], kTemplateMax + 1, file.c_str());
  buf.resize(n);
  return buf;
}

// Compares only as many characters as the code has, without case, so "%MM" is a month and the text
// after the code is not checked.
bool CodeAt(const char* p, const char* code) { return strncasecmp(p, code, std::strlen(code)) == 0; }

// A day the conversion refuses writes the default-constructed parts instead.
void SplitDay(int32_t day, DateParts* d) {
  if (JulianToYMD(day, *d) != 0) *d = DateParts();
}

void SplitTime(double time, TimeParts* t) {
  // The negated test also catches NaN. 86400e6 is the number of microseconds in a day.
  if (!(time >= 0) || time >= 86400e6) time = 0;  // a null or out-of-range time writes midnight
  MicrosecondsToTime(time, *t);
}

}  // namespace

// An empty platform setting counts as missing, so the ini's [Common] value is used then.
std::string ReadSqlTemplate(CKmComposite* model, const char* key) {
  DataAccess* da = GetDataAccess(model);
  std::string v = da->PlatformSetting(key, kTemplateMax + 1);
  if (v.empty()) v = ReadIni(da->sqlIniPath, "Common", key);
  return v;
}

std::string ExpandLiteralTemplate(const char* format, int year, int month, int day, int hours, int minutes,
                                  int seconds) {
  std::string out;
  char num[16];
  // The order of the tests decides overlapping codes. "yyyy" comes before "yy", and "mm" before
  // "m", so %mm is the month and %m the minutes. For "%h:%m" with 9 hours and 5 minutes, each is
  // padded to 2 digits and the result is "09:05".
  for (const char* p = format; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    const char* c = p + 1;
    int value = -1, digits = 2, used = 0;
    if (CodeAt(c, "yyyy")) {
      value = year, digits = 4, used = 4;
    } else if (CodeAt(c, "yy")) {
      // In C++ a negative year's remainder is negative, and adding 100 before a second % keeps it
      // in 0..99. A year of -1 gives 99.
      value = ((year % 100) + 100) % 100, used = 2;
    } else if (CodeAt(c, "mm")) {
      value = month, used = 2;
    } else if (CodeAt(c, "dd")) {
      value = day, used = 2;
    } else if (CodeAt(c, "h")) {
      value = hours, used = 1;
    } else if (CodeAt(c, "m")) {
      value = minutes, used = 1;
    } else if (CodeAt(c, "s")) {
      value = seconds, used = 1;
    }
    // An unknown code copies only the '%' and rescans from the next character, so that character
    // may still start a code of its own.
    if (used == 0) {
      out += '%';
      ++p;
      continue;
    }
    // The width is a minimum, not a maximum: a year of 12345 under %yyyy writes all five digits.
    std::snprintf(num, sizeof num, "%0*d", digits, value);
    out += num;
    p = c + used;
  }
  return out;
}

// The fallback literal always carries midnight as its time part.
void FormatSqlDateLiteral(CKmComposite* model, int32_t day, std::string* out) {
  DateParts d;
  SplitDay(day, &d);
  std::string fmt = ReadSqlTemplate(model, "DateFormat");
  if (!fmt.empty()) {
    *out = ExpandLiteralTemplate(fmt.c_str(), d.year, d.month, d.day, 0, 0, 0);
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "[d'%04d-%02d-%02d 00:00:00.000000']", d.year, d.month, d.day);
  *out = buf;
}

// Templates get only whole seconds, so the microseconds appear only in the fallback form.
void FormatSqlTimeLiteral(CKmComposite* model, double time, std::string* out) {
  TimeParts t;
  SplitTime(time, &t);
  std::string fmt = ReadSqlTemplate(model, "TimeFormat");
  if (!fmt.empty()) {
    *out = ExpandLiteralTemplate(fmt.c_str(), 0, 0, 0, t.hours, t.minutes, t.seconds);
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "[t'0000-00-00 %02d:%02d:%02d.%06u']", t.hours, t.minutes, t.seconds,
                t.microseconds);
  *out = buf;
}

void FormatSqlTimestampLiteral(CKmComposite* model, int32_t day, double time, std::string* out) {
  DateParts d;
  SplitDay(day, &d);
  TimeParts t;
  SplitTime(time, &t);
  std::string fmt = ReadSqlTemplate(model, "DatetimeFormat");
  if (!fmt.empty()) {
    *out = ExpandLiteralTemplate(fmt.c_str(), d.year, d.month, d.day, t.hours, t.minutes, t.seconds);
    return;
  }
  char buf[80];
  std::snprintf(buf, sizeof buf, "[dt'%04d-%02d-%02d %02d:%02d:%02d.%06u']", d.year, d.month, d.day, t.hours,
                t.minutes, t.seconds, t.microseconds);
  *out = buf;
}

// PostgreSQL always gets E'...', whatever its backslash setting. Otherwise backslashes are doubled
// only when the current rules say yes (1). A rules value of 0 or -1, or no current rules at all,
// gives the standard form.
TextLiteralForm TextLiteralFormOf(CKmComposite* model) {
  DataAccess* da = GetDataAccess(model);
  if (da->Server() == SqlServer::kPostgres) return TextLiteralForm::kEscapeString;
  if (da->Current() != nullptr && da->Current()->backslashInStrings == 1) return TextLiteralForm::kBackslashes;
  return TextLiteralForm::kStandard;
}

std::string TidiedTextSql(CKmComposite* model, const std::string& sql) {
  std::string pad, padText;
  // The pad character goes through AppendSqlTextLiteral, so even a quote or backslash as pad makes
  // a closed literal. The replace turns pads into blanks before rtrim cuts the trailing ones.
  utf8::Append(padText, static_cast<uint32_t>(model->SpaceDotChar));  // the character, in UTF-8
  AppendSqlTextLiteral(&pad, padText.c_str(), TextLiteralFormOf(model));
  return "rtrim(replace(" + sql + ", " + pad + ", ' '))";
}

// With empty true the test is (x is null or tidied x = ''), and otherwise (x is not null and
// tidied x <> ''). The outer parentheses let it stand inside a larger condition.
std::string EmptyTextTestSql(CKmComposite* model, const std::string& text, bool empty) {
  return "(" + text + (empty ? " is null or " : " is not null and ") + TidiedTextSql(model, text) +
         (empty ? " = '')" : " <> '')");
}

std::string ServersOwnTypeSql(const FieldDef* field, const std::string& column) {
  // Putting concat inside the case keeps a missing value missing, whatever concat makes of null.
  if (FieldKind(field) == kFieldNumeric) return "cast(" + column + " as numeric)";
  // concat writes the text as the server writes it out, where a cast to
  // text may not (an address gains its mask).
  return "(case when " + column + " is null then null else concat(" + column + ") end)";
}

// Kind 0 and memo fields read as text. Any kind without a key, a template that cannot be filled,
// or an empty result leaves the column as it is.
std::string ComparedColumnSql(CKmComposite* model, const FieldDef* field, const std::string& column) {
  if ((field->flags & kFieldCalculation) || IsServerComputed(field) || IsServersOwnType(field)) return column;
  const uint32_t kind = FieldKind(field);
  const char* key = kind == 0 || kind == kFieldMemo ? "TextColumn"
                    : kind == kFieldDate            ? "DateColumn"
                    : kind == kFieldDateTime        ? "DatetimeColumn"
                    : kind == kFieldTime            ? "TimeColumn"
                                                    : nullptr;
  std::string out;
  if (key == nullptr || !FillSqlTemplate(ReadSqlFunctionText(model, key), &column, 1, &out) || out.empty())
    return column;
  return out;
}

// The text ends at its first NUL. For it's a\b in the backslash form the result is 'it''s a\\b',
// and in the standard form it is 'it''s a\b'.
void AppendSqlTextLiteral(std::string* out, const char* text, TextLiteralForm form) {
  if (form == TextLiteralForm::kEscapeString) *out += 'E';
  *out += '\'';
  for (const char* p = text; *p; ++p) {
    // A quote is doubled, never escaped: the quotes still pair up for
    // whoever reads the statement without knowing the form.
    if (*p == '\'') *out += '\'';
    if (*p == '\\' && form != TextLiteralForm::kStandard) *out += '\\';
    *out += *p;
  }
  *out += '\'';
}

// Infinities and NaN are written as 0. Precisions 15, 16 and 17 are tried in turn until the text
// reads back equal, and 17 digits always round-trips a double. For 0.1 the first try, "0.1",
// already reads back equal. %G may give an exponent form such as 1E+20.
std::string FormatSqlNumber(double value) {
  if (!std::isfinite(value)) return "0";
  char buf[40];
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*G", digits, value);
    if (std::strtod(buf, nullptr) == value) break;
  }
  return buf;
}

// The row limit must be set before the statement runs, and a failure there stops the call before
// anything executes. A non-empty statement text on the model marks the SQL as the report's own
// statement. The result is BindResultColumns' result.
int ExecuteSelect(CKmComposite* model, const char* sql, int /*option*/, int sortColumns, bool engineSort) {
  DataAccess* da = GetDataAccess(model);
  SqlRunState* st = GetSqlRunState(model);
  if (da->SetMaxRows(st->recordLimit) != 0) return 1;
  st->sortColumnCount = sortColumns;
  if (engineSort) da->SetSelectOptions();
  const bool userStatement = model->statementText != nullptr && model->statementText[0] != 0;
  if (da->ExecReportSql(sql, nullptr, 0,
                        userStatement ? DataAccess::SqlUse::kReportStatement : DataAccess::SqlUse::kQuery) != 0)
    return 1;
  return BindResultColumns(model, true, sortColumns);
}

// EndStatement runs whether the statement succeeded or not, and the wait cursor is cleared only
// after it.
int ExecSqlWithWait(CKmComposite* model, const char* sql, char* message, int messageSize) {
  KmDocBase* doc = GetActiveDocBase();
  if (doc != nullptr) doc->SetWaitCursor(1);
  DataAccess* da = GetDataAccess(model);
  const bool userStatement = model->statementText != nullptr && model->statementText[0] != 0;
  const int r = da->ExecReportSql(sql, message, messageSize,
                            userStatement ? DataAccess::SqlUse::kReportStatement : DataAccess::SqlUse::kQuery);
  da->EndStatement();
  if (doc != nullptr) doc->SetWaitCursor(0);
  return r;
}

int FetchNextRow(CKmComposite* model) { return GetDataAccess(model)->FetchNext(); }
int FetchRow(CKmComposite* model, long row) { return GetDataAccess(model)->FetchRandom(row); }

// Puts back to 0 the maximum row count that ExecuteSelect set from the record limit.
void EndSelect(CKmComposite* model) {
  DataAccess* da = GetDataAccess(model);
  da->EndStatement();
  da->SetMaxRows(0);
}

// A negative limit is stored as 0.
void SetRecordLimit(CKmComposite* model, long n) { GetSqlRunState(model)->recordLimit = n < 0 ? 0 : n; }
long GetRecordLimit(CKmComposite* model) { return GetSqlRunState(model)->recordLimit; }

// A quote of a space means the source has no identifier quote. Where the source uses directory
// prefixes, a name ending in a quote keeps the text after its last quote, and any other name keeps
// what follows its last backslash. C:\data\orders.dbf with a DOS-file source gives orders. Without
// prefixes, every quote character is removed, so "s"."t" becomes s.t.
std::string StripTablePath(CKmComposite* model, const char* name) {
  DataAccess* da = GetDataAccess(model);
  char quote[11] = {};
  da->GetIdentifierQuote(quote);
  const char q = quote[0] == ' ' ? 0 : quote[0];
  std::string out = name;
  if (da->UsesDirPrefix()) {
    if (q && !out.empty() && out.back() == q) {
      out.pop_back();
      size_t open = out.rfind(q);
      if (open != std::string::npos) out.erase(0, open + 1);
    } else {
      size_t slash = out.rfind('\\');
      if (slash != std::string::npos) out.erase(0, slash + 1);
    }
    if (da->UsesDosFile()) {
      size_t dot = out.rfind('.');
      if (dot != std::string::npos) out.erase(dot);
    }
  } else if (q) {
    std::string kept;
    for (char c : out)
      if (c != q) kept += c;
    out = kept;
  }
  return out;
}

// Only usage values 1 and 2 give a mask. A path beginning with a letter and a colon sets that
// letter's bit: C: or c: gives 1 << 2, which is 4.
uint32_t GetTableDriveMask(CKmComposite* model) {
  DataAccess* da = GetDataAccess(model);
  uint32_t usage = da->GetOdbcInfoLong(84);
  if (usage != 1 && usage != 2) return 0;
  auto driveBit = [](const char* path) -> uint32_t {
    if (path && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':')
      return 1u << (std::toupper(static_cast<unsigned char>(path[0])) - 'A');
    return 0;
  };
  char db[261] = {};
  uint32_t def = da->GetDatabaseName(db, sizeof db) ? driveBit(db) : 0;
  // A statement written by the user names no table slots, so only the database's drive is given.
  if (model->statementText != nullptr && model->statementText[0]) return def;
  uint32_t mask = 0;
  for (TableSlot* t : model->tableSlots) {
    if (t == nullptr) continue;
    uint32_t bit = driveBit(t->path);
    // A table path without a drive letter takes the database's drive.
    mask |= bit ? bit : def;
  }
  return mask;
}

const char* GetDatabaseLibraryVersion(CKmComposite* model) { return GetDataAccess(model)->GetLibraryVersion(); }

// Each call forwards to the DataAccess of the model given at construction.
int SqlRowSource::FetchNextRow() { return GetDataAccess(model_)->FetchNext(); }
int SqlRowSource::FetchRow(uint32_t recordNumber) {
  return GetDataAccess(model_)->FetchRandom(static_cast<long>(recordNumber));
}
// Uses the model passed in, not the stored one.
void SqlRowSource::ConvertFetchedRow(CKmComposite* model) { ::ConvertFetchedRow(model); }
