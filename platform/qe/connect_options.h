// What the program adds to every connection text before a driver sees it,
// beside the cursor of cursor_fetch.h: a report never makes a database file,
// and no connection waits without end on a server or a file that does not
// answer.
#pragma once

#include <string>

namespace qe_connect {

// The bounds of a wait, in seconds; 0 leaves the driver's own.
struct ServerBounds {
  int connectSeconds = 30;   // a server that does not answer a connect
  int silenceSeconds = 120;  // a connected server that stops answering
  int busySeconds = 30;      // a database file another program holds locked
};
// The program's settings; they hold for the connections made after.
void SetServerBounds(const ServerBounds& bounds);

// The PostgreSQL driver's keepalive settings that end a silent connection
// after about seconds: the first probe, the time between probes, the probes.
struct Keepalive {
  int idle = 0, interval = 0, count = 0;
};
Keepalive KeepaliveFor(int seconds);

// The connection text as it goes to the driver. For the SQLite driver,
// "NoCreat=1" first (the driver takes a key's first setting) and its busy
// time-out; for the PostgreSQL driver, its cursor (cursor_fetch.h), the
// connect time-out and the keepalives. A setting the text or its data
// source's entry gives is kept.
std::string WithProgramOptions(const std::string& connectText);

// The connection text a driver completed from the given one, without what
// the program added that a connection text from a file may not hold (the
// PostgreSQL driver's pqopt): connected again, it gets them again.
std::string CompletedAsGiven(const std::string& completed, const std::string& given);

// The database file a text for the SQLite driver names (through its data
// source's entry), when that file does not exist; empty otherwise.
std::string MissingDatabaseFile(const std::string& connectText);

}  // namespace qe_connect
