/*
 * Turns the stored infix condition code into a prefix evaluation code and runs it against the
 * current record. Build is an operator-precedence parser: kActions, indexed by the class on top of
 * its token stack and by the incoming token's class, chooses to push, drop a parenthesis or
 * reduce, and each reduction grows a Tree that WriteNode serializes with child-byte lengths.
 * RebuildConditionCode stores the result in model->compiledFilter. FilterRejects walks that code
 * through EvaluateNode and EvaluateCondition, which compare field values by CompareTypedValues,
 * the model's collation, MatchWildcard or, for memo fields, MatchCondition over the pass's memo
 * reader.
 */
#include "model/record_filter.h"
#include "foundation/text_helpers.h"
#include "platform/text/utf8_text.h"

#include "expr/calendar.h"
#include "expr/collation.h"
#include "expr/value_eval.h"
#include "expr/value_helpers.h"
#include "foundation/byte_order.h"
#include "foundation/heap_strings.h"
#include "core/composite.h"
#include "core/fields.h"
#include "model/memo_text.h"
#include "model/record_pass.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Cap on Build's token stack, counting its bottom end entry; reaching it makes Build return 3.
constexpr int kMaxPending = 30;
// Cap on tree nodes (leaves, conditions and and/or joins together); Tree::Add refuses more and
// Build then returns 3.
constexpr int kMaxNodes = 100;

// The enumerator order is the row and column order of kActions, so a class indexes the table
// directly.
enum TokenClass { kClsEnd, kClsOpen, kClsClose, kClsAnd, kClsOr, kClsOperator, kClsOperand, kClsBad };

// Parse actions.
enum Action { A_ACCEPT, A_PUSH, A_ERROR, A_POPB, A_REDUCE };
// Row is the class on top of the stack, column the incoming token. With or on top an incoming and
// is pushed, while with and on top an incoming or reduces it first, so and binds tighter than or.
// An equal class reduces, grouping from the left. The ')' row is all errors because ')' is never
// pushed. After a comparison only operands may follow. An operand on top reduces before anything,
// even another operand.
const Action kActions[7][7] = {
    //            end       (        )        and      or       op       operand
    /* end */ {A_ACCEPT, A_PUSH, A_ERROR, A_PUSH, A_PUSH, A_PUSH, A_PUSH},
    /* (   */ {A_ERROR, A_PUSH, A_POPB, A_PUSH, A_PUSH, A_PUSH, A_PUSH},
    /* )   */ {A_ERROR, A_ERROR, A_ERROR, A_ERROR, A_ERROR, A_ERROR, A_ERROR},
    /* and */ {A_REDUCE, A_PUSH, A_REDUCE, A_REDUCE, A_REDUCE, A_PUSH, A_PUSH},
    /* or  */ {A_REDUCE, A_PUSH, A_REDUCE, A_PUSH, A_REDUCE, A_PUSH, A_PUSH},
    /* op  */ {A_REDUCE, A_ERROR, A_REDUCE, A_REDUCE, A_REDUCE, A_ERROR, A_PUSH},
    /* opd */ {A_REDUCE, A_ERROR, A_REDUCE, A_REDUCE, A_REDUCE, A_REDUCE, A_REDUCE},
};

// Bytes matching no class give kClsBad, which makes Build return 2.
TokenClass ClassOf(uint8_t b) {
  if (b == kCondEnd) return kClsEnd;
  if (b == kCondOpen) return kClsOpen;
  if (b == kCondClose) return kClsClose;
  if (b == kCondAnd) return kClsAnd;
  if (b == kCondOr) return kClsOr;
  if (IsConditionComparison(b)) return kClsOperator;
  if (IsConditionOperand(b)) return kClsOperand;
  return kClsBad;
}

// An operand leaf chains the following operands through next; a condition node's first is its
// field leaf, whose next chain holds the condition's values; an and/or node's first is its first
// child.
struct Node {
  TokenClass cls;
  const uint8_t* token;
  size_t size;
  int first = -1;  // first child
  int next = -1;   // next sibling
};

struct Tree {
  std::vector<Node> nodes;
  // Returns the new node's index, or -1 once kMaxNodes nodes exist. first and next start at -1
  // (none).
  int Add(TokenClass cls, const uint8_t* token, size_t size) {
    if (nodes.size() >= static_cast<size_t>(kMaxNodes)) return -1;
    nodes.push_back(Node{cls, token, size});
    return static_cast<int>(nodes.size()) - 1;
  }
  // Walks head's sibling chain to its end, so the cost grows with the chain's length.
  void AppendSibling(int head, int n) {
    while (nodes[head].next >= 0) head = nodes[head].next;
    nodes[head].next = n;
  }
};

// Writes a node (prefix order) into out (null: only counts); false when a
// child length does not fit in 15 bits.
bool WriteNode(const Tree& t, int i, std::vector<uint8_t>* out, size_t* total) {
  // Operands are copied byte for byte and carry no length of their own.
  const Node& n = t.nodes[i];
  if (n.cls == kClsOperand) {
    if (out) out->insert(out->end(), n.token, n.token + n.size);
    *total += n.size;
    return true;
  }
  const uint8_t op = n.token[0];
  const bool withLength = HasConditionLength(op);
  // The children are measured first, without output, so the length written before them is known.
  size_t childBytes = 0;
  for (int c = n.first; c >= 0; c = t.nodes[c].next)
    if (!WriteNode(t, c, nullptr, &childBytes)) return false;
  // The header's 15-bit limit: a larger child total fails the whole build, and Build returns 3.
  if (childBytes > kCondMaxLength) return false;
  if (out) {
    out->push_back(op);
    if (withLength) {
      uint8_t length[2];
      // PutConditionLength returns how many of the two bytes it used, and only those are appended.
      out->insert(out->end(), length, length + PutConditionLength(length, childBytes));
    }
    // The sizes were already checked by the counting pass, so this pass's count is discarded.
    size_t ignored = 0;
    for (int c = n.first; c >= 0; c = t.nodes[c].next) WriteNode(t, c, out, &ignored);
  }
  *total += 1 + (withLength ? ConditionLengthBytes(childBytes) : 0) + childBytes;
  return true;
}

// Returns 0 with out holding the prefix code and a closing kCondEnd, 2 for a malformed condition
// code, 3 when kMaxPending or kMaxNodes is reached or a length does not fit.
int Build(const uint8_t* code, size_t length, std::vector<uint8_t>* out) {
  struct Entry {
    TokenClass cls;
    const uint8_t* token;
    size_t size;
  };
  // The parser's pending tokens; the bottom kClsEnd entry lets an end of input meet an end and
  // accept.
  std::vector<Entry> stack;
  stack.push_back(Entry{kClsEnd, nullptr, 0});
  // Roots of the subtrees built so far; one must remain when the input is accepted.
  std::vector<int> nodeStack;
  Tree tree;
  const uint8_t* p = code;
  const uint8_t* end = code + length;
  for (;;) {
    while (p < end && *p == kCondEndMark) ++p;
    const uint8_t* token = p;
    size_t size;
    TokenClass cls;
    if (p >= end) {
      cls = kClsEnd;  // a code without its 0 ends where its length ends
      size = 0;
    } else {
      cls = ClassOf(*p);
      if (cls == kClsBad) return 2;
      // Zero means the token runs past the code or cannot be sized.
      size = ConditionTokenSize(p, end);
      if (size == 0) return 2;
    }
    // The top entry's class selects the row, so the same incoming token can take several steps.
    const Action a = kActions[stack.back().cls][cls];
    switch (a) {
      case A_ERROR:
        return 2;
      case A_ACCEPT:
        // Accepted only when exactly one tree remains, for instance one condition or one and/or
        // join of them.
        if (nodeStack.size() != 1) return 2;
        {
          size_t total = 0;
          // The first WriteNode only counts and checks the 15-bit lengths, so out is left
          // untouched when the code is too long.
          if (!WriteNode(tree, nodeStack[0], nullptr, &total)) return 3;
          out->clear();
          out->reserve(total + 1);
          WriteNode(tree, nodeStack[0], out, &total);
          out->push_back(kCondEnd);
        }
        return 0;
      case A_PUSH:
        if (stack.size() >= static_cast<size_t>(kMaxPending)) return 3;
        stack.push_back(Entry{cls, token, size});
        // Only a push or a parenthesis drop consumes the token; a reduction leaves p in place so
        // the token is met again against the new top.
        p += size;
        break;
      case A_POPB:
        // The '(' is dropped and ')' consumed; the enclosed subtree stays on nodeStack, so
        // parentheses leave no node.
        stack.pop_back();
        p += size;
        break;
      case A_REDUCE: {
        const Entry e = stack.back();
        stack.pop_back();
        // A reduced operand joins the operand chain on top, so a field and its values become one
        // chain headed by the field.
        if (e.cls == kClsOperand) {
          const int leaf = tree.Add(kClsOperand, e.token, e.size);
          if (leaf < 0) return 3;
          if (!nodeStack.empty() && tree.nodes[nodeStack.back()].cls == kClsOperand)
            tree.AppendSibling(nodeStack.back(), leaf);
          else
            nodeStack.push_back(leaf);
        } else if (e.cls == kClsOperator) {
          // A condition starts with its field.
          if (nodeStack.empty() || tree.nodes[nodeStack.back()].cls != kClsOperand ||
              tree.nodes[nodeStack.back()].token[0] != kCondField)
            return 2;
          // The comparison takes the field's chain as its children and replaces it on nodeStack,
          // giving prefix form: op, field, values.
          const int n = tree.Add(kClsOperator, e.token, e.size);
          if (n < 0) return 3;
          tree.nodes[n].first = nodeStack.back();
          nodeStack.back() = n;
        } else {  // and, or
          // An and/or needs two built subtrees; the top is the right side because it was reduced
          // last.
          if (nodeStack.size() < 2) return 2;
          const int right = nodeStack.back();
          nodeStack.pop_back();
          const int left = nodeStack.back();
          nodeStack.pop_back();
          // A bare operand chain was never turned into a condition by a comparison, so joining it
          // is an error.
          if (tree.nodes[left].cls == kClsOperand || tree.nodes[right].cls == kClsOperand) return 2;
          int joined;
          // Same-kind joins are flattened: reducing "a and b" gives one and node, and a later "and
          // c" appends c to it rather than nesting, so it writes as one and with three children.
          if (tree.nodes[left].cls == e.cls) {
            tree.AppendSibling(tree.nodes[left].first, right);
            joined = left;
          } else if (tree.nodes[right].cls == e.cls) {
            // The right side is already this kind of join, so left is put in front of its children
            // and the order left, right is kept.
            tree.nodes[left].next = tree.nodes[right].first;
            tree.nodes[right].first = left;
            joined = right;
          } else {
            // Otherwise a new join node gets left and then right as its two children.
            joined = tree.Add(e.cls, e.token, e.size);
            if (joined < 0) return 3;
            tree.nodes[joined].first = left;
            tree.nodes[left].next = right;
          }
          nodeStack.push_back(joined);
        }
        break;
      }
    }
  }
}

// ---- Evaluation

int g_todayYear = 0, g_todayMonth = 0, g_todayDay = 0;

// Dates, date-times and times share the 12-byte layout: a 4-byte day, then an 8-byte time at
// offset 4.
bool IsDateKind(uint32_t kind) { return (kind & (kFieldDate | kFieldDateTime | kFieldTime)) != 0; }

// The value is null: the fetched null bit, a calculation flagged missing or
// in error or a total in error (as SQL's NULL, it satisfies no comparison),
// or the null marker of its kind.
bool IsNullField(const FieldDef* f) {
  // A missing value buffer counts as null for every kind.
  if (f->value == nullptr) return true;
  if (f->totalFlags & kTotalNullValue) return true;
  if ((f->flags & kFieldCalculation) && (f->valueStatus & kValueFlagNull)) return true;
  // The low three status bits of a total mark it in error, which counts as null.
  if (IsTotal(f) && (f->valueStatus & 7)) return true;
  const uint32_t kind = FieldKind(f);
  if (kind & kFieldNumeric) return IsNullNumber(GetF64(f->value));
  if (kind & kFieldDate) return GetU32(f->value) == EmptyDate;
  // A date-time is null only when both its day and its time are empty.
  if (kind & kFieldDateTime) return GetU32(f->value) == EmptyDate && IsNullNumber(GetF64(f->value + 4));
  if (kind & kFieldTime) return IsNullNumber(GetF64(f->value + 4));
  return false;
}

// Previous-value fields, total-related fields and totals themselves count; EvaluateCondition lets
// such conditions hold when totalsAsTrue is set.
bool InvolvesTotals(const FieldDef* f) {
  return (f->flags & (kFieldPreviousRelated | kFieldTotalRelated)) || (f->totalFlags & kTotalIsTotal);
}

// A field's text with pads made blanks and trailing blanks cut.
std::string FieldText(CKmComposite* m, const FieldDef* f) {
  if (f->value == nullptr) return std::string();
  // A memo field's value buffer is kMemoValueBytes wide; other fields take the model's field
  // width.
  const size_t width = (f->flags & kFieldMemo) ? kMemoValueBytes : m->GetFieldWidth(f);
  const void* nul = std::memchr(f->value, 0, width);
  // The text stops at the first NUL within the width, or runs the full width when there is none.
  const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - f->value) : width;
  std::string s(reinterpret_cast<const char*>(f->value), n);
  return s;
}

// Pad characters (SpaceDotChar) become blanks and trailing blanks are cut, so "ab" followed by
// pads gives "ab" and text of only pads gives "".
std::string Tidy(CKmComposite* m, std::string s) {
  PadCharsToBlanks(&s, static_cast<uint32_t>(m->SpaceDotChar));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Only kind 0 (plain text) qualifies; memo fields are excluded.
bool EmptyItemMatchesMissing(const FieldDef* f) { return FieldKind(f) == 0 && !(f->flags & kFieldMemo); }

bool IsEmptyTextItem(CKmComposite* m, const uint8_t* t) {
  // Only text tokens qualify; a number or date item is never an empty text item.
  if (*t != kCondText && *t != kCondText2) return false;
  return Tidy(m, ConditionText(t)).empty();
}

bool IsEmptyTextValue(CKmComposite* m, const FieldDef* f) {
  if (f->value == nullptr || !EmptyItemMatchesMissing(f)) return false;
  // Calculations flagged missing and totals in error are null rather than empty text, so they are
  // excluded here.
  if ((f->flags & kFieldCalculation) && (f->valueStatus & kValueFlagNull)) return false;
  if (IsTotal(f) && (f->valueStatus & 7)) return false;
  return Tidy(m, FieldText(m, f)).empty();
}

void FoldToFieldForm(const FieldDef* f, char* text, size_t length) {
  // Only A-Z are folded; other bytes, including multi-byte UTF-8 characters, are left as they are.
  if (!f->smallLettersText) return;
  for (size_t i = 0; i < length && text[i] != 0; ++i)
    if (text[i] >= 'A' && text[i] <= 'Z') text[i] = static_cast<char>(text[i] - 'A' + 'a');
}

void FoldToFieldForm(const FieldDef* f, std::string* text) { FoldToFieldForm(f, &(*text)[0], text->size()); }

namespace {

// The model's optional callback; when it returns nonzero, nulls are compared as values instead of
// failing every comparison.
bool NetWareNullsCompare(CKmComposite* m) { return m->nullsCompareAsValues != nullptr && m->nullsCompareAsValues(m); }

// An operand token as a value buffer for the field's kind; text operands in text.
struct Operand {
  // Room for the largest typed value, the 12-byte day and time layout; unused bytes stay zero.
  uint8_t bytes[16] = {};
  std::string text;
  const FieldDef* field = nullptr;  // a field operand
};

Operand ReadOperand(CKmComposite* m, const uint8_t* tok) {
  Operand o;
  const double nullNumber = GetNullNumber();
  switch (tok[0]) {
    case kCondField: {
      o.field = m->GetFieldAt(ConditionFieldNumber(tok));
      // A missing field or value buffer leaves the operand empty: zero bytes and empty text.
      if (o.field != nullptr && o.field->value != nullptr) {
        const uint32_t kind = FieldKind(o.field);
        // Text and memo fields are read as text; other kinds copy 12 bytes for date kinds, 1 for
        // logicals and 8 for numbers.
        if (kind == 0 || (o.field->flags & kFieldMemo)) o.text = FieldText(m, o.field);
        else std::memcpy(o.bytes, o.field->value, IsDateKind(kind) ? 12 : (kind & kFieldLogical) ? 1 : 8);
      }
      break;
    }
    case kCondText:
    case kCondText2:
      o.text = ConditionText(tok);
      break;
    case kCondNumber:
      PutF64(o.bytes, ConditionNumber(tok));
      break;
    case kCondDate:
      PutU32(o.bytes, ConditionDay(tok));
      // A plain date operand carries the null time in the date-time layout.
      PutF64(o.bytes + 4, nullNumber);
      break;
    case kCondLogical:
      o.bytes[0] = ConditionLogical(tok);
      break;
    case kCondDateTime:
      PutU32(o.bytes, ConditionDay(tok));
      PutF64(o.bytes + 4, ConditionDateTimeTime(tok));
      break;
    case kCondTime:
      // A time operand sets only the time at offset 4; its day bytes stay zero.
      PutF64(o.bytes + 4, ConditionNumber(tok));
      break;
  }
  return o;
}

MemoReader* MemoReaderOf(CKmComposite* m, const FieldDef* f) {
  // Memo fields are matched through a memo reader only during a record pass, when a
  // RecordPassState is attached.
  if (!(f->flags & kFieldMemo) || m->FindAttachment<RecordPassState>() == nullptr) return nullptr;
  return PassMemoReader(m, const_cast<FieldDef*>(f));
}

int CompareFieldTo(CKmComposite* m, const FieldDef* f, const Operand& o) {
  const uint32_t kind = FieldKind(f);
  if (kind == 0 || (f->flags & kFieldMemo)) {
    const std::string a = Tidy(m, FieldText(m, f));
    std::string b = Tidy(m, o.text);
    // Only constant operands are folded to the field's form; a field operand's text is taken as it
    // stands.
    if (o.field == nullptr) FoldToFieldForm(f, &b);
    return CompareTextWithModel(m, a.c_str(), b.c_str());
  }
  // The field's kind flags choose the comparison, and the operand bytes are read in the same
  // layout.
  return CompareTypedValues(m, f->value, o.bytes, f->flags);
}

int EvaluateNode(CKmComposite* m, const uint8_t*& p, int totalsAsTrue);

// The operand tokens of one condition; short lists stay off the heap.
class OperandList {
 public:
  void push_back(const uint8_t* t) {
    // The first kInline tokens go in the fixed array and later ones in more_, so operator[] splits
    // at kInline the same way.
    if (n_ < kInline) inline_[n_] = t;
    else more_.push_back(t);
    ++n_;
  }
  size_t size() const { return n_; }
  bool empty() const { return n_ == 0; }
  const uint8_t* operator[](size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
  template <typename Fn>
  bool Any(Fn fn) const {
    for (size_t i = 0; i < n_; ++i)
      if (fn((*this)[i])) return true;
    return false;
  }

 private:
  static constexpr size_t kInline = 16;
  const uint8_t* inline_[kInline];
  std::vector<const uint8_t*> more_;
  size_t n_ = 0;
};

// Returns 1 when the condition holds, else 0; p always ends at end, whatever the result.
int EvaluateCondition(CKmComposite* m, uint8_t op, const uint8_t*& p, const uint8_t* end, int totalsAsTrue) {
  // p is at the field token; end is past the node.
  const FieldDef* f = m->GetFieldAt(ConditionFieldNumber(p));
  p += kCondFieldSize;
  OperandList operands;
  for (const uint8_t* q = p; q < end;) {
    operands.push_back(q);
    const size_t n = ConditionTokenSize(q, end);
    // A token that cannot be sized ends the list; the tokens taken so far still count.
    if (n == 0) break;
    q += n;
  }
  p = end;
  // A field number naming no field makes the condition fail.
  if (f == nullptr) return 0;
  bool totals = InvolvesTotals(f);
  // Only for opcodes up to kCondLessEqual is a first operand that is a field also checked for
  // totals.
  if (op <= kCondLessEqual && !operands.empty() && operands[0][0] == kCondField) {
    const FieldDef* g = m->GetFieldAt(ConditionFieldNumber(operands[0]));
    if (g != nullptr && InvolvesTotals(g)) totals = true;
  }
  // With totalsAsTrue, conditions touching totals hold without reading any value.
  if (totals && totalsAsTrue) return 1;
  if (op == kCondIsNull || op == kCondIsNotNull) {
    const bool empty = IsNullField(f) || IsEmptyTextValue(m, f);
    // IsNull holds for null values and for empty text, so a text of blanks counts as null here.
    return (op == kCondIsNull) == empty ? 1 : 0;
  }
  // A missing text is the empty text to an empty item of an equality or a list.
  const bool emptyItem = (op == kCondEqual || op == kCondNotEqual || op == kCondOneOf || op == kCondNoneOf) &&
                         operands.Any([&](const uint8_t* t) { return IsEmptyTextItem(m, t); });
  // A null field or operand field satisfies no comparison (the database's rule).
  if (!NetWareNullsCompare(m)) {
    // A null field fails unless the condition has an empty text item and the field itself reads as
    // empty text.
    if (IsNullField(f) && !(emptyItem && IsEmptyTextValue(m, f))) return 0;
    // A field operand that is missing or null fails the condition as well.
    if (operands.Any([&](const uint8_t* t) {
          if (t[0] != kCondField) return false;
          const FieldDef* g = m->GetFieldAt(ConditionFieldNumber(t));
          return g == nullptr || IsNullField(g);
        }))
      return 0;
  }
  // Every remaining test needs at least one operand.
  if (operands.empty()) return 0;
  switch (op) {
    case kCondBetween:
    case kCondNotBetween: {
      // Between takes the low bound, then the high bound; the high comparison is made only when
      // the field is at or above the low one.
      if (operands.size() < 2) return 0;
      const int r = CompareFieldTo(m, f, ReadOperand(m, operands[0]));
      int r2 = 0;
      if (r >= 0) r2 = CompareFieldTo(m, f, ReadOperand(m, operands[1]));
      const bool inside = r >= 0 && r2 <= 0;
      return (op == kCondBetween) == inside ? 1 : 0;
    }
    case kCondOneOf:
    case kCondNoneOf: {
      // A memo field compares each item against its whole text through its reader, without
      // wildcards; other fields compare item by item.
      MemoReader* memo = MemoReaderOf(m, f);
      const bool found = operands.Any([&](const uint8_t* t) {
        if (memo != nullptr) return MatchCondition(m, ReadOperand(m, t).text.c_str(), *memo, 0) != 0;
        return CompareFieldTo(m, f, ReadOperand(m, t)) == 0;
      });
      return (op == kCondOneOf) == found ? 1 : 0;
    }
    case kCondLike:
    case kCondNotLike: {
      // Only the first operand is the pattern; any others are ignored.
      const Operand o = ReadOperand(m, operands[0]);
      // A memo field is matched through its reader with wildcards, so a leading wildcard slides
      // over the whole memo.
      if (MemoReader* memo = MemoReaderOf(m, f)) {
        const bool match = MatchCondition(m, o.text.c_str(), *memo, 1) != 0;
        return (op == kCondLike) == match ? 1 : 0;
      }
      std::string pattern = Tidy(m, o.text);
      // The pattern is folded like the field's values unless it comes from another field.
      if (o.field == nullptr) FoldToFieldForm(f, &pattern);
      const std::string value = Tidy(m, FieldText(m, f));
      const bool match = MatchWildcard(pattern.c_str(), value.c_str()) != 0;
      return (op == kCondLike) == match ? 1 : 0;
    }
    default: {
      const int r = CompareFieldTo(m, f, ReadOperand(m, operands[0]));
      switch (op) {
        // Each comparison yields a bool, returned as 1 or 0.
        case kCondEqual: return r == 0;
        case kCondNotEqual: return r != 0;
        case kCondGreater: return r > 0;
        case kCondGreaterEqual: return r >= 0;
        case kCondLess: return r < 0;
        case kCondLessEqual: return r <= 0;
      }
      // An unknown comparison opcode makes the condition fail.
      return 0;
    }
  }
}

// The extent of a condition node without a length: its field and operands.
const uint8_t* ConditionEnd(const uint8_t* p) {
  // Skips the field token, then takes operand tokens until a byte that does not start one.
  p += kCondFieldSize;
  for (;;) {
    const uint8_t b = *p;
    if (!IsConditionOperand(b)) return p;
    // The generated code is trusted; the bound only has to hold any token.
    const size_t n =
        ConditionTokenSize(p, p + kCondLongestFixedToken + 1 + std::strlen(reinterpret_cast<const char*>(p)));
    if (n == 0) return p;
    p += n;
  }
}

int EvaluateNode(CKmComposite* m, const uint8_t*& p, int totalsAsTrue) {
  // Reads the opcode and leaves p on what follows it: a length for and, or and the list tests,
  // else the field token.
  const uint8_t op = *p++;
  if (op == kCondAnd || op == kCondOr) {
    const size_t len = ReadConditionLength(p);
    const uint8_t* end = p + len;
    // An and with no children holds and an or with none fails; each child's result replaces value,
    // so a mixed sequence ends on the deciding child.
    int value = op == kCondAnd ? 1 : 0;
    while (p < end) {
      value = EvaluateNode(m, p, totalsAsTrue);
      // Short-circuit: the first false child ends an and, the first true child ends an or.
      if ((op == kCondAnd && !value) || (op == kCondOr && value)) break;
    }
    // The skip length moves p past any children left unevaluated.
    p = end;
    return value;
  }
  if (op == kCondOneOf || op == kCondNoneOf) {
    const size_t len = ReadConditionLength(p);
    const uint8_t* end = p + len;
    return EvaluateCondition(m, op, p, end, totalsAsTrue);
  }
  // Other comparisons carry no length, so ConditionEnd finds their extent by scanning the operand
  // tokens after the field.
  if (IsConditionComparison(op) && *p == kCondField) {
    const uint8_t* end = ConditionEnd(p);
    return EvaluateCondition(m, op, p, end, totalsAsTrue);
  }
  // Any other opcode yields 0, and p has moved past that one byte only.
  return 0;
}

}  // namespace

int RebuildConditionCode(CKmComposite* m) {
  // The old code is freed first, so after a failed build the model has no compiled filter and
  // FilterRejects passes every record.
  FreeFilterCode(m);
  std::vector<uint8_t> out;
  // A missing, zero-length or zero-led condition compiles to a lone kCondEnd, which FilterRejects
  // treats as no filter.
  if (m->conditionCode == nullptr || m->conditionLength == 0 || m->conditionCode[0] == 0) {
    out.push_back(kCondEnd);
  } else {
    const int r = Build(m->conditionCode, m->conditionLength, &out);
    if (r != 0) return r;
  }
  // The compiled code goes into a zeroed heap block that compiledFilter then owns.
  uint8_t* block = static_cast<uint8_t*>(HeapAllocZero(0, static_cast<DWORD>(out.size())));
  if (block == nullptr) return 1;
  std::memcpy(block, out.data(), out.size());
  m->compiledFilter.reset(block);
  return 0;
}

void FreeFilterCode(CKmComposite* m) { m->compiledFilter.reset(); }

int FilterRejects(CKmComposite* m, const uint8_t* code, int totalsAsTrue) {
  // No code, or code that is only kCondEnd, passes every record.
  if (code == nullptr || code[0] == kCondEnd) return 0;
  const uint8_t* p = code;
  return EvaluateNode(m, p, totalsAsTrue) ? 0 : 1;
}

int CompareNumbers(CKmComposite* m, double a, double b) {
  const int r = CompareNumbersWithTolerance(m, a, b);
  // Whatever the size of the tolerance comparison's result, only its sign is kept.
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void SetFilterToday(int year, int month, int day) {
  // A year of 0 makes CompareDateToPattern read today from the system clock instead.
  g_todayYear = year;
  g_todayMonth = month;
  g_todayDay = day;
}

int CompareDateToPattern(uint32_t day, uint32_t pattern) {
  // Year 32767, month 255 and day 255 mean today's part; 32766, 254 and 254 mean any, which any
  // records as bits 4, 2 and 1.
  int y = static_cast<int>((pattern >> 16) & 0x7FFF);
  int mo = static_cast<int>((pattern >> 8) & 0xFF);
  int d = static_cast<int>(pattern & 0xFF);
  int ty = g_todayYear, tm = g_todayMonth, td = g_todayDay;
  if (ty == 0) {
    DateParts today;
    GetToday(today);
    ty = today.year;
    tm = today.month;
    td = today.day;
  }
  int any = 0;
  if (y == 32767) y = ty;
  else if (y == 32766) any |= 4;
  if (mo == 255) mo = tm;
  else if (mo == 254) any |= 2;
  if (d == 255) d = td;
  else if (d == 254) any |= 1;
  // A fixed year below 1600 is taken as an offset from 1600: year 50 means 1650.
  if (!(any & 4) && y < 1600) y += 1600;
  DateParts parts;
  // A day the calendar cannot convert compares as lower.
  if (JulianToYMD(static_cast<DayNumber>(day), parts) != 0) return -1;
  // Parts compare from year down to day, skipping those marked any. For a pattern of any year,
  // today's month (say 6) and day 1, the first of June of any year gives 0, a day in May gives -1
  // and a day in July gives 1.
  if (!(any & 4) && parts.year != y) return parts.year < y ? -1 : 1;
  if (!(any & 2) && parts.month != mo) return parts.month < mo ? -1 : 1;
  if (!(any & 1) && parts.day != d) return parts.day < d ? -1 : 1;
  return 0;
}

int CompareTypedValues(CKmComposite* m, const uint8_t* a, const uint8_t* b, uint32_t flags) {
  const uint32_t kind = flags & kFieldKindMask;
  if (IsDateKind(kind)) {
    const uint32_t da = GetU32(a), db = GetU32(b);
    const double ta = GetF64(a + 4), tb = GetF64(b + 4);
    auto isNull = [&](uint32_t day, double t) {
      if (kind & kFieldDate) return day == EmptyDate;
      if (kind & kFieldDateTime) return day == EmptyDate && IsNullNumber(t);
      return IsNullNumber(t);
    };
    const bool na = isNull(da, ta), nb = isNull(db, tb);
    // Two nulls are equal and a null sorts before any value.
    if (na || nb) return na && nb ? 0 : (na ? -1 : 1);
    // Times compare only their time parts, within the model's tolerance.
    if (kind & kFieldTime) return CompareNumbers(m, ta, tb);
    // Only the second buffer is checked for a day pattern; the first is always read as a day.
    if (IsDatePattern(db)) {
      const int r = CompareDateToPattern(da, db);
      // A date-time matching the pattern is then ordered by its time part.
      if (r != 0 || !(kind & kFieldDateTime)) return r;
      return CompareNumbers(m, ta, tb);
    }
    // Signed days compared without a subtraction that could overflow.
    const int32_t sa = static_cast<int32_t>(da), sb = static_cast<int32_t>(db);
    if (sa != sb) return sa < sb ? -1 : 1;
    return (kind & kFieldDateTime) ? CompareNumbers(m, ta, tb) : 0;
  }
  // Logicals compare as the plain difference of their bytes, which is not limited to -1, 0 and 1.
  if (kind & kFieldLogical) return static_cast<int>(a[0]) - static_cast<int>(b[0]);
  if (kind & kFieldNumeric) return CompareNumbers(m, GetF64(a), GetF64(b));
  // Other kinds are read as NUL-terminated text and tidied before collation.
  std::string sa = Tidy(m, reinterpret_cast<const char*>(a));
  std::string sb = Tidy(m, reinterpret_cast<const char*>(b));
  return CompareTextWithModel(m, sa.c_str(), sb.c_str());
}

// ---- Walkers

// ---- Memo conditions

int CountEscapesBeforeLast(const char* text, size_t length) {
  // With no escape character set, or fewer than two characters, nothing is counted.
  const unsigned char esc = ActiveSortOrderTables().escapeChar;
  if (esc == 0 || length < 2) return 0;
  int n = 0;
  // Counts back from the byte before the last: with escape '\' and text "ab\\*" the count is 2, so
  // the '*' is not escaped; with "ab\*" it is 1 and the '*' is literal.
  for (size_t i = length - 1; i > 0 && static_cast<unsigned char>(text[i - 1]) == esc; --i) ++n;
  return n;
}

int MatchPattern(CKmComposite* m, const char* text, const char* pattern, int allowRest, int wildcards) {
  const SortOrderTables& t = ActiveSortOrderTables();
  const char* s = text;
  const char* p = pattern;
  // Both are walked by characters; the wildcards and the escape are ASCII.
  auto next = [](const char* q) { return q + utf8::CharBytes(q, q + strnlen(q, utf8::kMaxCharBytes)); };
  auto at = [](const char* q) {
    const char* e = q + strnlen(q, utf8::kMaxCharBytes);
    return utf8::Next(q, e);
  };
  while (*p != 0) {
    const unsigned char pc = static_cast<unsigned char>(*p);
    // A single wildcard needs one character of text and consumes exactly one character, whatever
    // its byte count.
    if (wildcards && (pc == '?' || pc == t.singleWildcard)) {
      if (*s == 0) return 0;
      s = next(s), ++p;
      continue;
    }
    // An escape followed by a character is skipped so that character is compared literally; a
    // trailing escape is compared as itself.
    if (wildcards && t.escapeChar != 0 && pc == t.escapeChar && p[1] != 0) ++p;
    // The pattern still has characters but the text has ended, so there is no match.
    if (*s == 0) return 0;
    // IdenticalCompare compares code points, case-folded only when CompareCaseCombined is set;
    // otherwise the collation callback compares and advances both pointers and returns nonzero on
    // a mismatch.
    if (m->IdenticalCompare) {
      const uint32_t a = at(s), b = at(p);
      const bool same = a == b || (m->CompareCaseCombined && utf8::ToLower(a) == utf8::ToLower(b));
      if (!same) return 0;
      s = next(s), p = next(p);
    } else if (CompareCallbacks.CompareFirstChar(&s, &p) != 0) {
      return 0;
    }
  }
  // When the pattern has ended, the text must have ended too unless allowRest accepts the rest.
  return *s == 0 || allowRest ? 1 : 0;
}

namespace {
// The memo reader holds the record's text only, so the previous record's
// memo matches as the current one does.
int MatchLongText(CKmComposite* m, const char* pattern, FieldDef* memo, bool /*previous*/) {
  // A field that is not a memo, or no record pass in progress, gives no reader and so no match.
  MemoReader* reader = memo != nullptr ? MemoReaderOf(m, memo) : nullptr;
  return reader != nullptr && MatchCondition(m, pattern, *reader, 1) != 0 ? 1 : 0;
}
}  // namespace

void InstallLongTextMatch(CKmComposite* model) {
  // With this installed, LIKE on a long-text field is matched through its memo reader with
  // wildcards.
  if (model != nullptr) model->matchLongText = MatchLongText;
}

int MatchCondition(CKmComposite* m, const char* pattern, MemoReader& reader, int wildcards) {
  RecordPassState* st = GetRecordPassState(m);
  // kMemoFromStart rewinds the reader and refills the window from the text's beginning.
  if (ReadMemoText(reader, nullptr, kMemoFromStart) != 0) {
    // The message is shown once per pass; later read failures just fail the match.
    if (!st->memoErrorShown) {
      st->memoErrorShown = 1;
      // Shows the last engine error's text, or that of 3169 when none is recorded.
      ShowPassMessage(m->GetEngineErrorText(m->lastEngineError != 0 ? m->lastEngineError : 3169));
    }
    return 0;
  }
  // An empty pattern matches only an empty memo.
  if (pattern == nullptr || pattern[0] == 0) return reader.length == 0 ? 1 : 0;
  std::string pat = pattern;
  PadCharsToBlanks(&pat, static_cast<uint32_t>(m->SpaceDotChar));
  // Without wildcards the whole window must equal the pattern, so text beyond it fails.
  if (!wildcards) return MatchPattern(m, reader.text, pat.c_str(), 0, 0);
  const unsigned char multi = ActiveSortOrderTables().multiWildcard;
  auto isMulti = [&](char c) { return c == '*' || static_cast<unsigned char>(c) == multi; };
  bool floating = false, rest = false;
  // A leading multi-character wildcard makes the match floating: the pattern may begin at any
  // character.
  if (!pat.empty() && isMulti(pat.front())) {
    floating = true;
    pat.erase(0, 1);
  }
  // A trailing multi-character wildcard lets any rest follow, unless an odd number of escapes
  // before it makes it literal.
  if (!pat.empty() && isMulti(pat.back()) && CountEscapesBeforeLast(pat.c_str(), pat.size()) % 2 == 0) {
    rest = true;
    pat.pop_back();
  }
  // Anchored at the start of the text: a single attempt on the first window.
  if (!floating) return MatchPattern(m, reader.text, pat.c_str(), rest, 1);
  // A floating match moves the window on one character at a time (a
  // byte at a time, past the bytes that continue a character).
  for (;;) {
    if (MatchPattern(m, reader.text, pat.c_str(), rest, 1)) return 1;
    do {
      // Every character has been tried as a start without a match.
      if (reader.length == 0) return 0;
      // A window shorter than kMemoWindow means the whole rest of the text is in it, so dropping
      // the first byte is enough.
      if (reader.length < kMemoWindow) {
        // The text has ended: the window only shrinks from the front.
        std::memmove(reader.text, reader.text + 1, reader.length);
        --reader.length;
      } else if (ReadMemoText(reader, nullptr, 1) != 0) {
        return 0;
      }
    } while (reader.length > 0 && !utf8::IsCharStart(static_cast<unsigned char>(reader.text[0])));
  }
}
