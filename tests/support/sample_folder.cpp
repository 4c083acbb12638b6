/*
 * Keeps one temporary folder per process and runs the make-sample script in it. ProcessFolder
 * makes the folder on first use and removes it with its contents when the process ends. MakeFresh
 * empties it, runs the script and then points the ODBC variables at it. MakeOnPostgres and
 * MakeOnMariaDb use the caller's folder instead, remove it whole, and pass the server's settings
 * to the script on its command line without changing the environment.
 */
#include "tests/support/sample_folder.h"

#include "tests/support/program_run.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace sample_folder {
namespace {

namespace fs = std::filesystem;

const std::string& ProcessFolder() {
  struct Folder {
    std::string path;
    Folder() {
      // mkdtemp writes the name into the array in place. If it fails, path stays empty, and
      // callers treat "" as having no folder.
      char tmpl[] = "/tmp/vt_sample_db_XXXXXX";
      if (::mkdtemp(tmpl) != nullptr) path = tmpl;
    }
    ~Folder() {
      std::error_code ec;
      if (!path.empty()) fs::remove_all(path, ec);
    }
  };
  // Made on the first call only; its destructor runs at normal process exit.
  static Folder folder;
  return folder.path;
}

}  // namespace

void Clear() {
  const std::string& dir = ProcessFolder();
  if (dir.empty()) return;
  std::error_code ec;
  // Removes the folder's entries but not the folder itself, so the path stays valid; errors are
  // ignored.
  for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove_all(entry.path(), ec);
}

std::string MakeFresh() {
  const std::string& dir = ProcessFolder();
  if (dir.empty()) return "";
  Clear();
  int status = -1;
  program_run::Capture("bash '" VT_SOURCE_DIR "/samples/make-sample' '" + dir + "' 2>&1", &status);
  // A failed script leaves the environment as it was.
  if (status != 0) return "";
  setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("VORTELLE_WINDIR", dir.c_str(), 1);
  return dir;
}

std::string MakeOnPostgres(const std::string& dir, int port, int* status) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  return program_run::Capture("VORTELLE_SAMPLE_PGPORT=" + std::to_string(port) + " bash '" VT_SOURCE_DIR
                              "/samples/make-sample' '" + dir + "' 2>&1",
                              status);
}

std::string MakeOnMariaDb(const std::string& dir, int port, const std::string& database, const std::string& user,
                          const std::string& password, int* status) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  return program_run::Capture("VORTELLE_SAMPLE_MYPORT=" + std::to_string(port) + " VORTELLE_SAMPLE_MYDATABASE='" +
                                  database + "' VORTELLE_SAMPLE_MYUSER='" + user + "' VORTELLE_SAMPLE_MYPASSWORD='" +
                                  password + "' bash '" VT_SOURCE_DIR "/samples/make-sample' '" + dir + "' 2>&1",
                              status);
}

}  // namespace sample_folder
