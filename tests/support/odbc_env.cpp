/*
 * Builds a throwaway ODBC setup for the tests. A gtest global environment makes a temp folder,
 * writes odbcinst.ini and odbc.ini there, points ODBCSYSINI, ODBCINI and HOME at it, loads a
 * SQLite sample database, and deletes it all at the end. Private PostgreSQL and MariaDB servers
 * start on demand, each attempt made at most once per process on free loopback ports, and each
 * appends its DSN to odbc.ini. SQL runs through the command-line clients, either one script per
 * call or through long-lived ClientSession processes; teardown ends the sessions before the
 * servers.
 */
#include "tests/support/odbc_env.h"
#include "tests/support/client_session.h"
#include "tests/support/free_port.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

// The ODBC drivers keep memory of their own until the process ends; our own
// allocations stay under the leak check.
extern "C" const char* __lsan_default_suppressions() {
  // The suppressions are newline-separated, each naming a library whose leaks LeakSanitizer
  // ignores.
  return "leak:libsqlite3odbc\nleak:psqlodbc\nleak:libmaodbc\nleak:libmariadb\nleak:libodbc\nleak:libltdl\nleak:libpq\n";
}

namespace odbc_test {

const char* const kSqliteDsn = "vt_sqlite";
const char* const kBrokenDsn = "vt_broken";
const char* const kPgDsn = "vt_pg";
const char* const kMissingDsn = "vt_no_database";
const char* const kMyDsn = "vt_my";
const char* const kMyDatabase = "vortelle";
const char* const kMyBinaryDatabase = "vortelle_bin";
const char* const kMyUser = "vortelle";
const char* const kMyPassword = "vt";

namespace {

// The temporary folder every other path is built under, empty until SetUp runs.
std::string g_dir;
std::string g_sqliteDriver;
std::string g_pgDriver;
std::string g_pgData;
std::string g_pgBin;
int g_pgPort = 0;
// The Tried, Ok and Why globals let StartPostgres do its work once and replay the outcome on later
// calls; the MariaDB globals below do the same.
bool g_pgTried = false;
bool g_pgOk = false;
std::string g_pgWhy;
// Kept alive between queries and reset in TearDown while the server still runs.
std::unique_ptr<client_session::ClientSession> g_pgSession;
std::string g_myDriver;
std::string g_myData;
std::string g_mySocket;
int g_myPort = 0;
// The pid of the forked server, or -1 when none runs; StopMariaDb relies on it.
pid_t g_myServer = -1;
bool g_myTried = false;
bool g_myOk = false;
std::string g_myWhy;
// One session per database name, made on first use.
std::map<std::string, std::unique_ptr<client_session::ClientSession>> g_mySessions;

// An empty result means none is readable, and callers treat that as not installed.
std::string FirstExisting(std::initializer_list<const char*> paths) {
  for (const char* p : paths)
    if (access(p, R_OK) == 0) return p;
  return std::string();
}

// std::system runs the text through the shell and returns its wait status, which is 0 on success.
int Run(const std::string& cmd) { return std::system(cmd.c_str()); }

void StopMariaDb();

void AppendOdbcIni(const std::string& text) {
  // Append mode puts DSNs added by the server starters after the sections SetUp wrote.
  std::ofstream f(g_dir + "/odbc.ini", std::ios::app);
  f << text;
}

class OdbcEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // mkdtemp replaces the Xs in place; TearDown checks this prefix before deleting.
    char tmpl[] = "/tmp/vt_dataaccess_XXXXXX";
    g_dir = mkdtemp(tmpl);
    // A driver that is not found still gets a section, with an empty Driver line.
    g_sqliteDriver = FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so",
                                    "/usr/lib/aarch64-linux-gnu/odbc/libsqlite3odbc.so",
                                    "/usr/lib/odbc/libsqlite3odbc.so"});
    g_pgDriver = FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/psqlodbca.so",
                                "/usr/lib/aarch64-linux-gnu/odbc/psqlodbca.so", "/usr/lib/odbc/psqlodbca.so"});
    g_myDriver = FirstExisting({"/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so",
                                "/usr/lib/aarch64-linux-gnu/odbc/libmaodbc.so", "/usr/lib/odbc/libmaodbc.so"});
    std::ostringstream inst;
    inst << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" << g_sqliteDriver << "\n\n";
    inst << "[PostgreSQL ANSI]\nDescription=PostgreSQL ODBC driver\nDriver=" << g_pgDriver << "\n\n";
    inst << "[MariaDB]\nDescription=MariaDB Connector/ODBC\nDriver=" << g_myDriver << "\n\n";
    WriteFile("odbcinst.ini", inst.str());
    // These variables make the driver manager read the two files in g_dir.
    setenv("ODBCSYSINI", g_dir.c_str(), 1);
    setenv("ODBCINI", (g_dir + "/odbc.ini").c_str(), 1);
    std::string db = g_dir + "/test.db";
    // Test databases are thrown away: no statement waits for the disk.
    Run("sqlite3 -cmd 'PRAGMA synchronous=OFF' '" + db + "' < '" VT_TEST_DATA_DIR "/dataaccess/sample.sql'");
    std::ostringstream ini;
    ini << "[" << kSqliteDsn << "]\nDriver=SQLite3\nDatabase=" << db << "\nStepAPI=1\n\n";
    ini << "[Default]\nDriver=SQLite3\nDatabase=" << db << "\nStepAPI=1\n\n";
    // missing.db is never created, so this DSN names a database that does not exist.
    ini << "[" << kMissingDsn << "]\nDriver=SQLite3\nDatabase=" << g_dir << "/missing.db\n\n";
    // Nothing is started on this port, so connecting through kBrokenDsn is expected to fail.
    ini << "[" << kBrokenDsn << "]\nDriver=PostgreSQL ANSI\nServername=127.0.0.1\nPort=" << FreeLoopbackPort()
        << "\nDatabase=none\nUsername=nobody\nConnSettings=\n\n";
    // WriteFile truncates, so odbc.ini starts afresh from these sections.
    WriteFile("odbc.ini", ini.str());
    // The system's own user file must not be seen.
    setenv("HOME", g_dir.c_str(), 1);
  }

  void TearDown() override {
    // The sessions go first, while their servers are still running.
    g_pgSession.reset();
    g_mySessions.clear();
    StopMariaDb();
    if (g_pgOk) {
      // The stop is tried as postgres, then as the current user, matching how initdb ran with and
      // without root. Immediate mode skips the normal shutdown work.
      Run("timeout 60 runuser -u postgres -- " + g_pgBin + "/pg_ctl -D '" + g_pgData +
          "' -m immediate -w -t 30 stop >/dev/null 2>&1 || timeout 60 " + g_pgBin + "/pg_ctl -D '" + g_pgData +
          "' -m immediate -w -t 30 stop >/dev/null 2>&1");
    }
    // The prefix check keeps rm -rf to the folder SetUp made.
    if (!g_dir.empty() && g_dir.rfind("/tmp/vt_dataaccess_", 0) == 0) Run("rm -rf '" + g_dir + "'");
  }
};

// Registering during static initialisation makes gtest run SetUp before any test and TearDown
// after all of them; gtest owns the object.
testing::Environment* const g_env = testing::AddGlobalTestEnvironment(new OdbcEnvironment);

// The server is told to shut down; one that does not is ended.
void StopMariaDb() {
  // g_myServer is -1 before a start and after a stop, so repeated calls do nothing.
  if (g_myServer <= 0) return;
  const bool said = Run("timeout 60 mariadb-admin --no-defaults -S '" + g_mySocket +
                        "' -u root --connect-timeout=5 shutdown >/dev/null 2>&1") == 0;
  // If the shutdown request fails, the server is killed outright, and either way it is reaped
  // below.
  if (!said) kill(g_myServer, SIGKILL);
  int status = 0;
  // waitpid is retried only when a signal interrupted it.
  while (waitpid(g_myServer, &status, 0) < 0 && errno == EINTR) {
  }
  g_myServer = -1;
}

}  // namespace

const std::string& Dir() { return g_dir; }

bool HaveSqliteDriver() { return !g_sqliteDriver.empty(); }

// Write errors are not reported; the full path is returned in any case.
std::string WriteFile(const std::string& name, const std::string& text) {
  std::string path = g_dir + "/" + name;
  std::ofstream f(path, std::ios::trunc);
  f << text;
  return path;
}

std::string SqlIniWith(const std::string& name, const std::string& section, const std::string& lines) {
  std::ifstream sample(VT_SOURCE_DIR "/samples/kmwsql.ini");
  std::stringstream text;
  text << sample.rdbuf();
  std::string ini = text.str();
  // Inserts lines right after the first place where section is followed by a newline. For example,
  // section [Db] with lines a=1 and a newline gives [Db], then a=1, then the rest. lines must
  // supply their own final newline, and without the section the sample is written unchanged.
  const size_t at = ini.find(section + "\n");
  if (at != std::string::npos) ini.insert(at + section.size() + 1, lines);
  return WriteFile(name, ini);
}

namespace {

// A fresh cluster or data folder, as initdb or mariadb-install-db makes it,
// beside the test programs: made by the first program that needs one and
// copied by the others, as making one costs far more than a copy. Each
// server version and user has its own (name tells the server and version).
std::string FolderCopy(const std::string& name) {
  char self[4096];
  // readlink does not terminate the text, hence the explicit length n.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return std::string();
  std::string dir(self, static_cast<size_t>(n));
  // Keeps the folder of the running test binary, so the cache lives beside it; for example,
  // pg_cluster_16 under uid 1000 becomes pg_cluster_16_1000.
  dir = dir.substr(0, dir.rfind('/'));
  return dir + "/" + name + "_" + std::to_string(geteuid());
}

bool CopyFolder(const std::string& copy, const std::string& to) {
  // An empty name means no cache location can be found; a missing folder means none has been
  // cached yet.
  if (copy.empty() || access(copy.c_str(), F_OK) != 0) return false;
  // cp -a keeps the owner and modes of the cached folder.
  if (Run("cp -a '" + copy + "' '" + to + "'") == 0) return true;
  // A partial copy is removed, so the caller can make the folder afresh.
  Run("rm -rf '" + to + "'");
  return false;
}

// Keeps the folder just made (not yet used by a server) for the next
// programs; the copy appears whole or not at all, and the first one made stays.
void KeepFolder(const std::string& made, const std::string& copy) {
  if (copy.empty()) return;
  // The copy goes first to a name unique to this process. mv -T then renames it into place and
  // fails when another program has already put a non-empty copy there, and in that case or when cp
  // fails, the partial folder is removed.
  const std::string part = copy + ".part" + std::to_string(getpid());
  Run("cp -a '" + made + "' '" + part + "' 2>/dev/null && mv -T '" + part + "' '" + copy +
      "' 2>/dev/null || rm -rf '" + part + "'");
}

std::string ClusterCopy() {
  // g_pgBin looks like /usr/lib/postgresql/16/bin, so the folder above it gives 16 and the name
  // pg_cluster_16.
  const std::string version = g_pgBin.substr(0, g_pgBin.rfind('/'));
  return FolderCopy("pg_cluster_" + version.substr(version.rfind('/') + 1));
}

}  // namespace

bool StartPostgres(std::string* why) {
  // Later calls repeat the first outcome and start nothing.
  if (g_pgTried) {
    if (why) *why = g_pgWhy;
    return g_pgOk;
  }
  g_pgTried = true;
  // The list is searched in order, so the newest installed version wins.
  g_pgBin = FirstExisting({"/usr/lib/postgresql/17/bin/initdb", "/usr/lib/postgresql/16/bin/initdb",
                           "/usr/lib/postgresql/15/bin/initdb", "/usr/lib/postgresql/14/bin/initdb",
                           "/usr/lib/postgresql/13/bin/initdb"});
  if (g_pgBin.empty() || g_pgDriver.empty()) {
    g_pgWhy = "PostgreSQL server binaries or the PostgreSQL ODBC driver are not installed";
    if (why) *why = g_pgWhy;
    return false;
  }
  // Keeps the bin folder, the base for initdb, pg_ctl and psql.
  g_pgBin = g_pgBin.substr(0, g_pgBin.rfind('/'));
  g_pgData = g_dir + "/pgdata";
  g_pgPort = FreeLoopbackPort();
  bool root = geteuid() == 0;
  // PostgreSQL refuses to run as root, so under root the tools run as postgres, and the folder is
  // handed to postgres so it can write there.
  std::string as = root ? "runuser -u postgres -- " : "";
  if (root) Run("chown postgres '" + g_dir + "' && chmod 755 '" + g_dir + "'");
  // The cluster goes with the process: nothing of it need reach the disk, and
  // waiting for that on a busy machine cost seconds per test program.
  std::string init = "timeout 120 " + as + g_pgBin + "/initdb -D '" + g_pgData +
                     "' -A trust -U postgres -E UTF8 --no-locale --no-sync >'" + g_dir + "/initdb.log' 2>&1";
  std::string start = "timeout 60 " + as + g_pgBin + "/pg_ctl -D '" + g_pgData + "' -w -t 30 -l '" + g_dir +
                      "/pg.log' -o \"-h 127.0.0.1 -p " + std::to_string(g_pgPort) + " -k '" + g_dir +
                      "' -c fsync=off\" start >/dev/null 2>&1";
  // A cached cluster is copied when present; otherwise initdb makes one and it is cached for later
  // programs.
  bool made = CopyFolder(ClusterCopy(), g_pgData);
  if (!made && Run(init) == 0) {
    made = true;
    KeepFolder(g_pgData, ClusterCopy());
  }
  // After a failed start g_pgOk stays false, so TearDown does not stop a server.
  if (!made || Run(start) != 0) {
    g_pgWhy = "the private PostgreSQL server did not start (see " + g_dir + "/pg.log)";
    if (why) *why = g_pgWhy;
    return false;
  }
  g_pgOk = true;
  std::ostringstream ini;
  ini << "[" << kPgDsn << "]\nDriver=PostgreSQL ANSI\nServername=127.0.0.1\nPort=" << g_pgPort
      << "\nDatabase=postgres\nUsername=postgres\nBoolsAsChar=0\nUseDeclareFetch=1\nFetch=1000\n\n";
  AppendOdbcIni(ini.str());
  return true;
}

int PostgresPort() { return g_pgOk ? g_pgPort : 0; }

// The socket file is named .s.PGSQL.<port> inside the -k folder.
std::string PostgresSocket() { return g_pgOk ? g_dir + "/.s.PGSQL." + std::to_string(g_pgPort) : std::string(); }

namespace {

// How the data folder is made and the server runs: small files, nothing
// waits for the disk (the data goes with the process), the character set
// and collation a new Debian server has.
const char* const kMyFiles =
    " --innodb-log-file-size=4M --innodb-data-file-path=ibdata1:4M:autoextend --innodb-autoextend-increment=1";

std::string MyServerVersion() {
  const std::string v = program_run::Capture("mariadbd --version 2>/dev/null");
  const size_t at = v.find("Ver ");
  // Takes the text after "Ver " up to the next space or hyphen, so "Ver 1.2.3-x" gives 1.2.3;
  // without "Ver " the result is 0.
  return at == std::string::npos ? std::string("0") : v.substr(at + 4, v.find_first_of(" -", at + 4) - at - 4);
}

}  // namespace

bool StartMariaDb(std::string* why) {
  if (g_myTried) {
    if (why) *why = g_myWhy;
    return g_myOk;
  }
  g_myTried = true;
  const std::string server = FirstExisting({"/usr/sbin/mariadbd", "/usr/sbin/mysqld"});
  if (server.empty() || g_myDriver.empty() || Run("command -v mariadb-install-db mariadb mariadb-admin >/dev/null") != 0) {
    g_myWhy = "the MariaDB server, its client or the MariaDB ODBC driver is not installed";
    if (why) *why = g_myWhy;
    return false;
  }
  g_myData = g_dir + "/mydata";
  g_mySocket = g_dir + "/my.sock";
  g_myPort = FreeLoopbackPort();
  const bool root = geteuid() == 0;
  // mariadbd refuses to run as root unless it is told --user=root.
  const std::string user = root ? " --user=root" : "";
  // Each server version gets its own cached data folder.
  const std::string copy = FolderCopy("my_data_" + MyServerVersion());
  bool made = CopyFolder(copy, g_myData);
  // The innodb file sizes in kMyFiles match the ones the server is started with below.
  if (!made && Run("timeout 120 mariadb-install-db --no-defaults --datadir='" + g_myData + "'" + user +
                   " --auth-root-authentication-method=normal --skip-test-db" + kMyFiles + " >'" + g_dir +
                   "/my-install.log' 2>&1") == 0) {
    made = true;
    KeepFolder(g_myData, copy);
  }
  const std::string log = g_dir + "/my.log";
  if (made) {
    const std::vector<std::string> args = {server,
                                           "--no-defaults",
                                           "--datadir=" + g_myData,
                                           "--socket=" + g_mySocket,
                                           "--pid-file=" + g_dir + "/my.pid",
                                           "--port=" + std::to_string(g_myPort),
                                           "--bind-address=127.0.0.1",
                                           "--skip-name-resolve",
                                           "--skip-log-bin",
                                           "--log-error=" + log,
                                           "--character-set-server=utf8mb4",
                                           "--collation-server=utf8mb4_general_ci",
                                           "--innodb-buffer-pool-size=16M",
                                           "--innodb-flush-log-at-trx-commit=0",
                                           "--innodb-log-file-size=4M",
                                           "--innodb-data-file-path=ibdata1:4M:autoextend",
                                           "--innodb-autoextend-increment=1",
                                           "--user=" + std::string(root ? "root" : "")};
    std::vector<char*> argv;
    // When not running as root, the empty --user= entry is dropped.
    for (const std::string& a : args)
      if (a != "--user=") argv.push_back(const_cast<char*>(a.c_str()));
    // execv needs a null-terminated argv, and the pointers stay valid because args outlives the
    // exec.
    argv.push_back(nullptr);
    g_myServer = fork();
    if (g_myServer == 0) {
      // The server goes with the test program, however that ends.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Standard output and errors are discarded, while the server writes its log to --log-error.
      const int none = open("/dev/null", O_WRONLY);
      dup2(none, 1);
      dup2(none, 2);
      execv(argv[0], argv.data());
      // 127 marks a failed exec, and the ping loop below then sees the process gone.
      _exit(127);
    }
  }
  // Up when it answers on its socket; a server that ended will not.
  const std::string ping = "mariadb-admin --no-defaults -S '" + g_mySocket + "' -u root --connect-timeout=2 ping";
  // The shell pings every 0.1 s, exits 1 once kill -0 finds the server gone, and timeout ends it
  // after 60 s.
  const bool up = made && g_myServer > 0 &&
                  Run("timeout 60 sh -c 'until " + ping + " >/dev/null 2>&1; do kill -0 " +
                      std::to_string(g_myServer) + " || exit 1; sleep 0.1; done'") == 0;
  bool ready = false;
  if (up) {
    std::ostringstream setup;
    setup << "create database " << kMyDatabase << ";\ncreate database " << kMyBinaryDatabase
          << " default collate utf8mb4_nopad_bin;\ncreate user '" << kMyUser << "'@'127.0.0.1' identified by '"
          << kMyPassword << "';\ngrant all on " << kMyDatabase << ".* to '" << kMyUser << "'@'127.0.0.1';\n";
    const std::string file = WriteFile("my_setup.sql", setup.str());
    // The client output is appended to the server log, so one file explains a failed start.
    ready = Run("timeout 60 mariadb --no-defaults -S '" + g_mySocket + "' -u root <'" + file + "' >>'" + log +
                "' 2>&1") == 0;
  }
  if (!ready) {
    // This also stops a server that started but failed the setup.
    StopMariaDb();
    g_myWhy = "the private MariaDB server did not start (see " + log + ")";
    if (why) *why = g_myWhy;
    return false;
  }
  g_myOk = true;
  std::ostringstream ini;
  // CHARSET=utf8mb4 matches the server character set given at start.
  ini << "[" << kMyDsn << "]\nDriver=MariaDB\nServer=127.0.0.1\nPort=" << g_myPort << "\nDatabase=" << kMyDatabase
      << "\nUser=" << kMyUser << "\nPassword=" << kMyPassword << "\nCHARSET=utf8mb4\n\n";
  AppendOdbcIni(ini.str());
  return true;
}

int MariaDbPort() { return g_myOk ? g_myPort : 0; }

namespace {

// Runs a client on SQL text written to a script beside the database.
std::string RunClient(const std::string& client, const std::string& name, const std::string& sql, bool* ok) {
  // Each call reuses name.sql and name.out in g_dir, so calls with the same name overwrite each
  // other.
  const std::string file = WriteFile(name + ".sql", sql);
  const std::string out = g_dir + "/" + name + ".out";
  const int rc = Run("timeout 60 " + client + " <'" + file + "' >'" + out + "' 2>&1");
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  // ok reflects only the exit status, and the returned text holds stdout and stderr together.
  if (ok) *ok = rc == 0;
  return text.str();
}

}  // namespace

std::string RunPostgresSql(const std::string& sql, bool* ok) {
  // ok starts false, so it stays false when the server never started.
  if (ok) *ok = false;
  if (!g_pgOk) return std::string();
  // -A and -t print unaligned rows without headers, with fields joined by '|'. ON_ERROR_STOP makes
  // the first error fail the script.
  return RunClient(g_pgBin + "/psql -X -q -A -t -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + std::to_string(g_pgPort) +
                       " -U postgres -d postgres",
                   "pg_script", sql, ok);
}

std::string QueryPostgres(const std::string& sql) {
  if (!g_pgOk) return std::string();
  // The session starts on the first query and lasts until TearDown.
  if (!g_pgSession)
    g_pgSession = std::make_unique<client_session::ClientSession>(
        std::vector<std::string>{g_pgBin + "/psql", "-X", "-q", "-A", "-t", "-h", "127.0.0.1", "-p",
                                 std::to_string(g_pgPort), "-U", "postgres", "-d", "postgres"},
        "\\echo");
  // A semicolon is appended, so callers pass the statement without one.
  return g_pgSession->Ask(sql + ";");
}

namespace {

// The client as root on the server's socket; || joins texts, as the SQL of
// the tests is written.
std::vector<std::string> MariaDbClient(const std::string& database) {
  // utf8mb4: the client's own default holds no character beyond three bytes.
  return {"mariadb", "--no-defaults", "-S", g_mySocket, "-u", "root", "--batch", "--raw", "--skip-column-names",
          "--default-character-set=utf8mb4", "--init-command=set session sql_mode = concat(@@sql_mode, ',PIPES_AS_CONCAT')", database};
}

}  // namespace

std::string RunMariaDbSql(const std::string& sql, bool* ok, const std::string& database) {
  if (ok) *ok = false;
  if (!g_myOk) return std::string();
  std::string command;
  // Each argument is wrapped in double quotes for the shell, and the init command holds none of
  // its own.
  for (const std::string& a : MariaDbClient(database)) command += "\"" + a + "\" ";
  return RunClient(command, "my_script", sql, ok);
}

std::string QueryMariaDb(const std::string& sql, const std::string& database) {
  if (!g_myOk) return std::string();
  // operator[] makes an empty slot the first time a database name is used.
  std::unique_ptr<client_session::ClientSession>& session = g_mySessions[database];
  if (!session) {
    std::vector<std::string> argv = MariaDbClient(database);
    // The options go before the last element, keeping the database name last. --force keeps the
    // session going after an error, and --unbuffered flushes after each query.
    argv.insert(argv.end() - 1, {"--force", "--unbuffered"});
    session = std::make_unique<client_session::ClientSession>(argv, "\\! echo");
  }
  // Columns as the other clients give them: '|' between, a missing value empty.
  std::string out, cell;
  const std::string answer = session->Ask(sql + ";");
  // i runs one past the end with a made-up newline, so the last cell is always flushed. For
  // example, "1\tNULL\n" gives "1|\n\n" and then the pop below leaves "1|\n", while an empty
  // answer gives "\n".
  for (size_t i = 0; i <= answer.size(); ++i) {
    const char c = i < answer.size() ? answer[i] : '\n';
    if (c == '\t' || c == '\n') {
      // Any cell that is exactly NULL comes out empty, including a text value spelled NULL.
      out += (cell == "NULL" ? std::string() : cell) + (c == '\t' ? '|' : '\n');
      cell.clear();
    } else {
      cell += c;
    }
  }
  // Drops the extra newline that the made-up final newline adds after a trailing one.
  if (!answer.empty() && answer.back() == '\n') out.pop_back();
  return out;
}

// The names hold bytes beyond ASCII, and every statement below double-quotes them.
const char* const kWorldTable = "sklep_\xC5\x82\xC3\xB3" "d\xC5\xBA";
const char* const kWorldAmount = "kwota_\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87";

std::string WorldTableSql() {
  // Each row gives id, name, city, amount and code, the order of the insert's column list rather
  // than the table's.
  static const char* const rows[] = {
      "1, '\xC5\x81ukasz W\xC3\xB3jcik', '\xC5\x81\xC3\xB3" "d\xC5\xBA', 1000, 'z\xC5\x82ot'",      // Łukasz Wójcik, Łódź, złot
      "2, 'Ji\xC5\x99\xC3\xAD Dvo\xC5\x99\xC3\xA1k', 'Brno', 2000, '\xC4\x8C\xC3\xA1p'",            // Jiří Dvořák, Čáp
      "3, '\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2', '\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0', 1000, 'RUB'",  // Иванов, Москва
      "4, '\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2', '\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0', 2000, 'RUB'",  // Петров
      "5, '\xCE\xA0\xCE\xB1\xCF\x80\xCE\xB1\xCE\xB4\xCF\x8C\xCF\x80\xCE\xBF\xCF\x85\xCE\xBB\xCE\xBF\xCF\x82', '\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1', 3000, '\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3'",  // Παπαδόπουλος, Αθήνα, Ωμέγ
      "6, '\xC5\x9E\xC3\xBCkr\xC3\xBC \xC3\x96zt\xC3\xBCrk', '\xC4\xB0stanbul', 4000, '\xC4\xB0\xC5\x9F\xC3\xA7i'",  // Şükrü Öztürk, İstanbul, İşçi
      "7, '\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E', '\xE6\x9D\xB1\xE4\xBA\xAC', 16000, '\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD'",  // 山田太郎, 東京, 東京都
      "8, '\xE4\xBD\x90\xE8\x97\xA4', '\xE5\xA4\xA7\xE9\x98\xAA', 32000, '\xE5\xA4\xA7\xE9\x98\xAA'",  // 佐藤, 大阪
      "9, 'Emoji \xF0\x9F\x98\x80', '\xC5\x81\xC3\xB3" "d\xC5\xBA', 500, "
      "'\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x98\x82\xF0\x9F\x98\x83'",  // four emoji
      "10, 'Pr\xC5\xAF\xC5\xA1" "a', 'K\xC3\xB6ln', 700, '\xC5\xA1\xC5\xBE\xC5\x92\xE2\x82\xAC'",  // Průša, Köln, šžŒ€
      "11, 'Smith', 'Boston', 100, 'abcd'",
  };
  // The table is dropped first so the script can run again; code is varchar(4), so each code holds
  // at most four characters.
  std::string sql = std::string("drop table if exists \"") + kWorldTable + "\"; create table \"" + kWorldTable +
                    "\" (id integer primary key, \"" + kWorldAmount +
                    "\" double precision, city varchar(30), name varchar(40), code varchar(4));";
  for (const char* r : rows)
    sql += std::string(" insert into \"") + kWorldTable + "\" (id, name, city, \"" + kWorldAmount + "\", code) values (" +
           r + ");";
  return sql;
}

std::string RunSqliteSql(const std::string& sql, bool* ok) {
  if (ok) *ok = false;
  // -bail stops at the first error, so ok is false for a failing script; the shared test.db is
  // changed in place for later tests.
  return RunClient("sqlite3 -bail -cmd 'PRAGMA synchronous=OFF' '" + g_dir + "/test.db'", "sqlite_script", sql, ok);
}

}  // namespace odbc_test
