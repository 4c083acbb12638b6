/*
 * Runs shell commands for the tests and builds small C libraries whose LD_PRELOAD assignments
 * change what the program sees of its file system. Capture is the one way to the shell: Have,
 * BuildLibrary and both environment makers go through it. BuildLibrary writes the C text to
 * library + ".c" and compiles it with cc. The two environment makers return assignments to put
 * before a command line, or an empty string when nothing was built.
 */
#include "tests/support/program_run.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace program_run {

std::string Capture(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  // When popen fails, status keeps whatever the caller put there.
  if (p == nullptr) return out;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  const int raw = ::pclose(p);
  // -1 when the command did not exit normally, as when a signal killed it; otherwise its exit
  // code, such as 127 when the shell finds no such command.
  if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// command -v prints something only when the shell can find the tool, so empty output means it is
// absent.
bool Have(const char* tool) { return !Capture(std::string("command -v ") + tool).empty(); }

std::string ProgramPath() {
  std::error_code ec;
  // /proc/self/exe is the running test binary, so the program is looked for in that binary's
  // folder; empty when the link cannot be read.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : (self.parent_path() / "vortelle").string();
}

std::string ProgramLeakOptions() {
  // The shell running the command line expands ${LSAN_OPTIONS:+...:}, keeping any options already
  // set and adding a colon before the suppressions entry.
  return "LSAN_OPTIONS=\"${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=" VT_SOURCE_DIR "/tests/lsan.supp\"";
}

namespace {
bool BuildLibrary(const std::string& library, const std::string& source) {
  std::ofstream(library + ".c") << source;
  int built = -1;
  // 2>&1 keeps compiler errors out of the test's output; built stays -1 if the shell could not be
  // started.
  Capture("cc -shared -fPIC -o '" + library + "' '" + library + ".c' -ldl 2>&1", &built);
  if (built != 0) std::printf("no C compiler: %s is not made\n", library.c_str());
  return built == 0;
}
}  // namespace

bool MakeMarkingLibrary(const std::string& library, const std::string& marker) {
  // The constructor runs as soon as the library is loaded, before any of its functions is called.
  // Returning 0 (SQLITE_OK) from sqlite3_extension_init lets the load succeed.
  return BuildLibrary(library, "#include <stdio.h>\n__attribute__((constructor)) static void Mark(void) {\n"
                               "  FILE* f = fopen(\"" + marker + "\", \"w\");\n  if (f) fclose(f);\n}\n"
                               "int sqlite3_extension_init(void* a, void* b, void* c) { return 0; }\n");
}

std::string NoLocksEnvironment(const std::string& library, const std::string& folder) {
  // Under compares the descriptor's path, read through /proc/self/fd, with folder + "/" over
  // folder.size() + 1 characters. Lock commands there fail with ENOLCK, and every other call goes
  // on to the next definition through dlsym(RTLD_NEXT).
  const bool built = BuildLibrary(
      library,
      "#define _GNU_SOURCE\n#include <dlfcn.h>\n#include <errno.h>\n#include <fcntl.h>\n#include <stdarg.h>\n"
      "#include <stdio.h>\n#include <string.h>\n#include <unistd.h>\n"
      "static int Under(int fd) {\n  char link[64], path[4096];\n"
      "  snprintf(link, sizeof link, \"/proc/self/fd/%d\", fd);\n"
      "  ssize_t n = readlink(link, path, sizeof path - 1);\n  if (n <= 0) return 0;\n  path[n] = 0;\n"
      "  return strncmp(path, \"" + folder + "/\", " + std::to_string(folder.size() + 1) + ") == 0;\n}\n"
      "static int Pass(const char* name, int fd, int cmd, void* arg) {\n"
      "  if ((cmd == F_SETLK || cmd == F_SETLKW || cmd == F_OFD_SETLK || cmd == F_OFD_SETLKW) && Under(fd)) {\n"
      "    errno = ENOLCK;\n    return -1;\n  }\n"
      "  int (*real)(int, int, ...) = (int (*)(int, int, ...))dlsym(RTLD_NEXT, name);\n"
      "  return real(fd, cmd, arg);\n}\n"
      "#define TAKE(name) int name(int fd, int cmd, ...) { va_list a; va_start(a, cmd); "
      "void* arg = va_arg(a, void*); va_end(a); return Pass(#name, fd, cmd, arg); }\n"
      "TAKE(fcntl)\nTAKE(fcntl64)\n"
      "int flock(int fd, int op) {\n  if (Under(fd)) {\n    errno = ENOLCK;\n    return -1;\n  }\n"
      "  int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, \"flock\");\n  return real(fd, op);\n}\n");
  // verify_asan_link_order=0 stops AddressSanitizer from refusing to start when another library is
  // preloaded ahead of its runtime.
  return built ? "LD_PRELOAD='" + library + "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\""
               : std::string();
}

// The swap happens once per process, at the first fsync of a file whose name starts with "." + the
// target's base name + ".~". For example, with target /x/out.txt, /tmp/.out.txt.~a1 matches. Any
// kind other than "link" or "fifo" leaves an empty regular file.
std::string ReplacedOutputEnvironment(const std::string& library, const std::string& target, const std::string& kind,
                                      const std::string& linkTo) {
  // The program's new file for a target named base is ".<base>.~..." (in
  // the target's folder or the user's temporary one).
  const bool built = BuildLibrary(
      library,
      "#define _GNU_SOURCE\n#include <dlfcn.h>\n#include <fcntl.h>\n#include <stdio.h>\n#include <stdlib.h>\n"
      "#include <string.h>\n#include <sys/stat.h>\n#include <unistd.h>\n"
      "static int NewFileOfTarget(int fd, const char* target) {\n  char link[64], path[4096], head[4096];\n"
      "  snprintf(link, sizeof link, \"/proc/self/fd/%d\", fd);\n"
      "  ssize_t n = readlink(link, path, sizeof path - 1);\n  if (n <= 0) return 0;\n  path[n] = 0;\n"
      "  const char* base = strrchr(target, '/');\n  const char* name = strrchr(path, '/');\n"
      "  snprintf(head, sizeof head, \"/.%s.~\", base ? base + 1 : target);\n"
      "  return name && strncmp(name, head, strlen(head)) == 0;\n}\n"
      "static int done;\n"
      "int fsync(int fd) {\n  const char* target = getenv(\"VT_REPLACE_TARGET\");\n"
      "  const char* kind = getenv(\"VT_REPLACE_KIND\");\n"
      "  if (target && kind && NewFileOfTarget(fd, target) && !__atomic_exchange_n(&done, 1, __ATOMIC_SEQ_CST)) {\n"
      "    unlink(target);\n"
      "    if (strcmp(kind, \"link\") == 0) symlink(getenv(\"VT_REPLACE_TO\"), target);\n"
      "    else if (strcmp(kind, \"fifo\") == 0) mkfifo(target, 0644);\n"
      "    else close(open(target, O_CREAT | O_WRONLY | O_CLOEXEC, 0644));\n"
      "  }\n"
      "  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, \"fsync\");\n  return real(fd);\n}\n");
  return built ? "LD_PRELOAD='" + library + "' ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" " +
                     "VT_REPLACE_TARGET='" + target + "' VT_REPLACE_KIND=" + kind + " VT_REPLACE_TO='" + linkTo + "'"
               : std::string();
}

}  // namespace program_run
