// How a connection's server reads SQL text, and the transactions that keep
// what a report sends from changing anything on PostgreSQL.
#include "data/data_access.h"

#include "data/db_errors.h"
#include "foundation/heap_strings.h"
#include "platform/qe/qe.h"
#include "platform/win/wsprintf.h"

#include <string>
#include <strings.h>

namespace {

constexpr unsigned kIdSessionLost = 62382;

SqlServer ServerOf(const DataSourceSettings* record) {
  if (record == nullptr) return SqlServer::kOther;
  if (strcasecmp(record->dbmsName, "SQLite") == 0) return SqlServer::kSqlite;
  if (strcasecmp(record->dbmsName, "PostgreSQL") == 0) return SqlServer::kPostgres;
  if (strcasecmp(record->dbmsName, "MariaDB") == 0 || strcasecmp(record->dbmsName, "MySQL") == 0)
    return SqlServer::kMariaDb;
  return SqlServer::kOther;
}

bool IsMariaDb(const DataSourceSettings* record) { return strcasecmp(record->dbmsName, "MariaDB") == 0; }

// The first column of the first row a statement gives; empty when it fails.
std::string OneValue(QEHANDLE connection, const char* sql) {
  const QEHANDLE h = qeExecSQL(connection, sql);
  if (h == 0) return std::string();
  char value[64] = {};
  if (qeFetchNext(h) == QE_OK) qeValCharBuf(h, value, 1, "", sizeof value);
  qeEndSQL(h);
  return value;
}

// Runs a statement of the program's own that gives no rows.
bool RunOwn(QEHANDLE connection, const char* sql) {
  const QEHANDLE h = qeExecSQL(connection, sql);
  const bool ok = h != 0 && qeErr() == QE_OK;
  if (h != 0) qeEndSQL(h);
  return ok;
}

// The program sends UTF-8 and its check reads the text as the server does
// only in an encoding where no byte of a character can be a quote or a
// backslash: the session is set to UTF8 (a data source's or a database's
// own setting, a multibyte one such as GBK or SJIS above all, is not
// trusted) and then asked what it reads.
bool RequireUtf8(QEHANDLE connection) {
  return RunOwn(connection, "set client_encoding = 'UTF8'") &&
         strcasecmp(OneValue(connection, "show client_encoding").c_str(), "UTF8") == 0;
}

// MariaDB and MySQL: the session's character set is what the connect text
// set (utf8mb4, whatever the data source says), and how the server reads
// text as its sql_mode says. False when the session does not use utf8mb4.
bool ReadMariaDbSession(DataSourceSettings* record) {
  const QEHANDLE h = qeExecSQL(record->libConnection,
                               "select @@character_set_client, @@character_set_connection, "
                               "@@character_set_results, @@sql_mode");
  if (h == 0) return false;
  bool utf8 = false;
  if (qeFetchNext(h) == QE_OK) {
    const std::string row = qeValMultiChar(h, 1, 4, "", "", "|");
    const size_t modeAt = row.find('|', row.find('|', row.find('|') + 1) + 1);
    utf8 = modeAt != std::string::npos && strcasecmp(row.substr(0, modeAt).c_str(), "utf8mb4|utf8mb4|utf8mb4") == 0;
    const std::string mode = "," + row.substr(modeAt + 1) + ",";
    record->backslashInStrings = mode.find(",NO_BACKSLASH_ESCAPES,") == std::string::npos ? 1 : 0;
    record->doubleQuotedNames = mode.find(",ANSI_QUOTES,") != std::string::npos;
  }
  qeEndSQL(h);
  return utf8;
}

// "10.11.000019" as 101119, "8.0.34" as 80034; 0 when it is no version.
long VersionNumber(const char* text) {
  long parts[3] = {0, 0, 0};
  const char* p = text;
  for (long& part : parts) {
    if (*p < '0' || *p > '9') break;
    char* end = nullptr;
    part = std::strtol(p, &end, 10);
    p = end;
    if (*p != '.') break;
    ++p;
  }
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

}  // namespace

SqlServer DataAccess::Server() const { return ServerOf(current_); }

bool DataAccess::LoadReadingRules(DataSourceSettings* record) {
  const SqlServer server = ServerOf(record);
  const char* section = record->platform[0] ? record->platform : record->dbmsName;
  record->refusedFunctions = DefaultRefusedFunctions(server);
  if (section[0]) AddRefusedFunctions(SqlIniString(section, "RefusedFunctions", "", 4000), &record->refusedFunctions);
  switch (server) {
    case SqlServer::kSqlite:
      record->backslashInStrings = 0;
      break;
    case SqlServer::kPostgres: {
      if (!RequireUtf8(record->libConnection)) return false;
      // The server's setting decides; the program's own literals are
      // written so that either reads them alike.
      const std::string standard = OneValue(record->libConnection, "show standard_conforming_strings");
      record->backslashInStrings = strcasecmp(standard.c_str(), "on") == 0    ? 0
                                   : strcasecmp(standard.c_str(), "off") == 0 ? 1
                                                                               : -1;
      break;
    }
    case SqlServer::kMariaDb:
      record->serverVersion = VersionNumber(record->dbmsVersion);
      if (!ReadMariaDbSession(record)) return false;
      break;
    case SqlServer::kOther: {
      const int escapes = section[0] ? SqlIniInt(section, "BackslashEscapes", -1) : -1;
      record->backslashInStrings = escapes < 0 ? -1 : escapes > 0 ? 1 : 0;
      break;
    }
  }
  return true;
}

SqlCheckRules DataAccess::SqlRules() const {
  SqlCheckRules rules;
  rules.lex.server = ServerOf(current_);
  if (current_ == nullptr) {
    rules.refusedFunctions = DefaultRefusedFunctions(SqlServer::kOther);
    return rules;
  }
  rules.lex.backslashInStrings = current_->backslashInStrings;
  rules.lex.doubleQuotedNames = current_->doubleQuotedNames;
  rules.lex.serverVersion = current_->serverVersion;
  rules.lex.runsMarkedComments = IsMariaDb(current_);
  rules.procVerb = current_->procVerb;
  rules.passExec = UsePassExec() != 0;
  rules.refusedFunctions = current_->refusedFunctions;
  return rules;
}

bool DataAccess::BeginStatementTransaction(bool procedure, char* errBuf, int errSize) {
  if (current_ == nullptr) return true;
  const bool postgres = ServerOf(current_) == SqlServer::kPostgres;
  if (!postgres && current_->readOnlyTransaction.empty()) return true;
  if (current_->sessionLost) {
    const char* why = GetResString(kIdSessionLost, 1);
    if (errBuf != nullptr && errSize > 0) CopyBounded(errBuf, static_cast<size_t>(errSize), why);
    else DbErrorBox(why);
    return false;
  }
  // A procedure is the database's own: on PostgreSQL it runs as the server
  // runs a call on its own, read-write whatever the session's read-only
  // setting says, its work committed as it returns (one that commits itself
  // may), with the driver's time-out.
  if (procedure && postgres) {
    if (!RunOwn(current_->libConnection, "set session characteristics as transaction read write")) {
      ReportDbError(errBuf, errSize, nullptr);
      return false;
    }
    current_->statementTransaction = 2;
    qeSetQueryTimeout(current_->libConnection, current_->transactionTimeout);
    return true;
  }
  // A statement runs where nothing it does can stay, whatever the session's
  // settings (elsewhere a procedure too: the driver keeps no read-only
  // setting of its own there).
  const char* open = postgres ? "start transaction read only" : current_->readOnlyTransaction.c_str();
  if (!RunOwn(current_->libConnection, open)) {
    ReportDbError(errBuf, errSize, nullptr);
    RunOwn(current_->libConnection, "rollback");
    return false;
  }
  current_->statementTransaction = procedure ? 3 : 1;
  if (postgres && current_->transactionTimeout > 0) {
    const std::string timeout = "set local statement_timeout = " + std::to_string(current_->transactionTimeout * 1000);
    if (!RunOwn(current_->libConnection, timeout.c_str())) {
      ReportDbError(errBuf, errSize, nullptr);
      EndStatementTransaction();
      return false;
    }
  }
  return true;
}

void DataAccess::EndStatementTransaction() {
  if (current_ == nullptr || current_->statementTransaction == 0) return;
  const int kind = current_->statementTransaction;
  current_->statementTransaction = 0;
  if (kind == 1) {
    RunOwn(current_->libConnection, "rollback");
    return;
  }
  // What the driver kept open for the call's rows is committed on
  // PostgreSQL (with none open the server only warns) and undone elsewhere;
  // the session reads only again, and what the procedure set for it does
  // not change how the next statement is read.
  RunOwn(current_->libConnection, kind == 2 ? "commit" : "rollback");
  bool restored = current_->readOnlyStatement.empty() || RunOwn(current_->libConnection, current_->readOnlyStatement.c_str());
  if (kind == 2) {
    qeSetQueryTimeout(current_->libConnection, 0);
    restored = restored && RequireUtf8(current_->libConnection);
  } else if (ServerOf(current_) == SqlServer::kMariaDb) {
    const int backslashes = current_->backslashInStrings;
    const bool names = current_->doubleQuotedNames;
    restored = restored && ReadMariaDbSession(current_) && backslashes == current_->backslashInStrings &&
               names == current_->doubleQuotedNames;
  }
  if (!restored) current_->sessionLost = true;
}
