// A private ODBC set-up for the data-access tests: odbc.ini and odbcinst.ini
// of their own (through ODBCINI and ODBCSYSINI), a SQLite database made from
// a script, and, on demand, private PostgreSQL and MariaDB servers on
// 127.0.0.1.
#pragma once

#include <string>

namespace odbc_test {

// The folder of the private files; the SQLite data source names.
const std::string& Dir();
bool HaveSqliteDriver();
extern const char* const kSqliteDsn;   // the test database
extern const char* const kBrokenDsn;   // a PostgreSQL source on a closed port
extern const char* const kMissingDsn;  // a SQLite source whose database file is missing

// Starts the private PostgreSQL server once (bounded in time) and adds its
// data source; false with a reason when it cannot run here.
bool StartPostgres(std::string* why);
extern const char* const kPgDsn;
// Runs SQL text on the private server with psql (as the postgres user on
// 127.0.0.1); its output, or empty with *ok false when it failed.
std::string RunPostgresSql(const std::string& sql, bool* ok = nullptr);
// Runs a query on the private server through one psql session the process
// keeps: its rows (columns separated by '|') or its errors.
std::string QueryPostgres(const std::string& sql);
// The private server's port on 127.0.0.1 (0 before it started).
int PostgresPort();
// The private server's Unix socket (empty before it started).
std::string PostgresSocket();
// Starts the private MariaDB server once (bounded in time: its own data
// folder, port and socket on 127.0.0.1, stopped when the process ends) and
// adds its data source, whose user has all rights on its database and whose
// collation ignores case and accents, as a new server's does; false with a
// reason when it cannot run here.
bool StartMariaDb(std::string* why);
extern const char* const kMyDsn;
// The private server's database, its user and that user's password; and a
// database of the server whose texts compare by their characters' codes
// (utf8mb4_nopad_bin), for a test's own answers over the same rows.
extern const char* const kMyDatabase;
extern const char* const kMyBinaryDatabase;
extern const char* const kMyUser;
extern const char* const kMyPassword;
// Runs SQL text on the private server's database (or another) with the
// mariadb client, || joining texts; its output without column headings, or
// empty with *ok false when it failed.
std::string RunMariaDbSql(const std::string& sql, bool* ok = nullptr, const std::string& database = kMyDatabase);
// Runs a query there through one client session per database the process
// keeps: its rows (columns separated by '|', a missing value empty) or its
// errors.
std::string QueryMariaDb(const std::string& sql, const std::string& database = kMyDatabase);
// The private server's port on 127.0.0.1 (0 before it started).
int MariaDbPort();
// Runs SQL text on the test database of kSqliteDsn with sqlite3; its output,
// or empty with *ok false when it failed. The program's own connections
// only read: a test's tables are made this way, as with RunPostgresSql.
std::string RunSqliteSql(const std::string& sql, bool* ok = nullptr);

// A copy of the shipped kmwsql.ini under Dir() named name, with lines added
// at the head of section ("[SQLite]"); returns its path.
std::string SqlIniWith(const std::string& name, const std::string& section, const std::string& lines);

// A table named, and holding names and texts, in many scripts (Polish,
// Czech, Russian, Greek, Turkish, Japanese, an emoji, Windows-1252 letters,
// ASCII): "sklep_łódź" (id, "kwota_żółć" double precision, city
// varchar(30), name varchar(40), code varchar(4)); the statements that make
// it, for either server's client.
extern const char* const kWorldTable;
extern const char* const kWorldAmount;
std::string WorldTableSql();

// Writes a file under Dir(); returns its path.
std::string WriteFile(const std::string& name, const std::string& text);

}  // namespace odbc_test
