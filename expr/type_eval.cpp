// The type evaluator: runs code over descriptions instead of values, so that
// a calculated field knows its width and format before any record is read.
#include "expr/type_eval.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "expr/builtin_table.h"
#include "core/compiled_code.h"
#include "expr/number_text.h"
#include "foundation/doc_base.h"
#include "foundation/heap_strings.h"

// ---- stack

void PushTypeCell(CKmComposite* m, const ValueCell& cell) {
  // Once overflow is set, every push and pop is ignored until InferExpressionType clears it. A
  // missing stack makes pushes do nothing.
  if (m->typeStackOverflow || m->typeStack == nullptr) return;
  if (m->typeStackCount >= m->typeStackCapacity) {
    m->typeStackOverflow = 1;
    return;
  }
  m->typeStack[m->typeStackCount++] = cell;
}

ValueCell PopTypeCell(CKmComposite* m) {
  // An empty stack yields a default cell instead of failing, so short code still produces some
  // description.
  if (m->typeStackOverflow || m->typeStackCount == 0) return ValueCell();
  return m->typeStack[--m->typeStackCount];
}

// Depth 0 is the top cell; nullptr is returned past the bottom or after overflow.
ValueCell* PeekTypeCell(CKmComposite* m, unsigned depth) {
  if (m->typeStackOverflow || depth >= m->typeStackCount) return nullptr;
  return &m->typeStack[m->typeStackCount - 1 - depth];
}

// ---- descriptions

void ApplyDigitRule(ValueCell* c) {
  // Total digits are capped at 19 by first cutting the decimals to 2. For example, 18 integer and
  // 4 decimal digits become 17 and 2. The width is the digit sum, with no room for a sign or
  // point.
  if (c->intDigits + c->decimals > 19) {
    if (c->decimals > 2) c->decimals = 2;
    c->intDigits = static_cast<uint8_t>(19 - c->decimals);
  }
  if (c->intDigits == 0 && c->decimals == 0) c->intDigits = 1;
  c->width = static_cast<uint32_t>(c->intDigits) + c->decimals;
}

// Both counts are clamped to 0..255 before the digit rule applies.
ValueCell DescribeNumber(int intDigits, int decimals) {
  ValueCell c;
  c.kind = kKindNumber;
  c.format = kFormatNumber;
  c.intDigits = static_cast<uint8_t>(intDigits < 0 ? 0 : (intDigits > 255 ? 255 : intDigits));
  c.decimals = static_cast<uint8_t>(decimals < 0 ? 0 : (decimals > 255 ? 255 : decimals));
  ApplyDigitRule(&c);
  return c;
}

ValueCell DescribeDate() {
  ValueCell c;
  c.kind = kKindDate;
  c.format = kFormatDate;
  c.width = 8;
  return c;
}

ValueCell DescribeDateTime() {
  ValueCell c;
  c.kind = kKindDateTime;
  c.format = kFormatDate;
  c.format2 = kFormat2DateTime;
  c.width = 24;
  return c;
}

ValueCell DescribeTime() {
  ValueCell c;
  c.kind = kKindTime;
  c.format = kFormatTime;
  c.format2 = kFormat2Time;
  c.width = 13;
  return c;
}

// The width of a logical value: the document's (the longer of its true and
// false texts) once the model belongs to one.
static uint32_t LogicalWidth(const CKmComposite* m) {
  // The width is at least 1 even when the setting is zero or negative.
  const int32_t w = m->owner != nullptr ? m->owner->m_settings.logicalWidth : m->logicalWidth;
  return static_cast<uint32_t>(std::max<int32_t>(w, 1));
}

ValueCell DescribeLogical(const CKmComposite* m) {
  ValueCell c;
  c.kind = kKindLogical;
  c.format = kFormatText;
  c.width = LogicalWidth(m);
  c.intDigits = 1;
  return c;
}

// Length and width are the same, clamped to the string work size.
ValueCell DescribeString(const CKmComposite* m, uint32_t length) {
  ValueCell c;
  c.kind = kKindString;
  c.format = kFormatText;
  if (length > m->stringWorkSize) length = m->stringWorkSize;
  c.length = c.width = length;
  return c;
}

ValueCell DescribeLongText() {
  ValueCell c;
  c.kind = kKindString;
  c.format = kFormatLongText;
  c.length = c.width = 1;
  return c;
}

// Counts digits before the point in the fixed-point text, skipping leading zeros; a leading minus
// adds one. For example, 123.45 gives 3, 0.25 gives 0 and -0.5 gives 1. Values from 1e20 up return
// 20 without formatting.
int IntegerDigitsOf(double v, int decimals) {
  if (v >= 1e20) return 20;
  const std::string text = FormatFixed(v, decimals < 0 ? 0 : decimals);
  int digits = 0;
  bool leading = true;
  for (char ch : text) {
    if (ch == '.') break;
    if (ch < '0' || ch > '9') continue;
    if (leading && ch == '0') continue;
    leading = false;
    ++digits;
  }
  if (!text.empty() && text[0] == '-') ++digits;
  return digits;
}

namespace {

// The style is the format's low four bits.
int Style(uint32_t format) { return static_cast<int>(format & 0xF); }

// Picks the result style by operator from the two operand styles and always sets 0x3000 above it.
// For addition, equal styles are kept, otherwise 6 wins, otherwise 5. For example, styles 6 and 2
// give 6. For division and power, unequal styles keep the left one.
uint32_t CombineFormats(uint8_t op, uint32_t lf, uint32_t rf) {
  const int l = Style(lf), r = Style(rf);
  int s = 5;
  switch (op) {
    case OP_ADD:
    case OP_SUB:
      s = (l == r) ? l : ((l == 6 || r == 6) ? 6 : 5);
      break;
    case OP_DIV:
    case OP_POW:
      s = (l == r) ? (l == 6 ? 7 : 5) : l;
      break;
    case OP_MUL:
    case OP_PERCENT:
      if (l == r) s = (l == 7) ? 7 : 5;
      else s = (l == 6 || r == 6) ? 6 : ((l == 7 || r == 7) ? 7 : 5);
      break;
    default:
      break;
  }
  return 0x3000u | static_cast<uint32_t>(s);
}

// A logical operand of arithmetic counts as a number one digit wide.
ValueCell AsNumber(const ValueCell& c) {
  if (CellKind(c) != kKindLogical) return c;
  return DescribeNumber(1, 0);
}

// Flags are checked in a fixed order: time, date-time, date, logical, numeric, else string. A
// number's integer digits are its width less its decimals; width 8 with 2 decimals gives 6. An
// item string gets length 0, which concatenation carries through as 0.
ValueCell DescribeField(CKmComposite* m, const FieldDef* f) {
  ValueCell c;
  const uint32_t flags = f->flags;
  if (flags & kFieldTime) c.kind = kKindTime;
  else if (flags & kFieldDateTime) c.kind = kKindDateTime;
  else if (flags & kFieldDate) c.kind = kKindDate;
  else if (flags & kFieldLogical) c.kind = kKindLogical;
  else if (flags & kFieldNumeric) c.kind = kKindNumber;
  else c.kind = kKindString;
  c.format = f->formatCode;
  c.format2 = f->timeFormat;
  c.width = f->displayWidth;
  c.decimals = f->displayDecimals;
  if (c.kind == kKindNumber)
    c.intDigits = static_cast<uint8_t>(c.width > c.decimals ? c.width - c.decimals : 0);
  if (c.kind == kKindString) {
    if (flags & kFieldCalculation) c.length = DeclaredLength(f);
    else if (flags & kFieldItem) c.length = 0;
    else c.length = f->width < m->stringWorkSize ? f->width : m->stringWorkSize;
  }
  return c;
}

// The logical bit is stripped for the switch. A failed call gets the narrow string and number
// descriptions (1 wide instead of 10 and 6) and is never logical.
ValueCell DescribeResultType(CKmComposite* m, uint8_t resultType, bool failed) {
  switch (resultType & ~kResultLogicalBit) {
    case kResultString: return DescribeString(m, failed ? 1 : 10);
    case kResultDate: return DescribeDate();
    case kResultDateTime: return DescribeDateTime();
    case kResultTime: return DescribeTime();
    default:
      if ((resultType & kResultLogicalBit) && !failed) {
        ValueCell c = DescribeLogical(m);
        c.kind |= kKindConstant;
        return c;
      }
      return DescribeNumber(failed ? 1 : 6, 0);
  }
}

// The field's own default description; a type failure is not an error.
int32_t Fallback(CKmComposite* m, FieldDef* f) {
  // Sets display settings from the field's flags alone, zeroes the declared length and empties the
  // type stack. It returns 0 so callers treat it as success.
  const uint32_t flags = f->flags;
  f->displayDecimals = 0;
  if (flags & kFieldTime) {
    f->formatCode = kFormatTime, f->timeFormat = kFormat2Time, f->displayWidth = 13;
  } else if (flags & kFieldDateTime) {
    f->formatCode = kFormatDate, f->timeFormat = kFormat2DateTime, f->displayWidth = 24;
  } else if (flags & kFieldDate) {
    f->formatCode = kFormatDate, f->displayWidth = 8;
  } else if (flags & kFieldMemo) {
    f->formatCode = kFormatLongText, f->displayWidth = 254;
  } else if (flags & kFieldLogical) {
    f->formatCode = kFormatText, f->displayWidth = LogicalWidth(m);
  } else if (flags & kFieldNumeric) {
    f->formatCode = kFormatNumber, f->displayWidth = 1;
  } else {
    f->formatCode = kFormatText, f->displayWidth = 254;
  }
  SetDeclaredLength(f, 0);
  m->typeStackCount = 0;
  return 0;
}

// The value buffers are made again at the new length by the record pass.
void FreeValueBuffers(FieldDef* f) {
  // A memo's value pointer lies kValueHeaderSize past its block start. previous is freed on its
  // own only when it lies outside the value block, so a pointer into the same block is not freed
  // twice.
  const size_t front = (f->flags & kFieldMemo) ? kValueHeaderSize : 0;
  uint8_t* block = f->value != nullptr ? f->value - front : nullptr;
  if (f->previous != nullptr) {
    uint8_t* prev = f->previous - front;
    const size_t size = block != nullptr ? HeapBlockSize(block) : 0;
    if (block == nullptr || prev < block || prev >= block + size) HeapFreeBlock(prev);
  }
  if (block != nullptr) HeapFreeBlock(block);
  f->value = nullptr;
  f->previous = nullptr;
}

// Records where a user function's arguments sit on the type stack, so OP_PARAM can copy them by
// index.
struct TypeFrame {
  uint32_t first;  // index in the type stack of the first argument
  uint32_t count;
};

}  // namespace

// Walks the compiled code once, pushing descriptions instead of values. Jumps only skip their
// operands, so both sides of a branch are walked. Returns 0 on success or fallback, or a
// built-in's nonzero code. A field whose value is set elsewhere is left as it is.
int32_t InferExpressionType(CKmComposite* m, const uint8_t* code, FieldDef* field) {
  if (code == nullptr || field == nullptr || (field->flags2 & kField2ValueSetElsewhere)) return 0;
  if (!m->InitEvalArea()) return Fallback(m, field);
  m->typeStackCount = 0;
  m->typeStackOverflow = 0;
  m->resultLogical = 0;
  const uint8_t* returns[kMaxUdfCalls];
  TypeFrame frames[kMaxUdfFrames];
  int calls = 0, depth = 0, slotsUsed = 0;
  bool failed = false;
  const uint8_t* pc = code;

  for (;;) {
    const uint8_t op = *pc++;
    switch (op) {
      case OP_ADD:
      case OP_SUB: {
        // The right operand was pushed last, so it is popped first.
        const ValueCell r = AsNumber(PopTypeCell(m)), l = AsNumber(PopTypeCell(m));
        // Addition allows one extra integer digit for a carry; subtraction does not. For example,
        // (3,2) + (4,1) gives 5 integer and 2 decimal digits, width 7.
        ValueCell c = DescribeNumber(std::max(l.intDigits, r.intDigits) + (op == OP_ADD ? 1 : 0),
                                     std::max(l.decimals, r.decimals));
        c.format = CombineFormats(op, l.format, r.format);
        PushTypeCell(m, c);
        break;
      }
      case OP_DIV:
      case OP_POW: {
        const ValueCell r = AsNumber(PopTypeCell(m)), l = AsNumber(PopTypeCell(m));
        ValueCell c = DescribeNumber(l.intDigits, l.decimals);
        c.format = CombineFormats(op, l.format, r.format);
        PushTypeCell(m, c);
        break;
      }
      case OP_MUL:
      case OP_PERCENT: {
        const ValueCell r = AsNumber(PopTypeCell(m)), l = AsNumber(PopTypeCell(m));
        // Two decimals win if either side has exactly two, otherwise the larger count. For
        // example, (3,2) * (2,4) gives 5 digits with 2 decimals, and (3,1) * (2,3) gives 5 with 3.
        const int decimals = (l.decimals == 2 || r.decimals == 2) ? 2 : std::max(l.decimals, r.decimals);
        ValueCell c = DescribeNumber(l.intDigits + r.intDigits, decimals);
        c.format = CombineFormats(op, l.format, r.format);
        PushTypeCell(m, c);
        break;
      }
      case OP_PLUS:
        break;
      // Only constants change. A negative result gains a digit and a width unit for its sign, so 5
      // (1 wide) becomes -5 (2 wide).
      case OP_NEG: {
        ValueCell c = PopTypeCell(m);
        if (c.kind & kKindConstant) {
          c.value = -c.value;
          if (c.value < 0) {
            if (c.intDigits < 255) ++c.intDigits;
            ++c.width;
          }
        }
        PushTypeCell(m, c);
        break;
      }
      case OP_NUMBER: {
        const uint8_t points = pc[0];
        const double v = GetF64(pc + 1);
        pc += kOperandBytes<OP_NUMBER>;
        // The points byte is decimals plus one, or 0 for none. For example, 12.5 with points 2
        // gives 1 decimal and 2 integer digits, width 3.
        const int decimals = points == 0 ? 0 : points - 1;
        ValueCell c = DescribeNumber(IntegerDigitsOf(v, decimals), decimals);
        c.kind |= kKindConstant;
        c.value = v;
        PushTypeCell(m, c);
        break;
      }
      case OP_FIELD:
      case OP_FIELD_PREV: {
        // Current and previous values of a field share one description; an unknown field number
        // falls back.
        const FieldDef* f = m->GetFieldAt(GetU32(pc));
        pc += kOperandBytes<OP_FIELD, OP_FIELD_PREV>;
        if (f == nullptr) return Fallback(m, field);
        PushTypeCell(m, DescribeField(m, f));
        break;
      }
      case OP_TABLE: {
        ValueCell c;
        c.kind = kKindTable;
        c.width = 8;
        c.value = GetU32(pc);
        pc += kOperandBytes<OP_TABLE>;
        PushTypeCell(m, c);
        break;
      }
      // argumentCount, codePointer (just past the operands) and resultLogical are set on the model
      // before the built-in's inferType runs. A nonzero result ends the walk with that code.
      case OP_CALL: {
        const uint32_t word = GetU32(pc);
        m->argumentCount = pc[4];
        pc += kOperandBytes<OP_CALL>;
        const uint32_t slot = word & kCallIdMask;
        const BuiltinFunctionRecord* fn = GetBuiltinFunction(slot);
        if (slot > m->highestBuiltinSlot || fn == nullptr || fn->inferType == nullptr) return Fallback(m, field);
        m->resultLogical = (fn->resultType & kResultLogicalBit) ? 1 : 0;
        m->codePointer = pc;
        const int rc = fn->inferType(m);
        if (rc != 0) return rc;
        break;
      }
      case OP_UDF_CALL: {
        const uint32_t word = GetU32(pc);
        const uint8_t argc = pc[4];
        pc += kOperandBytes<OP_UDF_CALL>;
        UdfCallTarget target;
        if (m->findUdf == nullptr || !m->findUdf(m, word & kCallIdMask, &target)) return Fallback(m, field);
        // A call binds only before any failure, with room left for returns, frames and argument
        // slots, and enough cells on the stack for its arguments.
        const bool binds = !failed && calls < kMaxUdfCalls && depth < kMaxUdfFrames &&
                           slotsUsed + argc <= kMaxUdfArgSlots && m->typeStackCount >= argc;
        // A user function without code is replaced by the description of its declared result type.
        if (binds && target.code == nullptr) {
          for (unsigned i = 0; i < argc; ++i) PopTypeCell(m);
          PushTypeCell(m, DescribeResultType(m, target.resultType, false));
        } else if (binds) {
          // The frame starts at the first argument. The return point is saved and the walk
          // continues inside the function's code until its OP_END.
          frames[depth++] = TypeFrame{m->typeStackCount - argc, argc};
          slotsUsed += argc;
          returns[calls++] = pc;
          pc = target.code;
        } else {
          // After a failure every later user call takes this branch and frames are dropped, so
          // OP_END no longer unwinds. Arguments are replaced by a narrow non-logical description.
          failed = true;
          depth = 0;
          slotsUsed = 0;
          for (unsigned i = 0; i < argc; ++i) PopTypeCell(m);
          PushTypeCell(m, DescribeResultType(m, target.resultType & ~kResultLogicalBit, true));
        }
        break;
      }
      case OP_TRUE:
      case OP_FALSE: {
        ValueCell c = DescribeLogical(m);
        c.kind |= kKindConstant;
        // The constant value 1 or 0 lets later operators such as OP_NEG read it.
        c.value = op == OP_TRUE ? 1.0 : 0.0;
        PushTypeCell(m, c);
        break;
      }
      // Each of these drops both operands and leaves a logical.
      case OP_EQ: case OP_NE: case OP_LE: case OP_GE: case OP_LT: case OP_GT:
      case OP_AND: case OP_OR: case OP_CONTAINS:
        PopTypeCell(m);
        PopTypeCell(m);
        PushTypeCell(m, DescribeLogical(m));
        break;
      case OP_NOT:
        PopTypeCell(m);
        PushTypeCell(m, DescribeLogical(m));
        break;
      case OP_CONCAT:
      case OP_CONCAT_TRIM: {
        const ValueCell r = PopTypeCell(m), l = PopTypeCell(m);
        ValueCell c = DescribeString(m, 0);
        const uint64_t width = static_cast<uint64_t>(l.width) + r.width;
        // A length of 0 on either side makes the result 0. Sums are done in 64 bits so two large
        // 32-bit values cannot wrap before the cap to the work size.
        const uint64_t length = (l.length == 0 || r.length == 0) ? 0 : static_cast<uint64_t>(l.length) + r.length;
        c.width = static_cast<uint32_t>(width > m->stringWorkSize ? m->stringWorkSize : width);
        c.length = static_cast<uint32_t>(length > m->stringWorkSize ? m->stringWorkSize : length);
        PushTypeCell(m, c);
        break;
      }
      case OP_STRING: {
        const uint32_t n = GetU32(pc);
        const char* text = reinterpret_cast<const char*>(pc + 4);
        pc += kOperandBytes<OP_STRING> + static_cast<size_t>(n);
        // The operand's size counts one byte beyond the text.
        const uint32_t bytes = n > 0 ? n - 1 : 0;
        const uint32_t chars = static_cast<uint32_t>(utf8::CharCount(std::string_view(text, bytes)));
        ValueCell c = DescribeString(m, chars < 1 ? 1 : chars);
        c.kind |= kKindConstant;
        // The text read as a number: digits before and after its point.
        const std::string s(text, bytes);
        // Leading blanks are skipped, then digits before and after the first point are counted
        // until any other character. For example, "  12.345x" gives 2 and 3, and counting stops
        // once either count reaches 250.
        size_t i = s.find_first_not_of(' ');
        uint8_t before = 0, after = 0;
        bool point = false;
        for (; i != std::string::npos && i < s.size(); ++i) {
          const char ch = s[i];
          if (ch == '.' && !point) point = true;
          else if (ch >= '0' && ch <= '9') (point ? after : before) += (before < 250 && after < 250) ? 1 : 0;
          else break;
        }
        c.textIntDigits = before;
        c.textDecimals = after;
        c.value = std::strtod(s.c_str(), nullptr);
        PushTypeCell(m, c);
        break;
      }
      case OP_EMPTY_ARG: {
        ValueCell c;
        c.kind = kKindEmpty;
        PushTypeCell(m, c);
        break;
      }
      case OP_MERGE_FLAGS:
        break;
      case OP_EMPTY_LONGTEXT:
        PushTypeCell(m, DescribeLongText());
        break;
      case OP_DATE_DIFF:
        PopTypeCell(m);
        PopTypeCell(m);
        PushTypeCell(m, DescribeNumber(3, 0));
        break;
      // The result takes the right operand's description when it is a date or date-time, otherwise
      // the left's, and is no longer constant.
      case OP_DATE_ADD:
      case OP_DATE_SUB: {
        const ValueCell r = PopTypeCell(m), l = PopTypeCell(m);
        const uint32_t rk = CellKind(r);
        ValueCell c = (rk == kKindDate || rk == kKindDateTime) ? r : l;
        c.kind &= ~kKindConstant;
        PushTypeCell(m, c);
        break;
      }
      case OP_PARAM:
      case OP_PARAM_PREV: {
        const uint32_t i = GetU32(pc);
        pc += kOperandBytes<OP_PARAM, OP_PARAM_PREV>;
        // OP_PARAM outside a user function, or with an index past the frame's arguments, falls
        // back.
        if (depth == 0 || i >= frames[depth - 1].count) return Fallback(m, field);
        const uint32_t at = frames[depth - 1].first + i;
        if (at >= m->typeStackCount) return Fallback(m, field);
        PushTypeCell(m, m->typeStack[at]);
        break;
      }
      case OP_JUMP_FALSE:
      case OP_JUMP:
        pc += kOperandBytes<OP_JUMP_FALSE, OP_JUMP>;
        break;
      case OP_DATE:
        pc += kOperandBytes<OP_DATE>;
        PushTypeCell(m, DescribeDate());
        break;
      case OP_DATETIME:
        pc += kOperandBytes<OP_DATETIME>;
        PushTypeCell(m, DescribeDateTime());
        break;
      case OP_TIME:
        pc += kOperandBytes<OP_TIME>;
        PushTypeCell(m, DescribeTime());
        break;
      case OP_KEYWORD: {
        ValueCell c;
        c.kind = kKindKeyword;
        c.keywordTag = pc[0];
        c.value = pc[1];
        pc += kOperandBytes<OP_KEYWORD>;
        PushTypeCell(m, c);
        break;
      }
      case OP_END: {
        if (calls > 0) {
          pc = returns[--calls];
          // When the call bound, the result replaces the frame's arguments; after a failure the
          // stack is left as it is.
          if (!failed && depth > 0) {
            // The result replaces the frame's arguments.
            const TypeFrame fr = frames[--depth];
            slotsUsed -= static_cast<int>(fr.count);
            const ValueCell result = PopTypeCell(m);
            if (!m->typeStackOverflow) {
              m->typeStackCount = fr.first <= m->typeStackCount ? fr.first : m->typeStackCount;
              PushTypeCell(m, result);
            }
          }
          break;
        }
        // At the top level the top cell describes the whole expression; overflow or an empty stack
        // falls back.
        if (m->typeStackOverflow || m->typeStackCount == 0) return Fallback(m, field);
        const ValueCell top = m->typeStack[m->typeStackCount - 1];
        field->formatCode = top.format;
        if (field->timeFormat > 0x8000) field->timeFormat = top.format2;
        field->displayDecimals = top.decimals;
        // A width of 0 becomes 1 and the width is capped at 254.
        uint32_t width = top.width == 0 ? 1 : top.width;
        field->displayWidth = width > 254 ? 254 : width;
        // Buffers sized for the old length are dropped only when the length really changed.
        if (top.length != DeclaredLength(field) && field->value != nullptr) FreeValueBuffers(field);
        SetDeclaredLength(field, top.length);
        m->typeStackCount = 0;
        return 0;
      }
      default:
        // An unknown operator ends the walk with the field's default description.
        return Fallback(m, field);
    }
  }
}
