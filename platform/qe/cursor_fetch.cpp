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

// The value of key in a connection text (KEY=value pairs split by ';', a
// value in braces may hold ';'); found says whether the key is there.
std::string Attribute(const std::string& text, const char* key, bool* found) {
  *found = false;
  size_t at = 0;
  while (at < text.size()) {
    const size_t eq = text.find('=', at);
    if (eq == std::string::npos) break;
    size_t end = eq + 1;
    while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
    if (end < text.size() && text[end] == '{') {
      const size_t close = text.find('}', end);
      end = close == std::string::npos ? text.size() : close + 1;
    }
    end = text.find(';', end);
    if (end == std::string::npos) end = text.size();
    const std::string name = Trim(text.substr(at, eq - at));
    if (strcasecmp(name.c_str(), key) == 0) {
      *found = true;
      std::string value = Trim(text.substr(eq + 1, end - eq - 1));
      if (value.size() >= 2 && value.front() == '{' && value.back() == '}') value = value.substr(1, value.size() - 2);
      return value;
    }
    at = end + 1;
  }
  return std::string();
}

std::string Profile(const std::string& section, const char* key, const char* file) {
  std::vector<char> buf(1024, '\0');
  const int n = SQLGetPrivateProfileString(section.c_str(), key, "", buf.data(), static_cast<int>(buf.size()) - 1, file);
  return n > 0 ? std::string(buf.data()) : std::string();
}

std::string FileOf(const std::string& library) {
  const size_t slash = library.find_last_of('/');
  return slash == std::string::npos ? library : library.substr(slash + 1);
}

bool IsPostgresDriver(const std::string& library) {
  // Its file is psqlodbca.so or psqlodbcw.so wherever it is installed.
  return strncasecmp(FileOf(library).c_str(), "psqlodbc", 8) == 0;
}

// The driver's file the text names, through DRIVER= or its data source's
// entry (dsn then names that source); empty when it names none.
std::string DriverLibrary(const std::string& connectText, std::string* dsn) {
  dsn->clear();
  bool named = false;
  std::string driver = Attribute(connectText, "DRIVER", &named);
  if (!named) {
    *dsn = Attribute(connectText, "DSN", &named);
    if (!named || dsn->empty()) return std::string();
    driver = Profile(*dsn, "Driver", "odbc.ini");
  }
  if (driver.empty()) return std::string();
  // A driver's name leads to its file through the driver list.
  const std::string library = driver.find('/') != std::string::npos ? driver : Profile(driver, "Driver", "odbcinst.ini");
  return library.empty() ? driver : library;
}

// libmaodbc.so (MariaDB's), libmyodbc*.so (MySQL's).
bool IsMariaDbDriver(const std::string& library) {
  const std::string file = FileOf(library);
  return strncasecmp(file.c_str(), "libmaodbc", 9) == 0 || strncasecmp(file.c_str(), "libmyodbc", 9) == 0;
}

std::string Appended(const std::string& connectText, const std::string& setting) {
  std::string text = connectText;
  while (!text.empty() && (text.back() == ' ' || text.back() == ';')) text.pop_back();
  if (!text.empty()) text += ';';
  return text + setting;
}

}  // namespace

std::string WithCursorFetch(const std::string& connectText, const std::string& driverLibrary, bool dsnSetsIt) {
  bool found = false;
  Attribute(connectText, "UseDeclareFetch", &found);
  if (found || dsnSetsIt || !IsPostgresDriver(driverLibrary)) return connectText;
  return Appended(connectText, "UseDeclareFetch=1;Fetch=" + std::to_string(kFetchRows));
}

std::string WithCursorFetch(const std::string& connectText) {
  bool found = false;
  Attribute(connectText, "UseDeclareFetch", &found);
  if (found) return connectText;
  std::string dsn;
  const std::string library = DriverLibrary(connectText, &dsn);
  if (library.empty()) return connectText;
  const bool dsnSetsIt = !dsn.empty() && !Profile(dsn, "UseDeclareFetch", "odbc.ini").empty();
  return WithCursorFetch(connectText, library, dsnSetsIt);
}

std::string ForDriver(const std::string& connectText) {
  std::string dsn;
  if (IsMariaDbDriver(DriverLibrary(connectText, &dsn))) return Appended(connectText, "CHARSET=utf8mb4");
  return WithCursorFetch(connectText);
}

}  // namespace qe_cursor
