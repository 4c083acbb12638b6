#include "platform/qe/connect_options.h"

#include "platform/qe/cursor_fetch.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace qe_connect {

namespace {

std::atomic<int> g_connect{ServerBounds().connectSeconds};
std::atomic<int> g_silence{ServerBounds().silenceSeconds};
std::atomic<int> g_busy{ServerBounds().busySeconds};

// The text's own setting or its data source's, when either gives the key.
bool Given(const std::string& text, const std::string& dsn, const char* key) {
  bool found = false;
  qe_cursor::Attribute(text, key, &found);
  return found || (!dsn.empty() && !qe_cursor::DsnSetting(dsn, key).empty());
}

void Append(std::string* text, const std::string& item) {
  while (!text->empty() && (text->back() == ' ' || text->back() == ';')) text->pop_back();
  if (!text->empty()) *text += ';';
  *text += item;
}

// libpq's own settings go in pqopt; the data source's pqopt, when it has
// one, keeps what it says and gains what it leaves out.
std::string PostgresLibpqOptions(const std::string& dsnOptions, int connectSeconds, int silenceSeconds) {
  std::string options = dsnOptions;
  auto add = [&options](const char* key, int value) {
    if (value <= 0 || options.find(key) != std::string::npos) return;
    if (!options.empty()) options += ' ';
    options += std::string(key) + "=" + std::to_string(value);
  };
  add("connect_timeout", connectSeconds);
  if (silenceSeconds > 0) {
    add("keepalives_count", KeepaliveFor(silenceSeconds).count);
    // Data sent and never acknowledged ends the connection in the same time.
    add("tcp_user_timeout", silenceSeconds * 1000);
  }
  return options;
}

}  // namespace

void SetServerBounds(const ServerBounds& bounds) {
  g_connect = std::max(0, bounds.connectSeconds);
  g_silence = std::max(0, bounds.silenceSeconds);
  g_busy = std::max(0, bounds.busySeconds);
}

Keepalive KeepaliveFor(int seconds) {
  Keepalive k;
  if (seconds <= 0) return k;
  k.idle = std::max(1, seconds / 2);
  k.interval = std::max(1, seconds / 12);
  k.count = std::max(1, (seconds - k.idle) / k.interval);
  return k;
}

std::string WithProgramOptions(const std::string& connectText) {
  std::string dsn;
  const std::string library = qe_cursor::DriverLibraryOf(connectText, &dsn);
  if (qe_cursor::IsSqliteDriver(library)) {
    std::string text = connectText;
    bool found = false;
    const std::string first = qe_cursor::Attribute(text, "NoCreat", &found);
    if (!found || first != "1") text = "NoCreat=1;" + text;
    // The driver's own wait for a lock is 100 seconds a statement, and a
    // run makes several.
    if (g_busy > 0 && !Given(connectText, dsn, "Timeout")) Append(&text, "Timeout=" + std::to_string(g_busy * 1000));
    return text;
  }
  if (qe_cursor::IsMariaDbDriver(library)) {
    // Whatever the data source or the text says, the session talks UTF-8,
    // the program's own text; the driver takes a key's last setting.
    std::string text = connectText;
    Append(&text, "CHARSET=utf8mb4");
    return text;
  }
  if (!qe_cursor::IsPostgresDriver(library)) return connectText;
  std::string text = qe_cursor::WithCursorFetch(connectText, library,
                                                !dsn.empty() && !qe_cursor::DsnSetting(dsn, "UseDeclareFetch").empty());
  const int silence = g_silence;
  const Keepalive k = KeepaliveFor(silence);
  if (k.idle > 0 && !Given(connectText, dsn, "KeepaliveTime")) Append(&text, "KeepaliveTime=" + std::to_string(k.idle));
  if (k.interval > 0 && !Given(connectText, dsn, "KeepaliveInterval"))
    Append(&text, "KeepaliveInterval=" + std::to_string(k.interval));
  bool own = false;
  qe_cursor::Attribute(connectText, "pqopt", &own);
  if (!own) {
    const std::string options =
        PostgresLibpqOptions(dsn.empty() ? std::string() : qe_cursor::DsnSetting(dsn, "pqopt"), g_connect, silence);
    if (!options.empty()) Append(&text, "pqopt={" + options + "}");
  }
  return text;
}

std::string CompletedAsGiven(const std::string& completed, const std::string& given) {
  bool own = false;
  qe_cursor::Attribute(given, "pqopt", &own);
  return own ? completed : qe_cursor::WithoutAttribute(completed, "pqopt");
}

std::string MissingDatabaseFile(const std::string& connectText) {
  std::string dsn;
  if (!qe_cursor::IsSqliteDriver(qe_cursor::DriverLibraryOf(connectText, &dsn))) return std::string();
  bool found = false;
  std::string file = qe_cursor::Attribute(connectText, "Database", &found);
  if (!found && !dsn.empty()) file = qe_cursor::DsnSetting(dsn, "Database");
  struct stat st {};
  if (file.empty() || stat(file.c_str(), &st) == 0) return std::string();
  return file;
}

}  // namespace qe_connect
