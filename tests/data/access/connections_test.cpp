// Connections, the current connection, entries, overrides and error reports.
#include "data/data_access.h"
#include "data/db_errors.h"
#include "core/composite.h"
#include "tests/support/odbc_env.h"
#include "platform/qe/qe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// Fixture for every test here: each test gets its own DataAccess and starts with an empty error
// record, so checks on DbErrorCount() see only that test's reports. When the SQLite ODBC driver is
// not installed, SetUp skips the test body instead of failing it.
class Connections : public testing::Test {
 protected:
  void SetUp() override {
    if (!odbc_test::HaveSqliteDriver()) GTEST_SKIP() << "the SQLite ODBC driver is not installed";
    DbClearErrorRecord();
  }
  // Built fresh for each test, so connection slots, entries and the current selection never carry
  // over from one test to the next.
  DataAccess da;
};

// Question sink that answers yes to every question. InstalledSourcesAndDrivers installs it so that
// CheckDataSourceExists goes on to create the missing source.
bool AnswerOk(const char*) { return true; }

// Builds a connection record that has no driver behind it, for tests of the bookkeeping alone. The
// name is copied with strcpy, so callers pass names that fit the field. A record that
// AddConnection refuses stays the caller's to delete, as the 101st one in HundredSlotsThenRefusal
// is.
DataSourceSettings* Fake(const char* name, const char* connect) {
  auto* r = new DataSourceSettings();
  std::strcpy(r->name, name);
  r->completedConnect = connect;
  return r;
}

}  // namespace

// Connecting the same DSN again with the same extra text keeps the one record: the count stays 1
// and the pointer is the same. Once SetConnectText changes the extra text, the record is replaced,
// and IsConnectedWith then matches only the new text.
TEST_F(Connections, ConnectOnceReplaceOnNewTextAndDisconnect) {
  ASSERT_EQ(da.ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 1) << DbLastErrorText();
  EXPECT_EQ(da.GetConnectionCount(), 1);
  DataSourceSettings* first = da.FindConnection(odbc_test::kSqliteDsn);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(da.Current(), nullptr);  // a new connection is not current by itself
  EXPECT_EQ(da.ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 1);
  EXPECT_EQ(da.GetConnectionCount(), 1);
  EXPECT_EQ(da.FindConnection(odbc_test::kSqliteDsn), first);

  da.SetConnectText(";StepAPI=1");
  ASSERT_EQ(da.ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 1);
  EXPECT_EQ(da.GetConnectionCount(), 1);
  DataSourceSettings* second = da.FindConnection(odbc_test::kSqliteDsn);
  EXPECT_EQ(second->extraConnect, ";StepAPI=1");
  EXPECT_TRUE(da.IsConnectedWith(odbc_test::kSqliteDsn, ";StepAPI=1"));
  EXPECT_FALSE(da.IsConnectedWith(odbc_test::kSqliteDsn, ""));

  // Selecting makes the record current and fills per-source state: dbAnsi is set, an entry is made
  // under the DSN name, and info index 2 reads "SQLite".
  da.SelectDataSource(odbc_test::kSqliteDsn);
  ASSERT_NE(da.Current(), nullptr);
  EXPECT_STREQ(da.GetCurrentDataSourceName(), odbc_test::kSqliteDsn);
  EXPECT_EQ(da.dbAnsi, 1);
  EXPECT_NE(da.FindDataSourceEntryByName(odbc_test::kSqliteDsn), nullptr);
  EXPECT_STREQ(da.GetDataSourceInfoText(2), "SQLite");

  // Disconnecting the current source clears the selection and drops its entry. A second disconnect
  // of the same name returns false without adding a report, which is why the error count is still
  // 0 at the end.
  EXPECT_TRUE(da.DisconnectDataSource(odbc_test::kSqliteDsn));
  EXPECT_EQ(da.Current(), nullptr);
  EXPECT_EQ(da.GetConnectionCount(), 0);
  EXPECT_EQ(da.FindDataSourceEntryByName(odbc_test::kSqliteDsn), nullptr);
  EXPECT_FALSE(da.DisconnectDataSource(odbc_test::kSqliteDsn));
  EXPECT_EQ(DbErrorCount(), 0);
}

// With useQeConnect set, a null name connects "Default". The second argument chooses the dialog
// attribute: true gives "DLG=2" here, and false gives "DLG=0" in the next connect.
TEST_F(Connections, NoNameMeansDefaultAndLibraryConnectAddsDialogAttribute) {
  da.ini.useQeConnect = 1;
  ASSERT_EQ(da.ConnectDataSource(nullptr, true, true, nullptr), 1) << DbLastErrorText();
  DataSourceSettings* rec = da.FindConnection("Default");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->completedConnect, "DSN=Default;DLG=2");
  // Worked example: an extra text of "StepAPI=1 " and an app text of ";Timeout=5" give
  // "DSN=<dsn>;StepAPI=1;Timeout=5;DLG=0". The trailing space is dropped, and a ';' is put in
  // front of the extra text.
  da.SetConnectText("StepAPI=1 ");
  da.appConnectText = ";Timeout=5";
  ASSERT_EQ(da.ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 1);
  EXPECT_EQ(da.FindConnection(odbc_test::kSqliteDsn)->completedConnect,
            std::string("DSN=") + odbc_test::kSqliteDsn + ";StepAPI=1;Timeout=5;DLG=0");
  // With both texts cleared, a connect text the caller supplies is stored as given under the name
  // "own", and no DLG attribute is appended.
  da.SetConnectText(nullptr);
  da.appConnectText.clear();
  std::string own = std::string("DSN=") + odbc_test::kSqliteDsn + ";";
  ASSERT_EQ(da.ConnectDataSource("own", false, true, own.c_str()), 1);
  EXPECT_EQ(da.FindConnection("own")->completedConnect, own);
  // The three records are Default, the SQLite DSN and "own". TermDatabaseLibrary ends all of them.
  EXPECT_EQ(da.GetConnectionCount(), 3);
  da.TermDatabaseLibrary();
  EXPECT_EQ(da.GetConnectionCount(), 0);
}

// All kMaxConnections slots accept a record, and the count of 100 below confirms that limit. The
// next record is refused with a program-error report.
TEST_F(Connections, HundredSlotsThenRefusal) {
  for (int i = 0; i < kMaxConnections; ++i)
    ASSERT_TRUE(da.AddConnection(Fake(("s" + std::to_string(i)).c_str(), "")));
  DataSourceSettings* extra = Fake("s100", "");
  EXPECT_FALSE(da.AddConnection(extra));
  EXPECT_EQ(DbLastErrorText(), "Program error: too many connections");
  delete extra;
  // RewindConnections followed by NextConnection walks the records in the order they were added,
  // so the last one is "s99". At the end, NextConnection keeps returning null.
  da.RewindConnections();
  DataSourceSettings* last = nullptr;
  int n = 0;
  for (DataSourceSettings* r; (r = da.NextConnection()) != nullptr; ++n) last = r;
  EXPECT_EQ(n, 100);
  EXPECT_STREQ(last->name, "s99");
  EXPECT_EQ(da.NextConnection(), nullptr);
  // Removing a record that was never added is reported as a program error.
  DataSourceSettings stranger;
  da.RemoveConnection(&stranger);
  EXPECT_EQ(DbLastErrorText(), "Program error: data source pointer not found");
  EXPECT_EQ(da.FindConnection("S1"), nullptr);  // names compare with case
  // Marks are kept per name, and ClearConnectionMarks drops all of them.
  da.MarkConnection("s5");
  EXPECT_TRUE(da.IsConnectionMarked("s5"));
  da.ClearConnectionMarks();
  EXPECT_FALSE(da.IsConnectionMarked("s5"));
  da.RewindConnections();
  // Empties the list, so this test's DataAccess ends holding none of the records made by Fake.
  for (DataSourceSettings* r; (r = da.NextConnection()) != nullptr;) da.RemoveConnection(r);
}

TEST_F(Connections, ConnectStringRewrites) {
  ASSERT_TRUE(da.AddConnection(Fake("x", "DSN=x;UID=me;DATABASE=old;PWD=secret;Port=5")));
  da.SelectDataSource("x");
  char out[256];
  // UID and PWD are dropped, and the return value is the length of what remains:
  // "DSN=x;DATABASE=old;Port=5" is 25 characters.
  EXPECT_EQ(da.GetConnectStringWithoutLogin(out, sizeof out), 25);
  EXPECT_STREQ(out, "DSN=x;DATABASE=old;Port=5");
  char tiny[6];
  // With a 6-byte buffer the result is cut to 5 characters plus the terminator, which here ends
  // exactly after "DSN=x".
  da.GetConnectStringWithoutLogin(tiny, sizeof tiny);
  EXPECT_STREQ(tiny, "DSN=x");
  // An empty attribute (";;") ends the copy, so "B=2" after it is lost.
  da.Current()->completedConnect = "DSN=x;A=1;;B=2";
  da.GetConnectStringWithoutLogin(out, sizeof out);
  EXPECT_STREQ(out, "DSN=x;A=1");

  // ReplaceConnectDatabase swaps in the new database value and keeps the key as it was written
  // ("Database=" stays in mixed case). When the key is absent it appends ";DATABASE=<name>". It
  // also sets suppressFlag.
  da.Current()->completedConnect = "DSN=x;DATABASE=old;Port=5";
  da.ReplaceConnectDatabase("new");
  EXPECT_EQ(da.Current()->completedConnect, "DSN=x;DATABASE=new;Port=5");
  EXPECT_EQ(da.suppressFlag, 1);
  da.Current()->completedConnect = "DSN=x;Database=old";
  da.ReplaceConnectDatabase("other");
  EXPECT_EQ(da.Current()->completedConnect, "DSN=x;Database=other");
  da.Current()->completedConnect = "DSN=x";
  da.ReplaceConnectDatabase("db");
  EXPECT_EQ(da.Current()->completedConnect, "DSN=x;DATABASE=db");
  da.RemoveConnection(da.Current());
}

// The entry's name is "abcdef", but the 4-byte name buffer gets "abc" plus the terminator. Indexes
// 100 and -1 are out of range and leave the buffer unchanged. A null database buffer with size 0
// is accepted.
TEST_F(Connections, EntriesCopyBoundedAndOutOfRange) {
  auto* e = new DataSourceEntry();
  std::strcpy(e->name, "abcdef");
  std::strcpy(e->databaseName, "/data/db");
  ASSERT_TRUE(da.AddDataSourceEntry(e));
  char name[4] = "zz", db[64] = "zz";
  da.CopyDataSourceEntry(0, name, sizeof name, db, sizeof db);
  EXPECT_STREQ(name, "abc");
  EXPECT_STREQ(db, "/data/db");
  da.CopyDataSourceEntry(100, name, sizeof name, nullptr, 0);
  da.CopyDataSourceEntry(-1, name, sizeof name, nullptr, 0);
  EXPECT_STREQ(name, "abc");
  EXPECT_EQ(da.GetDataSourceEntry(100), nullptr);
  // FindDataSourceEntry compares names with case and writes the index of the entry it finds.
  int index = -1;
  EXPECT_EQ(da.FindDataSourceEntry("abcdef", &index), 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(da.FindDataSourceEntry("ABCDEF", &index), 0);
  char buf[300];
  EXPECT_TRUE(da.QueryDatabaseName("abcdef", buf, sizeof buf, false));
  EXPECT_STREQ(buf, "/data/db");
  // Not yet known: connected, asked, and disconnected again.
  EXPECT_TRUE(da.QueryDatabaseName(odbc_test::kSqliteDsn, buf, sizeof buf, false));
  // For the SQLite test source, the path it reports contains "test.db". Afterwards the source is
  // disconnected again, but its entry is kept.
  EXPECT_NE(std::string(buf).find("test.db"), std::string::npos);
  EXPECT_FALSE(da.IsConnected(odbc_test::kSqliteDsn));
  EXPECT_NE(da.FindDataSourceEntryByName(odbc_test::kSqliteDsn), nullptr);
}

TEST_F(Connections, InstalledSourcesAndDrivers) {
  // InitDatabaseLibrary opens the list of installed sources. NextDataSourceName walks that list
  // once, and CountDataSources must agree with the number of names walked.
  ASSERT_TRUE(da.InitDatabaseLibrary());
  int seen = 0;
  bool found = false;
  for (const char* n; (n = da.NextDataSourceName()) != nullptr; ++seen)
    found = found || std::strcmp(n, odbc_test::kSqliteDsn) == 0;
  EXPECT_TRUE(found);
  EXPECT_EQ(da.NextDataSourceName(), nullptr);  // stays at the end until reopened
  EXPECT_EQ(da.CountDataSources(), seen);

  // The driver name reads "SQLite3" both through GetDataSourceDriver and through
  // GetDriverDescription. "Default" shares the current source's driver; the broken DSN does not.
  ASSERT_EQ(da.ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 1);
  da.SelectDataSource(odbc_test::kSqliteDsn);
  char driver[128];
  ASSERT_TRUE(da.GetDataSourceDriver(driver, sizeof driver));
  EXPECT_STREQ(driver, "SQLite3");
  EXPECT_STREQ(da.GetDriverDescription(), "SQLite3");
  EXPECT_TRUE(da.IsSameDriverAsCurrent("Default"));
  EXPECT_FALSE(da.IsSameDriverAsCurrent(odbc_test::kBrokenDsn));

  // A missing source is offered for creation and written to the private odbc.ini.
  EXPECT_TRUE(da.CheckDataSourceExists("vt_new", "", "SQLite3"));
  // With the sink answering yes, the second call creates vt_new from attrs. The question asked is
  // left as the last error text, and vt_new can then be connected under the same driver.
  SetDbQuestionSink(AnswerOk);
  std::string attrs = std::string("DSN=vt_new;Database=") + odbc_test::Dir() + "/test.db;StepAPI=1";
  EXPECT_TRUE(da.CheckDataSourceExists("vt_new", attrs.c_str(), "SQLite3"));
  SetDbQuestionSink(nullptr);
  EXPECT_EQ(DbLastErrorText(), "Datasource 'vt_new' does not exist. Would you like to create it?");
  EXPECT_EQ(da.ConnectDataSource("vt_new", false, true, nullptr), 1) << DbLastErrorText();
  EXPECT_TRUE(da.IsSameDriverAsCurrent("vt_new"));
}

TEST_F(Connections, ErrorsReachTheUserOnceAsText) {
  ASSERT_EQ(da.ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 1);
  da.SelectDataSource(odbc_test::kSqliteDsn);
  // A failing statement returns 1 and leaves exactly one report, which starts with "DB access: "
  // and carries the driver's text naming the table.
  EXPECT_EQ(da.ExecSql("select * from nowhere where a like 'x%s%n'"), 1);
  EXPECT_EQ(DbErrorCount(), 1);
  EXPECT_EQ(DbLastErrorText().rfind("DB access: ", 0), 0u);
  EXPECT_NE(DbLastErrorText().find("nowhere"), std::string::npos);

  // When a buffer is passed, the message goes into it instead of the error record. With 40 bytes
  // it is cut to 39 characters plus the terminator.
  char buf[40];
  DbClearErrorRecord();
  EXPECT_EQ(da.ExecSql("select * from nowhere", buf, sizeof buf), 1);
  EXPECT_EQ(DbErrorCount(), 0);
  EXPECT_EQ(std::string(buf).rfind("DB access: ", 0), 0u);
  EXPECT_EQ(std::strlen(buf), sizeof buf - 1);

  // After a database switch a failing statement is not shown, and still fails.
  da.ReplaceConnectDatabase("main");
  EXPECT_EQ(da.ExecSql("select * from nowhere"), 1);
  EXPECT_EQ(DbErrorCount(), 0);
  EXPECT_EQ(da.Current()->statement, 0);
  EXPECT_EQ(da.ExecSql("select 1"), 0);
  da.suppressFlag = 0;

  // Unknown sources and a server that is not there: the driver's message, no hang.
  DbClearErrorRecord();
  EXPECT_EQ(da.ConnectDataSource("vt_missing", true, true, nullptr), 0);
  EXPECT_EQ(DbErrorCount(), 1);
  EXPECT_EQ(DbLastErrorText().rfind("DB access: ", 0), 0u);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(da.ConnectDataSource(odbc_test::kBrokenDsn, true, true, nullptr), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
  EXPECT_GT(DbLastErrorText().size(), std::strlen("DB access: "));
  EXPECT_EQ(da.ConnectDataSource("vt_missing", false, false, nullptr), 0);  // quiet
  EXPECT_EQ(DbErrorCount(), 2);
  EXPECT_EQ(da.GetConnectionCount(), 1);
}

// Makes other.db with the sqlite3 command-line tool. The ini maps SQLite's database attribute to
// "Database", so ConnectOtherDatabase adds a second record, under the given name, whose connect
// text carries ";Database=<path>".
TEST_F(Connections, SecondDatabaseOfTheCurrentSource) {
  std::string other = odbc_test::Dir() + "/other.db";
  ASSERT_EQ(std::system(("sqlite3 '" + other + "' 'create table only_here (x integer)'").c_str()), 0);
  da.sqlIniPath = odbc_test::WriteFile("kmwsql_other.ini", "[SQLite]\nDataSourceDBTerm=Database\n");
  ASSERT_EQ(da.ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 1) << DbLastErrorText();
  da.SelectDataSource(odbc_test::kSqliteDsn);
  DataSourceSettings* rec = nullptr;
  ASSERT_TRUE(da.ConnectOtherDatabase(other.c_str(), "KM EDIT JOIN", &rec)) << DbLastErrorText();
  ASSERT_NE(rec, nullptr);
  EXPECT_NE(rec->completedConnect.find(";Database=" + other), std::string::npos);
  EXPECT_EQ(da.GetConnectionCount(), 2);
  da.SelectDataSource("KM EDIT JOIN");
  EXPECT_EQ(da.FindDataSourceEntryByName("KM EDIT JOIN"), nullptr);  // join dialogs' names get no entry
  // The table exists only in other.db, so the query works through the join record and fails
  // through the original source.
  EXPECT_EQ(da.ExecSql("select x from only_here"), 0) << DbLastErrorText();
  da.SelectDataSource(odbc_test::kSqliteDsn);
  EXPECT_EQ(da.ExecSql("select x from only_here"), 1);
  // With no current connection, ExecSql fails and leaves a "DB access: " report.
  da.SelectDataSource(nullptr);
  EXPECT_EQ(da.ExecSql("select 1"), 1);  // no current connection
  EXPECT_EQ(DbLastErrorText().rfind("DB access: ", 0), 0u);
}

TEST_F(Connections, OnePerReportModel) {
  CKmComposite model(nullptr);
  // GetDataAccess attaches one DataAccess to the model on first use and returns the same object on
  // every later call. Dropping it twice does no harm, and a null model gives null.
  DataAccess* a = GetDataAccess(&model);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetDataAccess(&model), a);
  ASSERT_EQ(a->ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 1);
  model.DropAttachment(AttachmentSlot::kDataAccess);  // ends the connections with it
  EXPECT_EQ(model.FindAttachment<DataAccess>(), nullptr);
  model.DropAttachment(AttachmentSlot::kDataAccess);
  EXPECT_EQ(GetDataAccess(nullptr), nullptr);
}

// Names a report file gives never become attributes of a connect text: a
// data source name that no data source can have and a database name with
// connect-text syntax are refused with a message; a database name on a
// source whose database is its file opens no other file; values that go
// into a connect text are in braces.
TEST_F(Connections, NamesFromAReportNeverBecomeConnectAttributes) {
  // Worked example: "a}b;c=d" becomes "{a}}b;c=d}". The value is braced because it holds connect
  // syntax, and its '}' is doubled. A plain value is left bare.
  EXPECT_EQ(ConnectValue("a}b;c=d"), "{a}}b;c=d}");
  EXPECT_EQ(ConnectValue("plain value"), "plain value");
  EXPECT_TRUE(IsValidDataSourceName("Vortelle Sample-2.x"));
  // Refused names: the empty name, names holding connect or pattern characters, a control
  // character, and the 33-character digit string.
  for (const char* bad : {"", "a;b", "a=b", "a{b", "a}b", "a[b", "a]b", "a(b", "a)b", "a,b", "a?b", "a*b", "a!b",
                          "a@b", "a\\b", "a\x01", "123456789012345678901234567890123"})
    EXPECT_FALSE(IsValidDataSourceName(bad)) << bad;
  // A database name may contain spaces, but not connect syntax or control characters.
  EXPECT_TRUE(IsValidDatabaseName("sales 2024"));
  for (const char* bad : {"a;b", "a{b", "a}b", "a=b", "a\nb", "a\x1f"}) EXPECT_FALSE(IsValidDatabaseName(bad)) << bad;

  // A DSN name that carries its own ";LoadExt=" attribute is refused before any connection is
  // made, with a "cannot be used" message.
  const std::string sneaky = std::string(odbc_test::kSqliteDsn) + ";LoadExt=" + odbc_test::Dir() + "/evil.so";
  EXPECT_EQ(da.ConnectDataSource(sneaky.c_str(), false, true, nullptr), 0);
  EXPECT_EQ(da.GetConnectionCount(), 0);
  EXPECT_NE(DbLastErrorText().find("cannot be used"), std::string::npos) << DbLastErrorText();

  ASSERT_EQ(da.ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 1) << DbLastErrorText();
  da.SelectDataSource(odbc_test::kSqliteDsn);
  // own holds the file-backed source's database name, for comparison after the switches below.
  char own[261] = {};
  ASSERT_TRUE(da.GetDatabaseName(own, sizeof own));
  EXPECT_TRUE(da.DatabaseIsFile());

  DbClearErrorRecord();
  // A database name containing connect syntax is refused with the same message.
  EXPECT_FALSE(da.SwitchDatabase("main;LoadExt=nothing"));
  EXPECT_NE(DbLastErrorText().find("cannot be used"), std::string::npos) << DbLastErrorText();
  // Another name on a file's source: nothing opened, nothing made, the own database kept.
  const std::string stray = "vt_no_such_database.db";
  // SwitchDatabase returns true, yet no file with the stray name exists afterwards, and the
  // database name is still own.
  EXPECT_TRUE(da.SwitchDatabase(stray.c_str()));
  EXPECT_NE(access(stray.c_str(), F_OK), 0);
  char now[261] = {};
  ASSERT_TRUE(da.GetDatabaseName(now, sizeof now));
  EXPECT_STREQ(now, own);
}

// A source whose database is named by a file name alone (no folder): the
// SQLite driver knows no catalogs, so its one database is that file, and a
// stored name opens or makes no other file, a "file:" name neither.
TEST_F(Connections, ASourceWithoutCatalogsNeverOpensAnotherDatabase) {
  // Runs from the test directory so that the relative "test.db" resolves. The directory is
  // restored before the final check on connected, so a failed connect does not leave the process
  // in the wrong directory for later tests.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(odbc_test::Dir().c_str()), 0);
  const std::string text = std::string("DSN=") + odbc_test::kSqliteDsn + ";Database=test.db";
  const int connected = da.ConnectDataSource("relative", false, true, text.c_str());
  if (connected == 1) {
    da.SelectDataSource("relative");
    EXPECT_TRUE(da.DatabaseIsFile());
    for (const char* stored : {"main", "vt_stored_other.db", "../vt_created_dotdot.db", "file:vt_made.db"})
      EXPECT_TRUE(da.SwitchDatabase(stored)) << stored;
    char now[261] = {};
    EXPECT_TRUE(da.GetDatabaseName(now, sizeof now));
    EXPECT_STREQ(now, "test.db");
  }
  // Checked even when the connect failed: no file with any of these names exists, with paths taken
  // relative to the test directory.
  for (const char* made : {"main", "vt_stored_other.db", "../vt_created_dotdot.db", "vt_made.db", "file:vt_made.db"})
    EXPECT_NE(access(made, F_OK), 0) << made;
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(connected, 1) << DbLastErrorText();
}

// Every connection is read-only where the platform has a statement for it
// (SQLite's own without kmwsql.ini): a statement that changes rows is
// refused before it is sent, and one sent all the same fails with the
// driver's words; the rows stay.
TEST_F(Connections, ConnectionsAreReadOnlyWhereThePlatformSaysHow) {
  ASSERT_EQ(da.ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 1) << DbLastErrorText();
  da.SelectDataSource(odbc_test::kSqliteDsn);
  // The first delete is refused by DataAccess before it is sent ("only reads data"). With
  // SqlUse::kOwn it reaches the driver, which answers "readonly". The count of 3 shows that the
  // orders rows remain.
  EXPECT_NE(da.ExecSql("delete from orders"), 0);
  EXPECT_NE(DbLastErrorText().find("only reads data"), std::string::npos) << DbLastErrorText();
  EXPECT_NE(da.ExecSql("delete from orders", nullptr, 0, DataAccess::SqlUse::kOwn), 0);
  EXPECT_NE(DbLastErrorText().find("readonly"), std::string::npos) << DbLastErrorText();
  ASSERT_EQ(da.ExecSql("select count(*) from orders"), 0);
  ASSERT_EQ(da.FetchNext(), 0);
  EXPECT_STREQ(da.GetColumnText(1, 1, '.'), "3");
  da.EndStatement();

  // A platform statement the driver refuses: no connection, and its reason.
  const std::string ini = odbc_test::WriteFile("readonly.ini", "[SQLite]\nReadOnlyStatement=no such statement\n");
  DataAccess other;
  other.sqlIniPath = ini;
  DbClearErrorRecord();
  EXPECT_EQ(other.ConnectDataSource(odbc_test::kSqliteDsn, false, true, nullptr), 0);
  EXPECT_EQ(other.GetConnectionCount(), 0);
  EXPECT_NE(DbLastErrorText().find("syntax error"), std::string::npos) << DbLastErrorText();
}
