/*
 * Stores user functions in a library file, one member per function, each member a chain of records
 * made of a type byte, a little-endian 16-bit length and that many data bytes. State() supplies an
 * engine and a default path to every entry point. OpenUdfLibrary and CloseUdfLibrary bracket each
 * operation, and the close records the file's stamp, which LoadUserFunctionLibrary compares to
 * skip reloading an unchanged file and which OpenUdfLibrary checks before allowing writes. Loading
 * reads and compiles members through ReadUdfMember in repeated passes; SaveUdf writes a complete
 * new chain before the directory points at it. UdfLibraryErrorText turns the result codes into a
 * message held in the shared state.
 */
#include "expr/udf_library.h"

#include "expr/udf.h"
#include "expr/udf_state.h"
#include "foundation/library_file.h"
#include "foundation/library_file_io.h"
#include "foundation/heap_strings.h"
#include "core/composite.h"
#include "foundation/stored_texts.h"
#include "platform/text/utf8_text.h"
#include "platform/win/codepage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
// String-table ids of the library's messages.
constexpr UINT IDS_UDF_INVALID = 21620;
constexpr UINT IDS_UDF_NOT_CURRENT = 21621;
constexpr UINT IDS_UDF_READING = 21622;
constexpr UINT IDS_UDF_CREATING = 21623;
constexpr UINT IDS_UDF_OPENING = 21624;
constexpr UINT IDS_UDF_WRITING = 21625;
constexpr UINT IDS_UDF_DELETING = 21626;
constexpr UINT IDS_UDF_NO_ACCESS = 21627;
constexpr UINT IDS_UDF_ACCESS_ERROR = 21628;

// Flag bits that must be the same in a member's stored flags and in the flags its compiled node
// ends up with; if they differ, the member does not count as compiled.
constexpr uint32_t kKindMask = 0x32304;

UdfState* State(CKmComposite* m) {
  UdfState* st = GetUdfState(m);
  if (st->engine == nullptr) {
    if (!st->ownEngine) st->ownEngine.reset(new LibraryFile);
    st->engine = st->ownEngine.get();
  }
  if (st->path.empty()) st->path = "kmw.udf";
  return st;
}

// Keeps the node's name, cut to at most kUdfNameMax bytes, for the write and delete messages built
// by UdfLibraryErrorText; nodeName must hold kUdfNameMax + 1 bytes.
void SetNodeName(UdfState* st, const char* name) {
  size_t n = strnlen(name, kUdfNameMax);
  std::memcpy(st->nodeName, name, n);
  st->nodeName[n] = '\0';
}

// A member's texts in the order writer and reader count them: the name
// (held by the directory), the heading, the body. Those the stored page
// cannot hold keep their originals in records after the end record, where a
// reader that stops at the end never looks.
constexpr uint8_t kUdfRecOriginal = 9;
// Text bytes per original record, so that the 2-byte ordinal plus the text still fits the 16-bit
// record length: 0xFFF0 + 2 is below 0x10000.
constexpr size_t kOriginalPiece = 0xFFF0;

// Each original is split into pieces cut between characters, each written as its own record whose
// data starts with the ordinal, low byte first. A 70000-byte text gives a first piece of at most
// 65520 bytes and a second with the rest. An empty text still writes one record holding only the
// ordinal, because the loop is a do-while.
int WriteOriginals(CKmComposite* m, const StoredTexts& texts) {
  for (const StoredTexts::Original& o : texts.Originals()) {
    std::string_view rest = o.text;
    do {
      size_t n = utf8::FitBytes(rest, kOriginalPiece);
      // When FitBytes finds no whole character that fits, it returns 0, and rest would never
      // shrink; a plain byte cut keeps the loop moving.
      if (n == 0) n = std::min(rest.size(), kOriginalPiece);
      std::string data{static_cast<char>(o.ordinal), static_cast<char>(o.ordinal >> 8)};
      data.append(rest.substr(0, n));
      if (WriteUdfRecord(m, kUdfRecOriginal, static_cast<uint16_t>(data.size()), data.data()) != 0) return 1;
      rest.remove_prefix(n);
    } while (!rest.empty());
  }
  return 0;
}

// The originals after the end record, up to the first record that is not
// one (the zeros that fill the member's last record, or its chain's end).
void ReadOriginals(LibraryFile* e, LibFileControlBlock* f, StoredTexts& texts) {
  // The scan always ends with a failed read or a record of another type, which is the normal end
  // here, so the engine's earlier error is put back afterwards.
  const UINT err = e->LibLastError();
  std::string data;
  for (;;) {
    uint8_t head[3];
    if (e->LibRead(f, 3, head) != 0 || head[0] != kUdfRecOriginal) break;
    const uint16_t length = static_cast<uint16_t>(head[1] | (head[2] << 8));
    data.assign(length, '\0');
    // A record shorter than 2 bytes cannot hold the ordinal, so it ends the scan as well.
    if (length < 2 || e->LibRead(f, length, &data[0]) != 0) break;
    // The first two data bytes are the ordinal, low byte first; the rest is one piece of text.
    // Pieces of one text arrive in the order WriteOriginals wrote them.
    texts.AddOriginal(static_cast<uint16_t>(static_cast<uint8_t>(data[0]) | (static_cast<uint8_t>(data[1]) << 8)),
                      std::string_view(data).substr(2));
  }
  e->LibSetLastError(err);
}

// Copies text into a node's field of size bytes, cut between characters.
void CopyText(char* to, size_t size, const std::string& text) {
  // size counts the terminator, so at most size - 1 bytes of text are kept; size must be at least
  // 1.
  const size_t n = utf8::FitBytes(text, size - 1);
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

// Reads a member record's data of an expected most length; false (the member
// is bad) when it is longer, so nothing is copied past a buffer.
bool ReadData(LibraryFile* e, LibFileControlBlock* f, uint16_t length, uint16_t most, void* out) {
  if (length > most) return false;
  return e->LibRead(f, length, out) == 0;
}

}  // namespace

void SetUdfLibraryPath(CKmComposite* m, const char* path) { GetUdfState(m)->path = path; }

// Passing nullptr makes the next call through State() fall back to the state's own engine.
void SetUdfLibraryEngine(CKmComposite* m, LibraryFile* engine) { GetUdfState(m)->engine = engine; }

LibraryFile* UdfLibraryEngine(CKmComposite* m) { return State(m)->engine; }

// Null while no library is open, including after an open that found no file and was not allowed to
// create one.
LibFileControlBlock* UdfLibraryHandle(CKmComposite* m) { return State(m)->library; }

DWORD GetFileStamp(int handle) { return LibOsHandleStamp(handle); }

// Any open handle is closed first. When the file exists, it must be of the user-function kind.
// With allowCreate, its stamp must also equal the one recorded at the last close, so writes only
// go into the file as this program last saw it. A missing file without allowCreate is kUdfLibOk
// with library left null, which callers treat as an empty library.
int OpenUdfLibrary(CKmComposite* m, bool allowCreate) {
  UdfState* st = State(m);
  LibraryFile* e = st->engine;
  if (st->library != nullptr) CloseUdfLibrary(m);
  // A file made by someone else between our look and our create sends us
  // back to opening it; a few rounds are plenty.
  for (int round = 0; round < 4; ++round) {
    WORD kind = kLibKindUserFunctions;
    UINT mode = allowCreate ? lib_of::ReadWrite : lib_of::Read;
    // kind goes in as the expected kind and is read back afterwards; any other value means the
    // file is some other library.
    LibFileControlBlock* f = e->LibFileOpen(st->path.c_str(), lib_of::ShareDenyWrite, mode, &kind, 32);
    if (f != nullptr) {
      if (kind != kLibKindUserFunctions) {
        e->LibFileClose(f);
        return kUdfLibInvalid;
      }
      if (allowCreate && GetFileStamp(f->handle) != st->stamp) {
        e->LibFileClose(f);
        return kUdfLibNotCurrent;
      }
      st->library = f;
      return kUdfLibOk;
    }
    if (e->LibLastError() != LIBERR_CANNOT_OPEN) return kUdfLibOpenError;
    int sys = e->LibSystemError();
    if (sys == kSysAccessDenied) return kUdfLibNoAccess;
    if (sys == kSysTooManyFiles) return kUdfLibOpenError;
    if (sys != kSysNoSuchFile) return kUdfLibAccessError;
    // Nothing to read is not an error; library stays null.
    if (!allowCreate) return kUdfLibOk;
    f = e->LibFileCreate(st->path.c_str(), lib_of::ShareDenyWrite, nullptr, kLibKindUserFunctions, 32);
    if (f != nullptr) {
      st->library = f;
      return kUdfLibOk;
    }
    // Only a failure because the file now exists sends the loop back to try the open again; any
    // other create failure ends here.
    if (e->LibLastError() != LIBERR_CANNOT_OPEN || e->LibSystemError() != kSysFileExists)
      return kUdfLibCreateError;
  }
  return kUdfLibOpenError;
}

void CloseUdfLibrary(CKmComposite* m) {
  UdfState* st = State(m);
  if (st->library == nullptr) return;
  // The close tidies up after an operation; the error that ended it stays
  // for the message.
  UINT err = st->engine->LibLastError();
  // The saved error is restored only when the close itself succeeds; a failing close leaves its
  // own error to report.
  if (st->engine->LibFileClose(st->library) == 0) st->engine->LibSetLastError(err);
  st->library = nullptr;
  // The stamp is taken after closing, so it covers this program's own writes, and the next load or
  // open does not take them for another program's change.
  st->stamp = LibOsFileStamp(st->path.c_str());
}

// The node is created first and filled as the member's records are read from its first record.
// Returns 0 with the node kept, compiled or (with keepUncompiled) kept as text only, or 1 with the
// node deleted. An end record carrying data means the member is never compiled: it is kept as text
// or dropped.
int ReadUdfMember(CKmComposite* m, const LibMember* member, bool keepUncompiled) {
  UdfState* st = State(m);
  LibraryFile* e = st->engine;
  LibFileControlBlock* f = st->library;
  UdfNode* node = NewUdf(m);
  if (node == nullptr) return 1;
  e->LibRewind(f, member->firstRecord);

  bool headerSeen = false, ansi = false, endHasData = false;
  uint32_t storedFlags = 0;
  std::string heading, body;
  int32_t reserved = -1;
  // Every failure after NewUdf must go through this, so that no half-built node stays in the list.
  auto bad = [&]() {
    DeleteUdf(m, node);
    return 1;
  };
  for (;;) {
    uint8_t head[3];
    if (e->LibRead(f, 3, head) != 0) return bad();
    uint8_t type = head[0];
    uint16_t length = static_cast<uint16_t>(head[1] | (head[2] << 8));
    // The header must be the first record.
    if (!headerSeen && type != kUdfRecHeader) return bad();
    if (type == kUdfRecEnd) {
      endHasData = length != 0;
      break;
    }
    uint8_t small[9] = {};
    switch (type) {
      case kUdfRecHeader:
        // The header holds 1 to 9 bytes and its first byte must be 1. Only a full 9-byte header
        // whose last byte is 1 marks Windows-1252 texts; a header of 8 bytes, for example, leaves
        // the texts read as OEM.
        if (length == 0 || !ReadData(e, f, length, 9, small) || small[0] != 1) return bad();
        headerSeen = true;
        ansi = length >= 9 && small[8] == 1;
        break;
      case kUdfRecId:
        if (!ReadData(e, f, length, 2, small)) return bad();
        break;
      case kUdfRecFlags16:
      case kUdfRecFlags32:
        if (!ReadData(e, f, length, type == kUdfRecFlags16 ? 2 : 4, small)) return bad();
        storedFlags = 0;
        // Little-endian, at most 4 bytes because ReadData rejected longer data: bytes 0x05 0x01
        // give 0x105.
        for (uint16_t i = 0; i < length; ++i) storedFlags |= static_cast<uint32_t>(small[i]) << (8 * i);
        break;
      case kUdfRecHeading:
        heading.assign(length, '\0');
        if (!ReadData(e, f, length, kUdfHeadingMax, &heading[0])) return bad();
        // The heading ends at its first NUL within the bytes read.
        heading.resize(strnlen(heading.c_str(), length));
        break;
      case kUdfRecBody:
        body.assign(length, '\0');
        // The body has no limit beyond its 16-bit length, so it is read straight into a buffer of
        // exactly that size.
        if (length != 0 && e->LibRead(f, length, &body[0]) != 0) return bad();
        body.resize(strnlen(body.c_str(), length));
        while (!body.empty() && body.back() == ' ') body.pop_back();
        break;
      case kUdfRecReserved:
        // The reserved record must be exactly 2 bytes; it is read as a signed value.
        if (length != 2 || !ReadData(e, f, 2, 2, small)) return bad();
        reserved = static_cast<int16_t>(small[0] | (small[1] << 8));
        break;
      default:
        return bad();
    }
  }

  // Texts stored in the OEM page (older members) or Windows-1252, preferring
  // the originals of those the page could not hold.
  StoredTexts texts;
  // Originals are only looked for after an empty end record, which is how SaveUdf writes it.
  if (!endHasData) ReadOriginals(e, f, texts);
  const StoredCodePage page = ansi ? StoredCodePage::Ansi : StoredCodePage::Oem;
  std::string name = texts.Load(StoredForm(member->name), page);
  heading = texts.Load(heading, page);
  body = texts.Load(body, page);
  // Decoding can make the name longer, so it is cut again to kUdfNameMax bytes, between
  // characters.
  name.resize(utf8::FitBytes(name, kUdfNameMax));
  CopyText(node->name, kUdfNameMax + 1, name);

  bool compiled = false;
  if (!endHasData) {
    int32_t pos = -1;
    // Compiling alone is not enough: the compiled node's name must match the stored name under
    // case folding, and the kind bits must agree. A member whose stored kind bits differ from what
    // compiling gives is treated as uncompiled.
    if (CompileUdfNode(m, node, heading.c_str(), body.c_str(), storedFlags, &pos) == 0) {
      compiled = utf8::Fold(node->name) == utf8::Fold(name) &&
                 (node->flags & kKindMask) == (storedFlags & kKindMask);
    }
  }
  if (!compiled) {
    // During the loading passes keepUncompiled is false, so a member that fails here can be tried
    // again in a later pass.
    if (!keepUncompiled) return bad();
    // Kept without code, so the user can still see and mend it.
    FreeUdfText(m, node);
    HeapFreeBlock(node->argumentList);
    node->argumentList = nullptr;
    node->argumentCount = 0;
    // A zeroed block one byte longer than the body, so the copy below also brings the terminator.
    node->body = static_cast<char*>(HeapAllocZero(0, static_cast<DWORD>(body.size() + 1)));
    if (node->body == nullptr) return bad();
    std::memcpy(node->body, body.c_str(), body.size() + 1);
    CopyText(node->heading, kUdfHeadingMax + 1, heading);
    CopyText(node->name, kUdfNameMax + 1, name);
    // The compiled, broken and used marks are cleared, so the node does not claim a state it has
    // not reached.
    node->flags = storedFlags & ~(kUdfMarkCompiles | kUdfMarkBroken | kUdfUsed);
    node->resultType = UdfResultTypeOf(node->flags);
  }
  // Stays -1 when the member had no reserved record.
  node->reserved16 = reserved;
  return 0;
}

// Opens read-only. When the file's stamp equals the one from the last close, the functions in
// memory stay and nothing is read. Otherwise every function is deleted and the members are read
// again. A library that has vanished clears the functions once and sets the stamp to 0; after
// that, the 0 stamp matches and later loads return at once.
int LoadUserFunctionLibrary(CKmComposite* m) {
  UdfState* st = State(m);
  LibraryFile* e = st->engine;
  InstallUdfHooks(m);
  int rc = OpenUdfLibrary(m, false);
  if (rc != kUdfLibOk) return rc;
  DWORD current = st->library != nullptr ? GetFileStamp(st->library->handle) : 0;
  if (current == st->stamp) {
    CloseUdfLibrary(m);
    return kUdfLibOk;
  }
  DeleteAllUdfs(m);
  if (st->library == nullptr) {
    st->stamp = 0;
    return kUdfLibOk;
  }
  LibMember* list = e->LibListMembers(st->library);
  if (list == nullptr) {
    // An empty list and a failed listing both give null; only the engine's error tells them apart.
    bool failed = e->LibLastError() != 0;
    CloseUdfLibrary(m);
    return failed ? kUdfLibReadError : kUdfLibOk;
  }
  std::vector<const LibMember*> waiting;
  for (LibMember* p = list; p != nullptr; p = p->next) waiting.push_back(p);
  // A function that calls one stored after it loads in a later pass.
  bool progress = true;
  // Each pass tries every waiting member; a member that fails to compile waits for the next pass,
  // while a read error ends the whole load. If A calls B and B is stored after A, pass 1 loads
  // only B and pass 2 loads A. The passes stop when one loads nothing.
  while (progress && !waiting.empty()) {
    progress = false;
    std::vector<const LibMember*> still;
    for (const LibMember* p : waiting) {
      if (ReadUdfMember(m, p, false) == 0) {
        progress = true;
        continue;
      }
      if (e->LibLastError() != 0) {
        FreeLibMemberList(list);
        CloseUdfLibrary(m);
        return kUdfLibReadError;
      }
      still.push_back(p);
    }
    waiting.swap(still);
  }
  // What never compiled is kept as text only, so it can still be edited.
  for (const LibMember* p : waiting) ReadUdfMember(m, p, true);
  FreeLibMemberList(list);
  CloseUdfLibrary(m);
  return kUdfLibOk;
}

// Writes at the engine's current position in the open library and returns 1 on any failed write. A
// zero length writes only the 3-byte head, as for the end record.
int WriteUdfRecord(CKmComposite* m, uint8_t type, uint16_t length, const void* data) {
  UdfState* st = State(m);
  uint8_t head[3] = {type, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  if (st->engine->LibWrite(st->library, 3, head, FALSE, FALSE) != 0) return 1;
  if (length != 0 && st->engine->LibWrite(st->library, length, data, FALSE, FALSE) != 0) return 1;
  return 0;
}

// Three cases: oldName names the same member (the member's start is moved to the new chain, then
// the old chain is freed); oldName is another name (the new member is added, then the old one is
// deleted); oldName is null (the member is only added). The name is kept for messages even when no
// library is open.
int SaveUdf(CKmComposite* m, UdfNode* node, const char* oldName) {
  UdfState* st = State(m);
  LibraryFile* e = st->engine;
  LibFileControlBlock* f = st->library;
  SetNodeName(st, node->name);
  if (f == nullptr) return 1;
  const bool same = oldName != nullptr && LibNamesEqual(oldName, node->name);
  std::string body = node->body != nullptr ? node->body : "";
  while (!body.empty() && body.back() == ' ') body.pop_back();
  // Stored in Windows-1252, the originals of what that page lacks after the end.
  StoredTexts texts;
  texts.Store(node->name);  // the directory holds it
  const std::string heading = texts.Store(std::string(node->heading, strnlen(node->heading, kUdfHeadingMax)));
  body = texts.Store(body);
  // The body must fit the 16-bit record length, and the heading must fit the limit ReadUdfMember
  // accepts.
  if (body.size() > 0xFFFF || heading.size() > kUdfHeadingMax) return 1;

  DWORD first = e->LibAllocRecord(f);
  if (first == 0) return 1;
  // Nothing of the old member changes until the new data is complete.
  auto fail = [&]() {
    // Frees the new, unfinished chain but keeps the error that caused the failure for the message.
    UINT err = e->LibLastError();
    e->LibFreeChain(f, first);
    e->LibSetLastError(err);
    return 1;
  };
  DWORD oldFirst = 0;
  if (same) {
    // The lookup gives a list that has to be freed like any other.
    LibMember* old = e->LibFindMember(f, oldName);
    if (old == nullptr) return fail();
    oldFirst = old->firstRecord;
    FreeLibMemberList(old);
  }
  e->LibRewind(f, first);

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int year = local.tm_year + 1900;
  // Version 1, the year in two bytes with the low byte first, then month, day, hour, minute and
  // second of the save, and 1 marking Windows-1252 texts, which ReadUdfMember reads as the ansi
  // mark.
  uint8_t header[9] = {1,
                       static_cast<uint8_t>(year),
                       static_cast<uint8_t>(year >> 8),
                       static_cast<uint8_t>(local.tm_mon + 1),
                       static_cast<uint8_t>(local.tm_mday),
                       static_cast<uint8_t>(local.tm_hour),
                       static_cast<uint8_t>(local.tm_min),
                       static_cast<uint8_t>(local.tm_sec),
                       1};
  uint8_t id[2] = {static_cast<uint8_t>(node->id), static_cast<uint8_t>(node->id >> 8)};
  uint8_t flags[4];
  for (int i = 0; i < 4; ++i) flags[i] = static_cast<uint8_t>(node->flags >> (8 * i));
  // Flags using any bit from 16 up need the 4-byte record; 0x00012345 is written as 45 23 01 00,
  // while 0x2345 goes into the 2-byte record.
  bool wide = (node->flags >> 16) != 0;
  // The end record is written empty, which is what tells ReadUdfMember to look for originals after
  // it.
  if (WriteUdfRecord(m, kUdfRecHeader, 9, header) != 0 ||
      WriteUdfRecord(m, kUdfRecId, 2, id) != 0 ||
      WriteUdfRecord(m, wide ? kUdfRecFlags32 : kUdfRecFlags16, wide ? 4 : 2, flags) != 0 ||
      WriteUdfRecord(m, kUdfRecHeading, static_cast<uint16_t>(heading.size()), heading.data()) != 0 ||
      WriteUdfRecord(m, kUdfRecBody, static_cast<uint16_t>(body.size()), body.data()) != 0 ||
      WriteUdfRecord(m, kUdfRecEnd, 0, nullptr) != 0 || WriteOriginals(m, texts) != 0)
    return fail();
  // The engine keeps pages in its cache: the new data must be on disk before
  // the member points at it, or a full disk would show only at the close.
  if (e->LibWrite(f, 0, nullptr, TRUE, FALSE) != 0) return fail();

  LibMember* entry = NewLibMember(node->name, first);
  if (entry == nullptr) return fail();
  int rc = 0;
  if (same) {
    if (e->LibSetMemberStart(f, entry) != 0) {
      rc = fail();
    } else if (e->LibFreeChain(f, oldFirst) != 0) {
      rc = 1;  // the member is current; only the old records are lost
    }
  } else if (e->LibAddMember(f, entry) != 0) {
    rc = fail();
  } else if (oldName != nullptr) {
    LibMember* old = NewLibMember(oldName, 0);
    // The old name is deleted only after the new member is in place, so a failed delete returns 1
    // with the new member already stored.
    rc = old == nullptr || e->LibDeleteMember(f, old) != 0 ? 1 : 0;
    FreeLibMemberList(old);
  }
  FreeLibMemberList(entry);
  // A final flush, so that the directory change is on disk before success is reported.
  if (rc == 0 && e->LibWrite(f, 0, nullptr, TRUE, FALSE) != 0) rc = 1;
  return rc;
}

// The member is found by name alone, so the first record passed is 0; the change is flushed before
// 0 is returned.
int DeleteUdfFromLibrary(CKmComposite* m, UdfNode* node) {
  UdfState* st = State(m);
  SetNodeName(st, node->name);
  if (st->library == nullptr) return 1;
  LibMember* entry = NewLibMember(node->name, 0);
  if (entry == nullptr) return 1;
  int rc = st->engine->LibDeleteMember(st->library, entry) != 0 ? 1 : 0;
  FreeLibMemberList(entry);
  if (rc == 0 && st->engine->LibWrite(st->library, 0, nullptr, TRUE, FALSE) != 0) rc = 1;
  return rc;
}

// The message is built into the shared state and stays valid until the next call. Read, create and
// open errors add the engine's error text and then the path; write and delete errors add the
// engine's error text and the name kept by SetNodeName. Any code not listed, including
// kUdfLibAccessError, gets the general access-error text.
const char* UdfLibraryErrorText(CKmComposite* m, int code) {
  UdfState* st = State(m);
  char format[256];
  // The string-table text is copied into format, because it is then used as the format for the
  // messages below.
  auto load = [&](UINT id) { std::snprintf(format, sizeof format, "%s", GetResString(id, 0)); };
  switch (code) {
    case kUdfLibOk:
      st->message[0] = '\0';
      break;
    case kUdfLibInvalid:
    case kUdfLibNotCurrent:
    case kUdfLibNoAccess:
      load(code == kUdfLibInvalid ? IDS_UDF_INVALID
                                  : code == kUdfLibNotCurrent ? IDS_UDF_NOT_CURRENT : IDS_UDF_NO_ACCESS);
      std::snprintf(st->message, sizeof st->message, "%s", format);
      break;
    case kUdfLibReadError:
    case kUdfLibCreateError:
    case kUdfLibOpenError:
      load(code == kUdfLibReadError ? IDS_UDF_READING
                                    : code == kUdfLibCreateError ? IDS_UDF_CREATING : IDS_UDF_OPENING);
      std::snprintf(st->message, sizeof st->message, format, st->engine->LibErrorText());
      // The user is told which file: the library is looked for in more than one place.
      if (!st->path.empty()) {
        const size_t used = std::strlen(st->message);
        std::snprintf(st->message + used, sizeof st->message - used, " %s", st->path.c_str());
      }
      break;
    case kUdfLibWriteError:
    case kUdfLibDeleteError:
      load(code == kUdfLibWriteError ? IDS_UDF_WRITING : IDS_UDF_DELETING);
      std::snprintf(st->message, sizeof st->message, format, st->engine->LibErrorText(),
                    st->nodeName);
      break;
    default:
      load(IDS_UDF_ACCESS_ERROR);
      std::snprintf(st->message, sizeof st->message, "%s", format);
      break;
  }
  return st->message;
}
