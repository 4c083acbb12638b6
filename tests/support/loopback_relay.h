// A relay between the program and the private PostgreSQL server, on a
// loopback port of its own, in a child process the test starts and ends:
// it forwards every connection to the server's Unix socket until it is told
// to cut them all (a reset, as a server that went down gives) or to go
// silent (its network stops carrying packets, as a dropped route; this one
// needs a network of its own, and so a privilege tests may not have).
#pragma once

#include <sys/types.h>

#include <string>

namespace loopback_relay {

class Relay {
 public:
  enum class Mode {
    kForward,        // on loopback, forwarding
    kOwnNetwork,     // forwarding, in a network namespace of its own
    kNeverForwards,  // takes connections and never answers them
  };
  // False, with the reason, when it cannot run here.
  bool Start(const std::string& serverSocket, Mode mode, std::string* why);
  ~Relay();

  int Port() const { return port_; }
  // What a shell command that runs the program starts with, so that the
  // program reaches the relay (its network, for kOwnNetwork).
  std::string Enter() const;
  // Every connection reset at once.
  void Cut();
  // No packet passes any more (kOwnNetwork only).
  void Silence();

 private:
  void Command(char c);
  Mode mode_ = Mode::kForward;
  pid_t child_ = -1;
  int commands_ = -1, answers_ = -1;
  int port_ = 0;
};

}  // namespace loopback_relay
