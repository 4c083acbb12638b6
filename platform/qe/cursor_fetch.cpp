/*
 * Reads and edits ODBC connection texts. FindAttribute locates a key's KEY=value pair, skipping
 * any ';' inside a braced value, and Attribute and WithoutAttribute build on it. DriverLibraryOf
 * follows DRIVER= or a data source's odbc.ini entry to a driver file through odbcinst.ini, and the
 * Is…Driver tests match that file by name. WithCursorFetch combines these to append the PostgreSQL
 * cursor settings.
 */
#include "platform/qe/cursor_fetch.h"

#include <odbcinst.h>
#include <strings.h>

#include <string>
#include <vector>

namespace qe_cursor {

namespace {

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  const size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// The place of the first attribute of that key in a connection text: its
// start, and the end of its value (before the ';' that ends it).
bool FindAttribute(const std::string& text, const char* key, size_t* start, size_t* valueAt, size_t* stop) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t eq = text.find('=', at);
    if (eq == std::string::npos) break;
    size_t end = eq + 1;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    // A braced value runs to the first '}', or to the text's end when unclosed, so a ';' inside it
    // does not end the pair: in "pqopt={a=1;b=2};X=1" the pair ends at the ';' after '}'.
    if (end < text.size() && text[end] == '{') {
      const size_t close = text.find('}', end);
      end = close == std::string::npos ? text.size() : close + 1;
    }
    end = text.find(';', end);
    if (end == std::string::npos) end = text.size();
    // Keys match without regard to case or surrounding spaces, and the first match wins, so a
    // key's later settings are never found here.
    if (strcasecmp(Trim(text.substr(at, eq - at)).c_str(), key) == 0) {
      *start = at;
      *valueAt = eq + 1;
      *stop = end;
      return true;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string Attribute(const std::string& text, const char* key, bool* found) {
  size_t start = 0, valueAt = 0, stop = 0;
  *found = FindAttribute(text, key, &start, &valueAt, &stop);
  if (!*found) return std::string();
  std::string value = Trim(text.substr(valueAt, stop - valueAt));
  // Only the outer braces are dropped: "{a=1;b=2}" gives "a=1;b=2".
  if (value.size() >= 2 && value.front() == '{' && value.back() == '}') value = value.substr(1, value.size() - 2);
  return value;
}

std::string WithoutAttribute(const std::string& text, const char* key) {
  size_t start = 0, valueAt = 0, stop = 0;
  if (!FindAttribute(text, key, &start, &valueAt, &stop)) return text;
  // The ';' that ends the pair is removed with it: removing B from "A=1;B=2;C=3" gives "A=1;C=3",
  // while removing a last pair keeps the ';' before it.
  return text.substr(0, start) + (stop < text.size() ? text.substr(stop + 1) : std::string());
}

namespace {

std::string Profile(const std::string& section, const char* key, const char* file) {
  std::vector<char> buf(1024, '\0');
  // One byte less than the buffer is offered, so the result stays null-terminated; a missing key
  // yields the empty default and so an empty string.
  const int n = SQLGetPrivateProfileString(section.c_str(), key, "", buf.data(), static_cast<int>(buf.size()) - 1, file);
  return n > 0 ? std::string(buf.data()) : std::string();
}

std::string FilePart(const std::string& library) {
  const size_t slash = library.find_last_of('/');
  return slash == std::string::npos ? library : library.substr(slash + 1);
}

}  // namespace

std::string DsnSetting(const std::string& dsn, const char* key) { return Profile(dsn, key, "odbc.ini"); }

// Its file is psqlodbca.so or psqlodbcw.so wherever it is installed.
bool IsPostgresDriver(const std::string& library) { return strncasecmp(FilePart(library).c_str(), "psqlodbc", 8) == 0; }

bool IsSqliteDriver(const std::string& library) {
  return strncasecmp(FilePart(library).c_str(), "libsqlite3odbc", 14) == 0;
}

bool IsMariaDbDriver(const std::string& library) {
  const std::string file = FilePart(library);
  return strncasecmp(file.c_str(), "libmaodbc", 9) == 0 || strncasecmp(file.c_str(), "libmyodbc", 9) == 0;
}

std::string DriverLibraryOf(const std::string& connectText, std::string* dsn) {
  dsn->clear();
  bool named = false;
  std::string driver = Attribute(connectText, "DRIVER", &named);
  if (!named) {
    *dsn = Attribute(connectText, "DSN", &named);
    // DRIVER= takes precedence over DSN=; a data source with an empty name leads nowhere.
    if (!named || dsn->empty()) return std::string();
    driver = Profile(*dsn, "Driver", "odbc.ini");
  }
  if (driver.empty()) return std::string();
  // A driver's name leads to its file through the driver list.
  const std::string library = driver.find('/') != std::string::npos ? driver : Profile(driver, "Driver", "odbcinst.ini");
  // A name holding '/' is already a path; a name the driver list does not resolve is returned as
  // it stands, so the Is…Driver tests still see it.
  return library.empty() ? driver : library;
}

std::string WithCursorFetch(const std::string& connectText, const std::string& driverLibrary, bool dsnSetsIt) {
  bool found = false;
  Attribute(connectText, "UseDeclareFetch", &found);
  if (found || dsnSetsIt || !IsPostgresDriver(driverLibrary)) return connectText;
  std::string text = connectText;
  while (!text.empty() && (text.back() == ' ' || text.back() == ';')) text.pop_back();
  // Trailing spaces and ';' are trimmed first so that exactly one ';' separates the texts:
  // "DSN=pg; " becomes "DSN=pg;UseDeclareFetch=1;Fetch=1000".
  if (!text.empty()) text += ';';
  return text + "UseDeclareFetch=1;Fetch=" + std::to_string(kFetchRows);
}

std::string WithCursorFetch(const std::string& connectText) {
  bool found = false;
  Attribute(connectText, "UseDeclareFetch", &found);
  // The text is checked before any lookup, so a text that sets UseDeclareFetch itself costs no
  // odbc.ini reads.
  if (found) return connectText;
  std::string dsn;
  const std::string library = DriverLibraryOf(connectText, &dsn);
  if (library.empty()) return connectText;
  return WithCursorFetch(connectText, library, !dsn.empty() && !DsnSetting(dsn, "UseDeclareFetch").empty());
}

}  // namespace qe_cursor
