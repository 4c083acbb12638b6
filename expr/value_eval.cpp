// The value evaluator: runs one CompiledCode over the current field values
// and writes the result into the caller's buffer.
#include "expr/value_eval.h"
#include "platform/text/utf8_text.h"
#include "expr/collation.h"

#include <cmath>
#include <cstring>
#include <string>

#include "expr/builtin_table.h"
#include "core/compiled_code.h"
#include "expr/value_helpers.h"
#include "foundation/heap_strings.h"

namespace {

// The day value treated as a null date, the value MoveDay returns for an out-of-range result, and
// the highest day MoveDay accepts.
constexpr uint32_t kNullDay = 0x80000001u;
constexpr uint32_t kBadDay = 0x7FFFFFFFu;
constexpr uint32_t kMaxDay = 292499;
// The lowest double serves as the null number and the null time in the tests below.
constexpr double kNull = -1.7976931348623157e308;
// User-function calls allowed in one evaluation; once they are used up, further calls give the
// failed-call value instead of entering the function.
constexpr uint32_t kUdfCallBudget = 1000000;
// String-table id of the text written for a query cell when no filter description is available.
constexpr uint32_t kIncludeAllRecordsId = 1239;

// Field cells carry a pointer in their payload; it is copied out because the payload need not be
// aligned for a pointer.
void* CellPointer(const TaggedStackValue& c) {
  void* p;
  std::memcpy(&p, c.payload, sizeof p);
  return p;
}

bool IsFieldTag(uint8_t tag) { return tag == kTagFieldRef || tag == kTagFieldPrevRef; }

// Literals carry no pending flags of their own.
template <typename F>
void PushLiteral(CKmComposite* m, F push) {
  // The pending flags are restored after the push, so they still apply to the cells pushed later.
  const uint32_t saved = m->valueFlags;
  m->valueFlags = 0;
  push();
  m->valueFlags = saved;
}

void PushArithmetic(CKmComposite* m, double v) {
  if (std::isnan(v)) {
    // Set before the push so that the cell itself is marked.
    m->valueFlags |= kValueFlagNull;
    v = 0.0;
  }
  PushNumber(m, v);
}

// Days moved by n; anything outside the calendar is the invalid date.
uint32_t MoveDay(uint32_t day, double n) {
  if (std::isnan(n)) n = 0.0;
  n = std::trunc(n);
  if (n > 1e9) n = 1e9;
  if (n < -1e9) n = -1e9;
  const int64_t r = static_cast<int64_t>(day) + static_cast<int64_t>(n);
  if (r < 0 || r > kMaxDay) return kBadDay;
  return static_cast<uint32_t>(r);
}

// The IIF condition: false for 0 or the null number, an empty text, a null
// date, an empty long text.
bool PopCondition(CKmComposite* m) {
  // A cell that cannot be read is dropped and gives false.
  TaggedStackValue c;
  if (!PeekCell(m, 0, &c)) {
    DropCell(m);
    return false;
  }
  if (c.tag == kTagString || (IsFieldTag(c.tag) && (FieldKind(static_cast<FieldDef*>(CellPointer(c))) == 0 ||
                                                     FieldKind(static_cast<FieldDef*>(CellPointer(c))) == kFieldMemo)) ||
      c.tag == kTagEmptyLongText) {
    if (c.tag == kTagEmptyLongText) {
      DropCell(m);
      return false;
    }
    // Texts are padded and then their trailing blanks cut, so a text of only blanks, such as "  ",
    // is false.
    const size_t n = PopString(m, m->stringWork1, m->stringWorkBytes + 1);
    return CutTrailingBlanks(m->stringWork1, PadToBlanks(m, m->stringWork1, n)) != 0;
  }
  // A date or date-time tests its day against the null day; a time alone is tested against the
  // null time below.
  if (TopIsDateOrTime(m) && !TopIsTime(m)) {
    uint32_t day;
    double time;
    PopDateTime(m, &day, &time);
    return day != kNullDay;
  }
  if (c.tag == kTagTime) {
    const double t = PopTime(m);
    return t != kNull;
  }
  // The null number is a false condition, not a missing value.
  const uint8_t* raw = nullptr;
  // The stored double is read before popping, so the null number can be told from a real value;
  // only cells with status 0 are checked this way.
  if (c.tag == kTagNumber) {
    raw = c.payload;
  } else if (IsFieldTag(c.tag)) {
    const FieldDef* f = static_cast<const FieldDef*>(CellPointer(c));
    if ((f->flags & kFieldNumeric) && !(f->flags & kFieldLogical)) raw = FieldValuePointer(m, f, c.tag == kTagFieldPrevRef);
  }
  if (raw != nullptr && c.status == 0) {
    double v;
    std::memcpy(&v, raw, 8);
    if (v == kNull) {
      DropCell(m);
      return false;
    }
  }
  // Anything else is true when its number is non-zero.
  return PopNumber(m) != 0.0;
}

// Zero value of a user function's result type, marked in error.
void PushFailedCall(CKmComposite* m, uint8_t resultType) {
  // The null flag is set only for this push and then restored. Bit 0x40 of resultType marks a
  // logical result: type 4 pushes an empty text, 7 a date, 22 a date-time, 23 a time, and anything
  // else a number.
  const uint32_t saved = m->valueFlags;
  m->valueFlags |= kValueFlagNull;
  switch (resultType & ~0x40) {
    case 4: PushString(m, "", 0); break;
    case 7: PushDate(m, 0); break;
    case 22: PushDateTime(m, 0, 0.0); break;
    case 23: PushTime(m, 0.0); break;
    default: PushNumber(m, 0.0); break;
  }
  m->valueFlags = saved;
  m->resultLogical = (resultType & 0x40) ? 1 : 0;
}

// Binds an argument frame over the top n cells; false when the limits are
// reached or the cells are not there.
bool BindFrame(CKmComposite* m, unsigned n, bool logical) {
  // The argument count shares a byte with the logical bit 0x80, so at most 127 arguments fit in
  // one frame.
  if (m->frameDepth >= kMaxUdfFrames || n > 0x7F) return false;
  if (m->frameSlotsUsed + static_cast<int32_t>(n) > kMaxUdfArgSlots) return false;
  uint8_t* end = m->evalStackTop;
  const int32_t first = m->frameSlotsUsed;
  // The cells are walked from the top down, so slot first + i holds the end of argument i and
  // argument 0 is the deepest. With n = 2 and a stack ending in a then b, slot first + 1 is the
  // end of b, slot first is the end of a, and the frame's base is the start of a.
  for (int i = static_cast<int>(n) - 1; i >= 0; --i) {
    TaggedStackValue c;
    if (!DecodeCellEndingAt(m->evalStackBase, end, &c)) return false;
    m->frameSlots[first + i] = end;
    end -= c.cellSize;
  }
  m->frameBase[m->frameDepth] = end;
  // For example, 3 arguments of a logical function give 0x83.
  m->frameTable[m->frameDepth] = static_cast<uint8_t>(n | (logical ? 0x80 : 0));
  m->frameDepth++;
  m->frameSlotsUsed += static_cast<int32_t>(n);
  m->currentFrame = first;
  return true;
}

// Moves the result over the frame's arguments and removes the frame.
void ReturnFromFrame(CKmComposite* m) {
  const int32_t depth = m->frameDepth - 1;
  const uint8_t record = m->frameTable[depth];
  uint8_t* base = m->frameBase[depth];
  TaggedStackValue c;
  if (!m->evalStackOverflow && DecodeCellEndingAt(m->evalStackBase, m->evalStackTop, &c) &&
      c.payload >= base) {
    std::memmove(base, c.payload, c.cellSize);
    m->evalStackTop = base + c.cellSize;
  }
  m->resultLogical = (record & 0x80) ? 1 : 0;
  m->frameDepth = depth;
  m->frameSlotsUsed -= record & 0x7F;
  // The current frame goes back to the calling frame's first slot. With an outer frame of 2
  // arguments in slots 0-1 and an inner frame of 3 in slots 2-4, returning leaves 2 slots used and
  // a current frame of 2 - 2 = 0; with no frame left it is -1.
  m->currentFrame = depth > 0 ? m->frameSlotsUsed - (m->frameTable[depth - 1] & 0x7F) : -1;
}

// The argument cell i of the current frame.
bool FrameArgument(const CKmComposite* m, uint32_t i, TaggedStackValue* out) {
  if (m->frameDepth == 0) return false;
  const uint32_t count = m->frameTable[m->frameDepth - 1] & 0x7F;
  if (i >= count) return false;
  // The cell is decoded from the end pointer that BindFrame recorded for it.
  return DecodeCellEndingAt(m->evalStackBase, m->frameSlots[m->currentFrame + i], out);
}

// The tests run in order and the first match decides: text gets 1 byte, logical 1, date 4, number
// 8, memo 1, and anything else 12, so the result buffer must hold at least 12 bytes.
void WriteZero(void* result, uint8_t tag, const FieldDef* f, bool logical) {
  uint8_t* out = static_cast<uint8_t*>(result);
  if (tag == kTagString || tag == kTagQuery || (f != nullptr && FieldKind(f) == 0)) {
    out[0] = 0;
  } else if (logical || (f != nullptr && (f->flags & kFieldLogical))) {
    out[0] = 0;
  } else if (tag == kTagDate || (f != nullptr && FieldKind(f) == kFieldDate)) {
    std::memset(out, 0, 4);
  } else if (tag == kTagNumber || (f != nullptr && (f->flags & kFieldNumeric))) {
    std::memset(out, 0, 8);
  } else if (f != nullptr && (f->flags & kFieldMemo)) {
    out[0] = 0;
  } else {
    std::memset(out, 0, 12);
  }
}

int32_t WriteText(CKmComposite* m, void* result, uint32_t size, const char* text, size_t n) {
  char* out = static_cast<char*>(result);
  int32_t rc = kEvalOk;
  // A byte count no larger than the character count always fits, so only longer texts need the
  // character-wise cut, which is bounded both by size characters and by TextResultBytes(size) - 1
  // bytes.
  if (n > size) {
    // size counts characters: the cut is at the last whole one that fits.
    const size_t k = utf8::FitChars(std::string_view(text, n), size, TextResultBytes(size) - 1);
    if (k < n) {
      n = k;
      rc = kEvalStringCut;
    }
  }
  // A terminator follows the text, so the buffer must hold n + 1 bytes.
  std::memmove(out, text, n);
  out[n] = 0;
  return rc;
}

// The kind of a result cell (kFieldKindMask bits), as the field it names has it.
uint32_t ResultKind(uint8_t tag, const FieldDef* f, bool logical) {
  if (logical) return kFieldLogical;
  if (f != nullptr) return FieldKind(f);
  switch (tag) {
    case kTagString:
    case kTagQuery: return 0;
    case kTagDate: return kFieldDate;
    case kTagDateTime: return kFieldDateTime;
    case kTagTime: return kFieldTime;
    default: return kFieldNumeric;
  }
}

// The result buffer keeps the day in bytes 0-3 and the time in bytes 4-11, which is why a time
// alone is written at offset 4. An empty stack gives a null number.
int32_t WriteResult(CKmComposite* m, void* result, uint32_t size, int32_t* previousLongText) {
  uint8_t* out = static_cast<uint8_t*>(result);
  TaggedStackValue c;
  if (!DecodeCellEndingAt(m->evalStackBase, m->evalStackTop, &c)) {
    m->lastResultKind = kFieldNumeric;
    m->valueFlags |= kValueFlagNull;
    std::memset(out, 0, 8);
    return kEvalOk;
  }
  // Writing takes the cell like a pop: its status joins the pending flags.
  m->valueFlags |= c.status;
  FieldDef* f = nullptr;
  bool previous = false;
  if (c.tag == kTagEmptyLongText) {
    f = EmptyLongTextField();
  } else if (IsFieldTag(c.tag)) {
    f = static_cast<FieldDef*>(CellPointer(c));
    previous = c.tag == kTagFieldPrevRef;
  }
  const bool logical = m->lastResultLogical != 0 || (f != nullptr && (f->flags & kFieldLogical));
  // A field with no current value makes the result null; the shared empty-long-text field is the
  // one exception.
  if (f != nullptr && FieldValuePointer(m, f, previous) == nullptr && f != EmptyLongTextField())
    m->valueFlags |= kValueFlagNull;
  m->lastResultKind = ResultKind(c.tag, f, logical);
  // When any flag is pending, a zero of the result's kind is written and kEvalOk returned; the
  // caller learns of the flags through flagsOut.
  if (m->valueFlags != 0) {
    WriteZero(out, c.tag, f, logical);
    return kEvalOk;
  }
  if (f != nullptr) {
    const uint8_t* v = FieldValuePointer(m, f, previous);
    const uint32_t kind = FieldKind(f);
    if (f->flags & kFieldLogical) {
      out[0] = (v[0] != 0) ? 1 : 0;
      m->lastResultLogical = 1;
    } else if (f->flags & kFieldMemo) {
      // The text itself, bounded by the caller's size: the caller's buffer
      // need not be a memo buffer with a header in front.
      if (previousLongText != nullptr && previous) *previousLongText = 1;
      if (v == nullptr) {
        out[0] = 0;
        return kEvalOk;
      }
      const size_t width = m->GetFieldWidth(f);
      const void* nul = std::memchr(v, 0, width);
      // Without a NUL, the text runs for the field's whole width.
      const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - v) : width;
      return WriteText(m, out, size, reinterpret_cast<const char*>(v), n);
    } else if (f->flags & kFieldTime) {
      std::memcpy(out + 4, v + 4, 8);
    } else if (f->flags & kFieldDateTime) {
      std::memcpy(out, v, 12);
    } else if (f->flags & kFieldDate) {
      std::memcpy(out, v, 4);
    } else if (f->flags & kFieldNumeric) {
      std::memcpy(out, v, 8);
    } else if (kind == 0) {
      const size_t width = m->GetFieldWidth(f);
      const void* nul = std::memchr(v, 0, width);
      const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - v) : width;
      return WriteText(m, out, size, reinterpret_cast<const char*>(v), n);
    }
    return kEvalOk;
  }
  switch (c.tag) {
    case kTagQuery: {
      std::string text;
      if (m->describeFilter == nullptr || !m->describeFilter(m, &text)) {
        // With no describeFilter hook, or when it declines, the string-table text is used instead.
        text = GetResString(kIncludeAllRecordsId, 0);
      }
      return WriteText(m, out, size, text.data(), text.size());
    }
    case kTagString:
      return WriteText(m, out, size, reinterpret_cast<const char*>(c.payload), c.payloadSize - 5);
    case kTagDate:
      std::memcpy(out, c.payload, 4);
      return kEvalOk;
    case kTagDateTime:
      std::memcpy(out, c.payload, 12);
      return kEvalOk;
    case kTagTime:
      std::memcpy(out + 4, c.payload, 8);
      return kEvalOk;
    case kTagNumber:
      // A number in a logical context is written as a single byte of 0 or 1.
      if (m->lastResultLogical) {
        double v;
        std::memcpy(&v, c.payload, 8);
        out[0] = v != 0.0 ? 1 : 0;
      } else {
        std::memcpy(out, c.payload, 8);
      }
      return kEvalOk;
    default:
      // Markers and keywords are never results of well-formed code.
      m->valueFlags |= kValueFlagNull;
      std::memset(out, 0, 8);
      return kEvalOk;
  }
}

}  // namespace

int32_t EvaluateCompiledExpression(CKmComposite* m, const uint8_t* code, void* result,
                                   uint32_t resultSize, uint32_t* flagsOut,
                                   int32_t* previousLongTextOut) {
  // All evaluator state is reset before each run, so a run never inherits frames, flags or calls
  // from an earlier one. A resultSize of 0 means the string work size.
  if (!m->InitEvalArea()) return kEvalStackOverflow;
  if (resultSize == 0) resultSize = m->stringWorkSize;
  m->codePointer = code;
  m->evalStackTop = m->evalStackBase;
  m->valueFlags = 0;
  m->lastResultLogical = 0;
  m->evalStackOverflow = 0;
  m->evaluating = 1;
  m->callDepth = 0;
  m->frameDepth = 0;
  m->frameSlotsUsed = 0;
  m->currentFrame = -1;
  m->udfCallBudget = kUdfCallBudget;
  if (previousLongTextOut != nullptr) *previousLongTextOut = 0;

  int32_t rc = kEvalOk;
  const uint8_t* pc = code;
  if (pc == nullptr) {
    rc = kEvalBadOpcode;
    goto done;
  }
  for (;;) {
    // Each opcode starts as non-logical and may set the mark; after a completed opcode it is
    // copied to lastResultLogical, which WriteResult reads.
    m->resultLogical = 0;
    const uint8_t op = *pc++;
    switch (op) {
      case OP_ADD: {
        // The right operand is on top, so it is popped first.
        const double r = PopNumber(m), l = PopNumber(m);
        PushArithmetic(m, l + r);
        break;
      }
      case OP_SUB: {
        const double r = PopNumber(m), l = PopNumber(m);
        PushArithmetic(m, l - r);
        break;
      }
      case OP_DIV: {
        const double r = PopNumber(m), l = PopNumber(m);
        // Division by zero gives a null zero.
        if (r == 0.0) {
          m->valueFlags |= kValueFlagNull;
          PushNumber(m, 0.0);
        } else {
          PushArithmetic(m, l / r);
        }
        break;
      }
      case OP_MUL: {
        const double r = PopNumber(m), l = PopNumber(m);
        PushArithmetic(m, l * r);
        break;
      }
      case OP_POW: {
        const double r = PopNumber(m), l = PopNumber(m);
        // 0 to the power 0, and a negative base with a fractional exponent, give a null zero.
        if ((l == 0.0 && r == 0.0) || (l < 0.0 && r != std::floor(r))) {
          m->valueFlags = kValueFlagNull;
          PushNumber(m, 0.0);
        } else {
          PushArithmetic(m, std::pow(l, r));
        }
        break;
      }
      case OP_PLUS:
        break;
      case OP_NEG:
        PushArithmetic(m, -PopNumber(m));
        break;
      case OP_PERCENT: {
        const double r = PopNumber(m), l = PopNumber(m);
        // 200 and 15 give 200 * 15 / 100 = 30.
        PushArithmetic(m, l * r / 100.0);
        break;
      }
      case OP_END:
        // Inside a user function, the end returns to the caller's code through the return stack;
        // only the outermost end writes the result.
        if (m->callDepth > 0) {
          ReturnFromFrame(m);
          pc = m->returnStack[--m->callDepth];
          break;
        }
        rc = WriteResult(m, result, resultSize, previousLongTextOut);
        goto done;
      case OP_NUMBER: {
        const double v = GetF64(pc + 1);
        pc += kOperandBytes<OP_NUMBER>;
        PushLiteral(m, [&] { PushNumber(m, v); });
        break;
      }
      case OP_FIELD:
      case OP_FIELD_PREV: {
        // A field index that names no field stops the evaluation with kEvalBadOpcode.
        FieldDef* f = m->GetFieldAt(GetU32(pc));
        pc += kOperandBytes<OP_FIELD, OP_FIELD_PREV>;
        if (f == nullptr) {
          rc = kEvalBadOpcode;
          goto done;
        }
        PushFieldRef(m, f, op == OP_FIELD_PREV);
        break;
      }
      case OP_TABLE: {
        const uint32_t slot = GetU32(pc);
        pc += kOperandBytes<OP_TABLE>;
        // A slot outside the table pushes a null table reference.
        PushTableRef(m, slot < static_cast<uint32_t>(kMaxTables) ? m->tableSlots[slot] : nullptr);
        break;
      }
      case OP_CALL: {
        const uint32_t word = GetU32(pc);
        m->argumentCount = pc[4];
        pc += kOperandBytes<OP_CALL>;
        const uint32_t slot = word & kCallIdMask;
        const BuiltinFunctionRecord* fn = GetBuiltinFunction(slot);
        if (slot > m->highestBuiltinSlot || fn == nullptr || fn->evaluate == nullptr) {
          rc = kEvalNoFunction;
          goto done;
        }
        // The result is logical when the call word's logical bit or the function's 0x40
        // result-type bit is set.
        m->resultLogical = ((word & kCallLogicalBit) || (fn->resultType & 0x40)) ? 1 : 0;
        // codePointer is set just past the operand before the builtin runs.
        m->codePointer = pc;
        const uint32_t saved = m->valueFlags;
        const int hr = fn->evaluate(m);
        // Flags pending before the call are added back after it, except for kSlotError, whose
        // flags are left as the function set them.
        if (slot != kSlotError) m->valueFlags |= saved;
        if (hr != 0) {
          rc = hr;
          goto done;
        }
        break;
      }
      case OP_TRUE:
      case OP_FALSE:
        PushLiteral(m, [&] { PushNumber(m, op == OP_TRUE ? 1.0 : 0.0); });
        m->resultLogical = 1;
        break;
      case OP_EQ: case OP_NE: case OP_LE: case OP_GE: case OP_LT: case OP_GT:
        ApplyComparison(m, op);
        break;
      case OP_AND: {
        const double r = PopNumber(m), l = PopNumber(m);
        // Both sides have already been evaluated; only their values are combined here.
        PushNumber(m, (l != 0.0 && r != 0.0) ? 1.0 : 0.0);
        m->resultLogical = 1;
        break;
      }
      case OP_OR: {
        const double r = PopNumber(m), l = PopNumber(m);
        PushNumber(m, (l != 0.0 || r != 0.0) ? 1.0 : 0.0);
        m->resultLogical = 1;
        break;
      }
      case OP_NOT:
        PushNumber(m, PopNumber(m) == 0.0 ? 1.0 : 0.0);
        m->resultLogical = 1;
        break;
      case OP_CONCAT:
      case OP_CONCAT_TRIM: {
        const size_t rn = PopString(m, m->stringWork2, m->stringWorkBytes + 1);
        size_t ln = PopString(m, m->stringWork1, m->stringWorkBytes + 1);
        // The trim form cuts the left text's trailing blanks before joining.
        if (op == OP_CONCAT_TRIM) ln = CutTrailingBlanks(m->stringWork1, ln);
        // What fits the buffer, in whole characters; PushString cuts at the
        // longest string's characters.
        const size_t take = utf8::FitBytes(std::string_view(m->stringWork2, rn), m->stringWorkBytes - ln);
        std::memcpy(m->stringWork1 + ln, m->stringWork2, take);
        PushString(m, m->stringWork1, ln + take);
        break;
      }
      case OP_CONTAINS: {
        size_t rn = PopString(m, m->stringWork2, m->stringWorkBytes + 1);
        size_t ln = PopString(m, m->stringWork1, m->stringWorkBytes + 1);
        rn = PadToBlanks(m, m->stringWork2, rn);
        ln = PadToBlanks(m, m->stringWork1, ln);
        bool found = false;
        // The callback sets found and returns false.
        ForEachTextMatch(m->stringWork2, rn, m->stringWork1, ln, m->IdenticalCompare, m->CompareCaseCombined,
                         [&](size_t) { return !(found = true); });
        PushNumber(m, found ? 1.0 : 0.0);
        m->resultLogical = 1;
        break;
      }
      case OP_STRING: {
        const uint32_t n = GetU32(pc);
        const char* text = reinterpret_cast<const char*>(pc + 4);
        pc += kOperandBytes<OP_STRING> + static_cast<size_t>(n);
        // n counts the stored terminator, so 4 stored bytes push a 3-byte text, and 0 pushes an
        // empty one; pc moves past all n stored bytes either way.
        PushLiteral(m, [&] { PushString(m, text, n != 0 ? n - 1 : 0); });
        break;
      }
      case OP_EMPTY_ARG:
        PushEmptyArgument(m);
        break;
      case OP_DATE_DIFF: {
        const uint32_t r = PopDate(m), l = PopDate(m);
        if (r == kNullDay || l == kNullDay) {
          m->valueFlags |= kValueFlagNull;
          PushNumber(m, 0.0);
        } else {
          // Days are taken as signed before subtracting, so an earlier left date gives a negative
          // count: 100 - 120 = -20.
          PushNumber(m, static_cast<double>(static_cast<int32_t>(l)) - static_cast<int32_t>(r));
        }
        break;
      }
      case OP_DATE_ADD:
      case OP_DATE_SUB: {
        uint32_t day;
        double n;
        // An addition may have its date on either side: when the date is on top, it was the right
        // operand and is popped first. A subtraction is always the date minus the number, so day
        // 100 minus 30 becomes MoveDay(100, -30) = 70.
        if (op == OP_DATE_ADD && TopIsDate(m)) {
          day = PopDate(m);
          n = PopNumber(m);
        } else {
          n = PopNumber(m);
          day = PopDate(m);
        }
        if (day == kNullDay) {
          m->valueFlags |= kValueFlagNull;
          PushDate(m, kNullDay);
        } else {
          PushDate(m, MoveDay(day, op == OP_DATE_ADD ? n : -n));
        }
        break;
      }
      case OP_MERGE_FLAGS:
        // The pending flags are ORed into the byte two below the stack top and then cleared; with
        // fewer than 2 bytes on the stack they are only cleared.
        if (!m->evalStackOverflow && m->evalStackTop - m->evalStackBase >= 2) {
          m->evalStackTop[-2] = static_cast<uint8_t>(m->evalStackTop[-2] | m->valueFlags);
        }
        m->valueFlags = 0;
        break;
      case OP_EMPTY_LONGTEXT:
        PushEmptyLongText(m);
        break;
      case OP_PARAM:
      case OP_PARAM_PREV: {
        const uint32_t i = GetU32(pc);
        pc += kOperandBytes<OP_PARAM, OP_PARAM_PREV>;
        TaggedStackValue c;
        if (!FrameArgument(m, i, &c)) {
          rc = kEvalBadOpcode;
          goto done;
        }
        uint8_t tag = c.tag, status = c.status;
        // A field argument read as a previous value becomes a previous-value reference, with its
        // status worked out again for that value.
        if (op == OP_PARAM_PREV && tag == kTagFieldRef) {
          FieldDef* f = static_cast<FieldDef*>(CellPointer(c));
          tag = kTagFieldPrevRef;
          status = FieldRefStatus(m, f, true);
        }
        PushCellCopy(m, c, tag, status);
        break;
      }
      case OP_UDF_CALL: {
        const uint32_t word = GetU32(pc);
        const uint8_t argc = pc[4];
        pc += kOperandBytes<OP_UDF_CALL>;
        UdfCallTarget target;
        // The findUdf hook finds the target; with no hook, or no such function, evaluation stops
        // with kEvalNoFunction.
        if (m->findUdf == nullptr || !m->findUdf(m, word & kCallIdMask, &target)) {
          rc = kEvalNoFunction;
          goto done;
        }
        const bool logical = (word & kCallLogicalBit) != 0 || (target.resultType & 0x40) != 0;
        // The call is entered only with call depth and budget left, compiled code present and a
        // frame bound. Otherwise the arguments are dropped and the failed-call value is pushed, so
        // a call beyond the limits gives a zero marked in error, and evaluation goes on.
        if (m->callDepth < kMaxUdfCalls && m->udfCallBudget > 0 && target.code != nullptr &&
            BindFrame(m, argc, logical)) {
          --m->udfCallBudget;
          // The return stack keeps the position after the operand, where OP_END resumes.
          m->returnStack[m->callDepth++] = pc;
          pc = target.code;
        } else {
          for (unsigned i = 0; i < argc; ++i) DropCell(m);
          PushFailedCall(m, target.resultType | (logical ? 0x40 : 0));
        }
        break;
      }
      case OP_JUMP_FALSE: {
        const int32_t offset = static_cast<int32_t>(GetU32(pc));
        // Pending flags are cleared before the test, so the condition's own flags do not carry
        // into the chosen branch.
        m->valueFlags = 0;
        if (offset <= 0) {
          rc = kEvalBadOpcode;
          goto done;
        }
        // The offset counts from the start of the operand; a true condition steps past the operand
        // into the next code.
        if (PopCondition(m)) {
          pc += kOperandBytes<OP_JUMP_FALSE>;
        } else {
          pc += offset;
        }
        break;
      }
      case OP_JUMP: {
        const int32_t offset = static_cast<int32_t>(GetU32(pc));
        // Only forward jumps are ever written; anything else could loop.
        if (offset <= 0) {
          rc = kEvalBadOpcode;
          goto done;
        }
        pc += offset;
        break;
      }
      case OP_DATE: {
        const uint32_t day = GetU32(pc);
        pc += kOperandBytes<OP_DATE>;
        PushLiteral(m, [&] { PushDate(m, day); });
        break;
      }
      case OP_DATETIME: {
        const uint32_t day = GetU32(pc);
        const double t = GetF64(pc + 4);
        pc += kOperandBytes<OP_DATETIME>;
        PushLiteral(m, [&] { PushDateTime(m, day, t); });
        break;
      }
      case OP_TIME: {
        const double t = GetF64(pc);
        pc += kOperandBytes<OP_TIME>;
        PushLiteral(m, [&] { PushTime(m, t); });
        break;
      }
      case OP_KEYWORD: {
        const uint8_t tag = pc[0], value = pc[1];
        pc += kOperandBytes<OP_KEYWORD>;
        // Only date-part, time-part and time-layout keywords are accepted here.
        if (tag != kTagDatePart && tag != kTagTimePart && tag != kTagTimeLayout) {
          rc = kEvalBadOpcode;
          goto done;
        }
        PushLiteral(m, [&] { PushKeyword(m, tag, value); });
        break;
      }
      default:
        rc = kEvalBadOpcode;
        goto done;
    }
    m->lastResultLogical = m->resultLogical;
  }

done:
  // codePointer is left where evaluation stopped, which after an error is past the opcode that
  // caused it.
  m->codePointer = pc;
  if (flagsOut != nullptr) *flagsOut = m->valueFlags;
  m->evaluating = 0;
  // A stack overflow turns an otherwise successful run into kEvalStackOverflow.
  if (rc == kEvalOk && m->evalStackOverflow) rc = kEvalStackOverflow;
  return rc;
}
