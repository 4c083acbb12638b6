/*
 * Runs a TCP relay in a forked child. The child binds an ephemeral loopback port, reports it
 * through a pipe, then poll-loops, copying bytes between each accepted connection and its own
 * connection to the server's Unix socket. The parent drives the child through a second pipe with
 * one-byte commands, and the child echoes each one back, so Cut and Silence return only after the
 * child has acted. The destructor kills and reaps the child.
 */
#include "tests/support/loopback_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace loopback_relay {

namespace {

// The child only makes system calls: the test's other threads may have held
// the allocator's lock when it was forked.
constexpr int kMostPairs = 32;

// Reads the lo interface's flags and writes them back with IFF_UP set or cleared. In a new network
// namespace lo starts down.
bool LoopbackUp(bool up) {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return false;
  ifreq request {};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(s, SIOCGIFFLAGS, &request) == 0;
  if (ok) {
    request.ifr_flags = static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
    ok = ioctl(s, SIOCSIFFLAGS, &request) == 0;
  }
  close(s);
  return ok;
}

void Reset(int fd) {
  // A linger of zero seconds makes close send a reset instead of a normal shutdown.
  linger now {1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  close(fd);
}

// The relay's loop: commands come on in, each answered on out.
[[noreturn]] void RunChild(const char* serverSocket, Relay::Mode mode, int in, int out) {
  // The parent reads -1 as failure on every early exit.
  int answer = -1;
  // unshare moves only this child into a new network namespace, and the listener created below
  // belongs to it.
  if (mode == Relay::Mode::kOwnNetwork && (unshare(CLONE_NEWNET) != 0 || !LoopbackUp(true))) {
    (void)!write(out, &answer, sizeof answer);
    _exit(1);
  }
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  // sin_port left at 0 lets bind pick a free port, which getsockname then reads back.
  sockaddr_in at {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    (void)!write(out, &answer, sizeof answer);
    _exit(1);
  }
  answer = ntohs(at.sin_port);
  (void)!write(out, &answer, sizeof answer);
  // Pair i joins the accepted client[i] to server[i]. server[i] is -1 when nothing was connected
  // (kNeverForwards or a failed connect).
  int client[kMostPairs], server[kMostPairs];
  int pairs = 0;
  // The static buffer keeps 64 KiB off the stack.
  static char buffer[65536];
  for (;;) {
    // Slot 0 is the command pipe, slot 1 the listener, and each pair takes slots 2+2i and 3+2i;
    // the forwarding loop indexes watch by this layout. poll skips the -1 fds.
    pollfd watch[2 + 2 * kMostPairs];
    int n = 0;
    watch[n++] = {in, POLLIN, 0};
    watch[n++] = {listener, POLLIN, 0};
    for (int i = 0; i < pairs; ++i) {
      watch[n++] = {client[i], POLLIN, 0};
      watch[n++] = {server[i], POLLIN, 0};
    }
    if (poll(watch, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      _exit(1);
    }
    // A command is handled on its own and then the loop polls again, because a cut closes
    // descriptors that the other slots still name.
    if (watch[0].revents != 0) {
      char command = 0;
      // End of file on the pipe, when the parent has closed it, ends the child just as q does.
      if (read(in, &command, 1) != 1 || command == 'q') _exit(0);
      if (command == 'c') {
        for (int i = 0; i < pairs; ++i) {
          Reset(client[i]);
          if (server[i] >= 0) close(server[i]);
        }
        pairs = 0;
      } else if (command == 's') {
        LoopbackUp(false);
      }
      (void)!write(out, &command, 1);
      continue;
    }
    // Once kMostPairs pairs exist, new connections wait in the listen backlog.
    if ((watch[1].revents & POLLIN) != 0 && pairs < kMostPairs) {
      const int taken = accept(listener, nullptr, nullptr);
      int to = -1;
      // In kNeverForwards mode the client is kept without a server side, so what it sends is read
      // and never answered.
      if (taken >= 0 && mode != Relay::Mode::kNeverForwards) {
        to = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un path {};
        path.sun_family = AF_UNIX;
        std::strncpy(path.sun_path, serverSocket, sizeof path.sun_path - 1);
        if (to >= 0 && connect(to, reinterpret_cast<sockaddr*>(&path), sizeof path) != 0) {
          close(to);
          to = -1;
        }
      }
      if (taken >= 0) {
        client[pairs] = taken;
        server[pairs] = to;
        ++pairs;
      }
    }
    for (int i = 0; i < pairs; ++i) {
      for (int side = 0; side < 2; ++side) {
        const pollfd& w = watch[2 + 2 * i + side];
        if (w.fd < 0 || w.revents == 0) continue;
        const int from = side == 0 ? client[i] : server[i], onto = side == 0 ? server[i] : client[i];
        const ssize_t got = read(from, buffer, sizeof buffer);
        // Data with nowhere to go is dropped. End of stream or an error closes the pair, and the
        // last pair is moved into its place.
        if (got <= 0 || onto < 0) {
          if (got > 0) continue;  // never forwarded
          close(client[i]);
          if (server[i] >= 0) close(server[i]);
          client[i] = client[pairs - 1];
          server[i] = server[pairs - 1];
          --pairs;
          break;
        }
        // Loops until every byte is written; a failed write drops the rest.
        for (ssize_t done = 0; done < got;) {
          const ssize_t put = write(onto, buffer + done, static_cast<size_t>(got - done));
          if (put <= 0) break;
          done += put;
        }
      }
    }
  }
}

}  // namespace

bool Relay::Start(const std::string& serverSocket, Mode mode, std::string* why) {
  mode_ = mode;
  // down carries commands to the child, and up carries back the port and then the
  // acknowledgements.
  int down[2], up[2];
  if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) {
    *why = "no pipe";
    return false;
  }
  // RunChild never returns, so only the parent runs past this block.
  child_ = fork();
  if (child_ == 0) {
    close(down[1]);
    close(up[0]);
    RunChild(serverSocket.c_str(), mode, down[0], up[1]);
  }
  close(down[0]);
  close(up[1]);
  commands_ = down[1];
  int port = -1;
  // A failed fork leaves child_ at -1 and skips the read. A child that fails early writes -1, so
  // port <= 0.
  const bool told = child_ > 0 && read(up[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port);
  answers_ = up[0];
  if (!told || port <= 0) {
    *why = mode == Mode::kOwnNetwork ? "no network namespace of its own can be made here (it needs a privilege)"
                                     : "the relay could not listen";
    return false;
  }
  port_ = port;
  return true;
}

Relay::~Relay() {
  if (child_ > 0) {
    // SIGKILL followed by waitpid reaps the child even while it is blocked in poll.
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
  }
  if (commands_ >= 0) close(commands_);
  if (answers_ >= 0) close(answers_);
}

std::string Relay::Enter() const {
  // The prefix makes a shell command join the child's namespace through its /proc entry. In the
  // other modes the port is reachable directly.
  return mode_ == Mode::kOwnNetwork ? "nsenter --net=/proc/" + std::to_string(child_) + "/ns/net " : std::string();
}

void Relay::Command(char c) {
  // Returns after the echoed byte arrives, so the command has taken effect. If the write fails,
  // nothing is awaited.
  if (write(commands_, &c, 1) != 1) return;
  char done = 0;
  (void)!read(answers_, &done, 1);
}

void Relay::Cut() { Command('c'); }
void Relay::Silence() { Command('s'); }

}  // namespace loopback_relay
