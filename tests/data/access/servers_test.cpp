// The same layer against private PostgreSQL and MariaDB servers through
// their ODBC drivers.
#include "data/data_access.h"
#include "data/db_errors.h"
#include "tests/support/odbc_env.h"
#include "platform/qe/qe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Fixture for the PostgreSQL tests: each test gets a DataAccess connected to the private server's
// data source, or is skipped with the reason when the server cannot be started.
class Postgres : public testing::Test {
 protected:
  // Clearing the error record before connecting makes each failure message show only this test's
  // errors, and sqlIniPath must be set before ConnectDataSource so the connection reads the sample
  // kmwsql.ini.
  void SetUp() override {
    std::string why;
    if (!odbc_test::StartPostgres(&why)) GTEST_SKIP() << why;
    DbClearErrorRecord();
    da.sqlIniPath = VT_SOURCE_DIR "/samples/kmwsql.ini";
    // ConnectDataSource reports success as 1, while ExecSql reports success as 0 (see Exec);
    // SelectDataSource then makes this connection the one later calls on da use.
    ASSERT_EQ(da.ConnectDataSource(odbc_test::kPgDsn, false, true, nullptr), 1) << DbLastErrorText();
    da.SelectDataSource(odbc_test::kPgDsn);
  }
  // An ASSERT inside a helper returns only from the helper, so a failed Exec does not stop the
  // calling test by itself.
  void Exec(const char* sql) { ASSERT_EQ(da.ExecSql(sql), 0) << sql << ": " << DbLastErrorText(); }
  // Tables are made by the server's own client: the connection only reads.
  void Make(const std::string& sql) {
    bool made = false;
    // The client's output comes back in said and is shown only when made is false.
    const std::string said = odbc_test::RunPostgresSql(sql, &made);
    ASSERT_TRUE(made) << said;
  }
  DataAccess da;
};

}  // namespace

TEST_F(Postgres, DialectFromTheDriver) {
  EXPECT_STREQ(da.GetDbmsName(), "PostgreSQL");
  EXPECT_EQ(da.GetIdentifierCase(), 2);  // lower
  EXPECT_EQ(da.SupportsOwnerNames(), 1);
  EXPECT_EQ(da.ExpressionsInOrderBy(), 1);
  EXPECT_EQ(da.GetOuterJoinStyle(), OJ_ESCAPE);
  // GetIdentifierQuote takes no size, so the buffer is fixed at 11 bytes.
  char quote[11];
  da.GetIdentifierQuote(quote);
  EXPECT_STREQ(quote, "\"");
  char db[64];
  EXPECT_TRUE(da.GetDatabaseName(db, sizeof db));
  EXPECT_STREQ(db, "postgres");
  EXPECT_STREQ(da.GetDriverDescription(), "PostgreSQL ANSI");
  EXPECT_NE(da.GetConnectString(), nullptr);
  char noLogin[1024];
  da.GetConnectStringWithoutLogin(noLogin, sizeof noLogin);
  // The string without login must carry no UID= part at all.
  EXPECT_EQ(std::string(noLogin).find("UID="), std::string::npos);
  EXPECT_STREQ(da.GetPlatformName(), "PostgreSQL");
  char term[31];
  da.GetDataSourceDBTerm(term, sizeof term);
  EXPECT_STREQ(term, "Database");
}

TEST_F(Postgres, LongCompletedConnectStringAndSecondDatabase) {
  // The driver's completed string runs past 255 characters; it is kept whole.
  const std::string full = da.GetConnectString();
  EXPECT_GT(full.size(), 255u);
  EXPECT_NE(full.find("DATABASE=postgres"), std::string::npos);
  DataSourceSettings* other = nullptr;
  // Opens a second connection to template1 under the name "KM SET JOIN"; selecting that name sends
  // the next statement through it, which current_database() confirms.
  ASSERT_TRUE(da.ConnectOtherDatabase("template1", "KM SET JOIN", &other)) << DbLastErrorText();
  da.SelectDataSource("KM SET JOIN");
  Exec("select current_database()");
  ASSERT_EQ(da.FetchNext(), 0);
  EXPECT_STREQ(da.GetColumnText(1, 1, ','), "template1");
  // Switching back first makes ReplaceConnectDatabase edit the original connection's string, not
  // the second one's.
  da.SelectDataSource(odbc_test::kPgDsn);
  da.ReplaceConnectDatabase("elsewhere");
  std::string changed = da.GetConnectString();
  EXPECT_NE(changed.find("DATABASE=elsewhere;"), std::string::npos);
  // Only the database value changes: the length grows by strlen("elsewhere") - strlen("postgres")
  // = 9 - 8 = 1.
  EXPECT_EQ(changed.size(), full.size() - std::strlen("postgres") + std::strlen("elsewhere"));
}

TEST_F(Postgres, TypesBindAndConvert) {
  Make(
      "drop table if exists vt_types; create table vt_types (i integer, s smallint, n numeric(12,2), "
      "d double precision, b boolean, dt date, ts timestamp, tm time, v varchar(20), x text, by bytea); "
      "insert into vt_types values (42, -3, -1234.56, 2.5, true, '2024-02-29', '2024-02-29 10:11:12.345678', "
      "'23:59:58', 'K\xC3\xB6ln', 'memo', '\\x01'); "
      "insert into vt_types values (null, null, null, null, null, null, null, null, null, null, null);");
  // "nulls last" puts the all-null row second, so the first fetch gets the values, the second the
  // nulls, and the third reports the end.
  Exec("select i, s, n, d, b, dt, ts, tm, v, x, by from vt_types order by i nulls last");
  EXPECT_EQ(da.GetColumnType(1), 4);
  EXPECT_EQ(da.GetColumnType(2), 5);
  EXPECT_EQ(da.GetColumnType(3), 3);
  EXPECT_EQ(da.GetColumnPrecision(3), 12);
  EXPECT_EQ(da.GetColumnScale(3), 2);
  EXPECT_EQ(da.GetColumnType(4), 7);
  EXPECT_EQ(da.GetColumnType(5), 9);
  EXPECT_TRUE(da.GetColumnDateRange(6));
  EXPECT_TRUE(da.IsTimeColumn(8));
  EXPECT_EQ(da.GetColumnType(9), 1);
  EXPECT_EQ(da.GetColumnType(11), -1);

  // One length cell per bound column; a null value sets its cell to QE_LEN_NULL.
  int32_t i = 0, ci = 0, cs = 0, cn = 0, cd = 0, cb = 0, cdt = 0, cts = 0, ctm = 0, cv = 0;
  int16_t s = 0, b = 0;
  // The numeric comes back as raw bytes and is decoded below with the column's precision 12 and
  // scale 2.
  unsigned char n[14];
  double d = 0;
  // Each text buffer is its longest value plus the terminator: "2024-02-29" is 10, the timestamp
  // 26, "23:59:58.000000" 15, and the varchar up to 20; columns 10 and 11 stay unbound.
  char dt[11], ts[27], tm[16], v[21];
  ASSERT_EQ(da.BindColumn(1, &i, 4, &ci), 0);
  ASSERT_EQ(da.BindColumn(2, &s, 2, &cs), 0);
  ASSERT_EQ(da.BindColumn(3, n, sizeof n, &cn), 0);
  ASSERT_EQ(da.BindColumn(4, &d, 8, &cd), 0);
  ASSERT_EQ(da.BindColumn(5, &b, 2, &cb), 0);
  ASSERT_EQ(da.BindColumn(6, dt, sizeof dt, &cdt), 0);
  ASSERT_EQ(da.BindColumn(7, ts, sizeof ts, &cts), 0);
  ASSERT_EQ(da.BindColumn(8, tm, sizeof tm, &ctm), 0);
  ASSERT_EQ(da.BindColumn(9, v, sizeof v, &cv), 0);
  ASSERT_EQ(da.FetchNext(), 0);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(s, -3);
  EXPECT_DOUBLE_EQ(qeDecimalToDouble(n, 12, 2), -1234.56);
  EXPECT_DOUBLE_EQ(d, 2.5);
  EXPECT_EQ(b, 1);
  EXPECT_STREQ(dt, "2024-02-29");
  EXPECT_STREQ(ts, "2024-02-29 10:11:12.345678");
  // A time fetched as text gains six fraction digits even though the stored value has none.
  EXPECT_STREQ(tm, "23:59:58.000000");
  EXPECT_STREQ(v, "K\xC3\xB6ln");
  DateTimeParts parts;
  // Parsing the fetched text gives back the six fraction digits as the integer 345678.
  DataAccess::ParseTimestampText(ts, &parts);
  EXPECT_EQ(parts.fraction, 345678);
  ASSERT_EQ(da.FetchNext(), 0);
  for (int32_t c : {ci, cs, cn, cd, cb, cdt, cts, ctm, cv}) EXPECT_EQ(c, QE_LEN_NULL);
  // FetchNext returns 1 once the rows are exhausted.
  EXPECT_EQ(da.FetchNext(), 1);
  da.EndStatement();
  odbc_test::RunPostgresSql("drop table vt_types;");
}

// A UTF8 database's names and texts in every script: the table is listed
// by its name, a statement reaches the server as typed (the rows are the
// server's own answer to the same WHERE), every text comes whole, and the
// driver's error text keeps the name it quotes.
TEST_F(Postgres, NamesTextsAndErrorsInEveryScript) {
  Make(odbc_test::WorldTableSql());
  const std::string table = odbc_test::kWorldTable;
  // ListTables reports success as false.
  EXPECT_FALSE(da.ListTables(table.c_str()));
  ASSERT_EQ(da.FetchNext(), 0);
  // Read from the second column on, joined by '\x01': the schema, the table name and a trailing
  // "0".
  EXPECT_EQ(std::string(da.GetColumnText(2, -1, '\x01')), "public\x01" + table + "\x01" "0");
  da.EndStatement();
  const std::string where = " from \"" + table + "\" where city = '\xC5\x81\xC3\xB3" "d\xC5\xBA' order by id";
  Exec(("select name, code, \"" + std::string(odbc_test::kWorldAmount) + "\"" + where).c_str());
  // Each text buffer holds 40 or 4 characters of up to four bytes each plus the terminator: 161
  // and 17 bytes.
  char name[4 * 40 + 1], code[4 * 4 + 1];
  double amount = 0;
  int32_t cells[3] = {sizeof name, sizeof code, 8};
  ASSERT_EQ(da.BindColumn(1, name, sizeof name, &cells[0]), 0);
  ASSERT_EQ(da.BindColumn(2, code, sizeof code, &cells[1]), 0);
  ASSERT_EQ(da.BindColumn(3, &amount, 8, &cells[2]), 0);
  std::string got;
  while (da.FetchNext() == 0) got += std::string(name) + "|" + code + "|" + std::to_string(static_cast<int>(amount)) + "\n";
  // The expected text is the server's own answer to the same FROM and WHERE, with the amount cast
  // to an integer.
  EXPECT_EQ(got, odbc_test::QueryPostgres("select name, code, \"" + std::string(odbc_test::kWorldAmount) + "\"::int" + where));
  da.EndStatement();
  // Cleared so the only error record afterwards belongs to the failing statement below.
  DbClearErrorRecord();
  EXPECT_EQ(da.ExecSql("select * from nie_ma_\xC5\x82\xC3\xB3" "d\xC5\xBA"), 1);
  // The name in the error must survive byte for byte, not be cut or re-encoded.
  EXPECT_NE(DbLastErrorText().find("nie_ma_\xC5\x82\xC3\xB3" "d\xC5\xBA"), std::string::npos) << DbLastErrorText();
  odbc_test::RunPostgresSql("drop table \"" + table + "\";");
}

TEST_F(Postgres, TablesLimitsTimeoutAndErrors) {
  Make(
      "create table if not exists public.people (id integer primary key, name varchar(30)); delete from people; "
      "insert into people select g, 'p' || g from generate_series(1, 50) g;");
  EXPECT_FALSE(da.ListTables("people"));
  ASSERT_EQ(da.FetchNext(), 0);
  EXPECT_STREQ(da.GetColumnText(2, -1, '\x01'), "public\x01people\x01" "0");

  // With the cap at 7, only 7 of the 50 rows are fetched; 0 below lifts the cap for the next
  // statement.
  da.SetMaxRows(7);
  Exec("select id from people order by id");
  int rows = 0;
  while (da.FetchNext() == 0) ++rows;
  EXPECT_EQ(rows, 7);
  da.SetMaxRows(0);
  Exec("select id from people order by id");
  // With rows ordered by id 1 to 50, row 30 holds id 30.
  EXPECT_EQ(da.FetchRandom(30), 0);
  EXPECT_STREQ(da.GetColumnText(1, 1, ','), "30");

  // A one-second timeout against a twenty-second sleep: failing well under 15 seconds shows the
  // statement was cut off rather than run to its end.
  da.SetQueryTimeout(1);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(da.ExecSql("select pg_sleep(20)"), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
  // rfind with position 0 only tests whether the text starts with "DB access: ".
  EXPECT_EQ(DbLastErrorText().rfind("DB access: ", 0), 0u);
  // Reset so later statements in this test run without the limit.
  da.SetQueryTimeout(0);

  DbClearErrorRecord();
  // The trailing x makes the statement malformed; exactly one error record must result.
  EXPECT_EQ(da.ExecSql("select * from people where name like 'p%d%s'x"), 1);
  EXPECT_EQ(DbErrorCount(), 1);
  EXPECT_EQ(DbLastErrorText().rfind("DB access: ", 0), 0u);
  da.EndStatement();
  odbc_test::RunPostgresSql("drop table people;");
}

// The connection only reads, with kmwsql.ini's read-only statement or
// without it: a statement that says it changes something is refused before
// it is sent, and what a function it calls changes (rows, large objects,
// sequences, settings) fails or is undone with its read-only transaction.
TEST_F(Postgres, TheConnectionOnlyReads) {
  // The server's client sets up two canary rows, a sequence at 5, large object 4242 holding 'kept'
  // and two functions; the final query checks that every one of them is still as made here.
  Make(
      "drop table if exists vt_reader_canary; create table vt_reader_canary (x integer); "
      "insert into vt_reader_canary values (1), (2); "
      "drop sequence if exists vt_reader_seq; create sequence vt_reader_seq; select setval('vt_reader_seq', 5); "
      "select lo_unlink(oid) from pg_largeobject_metadata where oid = 4242; select lo_from_bytea(4242, 'kept'); "
      "create or replace function vt_reader_wipe() returns integer language sql as "
      "'delete from vt_reader_canary; select 1'; "
      "create or replace function vt_reader_objects() returns integer language sql as "
      "'select lo_unlink(4242); select lo_from_bytea(0, ''new''); "
      "select set_config(''default_transaction_read_only'', ''off'', false); select 1';");
  DataAccess bare;  // no kmwsql.ini: no read-only statement of the platform's
  ASSERT_EQ(bare.ConnectDataSource(odbc_test::kPgDsn, false, true, nullptr), 1) << DbLastErrorText();
  bare.SelectDataSource(odbc_test::kPgDsn);
  // Every case runs on both connections, with and without kmwsql.ini.
  for (DataAccess* d : {&da, &bare}) {
    struct {
      const char* sql;
      const char* says;  // null: runs, and what it did is undone
    } cases[] = {
        {"delete from vt_reader_canary", "only reads data"},
        {"select * into vt_reader_copy from vt_reader_canary", "only reads data"},
        {"select lo_unlink(4242)", "only reads data"},
        {"select lo_from_bytea(0, 'x')", "only reads data"},
        {"select setval('vt_reader_seq', 1)", "only reads data"},
        {"select set_config('default_transaction_read_only', 'off', false)", "only reads data"},
        {"select vt_reader_objects()", nullptr},
        {"select vt_reader_wipe()", "read-only"},
        {"select nextval('vt_reader_seq')", "only reads data"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.sql);
      DbClearErrorRecord();
      const int rc = d->ExecSql(c.sql);
      // Ending the statement whatever the result keeps the next case from finding an open one.
      d->EndStatement();
      if (c.says == nullptr) {
        // A statement expected to run must return 0; the check at the end shows what it did did
        // not last.
        EXPECT_EQ(rc, 0) << DbLastErrorText();
      } else {
        EXPECT_EQ(rc, 1);
        // A refused statement returns 1, and its error text must contain the expected words.
        EXPECT_NE(DbLastErrorText().find(c.says), std::string::npos) << DbLastErrorText();
      }
    }
  }
  // The second connection is closed before the server is asked what remains.
  bare.DisconnectDataSource(odbc_test::kPgDsn);
  EXPECT_EQ(odbc_test::RunPostgresSql(
                "select count(*) from vt_reader_canary; select last_value from vt_reader_seq; "
                "select string_agg(oid::text, ',') from pg_largeobject_metadata; "
                "select convert_from(lo_get(4242), 'UTF8');"),
            "2\n5\n4242\nkept\n");
  odbc_test::RunPostgresSql(
      "drop table vt_reader_canary; drop function vt_reader_wipe(); drop function vt_reader_objects(); "
      "drop sequence vt_reader_seq; select lo_unlink(4242);");
}

namespace {

// Fixture for the MariaDB tests; unlike the PostgreSQL one it does not connect, since each test
// picks its data source through Connect.
class MariaDb : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!odbc_test::StartMariaDb(&why)) GTEST_SKIP() << why;
    DbClearErrorRecord();
    // The same database through a data source that asks for latin1, and one
    // whose session reads backslashes in quotes as themselves.
    static bool added = false;
    if (!added) {
      std::ostringstream ini;
      for (const char* dsn : {"vt_my_latin1", "vt_my_plain"})
        ini << "[" << dsn << "]\nDriver=MariaDB\nServer=127.0.0.1\nPort=" << odbc_test::MariaDbPort()
            << "\nDatabase=" << odbc_test::kMyDatabase << "\nUser=" << odbc_test::kMyUser
            << "\nPassword=" << odbc_test::kMyPassword << "\n"
            << (dsn[6] == 'l' ? "CHARSET=latin1\n\n" : "INITSTMT=set sql_mode='NO_BACKSLASH_ESCAPES'\n\n");
      std::ofstream(odbc_test::Dir() + "/odbc.ini", std::ios::app) << ini.str();
      added = true;
    }
    da.sqlIniPath = VT_SOURCE_DIR "/samples/kmwsql.ini";
  }
  void Connect(const char* dsn) {
    ASSERT_EQ(da.ConnectDataSource(dsn, false, true, nullptr), 1) << DbLastErrorText();
    da.SelectDataSource(dsn);
  }
  void Make(const std::string& sql) {
    bool made = false;
    const std::string said = odbc_test::RunMariaDbSql(sql, &made);
    ASSERT_TRUE(made) << said;
  }
  DataAccess da;
};

}  // namespace

// The dialect the driver and kmwsql.ini give; the session talks utf8mb4
// whatever the data source asks for, and reads backslashes as its sql_mode
// says.
TEST_F(MariaDb, TheSessionReadsAndTalksAsTheProgramDoes) {
  Make("drop table if exists vt_words; create table vt_words (w varchar(10));"
       "insert into vt_words values ('caf\xC3\xA9'), ('cafe');");
  // Each data source is connected, checked and disconnected in turn, so the next Connect starts
  // fresh.
  for (const char* dsn : {odbc_test::kMyDsn, "vt_my_latin1", "vt_my_plain"}) {
    SCOPED_TRACE(dsn);
    Connect(dsn);
    EXPECT_STREQ(da.GetDbmsName(), "MariaDB");
    EXPECT_STREQ(da.GetPlatformName(), "MariaDB");
    char quote[11];
    da.GetIdentifierQuote(quote);
    EXPECT_STREQ(quote, "`");
    // Only vt_my_plain, whose session starts with NO_BACKSLASH_ESCAPES, must show
    // backslashInStrings as 0.
    EXPECT_EQ(da.Current()->backslashInStrings, std::string(dsn) == "vt_my_plain" ? 0 : 1);
    // The binary collation keeps 'cafe' from matching too, so exactly one row is expected before
    // FetchNext returns 1.
    ASSERT_EQ(da.ExecSql("select w from vt_words where w = 'caf\xC3\xA9' collate utf8mb4_bin"), 0) << DbLastErrorText();
    ASSERT_EQ(da.FetchNext(), 0);
    EXPECT_STREQ(da.GetColumnText(1, 1, ','), "caf\xC3\xA9");
    EXPECT_EQ(da.FetchNext(), 1);
    da.EndStatement();
    da.DisconnectDataSource(dsn);
  }
}

// A TIME beyond a day or below zero, a date with a zero part and a BIGINT
// beyond 2^53 are missing, never another value.
TEST_F(MariaDb, ValuesTheProgramCannotHoldAreMissing) {
  // The empty sql_mode is set before the inserts so the server accepts the zero dates and
  // out-of-range parts.
  Make("drop table if exists vt_odd; set sql_mode = '';"
       "create table vt_odd (k integer, tm time(6), dt date, ts datetime, b bigint);"
       "insert into vt_odd values (1, '838:59:59', '0000-00-00', '0000-00-00 00:00:00', 9007199254740993),"
       "(2, '-01:00:00', '2001-02-00', '2001-00-10 10:00:00', -9007199254740993),"
       "(3, '12:34:56.5', '2024-02-29', '2024-02-29 23:59:58', 9007199254740992);");
  Connect(odbc_test::kMyDsn);
  ASSERT_EQ(da.ExecSql("select tm, dt, ts, b from vt_odd order by k"), 0) << DbLastErrorText();
  EXPECT_TRUE(da.IsTimeColumn(1));
  char tm[16], dt[11], ts[27];
  // The BIGINT is bound as an 8-byte double, which is why values past 2^53 must come back missing.
  double b = 0;
  int32_t ctm = 0, cdt = 0, cts = 0, cb = 0;
  ASSERT_EQ(da.BindColumn(1, tm, sizeof tm, &ctm), 0);
  ASSERT_EQ(da.BindColumn(2, dt, sizeof dt, &cdt), 0);
  ASSERT_EQ(da.BindColumn(3, ts, sizeof ts, &cts), 0);
  ASSERT_EQ(da.BindColumn(4, &b, 8, &cb), 0);
  ASSERT_EQ(da.FetchNext(), 0) << DbLastErrorText();
  for (int32_t c : {ctm, cdt, cts, cb}) EXPECT_EQ(c, QE_LEN_NULL);
  // Row 2 checks only the negative time and the big negative number.
  ASSERT_EQ(da.FetchNext(), 0) << DbLastErrorText();
  EXPECT_EQ(ctm, QE_LEN_NULL);
  EXPECT_EQ(cb, QE_LEN_NULL);
  ASSERT_EQ(da.FetchNext(), 0) << DbLastErrorText();
  // A fraction of .5 comes back padded to six digits.
  EXPECT_STREQ(tm, "12:34:56.500000");
  EXPECT_STREQ(dt, "2024-02-29");
  EXPECT_STREQ(ts, "2024-02-29 23:59:58.000000");
  EXPECT_EQ(b, 9007199254740992.0);
  EXPECT_EQ(da.FetchNext(), 1);
  da.EndStatement();
}
