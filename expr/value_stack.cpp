// The value evaluator's stack: TaggedStackValue cells in the
// model's work area. Cells are written and read with memcpy from their end:
// payload, status byte, tag byte.
#include "expr/value_eval.h"
#include "foundation/text_helpers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "expr/builtin_table.h"
#include "expr/collation.h"
#include "core/compiled_code.h"
#include "expr/value_helpers.h"
#include "foundation/heap_strings.h"
#include "platform/text/utf8_text.h"

namespace {

// Marker for a null day: ValidDay passes it through unchanged, and day reads start from it when
// nothing valid is found.
constexpr uint32_t kNullDay = 0x80000001u;
constexpr uint32_t kBadDay = 0x7FFFFFFFu;
constexpr uint32_t kMaxDay = 292499;
// The most negative finite double, which number, time and date-time reads take as a null value.
// PopNumber turns it into 0 and raises the null flag.
constexpr double kNull = -1.7976931348623157e308;
constexpr uint32_t kStringTrailer = 4;  // the u32 count after the characters

// Needs a numeric or logical flag and none of the date, date-time, time or memo flags, so a date
// field that is also flagged numeric is not read as a number.
bool IsNumericOrLogicalField(const FieldDef* f) {
  return (f->flags & (kFieldNumeric | kFieldLogical)) != 0 &&
         (f->flags & (kFieldDate | kFieldDateTime | kFieldTime | kFieldMemo)) == 0;
}
bool IsTimeField(const FieldDef* f) { return (f->flags & kFieldTime) != 0; }
// Time takes precedence over date-time, and date yields to both, so a field is at most one of
// these three kinds.
bool IsDateTimeField(const FieldDef* f) { return !IsTimeField(f) && (f->flags & kFieldDateTime) != 0; }
bool IsDateField(const FieldDef* f) {
  return !IsTimeField(f) && !IsDateTimeField(f) && (f->flags & kFieldDate) != 0;
}
bool IsMemoField(const FieldDef* f) { return (f->flags & kFieldMemo) != 0; }
bool IsTextField(const FieldDef* f) { return FieldKind(f) == 0; }

// Both reference tags carry a raw FieldDef pointer as their payload; only the tag says which
// record's value is meant.
bool IsFieldTag(uint8_t tag) { return tag == kTagFieldRef || tag == kTagFieldPrevRef; }

// ---- raw cell access

bool HasRoom(CKmComposite* m, size_t bytes) {
  // The overflow flag is sticky: once it is set, every push is dropped and TakeTop and PeekCell
  // refuse to read until something outside this code clears it.
  if (m->evalStackOverflow) return false;
  if (m->evalStackTop == nullptr ||
      static_cast<size_t>(m->evalStackLimit - m->evalStackTop) < bytes) {
    m->evalStackOverflow = 1;
    return false;
  }
  return true;
}

// Payload first, then status, then tag, so the tag always sits just below evalStackTop and a cell
// can be decoded from its end. A fixed cell costs size + 2 bytes, for example 10 for a number.
void PushRaw(CKmComposite* m, uint8_t tag, uint8_t status, const void* payload, size_t size) {
  if (!HasRoom(m, size + 2)) return;
  if (size != 0) std::memcpy(m->evalStackTop, payload, size);
  m->evalStackTop[size] = status;
  m->evalStackTop[size + 1] = tag;
  m->evalStackTop += size + 2;
}

// The low byte of the pending flags becomes a pushed cell's status, so null or error bits picked
// up from popped operands travel with the result.
uint8_t CurrentStatus(const CKmComposite* m) { return static_cast<uint8_t>(m->valueFlags); }

// Removes the top cell, ORing its status into the pending flags; false (and
// a null flag) when there is no cell to take.
bool TakeTop(CKmComposite* m, TaggedStackValue* cell) {
  if (m->evalStackOverflow) return false;
  if (!DecodeCellEndingAt(m->evalStackBase, m->evalStackTop, cell)) {
    m->valueFlags |= kValueFlagNull;
    return false;
  }
  m->evalStackTop -= cell->cellSize;
  // A popped cell's status is ORed into the pending flags, which is how CurrentStatus later stamps
  // it onto the next pushed value.
  m->valueFlags |= cell->status;
  return true;
}

// These loads go through memcpy because cells are packed with no alignment.
double LoadF64(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
uint32_t LoadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void* LoadPtr(const uint8_t* p) {
  void* v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Shared memo-flagged field definition. PopFieldRef and EmptyLongTextField return it when no field
// reference is on top, and PopString raises no null flag when it finds no value in it.
FieldDef g_emptyLongText = [] {
  FieldDef f;
  f.flags = kFieldMemo;
  std::strcpy(f.name, "");
  return f;
}();

// Days above kMaxDay become kNullDay and raise the null flag; for example 292500 gives kNullDay.
// The equality test comes first because the marker itself is above kMaxDay as a uint32.
uint32_t ValidDay(CKmComposite* m, uint32_t day) {
  if (day == kNullDay || day <= kMaxDay) return day;
  m->valueFlags |= kValueFlagNull;
  return kNullDay;
}

// Length of a field's text, bounded by its storage width.
size_t FieldTextLength(const CKmComposite* m, const FieldDef* f, const uint8_t* v) {
  size_t width = m->GetFieldWidth(f);
  const void* nul = std::memchr(v, 0, width);
  // A text value is zero-terminated unless it fills its whole width, in which case the width is
  // its length.
  return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - v) : width;
}

}  // namespace

// ---- cells

// Payload bytes of a cell by its tag; strings are variable (0 here).
static uint32_t FixedPayloadSize(uint8_t tag) {
  // Reference cells hold raw pointers, so their size follows the pointer width. A date-time is a
  // 4-byte day followed by an 8-byte time.
  switch (tag) {
    case kTagNumber:
    case kTagTime:
      return 8;
    case kTagFieldRef:
    case kTagFieldPrevRef:
    case kTagTable:
      return sizeof(void*);
    case kTagDate:
      return 4;
    case kTagDateTime:
      return 12;
    case kTagDatePart:
    case kTagTimePart:
    case kTagTimeLayout:
      return 1;
    default:
      // A string's size comes from its trailer instead. Marker tags (empty argument, empty long
      // text, query) have no payload, and unknown tags also give 0.
      return 0;
  }
}

// Decoding rejects any other top byte, so a misread tag stops the walk instead of being taken as a
// cell.
static bool KnownTag(uint8_t tag) {
  switch (tag) {
    case kTagNumber: case kTagString: case kTagFieldRef: case kTagEmptyArg: case kTagDate:
    case kTagTable: case kTagFieldPrevRef: case kTagEmptyLongText: case kTagQuery:
    case kTagDateTime: case kTagTime: case kTagDatePart: case kTagTimePart: case kTagTimeLayout:
      return true;
    default:
      return false;
  }
}

bool DecodeCellEndingAt(const uint8_t* base, const uint8_t* end, TaggedStackValue* out) {
  // At least the status and tag bytes must lie above base.
  if (base == nullptr || end == nullptr || end < base + 2) return false;
  const size_t avail = static_cast<size_t>(end - base);
  const uint8_t tag = end[-1];
  if (!KnownTag(tag)) return false;
  uint32_t payload = FixedPayloadSize(tag);
  // A string cell, read down from its end, is the tag, the status, a u32 count, then count bytes
  // of characters including the closing zero. "abc" has count 4, so its payload is 8 and its cell
  // is 10 bytes.
  if (tag == kTagString) {
    if (avail < 2 + kStringTrailer) return false;
    const uint32_t count = LoadU32(end - 2 - kStringTrailer);
    // A zero count, or one larger than the bytes below the trailer, means the bytes are not a
    // well-formed string cell.
    if (count == 0 || count > avail - 2 - kStringTrailer) return false;
    payload = count + kStringTrailer;
  }
  // Fixed-size payloads must also fit between base and end.
  if (payload + 2 > avail) return false;
  out->tag = tag;
  out->status = end[-2];
  out->payloadSize = payload;
  out->cellSize = payload + 2;
  // payload is the cell's first byte, exactly where evalStackTop stood when it was pushed, so
  // taking the cell moves the top back by cellSize.
  out->payload = end - out->cellSize;
  return true;
}

FieldDef* EmptyLongTextField() { return &g_emptyLongText; }

namespace {
// A value whose buffer keeps the record before in its second half (a memo's
// is read from its previous buffer when it has one).
bool KeepsPreviousInValue(const CKmComposite* m, const FieldDef* f) {
  // Only a double-width field, or any field when the model's doubleWidthWord is set, keeps the
  // previous record in its own buffer. Among those, a memo does so only when it has no separate
  // previous buffer.
  if ((f->flags & kFieldDoubleWidth) == 0 && (m == nullptr || m->doubleWidthWord == 0)) return false;
  return !IsMemoField(f) || f->previous == nullptr;
}
}  // namespace

uint8_t FieldRefStatus(const CKmComposite* m, const FieldDef* f, bool previous) {
  // The current value's status is the low three bits of valueStatus.
  if (!previous) return f->valueStatus & 7;
  // The previous value keeps its own status: for a value kept in the second
  // half of the field's buffer, in the three bits above the current ones,
  // where the record pass copied it with the value; else beside the
  // previous buffer.
  if (KeepsPreviousInValue(m, f)) return (f->valueStatus >> 3) & 7;
  return f->previousStatus & 7;
}

uint8_t* FieldValuePointer(const CKmComposite* m, const FieldDef* f, bool previous) {
  if (f == nullptr || f->value == nullptr) return nullptr;
  if (!previous) return f->value;
  // The second half before the previous buffer: a group's pass exchanges the
  // whole buffer with the previous one, and PREVIOUS then reads the record
  // before the one that ended the group.
  if (KeepsPreviousInValue(m, f)) return IsMemoField(f) ? f->value + kMemoBufferSize : f->value + m->GetFieldWidth(f);
  return f->previous;
}

// ---- pushes

void PushNumber(CKmComposite* m, double v) { PushRaw(m, kTagNumber, CurrentStatus(m), &v, 8); }

// Takes the caller's status instead of the pending flags.
void PushNumberWithStatus(CKmComposite* m, double v, uint8_t status) {
  PushRaw(m, kTagNumber, status, &v, 8);
}

void PushString(CKmComposite* m, const char* text, size_t length) {
  // At most the longest string's characters, never part of one.
  if (length > m->stringWorkSize) length = utf8::FitChars(std::string_view(text, length), m->stringWorkSize, m->stringWorkBytes);
  // The cell holds the characters, a closing zero, the 4-byte count, the status and the tag, so
  // "abc" takes 3 + 1 + 4 + 2 = 10 bytes.
  const size_t cell = length + 1 + kStringTrailer + 2;
  if (!HasRoom(m, cell)) return;
  uint8_t* p = m->evalStackTop;
  // memmove allows text to overlap the destination, as when it lies in the work area just above
  // the top.
  if (length != 0) std::memmove(p, text, length);
  p[length] = 0;
  // The count includes the zero, so even an empty string has count 1, and DecodeCellEndingAt can
  // reject a count of 0.
  const uint32_t count = static_cast<uint32_t>(length + 1);
  std::memcpy(p + length + 1, &count, 4);
  p[length + 5] = CurrentStatus(m);
  p[length + 6] = kTagString;
  m->evalStackTop += cell;
}

void PushDate(CKmComposite* m, uint32_t day) { PushRaw(m, kTagDate, CurrentStatus(m), &day, 4); }

void PushDateTime(CKmComposite* m, uint32_t day, double time) {
  uint8_t b[12];
  std::memcpy(b, &day, 4);
  std::memcpy(b + 4, &time, 8);
  PushRaw(m, kTagDateTime, CurrentStatus(m), b, 12);
}

void PushTime(CKmComposite* m, double time) { PushRaw(m, kTagTime, CurrentStatus(m), &time, 8); }

// A field reference carries the field's own stored status, current or previous, instead of the
// pending flags.
void PushFieldRef(CKmComposite* m, FieldDef* field, bool previous) {
  PushRaw(m, previous ? kTagFieldPrevRef : kTagFieldRef, FieldRefStatus(m, field, previous), &field,
          sizeof field);
}

void PushKeyword(CKmComposite* m, uint8_t tag, uint8_t value) {
  PushRaw(m, tag, CurrentStatus(m), &value, 1);
}

void PushTableRef(CKmComposite* m, TableSlot* slot) {
  PushRaw(m, kTagTable, CurrentStatus(m), &slot, sizeof slot);
}

void PushCellCopy(CKmComposite* m, const TaggedStackValue& cell, uint8_t tag, uint8_t status) {
  // The source may lie in the stack itself; HasRoom keeps the copy inside it.
  if (!HasRoom(m, cell.cellSize)) return;
  std::memmove(m->evalStackTop, cell.payload, cell.payloadSize);
  m->evalStackTop[cell.payloadSize] = status;
  m->evalStackTop[cell.payloadSize + 1] = tag;
  m->evalStackTop += cell.cellSize;
}

// A marker cell is just status and tag, 2 bytes.
void PushQueryMarker(CKmComposite* m) { PushRaw(m, kTagQuery, CurrentStatus(m), nullptr, 0); }
// These two markers always get status 0, so pushing them never carries pending null bits.
void PushEmptyArgument(CKmComposite* m) { PushRaw(m, kTagEmptyArg, 0, nullptr, 0); }
void PushEmptyLongText(CKmComposite* m) { PushRaw(m, kTagEmptyLongText, 0, nullptr, 0); }

// ---- pops

double PopNumber(CKmComposite* m) {
  // The common case first: a number cell on top.
  uint8_t* top = m->evalStackTop;
  // Fast path with no decoding: a number cell is exactly 10 bytes with its tag on top. Any other
  // case goes through TakeTop.
  if (!m->evalStackOverflow && top != nullptr && top - m->evalStackBase >= 10 && top[-1] == kTagNumber) {
    const uint8_t status = top[-2];
    m->evalStackTop = top - 10;
    m->valueFlags |= status;
    // A number with any status bit set yields 0; its bits have already been merged into
    // valueFlags.
    if (status != 0) return 0.0;
    const double v = LoadF64(top - 10);
    if (v == kNull) {
      m->valueFlags |= kValueFlagNull;
      return 0.0;
    }
    return v;
  }
  TaggedStackValue c;
  if (!TakeTop(m, &c)) return 0.0;
  if (c.status != 0) return 0.0;
  double v = 0.0;
  if (c.tag == kTagNumber) {
    v = LoadF64(c.payload);
  } else if (IsFieldTag(c.tag)) {
    const FieldDef* f = static_cast<const FieldDef*>(LoadPtr(c.payload));
    const uint8_t* p = FieldValuePointer(m, f, c.tag == kTagFieldPrevRef);
    if (p == nullptr) {
      m->valueFlags |= kValueFlagNull;
      return 0.0;
    }
    if (f->flags & kFieldLogical) return p[0] != 0 ? 1.0 : 0.0;
    if (IsNumericOrLogicalField(f)) v = LoadF64(p);
  }
  // Number cells and stored numeric values use the same kNull marker for null.
  if (v == kNull) {
    m->valueFlags |= kValueFlagNull;
    return 0.0;
  }
  return v;
}

int64_t PopRoundedInt(CKmComposite* m) {
  // Rounds half up, so 2.5 gives 3 and -2.5 gives -2. NaN gives 0, and results at or beyond ±2^63
  // are clamped because converting them to int64 would be undefined.
  const double r = std::floor(PopNumber(m) + 0.5);
  if (std::isnan(r)) return 0;
  if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// Returns the number of bytes copied; buffer is zero-terminated whenever capacity is nonzero, even
// on failure.
size_t PopString(CKmComposite* m, char* buffer, size_t capacity) {
  if (capacity == 0) return 0;
  buffer[0] = 0;
  TaggedStackValue c;
  if (!TakeTop(m, &c) || c.status != 0) return 0;
  const char* src = nullptr;
  size_t n = 0;
  if (c.tag == kTagString) {
    src = reinterpret_cast<const char*>(c.payload);
    // Drops the closing zero and the 4-byte count: a payload of 8 gives 3 characters.
    n = c.payloadSize - kStringTrailer - 1;
  } else if (IsFieldTag(c.tag)) {
    const FieldDef* f = static_cast<const FieldDef*>(LoadPtr(c.payload));
    const uint8_t* p = FieldValuePointer(m, f, c.tag == kTagFieldPrevRef);
    if (p == nullptr) {
      // A missing value raises the null flag, except for the shared empty long-text field.
      if (f != &g_emptyLongText) m->valueFlags |= kValueFlagNull;
      return 0;
    }
    if (IsTextField(f) || IsMemoField(f)) {
      src = reinterpret_cast<const char*>(p);
      n = FieldTextLength(m, f, p);
    }
  }
  if (src == nullptr) return 0;
  // FitBytes shortens the text without splitting a UTF-8 character; capacity - 1 leaves room for
  // the terminator.
  if (n > capacity - 1) n = utf8::FitBytes(std::string_view(src, n), capacity - 1);
  std::memmove(buffer, src, n);
  buffer[n] = 0;
  return n;
}

uint32_t PopDate(CKmComposite* m) {
  TaggedStackValue c;
  // With no cell the result is kNullDay with the null flag raised; a cell with status bits set
  // gives day 0.
  if (!TakeTop(m, &c)) return kNullDay;
  if (c.status != 0) return 0;
  uint32_t day = kNullDay;
  // A date-time cell begins with its day, so both tags read the first 4 bytes.
  if (c.tag == kTagDate || c.tag == kTagDateTime) {
    day = LoadU32(c.payload);
  } else if (IsFieldTag(c.tag)) {
    const FieldDef* f = static_cast<const FieldDef*>(LoadPtr(c.payload));
    const uint8_t* p = FieldValuePointer(m, f, c.tag == kTagFieldPrevRef);
    // Date and date-time fields keep the day in their first 4 bytes. Any other field leaves the
    // null day, which ValidDay returns without raising a flag.
    if (p != nullptr && (IsDateField(f) || IsDateTimeField(f))) day = LoadU32(p);
  }
  return ValidDay(m, day);
}

// Both outputs start null, and a missing cell or a missing field value leaves them that way.
void PopDateTime(CKmComposite* m, uint32_t* day, double* time) {
  *day = kNullDay;
  *time = kNull;
  TaggedStackValue c;
  if (!TakeTop(m, &c)) return;
  if (c.status != 0) {
    *day = 0;
    *time = 0.0;
    return;
  }
  const uint8_t* p = nullptr;
  bool isDate = false, isDateTime = false, isTime = false;
  if (c.tag == kTagDate) {
    p = c.payload, isDate = true;
  } else if (c.tag == kTagDateTime) {
    p = c.payload, isDateTime = true;
  } else if (c.tag == kTagTime) {
    isTime = true;
    *time = LoadF64(c.payload);
  } else if (IsFieldTag(c.tag)) {
    const FieldDef* f = static_cast<const FieldDef*>(LoadPtr(c.payload));
    p = FieldValuePointer(m, f, c.tag == kTagFieldPrevRef);
    if (p == nullptr) return;
    // Time fields share the date-time layout, so their time is the double at offset 4.
    if (IsTimeField(f)) {
      isTime = true;
      *time = LoadF64(p + 4);
    } else if (IsDateTimeField(f)) {
      isDateTime = true;
    } else if (IsDateField(f)) {
      isDate = true;
    }
  }
  // A date gets time 0 unless its day is null, so a null date reads as null in both parts. A bare
  // time gets day 0 unless the time itself is null.
  if (isDate) {
    *day = ValidDay(m, LoadU32(p));
    *time = (*day == kNullDay) ? kNull : 0.0;
  } else if (isDateTime) {
    *day = ValidDay(m, LoadU32(p));
    *time = LoadF64(p + 4);
  } else if (isTime) {
    *day = (*time == kNull) ? kNullDay : 0;
  }
}

double PopTime(CKmComposite* m) {
  TaggedStackValue c;
  if (!TakeTop(m, &c) || c.status != 0) return 0.0;
  double t = kNull;
  if (c.tag == kTagTime) {
    t = LoadF64(c.payload);
  } else if (c.tag == kTagDateTime) {
    t = LoadF64(c.payload + 4);
  } else if (IsFieldTag(c.tag)) {
    const FieldDef* f = static_cast<const FieldDef*>(LoadPtr(c.payload));
    const uint8_t* p = FieldValuePointer(m, f, c.tag == kTagFieldPrevRef);
    if (p != nullptr && (IsTimeField(f) || IsDateTimeField(f))) t = LoadF64(p + 4);
  }
  // kNull is returned untouched so callers can see a null time. Negative, NaN (which fails t >= 0)
  // or infinite times raise the null flag and give 0.
  if (t == kNull) return t;
  if (!(t >= 0.0) || std::isinf(t)) {
    m->valueFlags |= kValueFlagNull;
    return 0.0;
  }
  return t;
}

// Any cell other than a field reference, or no cell at all, yields the shared empty long-text
// field with previous false; a present cell is still consumed.
FieldDef* PopFieldRef(CKmComposite* m, bool* previous) {
  if (previous) *previous = false;
  TaggedStackValue c;
  if (!TakeTop(m, &c)) return &g_emptyLongText;
  if (c.tag == kTagEmptyLongText) return &g_emptyLongText;
  if (!IsFieldTag(c.tag)) return &g_emptyLongText;
  if (previous) *previous = (c.tag == kTagFieldPrevRef);
  return static_cast<FieldDef*>(LoadPtr(c.payload));
}

// Returns the payload byte of a date-part, time-part or time-layout cell and reports its tag. Any
// other cell is consumed and gives 0 with tag 0.
uint8_t PopKeyword(CKmComposite* m, uint8_t* tag) {
  if (tag) *tag = 0;
  TaggedStackValue c;
  if (!TakeTop(m, &c)) return 0;
  if (c.tag != kTagDatePart && c.tag != kTagTimePart && c.tag != kTagTimeLayout) return 0;
  if (tag) *tag = c.tag;
  return c.payload[0];
}

TableSlot* PopTableRef(CKmComposite* m) {
  TaggedStackValue c;
  if (!TakeTop(m, &c) || c.tag != kTagTable) return nullptr;
  return static_cast<TableSlot*>(LoadPtr(c.payload));
}

// Pops only when the top is an empty-argument marker; otherwise the stack is left as it was.
bool DropEmptyArgument(CKmComposite* m) {
  if (TopTag(m) != kTagEmptyArg) return false;
  TaggedStackValue c;
  TakeTop(m, &c);
  return true;
}

void DropCell(CKmComposite* m) {
  TaggedStackValue c;
  TakeTop(m, &c);
}

// ---- tests

bool PeekCell(const CKmComposite* m, unsigned depth, TaggedStackValue* out) {
  // Walks down from the top, decoding the cell that ends at end and then stepping below it; depth
  // 0 is the top. Fails if any cell on the way cannot be decoded.
  if (m->evalStackOverflow) return false;
  const uint8_t* end = m->evalStackTop;
  for (unsigned i = 0;; ++i) {
    if (!DecodeCellEndingAt(m->evalStackBase, end, out)) return false;
    if (i == depth) return true;
    end -= out->cellSize;
  }
}

// 0 when the stack is empty or its top cannot be decoded.
uint8_t TopTag(const CKmComposite* m) {
  TaggedStackValue c;
  return PeekCell(m, 0, &c) ? c.tag : 0;
}

static const FieldDef* TopField(const CKmComposite* m) {
  TaggedStackValue c;
  if (!PeekCell(m, 0, &c) || !IsFieldTag(c.tag)) return nullptr;
  return static_cast<const FieldDef*>(LoadPtr(c.payload));
}

// These tests look without popping. A field reference counts by its field's kind, so a reference
// to a numeric or logical field is a number.
bool TopIsNumber(const CKmComposite* m) {
  if (TopTag(m) == kTagNumber) return true;
  const FieldDef* f = TopField(m);
  return f != nullptr && IsNumericOrLogicalField(f);
}

// Memo references are not strings here; ApplyComparison checks for long text separately.
bool TopIsString(const CKmComposite* m) {
  if (TopTag(m) == kTagString) return true;
  const FieldDef* f = TopField(m);
  return f != nullptr && IsTextField(f);
}

// A date-time cell does not count as a date here, while a date-time field does.
bool TopIsDate(const CKmComposite* m) {
  if (TopTag(m) == kTagDate) return true;
  const FieldDef* f = TopField(m);
  return f != nullptr && (IsDateField(f) || IsDateTimeField(f));
}

bool TopIsDateOrTime(const CKmComposite* m) {
  const uint8_t t = TopTag(m);
  if (t == kTagDate || t == kTagDateTime || t == kTagTime) return true;
  const FieldDef* f = TopField(m);
  return f != nullptr && (IsDateField(f) || IsDateTimeField(f) || IsTimeField(f));
}

bool TopIsTime(const CKmComposite* m) {
  if (TopTag(m) == kTagTime) return true;
  const FieldDef* f = TopField(m);
  return f != nullptr && (IsTimeField(f) || IsDateTimeField(f));
}

// Moves the cell at depth n to the top and slides the cells above it down. With A B C (C on top),
// n = 2 gives B C A and n = 1 swaps the top two.
void RotateStack(CKmComposite* m, unsigned n) {
  if (n == 0 || m->evalStackOverflow || m->rotateBuffer == nullptr) return;
  TaggedStackValue c;
  if (!PeekCell(m, n, &c)) return;
  // The cell moves through a buffer sized for the largest cell, and the cells
  // above it slide down over its place.
  uint8_t* start = const_cast<uint8_t*>(c.payload);
  const size_t size = c.cellSize;
  std::memcpy(m->rotateBuffer, start, size);
  // The top pointer stays put, since the cells only trade places.
  const size_t above = static_cast<size_t>(m->evalStackTop - (start + size));
  std::memmove(start, start + size, above);
  std::memcpy(start + above, m->rotateBuffer, size);
}

// ---- comparisons

size_t PadToBlanks(const CKmComposite* m, char* text, size_t length) {
  return PadCharsToBlanks(text, length, static_cast<uint32_t>(m->SpaceDotChar));
}

// Writes a zero at the new length, so text must be writable at its original length.
size_t CutTrailingBlanks(char* text, size_t length) {
  while (length > 0 && text[length - 1] == ' ') --length;
  text[length] = 0;
  return length;
}

// A model-supplied compareText takes precedence over the default; both get the model's
// identical-compare and case settings.
int CompareTextWithModel(CKmComposite* m, const char* a, const char* b) {
  if (m->compareText != nullptr) return m->compareText(m, a, b, m->IdenticalCompare, m->CompareCaseCombined);
  return CompareTextDefault(a, b, m->IdenticalCompare, m->CompareCaseCombined);
}

// Null numbers compare as 0. exactNumbers turns tolerance off; floatTolerance of 1 or more is a
// distance in last-place units, below 0 it selects a relative ratio, and 0 means exact.
int CompareNumbersWithTolerance(const CKmComposite* m, double a, double b) {
  if (a == kNull) a = 0.0;
  if (b == kNull) b = 0.0;
  const double d = a - b;
  if (d == 0.0) return 0;
  if (!m->exactNumbers) {
    if (m->floatTolerance >= 1) {
      // Distance in units of the last place, without signed overflow; doubles
      // of different sign are never within the tolerance.
      const uint64_t ba = DoubleBits(a), bb = DoubleBits(b);
      if ((ba >> 63) == (bb >> 63)) {
        const uint64_t diff = ba > bb ? ba - bb : bb - ba;
        if (diff < static_cast<uint64_t>(m->floatTolerance)) return 0;
      }
    } else if (m->floatTolerance < 0) {
      const double scale = std::fmax(std::fabs(a), std::fabs(b));
      // For example, 100 and 101 give |d| / scale = 1/101 ≈ 0.0099, which counts as equal when
      // toleranceRatio is 0.01.
      if (scale > 0.0 && std::fabs(d) / scale < m->toleranceRatio) return 0;
    }
  }
  return d >= 0.0 ? 1 : -1;
}

namespace {

// True for an empty long-text marker, or a reference to a memo field, at that depth.
bool IsLongTextCell(const CKmComposite* m, unsigned depth) {
  TaggedStackValue c;
  if (!PeekCell(m, depth, &c)) return false;
  if (c.tag == kTagEmptyLongText) return true;
  if (!IsFieldTag(c.tag)) return false;
  return IsMemoField(static_cast<const FieldDef*>(LoadPtr(c.payload)));
}

// Pops into at most stringWorkBytes + 1 bytes, then pads and strips trailing spaces, so trailing
// blanks do not affect a text comparison.
size_t PopCleanString(CKmComposite* m, char* buffer) {
  size_t n = PopString(m, buffer, m->stringWorkBytes + 1);
  return CutTrailingBlanks(buffer, PadToBlanks(m, buffer, n));
}

int CompareDays(const CKmComposite* m, uint32_t a, uint32_t b) {
  if (a == b) return 0;
  if (a == kNullDay || b == kNullDay) {
    // A null day sorts after every real day when nullOrdering is positive and before them
    // otherwise; two nulls already matched as equal above.
    const int nullSide = m->nullOrdering > 0 ? 1 : -1;
    return a == kNullDay ? nullSide : -nullSide;
  }
  // Days compare as signed 32-bit values, widened so their difference cannot overflow.
  const int64_t d = static_cast<int64_t>(static_cast<int32_t>(a)) - static_cast<int32_t>(b);
  return d < 0 ? -1 : 1;
}

}  // namespace

// An unknown operator gives false.
bool ComparisonHolds(uint8_t op, int c) {
  switch (op) {
    case OP_EQ: return c == 0;
    case OP_NE: return c != 0;
    case OP_LE: return c <= 0;
    case OP_GE: return c >= 0;
    case OP_LT: return c < 0;
    case OP_GT: return c > 0;
    default: return false;
  }
}

// The right operand was pushed last, so it is popped first. The kind of the top operand picks the
// comparison, and the result is pushed as a logical 1.0 or 0.0 with resultLogical set.
void ApplyComparison(CKmComposite* m, uint8_t op) {
  int c = 0;
  if (TopIsNumber(m)) {
    const double r = PopNumber(m);
    const double l = PopNumber(m);
    c = CompareNumbersWithTolerance(m, l, r);
  } else if (TopIsString(m) || IsLongTextCell(m, 0)) {
    // For = and <> with a memo on the left, the model's matchLongText decides. The right string is
    // only padded, not stripped, and a mismatch counts as 1.
    if ((op == OP_EQ || op == OP_NE) && IsLongTextCell(m, 1) && m->matchLongText != nullptr) {
      char* r = m->stringWork2;
      PadToBlanks(m, r, PopString(m, r, m->stringWorkBytes + 1));
      bool previous = false;
      FieldDef* memo = PopFieldRef(m, &previous);
      c = m->matchLongText(m, r, memo, previous) ? 0 : 1;
    } else {
      // The right operand goes into stringWork2 first, then the left into stringWork1.
      PopCleanString(m, m->stringWork2);
      PopCleanString(m, m->stringWork1);
      c = CompareTextWithModel(m, m->stringWork1, m->stringWork2);
    }
  } else if (TopIsDateOrTime(m)) {
    uint32_t rd, ld;
    double rt, lt;
    PopDateTime(m, &rd, &rt);
    PopDateTime(m, &ld, &lt);
    if (op == OP_EQ || op == OP_NE) {
      // For equality, a fully null date-time (null day and null time) is its own value. Two of
      // them are equal and a null never equals a real value, without consulting nullOrdering.
      const bool ln = ld == kNullDay && lt == kNull, rn = rd == kNullDay && rt == kNull;
      if (ln || rn) {
        c = (ln && rn) ? 0 : (ln ? -1 : 1);
      } else {
        c = CompareDays(m, ld, rd);
        if (c == 0) c = CompareNumbersWithTolerance(m, lt, rt);
      }
    } else {
      // Ordering compares days first, placing nulls by nullOrdering, then times with the number
      // tolerance.
      c = CompareDays(m, ld, rd);
      if (c == 0) c = CompareNumbersWithTolerance(m, lt, rt);
    }
  } else {
    // Any remaining operands are read as plain dates, with a null day counting as day 0.
    uint32_t r = PopDate(m), l = PopDate(m);
    if (r == kNullDay) r = 0;
    if (l == kNullDay) l = 0;
    const int32_t a = static_cast<int32_t>(l), b = static_cast<int32_t>(r);
    c = a < b ? -1 : (a > b ? 1 : 0);
  }
  PushNumber(m, ComparisonHolds(op, c) ? 1.0 : 0.0);
  m->resultLogical = 1;
}
