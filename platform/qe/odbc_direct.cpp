/*
 * Wraps the driver manager's connection calls and its odbc.ini helpers as plain functions over
 * void* handles that return the layer's ODBC_ codes. Each call on a connection first asks the
 * driver guard whether that connection was abandoned after a failed driver call, and refuses it
 * without calling the driver. Text from the driver reaches the caller's buffer through CopyOut,
 * cut between UTF-8 characters. Adding a data source writes its odbc.ini entries directly instead
 * of going through SQLConfigDataSource.
 */
#include "platform/qe/odbc_direct.h"

#include "platform/qe/connect_options.h"
#include "platform/qe/driver_guard.h"
#include "platform/text/utf8_text.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// Any return other than these four counts as a failure, SQL_STILL_EXECUTING and SQL_NEED_DATA
// included.
int Result(SQLRETURN rc) {
  switch (rc) {
    case SQL_SUCCESS: return ODBC_OK;
    case SQL_SUCCESS_WITH_INFO: return ODBC_OK_WITH_INFO;
    case SQL_NO_DATA: return ODBC_NO_DATA;
    case SQL_INVALID_HANDLE: return ODBC_BAD_HANDLE;
    default: return ODBC_FAILED;
  }
}

// Does nothing without a buffer or room. Otherwise it copies at most size-1 bytes, cut at a UTF-8
// character boundary, and always adds the NUL; with size 1 only the NUL is written.
void CopyOut(const std::string& text, char* buf, int size) {
  if (!buf || size <= 0) return;
  const size_t n = utf8::FitBytes(text, static_cast<size_t>(size - 1));
  std::memcpy(buf, text.data(), n);
  buf[n] = '\0';
}

// A connection left inside a failed driver call is never called again.
bool Abandoned(void* hdbc) { return qe_guard::IsAbandoned(static_cast<SQLHDBC>(hdbc)); }

}  // namespace

int OdbcAllocConnect(void* henv, void** hdbc) {
  if (!hdbc) return ODBC_FAILED;
  *hdbc = nullptr;
  SQLHDBC h = SQL_NULL_HDBC;
  int r = Result(SQLAllocHandle(SQL_HANDLE_DBC, static_cast<SQLHENV>(henv), &h));
  // The handle is handed out only when allocation succeeded; on failure *hdbc keeps the null set
  // above.
  if (r == ODBC_OK || r == ODBC_OK_WITH_INFO) *hdbc = h;
  return r;
}

int OdbcDriverConnect(void* hdbc, const char* connectText, std::string* completed) {
  std::string in = utf8::Wellformed(qe_connect::WithProgramOptions(connectText ? connectText : ""));
  // The largest buffer the call can describe, so that a long completed string is kept whole.
  std::vector<SQLCHAR> out(32767, 0);
  SQLSMALLINT outLen = 0;
  // Passing out.size()-1 keeps the last byte zero, so the completed text stays NUL-terminated even
  // when the driver fills the buffer.
  SQLRETURN rc = SQLDriverConnect(static_cast<SQLHDBC>(hdbc), nullptr, reinterpret_cast<SQLCHAR*>(&in[0]),
                                  static_cast<SQLSMALLINT>(in.size()), out.data(),
                                  static_cast<SQLSMALLINT>(out.size() - 1), &outLen, SQL_DRIVER_NOPROMPT);
  // The completed string is given back only on success, mapped by CompletedAsGiven against the
  // caller's own text.
  if (completed && SQL_SUCCEEDED(rc))
    *completed = qe_connect::CompletedAsGiven(reinterpret_cast<char*>(out.data()), connectText ? connectText : "");
  return Result(rc);
}

int OdbcDisconnect(void* hdbc) {
  // A failed call may still hold the connection's locks, so an abandoned connection is never
  // handed to the driver again.
  if (Abandoned(hdbc)) return ODBC_FAILED;
  return Result(SQLDisconnect(static_cast<SQLHDBC>(hdbc)));
}

int OdbcFreeConnect(void* hdbc) {
  if (Abandoned(hdbc)) return ODBC_FAILED;
  return Result(SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(hdbc)));
}

int OdbcError(void* hdbc, char* state, long* native, char* text, int textSize) {
  SQLCHAR st[6] = {0};
  SQLINTEGER nat = 0;
  SQLCHAR msg[1024] = {0};
  SQLSMALLINT len = 0;
  if (text && textSize > 0) text[0] = '\0';
  // Without a connection, or with an abandoned one, no record is read; the caller gets no data and
  // an empty text.
  if (!hdbc || Abandoned(hdbc)) return ODBC_NO_DATA;
  SQLRETURN rc = SQLGetDiagRec(SQL_HANDLE_DBC, static_cast<SQLHDBC>(hdbc), 1, st, &nat, msg, sizeof msg, &len);
  if (!SQL_SUCCEEDED(rc)) return Result(rc);
  // Copies the five-character SQLSTATE and its NUL, so the caller's state buffer needs six bytes.
  if (state) std::memcpy(state, st, 6);
  if (native) *native = nat;
  CopyOut(reinterpret_cast<char*>(msg), text, textSize);
  return ODBC_OK;
}

int OdbcGetInfoText(void* hdbc, uint16_t type, char* buf, int size) {
  if (!buf || size <= 0) return ODBC_FAILED;
  buf[0] = '\0';
  if (Abandoned(hdbc)) return ODBC_FAILED;
  char tmp[1024] = {0};
  SQLSMALLINT len = 0;
  // Passing sizeof tmp - 1 keeps tmp's last byte zero for CopyOut.
  SQLRETURN rc = SQLGetInfo(static_cast<SQLHDBC>(hdbc), type, tmp, sizeof tmp - 1, &len);
  if (SQL_SUCCEEDED(rc)) CopyOut(tmp, buf, size);
  return Result(rc);
}

int OdbcGetInfoNumber(void* hdbc, uint16_t type, uint32_t* value) {
  if (!value) return ODBC_FAILED;
  *value = 0;
  if (Abandoned(hdbc)) return ODBC_FAILED;
  // These three types are read into a 16-bit value and widened; every other type is read as 32
  // bits.
  bool small = type == ODBC_INFO_IDENTIFIER_CASE || type == ODBC_INFO_MAX_OWNER_NAME_LEN ||
               type == ODBC_INFO_FILE_USAGE;
  if (small) {
    SQLUSMALLINT v = 0;
    SQLRETURN rc = SQLGetInfo(static_cast<SQLHDBC>(hdbc), type, &v, sizeof v, nullptr);
    if (SQL_SUCCEEDED(rc)) *value = v;
    return Result(rc);
  }
  SQLUINTEGER v = 0;
  SQLRETURN rc = SQLGetInfo(static_cast<SQLHDBC>(hdbc), type, &v, sizeof v, nullptr);
  if (SQL_SUCCEEDED(rc)) *value = v;
  return Result(rc);
}

int OdbcGetCurrentQualifier(void* hdbc, char* buf, int size) {
  if (!buf || size <= 0) return ODBC_FAILED;
  buf[0] = '\0';
  if (Abandoned(hdbc)) return ODBC_FAILED;
  char tmp[1024] = {0};
  SQLINTEGER len = 0;
  SQLRETURN rc = SQLGetConnectAttr(static_cast<SQLHDBC>(hdbc), SQL_ATTR_CURRENT_CATALOG, tmp, sizeof tmp - 1, &len);
  if (SQL_SUCCEEDED(rc)) CopyOut(tmp, buf, size);
  return Result(rc);
}

int OdbcSetReadOnly(void* hdbc) {
  if (Abandoned(hdbc)) return ODBC_FAILED;
  return Result(SQLSetConnectAttr(static_cast<SQLHDBC>(hdbc), SQL_ATTR_ACCESS_MODE,
                                  reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(SQL_MODE_READ_ONLY)), 0));
}

int OdbcGetPrivateProfileString(const char* section, const char* key, const char* defaultText, char* buf,
                                int size, const char* file) {
  if (!buf || size <= 0) return 0;
  buf[0] = '\0';
  std::string sec = section ? section : "";
  std::string k = key ? key : "";
  // A lookup in "ODBC Data Sources" is redirected: key "Sales" reads key "Driver" of section
  // "Sales".
  if (section && key && strcasecmp(section, "ODBC Data Sources") == 0) {
    sec = k;
    k = "Driver";
  }
  const std::string d8 = defaultText ? defaultText : "";
  std::vector<char> tmp(4096, '\0');
  int n = SQLGetPrivateProfileString(sec.c_str(), key ? k.c_str() : nullptr, d8.c_str(), tmp.data(),
                                     static_cast<int>(tmp.size()) - 1, file ? file : "odbc.ini");
  if (n < 0) n = 0;
  if (!key) {
    // A key list: NUL-separated names ending with a second NUL, copied as bytes.
    int m = n < size - 1 ? n : size - 1;
    std::memcpy(buf, tmp.data(), m);
    buf[m] = '\0';
    if (m + 1 < size) buf[m + 1] = '\0';
    return m;
  }
  CopyOut(tmp.data(), buf, size);
  return static_cast<int>(std::strlen(buf));
}

int OdbcWritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  return SQLWritePrivateProfileString(section != nullptr ? section : "", key, value,
                                      file ? file : "odbc.ini")
             ? 1
             : 0;
}

int OdbcConfigDataSource(void* window, uint16_t request, const char* driver, const char* attributes) {
  if (!driver || !attributes) return 0;
  // Every request other than adding goes to the driver manager without a window.
  if (request != ODBC_ADD_DSN) {
    return SQLConfigDataSource(nullptr, request, driver, attributes) ? 1 : 0;
  }
  (void)window;
  // Adding needs no driver set-up library: the entries are written directly.
  std::string dsn;
  std::vector<std::pair<std::string, std::string>> items;
  // The attributes are NUL-terminated "key=value" items ending with an empty one. Items without
  // '=' are skipped, and if DSN appears more than once the last value wins.
  for (const char* p = attributes; *p; p += std::strlen(p) + 1) {
    const char* eq = std::strchr(p, '=');
    if (!eq) continue;
    std::string k(p, eq - p), v(eq + 1);
    if (strcasecmp(k.c_str(), "DSN") == 0) dsn = v;
    else items.emplace_back(k, v);
  }
  // Without a DSN nothing is written.
  if (dsn.empty()) return 0;
  if (!SQLWriteDSNToIni(dsn.c_str(), driver)) return 0;
  // Stops at the first failed write and returns 0; entries already written stay in the file.
  for (auto& kv : items)
    if (!OdbcWritePrivateProfileString(dsn.c_str(), kv.first.c_str(), kv.second.c_str(), "odbc.ini")) return 0;
  return 1;
}
