// The field list, table slots, relations and the report item order of the
// model. Field numbers are positions in the list, so every deletion renumbers
// what refers to fields by number.
#include "core/fields.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/compiled_code.h"
#include "core/condition_code.h"
#include "foundation/heap_strings.h"
#include "core/composite.h"
#include "core/engine_errors.h"
#include "core/field_references.h"

namespace {

// The resource text GetFieldWidth measures for a filter-text field when describeFilter is unset or
// fails.
constexpr uint32_t kIncludeAllRecordsId = 1239;
// Caps every walk along refField chains, so a cycle of aliases ends after 16 steps instead of
// looping for ever.
constexpr int kMaxAliasHops = 16;

// Reads next before freeing each block; only a chain hanging off link.next may be passed, never a
// slot's inline first block.
void FreeJoinChain(JoinLink* first) {
  JoinLink* b = first;
  while (b != nullptr) {
    JoinLink* next = b->next;
    HeapFreeBlock(b);
    b = next;
  }
}

}  // namespace

// Each ':', '\\' or '/' moves the start past it, so "c:\\data\\cust.dbf" gives "CUST.DBF"; the
// result is cut to outSize - 1 characters and is terminated whenever outSize is not zero.
void MakeUpperBaseName(const char* path, char* out, size_t outSize) {
  if (outSize == 0) return;
  out[0] = 0;
  if (path == nullptr) return;
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == ':' || *p == '\\' || *p == '/') base = p + 1;
  size_t i = 0;
  for (; base[i] && i + 1 < outSize; ++i)
    out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[i])));
  out[i] = 0;
}

const char* ItemShapeName(ItemShape shape) {
  switch (shape) {
    case ItemShape::Text: return "text";
    case ItemShape::Field: return "field";
    case ItemShape::LineBox: return "line or box";
    case ItemShape::Picture: return "picture";
    case ItemShape::Chart: return "chart";
    case ItemShape::Ole: return "OLE item";
    default: return "item of several kinds";
  }
}

// ---- Field list

FieldDef* CKmComposite::AddField(uint32_t flags) {
  // Allocation failure returns null rather than throwing, and nothing is linked or counted.
  FieldDef* f = new (std::nothrow) FieldDef;
  if (f == nullptr) return nullptr;
  // The field kind bit is what FieldOfItem and ShapeOfFlags use to recognise this head as a field.
  f->head.flags = kItemKindField;
  f->flags = flags;
  if (fieldList == nullptr) {
    fieldList = f;
  } else {
    // Appending at the tail makes the new field's number equal to the old fieldCount, so no
    // existing number changes.
    FieldDef* last = fieldList;
    while (last->next != nullptr) last = last->next;
    last->next = f;
  }
  ++fieldCount;
  // The index is sized by fieldCount, so it is dropped; GetFieldAt walks the list until
  // BuildFieldIndex runs again.
  FreeFieldIndex();
  return f;
}

FieldDef* CKmComposite::AddFieldAlias(FieldDef* aliased) {
  // An alias refers by number, so a field not in this list cannot be aliased.
  const uint32_t n = GetFieldIndex(aliased);
  if (n == kNoField) return nullptr;
  // Only the aliased field's flag bits inside this mask carry over, together with the alias bit.
  FieldDef* f = AddField((aliased->flags & 0x32fccu) | kFieldAlias);
  if (f == nullptr) return nullptr;
  std::memcpy(f->name, aliased->name, sizeof f->name);
  f->value = aliased->value;
  f->table = aliased->table;
  f->flags2 = aliased->flags2;
  // Stored as a number, so DeleteField and SwapFieldRecords must keep it current.
  f->refField = n;
  return f;
}

void CKmComposite::SyncAliasNames() {
  for (FieldDef* f = fieldList; f != nullptr; f = f->next) {
    if ((f->flags & kFieldAlias) == 0) continue;
    // Follow the chain to the field it finally refers to; a cycle ends the walk.
    const FieldDef* to = f;
    // For A aliasing B aliasing plain C, the walk goes A to B to C in two hops.
    for (int hop = 0; hop < kMaxAliasHops && to != nullptr && (to->flags & kFieldAlias); ++hop)
      to = GetFieldAt(to->refField);
    // A missing number, a chain still on an alias after 16 hops, or one that comes back to f
    // leaves f's name as it was.
    if (to != nullptr && to != f && (to->flags & kFieldAlias) == 0)
      std::memcpy(f->name, to->name, sizeof f->name);
  }
}

FieldDef* CKmComposite::GetFieldAt(uint32_t n) const {
  // Out of range gives null; with an index the lookup is direct, otherwise the list is walked n
  // steps.
  if (n >= fieldCount) return nullptr;
  if (fieldIndex != nullptr) return fieldIndex[n];
  FieldDef* f = fieldList;
  for (uint32_t i = 0; f != nullptr && i < n; ++i) f = f->next;
  return f;
}

uint32_t CKmComposite::GetFieldIndex(const FieldDef* field) const {
  if (field == nullptr) return kNoField;
  // The position in the list is the field number, so the search is linear.
  uint32_t i = 0;
  for (const FieldDef* f = fieldList; f != nullptr; f = f->next, ++i)
    if (f == field) return i;
  return kNoField;
}

bool CKmComposite::BuildFieldIndex() {
  FreeFieldIndex();
  // No fields means no array; the call still succeeds.
  if (fieldCount == 0) return true;
  fieldIndex = static_cast<FieldDef**>(HeapAllocZero(0, fieldCount * sizeof(FieldDef*)));
  // On failure fieldIndex stays null and GetFieldAt still works by walking.
  if (fieldIndex == nullptr) return false;
  uint32_t i = 0;
  // The count bound keeps writes inside the array even if the list were longer than fieldCount.
  for (FieldDef* f = fieldList; f != nullptr && i < fieldCount; f = f->next) fieldIndex[i++] = f;
  return true;
}

void CKmComposite::FreeFieldIndex() {
  if (fieldIndex != nullptr) HeapFreeBlock(fieldIndex);
  fieldIndex = nullptr;
}

namespace {

// A list of slots ended by the first all-ones entry loses slot at; the later
// ones move up with their companion values.
template <typename T>
void CloseSlot(T* values, int count, int at, T empty) {
  // With count 8 and at 2, entries 3 to 7 move to 2 to 6 and entry 7 takes the empty value.
  for (int i = at; i + 1 < count; ++i) values[i] = values[i + 1];
  values[count - 1] = empty;
}

void FollowNumber(uint32_t& ref, uint32_t n) {
  // For n 3: ref 5 becomes 4, ref 3 becomes kNoField, ref 2 stays.
  if (ref == kNoField) return;
  if (ref == n) ref = kNoField;
  else if (ref > n) --ref;
}

}  // namespace

void CKmComposite::RemoveFieldFromSlots(uint32_t n) {
  for (int i = 0; i < 8; ++i)
    if (groupFields[i] == n) {
      CloseSlot<uint32_t>(groupFields, 8, i, kNoField);
      // Group flags shift with the group numbers so each flag stays with its field.
      CloseSlot<uint8_t>(groupFlags, 8, i, 0);
      break;
    }
  for (int i = 0; i < 8; ++i)
    if (sortFields[i] == n) {
      CloseSlot<uint32_t>(sortFields, 8, i, kNoField);
      CloseSlot<uint16_t>(sortWords, 8, i, 0);
      // An emptied sort slot gets length 1, not 0.
      CloseSlot<uint16_t>(sortLengths, 8, i, 1);
      break;
    }
  // Closing the slot must come first; renumbering first would turn n into kNoField and leave a gap
  // inside the list instead of shifting the later slots up.
  for (uint32_t& g : groupFields) FollowNumber(g, n);
  for (uint32_t& s : sortFields) FollowNumber(s, n);
  FollowNumber(recordRepeatField, n);
  FollowNumber(currentField, n);
}

bool CKmComposite::DeleteField(FieldDef* field, uint32_t options) {
  const uint32_t n = GetFieldIndex(field);
  // Options bit 2 skips all renumbering below; bit 4 keeps other fields' refField numbers.
  if (n == kNoField) return false;  // internal error: nothing is removed
  // The list is about to change, so the index would be stale.
  FreeFieldIndex();

  // Only plain data fields count in a table slot: no alias or item field, a table below 128, and
  // not marked as outside the table.
  if ((field->flags & (kFieldAlias | kFieldItem)) == 0 && field->table < 128 &&
      (field->flags2 & kField2NotInTable) == 0) {
    TableSlot* slot = field->table < kMaxTables ? tableSlots[field->table] : nullptr;
    if (slot != nullptr) {
      // The count stops at zero, and firstField moves on when the slot's first field goes.
      if (slot->fieldCount > 0) --slot->fieldCount;
      if (slot->firstField == field) slot->firstField = field->next;
    }
  }

  if ((options & 2) == 0) {
    for (int s = 0; s < kMaxTables; ++s) {
      if (tableSlots[s] == nullptr) continue;
      // Linking-field numbers above n drop by one in the inline block and every extra block.
      for (JoinLink* b = &tableSlots[s]->link; b != nullptr; b = b->next)
        for (auto& pair : b->pairs)
          for (uint32_t& v : pair)
            if (v != kNoField && v > n) --v;
      if (tableSlots[s]->fieldNumber != kNoField && tableSlots[s]->fieldNumber > n)
        --tableSlots[s]->fieldNumber;
    }
    for (FieldDef* f = fieldList; f != nullptr; f = f->next) {
      if (f == field) continue;
      // A field refers to another by refField when it is an alias, a total-related calculation or
      // a total.
      const bool refers = (f->flags & kFieldAlias) ||
                          ((f->flags & kFieldCalculation) && (f->flags & kFieldTotalRelated)) ||
                          (f->totalFlags & kTotalIsTotal);
      // kField2KeepRefNumber keeps a field's number unchanged through the deletion.
      if ((options & 4) == 0 && refers && f->refField > n && f->refField != kNoField &&
          (f->flags2 & kField2KeepRefNumber) == 0)
        --f->refField;
    }
    RenumberFieldReferences(this, n);
    // The report's filter is condition code, not expression code. A test on
    // the field that went keeps its place with no field: the filter is not
    // silently lost, and the checks before a run stop it until it is edited.
    // Its compiled form is made again from the renumbered code when next needed.
    ConditionRenumberAfterFieldDelete(conditionCode, conditionLength, n);
    // The compiled filter is dropped so it is rebuilt from the renumbered condition code.
    compiledFilter.reset();
    // Runs after the code renumbering, on the group, sort, repetition and current-field numbers.
    RemoveFieldFromSlots(n);
    // The hook is told the deleted number; fields above it have already moved down.
    if (fieldRemovedHook != nullptr) fieldRemovedHook(this, n);
  }

  // Records that a preprocessed total carrying this flags2 bit was deleted.
  if ((field->totalFlags & kTotalPreprocessed) && (field->flags2 & 0x10)) preprocessedTotalDeleted = 1;

  // The item order keeps the field's head; a deleted field must leave it.
  for (ReportItemHead** p = &itemListHead; *p != nullptr; p = &(*p)->nextInOrder)
    if (*p == &field->head) {
      *p = field->head.nextInOrder;
      break;
    }

  // The owned heap texts and codes go with the field.
  HeapFreeBlock(field->text);
  HeapFreeBlock(field->exprText);
  HeapFreeBlock(field->code);
  HeapFreeBlock(field->sqlText);
  HeapFreeBlock(field->conditionText);
  HeapFreeBlock(field->conditionCode);
  // GetFieldIndex found the field, so the walk for its predecessor ends.
  if (fieldList == field) {
    fieldList = field->next;
  } else {
    FieldDef* prev = fieldList;
    while (prev->next != field) prev = prev->next;
    prev->next = field->next;
  }
  // The data layer releases a field's data only when fetch state exists and the field is not
  // calculated.
  if (!noFetchState && releaseFieldData != nullptr && (field->flags & kFieldCalculation) == 0)
    releaseFieldData(this, field);
  // Model pointers to the field are cleared so they do not dangle.
  if (selectionField == field) selectionField = nullptr;
  if (errorField == field) errorField = nullptr;
  delete field;
  --fieldCount;
  return true;
}

const FieldDef* CKmComposite::AliasedField(const FieldDef* field) const {
  const FieldDef* to = field;
  // Gives the final non-alias field, or the field itself when the chain breaks, loops or passes 16
  // hops.
  for (int hop = 0; hop < kMaxAliasHops && to != nullptr && (to->flags & kFieldAlias); ++hop)
    to = GetFieldAt(to->refField);
  return to != nullptr && !(to->flags & kFieldAlias) ? to : field;
}

namespace {
// The field whose value a field holds: an alias's, a plain text total's source.
const FieldDef* ValueFieldOf(const CKmComposite* m, const FieldDef* field) {
  const FieldDef* f = field;
  for (int hop = 0; hop < kMaxAliasHops && f != nullptr; ++hop) {
    const bool alias = (f->flags & kFieldAlias) != 0;
    // A plain total is a total of text kind (kind 0); its value is its source field's.
    const bool plainTotal = (f->totalFlags & kTotalIsTotal) && FieldKind(f) == 0;
    if (!alias && !plainTotal) break;
    const FieldDef* to = m->GetFieldAt(f->refField);
    // A missing number or a field that points at itself ends the walk on the current field.
    if (to == nullptr || to == f) break;
    f = to;
  }
  return f;
}
}  // namespace

uint32_t CKmComposite::GetFieldTextLength(const FieldDef* field) const {
  const FieldDef* f = ValueFieldOf(this, field);
  if (f == nullptr) return 0;
  // Non-text kinds have no text length.
  if (f->flags & (kFieldLogical | kFieldDate | kFieldDateTime | kFieldTime | kFieldMemo | kFieldNumeric)) return 0;
  // A filter-text field's length is its measured width less the terminator; GetFieldWidth handles
  // that case before it could call back here, so the two never loop.
  if (f->flags2 & kField2FilterText) return GetFieldWidth(field) - 1;
  uint32_t n;
  if (f->flags & kFieldCalculation) {
    n = DeclaredLength(f);
    // A calculation with no declared length takes the default width.
    if (n == 0) n = defaultTextWidth;
  } else {
    n = f->width;
  }
  // For example, with defaultTextWidth 100 a data field of width 130 gives 100 and one of width 40
  // gives 40.
  return n > defaultTextWidth ? defaultTextWidth : n;
}

uint32_t CKmComposite::GetFieldWidth(const FieldDef* field) const {
  // Widths are bytes, terminator included: logical 2, any date or time 12, memo 255, numeric 8.
  const FieldDef* f = ValueFieldOf(this, field);
  if (f == nullptr) return 1;
  const uint32_t flags = f->flags;
  if (flags & kFieldLogical) return 2;
  if (flags & (kFieldDate | kFieldDateTime | kFieldTime)) return 12;
  if (flags & kFieldMemo) return 255;
  if (flags & kFieldNumeric) return 8;
  if (f->flags2 & kField2FilterText) {
    std::string text;
    // describeFilter takes a non-const model.
    CKmComposite* self = const_cast<CKmComposite*>(this);
    if (describeFilter == nullptr || !describeFilter(self, &text)) text = GetResString(kIncludeAllRecordsId, 0);
    return static_cast<uint32_t>(text.size() + 1);
  }
  // Room for every character at its widest UTF-8 form plus a terminator: if kMaxCharBytes were 4,
  // a length of 10 would give 41.
  return GetFieldTextLength(field) * utf8::kMaxCharBytes + 1;
}

uint32_t CKmComposite::GetFieldStorageSize(const FieldDef* field) const {
  const uint32_t w = GetFieldWidth(field);
  // Doubling follows the model-wide word or the field's own flag; the flag is read on the field
  // itself, not on its value field.
  return (doubleWidthWord || (field->flags & kFieldDoubleWidth)) ? 2 * w : w;
}

void CKmComposite::FormatQualifiedFieldName(const FieldDef* field, char* out, size_t outSize) const {
  if (outSize == 0) return;
  // A field whose table number is 100 or more, kTableNone among them, gets its bare name.
  const TableSlot* slot = field->table < kMaxTables ? tableSlots[field->table] : nullptr;
  if (slot != nullptr) {
    // useSelectNames picks the table path over the short alias as qualifier.
    const char* qualifier = useSelectNames ? slot->path : slot->alias;
    std::snprintf(out, outSize, "%s.%s", qualifier, field->name);
  } else {
    std::snprintf(out, outSize, "%s", field->name);
  }
}

void CKmComposite::NormalizeDateKind(FieldDef* field) {
  // Only a kind of exactly date-time changes; any other combination of kind bits is left alone.
  if ((field->flags & kFieldKindMask) != kFieldDateTime) return;
  field->flags = (field->flags & ~kFieldDateTime) | kFieldDate;
}

void CKmComposite::SwapFieldRecords(FieldDef* oldField, FieldDef* newField) {
  // Every reference by number moves from the old field to the new one; the old field stays in the
  // list.
  const uint32_t from = GetFieldIndex(oldField);
  const uint32_t to = GetFieldIndex(newField);
  if (from == kNoField || to == kNoField) return;
  for (int s = 0; s < kMaxTables; ++s) {
    TableSlot* t = tableSlots[s];
    if (t == nullptr) continue;
    for (JoinLink* b = &t->link; b != nullptr; b = b->next)
      for (auto& pair : b->pairs)
        for (uint32_t& v : pair)
          if (v == from) v = to;
    if (t->fieldNumber == from) t->fieldNumber = to;
  }
  for (FieldDef* f = fieldList; f != nullptr; f = f->next) {
    // Any field whose refField names the old number moves, whatever its kind.
    if (f->refField == from) f->refField = to;
  }
  ReplaceFieldReference(this, from, to);
  ConditionReplaceFieldReference(conditionCode, conditionLength, from, to);
  compiledFilter.reset();
  for (uint32_t& g : groupFields)
    if (g == from) g = to;
  // The sort, the line repetition and the current field follow as the groups do.
  for (uint32_t& g : sortFields)
    if (g == from) g = to;
  if (recordRepeatField == from) recordRepeatField = to;
  if (currentField == from) currentField = to;
  // The hook runs after the model's own references have moved.
  if (swapFieldHook != nullptr) swapFieldHook(this, from, to);

  // The new record takes the old one's place in the layout and its roles.
  ReportItemHead head = oldField->head;
  newField->head = head;
  for (ReportItemHead** p = &itemListHead; *p != nullptr; p = &(*p)->nextInOrder)
    if (*p == &oldField->head) {
      *p = &newField->head;
      break;
    }
  // Only the old field's bits inside this mask move over; the new field keeps its other flag bits,
  // such as its own value kind.
  newField->flags = (newField->flags & ~0xdccbu) | (oldField->flags & 0xdccbu);
  newField->flags2 = oldField->flags2;
  newField->totalFlags = oldField->totalFlags;
  newField->joinUses = oldField->joinUses;
  newField->refField = oldField->refField;
  newField->totalReset = oldField->totalReset;
  newField->totalLevel = oldField->totalLevel;
  newField->totalFunction = oldField->totalFunction;
  // The output the user chose for the item stays (the match has the same kind).
  newField->formatCode = oldField->formatCode;
  newField->timeFormat = oldField->timeFormat;
  newField->displayWidth = oldField->displayWidth;
  newField->displayDecimals = oldField->displayDecimals;
  if (errorField == oldField) errorField = newField;
}

// ---- Memo value headers

void CKmComposite::CopyValueHeader(uint8_t* toValue, const uint8_t* fromValue) {
  // The header sits kValueHeaderSize bytes before the value pointer.
  uint8_t* to = toValue - kValueHeaderSize;
  const uint8_t* from = fromValue - kValueHeaderSize;
  uint8_t keep[12];
  std::memcpy(keep, to + value_header::kReadBlock, 12);  // read block and double size
  // memmove allows the two headers to overlap; the destination then gets back its own read block
  // pointer and double size, bytes 4 to 15.
  std::memmove(to, from, kValueHeaderSize);
  std::memcpy(to + value_header::kReadBlock, keep, 12);
}

uint8_t* CKmComposite::GetValueHeader(uint8_t* value) {
  uint8_t* block;
  // Copied out bytewise because the pointer sits at offset 4 of the header, which need not be
  // aligned.
  std::memcpy(&block, value - kValueHeaderSize + value_header::kReadBlock, sizeof block);
  return block;
}

void CKmComposite::ResetMemoBuffers() {
  for (FieldDef* f = fieldList; f != nullptr; f = f->next) {
    // Only memo fields with a value buffer have a header.
    if ((f->flags & kFieldMemo) == 0 || f->value == nullptr) continue;
    uint8_t* cur = f->value - kValueHeaderSize;
    std::memset(cur + value_header::kInsertField, 0, 4);
    uint8_t* prev = f->previous != nullptr ? f->previous - kValueHeaderSize : nullptr;
    if (prev != nullptr) {
      // The previous buffer's saved position returns to its first position, and both buffers lose
      // their insert-field word.
      std::memcpy(prev + value_header::kSavedPosition, prev + value_header::kFirstPosition, 4);
      std::memset(prev + value_header::kInsertField, 0, 4);
    }
  }
}

// ---- Table slots

uint32_t CKmComposite::AddTableSlot(const char* name, const char* alias, uint8_t order,
                                    uint8_t relationBits, FieldDef* firstField) {
  // The first free slot wins, so in an empty model the master slot 0 is taken first; all 100 slots
  // in use, or allocation failure, gives kNoField.
  for (uint32_t s = 0; s < static_cast<uint32_t>(kMaxTables); ++s) {
    if (tableSlots[s] != nullptr) continue;
    TableSlot* t = new (std::nothrow) TableSlot;
    if (t == nullptr) return kNoField;
    t->order = order;
    t->relationBits = relationBits;
    // snprintf cuts the alias to 8 characters and the path to 259.
    if (alias != nullptr) std::snprintf(t->alias, sizeof t->alias, "%s", alias);
    if (name != nullptr) std::snprintf(t->path, sizeof t->path, "%s", name);
    t->firstField = firstField;
    // All-ones bytes make every pair kNoField: no relation yet.
    std::memset(t->link.pairs, 0xFF, sizeof t->link.pairs);
    t->link.next = nullptr;
    tableSlots[s] = t;
    ++tableCount;
    return s;
  }
  return kNoField;
}

void CKmComposite::FreeTableSlot(uint32_t n) {
  // Out of range or empty slots are ignored; the inline link block goes with the slot itself.
  if (n >= static_cast<uint32_t>(kMaxTables) || tableSlots[n] == nullptr) return;
  FreeJoinChain(tableSlots[n]->link.next);
  if (releaseTableData != nullptr) releaseTableData(tableSlots[n]);
  delete tableSlots[n];
  tableSlots[n] = nullptr;
  if (tableCount > 0) --tableCount;
}

int32_t CKmComposite::SetRelation(uint32_t slot, int kind, uint8_t typeBits, const uint32_t* pairs) {
  // pairs lists parent-side field and key field alternately, ended by kNoField in a parent-side
  // entry; null means no pairs.
  if (slot >= static_cast<uint32_t>(kMaxTables) || tableSlots[slot] == nullptr) return kEngineInternalSetup;
  TableSlot* t = tableSlots[slot];
  size_t count = 0;
  if (pairs != nullptr)
    while (pairs[2 * count] != kNoField) ++count;

  // Make every extra block first, so that a failure leaves the slot as it was.
  JoinLink* chain = nullptr;
  JoinLink** tail = &chain;
  // Each block holds five pairs: 12 pairs give done 5 and 10, two extra blocks, 15 places in all.
  for (size_t done = 5; done < count; done += 5) {
    JoinLink* b = static_cast<JoinLink*>(HeapAllocZero(0, sizeof(JoinLink)));
    if (b == nullptr) {
      FreeJoinChain(chain);
      return kEngineNoMemory;
    }
    *tail = b;
    tail = &b->next;
  }
  // The old chain is freed only once the new one exists.
  FreeJoinChain(t->link.next);
  t->link.next = chain;
  // Bits in kRelationKeptBits survive; kind 1 or 2 adds an approximate bit, and any other kind
  // adds neither.
  t->relationBits = static_cast<uint8_t>((t->relationBits & kRelationKeptBits) | typeBits | kRelationSet |
                                         (kind == 1 ? kRelationApproxNext : 0) |
                                         (kind == 2 ? kRelationApproxPrev : 0));
  JoinLink* b = &t->link;
  // i runs on across blocks, and places past count become kNoField.
  for (size_t i = 0; b != nullptr; b = b->next) {
    for (int k = 0; k < 5; ++k, ++i) {
      if (i < count) {
        b->pairs[k][0] = pairs[2 * i];
        b->pairs[k][1] = pairs[2 * i + 1];
        FieldDef* f = GetFieldAt(pairs[2 * i]);
        if (f != nullptr) {
          // The parent-side field is marked as a join field and its use count stops at 255.
          f->flags |= kFieldJoin;
          if (f->joinUses < 255) ++f->joinUses;
        }
      } else {
        b->pairs[k][0] = b->pairs[k][1] = kNoField;
      }
    }
  }
  // A changed relation can change every lookup's order, so all orders are recomputed.
  ComputeTableOrder();
  return kEngineOk;
}

void CKmComposite::ComputeTableOrder() {
  if (tableSlots[0] != nullptr) tableSlots[0]->order = 0;
  for (int s = 1; s < kMaxTables; ++s) {
    TableSlot* t = tableSlots[s];
    // A lookup with no first pair is order 0 like the master; the rest wait at 255.
    if (t != nullptr) t->order = (t->link.pairs[0][0] == kNoField) ? 0 : 255;
  }
  // Passes repeat until none changes: a table gets one more than the highest order among its
  // parent-side tables once all of those are ordered, e.g. master 0, slot 1 linked from it 1, slot
  // 2 linked from slot 1 2; a cycle stays at 255.
  for (bool changed = true; changed;) {
    changed = false;
    for (int s = 1; s < kMaxTables; ++s) {
      TableSlot* t = tableSlots[s];
      if (t == nullptr || t->order != 255) continue;
      int highest = 0;
      bool ready = true;
      for (const JoinLink* b = &t->link; b != nullptr && ready; b = b->next) {
        for (const auto& pair : b->pairs) {
          if (pair[0] == kNoField) continue;
          const FieldDef* f = GetFieldAt(pair[0]);
          // A field that is missing, or whose table number is 100 or more, counts as the master's.
          const uint32_t table = (f != nullptr && f->table < kMaxTables) ? f->table : 0;
          const TableSlot* owner = tableSlots[table];
          if (owner == nullptr || owner->order == 255) {
            ready = false;
            break;
          }
          if (owner->order > highest) highest = owner->order;
        }
      }
      // Keeping highest below 254 keeps every computed order below 255.
      if (ready && highest < 254) {
        t->order = static_cast<uint8_t>(highest + 1);
        changed = true;
      }
    }
  }
}

void CKmComposite::GetTableOrder(uint8_t map[100]) const {
  // Lookup slots 1 to 99 are listed by rising order, unordered ones (255) last; the master is
  // never listed, so at most 99 entries fill map and the rest stay 255.
  std::memset(map, 255, 100);
  int k = 0;
  for (int order = 0; order <= 255; ++order)
    for (int s = 1; s < kMaxTables; ++s)
      if (tableSlots[s] != nullptr && tableSlots[s]->order == order) map[k++] = static_cast<uint8_t>(s);
}

// ---- Report item order

int64_t CKmComposite::ItemPosition(const ReportItemHead* item) const {
  // The key sorts by row and then by left: width 1000, row 20, left 5 gives 20005.
  const int64_t w = layoutWidthWord;
  if (item->flags & kItemGraphicKinds) return static_cast<int64_t>(item->top) * w + item->left;
  // Text and field items use their baseline, bottom (or top when bottom is 0) less the descent;
  // graphic items use their top.
  const int32_t y = (item->bottom != 0 ? item->bottom : item->top) - item->descent;
  return static_cast<int64_t>(y) * w + item->left;
}

void CKmComposite::UnlinkItem(ReportItemHead* item) {
  // An item at either end moves the list head or tail instead.
  if (item->prevInOrder != nullptr) item->prevInOrder->nextInOrder = item->nextInOrder;
  else if (itemListHead == item) itemListHead = item->nextInOrder;
  if (item->nextInOrder != nullptr) item->nextInOrder->prevInOrder = item->prevInOrder;
  else if (itemListTail == item) itemListTail = item->prevInOrder;
  item->nextInOrder = item->prevInOrder = nullptr;
}

void CKmComposite::InsertItemByPosition(ReportItemHead* item) {
  const int64_t key = ItemPosition(item);
  ReportItemHead* at = itemListHead;
  while (at != nullptr && ItemPosition(at) <= key) at = at->nextInOrder;
  item->nextInOrder = at;
  item->prevInOrder = at != nullptr ? at->prevInOrder : itemListTail;
  if (item->prevInOrder != nullptr) item->prevInOrder->nextInOrder = item;
  else itemListHead = item;
  if (at != nullptr) at->prevInOrder = item;
  else itemListTail = item;
}

// Rebuilds back pointers and the tail from the forward links, as needed after code that sets only
// nextInOrder, such as DeleteField's unlinking.
void CKmComposite::RelinkItemBackPointers() {
  ReportItemHead* prev = nullptr;
  for (ReportItemHead* it = itemListHead; it != nullptr; it = it->nextInOrder) {
    it->prevInOrder = prev;
    prev = it;
  }
  itemListTail = prev;
}

void CKmComposite::CheckItemPosition(ReportItemHead* item) {
  const int64_t key = ItemPosition(item);
  const bool afterPrev = item->prevInOrder == nullptr || ItemPosition(item->prevInOrder) <= key;
  const bool beforeNext = item->nextInOrder == nullptr || key <= ItemPosition(item->nextInOrder);
  // An item already between its neighbours stays; otherwise it is taken out and placed again.
  if (afterPrev && beforeNext) return;
  UnlinkItem(item);
  InsertItemByPosition(item);
}

std::string FieldGoneFromTableText(uint32_t flags, const char* name, const char* table) {
  char text[600];
  // The message is chosen by the join bit and the kind name by ObjectKindCode; the text is cut at
  // 599 characters, and a null table becomes empty.
  std::snprintf(text, sizeof text, GetResString((flags & kFieldJoin) ? 730 : 732, 0),
                GetResString(static_cast<UINT>(ObjectKindCode(flags)), 1), name, table != nullptr ? table : "");
  return text;
}

int ObjectKindCode(uint32_t flags) {
  // The whole kind mask is compared, so a field with more than one kind bit gives 9.
  switch (flags & kFieldKindMask) {
    case kFieldNumeric: return 8;
    case kFieldLogical: return 11;
    case kFieldMemo: return 12;
    case kFieldDate: return 10;
    case kFieldDateTime: return 800;
    case kFieldTime: return 801;
    default: return 9;
  }
}
