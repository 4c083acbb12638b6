#include "platform/qe/driver_guard.h"

#include <sqlext.h>

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <set>

namespace qe_guard {

const char* const kFailureText =
    "the driver failed while reading rows from the server (it read through a null pointer), as it does when the "
    "connection is cut in the middle of a block";
const char* const kFailureState = "08S01";

namespace {

// Where the fetch of this thread resumes when its driver fails; null outside
// a guarded fetch.
thread_local sigjmp_buf* t_resume = nullptr;

// Only reads and writes of the first pages, a null pointer's, are taken for
// the driver's failure: anything else (a damaged heap above all) still ends
// the program as it would have.
constexpr uintptr_t kNullPages = 64 * 1024;

struct sigaction g_before[2];
constexpr int kSignals[2] = {SIGSEGV, SIGBUS};

void OnFault(int signal, siginfo_t* info, void* context) {
  if (t_resume != nullptr && info != nullptr && reinterpret_cast<uintptr_t>(info->si_addr) < kNullPages) {
    sigjmp_buf* resume = t_resume;
    t_resume = nullptr;
    siglongjmp(*resume, 1);
  }
  // Not the driver's: whoever handled the signal before (a sanitizer, the
  // system's default) does.
  const struct sigaction& before = g_before[signal == SIGSEGV ? 0 : 1];
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(signal, info, context);
    return;
  }
  if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN && before.sa_handler != nullptr) {
    before.sa_handler(signal);
    return;
  }
  // The default action, on the same fault once this handler has returned.
  sigaction(signal, &before, nullptr);
}

void Install() {
  struct sigaction mine {};
  mine.sa_sigaction = OnFault;
  // Not blocked while it runs: a fetch left by a jump needs no mask put back,
  // so a guarded fetch costs no system call.
  mine.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&mine.sa_mask);
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &mine, &g_before[i]);
}

std::mutex g_lock;
std::set<SQLHDBC> g_abandoned;

}  // namespace

bool Fetch(SQLHSTMT statement, SQLSMALLINT orientation, SQLLEN row, SQLRETURN* rc) {
  static std::once_flag installed;
  std::call_once(installed, Install);
  sigjmp_buf resume;
  if (sigsetjmp(resume, 0) != 0) return false;
  t_resume = &resume;
  *rc = orientation == SQL_FETCH_NEXT ? SQLFetch(statement) : SQLFetchScroll(statement, orientation, row);
  t_resume = nullptr;
  return true;
}

void Abandon(SQLHDBC connection) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_abandoned.insert(connection);
}

bool IsAbandoned(SQLHDBC connection) {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_abandoned.count(connection) != 0;
}

}  // namespace qe_guard
