/*
 * Implements a library file of fixed-length records grouped into pages. Records form chains
 * through a three-byte link at the start of each record, released records go onto a free list, and
 * a directory chain maps member names to their first records. LibraryFile keeps one page cache
 * shared by the open files, tagged by file handle and evicted least recently used. Most operations
 * first make their file current, because LibGetPage, LibLocateRecord and TakeRecord act on that
 * file. The header in record 0 is rewritten whenever m_headerDirty is set. Cursor reads and writes
 * walk chains record by record, and the directory operations search, append, overwrite and compact
 * entries through them, converting member names between program text and the stored code page.
 */
#include "foundation/library_file.h"

#include "foundation/library_file_io.h"
#include "foundation/byte_order.h"
#include "foundation/heap_strings.h"
#include "platform/text/utf8_text.h"
#include "platform/win/codepage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// String-table ids of the engine's texts.
constexpr UINT IDS_LIB_ERROR_CODE = 61200;
constexpr UINT IDS_LIB_ERROR_TEXT = 61201;
constexpr UINT IDS_LIB_NO_MEMORY = 61202;
constexpr UINT IDS_LIB_DISK_ERROR = 61203;
constexpr UINT IDS_LIB_DISK_FULL = 61204;
constexpr UINT IDS_LIB_CANNOT_OPEN = 61205;
constexpr UINT IDS_LIB_BAD_REVISION = 61206;
constexpr UINT IDS_LIB_NAME_IN_USE = 61207;
constexpr UINT IDS_LIB_NO_SUCH_NAME = 61208;
constexpr UINT IDS_LIB_DAMAGED = 62306;
constexpr UINT IDS_LIB_FULL = 62307;

// A record's data starts after its three link bytes.
constexpr WORD kDataStart = 3;
// A directory entry's head is a one-byte name length and a four-byte first record, followed by the
// name bytes.
constexpr UINT kEntryHead = 5;
// The directory's entry count is stored in 16 bits.
constexpr WORD kMaxDirectoryCount = 0xFFFF;

// The link: high byte first, then the low word little-endian.
DWORD GetLink(const BYTE* rec) {
  // Example: bytes 01 34 12 give 0x011234.
  return (static_cast<DWORD>(rec[0]) << 16) | static_cast<DWORD>(rec[1]) |
         (static_cast<DWORD>(rec[2]) << 8);
}
// The inverse of GetLink; only the low 24 bits of the link are stored.
void PutLink(BYTE* rec, DWORD link) {
  rec[0] = static_cast<BYTE>(link >> 16);
  rec[1] = static_cast<BYTE>(link);
  rec[2] = static_cast<BYTE>(link >> 8);
}

size_t BoundedLength(const char* text, size_t limit) {
  // Stops at limit, so a text without a terminator within limit is read no further.
  size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

// A member name's directory form, and the program text of a stored one.
// Older report libraries keep their names in the OEM page.
std::string StoredName(const LibFileControlBlock* file, const char* name) {
  return file->kind == kLibKindOldReport ? utf8::ToOem(name) : utf8::ToAnsi(name);
}
void ShowName(const LibFileControlBlock* file, char* name) {
  const std::string shown = file->kind == kLibKindOldReport ? utf8::FromOem(name) : utf8::FromAnsi(name);
  // The converted name is cut to kLibMaxNameBytes and terminated, so the fixed name field never
  // overflows.
  std::memcpy(name, shown.c_str(), std::min<size_t>(shown.size(), kLibMaxNameBytes) + 1);
  name[kLibMaxNameBytes] = '\0';
}

bool HasExtension(const char* path) {
  // Only the last path component is checked, so a dot in a folder name does not count as an
  // extension.
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return std::strchr(base, '.') != nullptr;
}
}  // namespace

bool LibNamesEqual(const char* a, const char* b) {
  // Both names are converted to ANSI and compared without case, so two spellings that convert
  // alike are equal.
  return CompareAnsiNoCase(utf8::ToAnsi(a).c_str(), utf8::ToAnsi(b).c_str()) == 0;
}

WORD LibRoundRecordLength(UINT requested) {
  // Rounds down to a power of two between 32 and 512: 100 gives 64, 63 gives 32, 600 gives 512.
  if (requested < 64) return 32;
  if (requested < 128) return 64;
  if (requested < 256) return 128;
  if (requested < 512) return 256;
  return 512;
}

LibMember* NewLibMember(const char* name, DWORD firstRecord) {
  auto* m = static_cast<LibMember*>(HeapAllocZero(0, sizeof(LibMember)));
  if (m == nullptr) return nullptr;
  // The name is cut to kLibMaxNameLength characters of UTF-8 within kLibMaxNameBytes bytes; the
  // zeroed block leaves next, reportInfo and comments null.
  size_t n = utf8::ByteOffset(std::string_view(name, BoundedLength(name, kLibMaxNameBytes)), kLibMaxNameLength);
  std::memcpy(m->name, name, n);
  m->name[n] = '\0';
  m->firstRecord = firstRecord;
  return m;
}

void FreeLibMemberList(LibMember* list) {
  while (list != nullptr) {
    LibMember* next = list->next;
    // Each member's report info and comments are freed along with it; a null list does nothing.
    HeapFreeBlock(list->reportInfo);
    HeapFreeBlock(list->comments);
    HeapFreeBlock(list);
    list = next;
  }
}

LibraryFile::LibraryFile() = default;

LibraryFile::~LibraryFile() { LibFreeBuffers(); }

bool LibraryFile::AllocCache() {
  // The cache is allocated once and then serves every file until LibFreeBuffers.
  if (m_cache != nullptr) return true;
  m_cache = static_cast<PageCacheBuffer*>(
      HeapAllocZero(0, static_cast<DWORD>(sizeof(PageCacheBuffer) * kLibCacheBuffers)));
  if (m_cache == nullptr) return false;
  // Owner -1 means no file; a zero stamp marks an empty buffer that lookups skip.
  for (UINT i = 0; i < kLibCacheBuffers; ++i) m_cache[i].owner = -1;
  m_useCounter = 0;
  return true;
}

void LibraryFile::LibFreeBuffers() {
  HeapFreeBlock(m_cache);
  m_cache = nullptr;
}

// ---------------------------------------------------------------------------
// Pages and records

bool LibraryFile::WriteBuffer(PageCacheBuffer* buffer) {
  // The dirty flag is cleared only after the page has reached the disk.
  if (!LibOsWritePage(buffer->owner, buffer->pageNumber, buffer->data)) return false;
  buffer->dirty = 0;
  return true;
}

PageCacheBuffer* LibraryFile::LibGetPage(DWORD page) {
  LibFileControlBlock* f = m_current;
  PageCacheBuffer* hit = nullptr;
  for (UINT i = 0; i < kLibCacheBuffers; ++i) {
    // A hit needs the same owner handle, a nonzero stamp and the same page number, so pages of
    // other open files never match.
    if (m_cache[i].owner == f->handle && m_cache[i].useStamp != 0 && m_cache[i].pageNumber == page) {
      hit = &m_cache[i];
      break;
    }
  }
  if (hit == nullptr) {
    // Only the page just past the end may be asked for; asking for it grows the file.
    if (page > f->pageCount) {
      Fail(LIBERR_PAST_EOF);
      return nullptr;
    }
    if (page == f->pageCount) {
      // Growing: a reader never grows a file, and the page count is 16 bits.
      if (!f->writable) {
        Fail(LIBERR_PAST_EOF);
        return nullptr;
      }
      if (f->pageCount >= kLibMaxPages) {
        Fail(LIBERR_FILE_FULL);
        return nullptr;
      }
    }
    // The buffer with the lowest stamp is evicted; empty buffers have stamp 0 and go first.
    PageCacheBuffer* victim = &m_cache[0];
    for (UINT i = 1; i < kLibCacheBuffers; ++i)
      if (m_cache[i].useStamp < victim->useStamp) victim = &m_cache[i];
    if (victim->dirty && !WriteBuffer(victim)) {
      // The page stays cached and dirty; the caller learns of the lost write.
      Fail(LIBERR_DISK_FULL);
      return nullptr;
    }
    // The buffer is marked unowned before the read, so a failed read leaves no stale page under
    // the new number.
    std::memset(victim->data, 0, kLibPageSize);
    victim->owner = -1;
    victim->useStamp = 0;
    if (page < f->pageCount) {
      if (!LibOsReadPage(f->handle, page, victim->data)) {
        std::memset(victim->data, 0, kLibPageSize);
        Fail(LIBERR_DISK_ERROR);
        return nullptr;
      }
    } else {
      // A new page is written zeroed at once, so the disk has it before the page count grows.
      if (!LibOsWritePage(f->handle, page, victim->data)) {
        Fail(LIBERR_DISK_FULL);
        return nullptr;
      }
      ++f->pageCount;
      // The page count lives in the header, which must therefore be rewritten.
      m_headerDirty = TRUE;
    }
    victim->pageNumber = page;
    victim->owner = f->handle;
    victim->dirty = 0;
    hit = victim;
  }
  // Each access stamps the buffer with the next counter value, so the lowest stamp is the least
  // recently used.
  hit->useStamp = ++m_useCounter;
  if (m_useCounter > 0x80000000u) {
    // Replace the stamps by their ranks so the counter never wraps.
    DWORD ranks[kLibCacheBuffers];
    for (UINT i = 0; i < kLibCacheBuffers; ++i) {
      // A buffer's rank is one plus the number of buffers with a lower stamp, ties broken by
      // index, so the ranks run from 1 to kLibCacheBuffers and keep the order.
      DWORD r = 1;
      for (UINT j = 0; j < kLibCacheBuffers; ++j) {
        if (m_cache[j].useStamp < m_cache[i].useStamp ||
            (m_cache[j].useStamp == m_cache[i].useStamp && j < i))
          ++r;
      }
      ranks[i] = r;
    }
    for (UINT i = 0; i < kLibCacheBuffers; ++i) m_cache[i].useStamp = ranks[i];
    // The counter restarts above every rank, so the next stamp is the newest.
    m_useCounter = kLibCacheBuffers + 1;
  }
  return hit;
}

BYTE* LibraryFile::LibLocateRecord(DWORD record, PageCacheBuffer** buffer) {
  LibFileControlBlock* f = m_current;
  // Only records below the next-new number exist.
  if (record > kLibMaxRecord || record >= f->nextNewRecord) {
    Fail(LIBERR_BAD_RECORD);
    return nullptr;
  }
  // Example: with 16 records per page, record 37 lies on page 2 in slot 5.
  PageCacheBuffer* b = LibGetPage(record / f->recordsPerPage);
  if (b == nullptr) return nullptr;
  if (buffer != nullptr) *buffer = b;
  return b->data + (record % f->recordsPerPage) * f->recordLength;
}

bool LibraryFile::FlushFile(LibFileControlBlock* file, bool drop) {
  // With drop, the file's buffers are released even when a write failed, and their changes are not
  // kept. Any failed write is reported once, as a full disk.
  bool ok = true;
  for (UINT i = 0; i < kLibCacheBuffers; ++i) {
    PageCacheBuffer* b = &m_cache[i];
    if (b->owner != file->handle || b->useStamp == 0) continue;
    if (b->dirty && !WriteBuffer(b)) ok = false;
    if (drop) {
      b->dirty = 0;
      b->owner = -1;
      b->useStamp = 0;
    }
  }
  if (!ok) Fail(LIBERR_DISK_FULL);
  return ok;
}

bool LibraryFile::LibWriteHeader() {
  if (!m_headerDirty) return true;
  LibFileControlBlock* f = m_current;
  PageCacheBuffer* b = nullptr;
  BYTE* h = LibLocateRecord(0, &b);
  if (h == nullptr) return false;
  // Byte 3 is set to 1; byte 4 keeps the value 2 and otherwise becomes 3. LibFileOpen accepts only
  // these values.
  h[3] = 1;
  if (h[4] != 2) h[4] = 3;
  // After the link bytes: free list head at 5, directory at 9 and next new record at 13, 32 bits
  // each; then page count, record length and kind at 17, 19 and 21, 16 bits each.
  PutU32(h + 5, f->freeListHead);
  PutU32(h + 9, f->directoryRecord);
  PutU32(h + 13, f->nextNewRecord);
  PutU16(h + 17, f->pageCount);
  PutU16(h + 19, f->recordLength);
  PutU16(h + 21, f->kind);
  b->dirty = 1;
  // The header page is written through at once rather than left dirty in the cache.
  if (!WriteBuffer(b)) {
    Fail(LIBERR_DISK_FULL);
    return false;
  }
  m_headerDirty = FALSE;
  return true;
}

bool LibraryFile::ReadLink(DWORD record, DWORD* link) {
  BYTE* rec = LibLocateRecord(record, nullptr);
  if (rec == nullptr) return false;
  *link = GetLink(rec);
  return true;
}

bool LibraryFile::SetLink(DWORD record, DWORD link) {
  PageCacheBuffer* b = nullptr;
  BYTE* rec = LibLocateRecord(record, &b);
  if (rec == nullptr) return false;
  PutLink(rec, link);
  // The change reaches the disk when the page is evicted or flushed.
  b->dirty = 1;
  return true;
}

// Moves *record along its link for a cursor walk; a link of 0 is the chain's
// end, and a walk longer than the file has records is a loop.
bool LibraryFile::FollowLink(LibFileControlBlock* file, DWORD* record) {
  DWORD link = 0;
  if (!ReadLink(*record, &link)) return false;
  if (link == 0) {
    Fail(LIBERR_CHAIN_END);
    return false;
  }
  // linksFollowed counts every link since the last rewind: in a file of 10 records the tenth link
  // fails even when each one lies inside the file.
  if (link >= file->nextNewRecord || ++file->linksFollowed >= file->nextNewRecord) {
    Fail(LIBERR_BAD_RECORD);
    return false;
  }
  *record = link;
  return true;
}

// The free list is walked once per open before its first record is handed
// out: a loop or a record with data on it would hand one record out twice.
bool LibraryFile::CheckFreeList() {
  LibFileControlBlock* f = m_current;
  DWORD r = f->freeListHead;
  DWORD steps = 0;
  while (r != 0) {
    // steps bounds the walk by the record count, so a looping list fails instead of spinning.
    if (r >= f->nextNewRecord || ++steps >= f->nextNewRecord) {
      Fail(LIBERR_BAD_RECORD);
      return false;
    }
    BYTE* rec = LibLocateRecord(r, nullptr);
    if (rec == nullptr) return false;
    // A free record's data bytes must all be zero, as LibFreeChain leaves them.
    for (UINT i = kDataStart; i < f->recordLength; ++i) {
      if (rec[i] != 0) {
        Fail(LIBERR_BAD_RECORD);
        return false;
      }
    }
    r = GetLink(rec);
  }
  f->freeListChecked = TRUE;
  return true;
}

DWORD LibraryFile::TakeRecord() {
  LibFileControlBlock* f = m_current;
  DWORD record;
  DWORD oldHead = f->freeListHead;
  DWORD oldNext = f->nextNewRecord;
  // The first reuse after an open, or after LibFreeChain, walks the whole list first.
  if (f->freeListHead != 0 && !f->freeListChecked && !CheckFreeList()) return 0;
  if (f->freeListHead != 0) {
    // A free record must lie inside the file and hold zero data; anything
    // else means the free list crosses live data, so nothing is handed out.
    record = f->freeListHead;
    BYTE* rec = LibLocateRecord(record, nullptr);
    if (rec == nullptr) return 0;
    DWORD link = GetLink(rec);
    // The link must also lie inside the file, so the next head never points past the end.
    bool clean = link < f->nextNewRecord;
    for (UINT i = kDataStart; clean && i < f->recordLength; ++i) clean = rec[i] == 0;
    if (!clean) {
      Fail(LIBERR_BAD_RECORD);
      return 0;
    }
    f->freeListHead = link;
  } else {
    if (f->nextNewRecord > kLibMaxRecord) {
      Fail(LIBERR_FILE_FULL);
      return 0;
    }
    // A fresh record lies past the records the file has; LibGetPage adds its page when SetLink
    // locates it.
    record = f->nextNewRecord++;
  }
  // If the link cannot be cleared, the head and the next-new number are put back, so the record is
  // not lost.
  if (!SetLink(record, 0)) {
    f->freeListHead = oldHead;
    f->nextNewRecord = oldNext;
    return 0;
  }
  // The free list head or the next-new number has changed, so the header must be written.
  m_headerDirty = TRUE;
  f->cursorRecord = record;
  f->cursorOffset = kDataStart;
  return record;
}

// ---------------------------------------------------------------------------
// Create, open, close

bool LibraryFile::LibInitNewFile(WORD kind, WORD recordLength) {
  // A new file has record 0 as its header and record 1 as its empty directory; data starts at
  // record 2.
  LibFileControlBlock* f = m_current;
  f->freeListHead = 0;
  f->directoryRecord = 1;
  f->nextNewRecord = 2;
  f->pageCount = 0;
  f->cursorRecord = 0;
  f->cursorOffset = kDataStart;
  f->kind = kind;
  f->recordLength = recordLength;
  f->recordsPerPage = static_cast<BYTE>(kLibPageSize / recordLength);
  // With one record per page, pages 0 and 1 are made at once and page 1 is written; with smaller
  // records both records lie on page 0, which LibWriteHeader creates.
  if (recordLength == kLibPageSize) {
    if (LibGetPage(0) == nullptr) return false;
    PageCacheBuffer* b = LibGetPage(1);
    if (b == nullptr) return false;
    if (!WriteBuffer(b)) {
      Fail(LIBERR_DISK_FULL);
      return false;
    }
  }
  m_headerDirty = TRUE;
  return LibWriteHeader();
}

LibFileControlBlock* LibraryFile::LibFileCreate(const char* path, UINT openMode, char* pathOut,
                                                WORD kind, UINT recordLength) {
  m_lastError = 0;
  m_systemError = 0;
  if (!AllocCache()) {
    Fail(LIBERR_NO_MEMORY);
    return nullptr;
  }
  // The rounded length is used: a request of 100 makes a library of 64-byte records.
  WORD r = LibRoundRecordLength(recordLength);
  if (pathOut != nullptr) {
    size_t n = BoundedLength(path, MAX_PATH - 1);
    std::memcpy(pathOut, path, n);
    pathOut[n] = '\0';
  }
  // An existing file is never overwritten; the refusal is reported as could not open, with the
  // system error set.
  if (LibOsExists(path)) {
    m_systemError = kSysFileExists;
    errno = kSysFileExists;
    Fail(LIBERR_CANNOT_OPEN);
    return nullptr;
  }
  LibFileControlBlock* f = OpenControlBlock(path, openMode | lib_of::ReadWrite, true);
  if (f == nullptr) return nullptr;
  f->writable = TRUE;
  // A new file has an empty free list, so it needs no check.
  f->freeListChecked = TRUE;
  // A failed initialisation closes the handle and frees the control block; the file is not deleted
  // here.
  if (!LibInitNewFile(kind, r)) return AbandonFile(f);
  return f;
}

LibFileControlBlock* LibraryFile::OpenControlBlock(const char* path, UINT flags, bool create) {
  auto* f = static_cast<LibFileControlBlock*>(HeapAllocZero(0, sizeof(LibFileControlBlock)));
  if (f == nullptr) {
    Fail(LIBERR_NO_MEMORY);
    return nullptr;
  }
  int sys = 0;
  f->handle = LibOsOpen(path, flags, create, &sys);
  if (f->handle < 0) {
    m_systemError = sys;
    errno = sys;
    HeapFreeBlock(f);
    Fail(LIBERR_CANNOT_OPEN);
    return nullptr;
  }
  // The new block becomes the current file so that the page calls that follow act on it.
  MakeCurrent(f);
  return f;
}

LibFileControlBlock* LibraryFile::AbandonFile(LibFileControlBlock* f) {
  // Cached pages are written if possible and then dropped, the handle is closed and the block is
  // freed; the null result lets callers return it directly.
  FlushFile(f, true);
  LibOsClose(f->handle);
  HeapFreeBlock(f);
  m_current = nullptr;
  return nullptr;
}

LibFileControlBlock* LibraryFile::LibFileOpen(const char* path, UINT shareMode, UINT openMode,
                                              WORD* kind, UINT recordLength) {
  m_lastError = 0;
  m_systemError = 0;
  if (!AllocCache()) {
    Fail(LIBERR_NO_MEMORY);
    return nullptr;
  }
  char full[MAX_PATH + 8];
  size_t n = BoundedLength(path, MAX_PATH - 1);
  std::memcpy(full, path, n);
  full[n] = '\0';
  // A path without an extension gets ".QB6"; the buffer has room for it after MAX_PATH - 1
  // characters.
  if (!HasExtension(full)) std::strcat(full, ".QB6");

  LibFileControlBlock* f = OpenControlBlock(full, shareMode | openMode, false);
  if (f == nullptr) return nullptr;
  // The low two bits of the open mode select the access.
  UINT access = openMode & 3;
  f->writable = (access == lib_of::Write || access == lib_of::ReadWrite) ? TRUE : FALSE;
  auto fail = [&]() { return AbandonFile(f); };

  long long size = LibOsFileSize(f->handle);
  if (size < 0) {
    Fail(LIBERR_DISK_ERROR);
    return fail();
  }
  if (size > 0) {
    // A provisional geometry reads record 0 before the header says more.
    f->recordLength = 32;
    f->recordsPerPage = 16;
    f->pageCount = 1;
    f->nextNewRecord = 1;
    BYTE* h = LibLocateRecord(0, nullptr);
    if (h == nullptr) {
      Fail(LIBERR_DISK_ERROR);
      return fail();
    }
    // Byte 3 must be 1 and byte 4 must be 2 or 3, as LibWriteHeader writes them.
    if (h[3] != 1 || (h[4] != 2 && h[4] != 3)) {
      Fail(LIBERR_BAD_REVISION);
      return fail();
    }
    WORD r = GetU16(h + 19);
    // A stored length of 0 is read as 32.
    if (r == 0) r = 32;
    // Any other length would give records that overlap pages or hold no data.
    bool geometryOk = r == 32 || r == 64 || r == 128 || r == 256 || r == 512;
    DWORD nextNew = GetU32(h + 13);
    WORD pages = GetU16(h + 17);
    // nextNew may be at most one past the highest record number.
    if (!geometryOk || pages == 0 || nextNew == 0 || nextNew > kLibMaxRecord + 1) {
      Fail(LIBERR_BAD_REVISION);
      return fail();
    }
    f->freeListHead = GetU32(h + 5);
    f->directoryRecord = GetU32(h + 9);
    f->nextNewRecord = nextNew;
    f->pageCount = pages;
    f->cursorRecord = 0;
    f->kind = GetU16(h + 21);
    f->recordLength = r;
    f->recordsPerPage = static_cast<BYTE>(kLibPageSize / r);
    // The provisional page 0 was read with a 32-byte view; the page is the same.
    if (kind != nullptr) *kind = f->kind;
    // Nothing has changed, so the header is not rewritten.
    m_headerDirty = FALSE;
    return f;
  }
  if (!f->writable) {
    // An empty file cannot become a library through a read-only handle.
    Fail(LIBERR_BAD_REVISION);
    return fail();
  }
  // An empty writable file becomes a new library with the caller's kind, or 0 when no kind was
  // passed.
  if (!LibInitNewFile(kind != nullptr ? *kind : 0, LibRoundRecordLength(recordLength))) return fail();
  return f;
}

int LibraryFile::LibFileClose(LibFileControlBlock* file) {
  if (file == nullptr) return 0;
  m_lastError = 0;
  int rc = 0;
  // Without a cache no page can be dirty. With one, the file's pages are written and released. The
  // result is 1 when a write failed, but the handle is closed and the block freed either way.
  if (m_cache != nullptr) {
    MakeCurrent(file);
    if (!FlushFile(file, true)) rc = 1;
  }
  LibOsClose(file->handle);
  if (m_current == file) m_current = nullptr;
  HeapFreeBlock(file);
  return rc;
}

const char* LibraryFile::LibErrorText() {
  UINT word = 0;
  switch (m_lastError) {
    case LIBERR_NO_MEMORY: word = IDS_LIB_NO_MEMORY; break;
    case LIBERR_DISK_ERROR: word = IDS_LIB_DISK_ERROR; break;
    case LIBERR_DISK_FULL: word = IDS_LIB_DISK_FULL; break;
    case LIBERR_CANNOT_OPEN: word = IDS_LIB_CANNOT_OPEN; break;
    case LIBERR_BAD_REVISION: word = IDS_LIB_BAD_REVISION; break;
    case LIBERR_NAME_IN_USE: word = IDS_LIB_NAME_IN_USE; break;
    case LIBERR_NO_SUCH_NAME: word = IDS_LIB_NO_SUCH_NAME; break;
    // A number means nothing to the user: these say the file itself is at fault.
    case LIBERR_BAD_RECORD:
    case LIBERR_CHAIN_END:
    case LIBERR_PAST_EOF:
    case LIBERR_BAD_DIRECTORY: word = IDS_LIB_DAMAGED; break;
    case LIBERR_FILE_FULL: word = IDS_LIB_FULL; break;
    default: break;
  }
  char format[256];
  if (word != 0) {
    // A known error fills the IDS_LIB_ERROR_TEXT format with its message, and an unknown one fills
    // IDS_LIB_ERROR_CODE with its number. The text stays in m_errorText until the next call.
    std::snprintf(format, sizeof format, "%s", GetResString(IDS_LIB_ERROR_TEXT, 0));
    std::snprintf(m_errorText, sizeof m_errorText, format, GetResString(word, 1));
  } else {
    std::snprintf(format, sizeof format, "%s", GetResString(IDS_LIB_ERROR_CODE, 0));
    std::snprintf(m_errorText, sizeof m_errorText, format, m_lastError);
  }
  return m_errorText;
}

// ---------------------------------------------------------------------------
// Cursor reads and writes

// Starts an operation that changes the file. A file opened for reading is
// refused before anything changes, so the cache never holds changes that
// cannot reach the disk.
bool LibraryFile::BeginChange(LibFileControlBlock* file) {
  m_lastError = 0;
  MakeCurrent(file);
  if (file->writable) return true;
  Fail(LIBERR_DISK_FULL);
  return false;
}

void LibraryFile::LibRewind(LibFileControlBlock* file, DWORD record) {
  m_lastError = 0;
  // Puts the cursor at the data start of record and restarts the link count; the file is not made
  // current here.
  file->cursorRecord = record;
  file->cursorOffset = kDataStart;
  file->linksFollowed = 0;
}

int LibraryFile::LibRead(LibFileControlBlock* file, DWORD count, void* destination) {
  m_lastError = 0;
  MakeCurrent(file);
  if (count == 0) return 0;
  // A cursor on record 0 means there are no more records to read.
  if (file->cursorRecord == 0) {
    Fail(LIBERR_CHAIN_END);
    return 1;
  }
  DWORD c = file->cursorRecord;
  WORD o = file->cursorOffset;
  // A failed read leaves the cursor and the link count as they were, so the caller can try again
  // from the same place.
  DWORD savedLinks = file->linksFollowed;
  auto* out = static_cast<BYTE*>(destination);
  DWORD left = count;
  bool ok = true;
  while (ok && left > 0) {
    // When a record is used up its link is followed, and a link of 0 ends the read with
    // LIBERR_CHAIN_END. Example with 32-byte records: 40 bytes read from offset 3 take 29 from the
    // first record and 11 from the next, leaving the cursor at offset 14.
    if (o >= file->recordLength) {
      ok = FollowLink(file, &c);
      o = kDataStart;
      continue;
    }
    BYTE* rec = LibLocateRecord(c, nullptr);
    if (rec == nullptr) {
      ok = false;
      break;
    }
    DWORD take = file->recordLength - o;
    if (take > left) take = left;
    std::memcpy(out, rec + o, take);
    out += take;
    left -= take;
    o = static_cast<WORD>(o + take);
  }
  if (!ok) {
    file->linksFollowed = savedLinks;
    return 1;
  }
  file->cursorRecord = c;
  file->cursorOffset = o;
  // A read writes the header only if earlier work left it dirty.
  return LibWriteHeader() ? 0 : 1;
}

int LibraryFile::LibWrite(LibFileControlBlock* file, DWORD count, const void* source, BOOL flush,
                          BOOL follow) {
  m_lastError = 0;
  MakeCurrent(file);
  // A zero-length write only flushes, and only when asked to.
  if (count == 0) {
    if (flush && !FlushFile(file, false)) return 1;
    return 0;
  }
  if (!BeginChange(file)) return 1;
  if (file->cursorRecord == 0) {
    Fail(LIBERR_CHAIN_END);
    return 1;
  }
  DWORD c = file->cursorRecord;
  WORD o = file->cursorOffset;
  auto* in = static_cast<const BYTE*>(source);
  DWORD left = count;
  bool ok = true;
  while (ok && left > 0) {
    if (o >= file->recordLength) {
      DWORD next = 0;
      // With follow, the records already in the chain are overwritten before new ones are added.
      // Without it, going past a record's end always takes a new record and links it in place of
      // any old link.
      if (follow) {
        if (!ReadLink(c, &next)) {
          ok = false;
          break;
        }
        if (next != 0) {
          ok = FollowLink(file, &c);
          o = kDataStart;
          continue;
        }
        // Once the chain's end is reached, the rest of the write appends.
        follow = FALSE;
      }
      // TakeRecord moves the file's cursor, but the loop keeps its own c and o.
      next = TakeRecord();
      if (next == 0 || !SetLink(c, next)) {
        ok = false;
        break;
      }
      c = next;
      o = kDataStart;
      continue;
    }
    PageCacheBuffer* b = nullptr;
    BYTE* rec = LibLocateRecord(c, &b);
    if (rec == nullptr) {
      ok = false;
      break;
    }
    DWORD take = file->recordLength - o;
    if (take > left) take = left;
    std::memcpy(rec + o, in, take);
    // The page reaches the disk on eviction, on flush or on close.
    b->dirty = 1;
    in += take;
    left -= take;
    o = static_cast<WORD>(o + take);
  }
  // Bytes written so far stay written; the cursor ends where writing stopped.
  file->cursorRecord = c;
  file->cursorOffset = o;
  // The first error is kept, so a later header failure does not replace it.
  UINT err = m_lastError;
  bool headerOk = LibWriteHeader();
  if (!ok) {
    m_lastError = err != 0 ? err : m_lastError;
    return 1;
  }
  if (!headerOk) return 1;
  if (flush && !FlushFile(file, false)) return 1;
  return 0;
}

DWORD LibraryFile::LibAllocRecord(LibFileControlBlock* file) {
  // Returns 0 on failure; on success the cursor sits at the new record's data start, ready for
  // LibWrite.
  if (!BeginChange(file)) return 0;
  DWORD r = TakeRecord();
  if (!LibWriteHeader() || r == 0) return 0;
  // A new chain starts a fresh link count.
  file->linksFollowed = 0;
  return r;
}

int LibraryFile::LibFreeChain(LibFileControlBlock* file, DWORD firstRecord) {
  if (!BeginChange(file)) return 1;
  // An empty chain frees nothing.
  if (firstRecord == 0) return 0;
  if (firstRecord >= file->nextNewRecord) {
    Fail(LIBERR_BAD_RECORD);
    return 1;
  }
  // Walk the chain once to prove it ends inside the file without a loop, so a
  // bad chain never becomes a looping free list.
  DWORD r = firstRecord;
  DWORD steps = 0;
  for (;;) {
    DWORD link = 0;
    if (!ReadLink(r, &link)) return 1;
    if (link == 0) break;
    if (link >= file->nextNewRecord || ++steps >= file->nextNewRecord) {
      Fail(LIBERR_BAD_RECORD);
      return 1;
    }
    r = link;
  }
  DWORD oldHead = file->freeListHead;
  r = firstRecord;
  for (;;) {
    PageCacheBuffer* b = nullptr;
    BYTE* rec = LibLocateRecord(r, &b);
    if (rec == nullptr) return 1;
    DWORD link = GetLink(rec);
    // Data is zeroed as CheckFreeList and TakeRecord require. Only the last record's link changes,
    // to the old free list head, so the whole chain goes in front of the list.
    std::memset(rec + kDataStart, 0, file->recordLength - kDataStart);
    if (link == 0) PutLink(rec, oldHead);
    b->dirty = 1;
    if (link == 0) break;
    r = link;
  }
  file->freeListHead = firstRecord;
  // A hostile chain can end inside the free list and close it into a loop;
  // the next allocation walks the list again.
  file->freeListChecked = FALSE;
  m_headerDirty = TRUE;
  return LibWriteHeader() ? 0 : 1;
}

DWORD LibraryFile::LibCopyChain(LibFileControlBlock* source, DWORD sourceFirst,
                                LibFileControlBlock* destination) {
  // Returns the first record of the copy in destination, or 0 with m_lastError set.
  if (sourceFirst == 0 || sourceFirst >= source->nextNewRecord) {
    m_lastError = LIBERR_BAD_RECORD;
    return 0;
  }
  // The source's records as they were: within one file the copy's own new
  // records must not lengthen the walk of a looping chain.
  const DWORD sourceRecords = source->nextNewRecord;
  DWORD first = LibAllocRecord(destination);
  if (first == 0) return 0;
  // Reader and writer keep their own cursors, as source and destination may
  // be the same file.
  struct Cursor {
    DWORD record;
    WORD offset;
    DWORD links;
  };
  Cursor in{sourceFirst, kDataStart, 0}, out{first, kDataStart, 0};
  auto load = [](LibFileControlBlock* f, const Cursor& c) {
    f->cursorRecord = c.record;
    f->cursorOffset = c.offset;
    f->linksFollowed = c.links;
  };
  auto save = [](const LibFileControlBlock* f, Cursor& c) {
    c = {f->cursorRecord, f->cursorOffset, f->linksFollowed};
  };
  auto fail = [&]() -> DWORD {
    UINT err = m_lastError;
    LibFreeChain(destination, first);
    m_lastError = err;
    return 0;
  };
  // One source record at a time: the read that finds no next record is the end.
  BYTE data[kLibPageSize];
  // step is the data size of one source record, so each read takes exactly one record.
  const DWORD step = source->recordLength - kDataStart;
  for (DWORD copied = 0;; ++copied) {
    // More rounds than the source had records means the chain loops.
    if (copied >= sourceRecords) {
      m_lastError = LIBERR_BAD_RECORD;
      return fail();
    }
    load(source, in);
    if (LibRead(source, step, data) != 0) {
      // The read after the last record finds link 0 and reports LIBERR_CHAIN_END; after at least
      // one copied record this is the normal end.
      if (m_lastError == LIBERR_CHAIN_END && copied > 0) break;
      return fail();
    }
    save(source, in);
    load(destination, out);
    // With follow off, each source record is written into a newly taken destination record once
    // the current one fills.
    if (LibWrite(destination, step, data, FALSE, FALSE) != 0) return fail();
    save(destination, out);
  }
  // A zero-length write with flush writes the destination's dirty pages.
  if (LibWrite(destination, 0, nullptr, TRUE, FALSE) != 0) return 0;
  m_lastError = 0;
  return first;
}

// ---------------------------------------------------------------------------
// Directory

// Reads the next entry at the cursor into the scratch and name; 0 or 1.
int LibraryFile::ReadDirectoryEntry(LibFileControlBlock* file, char* name) {
  // The entry's position is kept so that WriteEntryHead can overwrite its head in place.
  m_entryRecord = file->cursorRecord;
  m_entryOffset = file->cursorOffset;
  BYTE head[kEntryHead];
  if (LibRead(file, kEntryHead, head) != 0) return 1;
  BYTE len = head[0];
  // A zero or too long length fails the read, and callers report a damaged directory.
  if (len == 0 || len > kLibMaxNameLength) return 1;
  if (LibRead(file, len, name) != 0) return 1;
  name[len] = '\0';
  m_entryNameLength = len;
  m_entryFirstRecord = GetU32(head + 1);
  return 0;
}

// 1 found (scratch holds the entry), 0 not found (cursor past the last
// entry), -1 when the directory cannot be read (512).
int LibraryFile::LibSearchDirectory(LibFileControlBlock* file, const char* name) {
  // The directory starts with a 16-bit entry count, followed by the entries one after another
  // across its chain.
  LibRewind(file, file->directoryRecord);
  BYTE countBytes[2];
  if (LibRead(file, 2, countBytes) != 0) {
    m_lastError = LIBERR_BAD_DIRECTORY;
    return -1;
  }
  m_entryCount = GetU16(countBytes);
  char stored[kLibMaxNameLength + 1];
  for (UINT i = 0; i < m_entryCount; ++i) {
    if (ReadDirectoryEntry(file, stored) != 0) {
      m_lastError = LIBERR_BAD_DIRECTORY;
      return -1;
    }
    // Entries with first record 0 are unused and never match; names are compared without case.
    if (m_entryFirstRecord != 0 && CompareAnsiNoCase(stored, name) == 0) {
      std::memcpy(m_entryName, stored, m_entryNameLength + 1u);
      return 1;
    }
  }
  // When nothing is found, the cursor is left after the last entry, where AppendEntry writes.
  m_lastError = 0;
  return 0;
}

int LibraryFile::WriteEntryHead(LibFileControlBlock* file, DWORD firstRecord) {
  // Only the length and first record of the entry read last are rewritten, at its saved position;
  // follow is on, so a head that spans two records is written over the existing chain.
  BYTE head[kEntryHead];
  head[0] = m_entryNameLength;
  PutU32(head + 1, firstRecord);
  file->cursorRecord = m_entryRecord;
  file->cursorOffset = m_entryOffset;
  file->linksFollowed = 0;
  return LibWrite(file, kEntryHead, head, TRUE, TRUE);
}

// Appends an entry at the cursor (the directory's end, after a search that
// found nothing) and counts it.
int LibraryFile::AppendEntry(LibFileControlBlock* file, const char* name, DWORD firstRecord) {
  size_t len = std::strlen(name);
  BYTE entry[kEntryHead + kLibMaxNameLength];
  entry[0] = static_cast<BYTE>(len);
  PutU32(entry + 1, firstRecord);
  std::memcpy(entry + kEntryHead, name, len);
  // The entry is written at the cursor, and a new record is linked on when the current one fills.
  if (LibWrite(file, static_cast<DWORD>(kEntryHead + len), entry, FALSE, FALSE) != 0) return 1;
  BYTE countBytes[2];
  // The count comes from the search that must come right before this call.
  PutU16(countBytes, static_cast<WORD>(m_entryCount + 1));
  // The count is rewritten at the directory's start, with follow on so that it stays in the
  // existing first record.
  LibRewind(file, file->directoryRecord);
  return LibWrite(file, 2, countBytes, TRUE, TRUE);
}

static bool ValidNewName(const char* name) {
  // 1 to kLibMaxNameLength bytes; a longer name is refused rather than cut.
  size_t n = BoundedLength(name, kLibMaxNameLength + 1);
  return n >= 1 && n <= kLibMaxNameLength;
}

int LibraryFile::LibAddMember(LibFileControlBlock* file, LibMember* entry) {
  if (!BeginChange(file)) return 1;
  const std::string name = StoredName(file, entry->name);
  // The length goes into one byte and readers refuse more than 80.
  if (!ValidNewName(name.c_str())) {
    Fail(LIBERR_BAD_DIRECTORY);
    return 1;
  }
  // This search sets m_entryCount and leaves the cursor at the directory's end, which AppendEntry
  // needs.
  int found = LibSearchDirectory(file, name.c_str());
  if (found < 0) return 1;
  if (found > 0) {
    m_lastError = LIBERR_NAME_IN_USE;
    return 1;
  }
  // The count is 16 bits, so a full directory cannot take another entry.
  if (m_entryCount == kMaxDirectoryCount) {
    Fail(LIBERR_FILE_FULL);
    return 1;
  }
  return AppendEntry(file, name.c_str(), entry->firstRecord);
}

int LibraryFile::LibSetMemberStart(LibFileControlBlock* file, LibMember* entry) {
  if (!BeginChange(file)) return 1;
  // Points the existing entry at a new first record without touching its old chain.
  if (!FindEntry(file, StoredName(file, entry->name).c_str())) return 1;
  return WriteEntryHead(file, entry->firstRecord);
}

bool LibraryFile::FindEntry(LibFileControlBlock* file, const char* name) {
  int found = LibSearchDirectory(file, name);
  if (found < 0) return false;
  if (found == 0) {
    m_lastError = LIBERR_NO_SUCH_NAME;
    return false;
  }
  return true;
}

// Returns 0 on success, 1 when the entry could not be found or cleared or its chain could not be
// freed, and 2 when the directory could not be compacted afterwards.
int LibraryFile::RemoveEntry(LibFileControlBlock* file, LibMember* entry, bool freeData) {
  if (!FindEntry(file, StoredName(file, entry->name).c_str())) return 1;
  DWORD first = m_entryFirstRecord;
  // The entry is marked unused before its chain is freed, so no entry points at freed records.
  if (WriteEntryHead(file, 0) != 0) return 1;
  int rc = 0;
  UINT err = 0;
  if (freeData && LibFreeChain(file, first) != 0) {
    // The entry is gone already; its records are lost but nothing shares them.
    rc = 1;
    err = m_lastError;
  }
  entry->firstRecord = 0;
  // The entry is out; a directory that could not be compacted keeps it as an
  // unused entry, which readers skip.
  if (LibCompactDirectory(file) != 0) return 2;
  if (rc != 0) m_lastError = err;
  return rc;
}

int LibraryFile::LibDeleteMember(LibFileControlBlock* file, LibMember* entry) {
  if (!BeginChange(file)) return 1;
  // Any nonzero result, an uncompacted directory included, is reported as a failure.
  return RemoveEntry(file, entry, true) != 0 ? 1 : 0;
}

int LibraryFile::LibRenameMember(LibFileControlBlock* file, LibMember* entry, const char* newShownName) {
  if (!BeginChange(file)) return 1;
  const std::string stored = StoredName(file, newShownName);
  const char* newName = stored.c_str();
  if (!ValidNewName(newName)) {
    Fail(LIBERR_BAD_DIRECTORY);
    return 1;
  }
  const std::string oldName = StoredName(file, entry->name);
  if (!FindEntry(file, oldName.c_str())) return 1;
  DWORD first = m_entryFirstRecord;
  // A new name that differs only in case matches the old entry, so it does not count as in use.
  if (CompareAnsiNoCase(newName, oldName.c_str()) != 0) {
    int found = LibSearchDirectory(file, newName);
    if (found < 0) return 1;
    if (found > 0) {
      m_lastError = LIBERR_NAME_IN_USE;
      return 1;
    }
  } else if (LibSearchDirectory(file, "") < 0) {
    // No entry has an empty name: this leaves the cursor at the directory's end.
    return 1;
  }
  if (m_entryCount == kMaxDirectoryCount) {
    Fail(LIBERR_FILE_FULL);
    return 1;
  }
  // The new entry is appended before the old one is removed, so the member always has an entry.
  if (AppendEntry(file, newName, first) != 0) return 1;
  entry->firstRecord = 0;
  // The old entry precedes the new one, so the search finds it first.
  int removed = RemoveEntry(file, entry, false);
  if (removed == 1) {
    // Two entries must never share one chain: take the new one out again.
    UINT err = m_lastError;
    if (LibSearchDirectory(file, newName) > 0 && m_entryFirstRecord == first) WriteEntryHead(file, 0);
    entry->firstRecord = first;
    m_lastError = err;
    return 1;
  }
  // Removed but not compacted: the rename stands all the same.
  m_lastError = 0;
  return 0;
}

LibMember* LibraryFile::LibListMembers(LibFileControlBlock* file) {
  // Stored names are converted to program text after listing; the caller frees the list with
  // FreeLibMemberList.
  LibMember* list = ListStoredMembers(file);
  for (LibMember* m = list; m != nullptr; m = m->next) ShowName(file, m->name);
  return list;
}

LibMember* LibraryFile::ListStoredMembers(LibFileControlBlock* file) {
  m_lastError = 0;
  MakeCurrent(file);
  m_unusedEntries = 0;
  LibRewind(file, file->directoryRecord);
  BYTE countBytes[2];
  if (LibRead(file, 2, countBytes) != 0) {
    m_lastError = LIBERR_BAD_DIRECTORY;
    return nullptr;
  }
  m_entryCount = GetU16(countBytes);
  LibMember* head = nullptr;
  // tail points at the last next field, which keeps the list in directory order.
  LibMember** tail = &head;
  char name[kLibMaxNameLength + 1];
  for (UINT i = 0; i < m_entryCount; ++i) {
    if (ReadDirectoryEntry(file, name) != 0) {
      FreeLibMemberList(head);
      m_lastError = LIBERR_BAD_DIRECTORY;
      return nullptr;
    }
    // Unused entries are counted for LibCompactDirectory rather than listed.
    if (m_entryFirstRecord == 0) {
      ++m_unusedEntries;
      continue;
    }
    LibMember* m = NewLibMember(name, m_entryFirstRecord);
    if (m == nullptr) {
      FreeLibMemberList(head);
      m_lastError = LIBERR_NO_MEMORY;
      return nullptr;
    }
    *tail = m;
    tail = &m->next;
  }
  m_lastError = 0;
  return head;
}

LibMember* LibraryFile::LibFindMember(LibFileControlBlock* file, const char* shownName) {
  m_lastError = 0;
  MakeCurrent(file);
  // The member is allocated before the search and freed again when the name is absent.
  LibMember* m = NewLibMember(shownName, 0);
  if (m == nullptr) {
    Fail(LIBERR_NO_MEMORY);
    return nullptr;
  }
  const std::string stored = StoredName(file, shownName);
  const char* name = stored.c_str();
  // A stored name longer than an entry allows cannot be present, so the search is skipped and the
  // name counts as not found.
  int found = BoundedLength(name, kLibMaxNameLength + 1) > kLibMaxNameLength
                  ? 0
                  : LibSearchDirectory(file, name);
  if (found <= 0) {
    FreeLibMemberList(m);
    if (found == 0) m_lastError = LIBERR_NO_SUCH_NAME;
    return nullptr;
  }
  m->firstRecord = m_entryFirstRecord;
  // The directory's spelling replaces the caller's, so the result shows the name as stored.
  std::memcpy(m->name, m_entryName, m_entryNameLength + 1u);
  ShowName(file, m->name);
  return m;
}

int LibraryFile::LibCompactDirectory(LibFileControlBlock* file) {
  LibMember* list = ListStoredMembers(file);
  if (m_lastError != 0) {
    // A directory that cannot be listed is kept as it stands: its unused
    // entry is valid, and rebuilding from a partial list would lose members.
    return 1;
  }
  int rc = 0;
  // Nothing is rebuilt when no entry is unused.
  if (m_unusedEntries > 0) {
    // The new directory goes into fresh records and replaces the old one
    // only when complete, so a failure leaves the old directory in place.
    DWORD oldDirectory = file->directoryRecord;
    DWORD fresh = LibAllocRecord(file);
    BYTE bytes[2] = {0, 0};
    WORD count = 0;
    // The count is written as 0 first and filled in at the end, once the entries are known.
    if (fresh == 0 || LibWrite(file, 2, bytes, FALSE, FALSE) != 0) rc = 1;
    for (LibMember* m = list; rc == 0 && m != nullptr; m = m->next) {
      BYTE entry[kEntryHead + kLibMaxNameLength];
      size_t len = std::strlen(m->name);
      entry[0] = static_cast<BYTE>(len);
      PutU32(entry + 1, m->firstRecord);
      std::memcpy(entry + kEntryHead, m->name, len);
      if (LibWrite(file, static_cast<DWORD>(kEntryHead + len), entry, FALSE, FALSE) != 0) rc = 1;
      ++count;
    }
    if (rc == 0) {
      PutU16(bytes, count);
      LibRewind(file, fresh);
      if (LibWrite(file, 2, bytes, TRUE, TRUE) != 0) rc = 1;
    }
    if (rc == 0) {
      // Only this switch in the header makes the new directory the current one.
      file->directoryRecord = fresh;
      m_headerDirty = TRUE;
      if (!LibWriteHeader()) rc = 1;
      // The member operation is complete; a damaged old chain only leaks.
      else if (LibFreeChain(file, oldDirectory) != 0) m_lastError = 0;
    } else if (fresh != 0) {
      UINT err = m_lastError;
      LibFreeChain(file, fresh);
      m_lastError = err;
    }
  }
  FreeLibMemberList(list);
  // Even without compaction the header and the file's pages are written, so the caller's directory
  // change reaches the disk.
  if (rc == 0) {
    m_headerDirty = TRUE;
    if (!LibWriteHeader() || !FlushFile(file, false)) rc = 1;
  }
  return rc;
}
