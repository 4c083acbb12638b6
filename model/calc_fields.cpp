/*
 * Checks and applies changes to calculated fields, field conditions and user functions in two
 * steps. DefineCalcField (or DefineFunction for other kinds) compiles the text, installs the
 * result provisionally and records what it replaced in a PendingCalcDefinition; a refusal rolls
 * everything back at once. CommitCalcDefinition then frees the replaced blocks and carries the
 * change to dependents, formats, names and SQL text, while CancelCalcDefinition restores the saved
 * state. The field mark bits are scratch shared with the removal code, so each phase clears them
 * around its use.
 */
#include "model/calc_fields.h"
#include "expr/type_eval.h"

#include <cstring>
#include <string>
#include <vector>

#include "expr/code_walks.h"
#include "expr/collation.h"
#include "expr/compiler.h"
#include "expr/compiler_state.h"
#include "expr/udf.h"
#include "expr/udf_library.h"
#include "foundation/band_lines.h"
#include "foundation/doc_base.h"
#include "foundation/message_dialog.h"
#include "foundation/startup.h"
#include "foundation/heap_strings.h"
#include "core/composite.h"
#include "model/field_checks.h"
#include "model/field_dependencies.h"
#include "model/record_filter.h"
#include "foundation/text_helpers.h"

namespace {

// The calc marks reuse the removal mark bits, so calc checks and removal marking must not overlap;
// ClearCalcMarks separates them.
constexpr uint32_t kMarkCompiles = kFieldRemoveMark;       // 0x10
constexpr uint32_t kMarkBroken = kFieldRemovePropagated;   // 0x20
// The bits of a field's flags that a compile's type flags replace; the field's other bits are
// kept.
constexpr uint32_t kCalcFlagMask = 0x32F44;


using Pending = PendingCalcDefinition::Field;
using PendingFunction = PendingCalcDefinition::Function;

// A null text reads as empty, and only trailing spaces and tabs are removed.
std::string TrimRight(const char* s) {
  std::string t = s ? s : "";
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  return t;
}

// Returns a block of size bytes filled with spaces, holding the text at its start and a terminator
// last; size must exceed the text's length, and the spare bytes stay spaces.
char* CopyPadded(const std::string& text, size_t size) {
  char* p = static_cast<char*>(HeapAllocZero(0, static_cast<DWORD>(size)));
  if (!p) return nullptr;
  std::memset(p, ' ', size - 1);
  std::memcpy(p, text.data(), text.size());
  p[size - 1] = '\0';
  return p;
}

// The filter's condition code references field n.
bool FilterReferences(CKmComposite* m, uint32_t n) {
  // With no condition code, nothing is referenced.
  return m->conditionCode && ConditionReferencesField(m->conditionCode, m->conditionLength, n);
}

// True when a non-alias total field takes its value from field n.
bool IsTotaled(CKmComposite* m, uint32_t n) {
  for (FieldDef* g = m->fieldList; g; g = g->next)
    if ((g->totalFlags & kTotalIsTotal) && !(g->flags & kFieldAlias) && g->refField == n) return true;
  return false;
}

// Checks the code of every field except f itself for a reference to n.
bool ReferencedByAny(CKmComposite* m, FieldDef* f, uint32_t n) {
  for (FieldDef* g = m->fieldList; g; g = g->next) {
    if (g == f) continue;
    size_t len = 0;
    const uint8_t* code = FieldCode(g, &len);
    if (code && ExpressionReferencesField(code, len, n)) return true;
  }
  return false;
}

// Alias fields of n follow its table.
void SetAliasTables(CKmComposite* m, uint32_t n, uint8_t table) {
  for (FieldDef* g = m->fieldList; g; g = g->next)
    if ((g->flags & kFieldAlias) && g->refField == n) g->table = table;
}

void Recompute(CKmComposite* m) {
  PropagateFieldDependencies(m);
}

// Compiles a field's text again (its calculation, or its condition) into
// out; 1 with nothing to compile, 0 compiled, -1 refused.
int CompileFieldAgain(CKmComposite* m, FieldDef* g, CompileOutput* out) {
  // Calculations compile from their expression text and pass themselves as the target; conditions
  // pass no field.
  const bool calc = g->flags & kFieldCalculation;
  const char* text = calc ? g->exprText : g->conditionText;
  if (!text) return 1;
  std::string t = TrimRight(text);
  uint32_t pos = 0;
  // Trailing blanks are trimmed before compiling, and any nonzero compiler result is a refusal.
  return CompileExpression(m, t.c_str(), &pos, out, calc ? g : nullptr, nullptr, 2) == 0 ? 0 : -1;
}

// Recompiles a field without keeping the code: true when it still compiles to the same type.
bool StillCompiles(CKmComposite* m, FieldDef* g) {
  CompileOutput out;
  const int r = CompileFieldAgain(m, g, &out);
  // Nothing to compile counts as still compiling.
  if (r != 0) return r > 0;
  // A condition only needs to compile; a calculation must also keep its kind bits, so numeric must
  // stay numeric.
  return !(g->flags & kFieldCalculation) || (out.typeFlags & kFieldKindMask) == (g->flags & kFieldKindMask);
}

// Recompiles a field and keeps the new code; false on failure.
bool RecompileAndStore(CKmComposite* m, FieldDef* g) {
  const bool calc = g->flags & kFieldCalculation;
  CompileOutput out;
  const int r = CompileFieldAgain(m, g, &out);
  // On failure the old code stays in place.
  if (r != 0) return r > 0;
  auto* block = static_cast<uint8_t*>(HeapAllocZero(0, static_cast<DWORD>(out.code.size())));
  if (!block) return false;
  std::memcpy(block, out.code.data(), out.code.size());
  if (calc) {
    if (g->code) HeapFreeBlock(g->code);
    g->code = block;
    g->codeLength = static_cast<uint32_t>(out.code.size());
    // The type bits come from the compile, and the calculation and item flags are always set
    // again.
    g->flags = (g->flags & ~kCalcFlagMask) | (out.typeFlags & kCalcFlagMask) | kFieldCalculation | kFieldItem;
    g->table = out.tableLevel;
  } else {
    if (g->conditionCode) HeapFreeBlock(g->conditionCode);
    g->conditionCode = block;
    g->conditionLength = static_cast<uint32_t>(out.code.size());
  }
  return true;
}

// Puts the saved definition back and frees what the check phase made.
void Restore(CKmComposite* m, Pending& p) {
  FieldDef* f = p.field;
  if (p.kind == kCalcKindCondition) {
    // Only blocks that differ from the saved ones are freed, so a saved block still in place is
    // kept rather than freed.
    if (f->conditionCode != p.old.code && f->conditionCode) HeapFreeBlock(f->conditionCode);
    if (f->conditionText != p.old.text && f->conditionText) HeapFreeBlock(f->conditionText);
    f->conditionCode = p.old.code;
    f->conditionLength = p.old.codeLength;
    f->conditionText = p.old.text;
  } else {
    if (f->code != p.old.code && f->code) HeapFreeBlock(f->code);
    if (f->exprText != p.old.text && f->exprText) HeapFreeBlock(f->exprText);
    f->code = p.old.code;
    f->codeLength = p.old.codeLength;
    f->exprText = p.old.text;
    f->flags = p.old.flags;
    // Every field's flags2 and totalFlags go back to the snapshot taken when the change was
    // defined.
    for (const auto& k : p.marks) {
      k.field->flags2 = k.flags2;
      k.field->totalFlags = k.totalFlags;
    }
    f->refField = p.old.refField;
    f->table = p.old.table;
    std::memcpy(f->name, p.old.name, sizeof f->name);
    SetAliasTables(m, p.index, p.old.table);
  }
  // SQL text translated during the check is never committed here, so it is freed.
  if (p.sqlText) HeapFreeBlock(p.sqlText);
  p.sqlText = nullptr;
  p.tableChanges.clear();
  p.marks.clear();
}

// Drops the provisional change: a changed field gets its old definition, and
// a new one goes, leaving nothing behind. False when nothing was pending.
bool DropPending(CKmComposite* m, PendingCalcDefinition* pending) {
  if (!pending->field) return false;
  Pending& p = *pending->field;
  // Mode 1 changed an existing field, which gets its old definition back; otherwise the definition
  // added the field, and it is deleted.
  if (p.mode == 1) {
    Restore(m, p);
  } else {
    if (p.sqlText) HeapFreeBlock(p.sqlText);
    m->DeleteField(p.field, 2 | 4);
  }
  pending->field.reset();
  return true;
}

// Undoes a refused check.
int Refuse(CKmComposite* m, CalcDefRequest* r, int code, PendingCalcDefinition* pending) {
  // After restoring, the marks are cleared and dependencies recomputed so the document matches the
  // old definitions again; the refusal code is passed back.
  DropPending(m, pending);
  ClearCalcMarks(m);
  Recompute(m);
  r->status = kCalcStatusErrorPosition;
  return code;
}

// The fields that the last walk over the callers marked (0x10).
std::vector<FieldDef*> MarkedFields(CKmComposite* m) {
  std::vector<FieldDef*> fields;
  for (FieldDef* g = m->fieldList; g; g = g->next)
    if (g->flags & kFieldRemoveMark) fields.push_back(g);
  return fields;
}

int DefineFunction(CKmComposite* m, CalcDefRequest* r, uint32_t* count, PendingCalcDefinition* pending) {
  r->culprit = nullptr;
  PendingFunction p;
  p.node = r->function;
  if (r->function && r->function->name) p.oldName = r->function->name;
  ClearCalcMarks(m);
  // Status bit 1 asks for removal.
  if (r->status & 1) {
    // Removing: every function calling it, directly or through others, and
    // every field calling any of them goes too, unless a field links a table.
    p.removal = true;
    static std::string culprit;
    // MarkFunctionUsers marks calling fields and functions. Both lists are taken before the marks
    // are cleared, and then only the calling fields are marked again for the removal check.
    if (r->function && MarkFunctionUsers(m, r->function->id)) {
      p.callers = MarkedFields(m);
      for (UdfNode* n = m->udfList; n; n = n->next)
        if (n->flags & kUdfMarkBroken) p.callingFunctions.push_back(n);
    }
    ClearCalcMarks(m);
    for (FieldDef* g : p.callers) g->flags |= kFieldRemoveMark;
    // A removal the check blocks names the field it reports. The name lives in a static string, so
    // r->culprit stays valid after return until the next blocked removal.
    if (CheckRemoval(m)) {
      culprit = m->errorField ? m->errorField->name : "";
      r->culprit = culprit.c_str();
      ClearFieldMarks(m, false);
      return kCalcUdfUsedInLink;
    }
    // count is 1 when anything besides the function itself would go, else 0.
    if (count) *count = p.callers.empty() && p.callingFunctions.empty() ? 0 : 1;
    pending->function = std::move(p);
    return 0;
  }
  // Callers are remembered so the commit can compile them again.
  if (r->function && IsFunctionUsed(m, r->function->id)) p.callers = MarkedFields(m);
  ClearCalcMarks(m);
  r->status = kCalcStatusAccepted;
  std::string heading = r->name ? r->name : "";
  while (!heading.empty() && heading.back() == ' ') heading.pop_back();
  // errorPosition starts at the trimmed heading's length; a parse failure overwrites it with the
  // compiler's position.
  r->errorPosition = static_cast<uint32_t>(heading.size());
  const std::string body = TrimRight(r->text);
  int32_t pos = 0;
  const int rc = DefineUdf(m, r->function, heading.c_str(), body.c_str(), &pos);
  if (rc) {
    r->status = kCalcStatusErrorPosition;
    r->errorPosition = static_cast<uint32_t>(pos);
    // Codes from 100 up are parse errors: code minus 100 is mapped, and one the table lacks
    // becomes kCalcUdfUsedInLink.
    if (rc >= 100) {
      const int mapped = MapUdfParseError(rc - 100);
      return mapped >= 0 ? mapped : kCalcUdfUsedInLink;
    }
    return rc;
  }
  if (count) *count = 0;
  pending->function = std::move(p);
  return 0;
}

// A change that reaches a sort field, the filter or a linking field makes the
// run's pending file stale.
void FlushIfRunReached(uint32_t status) {
  KmDocBase* doc = GetActiveDocBase();
  if ((status & kCalcStatusReachesRun) && doc) FlushPendingFileName(*doc);
}

// A library failure while committing is told and the commit goes on.
void WarnUdfLibrary(CKmComposite* m, int code) {
  // Shown even without a frame: a function the user thinks is saved must not be lost quietly.
  if (KmDocBase* doc = GetActiveDocBase())
    doc->ShowMessageDialog(doc->GetOwnerWindow(), UdfLibraryErrorText(m, code), doc->GetAppCaption(), kMsgWarning);
}

void CommitFunction(CKmComposite* m, CalcDefRequest* r, PendingCalcDefinition* pending) {
  if (!pending->function) return;
  // Moved out and reset first, so a second commit finds nothing pending.
  PendingFunction p = std::move(*pending->function);
  pending->function.reset();
  r->status = 0;
  // The library is open while the function list edits (LoadUserFunctions);
  // the change goes to its member as it is committed.
  const bool libraryOpen = UdfLibraryHandle(m) != nullptr;
  // The callers and everything resting on them are deleted first, then the function and each
  // function calling it, in that order.
  if (p.removal) {
    ClearFieldMarks(m, false);
    for (FieldDef* g : p.callers) g->flags |= kFieldRemoveMark;
    PropagateRemoval(m, false);
    DeleteMarkedFields(m);
    p.callingFunctions.insert(p.callingFunctions.begin(), p.node);
    for (UdfNode* node : p.callingFunctions) {
      if (!node) continue;
      // With the library open, each function is removed there first; a node still in the library
      // stays in the list and a warning is shown.
      if (libraryOpen && DeleteUdfFromLibrary(m, node) != 0) {
        // Still in the library, so it stays in the list too.
        WarnUdfLibrary(m, kUdfLibDeleteError);
        continue;
      }
      DeleteUdf(m, node);
      // The request no longer points at a deleted node.
      if (node == r->function) r->function = nullptr;
    }
    ClearFieldMarks(m, false);
    return;
  }
  UdfNode* node = CommitUdfDefinition(m);
  r->function = node;
  // The function is saved under its old name when it had one, otherwise with no old name.
  if (node && libraryOpen && SaveUdf(m, node, p.oldName.empty() ? nullptr : p.oldName.c_str()) != 0)
    WarnUdfLibrary(m, kUdfLibWriteError);
  // Callers compile again against the new definition; those that no longer compile lose their code.
  for (FieldDef* g : p.callers) {
    if (!RecompileAndStore(m, g) && (g->flags & kFieldCalculation) && g->code) {
      HeapFreeBlock(g->code);
      g->code = nullptr;
      g->codeLength = 0;
    }
    // Any caller that is a join field marks the change as reaching the run.
    if (!p.callers.empty()) r->status |= kCalcStatusReachesRun * ((g->flags & kFieldJoin) != 0);
  }
  // Functions that call it compile again too: one whose call no longer fits
  // (another parameter count) loses its code, so no run passes it wrong
  // arguments until it is edited.
  if (node && MarkFunctionUsers(m, node->id)) {
    // Only marked, compiled functions other than the new one are compiled again.
    for (UdfNode* n = m->udfList; n; n = n->next) {
      if (n == node || !(n->flags & kUdfMarkBroken) || n->code == nullptr) continue;
      const std::string heading = n->heading ? n->heading : "";
      const std::string body = n->body ? n->body : "";
      int32_t position = 0;
      if (CompileUdfNode(m, n, heading.c_str(), body.c_str(), n->flags, &position, true) != 0) {
        HeapFreeBlock(n->code);
        n->code = nullptr;
        n->codeLength = 0;
      }
    }
  }
  ClearCalcMarks(m);
  FlushIfRunReached(r->status);
}

}  // namespace


int RecompileFieldExpression(CKmComposite* m, FieldDef* field, bool store) {
  // Returns 1 when the field no longer compiles to the same type or storing fails, else 0; with
  // store false the field is only trial-compiled.
  if (!StillCompiles(m, field)) return 1;
  return !store || RecompileAndStore(m, field) ? 0 : 1;
}

int LoadUserFunctions(CKmComposite* m) { return OpenUdfLibrary(m, true); }

void SaveUserFunctions(CKmComposite* m) { CloseUdfLibrary(m); }

bool HasPendingCalcDefinition(const PendingCalcDefinition& pending) {
  return pending.field.has_value() || pending.function.has_value();
}

int CheckCalcFieldName(CKmComposite* m, const char* name, const FieldDef* field) {
  if (!name) return kCalcBadName;
  // A field keeping its own name, ignoring case, passes without the other checks.
  if (field && EqualNoCase(name, field->name)) return 0;
  if (!IsLetterDigitName(name)) return kCalcBadName;
  // Logical constants and operators cannot be names, in any letter case.
  static const char* const kReserved[] = {".F.", "TRUE", "YES", "ON", "FALSE", "NO", "OFF", "AND", "OR"};
  for (const char* r : kReserved)
    if (EqualNoCase(name, r)) return kCalcBadName;
  for (FieldDef* g = m->fieldList; g; g = g->next)
    if (g != field && !(g->flags & kFieldAlias) && EqualNoCase(g->name, name)) return kCalcNameUsed;
  return 0;
}

int MapUdfParseError(int code) {
  static const int kMap[] = {-1, 46, 47, 48, 49, 50, 51, 24, 52, 53};
  // Codes 1 to 9 index the table; any other code gives -1.
  return code >= 1 && code <= 9 ? kMap[code] : -1;
}

int MapFunctionUseError(int code) { return code == 3126 ? kCalcUdfUsedInLink : -1; }

// Both calc marks are cleared on fields and on functions; on fields they are also the removal
// marks.
void ClearCalcMarks(CKmComposite* m) {
  for (FieldDef* g = m->fieldList; g; g = g->next) g->flags &= ~(kMarkCompiles | kMarkBroken);
  for (UdfNode* n = m->udfList; n; n = n->next) n->flags &= ~(kUdfMarkCompiles | kUdfMarkBroken);
}

bool LinkFieldsAreValid(CKmComposite* m) {
  // Table slots from 1 up each hold a chain of links, and each link holds up to 5 field pairs.
  for (int s = 1; s < kMaxTables; ++s) {
    TableSlot* t = m->tableSlots[s];
    if (!t) continue;
    for (const JoinLink* l = &t->link; l; l = l->next) {
      for (int i = 0; i < 5; ++i) {
        // A pair with kNoField in its first column ends this table's pairs and also its chain of
        // links.
        if (l->pairs[i][0] == kNoField) { l = nullptr; break; }
        for (int side = 0; side < 2; ++side) {
          FieldDef* f = m->GetFieldAt(l->pairs[i][side]);
          // A page number, record number or memo field on either side makes the links invalid.
          if (f && (f->flags & (kFieldPageNumber | kFieldRecordNumber | kFieldMemo))) return false;
        }
      }
      if (!l) break;
    }
  }
  return true;
}

bool IsCircularThroughLink(CKmComposite* m, FieldDef* field, uint32_t index) {
  // Only a join field can close a loop through the tables it links.
  if (!(field->flags & kFieldJoin)) return false;
  // The lookup tables this field links.
  std::vector<int> tables;
  for (int s = 1; s < kMaxTables; ++s) {
    TableSlot* t = m->tableSlots[s];
    if (!t) continue;
    bool links = false;
    // A table counts when any of its pairs uses this field in its first column.
    for (const JoinLink* l = &t->link; l && !links; l = l->next)
      for (int i = 0; i < 5 && l->pairs[i][0] != kNoField; ++i)
        if (l->pairs[i][0] == index) links = true;
    if (links) tables.push_back(s);
  }
  if (tables.empty()) return false;
  // Everything the field depends on, directly or through other fields.
  std::vector<uint32_t> todo{index};
  // seen covers indexes 0..fieldCount; references beyond that are skipped.
  std::vector<bool> seen(m->fieldCount + 1, false);
  while (!todo.empty()) {
    uint32_t n = todo.back();
    todo.pop_back();
    FieldDef* g = m->GetFieldAt(n);
    if (!g || n >= seen.size() || seen[n]) continue;
    seen[n] = true;
    // Reaching a plain data field of a linked table, other than this field, means the field's
    // value rests on the lookup it drives, which counts as circular.
    if (n != index && !(g->flags & (kFieldCalculation | kFieldAlias)))
      for (int s : tables)
        if (g->table == s) return true;
    size_t len = 0;
    const uint8_t* code = FieldCode(g, &len);
    // Every referenced field is followed, so dependencies through other calculations count too.
    ForEachFieldReference(code, len, [&](uint32_t r, bool) { todo.push_back(r); });
  }
  return false;
}

int DefineCalcField(CKmComposite* m, CalcDefRequest* r, uint32_t* count, PendingCalcDefinition* pending) {
  if (count) *count = 0;
  if (r->kind != kCalcKindField && r->kind != kCalcKindCondition) return DefineFunction(m, r, count, pending);
  // Only one field change can be pending, so an earlier one is cancelled first.
  if (pending->field) CancelCalcDefinition(m, r, pending);
  r->culprit = nullptr;
  ClearCalcMarks(m);
  r->status = kCalcStatusAccepted;
  const bool calc = r->kind == kCalcKindField;
  if (calc && r->name) {
    // Names are checked only for calculations.
    int rc = CheckCalcFieldName(m, r->name, r->field);
    if (rc) { r->status = kCalcStatusErrorPosition; return rc; }
  }
  // A condition needs an existing field.
  if (!calc && !r->field) return -1;
  std::string text = TrimRight(r->text);
  m->compileWord = 1;

  Pending p;
  p.kind = r->kind;
  if (r->field) {
    FieldDef* f = r->field;
    p.mode = 1;
    p.field = f;
    p.index = m->GetFieldIndex(f);
    if (calc) {
      std::memcpy(p.old.name, f->name, sizeof f->name);
      p.old.code = f->code;
      p.old.codeLength = f->codeLength;
      p.old.text = f->exprText;
      p.old.flags = f->flags;
      // Every field's flags2 and totalFlags are saved, since compiling and propagation may change
      // them and Restore puts them back.
      for (FieldDef* g = m->fieldList; g; g = g->next) p.marks.push_back({g, g->flags2, g->totalFlags});
      p.old.refField = f->refField;
      p.old.table = f->table;
      // referenced and wasLinking decide later whether a type change must be checked or refused.
      p.referenced = ReferencedByAny(m, f, p.index);
      p.wasLinking = f->flags & kFieldJoin;
    } else {
      p.old.code = f->conditionCode;
      p.old.codeLength = f->conditionLength;
      p.old.text = f->conditionText;
    }
  } else {
    // A new field is added now; a refusal or a cancel deletes it again.
    FieldDef* f = m->AddField(kFieldItem);
    if (!f) { r->status = kCalcStatusNoMemory; return kCalcNoMemory; }
    f->flags |= kFieldCalculation;
    p.field = f;
    p.index = m->GetFieldIndex(f);
    p.old.flags = f->flags;
    p.old.table = f->table;
  }
  FieldDef* f = p.field;
  const bool filterUses = calc && FilterReferences(m, p.index);
  const bool totaled = calc && IsTotaled(m, p.index);
  // Measured against the old state: a type change of a field that the filter, a link or a total
  // uses is refused later.
  const bool used = filterUses || p.wasLinking || totaled;
  // The stored copy, reached through pp, is what the later steps change.
  pending->field = p;
  Pending& pp = *pending->field;

  // The new name is written now; a refusal restores the old one from the snapshot.
  if (calc && r->name) std::snprintf(f->name, sizeof f->name, "%s", r->name);
  // An empty condition means removal, which the commit carries out.
  if (!calc && text.empty()) {
    pp.conditionRemoval = true;
    return 0;
  }

  CompileOutput out;
  uint32_t pos = 0;
  // Existing fields compile with mode 2, new ones with mode 1.
  int rc = CompileExpression(m, text.c_str(), &pos, &out, calc ? f : nullptr, nullptr, p.mode == 1 ? 2 : 1);
  r->errorPosition = pos;
  if (rc) return Refuse(m, r, rc, pending);
  // Room for the text, the compiler's two extra lengths and a terminator: 20 + 4 + 0 + 1 = 25
  // bytes, which must not pass kMaxExpressionBuffer.
  const size_t size = text.size() + m->compileExtraLength1 + m->compileExtraLength2 + 1;
  if (size > kMaxExpressionBuffer) return Refuse(m, r, kCalcBufferOverflow, pending);
  char* newText = CopyPadded(text, size);
  auto* newCode = static_cast<uint8_t*>(HeapAllocZero(0, static_cast<DWORD>(out.code.size())));
  if (!newText || !newCode) {
    if (newText) HeapFreeBlock(newText);
    if (newCode) HeapFreeBlock(newCode);
    // Refuse sets the error-position status, so it is overwritten with no-memory afterwards.
    int code = Refuse(m, r, kCalcNoMemory, pending);
    r->status = kCalcStatusNoMemory;
    return code;
  }
  std::memcpy(newCode, out.code.data(), out.code.size());

  if (!calc) {
    // A condition may not rest on a total nor be a long text.
    f->conditionCode = newCode;
    f->conditionLength = static_cast<uint32_t>(out.code.size());
    f->conditionText = newText;
    // The new blocks are already installed, so a refusal here frees them through Restore as blocks
    // unlike the saved ones.
    if (out.typeFlags & kFieldTotalRelated) return Refuse(m, r, kCalcConditionOnTotal, pending);
    if (out.typeFlags & kFieldMemo) return Refuse(m, r, kCalcConditionMemo, pending);
    return 0;
  }

  // Only an existing field can change type: its new kind bits differ from the saved ones.
  pp.typeChanged = p.mode == 1 && (out.typeFlags & kFieldKindMask) != (p.old.flags & kFieldKindMask);
  f->code = newCode;
  f->codeLength = static_cast<uint32_t>(out.code.size());
  f->exprText = newText;
  f->flags = (f->flags & ~kCalcFlagMask) | (out.typeFlags & kCalcFlagMask) | kFieldCalculation | kFieldItem;
  f->table = out.tableLevel;
  // When the compile reports a group field, refField is set to that field's index.
  if (out.groupField) f->refField = m->GetFieldIndex(out.groupField);
  SetAliasTables(m, p.index, f->table);
  ClearCalcMarks(m);

  // Dependents that no longer compile under the new type.
  std::vector<std::pair<FieldDef*, uint8_t*>> broken;
  // After a type change, each other field using this one is trial-compiled: those that still
  // compile get 0x10, and those that fail get 0x20.
  if (pp.typeChanged && pp.referenced) {
    f->flags |= kMarkBroken;
    for (FieldDef* g = m->fieldList; g; g = g->next) {
      if (g == f) continue;
      size_t len = 0;
      const uint8_t* code = FieldCode(g, &len);
      if (!code || !ExpressionReferencesField(code, len, p.index)) continue;
      if (StillCompiles(m, g)) {
        g->flags |= kMarkCompiles;
      } else {
        // A failing dependent that the filter uses refuses the change; the codes held aside so far
        // are put back first.
        if (FilterReferences(m, m->GetFieldIndex(g))) {
          for (auto& b : broken) b.first->code = b.second;
          return Refuse(m, r, kCalcUsedInFilter, pending);
        }
        g->flags |= kMarkBroken;
        if (g->flags & kFieldCalculation) {
          // A broken calculation's code is held aside, set to null through the checks below and
          // put back after them; count reports how many were held.
          broken.push_back({g, g->code});
          g->code = nullptr;
        }
      }
    }
  }
  pp.tableChanged = f->table != p.old.table;
  // Recorded for the commit, which renames table-qualified references.
  if (pp.tableChanged && p.mode == 1) pp.tableChanges.push_back({f, p.old.table});

  // Propagation returns a field that lies in a cycle, or null.
  FieldDef* cycle = PropagateFieldDependencies(m);
  const bool linked = !LinkFieldsAreValid(m);
  // sorted and lineControl hold when their validators return 0; filterFlags joins the flags of
  // every field the filter uses.
  const bool sorted = ValidateSlotTables(*m) == 0;
  KmDocBase* doc = GetActiveDocBase();
  const bool lineControl = doc != nullptr && doc->m_bandLines.lines != nullptr &&
                           ValidateBandLineObjects(doc->m_bandLines) == 0;
  uint32_t filterFlags = 0;
  for (FieldDef* g = m->fieldList; g; g = g->next)
    if (FilterReferences(m, m->GetFieldIndex(g))) filterFlags |= g->flags;
  const bool filterOnThis = FilterReferences(m, p.index);

  // Checks run in a fixed order and the first refusal wins: totals, page number, record number,
  // memo, previous value, level-zero total, type change of a used field, cycles, loops through
  // links, then SQL translation.
  int refusal = 0;
  const uint32_t fl = f->flags;
  if (fl & kFieldTotalRelated) {
    if (!(f->totalFlags & kTotalPreprocessed)) {
      FieldDef* t = f;
      // Follows refField from the field, up to 1000 steps, until it reaches a field marked as a
      // total. A reference that is none or equals the field's own refField ends the walk, and then
      // the field's own refField is taken.
      for (int guard = 0; t && !(t->totalFlags & kTotalIsTotal) && guard < 1000; ++guard)
        t = t->refField != kNoField && t->refField != f->refField ? m->GetFieldAt(t->refField) : nullptr;
      if (!t) t = m->GetFieldAt(f->refField);
      // Only a total with reset 255 and function 0 or 1 may sit under the filter; any other
      // non-preprocessed total that the filter uses is refused.
      const bool grandCountOrSum = t && t->totalReset == 255 && (t->totalFunction == 1 || t->totalFunction == 0);
      if (!grandCountOrSum && filterOnThis) refusal = kCalcRunningTotalFilter;
    }
    if (!refusal && lineControl) refusal = kCalcPageTotalLineControl;
    if (!refusal && sorted)
      refusal = (f->totalFlags & kTotalPreprocessed) && (f->flags2 & 2) ? kCalcTotalsSort : kCalcRunningTotalSort;
  }
  if (!refusal && (fl & kFieldPageNumber)) {
    if (sorted) refusal = kCalcPageNumberSort;
    else if (linked) refusal = kCalcPageNumberLink;
    else if (filterFlags & kFieldPageNumber) refusal = kCalcPageNumberFilter;
  }
  if (!refusal && (fl & kFieldRecordNumber)) {
    if (linked) refusal = kCalcRecordNumberLink;
    else if (filterFlags & kFieldRecordNumber) refusal = kCalcRecordNumberFilter;
    else if (sorted) refusal = kCalcRecordNumberSort;
  }
  if (!refusal && (fl & kFieldMemo)) {
    if (sorted) refusal = kCalcMemoSort;
    else if (linked) refusal = kCalcMemoLink;
  }
  if (!refusal && (fl & kFieldPreviousRelated) && sorted) refusal = kCalcPreviousSort;
  if (!refusal && (f->totalFlags & kTotalLevelZero) && sorted) refusal = kCalcSelfReferenceSort;
  if (!refusal && pp.typeChanged && used)
    refusal = filterUses ? kCalcUsedInFilter : p.wasLinking ? kCalcIsLinkingField : kCalcIsTotaled;
  static std::string culprit;
  if (!refusal && cycle) {
    // When the cycle is reported at this field, the next field in order is named instead. The name
    // is kept in a static string so it outlives the call.
    FieldDef* c = cycle == f && cycle->orderNext ? cycle->orderNext : cycle;
    culprit = c ? c->name : (r->name ? r->name : "");
    r->culprit = culprit.c_str();
    refusal = kCalcCircular;
  }
  if (!refusal && IsCircularThroughLink(m, f, p.index)) {
    culprit = f->name;
    r->culprit = culprit.c_str();
    refusal = kCalcCircular;
  }
  // The held-aside codes go back whether or not the change is refused.
  for (auto& b : broken) b.first->code = b.second;
  if (count) *count = static_cast<uint32_t>(broken.size());
  if (!refusal && m->translateToSql) {
    pp.sqlText = m->translateToSql(m, f);
    // An existing join field whose definition cannot be translated to SQL is refused unless its
    // value is set elsewhere.
    if (!pp.sqlText && p.mode == 1 && (f->flags & kFieldJoin) && !(f->flags2 & kField2ValueSetElsewhere))
      refusal = kCalcJoinUntranslatable;
  }
  if (refusal) {
    // A refusal reports no broken dependents.
    if (count) *count = 0;
    return Refuse(m, r, refusal, pending);
  }
  // Broken dependents keep their 0x20 mark for the caller's list; the rest lose theirs.
  for (FieldDef* g = m->fieldList; g; g = g->next) g->flags &= ~kMarkCompiles;
  f->flags &= ~kMarkBroken;
  return 0;
}

void CommitCalcDefinition(CKmComposite* m, void* /*ownerWindow*/, CalcDefRequest* r,
                          PendingCalcDefinition* pending) {
  // Other kinds commit a pending function.
  if (r->kind != kCalcKindField && r->kind != kCalcKindCondition) {
    CommitFunction(m, r, pending);
    return;
  }
  if (!pending->field) return;
  // Moved out and reset first, so the pending slot is empty whichever path returns.
  Pending p = std::move(*pending->field);
  pending->field.reset();
  FieldDef* f = p.field;
  r->status = 0;

  if (p.kind == kCalcKindCondition) {
    // An empty condition frees the field's blocks; otherwise the installed blocks stay and only
    // the replaced old ones are freed.
    if (p.conditionRemoval) {
      if (f->conditionCode) HeapFreeBlock(f->conditionCode);
      if (f->conditionText) HeapFreeBlock(f->conditionText);
      f->conditionCode = nullptr;
      f->conditionText = nullptr;
      f->conditionLength = 0;
    } else {
      if (p.old.code && p.old.code != f->conditionCode) HeapFreeBlock(p.old.code);
      if (p.old.text && p.old.text != f->conditionText) HeapFreeBlock(p.old.text);
    }
    ClearCalcMarks(m);
    return;
  }

  // Fields that moved to another table: their qualified references follow.
  for (auto& c : p.tableChanges)
    if (c.first->table < 128 && c.second < 128 && m->tableSlots[c.second] && m->tableSlots[c.first->table])
      RenameInCompiledCode(m, kRenameTable, m->GetFieldIndex(c.first), c.second,
                           m->tableSlots[c.first->table]->alias, m->tableSlots[c.second]->alias);

  // Users broken by a type change lose their code; the rest are recompiled.
  if (p.mode == 1 && (p.typeChanged || p.tableChanged)) {
    // Dependents marked broken (0x20) at definition lose their code. Any other field that
    // references this one, and any calculation left without code, is compiled again.
    for (FieldDef* g = m->fieldList; g; g = g->next) {
      if (g == f) continue;
      if (g->flags & kMarkBroken) {
        if ((g->flags & kFieldCalculation) && g->code) {
          HeapFreeBlock(g->code);
          g->code = nullptr;
          g->codeLength = 0;
        }
        continue;
      }
      size_t len = 0;
      const uint8_t* code = FieldCode(g, &len);
      if ((code && ExpressionReferencesField(code, len, p.index)) || ((g->flags & kFieldCalculation) && !g->code))
        RecompileAndStore(m, g);
    }
  }

  // A new field always counts as changed, since it has no old code; otherwise the length or the
  // bytes decide.
  const bool codeChanged = p.old.codeLength != f->codeLength ||
                           (p.old.code && std::memcmp(p.old.code, f->code, f->codeLength) != 0) || !p.old.code;
  // Replaced blocks are freed unless they are still in use.
  if (p.old.code && p.old.code != f->code) HeapFreeBlock(p.old.code);
  if (p.old.text && p.old.text != f->exprText) HeapFreeBlock(p.old.text);

  // New fields and type changes get the default display for their kind, refined by
  // InferExpressionType; aliases of a changed field copy the result.
  if (p.mode == 0 || p.typeChanged) {
    const uint32_t kind = f->flags & kFieldKindMask;
    f->timeFormat = 0;
    if (kind == kFieldLogical) f->formatCode = 0x11;
    else if (kind == kFieldNumeric) f->formatCode = 0x3005;
    else if (kind == kFieldMemo) f->formatCode = 0x41;
    else if (kind == kFieldDate) f->formatCode = 0xA100;
    else if (kind == kFieldDateTime) { f->formatCode = 0xA100; f->timeFormat = 0x8030; }
    else if (kind == kFieldTime) { f->formatCode = 0x100; f->timeFormat = 0x8000; }
    else f->formatCode = 0x11;
    if (f->code) InferExpressionType(m, f->code, f);
    if (p.mode == 1)
      for (FieldDef* g = m->fieldList; g; g = g->next)
        if ((g->flags & kFieldAlias) && g->refField == p.index) {
          g->formatCode = f->formatCode;
          g->timeFormat = f->timeFormat;
          g->displayWidth = f->displayWidth;
          g->displayDecimals = f->displayDecimals;
        }
  } else if (!(f->flags & kFieldKindMask)) {
    // A changed text field may change length: it and its users measure
    // their values again, while the field keeps the display set for it.
    const uint32_t formatCode = f->formatCode, timeFormat = f->timeFormat, width = f->displayWidth;
    const uint8_t decimals = f->displayDecimals;
    ClearCalcMarks(m);
    f->flags |= kFieldRemoveMark;
    PropagateRemovalMarksOnly(m);
    for (FieldDef* g = m->fieldList; g; g = g->next)
      if ((g->flags & (kFieldRemoveMark | kFieldRemovePropagated)) && (g->flags & kFieldCalculation) &&
          !(g->flags & kFieldAlias) && g->code)
        InferExpressionType(m, g->code, g);
    ClearCalcMarks(m);
    f->formatCode = formatCode;
    f->timeFormat = timeFormat;
    f->displayWidth = width;
    f->displayDecimals = decimals;
  }
  if (p.mode == 1 && !EqualNoCase(p.old.name, f->name)) {
    // The rename walks texts under the old name, so it runs before the new one stands.
    char newName[sizeof f->name];
    std::memcpy(newName, f->name, sizeof newName);
    std::memcpy(f->name, p.old.name, sizeof f->name);
    RenameInCompiledCode(m, kRenameField, p.index, -1, newName, p.old.name);
    std::memcpy(f->name, newName, sizeof f->name);
    m->SyncAliasNames();
  }
  if (p.mode == 0) f->totalFlags |= kTotalHidden;
  ClearCalcMarks(m);
  PropagateFieldDependencies(m);

  // When the code changed, the field and everything resting on it are marked. A sort field, join
  // field or filter-used field among them sets the status that makes FlushIfRunReached flush.
  if (codeChanged) {
    f->flags |= kFieldRemoveMark;
    PropagateRemovalMarksOnly(m);
    for (FieldDef* g = m->fieldList; g; g = g->next) {
      if (!(g->flags & (kFieldRemoveMark | kFieldRemovePropagated))) continue;
      const bool sortField = IsSortSlotField(*m, m->GetFieldIndex(g));
      if (sortField || (g->flags & kFieldJoin) || FilterReferences(m, m->GetFieldIndex(g)))
        r->status |= kCalcStatusReachesRun;
    }
    ClearCalcMarks(m);
  }
  if (p.mode == 1) {
    // A changed field may break a pre-processed total or the filter's use of one.
    CheckPreprocessedTotals(m);
    // Each check runs between clears of the field marks it uses.
    ClearFieldMarks(m, false);
    CheckFieldRemoval(m, f);
    ClearFieldMarks(m, false);
  }
  // A new field is handed back in the request.
  if (p.mode == 0) r->field = f;
  // The field takes ownership of the SQL text made during the check; that text is null when no
  // translator was set.
  if (f->sqlText) HeapFreeBlock(f->sqlText);
  f->sqlText = p.sqlText;
  // For an existing field, the calculations that use it are translated to SQL again.
  if (p.mode == 1 && m->translateToSql)
    for (FieldDef* g = m->fieldList; g; g = g->next) {
      size_t len = 0;
      const uint8_t* code = FieldCode(g, &len);
      if (g != f && (g->flags & kFieldCalculation) && code && ExpressionReferencesField(code, len, p.index)) {
        if (g->sqlText) HeapFreeBlock(g->sqlText);
        g->sqlText = m->translateToSql(m, g);
      }
    }
  FlushIfRunReached(r->status);
}

void CancelCalcDefinition(CKmComposite* m, CalcDefRequest* /*request*/, PendingCalcDefinition* pending) {
  if (pending->function) {
    // A removal installed nothing yet, so only a definition is cancelled in the UDF code.
    if (!pending->function->removal) CancelUdfDefinition(m);
    pending->function.reset();
  }
  // Dependencies are recomputed only when a field change was dropped.
  if (DropPending(m, pending)) Recompute(m);
  ClearCalcMarks(m);
}

int TrialCompileCalcField(CKmComposite* m, CalcDefRequest* r) {
  if (r->kind != kCalcKindField && r->kind != kCalcKindCondition) return -1;
  m->compileWord = 1;
  r->status = kCalcStatusAccepted;
  if (r->kind == kCalcKindField && r->name) {
    int rc = CheckCalcFieldName(m, r->name, r->field);
    if (rc) { r->status = kCalcStatusErrorPosition; return rc; }
  }
  std::string text = TrimRight(r->text);
  // Compiles into a scratch field, so nothing in the document changes; the request's field only
  // lends its name.
  FieldDef scratch;
  scratch.flags = kFieldCalculation | kFieldItem;
  if (r->field) std::memcpy(scratch.name, r->field->name, sizeof scratch.name);
  CompileOutput out;
  uint32_t pos = 0;
  // The copy is checked as the field it stands for (who uses it, the filter).
  CompilerState* st = GetCompilerState(m);
  // trialOf is set for the compile and restored before the result is checked, so an error leaves
  // it as it was.
  FieldDef* const before = st->trialOf;
  st->trialOf = r->kind == kCalcKindField ? r->field : nullptr;
  int rc = CompileExpression(m, text.c_str(), &pos, &out, r->kind == kCalcKindField ? &scratch : nullptr,
                             nullptr, 2);
  st->trialOf = before;
  r->errorPosition = pos;
  if (rc) { r->status = kCalcStatusErrorPosition; return rc; }
  // Conditions get the same total and memo checks as in DefineCalcField.
  if (r->kind == kCalcKindCondition) {
    if (out.typeFlags & kFieldTotalRelated) return kCalcConditionOnTotal;
    if (out.typeFlags & kFieldMemo) return kCalcConditionMemo;
  }
  return 0;
}

void RenameDuplicateFields(CKmComposite* m, int table) {
  std::vector<uint32_t> qualify;
  uint32_t n = 0;
  // n counts positions in the field list. Aliases, calculations, fields of the given table and
  // fields of missing tables are skipped.
  for (FieldDef* g = m->fieldList; g; g = g->next, ++n) {
    if ((g->flags & kFieldAlias) || g->table == table || g->table >= kMaxTables || !m->tableSlots[g->table]) continue;
    if (g->flags & kFieldCalculation) continue;
    // A field is queued when any non-alias field of the table has the same name, ignoring case.
    for (FieldDef* f = m->fieldList; f; f = f->next)
      if (f->table == table && !(f->flags & kFieldAlias) && EqualNoCase(f->name, g->name)) {
        qualify.push_back(n);
        break;
      }
  }
  // The texts were written while the names were unique: the new table's
  // fields stay out of sight while they are read again.
  std::vector<std::pair<FieldDef*, std::string>> hidden;
  for (FieldDef* f = m->fieldList; f; f = f->next)
    if (f->table == table && !(f->flags & kFieldAlias)) {
      hidden.push_back({f, f->name});
      // The emptied names are put back after renaming; snprintf truncates them to the name buffer.
      f->name[0] = '\0';
    }
  for (uint32_t q : qualify) {
    FieldDef* g = m->GetFieldAt(q);
    // Each duplicate's references are renamed using its own table, with no names given.
    RenameInCompiledCode(m, kRenameField, q, g->table, nullptr, nullptr);
  }
  for (auto& h : hidden) std::snprintf(h.first->name, sizeof h.first->name, "%s", h.second.c_str());
}
