// The report dictionary's table, memo file and index, and the merge of its
// entries into the fields of a table that has just been opened.
#include "data/report_dictionary.h"
#include "model/field_compile.h"
#include "model/field_dependencies.h"
#include "expr/type_eval.h"

#include "core/compiled_code.h"
#include "core/composite.h"
#include "data/db_errors.h"
#include "data/sql_literals.h"
#include "data/xbase_index.h"
#include "expr/code_walks.h"
#include "expr/compiler.h"
#include "foundation/byte_order.h"
#include "foundation/doc_base.h"
#include "foundation/heap_strings.h"
#include "foundation/settings.h"
#include "foundation/startup.h"
#include "platform/text/utf8_text.h"
#include "platform/win/codepage.h"
#include "platform/win/fileio.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Message ids of the string table.
constexpr UINT kOpenError = 3570;
constexpr UINT kReadError = 3571;
constexpr UINT kFormatError = 3572;
constexpr UINT kIndexError = 3574;

// Column names indexed by role number, used whenever the owner's settings leave that role's name
// empty.
const char* const kDefaultRoles[kDictRoleCount] = {"TABLE_NAME", "FIELD_NAME", "SECURITY",   "COMMENT",  "EXTENDED",
                                                   "FORMULA",    "FIELD_HIDE", "FILTR_HIDE", "INST_HIDE"};

// One open dictionary: the table and memo files and the column layout.
struct ReportDictionary {
  ~ReportDictionary() { Close(); }
  // Close can run more than once: it resets both handles to -1, so the destructor does nothing
  // after an explicit Close.
  void Close() {
    if (table >= 0) CloseFileHandle(table);
    if (memo >= 0) CloseFileHandle(memo);
    table = memo = -1;
  }
  int table = -1, memo = -1;
  uint8_t header[16] = {};
  uint32_t headerLength = 0, recordLength = 0;
  // Byte offsets within a record. They start at 1 because byte 0 holds the deletion mark that
  // ReadDictionaryRecord checks for '*'.
  uint32_t offset[kDictRoleCount] = {};
  uint32_t width[kDictRoleCount] = {};
  bool present[kDictRoleCount] = {};
  bool hasMemo = false;
  int memoKind = 0;  // 0 dBASE III memo, 1 dBASE IV memo, 2 FoxPro memo
  // Kept at 512 for a dBASE III memo; the other memo kinds read their block size from the memo
  // file.
  uint32_t blockSize = 512;
  std::vector<uint8_t> record;
};

const char* RoleName(CKmComposite* m, int role) {
  if (m->owner != nullptr && m->owner->m_settings.dictColumn[role][0] != 0) return m->owner->m_settings.dictColumn[role];
  return kDefaultRoles[role];
}

std::string DirText(int entry) {
  const char* t = DirBlockEntryText(entry);
  return t != nullptr ? t : "";
}

// The message is built every time, but only the first one in a program run is shown, because
// messageShown lives in the static switches and is never reset here.
void ShowDictionaryError(CKmComposite* m, UINT id, const char* argument = nullptr) {
  std::string text = GetResString(id, 0);
  const size_t at = text.find("%s");
  if (argument != nullptr && at != std::string::npos) text.replace(at, 2, argument);
  ReportDictionarySwitches& s = DictionarySwitches();
  if (s.messageShown) return;
  s.messageShown = true;
  // The data layer's error display: the program's error box, or standard
  // error in an unattended run. Shown as text: a path may hold a "%".
  DbErrorBox(text.c_str());
}

bool EqualNoCase(const char* a, const char* b) { return utf8::EqualNoCase(a, b); }

// The zeroed block is one byte longer than the text, so the copy is NUL-ended. A failed allocation
// gives null, and the field is left without a description.
char* HeapText(const std::string& text) {
  auto* copy = static_cast<char*>(HeapAllocZero(0, static_cast<DWORD>(text.size() + 1)));
  if (copy != nullptr) std::memcpy(copy, text.data(), text.size());
  return copy;
}

// A dot counts only when it sits more than one character after the last separator and is not at
// position 0. So "C:\D\REP.DBF" becomes "C:\D\REP.FPT", but "D.X\REP" and "D\.REP" get the
// extension appended.
std::string ReplaceExtensionOf(const std::string& path, const char* extension) {
  const size_t sep = path.find_last_of("\\/:");
  const size_t dot = path.find_last_of('.');
  const bool hasDot = dot != std::string::npos && (sep == std::string::npos || dot > sep + 1) && dot != 0;
  return (hasDot ? path.substr(0, dot) : path) + extension;
}

// The file name without its directory and extension: the tag name of the table.
std::string BaseName(const std::string& path) {
  const size_t sep = path.find_last_of("\\/:");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// Opens the table and memo file and learns the column layout; 0 or 1 (shown).
int OpenReportDictionary(CKmComposite* m, ReportDictionary& d, const std::string& path) {
  int error = 0;
  d.table = OpenExistingFile(path, kFileRead | kFileAnyCase, &error);
  if (d.table < 0) {
    // An access error fails without a message; every other open failure is reported.
    if (error != kFileErrAccess) ShowDictionaryError(m, kOpenError);
    return 1;
  }
  // Bytes 14 and 15 of the header must both be zero, or the table is treated as unreadable.
  if (!ReadFileAt(d.table, 0, d.header, 16) || d.header[14] != 0 || d.header[15] != 0) {
    d.Close();
    ShowDictionaryError(m, kReadError);
    return 1;
  }
  d.headerLength = GetU16(d.header + 8);
  d.recordLength = GetU16(d.header + 10);
  const uint8_t version = d.header[0];
  // The version byte decides the memo kind. 0xF5 means FoxPro. Otherwise, with the high bit set,
  // 0x8B after masking with 0x8F means dBASE IV and anything else dBASE III: 0x83 gives kind 0,
  // 0x8B gives kind 1.
  if (version == 0xF5) {
    d.hasMemo = true;
    d.memoKind = 2;
  } else if (version & 0x80) {
    d.hasMemo = true;
    d.memoKind = (version & 0x8F) == 0x8B ? 1 : 0;
  }
  if (d.hasMemo) {
    d.memo = OpenExistingFile(ReplaceExtensionOf(path, d.memoKind == 2 ? ".FPT" : ".DBT"), kFileRead | kFileAnyCase);
    // When no .DBT file opens, a .FPT file beside the table is tried and the kind switches to
    // FoxPro. With neither file, formulas are not read.
    if (d.memo < 0 && d.memoKind != 2) {
      d.memo = OpenExistingFile(ReplaceExtensionOf(path, ".FPT"), kFileRead | kFileAnyCase);
      if (d.memo >= 0) d.memoKind = 2;
    }
    if (d.memo < 0) d.hasMemo = false;
  }
  if (d.memo >= 0) {
    uint8_t b[2];
    if (d.memoKind == 2) {
      // FoxPro keeps its block size as a high-byte-first 16-bit value at offset 6, and dBASE IV
      // keeps it through GetU16 at offset 20. A failed read drops the memo.
      if (ReadFileAt(d.memo, 6, b, 2)) d.blockSize = static_cast<uint32_t>(b[0] << 8 | b[1]);
      else d.hasMemo = false;
    } else if (d.memoKind == 1) {
      if (ReadFileAt(d.memo, 20, b, 2)) d.blockSize = GetU16(b);
      else d.hasMemo = false;
    }
  }
  // Match the column descriptors against the role names.
  uint32_t running = 1;
  int matched = 0;
  // Descriptors are 32 bytes each from offset 32. The walk stops at the header's end, at the 0x0D
  // mark, or once every role has found its column.
  for (uint32_t at = 32; at < d.headerLength && matched < kDictRoleCount; at += 32) {
    uint8_t desc[18];
    if (!ReadFileAt(d.table, at, desc, sizeof desc)) {
      d.Close();
      ShowDictionaryError(m, kReadError);
      return 1;
    }
    if (desc[0] == 0x0D) break;  // the descriptors' end mark
    char name[12] = {};
    std::memcpy(name, desc, 11);
    if (char* blank = std::strchr(name, ' ')) *blank = 0;
    const char type = static_cast<char>(desc[11]);
    const uint32_t w = desc[16];
    // Each role is paired with the column type it accepts. Security appears twice so that either a
    // character or a numeric column is taken. For each role, only the first column that fits is
    // used.
    static const struct {
      int role;
      char type;
    } kOrder[] = {{kDictTableName, 'C'}, {kDictFieldName, 'C'}, {kDictComment, 'C'},     {kDictExtended, 'L'},
                  {kDictFieldHide, 'L'}, {kDictFilterHide, 'L'}, {kDictInsertHide, 'L'}, {kDictSecurity, 'C'},
                  {kDictSecurity, 'N'},  {kDictFormula, 'M'}};
    for (const auto& o : kOrder) {
      if (!EqualNoCase(name, RoleName(m, o.role)) || type != o.type) continue;
      // A numeric security column is taken only when byte 17 of its descriptor is zero.
      if (o.role == kDictSecurity && type == 'N' && desc[17] != 0) continue;
      if (d.present[o.role]) continue;
      d.present[o.role] = true;
      d.offset[o.role] = running;
      // The comment width is capped at 80 and the security width at 5. Offsets still follow the
      // full width, because running adds w.
      d.width[o.role] = o.role == kDictComment ? std::min<uint32_t>(w, 80)
                        : o.role == kDictSecurity ? std::min<uint32_t>(w, 5)
                                                  : w;
      ++matched;
      break;
    }
    // Every column, matched or not, advances the running offset, so later offsets keep to the
    // record's layout.
    running += w;
  }
  // A column outside the record would read past it: the layout is unusable.
  bool inside = true;
  // A zero width counts as one byte, since Logical reads one byte. For example, offset 50 with
  // width 10 in a 59-byte record gives 60 > 59, and the layout is refused.
  for (int r = 0; r < kDictRoleCount; ++r)
    if (d.present[r] && d.offset[r] + (d.width[r] ? d.width[r] : 1) > d.recordLength) inside = false;
  if (!d.present[kDictTableName] || !d.present[kDictFieldName] || !d.present[kDictComment] ||
      d.width[kDictTableName] == 0 || d.width[kDictFieldName] == 0 || d.width[kDictComment] == 0 || !inside) {
    d.Close();
    ShowDictionaryError(m, kFormatError);
    return 1;
  }
  // Without a formula column, the memo is never read, even when it opened.
  if (!d.present[kDictFormula]) d.hasMemo = false;
  d.record.assign(d.recordLength, 0);
  return 0;
}

std::string Column(const ReportDictionary& d, int role) {
  if (!d.present[role]) return "";
  return std::string(reinterpret_cast<const char*>(d.record.data() + d.offset[role]), d.width[role]);
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == 0)) s.pop_back();
  return s;
}

// Only T, t, Y or y count as true; a blank or any other byte counts as false.
bool Logical(const ReportDictionary& d, int role) {
  if (!d.present[role]) return false;
  const char c = static_cast<char>(d.record[d.offset[role]]);
  return c == 'T' || c == 't' || c == 'Y' || c == 'y';
}

// 0, or 1 when the record cannot be read or is deleted.
int ReadDictionaryRecord(ReportDictionary& d, uint32_t recordNumber, DictionaryEntry* out) {
  if (recordNumber == 0) return 1;
  const uint64_t at = d.headerLength + static_cast<uint64_t>(recordNumber - 1) * d.recordLength;
  if (!ReadFileAt(d.table, at, d.record.data(), d.record.size()) || d.record[0] == '*') return 1;
  *out = DictionaryEntry{};
  out->comment = utf8::FromOem(TrimRight(Column(d, kDictComment)));
  // The field part keeps its padding, cut to 11 bytes. It is trimmed only where it is used.
  out->fieldPart = Column(d, kDictFieldName).substr(0, 11);
  out->extended = Logical(d, kDictExtended);
  out->fieldHide = Logical(d, kDictFieldHide);
  out->filterHide = Logical(d, kDictFilterHide);
  out->insertHide = Logical(d, kDictInsertHide);
  if (d.present[kDictSecurity]) {
    // A non-zero stored number has (byte − 32) taken off for each byte of the trimmed field name.
    // For example, 200 for "AB" gives 200 − 33 − 34 = 133.
    out->security = std::atoi(Column(d, kDictSecurity).c_str());
    if (out->security != 0)
      for (unsigned char c : TrimRight(out->fieldPart)) out->security -= c - 32;
  }
  // The formula column holds a block number as decimal text. 0, or text that is not a number,
  // means the entry has no formula.
  if (d.hasMemo) out->formulaBlock = static_cast<uint32_t>(std::strtoul(Column(d, kDictFormula).c_str(), nullptr, 10));
  return 0;
}

// The formula text of a memo block, without line ends and control bytes.
std::string ReadMemoText(const ReportDictionary& d, uint32_t block) {
  std::string text;
  if (d.memo < 0 || d.blockSize == 0) return text;
  FileInfo info;
  if (!GetFileInfoByHandle(d.memo, &info)) return text;
  // With a FoxPro block size of 64, block 3 starts at byte 192. A block past the file's end gives
  // empty text.
  const uint64_t start = static_cast<uint64_t>(block) * d.blockSize;
  if (start >= info.size) return text;
  uint64_t end = info.size;
  uint64_t from = start;
  uint8_t head[8];
  // When the block opens with 0 or 0xFFFF in its first two bytes, an 8-byte head gives the length.
  // FoxPro stores it high byte first, counted after the head. The dBASE kinds store it through
  // GetU32, counted from the block start with the head included. Without such a head, the text
  // runs to the end of the file.
  if (ReadFileAt(d.memo, start, head, 2) && (GetU16(head) == 0 || GetU16(head) == 0xFFFF) &&
      ReadFileAt(d.memo, start, head, 8)) {
    from = start + 8;
    if (d.memoKind == 2) {
      const uint32_t length = static_cast<uint32_t>(head[4]) << 24 | head[5] << 16 | head[6] << 8 | head[7];
      end = std::min<uint64_t>(end, from + length);
    } else {
      end = std::min<uint64_t>(end, start + GetU32(head + 4));
    }
  }
  if (end <= from) return text;
  // At most 1 MiB is read. A 0x1A byte ends the text; control bytes and 0x8D are dropped.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(end - from, 1u << 20)));
  if (bytes.empty() || !ReadFileAt(d.memo, from, bytes.data(), bytes.size())) return text;
  for (uint8_t b : bytes) {
    if (b == 0x1A) break;
    if (b < 0x20 || b == 0x8D) continue;
    text.push_back(static_cast<char>(b));
  }
  // Memo text is OEM unless both character-set switches say otherwise.
  if (!text.empty()) text = utf8::FromOem(text);
  return text;
}

// Byte length of the compiled instruction at `at`, looked up from its first byte. 0 stops the
// caller's walk, both for byte 8 and for a byte 27 whose 32-bit length would lie past the code.
// Byte 27 covers that length plus its own 5 bytes.
uint32_t InstructionLength(const uint8_t* code, size_t at, size_t length) {
  switch (code[at]) {
    case 8: return 0;
    case 9: return 10;
    case 10: case 11: case 33: case 39: case 40: case 41: return 5;
    case 12: case 36: return 6;
    case 27: return at + 5 <= length ? 5 + GetU32(code + at + 1) : 0;
    case 42: return 13;
    case 43: return 9;
    case 44: return 3;
    default: return 1;
  }
}

// The formulas were compiled against the table's own list: their field
// numbers count from its head, the model's from its own.
void RebaseDictionaryFieldRefs(CKmComposite* m, FieldDef* listHead) {
  // k counts the model's fields ahead of the table's list. If listHead is the fourth field, k is
  // 3, and a reference to field 2 becomes 5.
  uint32_t k = 0;
  for (FieldDef* f = m->fieldList; f != nullptr && f != listHead; f = f->next) ++k;
  if (k == 0) return;
  for (FieldDef* f = listHead; f != nullptr; f = f->next) {
    if (!IsCalc(f) || IsAlias(f) || f->code == nullptr || !(f->dictFlags & kFieldDictFormula)) continue;
    for (size_t at = 0; at < f->codeLength;) {
      const uint32_t n = InstructionLength(f->code, at, f->codeLength);
      if (n == 0 || at + n > f->codeLength) break;
      // Only instructions starting with 10 or 33 carry a field number, in the four bytes after the
      // opcode.
      if (f->code[at] == 10 || f->code[at] == 33) PutU32(f->code + at + 1, GetU32(f->code + at + 1) + k);
      at += n;
    }
  }
}

// A table's formula must stay within that table; a global one may name no table.
bool FormulaInScope(const FieldDef* f, bool global) {
  // A table's formula must keep the table value's 0x80 bit clear. A global formula must have no
  // table at all.
  return global ? f->table == kTableNone : (f->table & 0x80) == 0;
}

// One calculated field from a formula entry. A formula that names another
// formula of the dictionary not made yet keeps its text for the second
// compile (CompileDictionaryFormulas).
void AddDictionaryFormula(CKmComposite* m, const ReportDictionary& d, const DictionaryEntry& entry, FieldDef** listHead,
                          const char* tableName, bool global) {
  if (entry.formulaBlock == 0) return;
  std::string text = ReadMemoText(d, entry.formulaBlock);
  // A table's formula names that table's columns: a bare name is qualified,
  // so a column of the same name in another table is never taken for it.
  if (!global && tableName != nullptr && tableName[0] != 0 && !text.empty())
    text = ReplaceNameInExpressionText(m, text.c_str(), tableName);
  const std::string name = TrimRight(entry.fieldPart);
  if (text.empty() || name.empty()) return;
  // A formula that names one not made yet comes back with no code but keeps its text. Only a field
  // that did compile is checked for scope here.
  FieldDef* f = CompileField(m, name.c_str(), text.c_str(), true, *listHead);
  if (f == nullptr) return;
  // The first field made for an empty list becomes its head.
  if (*listHead == nullptr) *listHead = f;
  if (f->code != nullptr && !FormulaInScope(f, global)) {
    // The head moves on before a deleted field, so listHead never points at a freed field.
    if (*listHead == f) *listHead = f->next;
    m->DeleteField(f, 0);
    return;
  }
  f->flags |= kFieldCalculation | kFieldItem | kFieldNeeded;
  if (global) f->table = kTableNone;
  f->head.bandLine = 0;
  f->head.column = 0;
  f->head.width = 0;
  f->head.flags &= ~kItemKindField;  // not placed on the layout
  f->totalFlags |= kTotalHidden;      // nor when the report is read back
  f->dictFlags = kFieldDictFormula | (entry.filterHide ? kFieldDictFilterHidden : 0) |
                 (entry.insertHide ? kFieldDictInsertHidden : 0);
  if (!entry.comment.empty() && f->text == nullptr) f->text = HeapText(entry.comment);
}

// The second compile: formulas that named formulas made after them. One that
// still does not compile, or leaves its scope, is deleted.
void CompileDictionaryFormulas(CKmComposite* m, FieldDef** listHead, bool global) {
  for (FieldDef* f = *listHead; f != nullptr;) {
    // next is taken first, because the field may be deleted below.
    FieldDef* next = f->next;
    if (!IsCalc(f) || IsAlias(f) || !(f->dictFlags & kFieldDictFormula) || f->code != nullptr || f->exprText == nullptr) {
      f = next;
      continue;
    }
    // The compiler sees the table's list, as at the first compile.
    FieldDef* const ownList = m->fieldList;
    const uint32_t ownCount = m->fieldCount;
    m->FreeFieldIndex();
    m->fieldList = *listHead;
    m->fieldCount = 0;
    for (FieldDef* g = *listHead; g != nullptr; g = g->next) ++m->fieldCount;
    uint32_t position = 0;
    CompileOutput out;
    const int rc = CompileExpression(m, f->exprText, &position, &out, f, nullptr, 1);
    m->FreeFieldIndex();
    m->fieldList = ownList;
    m->fieldCount = ownCount;
    // A failed compile or allocation leaves code null, and the field is deleted below.
    uint8_t* code = rc == 0 ? static_cast<uint8_t*>(HeapAllocZero(0, static_cast<DWORD>(out.code.size()))) : nullptr;
    if (code != nullptr) {
      std::memcpy(code, out.code.data(), out.code.size());
      f->code = code;
      f->codeLength = static_cast<uint32_t>(out.code.size());
      f->flags = (out.typeFlags & kFieldKindMask) | kFieldCalculation | kFieldItem | kFieldNeeded;
      f->table = global ? kTableNone : out.tableLevel;
      InferExpressionType(m, f->code, f);
      if (m->translateToSql != nullptr) f->sqlText = m->translateToSql(m, f);
    }
    // A global formula is also deleted when the compiler tied it to a table, even though its table
    // was just set to none.
    if (code == nullptr || !FormulaInScope(f, global) || (global && out.tableLevel != kTableNone)) {
      if (*listHead == f) *listHead = next;
      m->DeleteField(f, 0);
    }
    f = next;
  }
}

// Steps through the entries whose table part is tablePart, from the seek's position.
void AddFormulaEntries(CKmComposite* m, ReportDictionary& d, IndexCursor* index, const std::string& tablePart,
                       int32_t len1, int32_t len2, FieldDef** listHead, const char* tableName, bool global) {
  // The seek key is the table part followed by a blank field part: the table's own entry. An exact
  // hit is skipped as "first". A greater hit reads the key it landed on and starts there.
  std::string key = tablePart + std::string(static_cast<size_t>(len2), ' ');
  uint32_t record = 0;
  const int r = SeekKey(m, index, key.c_str(), &record);
  if (r != kIndexKeyFound && r != kIndexGreater) return;
  uint8_t found[kIndexKeyBuffer] = {};
  if (r == kIndexGreater && GetCurrentKey(m, index, found, &record) != kIndexKeyFound) return;
  bool first = r == kIndexKeyFound;  // the table's own entry is no formula
  // Every step moves forward through a finite index; the count bounds a damaged one too.
  for (int guard = 0; guard < 1000000; ++guard) {
    if (!first) {
      // The walk stops at the first key whose table part differs. Every entry of the table is
      // read, but AddDictionaryFormula makes a field only where there is a formula block.
      if (std::memcmp(found, tablePart.data(), static_cast<size_t>(len1)) != 0) break;
      DictionaryEntry entry;
      if (ReadDictionaryRecord(d, record, &entry) == 0) AddDictionaryFormula(m, d, entry, listHead, tableName, global);
    }
    first = false;
    if (NextKey(m, index, found, &record) != kIndexKeyFound) break;
  }
  // Formulas that named later formulas compile only once every entry of this table part has been
  // made.
  CompileDictionaryFormulas(m, listHead, global);
}

void Upper(std::string& s) {
  for (char& c : s) c = static_cast<char>(AnsiUpper(static_cast<unsigned char>(c)));
}

}  // namespace

// One set of switches for the program run, shared by every model: which message has been shown,
// suspension, and whether global formulas are skipped.
ReportDictionarySwitches& DictionarySwitches() {
  static ReportDictionarySwitches switches;  // one per program run
  return switches;
}

// An empty list with slot 0 skips the per-field pass and the table formulas, so only global
// formulas are added.
int LoadReportDictionary(CKmComposite* m, bool reading) {
  FieldDef* none = nullptr;
  return ReadReportDictionary(m, &none, "", 0, reading);
}

// Frees the compiled code of the field and of every field after it on its orderNext chain, leaving
// each one with no code and length 0.
void DropUnorderedFieldCode(FieldDef* field) {
  for (FieldDef* f = field; f != nullptr; f = f->orderNext) {
    HeapFreeBlock(f->code);
    f->code = nullptr;
    f->codeLength = 0;
  }
}

const char* GetFieldDescription(const FieldDef* field) {
  return field != nullptr && field->text != nullptr ? field->text : "";
}

// The table part comes from tableText, or else from the slot's table path. With neither, it is all
// blanks, the table part of global entries. Each part is padded or cut to its width, NULs become
// blanks, and the whole key is uppercased. For example, with widths 8 and 10, "orders" and "id"
// give "ORDERS  ID        ".
std::string BuildDictionaryKey(CKmComposite* m, int32_t slotNumber, const char* fieldPart, const char* tableText,
                               int32_t len1, int32_t len2) {
  // The index's keys read in Windows-1252 (from its OEM bytes): the names
  // take that form too.
  std::string table;
  if (tableText != nullptr) table = utf8::ToAnsi(tableText);
  else if (slotNumber >= 0 && slotNumber < kMaxTables && m->tableSlots[slotNumber] != nullptr)
    table = utf8::ToAnsi(StripTablePath(m, m->tableSlots[slotNumber]->path));
  table.resize(static_cast<size_t>(len1), ' ');
  for (char& c : table)
    if (c == 0) c = ' ';
  std::string field = fieldPart != nullptr ? utf8::ToAnsi(fieldPart) : "";
  field.resize(static_cast<size_t>(len2), ' ');
  for (char& c : field)
    if (c == 0) c = ' ';
  std::string key = table + field;
  Upper(key);
  return key;
}

int ReadReportDictionary(CKmComposite* m, FieldDef** listHead, const char* tableName, uint32_t slotNumber,
                         bool reading) {
  const ReportDictionarySwitches& s = DictionarySwitches();
  // A table slot with no fields has nothing to merge, and returns 0 without opening the
  // dictionary.
  if (s.suspended || (*listHead == nullptr && slotNumber != 0)) return 0;
  const std::string tablePath = DirText(kDirDictTable);
  // With no dictionary table set, nothing is merged and the result is 0.
  if (tablePath.empty()) return 0;
  ReportDictionary d;
  if (OpenReportDictionary(m, d, tablePath) != 0) return 1;

  const std::string indexPath = DirText(kDirDictIndex);
  IndexCursor* index = nullptr;
  const uint32_t savedMode = IndexOpenMode(m);
  // The index opens under mode 0x40, and the model's own mode is restored right away, whether the
  // open worked or not.
  SetIndexOpenMode(m, 0x40);
  // The table's base name is passed to OpenIndex along with the index path.
  const bool failed = indexPath.empty() || OpenIndex(m, indexPath.c_str(), &index, BaseName(tablePath).c_str());
  SetIndexOpenMode(m, savedMode);
  if (failed) {
    ShowDictionaryError(m, kIndexError, indexPath.c_str());
    // Leaving here closes the table and memo through the destructor of d.
    return 1;
  }
  if (index->kind == kIndexIdx || index->kind == kIndexCompactIdx || index->kind == kIndexCdx) index->keyType = 'C';
  BeginIndexUse(m, &index, 1);
  const int32_t len1 = static_cast<int32_t>(d.width[kDictTableName]);
  const int32_t len2 = static_cast<int32_t>(d.width[kDictFieldName]);
  int result = 0;
  // A key length other than the two column widths together fails with result 1 and no message.
  if (index->keyLength != len1 + len2) {
    result = 1;
  } else {
    int counted = 0;
    for (FieldDef* f = *listHead; f != nullptr;) {
      FieldDef* next = f->next;
      // Fields take part only when they are not aliases, have no description yet, are not
      // calculations (unless they are dictionary formulas), and belong to a table below 128.
      const bool takesPart = !IsAlias(f) && f->text == nullptr && (!IsCalc(f) || (f->dictFlags & kFieldDictFormula)) &&
                             f->table < 128;
      if (!takesPart) {
        f = next;
        continue;
      }
      const std::string key = BuildDictionaryKey(m, f->table, f->name, nullptr, len1, len2);
      uint32_t record = 0;
      DictionaryEntry entry;
      if (SeekKey(m, index, key.c_str(), &record) == kIndexKeyFound && ReadDictionaryRecord(d, record, &entry) == 0) {
        f->extended = entry.extended ? 1 : 0;
        f->security = entry.security;
        // An entry that hides the field removes it from the model altogether, and it is not
        // counted.
        if (entry.fieldHide) {
          if (*listHead == f) *listHead = next;
          m->DeleteField(f, 0);
          f = next;
          continue;
        }
        ++counted;
        if (!entry.comment.empty()) f->text = HeapText(entry.comment);
        if (entry.filterHide) f->dictFlags |= kFieldDictFilterHidden;
        if (entry.insertHide) f->dictFlags |= kFieldDictInsertHidden;
      } else {
        // A field with no entry, or whose record cannot be read, is still counted, with extended
        // set to 1 and security cleared.
        f->extended = 1;
        f->security = 0;
        ++counted;
      }
      f = next;
    }
    if (*listHead != nullptr) {
      // Table formulas use the table part of the first field still in the list.
      const std::string tablePart = BuildDictionaryKey(m, (*listHead)->table, "", nullptr, len1, 0);
      AddFormulaEntries(m, d, index, tablePart, len1, len2, listHead, tableName, false);
    }
    if (slotNumber == 0 && !s.globalsSuppressed)
      AddFormulaEntries(m, d, index, std::string(static_cast<size_t>(len1), ' '), len1, len2, listHead, nullptr, true);
    // References are shifted only after both compiles, so every formula has its final code.
    RebaseDictionaryFieldRefs(m, *listHead);
    // When no field was counted, the caller gets an empty list.
    if (counted == 0) *listHead = nullptr;
  }
  // The index is released on every path past BeginIndexUse, including a key-length mismatch.
  EndIndexUse(m, &index, 1);
  CloseIndex(m, index);
  // Dependencies are worked out again only when the report is not being read.
  if (!reading) PropagateFieldDependencies(m);
  return result;
}
