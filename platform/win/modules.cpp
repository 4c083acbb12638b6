/*
 * Emulates the Windows module-loading calls. LoadLibraryA first looks up the lower-cased base name
 * among the built-in export tables that RegisterBuiltinModule added. Failing that, it locates a
 * file and opens it with dlopen. Each load becomes a heap Module that is reference-counted and
 * stored in a map by key. The HMODULE handed out is the Module's address. GetProcAddress,
 * FreeLibrary and GetModuleFileNameA turn a handle back into its Module by scanning that map.
 */
#include "platform/win/modules.h"

#include "platform/text/utf8_text.h"
#include "platform/win/fileio.h"
#include "platform/win/windir.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

namespace {
// Only the pointer to the caller's export array is kept, so the array must outlive its
// registration and every module loaded from it.
struct Builtin {
  const BuiltinExport* exports;
  size_t count;
};

// A loaded module; the handle given out is its address.
struct Module {
  std::string key;   // lower-cased base name or resolved path
  std::string path;  // what GetModuleFileNameA reports
  Builtin builtin{nullptr, 0};
  void* dl = nullptr;
  int refs = 0;
};

// Keeps the text after the last separator or drive colon and lower-cases it, so "C:Foo.DLL" and
// "foo.dll" give the same key.
std::string LowerBaseName(const char* name) {
  const char* base = name;
  for (const char* p = name; *p != '\0'; ++p)
    if (IsPathSeparator(*p) || *p == ':') base = p + 1;
  return utf8::Lower(base);
}

std::map<std::string, Builtin>& Registry() {
  static std::map<std::string, Builtin> registry;
  return registry;
}

// Keys are "builtin:" plus the base name, or "file:" plus the resolved path, so loading the same
// module twice reuses one Module.
std::map<std::string, Module*>& Loaded() {
  static std::map<std::string, Module*> loaded;
  return loaded;
}

// Compares addresses only and never dereferences h, so an unknown or freed handle yields nullptr.
Module* FromHandle(HMODULE h) {
  for (auto& entry : Loaded())
    if (reinterpret_cast<HMODULE>(entry.second) == h) return entry.second;
  return nullptr;
}

std::string ExePath() {
  char buf[4096];
  // readlink does not add a terminator; the count n bounds the string. Any failure gives an empty
  // path.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

// A bare name is looked for as Windows would: the program's folder, the
// current folder, the system and Windows folders; dlopen's own search last.
std::string LocateFile(const char* name) {
  bool has_dir = false;
  for (const char* p = name; *p != '\0'; ++p)
    if (IsPathSeparator(*p)) has_dir = true;
  // A name with any separator is used as given. Only a bare name goes through the folder search.
  if (has_dir) return ResolveExistingPath(name);
  const std::string dirs[] = {ProgramDirectory(), "./", SystemDirectory() + "/", WindowsDirectory() + "/"};
  for (const std::string& d : dirs) {
    std::string p = ResolveExistingPath(d + name);
    // The first folder holding the file wins. An empty result makes LoadLibraryA pass the raw name
    // to dlopen.
    if (!p.empty()) return p;
  }
  return std::string();
}
}  // namespace

void RegisterBuiltinModule(const char* fileName, const BuiltinExport* exports, size_t count) {
  if (fileName == nullptr) return;
  // Registering a name again replaces its table, but modules already loaded keep the Builtin they
  // copied.
  Registry()[LowerBaseName(fileName)] = Builtin{exports, count};
}

void UnregisterBuiltinModule(const char* fileName) {
  if (fileName != nullptr) Registry().erase(LowerBaseName(fileName));
}

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr || *fileName == '\0') return nullptr;
  std::string base = LowerBaseName(fileName);
  std::string key;
  Builtin builtin{nullptr, 0};
  std::string path;
  // A registered built-in wins over any file of the same name on disk.
  auto reg = Registry().find(base);
  if (reg != Registry().end()) {
    key = "builtin:" + base;
    builtin = reg->second;
    // ProgramDirectory ends in a slash, so "/opt/app/" plus "foo.dll" is reported as
    // "/opt/app/foo.dll".
    path = std::string(ProgramDirectory()) + base;
  } else {
    path = LocateFile(fileName);
    if (path.empty()) path = fileName;
    key = "file:" + path;
  }
  auto it = Loaded().find(key);
  if (it != Loaded().end()) {
    // Each successful load needs a matching FreeLibrary.
    ++it->second->refs;
    return reinterpret_cast<HMODULE>(it->second);
  }
  auto* m = new Module;
  m->key = key;
  m->path = path;
  m->builtin = builtin;
  if (reg == Registry().end()) {
    // RTLD_NOW makes missing symbols fail the load here rather than at first call. RTLD_LOCAL
    // keeps the module's symbols from resolving other objects.
    m->dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m->dl == nullptr) {
      delete m;
      return nullptr;
    }
  }
  m->refs = 1;
  Loaded()[key] = m;
  return reinterpret_cast<HMODULE>(m);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  Module* m = FromHandle(module);
  if (m == nullptr || procName == nullptr) return nullptr;
  if (m->dl != nullptr) {
    // Shared objects have no numbered entries.
    if (IsOrdinalName(procName)) return nullptr;
    void* sym = ::dlsym(m->dl, procName);
    FARPROC proc;
    static_assert(sizeof proc == sizeof sym, "function and data pointers differ in size");
    // Copies the bytes of the object pointer into the function-pointer type rather than casting
    // between the two kinds.
    std::memcpy(&proc, &sym, sizeof proc);
    return proc;
  }
  for (size_t i = 0; i < m->builtin.count; ++i) {
    const BuiltinExport& e = m->builtin.exports[i];
    // An ordinal is matched by the pointer's value. Entries with ordinal 0, or with a null name,
    // are never matched that way.
    if (IsOrdinalName(procName)) {
      if (e.ordinal != 0 && e.ordinal == reinterpret_cast<uintptr_t>(procName)) return e.proc;
    } else if (e.name != nullptr && std::strcmp(e.name, procName) == 0) {
      return e.proc;
    }
  }
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  Module* m = FromHandle(module);
  if (m == nullptr) return FALSE;
  if (--m->refs > 0) return TRUE;
  // The Module leaves the map before it is freed, so a later call with this handle finds nothing
  // and fails.
  Loaded().erase(m->key);
  if (m->dl != nullptr) ::dlclose(m->dl);
  delete m;
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buf, DWORD size) {
  if (buf == nullptr || size == 0) return 0;
  std::string path;
  // A null module means the running executable.
  if (module == nullptr) {
    path = ExePath();
  } else {
    Module* m = FromHandle(module);
    if (m == nullptr) {
      buf[0] = '\0';
      return 0;
    }
    path = m->path;
  }
  // When cut short, size-1 bytes and a terminator are written and size is returned. For example, a
  // 10-byte path with size 8 gives 7 bytes and returns 8.
  if (path.size() + 1 > size) {
    std::memcpy(buf, path.data(), size - 1);
    buf[size - 1] = '\0';
    return size;
  }
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return static_cast<DWORD>(path.size());
}

const char* ProgramDirectory() {
  // Computed once and kept for the process, so the returned pointer stays valid. "/usr/bin/app"
  // gives "/usr/bin/". A path without a slash gives "".
  static const std::string dir = [] {
    std::string exe = ExePath();
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
  }();
  return dir.c_str();
}
