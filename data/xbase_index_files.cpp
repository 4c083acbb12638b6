// Opening an index file: recognising its layout from the extension and the
// header, finding a tag of a multi-tag file, checking the header's values,
// and the page buffers shared by the indexes in use.
#include "data/xbase_index_engine.h"

#include "data/block_io.h"
#include "foundation/byte_order.h"
#include "platform/text/utf8_text.h"
#include "platform/win/fileio.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Reads four bytes with the most significant byte first: 00 00 02 00 gives 512. The compact
// index's interior entries hold their child page offsets in this order.
uint32_t GetBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Lengths must match, and only the ASCII letters A to Z are folded, so "CDX" equals "cdx" but "cdx
// " does not.
bool EqualNoCaseAscii(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The text at p, at most max bytes, ending at a NUL.
std::string FixedText(const uint8_t* p, size_t max) {
  // strnlen stops at max, so a field that fills all max bytes with no NUL is taken whole.
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), max));
}

// Length of the key expression with its trailing blanks removed.
int32_t ExpressionLength(const uint8_t* p, size_t max) {
  // Stops at the first NUL within max bytes, then drops trailing blanks: "NAME  " gives 4.
  size_t n = strnlen(reinterpret_cast<const char*>(p), max);
  while (n > 0 && p[n - 1] == ' ') --n;
  return static_cast<int32_t>(n);
}

// Exactly count bytes at offset, or false.
bool ReadAt(int file, uint64_t offset, uint8_t* buffer, size_t count) {
  // The seek must land exactly on offset and the read must return exactly count bytes; a short
  // read near the end of the file fails.
  if (SeekFileHandle(file, static_cast<int64_t>(offset), SeekFrom::kStart) != static_cast<int64_t>(offset)) return false;
  return zread(file, buffer, count) == static_cast<long>(count);
}

bool FileLength(int file, uint64_t* out) {
  FileInfo info;
  if (!GetFileInfoByHandle(file, &info)) return false;
  *out = info.size;
  return true;
}

int OpenIndexHandle(IndexEngineState* e, const std::string& path) {
  // Index files are only read; the open mode's sharing bits have no
  // counterpart in an open without locks.
  return OpenExistingFile(path, kFileRead | kFileAnyCase);
}

// A tag's name as program text: read in the OEM page unless the switch
// says the index is in the ANSI one.
void AddTag(IndexEngineState* e, const std::string& name) {
  // The position starts at 0; every caller sets e->tags.back().position right after this call.
  e->tags.push_back(IndexTag{e->charsetSwitch == 0 ? utf8::FromOem(name) : utf8::FromUtf8OrAnsi(name), 0});
}

// Walks the compound header's own compact index: its keys are the tag
// names, its record numbers the offsets of the tag headers.
int ReadCdxTagDirectory(IndexEngineState* e, IndexCursor* c, const uint8_t* header) {
  // The walker borrows c's handle and length, so its file is set to -1 on both ways out. Its key
  // length comes from header offset 12 and must be in 1..kIndexMaxKey.
  IndexCursor walker;
  walker.kind = kIndexCdx;
  walker.pageSize = 512;
  walker.file = c->file;
  walker.fileLength = c->fileLength;
  walker.keyLength = GetU16(header + 12);
  walker.keyType = 'C';
  if (walker.keyLength < 1 || walker.keyLength > kIndexMaxKey) {
    walker.file = -1;
    return IndexFail(e, kIndexErrRead);
  }
  IndexCursor* saved = e->current;
  const int32_t savedLevel = e->currentLevel;
  std::unique_ptr<uint8_t[]> page(new (std::nothrow) uint8_t[512]());
  // rc stays kIndexKeyFound until a failure, and both loops run only while it does.
  int rc = page ? kIndexKeyFound : IndexFail(e, kIndexErrMemory);
  uint32_t at = GetU32(header);
  // Down the leftmost path, then along the leaves; every page at most once.
  const uint64_t pageLimit = c->fileLength / 512 + 1;
  uint64_t pagesRead = 0;
  bool leaf = false;
  while (rc == kIndexKeyFound && !leaf) {
    // The whole 512-byte page must lie inside the file before it is read.
    if (++pagesRead > pageLimit || static_cast<uint64_t>(at) + 512 > c->fileLength || !ReadAt(c->file, at, page.get(), 512)) {
      rc = IndexFail(e, kIndexErrRead);
      break;
    }
    // Bit value 2 of the page's first 16-bit word marks a leaf.
    leaf = (GetU16(page.get()) & 2) != 0;
    if (!leaf) {
      // Follows the first entry's child pointer, which comes after the 12-byte page head, the key
      // and 4 bytes. With keyLength 10 it is read from bytes 26..29; a key too long for the page
      // fails.
      const uint32_t childAt = 12 + static_cast<uint32_t>(walker.keyLength) + 4;
      if (childAt + 4 > 512) rc = IndexFail(e, kIndexErrRead);
      else at = GetBE32(page.get() + childAt);
    }
  }
  e->current = &walker;
  e->currentLevel = 0;
  walker.levels[0].ownBuffer = page.get();
  while (rc == kIndexKeyFound) {
    // The page is already in the buffer: hand it to the leaf decoder.
    PagePosition& l = walker.levels[0];
    l.page = at;
    l.held = true;
    // The number of keys on this leaf is at offset 2; keyEntry -1 means no key on the page is
    // decoded yet.
    l.count = GetU16(page.get() + 2);
    l.keyEntry = -1;
    if (l.keyBuffer == nullptr) l.keyBuffer = new (std::nothrow) uint8_t[kIndexKeyBuffer]();
    if (l.keyBuffer == nullptr) {
      rc = IndexFail(e, kIndexErrMemory);
      break;
    }
    // Entries are numbered from 1 for ReadStoredKey.
    for (uint32_t i = 1; i <= l.count && rc == kIndexKeyFound; ++i) {
      uint8_t key[kIndexKeyBuffer];
      uint32_t record = 0;
      const int32_t savedSwitch = e->charsetSwitch;
      e->charsetSwitch = 1;  // AddTag converts the name itself
      const bool ok = ReadStoredKey(e, 0, static_cast<int32_t>(i), key, &record);
      // The switch is put back before ok is tested, so a failed read also leaves it as it was.
      e->charsetSwitch = savedSwitch;
      if (!ok) {
        rc = IndexFail(e, kIndexErrRead);
        break;
      }
      // Trailing blanks and NULs are dropped from the fixed-length key, so "CUSTNO" padded with
      // NULs becomes "CUSTNO".
      int32_t n = walker.keyLength;
      while (n > 0 && (key[n - 1] == ' ' || key[n - 1] == 0)) --n;
      AddTag(e, std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(n)));
      // In this directory the record number is the byte offset of the tag's own header.
      e->tags.back().position = record;
    }
    if (rc != kIndexKeyFound) break;
    // The leaf's next-page pointer is at offset 8; all ones ends the chain.
    const uint32_t next = GetU32(page.get() + 8);
    if (next == 0xFFFFFFFFu) break;
    at = next;
    // Every following page must also be a leaf, inside the file and within the page limit.
    if (++pagesRead > pageLimit || static_cast<uint64_t>(at) + 512 > c->fileLength || !ReadAt(c->file, at, page.get(), 512) ||
        (GetU16(page.get()) & 2) == 0) {
      rc = IndexFail(e, kIndexErrRead);
      break;
    }
  }
  walker.levels[0].ownBuffer = nullptr;
  walker.file = -1;
  e->current = saved;
  e->currentLevel = savedLevel;
  return rc;
}

// Reads the tag directory of a multi-tag kind into the engine's tag list.
int ReadTagDirectory(IndexEngineState* e, IndexCursor* c, const uint8_t* header, int tagCount) {
  // Clears the list first, so it holds only this file's tags.
  e->tags.clear();
  switch (c->kind) {
    case kIndexWdx: {
      // Ten-byte names start at offset 14. A count of 0 leaves the vector empty, and nothing is
      // read. A tag's position is its number k, which later names its own file.
      std::vector<uint8_t> names(static_cast<size_t>(tagCount) * 10);
      if (!names.empty() && !ReadAt(c->file, 14, names.data(), names.size())) return IndexFail(e, kIndexErrRead);
      for (int k = 0; k < tagCount; ++k) {
        AddTag(e, FixedText(names.data() + k * 10, 10));
        e->tags.back().position = static_cast<uint32_t>(k);
      }
      return kIndexKeyFound;
    }
    case kIndexMdx: {
      // Entries are 32 bytes from offset 544: a 4-byte value for the tag header's block, then a
      // name of up to 28 bytes. OpenIndexFile has already limited the count to 1..47.
      std::vector<uint8_t> table(static_cast<size_t>(tagCount) * 32);
      if (!ReadAt(c->file, 544, table.data(), table.size())) return IndexFail(e, kIndexErrRead);
      for (int k = 0; k < tagCount; ++k) {
        const uint8_t* t = table.data() + k * 32;
        AddTag(e, FixedText(t + 4, 28));
        e->tags.back().position = GetU32(t);
      }
      return kIndexKeyFound;
    }
    case kIndexNsx:
      for (int k = 0; k < tagCount; ++k) {
        // The 16-byte entries sit inside the header already read: a 12-byte name, then a 4-byte
        // offset. Even 47 entries end by byte 766.
        const uint8_t* t = header + 14 + k * 16;
        AddTag(e, FixedText(t, 12));
        e->tags.back().position = GetU32(t + 12);
      }
      return kIndexKeyFound;
    case kIndexCdx:
      return ReadCdxTagDirectory(e, c, header);
    // A single-tag kind has no directory and lists nothing.
    default:
      return kIndexKeyFound;
  }
}

// A dot counts only after the last separator: "a\b.cdx" gives "cdx", while "dir.v1\file" and
// "file" give "".
std::string Extension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t sep = path.find_last_of("\\/:");
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return "";
  return path.substr(dot + 1);
}

// Fills the cursor from the (tag) header of its kind.
void ReadHeaderValues(IndexCursor* c, const uint8_t* h) {
  switch (c->kind) {
    case kIndexNdx:
    case kIndexWdx:
      c->pageSize = 512;
      c->root = GetU32(h);
      c->keyLength = GetU16(h + 12);
      // Any nonzero value at offset 16 makes the key numeric.
      c->keyType = GetU16(h + 16) != 0 ? 'N' : 'C';
      c->entrySize = GetU16(h + 18);
      c->expressionLength = ExpressionLength(h + 24, 512 - 24);
      break;
    case kIndexNtx:
      c->pageSize = 1024;
      c->root = GetU32(h + 4);
      c->keyLength = GetU16(h + 14);
      c->entrySize = GetU16(h + 16);
      c->keyType = 'C';
      c->descending = GetU16(h + 280) != 0;
      c->expressionLength = ExpressionLength(h + 22, 256);
      break;
    case kIndexIdx:
      c->pageSize = 512;
      c->root = GetU32(h);
      c->keyLength = GetU16(h + 12);
      c->keyType = 'C';
      c->expressionLength = ExpressionLength(h + 16, 220);
      break;
    case kIndexMdx:
      c->pageSize = 1024;
      c->root = GetU32(h);
      c->descending = (h[8] & 0x08) != 0;
      c->keyType = h[9];
      c->keyLength = GetU16(h + 12);
      c->entrySize = GetU16(h + 18);
      c->expressionLength = ExpressionLength(h + 24, 512 - 24);
      break;
    case kIndex20DA: {
      c->pageSize = 1024;
      c->root = GetU32(h + 2);
      c->keyLength = GetU16(h + 52);
      c->entrySize = GetU16(h + 56);
      const uint32_t code = h[64];
      // The low byte holds the type letter and the next byte the raw code: code 1 gives 'C' |
      // 0x100, and any code besides 1 and 2 reads as 'N'.
      c->keyType = (code == 1 ? 'C' : code == 2 ? 'D' : 'N') | (code << 8);
      c->expressionLength = ExpressionLength(h + 112, 1024 - 112);
      break;
    }
    case kIndexCompactIdx:
    case kIndexCdx:
      c->pageSize = 512;
      c->root = GetU32(h);
      c->keyLength = GetU16(h + 12);
      c->keyType = 'C';
      // Only a compound file takes the descending flag, from bit 1 of byte 502.
      c->descending = c->kind == kIndexCdx && (h[502] & 1) != 0;
      // The expression follows the 512-byte tag header, in the second half of the 1024-byte
      // buffer.
      c->expressionLength = ExpressionLength(h + 512, 512);
      break;
    case kIndexNsx: {
      c->pageSize = 1024;
      c->root = GetU32(h + 2);
      const uint16_t code = GetU16(h + 6);
      // Codes 0x08, 0x20 and 0x80 give 'N', 'D' and 'L'; any other code reads as character.
      c->keyType = code == 0x08 ? 'N' : code == 0x20 ? 'D' : code == 0x80 ? 'L' : 'C';
      c->keyLength = GetU16(h + 8);
      c->descending = GetU16(h + 12) != 0;
      c->expressionLength = ExpressionLength(h + 14, 1024 - 14);
      break;
    }
  }
}

// The layouts' fixed entry areas must hold a key of the stated length.
bool EntriesHoldKeys(const IndexCursor* c) {
  switch (c->kind) {
    case kIndexNdx:
    case kIndexWdx:
    case kIndex20DA:
      return c->entrySize >= c->keyLength + 8 && 4 + c->entrySize + 4 <= c->pageSize;
    case kIndexMdx:
      return c->entrySize >= c->keyLength + 4 && 8 + c->entrySize + 4 <= c->pageSize;
    case kIndexNtx:
      return c->keyLength + 8 + 4 <= c->pageSize;
    case kIndexIdx:
      return 12 + c->keyLength + 4 <= c->pageSize;
    case kIndexCompactIdx:
    case kIndexCdx:
      return 12 + c->keyLength + 8 <= c->pageSize;
    default:
      return 16 + c->keyLength + 8 <= c->pageSize;
  }
}

// The tests run in order and the first that matches wins. The extension alone decides wdx, cdx and
// nsx; the header decides the rest.
int DecideKind(const std::string& ext, const uint8_t* h) {
  if (EqualNoCaseAscii(ext, "wdx")) return kIndexWdx;
  if (EqualNoCaseAscii(ext, "cdx")) return kIndexCdx;
  if (EqualNoCaseAscii(ext, "nsx")) return kIndexNsx;
  if (EqualNoCaseAscii(ext, "idx") && (h[14] & 0x20) != 0) return kIndexCompactIdx;
  if (GetU16(h) == 0x20DA) {
    // Signature 0x20DA counts only when the stored length at offset 60 equals the expression's
    // length plus its NUL, rounded up to even: n = 5 needs 6, n = 6 needs 8.
    const size_t n = strnlen(reinterpret_cast<const char*>(h + 112), 1024 - 112);
    if (((n + 2) & ~static_cast<size_t>(1)) == GetU16(h + 60)) return kIndex20DA;
  }
  if (h[22] != 0 && ((h[0] & 0xCE) == 0x0E || (h[0] & 0xCE) == 0x06)) return kIndexNtx;
  // Without a recognised signature, byte 16 of 2 or more means IDX. Otherwise a zero at offset 12
  // or a ".mdx" name means MDX, and anything else is NDX.
  if (h[16] >= 2) return kIndexIdx;
  if (GetU16(h + 12) == 0 || EqualNoCaseAscii(ext, "mdx")) return kIndexMdx;
  return kIndexNdx;
}

// Page and key buffers exist only while the index is in use.
void ReleaseLevelBuffers(IndexCursor* c) {
  // keyEntry -1 and held false mean that SelectIndex next loads the path from the root again.
  for (PagePosition& l : c->levels) {
    delete[] l.ownBuffer;
    l.ownBuffer = nullptr;
    delete[] l.keyBuffer;
    l.keyBuffer = nullptr;
    l.keyEntry = -1;
    l.held = false;
  }
}

// The first tag whose name matches without regard to case gives its position; a miss records
// kIndexErrTag.
int FindTag(IndexEngineState* e, const char* tagName, uint32_t* position) {
  for (const IndexTag& t : e->tags)
    if (utf8::EqualNoCase(t.name, tagName)) {
      *position = t.position;
      return kIndexKeyFound;
    }
  return IndexFail(e, kIndexErrTag);
}

}  // namespace

// Returns null when no engine is attached; OpenIndexFile, CloseIndex and the other entry points
// after it check for that.
IndexEngineState* GetIndexEngine(CKmComposite* m) { return m->GetAttachment<IndexEngineState>(); }

int32_t IndexLastError(CKmComposite* m) { return GetIndexEngine(m)->lastError; }
void SetIndexOpenMode(CKmComposite* m, uint32_t mode) { GetIndexEngine(m)->openMode = mode; }
uint32_t IndexOpenMode(CKmComposite* m) { return GetIndexEngine(m)->openMode; }

// True means failure, and it is also returned when no engine is attached. The unique_ptr frees the
// cursor on every early return, and a slot is claimed only on success.
bool OpenIndexFile(CKmComposite* m, const char* path, IndexCursor** out, const char* tagName) {
  IndexEngineState* e = GetIndexEngine(m);
  if (e == nullptr) return true;
  *out = nullptr;
  e->lastError = kIndexErrNone;
  const std::string p = path != nullptr ? path : "";
  const std::string ext = Extension(p);
  const bool directory = EqualNoCaseAscii(ext, "wdx");
  int slot = -1;
  for (int i = 0; i < kIndexSlots && slot < 0; ++i)
    if (!e->slotInUse[i]) slot = i;
  if (slot < 0) return IndexFail(e, kIndexErrNoSlot) != 0;

  std::unique_ptr<IndexCursor> c(new (std::nothrow) IndexCursor);
  if (!c) return IndexFail(e, kIndexErrMemory) != 0;
  c->file = OpenIndexHandle(e, p);
  if (c->file < 0) return IndexFail(e, kIndexErrOpen) != 0;
  uint8_t header[1024] = {};
  // A WDX directory needs only its 14-byte header. Any other file shorter than 1024 bytes fails,
  // since ReadAt needs every byte it asks for.
  const size_t headerSize = directory ? 14 : 1024;
  if (!FileLength(c->file, &c->fileLength) || !ReadAt(c->file, 0, header, headerSize)) return IndexFail(e, kIndexErrRead) != 0;

  c->kind = DecideKind(ext, header);
  int tagCount = 0;
  if (c->kind == kIndexWdx) {
    // A WDX directory must start with byte 0x33 and keeps its tag count in byte 3.
    if (header[0] != 0x33) return IndexFail(e, kIndexErrBadIndex) != 0;
    tagCount = header[3];
  } else if (c->kind == kIndexNsx) {
    tagCount = header[2];
    if (tagCount < 1 || tagCount > 47) return IndexFail(e, kIndexErrBadIndex) != 0;
  } else if (c->kind == kIndexMdx) {
    tagCount = header[28];
    if (tagCount < 1 || tagCount > 47) return IndexFail(e, kIndexErrBadIndex) != 0;
    // An MDX file must state a block size of 1024 at offset 22.
    if (GetU16(header + 22) != 1024) return IndexFail(e, kIndexErrBlockSize) != 0;
  }

  const bool multiTag = c->kind == kIndexWdx || c->kind == kIndexCdx || c->kind == kIndexMdx || c->kind == kIndexNsx;
  if (multiTag) {
    if (tagName == nullptr || tagName[0] == 0) return IndexFail(e, kIndexErrTag) != 0;
    // Both calls have already recorded their error through IndexFail, so only the failure is
    // passed on.
    if (ReadTagDirectory(e, c.get(), header, tagCount) != kIndexKeyFound) return true;
    if (FindTag(e, tagName, &c->tagPosition) != kIndexKeyFound) return true;
    if (c->kind == kIndexWdx) {
      // Tag k lives in its own file beside the directory: base name + ".Wkk".
      const std::string base = FixedText(header + 4, 8);
      const size_t sep = p.find_last_of("\\/:");
      const std::string dir = sep == std::string::npos ? "" : p.substr(0, sep + 1);
      char name[32];
      std::snprintf(name, sizeof name, ".W%02u", static_cast<unsigned>(c->tagPosition));
      CloseFileHandle(c->file);
      c->file = OpenIndexHandle(e, dir + base + name);
      if (c->file < 0) return IndexFail(e, kIndexErrOpen) != 0;
      std::memset(header, 0, sizeof header);
      if (!FileLength(c->file, &c->fileLength) || !ReadAt(c->file, 0, header, 1024)) return IndexFail(e, kIndexErrRead) != 0;
    } else {
      std::memset(header, 0, sizeof header);
      // An MDX tag's position is a block number read through ReadBlock; for the other kinds it is
      // a byte offset.
      const bool read = c->kind == kIndexMdx ? ReadBlock(c->file, c->tagPosition, header) == 0
                                             : ReadAt(c->file, c->tagPosition, header, 1024);
      if (!read) return IndexFail(e, kIndexErrRead) != 0;
    }
  }
  ReadHeaderValues(c.get(), header);
  // The length may be a whole number of pages or one byte more: with 512-byte pages, 1025 passes
  // and 1026 fails. The expression must be 1..254 bytes long.
  if (c->fileLength == 0 || c->fileLength % static_cast<uint64_t>(c->pageSize) > 1 || c->expressionLength < 1 ||
      c->expressionLength > 254 || c->keyLength < 1 || c->keyLength > kIndexMaxKey || !EntriesHoldKeys(c.get()))
    return IndexFail(e, kIndexErrBadIndex) != 0;
  // The cursor starts at level 0, page 0, entry 0.
  c->levels[0].page = 0;
  c->levels[0].entry = 0;
  c->savedLevel = 0;
  c->slot = slot;
  e->slotInUse[slot] = true;
  *out = c.release();
  return false;
}

bool OpenIndex(CKmComposite* m, const char* path, IndexCursor** out, const char* tagName) {
  // The tag list is needed only while a file is being opened, so it is cleared after success and
  // failure alike.
  const bool failed = OpenIndexFile(m, path, out, tagName);
  if (IndexEngineState* e = GetIndexEngine(m)) e->tags.clear();
  return failed;
}

void CloseIndex(CKmComposite* m, IndexCursor* cursor) {
  IndexEngineState* e = GetIndexEngine(m);
  if (cursor == nullptr || e == nullptr) return;
  // Clears the engine's pointers to this cursor before it is deleted.
  if (e->current == cursor) e->current = nullptr;
  if (e->sharedOwner == cursor) e->sharedOwner = nullptr;
  if (cursor->slot >= 0 && cursor->slot < kIndexSlots) e->slotInUse[cursor->slot] = false;
  e->lastError = kIndexErrNone;
  // lastError is reset first, so after the call it shows only whether closing the handle failed.
  if (cursor->file >= 0 && !CloseFileHandle(cursor->file)) e->lastError = kIndexErrRead;
  cursor->file = -1;
  delete cursor;
}

// Makes the one 1024-byte shared page if it does not exist yet, then splits kIndexPageBuffers
// among the non-null cursors. The first cursors get the remainder: 10 buffers over 3 cursors gives
// 4, 3, 3.
bool BeginIndexUse(CKmComposite* m, IndexCursor* const* cursors, int count) {
  IndexEngineState* e = GetIndexEngine(m);
  if (e == nullptr) return false;
  if (e->sharedPage == nullptr) {
    e->sharedPage = new (std::nothrow) uint8_t[1024]();
    if (e->sharedPage == nullptr) {
      e->lastError = kIndexErrMemory;
      return false;
    }
  }
  e->sharedOwner = nullptr;
  int n = 0;
  for (int i = 0; i < count; ++i)
    if (cursors[i] != nullptr) ++n;
  int k = 0;
  for (int i = 0; i < count; ++i) {
    IndexCursor* c = cursors[i];
    if (c == nullptr) continue;
    // Buffers from an earlier use are freed, so each cursor starts with none. A null entry is
    // skipped before the division, so n is at least 1 there.
    ReleaseLevelBuffers(c);
    c->quota = kIndexPageBuffers / n + (k < kIndexPageBuffers % n ? 1 : 0);
    ++k;
  }
  return true;
}

// Pairs with BeginIndexUse: frees every cursor's buffers, sets each quota to 0, and frees the
// shared page.
void EndIndexUse(CKmComposite* m, IndexCursor* const* cursors, int count) {
  IndexEngineState* e = GetIndexEngine(m);
  if (e == nullptr) return;
  for (int i = 0; i < count; ++i) {
    IndexCursor* c = cursors[i];
    if (c == nullptr) continue;
    ReleaseLevelBuffers(c);
    c->quota = 0;
  }
  delete[] e->sharedPage;
  e->sharedPage = nullptr;
  e->sharedOwner = nullptr;
}

// Switching cursors saves the outgoing cursor's level and restores the incoming one's. A WDX tag
// file is handled as NDX. With noLoad, the cursor is only made current.
int SelectIndex(CKmComposite* m, IndexCursor* cursor, bool noLoad) {
  IndexEngineState* e = GetIndexEngine(m);
  if (e == nullptr) return kIndexFailed;
  if (cursor == nullptr) return IndexFail(e, kIndexErrNoIndex);
  if (e->current != cursor) {
    if (e->current != nullptr) e->current->savedLevel = e->currentLevel;
    e->current = cursor;
    e->currentLevel = cursor->savedLevel;
    e->currentKind = cursor->kind == kIndexWdx ? kIndexNdx : cursor->kind;
  }
  if (noLoad) return kIndexKeyFound;
  PagePosition& l = cursor->levels[e->currentLevel];
  if (!l.held) {
    // Nothing read yet: the path starts at the root, before its first entry.
    e->currentLevel = 0;
    return LoadLevelPage(e, cursor->root, true, false);
  }
  // The entry is saved and put back around the reload, so the position within the page survives.
  const int32_t entry = l.entry;
  const int r = LoadLevelPage(e, l.page, false, false);
  l.entry = entry;
  return r;
}
