// A connection to the PostgreSQL driver reads through a cursor unless its
// data source or connection text chooses; other drivers' texts are left as
// they are. Every SQLite connection makes no database file and waits a
// bounded time for a lock; every PostgreSQL one bounds its connect and its
// server's silence; one to MariaDB's or MySQL's driver talks utf8mb4
// whatever it chooses; a setting the text or its data source gives is kept.
#include "platform/qe/connect_options.h"
#include "platform/qe/cursor_fetch.h"
#include "scoped_windir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <cstdio>
#include <stdlib.h>
#include <unistd.h>

using qe_cursor::WithCursorFetch;

TEST(CursorFetch, OnlyThePostgresDriverIsAskedAndAChoiceMadeIsKept) {
  const std::string cursor = "UseDeclareFetch=1;Fetch=" + std::to_string(qe_cursor::kFetchRows);
  EXPECT_EQ(WithCursorFetch("DSN=Shop;", "/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so", false), "DSN=Shop;" + cursor);
  EXPECT_EQ(WithCursorFetch("DSN=Shop", "psqlodbcw.so", false), "DSN=Shop;" + cursor);
  EXPECT_EQ(WithCursorFetch("", "psqlodbca.so", false), cursor);
  EXPECT_EQ(WithCursorFetch("DSN=Shop", "/usr/lib/odbc/libsqlite3odbc.so", false), "DSN=Shop");
  EXPECT_EQ(WithCursorFetch("DSN=Shop", "/opt/psql/libmyodbc.so", false), "DSN=Shop") << "only the file name counts";
  EXPECT_EQ(WithCursorFetch("DSN=Shop", "psqlodbca.so", true), "DSN=Shop") << "the data source chose";
  EXPECT_EQ(WithCursorFetch("DSN=Shop; usedeclarefetch = 0", "psqlodbca.so", false), "DSN=Shop; usedeclarefetch = 0");
  // A braced value may hold the key's name and ';' without being taken for it.
  EXPECT_EQ(WithCursorFetch("DSN=Shop;PWD={a;UseDeclareFetch=0}", "psqlodbca.so", false),
            "DSN=Shop;PWD={a;UseDeclareFetch=0};" + cursor);
}

TEST(CursorFetch, TheDriverIsFoundThroughTheDataSourceAndTheDriverList) {
  char tmpl[] = "/tmp/vt_cursor_XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  std::ofstream(dir + "/odbcinst.ini") << "[PG]\nDriver=/usr/lib/odbc/psqlodbca.so\n[Lite]\nDriver=/usr/lib/odbc/libsqlite3odbc.so\n";
  std::ofstream(dir + "/odbc.ini") << "[Shop]\nDriver=PG\nServername=db\n[Chose]\nDriver=PG\nUseDeclareFetch=0\n"
                                      "[Local]\nDriver=Lite\nDatabase=/tmp/x.db\n";
  {
    ScopedEnv ini("ODBCINI", dir + "/odbc.ini");
    ScopedEnv sys("ODBCSYSINI", dir);
    const std::string cursor = ";UseDeclareFetch=1;Fetch=" + std::to_string(qe_cursor::kFetchRows);
    EXPECT_EQ(WithCursorFetch("DSN=Shop;UID=me"), "DSN=Shop;UID=me" + cursor);
    EXPECT_EQ(WithCursorFetch("DRIVER={PG};Servername=db"), "DRIVER={PG};Servername=db" + cursor);
    EXPECT_EQ(WithCursorFetch("DSN=Chose"), "DSN=Chose");
    EXPECT_EQ(WithCursorFetch("DSN=Local"), "DSN=Local");
    EXPECT_EQ(WithCursorFetch("DSN=Nowhere"), "DSN=Nowhere");
    EXPECT_EQ(WithCursorFetch("UID=me"), "UID=me") << "no driver named";
  }
  std::remove((dir + "/odbc.ini").c_str());
  std::remove((dir + "/odbcinst.ini").c_str());
  ::rmdir(dir.c_str());
}

TEST(ConnectOptions, EveryConnectGetsTheBoundsItsDriverTakesAndKeepsItsOwn) {
  char tmpl[] = "/tmp/vt_bounds_XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  std::ofstream(dir + "/odbcinst.ini") << "[PG]\nDriver=/usr/lib/odbc/psqlodbca.so\n"
                                          "[Lite]\nDriver=/usr/lib/odbc/libsqlite3odbc.so\n"
                                          "[Ma]\nDriver=/usr/lib/odbc/libmaodbc.so\n";
  std::ofstream(dir + "/odbc.ini") << "[Pg]\nDriver=PG\nUseDeclareFetch=1\n"
                                      "[PgTuned]\nDriver=PG\nUseDeclareFetch=1\nKeepaliveTime=5\npqopt=sslmode=require\n"
                                      "[Lite]\nDriver=Lite\nDatabase=" << dir << "/gone.db\n"
                                      "[LiteWaits]\nDriver=Lite\nDatabase=" << dir << "/odbc.ini\nTimeout=500\n"
                                      "[Mine]\nDriver=Ma\nCHARSET=latin1\n";
  ScopedEnv ini("ODBCINI", dir + "/odbc.ini");
  ScopedEnv sys("ODBCSYSINI", dir);
  qe_connect::SetServerBounds({2, 24, 3});
  for (const int seconds : {3, 24, 120}) {
    const qe_connect::Keepalive k = qe_connect::KeepaliveFor(seconds);
    EXPECT_EQ(k.idle + k.interval * k.count, seconds);
  }
  const struct {
    const char* given;
    std::string sent;
  } cases[] = {
      // SQLite: no file made, whatever the text says first; a bounded wait for a lock.
      {"DSN=Lite", "NoCreat=1;DSN=Lite;Timeout=3000"},
      {"DSN=Lite;NoCreat=0", "NoCreat=1;DSN=Lite;NoCreat=0;Timeout=3000"},
      {"NoCreat=1;DSN=LiteWaits", "NoCreat=1;DSN=LiteWaits"},
      // PostgreSQL: the connect time-out and the keepalives, the data source's own merged.
      {"DSN=Pg", "DSN=Pg;KeepaliveTime=12;KeepaliveInterval=2;pqopt={connect_timeout=2 keepalives_count=6 "
                   "tcp_user_timeout=24000}"},
      {"DSN=PgTuned", "DSN=PgTuned;KeepaliveInterval=2;pqopt={sslmode=require connect_timeout=2 keepalives_count=6 "
                    "tcp_user_timeout=24000}"},
      {"DSN=Pg;pqopt={connect_timeout=9}", "DSN=Pg;pqopt={connect_timeout=9};KeepaliveTime=12;KeepaliveInterval=2"},
      // MariaDB and MySQL: utf8mb4 last, whatever the data source or the text says.
      {"DSN=Mine", "DSN=Mine;CHARSET=utf8mb4"},
      {"DSN=Mine;CHARSET=latin1;", "DSN=Mine;CHARSET=latin1;CHARSET=utf8mb4"},
      // Other drivers: as given.
      {"DSN=Other", "DSN=Other"},
  };
  for (const auto& c : cases) EXPECT_EQ(qe_connect::WithProgramOptions(c.given), c.sent) << c.given;
  // What the driver completes goes back without the program's pqopt.
  EXPECT_EQ(qe_connect::CompletedAsGiven("DSN=Pg;pqopt={connect_timeout=2 x=1};Fetch=1000", "DSN=Pg"),
            "DSN=Pg;Fetch=1000");
  EXPECT_EQ(qe_connect::CompletedAsGiven("DSN=Pg;pqopt={a=1}", "DSN=Pg;pqopt={a=1}"), "DSN=Pg;pqopt={a=1}");
  EXPECT_EQ(qe_connect::MissingDatabaseFile("DSN=Lite"), dir + "/gone.db");
  EXPECT_EQ(qe_connect::MissingDatabaseFile("DSN=LiteWaits"), "") << "its file is there";
  EXPECT_EQ(qe_connect::MissingDatabaseFile("DSN=Pg"), "");
  qe_connect::SetServerBounds({});
  std::remove((dir + "/odbc.ini").c_str());
  std::remove((dir + "/odbcinst.ini").c_str());
  ::rmdir(dir.c_str());
}
