/*
 * Shared helpers for the built-in functions of expressions: installing and checking the handler
 * groups, popping a stack value by its class and pushing it back, comparing such values, popping
 * texts and optional arguments, and pushing type cells that describe results. A handler can call
 * ClassOfTop to learn what the stack top holds, PopByClass to take it as a PoppedValue,
 * CompareValues or EqualValues to weigh values, and PushPopped to return the one chosen. Type
 * handlers pop their arguments' type cells and push one describing the result, as
 * LogicalTypeHandler does.
 */
#include "expr/functions_common.h"
#include "foundation/text_helpers.h"

#include "expr/builtin_table.h"
#include "expr/calendar.h"
#include "expr/collation.h"
#include "expr/type_eval.h"
#include "expr/value_eval.h"
#include "core/composite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// One state for the whole program, created on first use; every caller gets the same object.
BuiltinDocumentState& ActiveBuiltinDocument() {
  static BuiltinDocumentState state;
  return state;
}

void InstallBuiltinFunctionHandlers() {
  InstallNumericFunctions();
  InstallStringFunctions();
  InstallFlipTransformFunctions();
  InstallDateFunctions();
  // A function without its handlers would answer "no such function" in a
  // report; the program refuses to start instead.
  const std::string missing = MissingBuiltinHandlers();
  // All four groups are installed before this check, so it sees every handler.
  if (missing.empty()) return;
  std::fprintf(stderr, "built-in functions without handlers: %s\n", missing.c_str());
  std::abort();
}

// ---------------------------------------------------------------------------
ValueClass ClassOfTop(const CKmComposite* m) {
  // Number and string tests come first, and other values go by their tag. A field reference is
  // classed by its field's flags, Time before DateTime before Date, so a field carrying several
  // takes the first; a field with none, or a cell that cannot be peeked, is Other.
  if (TopIsNumber(m)) return ValueClass::Number;
  if (TopIsString(m)) return ValueClass::String;
  switch (TopTag(m)) {
    case kTagDate: return ValueClass::Date;
    case kTagDateTime: return ValueClass::DateTime;
    case kTagTime: return ValueClass::Time;
    case kTagFieldRef:
    case kTagFieldPrevRef: {
      TaggedStackValue c;
      if (PeekCell(m, 0, &c)) {
        FieldDef* f;
        // The payload holds the field pointer as raw bytes; memcpy reads it without assuming
        // alignment.
        std::memcpy(&f, c.payload, sizeof f);
        if (f->flags & kFieldTime) return ValueClass::Time;
        if (f->flags & kFieldDateTime) return ValueClass::DateTime;
        if (f->flags & kFieldDate) return ValueClass::Date;
      }
      return ValueClass::Other;
    }
    default:
      return ValueClass::Other;
  }
}

PoppedValue PopByClass(CKmComposite* m, ValueClass cls) {
  // Pops the top in the form cls names, so cls from ClassOfTop for the same top keeps the pop
  // matching the value. Strings come back with pad characters turned into blanks and trailing
  // blanks cut. An Other that is neither a field reference nor an empty long text is popped as a
  // date, and its class becomes Date.
  PoppedValue v;
  v.cls = cls;
  switch (cls) {
    case ValueClass::Number:
      v.number = PopNumber(m);
      break;
    case ValueClass::String: {
      size_t n = PopTextPadToBlank(m, m->stringScratch);
      n = CutTrailingBlanks(m->stringScratch, n);
      v.text.assign(m->stringScratch, n);
      break;
    }
    case ValueClass::Date:
      v.day = PopDate(m);
      break;
    case ValueClass::DateTime:
    case ValueClass::Time:
      PopDateTime(m, &v.day, &v.time);
      break;
    case ValueClass::Other:
      if (TopTag(m) == kTagFieldRef || TopTag(m) == kTagFieldPrevRef || TopTag(m) == kTagEmptyLongText) {
        v.field = PopFieldRef(m, &v.previous);
      } else {
        v.day = PopDate(m);
        v.cls = ValueClass::Date;
      }
      break;
  }
  return v;
}

void PushPopped(CKmComposite* m, const PoppedValue& v) {
  // Reverses PopByClass: an Other without a field pushes an empty long text, and a Time pushes
  // only its time, not its day.
  switch (v.cls) {
    case ValueClass::Number: PushNumber(m, v.number); break;
    case ValueClass::String: PushString(m, v.text.data(), v.text.size()); break;
    case ValueClass::Date: PushDate(m, v.day); break;
    case ValueClass::DateTime: PushDateTime(m, v.day, v.time); break;
    case ValueClass::Time: PushTime(m, v.time); break;
    case ValueClass::Other:
      if (v.field) PushFieldRef(m, v.field, v.previous);
      else PushEmptyLongText(m);
      break;
  }
}

namespace {
// Days first, then times; a null day sorts by the model's null ordering.
int CompareDateTimes(const CKmComposite* m, uint32_t da, double ta, uint32_t db, double tb) {
  // A positive nullOrdering puts a null day after every other one, anything else puts it before;
  // with nullOrdering 1, a null a against a real b returns 1. Days compare as signed values, and
  // times decide only between equal days.
  const bool na = da == EmptyDate, nb = db == EmptyDate;
  if (na || nb) {
    if (na && nb) return 0;
    int nullSide = m->nullOrdering > 0 ? 1 : -1;
    return na ? nullSide : -nullSide;
  }
  int32_t a = static_cast<int32_t>(da), b = static_cast<int32_t>(db);
  if (a != b) return a < b ? -1 : 1;
  if (ta != tb) return ta < tb ? -1 : 1;
  return 0;
}
}  // namespace

int CompareValues(CKmComposite* m, const PoppedValue& a, const PoppedValue& b) {
  // The class of a decides for both values, and b is read in the same form. Others are only told
  // equal or not: the same field gives 0 and different ones always give 1, so this is no order for
  // them.
  switch (a.cls) {
    case ValueClass::Number:
      return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    case ValueClass::String:
      return CompareTextWithModel(m, a.text.c_str(), b.text.c_str());
    case ValueClass::DateTime:
    case ValueClass::Time:
      return CompareDateTimes(m, a.day, a.time, b.day, b.time);
    case ValueClass::Date:
      return CompareDateTimes(m, a.day, 0, b.day, 0);
    case ValueClass::Other:
      return a.field == b.field ? 0 : 1;
  }
  return 0;
}

bool EqualValues(CKmComposite* m, const PoppedValue& a, const PoppedValue& b) {
  // Numbers use the model's tolerance for equality, while CompareValues compares them exactly.
  if (a.cls == ValueClass::Number) return CompareNumbersWithTolerance(m, a.number, b.number) == 0;
  return CompareValues(m, a, b) == 0;
}

// ---------------------------------------------------------------------------
size_t PopText(CKmComposite* m, char* buffer) { return PopString(m, buffer, m->stringWorkBytes + 1); }

// Pops into buffer, which has to hold stringWorkBytes + 1 bytes as PopText asks, then turns the
// model's pad character back into blanks and returns the length that gives.
size_t PopTextPadToBlank(CKmComposite* m, char* buffer) {
  return PadCharsToBlanks(buffer, PopText(m, buffer), static_cast<uint32_t>(m->SpaceDotChar));
}

size_t TrimText(const CKmComposite* m, char* text, size_t length) {
  return TrimTrailing(text, length, static_cast<uint32_t>(m->SpaceDotChar));
}

void PushText(CKmComposite* m, const char* text) { PushString(m, text, std::strlen(text)); }

// Marks the model's current value as null by setting kValueFlagNull.
void SetErrorFlag(CKmComposite* m) { m->valueFlags |= kValueFlagNull; }

int64_t PopRoundedClamped(CKmComposite* m, int64_t lo, int64_t hi) {
  // Example with lo 0 and hi 10: a rounded 13 gives 10 and -4 gives 0.
  return std::max(lo, std::min(hi, PopRoundedInt(m)));
}

double PopOptionalNumber(CKmComposite* m, double defaultValue, bool* given) {
  // An empty argument is dropped from the stack and the default returned; given, when not null,
  // tells which of the two happened.
  if (DropEmptyArgument(m)) {
    if (given) *given = false;
    return defaultValue;
  }
  if (given) *given = true;
  return PopNumber(m);
}

// ---------------------------------------------------------------------------
void PushNumberCell(CKmComposite* m, int intDigits, int decimals, uint32_t format) {
  ValueCell c = DescribeNumber(intDigits, decimals);
  c.format = format;
  PushTypeCell(m, c);
}

void PushStringCell(CKmComposite* m, uint32_t width, uint32_t length) {
  ValueCell c = DescribeString(m, width);
  // The length is capped at the model's string work size, while the width goes to DescribeString
  // unchanged.
  c.length = std::min(length, m->stringWorkSize);
  PushTypeCell(m, c);
}

void PushLogicalCell(CKmComposite* m) { PushTypeCell(m, DescribeLogical(m)); }

void DropTypeCells(CKmComposite* m, unsigned n) {
  for (unsigned i = 0; i < n; ++i) PopTypeCell(m);
}

int LogicalTypeHandler(CKmComposite* m) {
  // Drops each argument's type cell and pushes one logical cell, whatever the arguments were;
  // always returns 0.
  DropTypeCells(m, m->argumentCount);
  PushLogicalCell(m);
  return 0;
}

// Counts decimal digits up to 999: 7 gives 1, 42 gives 2, and every width of 100 or more gives 3.
int DigitsOfWidth(uint32_t w) { return w < 10 ? 1 : w < 100 ? 2 : 3; }

uint32_t CombineNumberFormats(uint32_t a, uint32_t b) {
  // Combines the low four bits of each format: equal values are kept, otherwise 6 wins if either
  // has it, else 5; the result always has 0x3000 set. Example: 0x3002 with 0x3006 gives 0x3006,
  // and 0x3002 with 0x3003 gives 0x3005.
  uint32_t sa = a & 0xF, sb = b & 0xF;
  uint32_t r;
  if (sa == sb) r = sa;
  else r = (sa == 6 || sb == 6) ? 6 : 5;
  return 0x3000 | r;
}
