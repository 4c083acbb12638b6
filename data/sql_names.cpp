/*
 * Writes table names and aliases into SQL text so that the server reads them as names. A name is
 * split at its dots. A part already in quotes is kept as written, with doubled quotes inside it. A
 * part holding characters outside the plain set, or matching a reserved word, is quoted with its
 * inner quotes doubled. The whole name is refused when a part cannot be written that way. An alias
 * is quoted only when it is reserved, and then in the case the server gives unquoted names. A
 * refused name or alias is reported with a string-table message that shows it.
 */
#include "data/sql_names.h"

#include "foundation/heap_strings.h"
#include "foundation/text_helpers.h"
#include "expr/collation.h"
#include "data/user_statement.h"

namespace {
// String-table ids of the refusal messages, each holding a %s for the name.
constexpr unsigned kRefusedNameId = 62300;
constexpr unsigned kRefusedAliasId = 62311;

// Words servers keep for their grammar, which stand as a table's name or
// alias only in quotes (those of PostgreSQL, SQLite, MariaDB and MySQL and
// the standard that a table's name can give).
const char* const kReservedWords[] = {
    "all", "analyse", "analyze", "and", "any", "array", "as", "asc", "asymmetric", "authorization", "between",
    "binary", "both", "case", "cast", "check", "collate", "collation", "column", "concurrently", "constraint",
    "cross", "current_catalog", "current_date", "current_role", "current_schema", "current_time",
    "current_timestamp", "current_user", "default", "deferrable", "desc", "distinct", "do", "else", "end",
    "escape", "except", "exists", "false", "fetch", "for", "foreign", "freeze", "from", "full", "glob", "group",
    "having", "ilike", "in", "index", "initially", "inner", "intersect", "is", "isnull", "join", "lateral",
    "leading", "left", "like", "limit", "localtime", "localtimestamp", "match", "natural", "not", "nothing",
    "notnull", "null", "offset", "on", "only", "or", "order", "outer", "overlaps", "placing", "primary",
    "references", "regexp", "returning", "right", "select", "session_user", "set", "similar", "some",
    "symmetric", "system_user", "table", "tablesample", "then", "to", "trailing", "transaction", "true", "union",
    "unique", "user", "using", "values", "variadic", "verbose", "when", "where", "window", "with",
    // MariaDB's and MySQL's own.
    "accessible", "add", "before", "bigint", "blob", "by", "call", "cascade", "change", "char", "character",
    "condition", "continue", "convert", "cursor", "database", "databases", "day_hour", "day_microsecond",
    "day_minute", "day_second", "dec", "decimal", "declare", "delayed", "describe", "deterministic",
    "distinctrow", "div", "double", "dual", "each", "elseif", "enclosed", "escaped", "exit", "explain", "float",
    "float4", "float8", "force", "fulltext", "general", "get", "high_priority", "hour_microsecond", "hour_minute",
    "hour_second", "if", "ignore", "infile", "inout", "insensitive", "int", "int1", "int2", "int3", "int4", "int8",
    "integer", "interval", "iterate", "key", "keys", "kill", "leave", "linear", "lines", "load", "long",
    "longblob", "longtext", "loop", "low_priority", "maxvalue", "mediumblob", "mediumint", "mediumtext",
    "middleint", "minute_microsecond", "minute_second", "mod", "modifies", "no_write_to_binlog", "numeric",
    "optimize", "option", "optionally", "out", "outfile", "over", "partition", "position", "precision",
    "procedure", "purge", "range", "read", "read_write", "reads", "real", "recursive", "release", "rename",
    "repeat", "require", "resignal", "restrict", "return", "rlike", "row_number", "rows", "schema", "schemas",
    "second_microsecond", "sensitive", "separator", "show", "signal", "smallint", "spatial", "specific", "sql",
    "sql_big_result", "sql_calc_found_rows", "sql_small_result", "sqlexception", "sqlstate", "sqlwarning", "ssl",
    "starting", "straight_join", "terminated", "tinyblob", "tinyint", "tinytext", "trigger", "undo", "unlock",
    "unsigned", "usage", "utc_date", "utc_time", "utc_timestamp", "varbinary", "varchar", "varcharacter",
    "varying", "while", "write", "xor", "year_month", "zerofill",
};

// Words the user-statement check refuses are tested first. The list is then scanned in order,
// without case, so "Order" matches "order".
bool IsReservedWord(const std::string& word) {
  if (IsRefusedSqlWord(word)) return true;
  for (const char* w : kReservedWords)
    if (SqlWordIs(word, w)) return true;
  return false;
}

// Every byte from 0x80 up counts as plain, so each byte of a UTF-8 multibyte character passes.
// Such names are not quoted for their letters.
bool PlainIdentifierChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c == '@' || c >= 0x80;
}
}  // namespace

// Control characters, DEL and ';' make a name unusable, and so does an empty name. For example
// "a;b" is refused.
bool SqlNameUsable(const std::string& name) {
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == ';') return false;
  return !name.empty();
}

// The quote may be longer than one character. Each occurrence inside the name is doubled whole, so
// a"b with quote " becomes "a""b".
std::string QuoteSqlIdentifier(const std::string& name, const std::string& quote) {
  if (quote.empty()) return name;
  std::string out = quote;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, quote.size(), quote) == 0) {
      out += quote + quote;
      i += quote.size() - 1;
    } else {
      out += name[i];
    }
  }
  return out + quote;
}

// out is cleared first, so a refusal leaves it empty. With quote ", dbo.Order becomes dbo."Order"
// and my table.x becomes "my table".x. A name is refused for an unclosed quote, text after a
// closing quote other than a dot, an empty part, or a part needing quotes when there is no quote.
// Empty names, "a..b", ".a" and "a." all fall under the empty-part rule.
bool QuoteSqlNameParts(const std::string& name, const std::string& quote, std::string* out) {
  out->clear();
  std::string result;
  size_t i = 0;
  for (;;) {
    if (!quote.empty() && name.compare(i, quote.size(), quote) == 0) {
      // A quoted part runs to its closing quote; a doubled quote stays inside.
      size_t j = i + quote.size();
      for (;;) {
        const size_t next = name.find(quote, j);
        if (next == std::string::npos) return false;
        // A quote followed by another quote is a doubled one inside the part, and the scan skips
        // both.
        if (name.compare(next + quote.size(), quote.size(), quote) == 0) {
          j = next + 2 * quote.size();
          continue;
        }
        j = next + quote.size();
        break;
      }
      result.append(name, i, j - i);
      i = j;
      if (i < name.size() && name[i] != '.') return false;
    } else {
      size_t end = name.find('.', i);
      if (end == std::string::npos) end = name.size();
      const std::string part = name.substr(i, end - i);
      bool plain = !part.empty();
      for (unsigned char c : part) plain = plain && PlainIdentifierChar(c);
      // A table named like a word of the grammar is quoted, or the server
      // would read the word (and the check refuse one that changes data).
      if (plain && !quote.empty() && IsReservedWord(part)) plain = false;
      if (!plain) {
        if (quote.empty() || part.empty()) return false;
        result += QuoteSqlIdentifier(part, quote);
      } else {
        result += part;
      }
      i = end;
    }
    if (i >= name.size()) break;
    result += '.';
    ++i;
    // A dot at the very end would leave an empty last part.
    if (i >= name.size()) return false;
  }
  *out = result;
  return true;
}

// identifierCase 2 lowers letters and 3 raises them; any other value keeps them as written. With
// quote " and case 2, Order becomes "order". A word that is not reserved, or a source without a
// quote, is returned unchanged.
std::string SqlAliasText(const std::string& alias, const std::string& quote, int identifierCase) {
  if (!IsReservedWord(alias) || quote.empty()) return alias;
  // In the case the server gives an unquoted name, so that a reference
  // written without quotes still meets it.
  std::string folded = alias;
  for (char& c : folded) {
    if (identifierCase == 2 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (identifierCase == 3 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return QuoteSqlIdentifier(folded, quote);
}

bool SqlAliasUsable(const std::string& alias) { return IsLetterDigitName(alias); }

namespace {
// Control characters are shown as '?'. Only the first %s in the message is replaced.
std::string RefusedText(unsigned id, const std::string& name) {
  std::string shown;
  for (unsigned char c : name) shown += c < 0x20 ? '?' : static_cast<char>(c);
  std::string text = GetResString(id, 0);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, shown);
  return text;
}
}  // namespace

std::string RefusedSqlNameText(const std::string& name) { return RefusedText(kRefusedNameId, name); }
std::string RefusedSqlAliasText(const std::string& alias) { return RefusedText(kRefusedAliasId, alias); }
