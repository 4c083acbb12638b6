/*
 * Builds the fixed table of built-in expression functions at compile time from a list of rows.
 * Each row gives a slot, a name, a result type and an argument list. Slots that are not listed are
 * marked free, and the last slot stays zero to end name searches. Handlers are installed later by
 * name through SetBuiltinHandlers, which also fills the unnamed variants that share a named slot's
 * handlers. MissingBuiltinHandlers reports the listed slots still lacking a handler. Lookups by
 * slot, by exact name, or by a prefix of at least four characters all scan this one table.
 */
#include "expr/builtin_table.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "expr/type_eval.h"
#include "foundation/text_helpers.h"

namespace {

// Marks "no slot" both for a row's handlersOf and for a name search that found nothing.
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

// Argument lists: count byte, then one type byte per argument, in 4-byte steps.
const uint8_t kArgs0[] = {2, kArgNumber, kArgNumber, 0};
const uint8_t kArgs1[] = {1, kArgNumber, 0, 0};
// The last argument of a three-argument list is optional here, so the list fills exactly one
// 4-byte step.
const uint8_t kArgs2[] = {3, kArgString, kArgString, kArgNumber | kArgOptional};
const uint8_t kArgs3[] = {1, kArgString, 0, 0};
const uint8_t kArgs4[] = {3, kArgString, kArgNumber, kArgNumber | kArgOptional};
const uint8_t kArgs5[] = {3, kArgNumber, kArgNumber | kArgOptional, kArgNumber | kArgOptional};
// Count 1 with kArgNone as the single type byte.
const uint8_t kArgs6[] = {1, kArgNone, 0, 0};
const uint8_t kArgs7[] = {1, kArgDate, 0, 0};
const uint8_t kArgs8[] = {2, kArgDate, kArgNumber | kArgOptional, 0};
const uint8_t kArgs9[] = {2, kArgString, kArgNumber, 0};
// Four arguments overflow the first 4-byte step, so the list is padded to 8 bytes.
const uint8_t kArgs10[] = {4, kArgString, kArgNumber, kArgNumber, kArgString, 0, 0, 0};
const uint8_t kArgs11[] = {2, kArgDate, kArgNumber, 0};
const uint8_t kArgs12[] = {2, kArgDate, kArgDate, 0};
// The third type is kArgSame, not a concrete type.
const uint8_t kArgs13[] = {3, kArgValue, kArgValue, kArgSame};
const uint8_t kArgs14[] = {3, kArgAny, kArgSame, kArgSame};
// The count byte is a marker: BuiltinArgType returns the one type that follows for every argument
// index.
const uint8_t kArgs15[] = {kArgCountRepeat, kArgAny, 0, 0};
const uint8_t kArgs16[] = {2, kArgString, kArgString, 0};
const uint8_t kArgs17[] = {2, kArgAny, kArgString, 0};
const uint8_t kArgs18[] = {2, kArgString, kArgString | kArgOptional, 0};
// The count byte is a marker with no types after it: BuiltinArgType gives 0 for every index.
const uint8_t kArgs19[] = {kArgCountCase, 0, 0, 0};
const uint8_t kArgs20[] = {1, kArgAny, 0, 0};
const uint8_t kArgs21[] = {3, kArgString, kArgNumber, kArgString | kArgOptional};
const uint8_t kArgs22[] = {1, kArgField, 0, 0};
const uint8_t kArgs23[] = {4, kArgString, kArgString, kArgNumber, kArgNumber | kArgOptional, 0, 0, 0};
const uint8_t kArgs24[] = {4, kArgString, kArgString, kArgString, kArgNumber | kArgOptional, 0, 0, 0};
const uint8_t kArgs25[] = {2, kArgString, kArgText, 0};
const uint8_t kArgs26[] = {3, kArgString, kArgString, kArgString};
const uint8_t kArgs27[] = {1, kArgValue, 0, 0};
const uint8_t kArgs28[] = {1, kArgNumber | kArgOptional, 0, 0};
const uint8_t kArgs29[] = {3, kArgDate, kArgNumber, kArgNumber};
const uint8_t kArgs30[] = {3, kArgInterval, kArgNumber, kArgDateTime};
const uint8_t kArgs31[] = {3, kArgInterval, kArgDateTime, kArgDateTime};
const uint8_t kArgs32[] = {1, kArgDateTime, 0, 0};
const uint8_t kArgs33[] = {2, kArgInterval, kArgDateTime, 0};
const uint8_t kArgs34[] = {1, kArgTime, 0, 0};
const uint8_t kArgs35[] = {2, kArgString, kArgTimeLayout | kArgOptional, 0};
const uint8_t kArgs36[] = {2, kArgNumber, kArgTimeLayout | kArgOptional, 0};

// One row per function: its slot (where compiled code and stored reports
// find it) beside its name. Slots not listed are free; the texts are derived
// from the slot (BuiltinSyntaxTextId, BuiltinDescriptionId).
struct BuiltinRow {
  // The index into BuiltinFunctionTable. RowsAscend requires rows to list slots in strictly rising
  // order.
  uint32_t slot;
  const char* name;
  // Copied unchanged into the record's result type.
  uint8_t resultType;
  const uint8_t* argumentList;
  BuiltinTypeFn initialType = nullptr;  // before the handlers are installed
  uint32_t handlersOf = kNoSlot;         // an unnamed variant: the slot whose handlers it shares
};

// Slots 123 and 124 have empty names, so name searches never find them. They take their handlers
// from the slot kSlotDteAdd names.
constexpr BuiltinRow kBuiltinRows[] = {
    {0, "MIN", kResultNumber, kArgs0},
    {1, "MAX", kResultNumber, kArgs0},
    {2, "EXP", kResultNumber, kArgs1},
    {3, "INT", kResultNumber, kArgs1},
    {4, "LOG", kResultNumber, kArgs1, DefaultTypeHandler},
    {5, "ROUND", kResultNumber, kArgs0},
    {6, "SQRT", kResultNumber, kArgs1, DefaultTypeHandler},
    {7, "AT", kResultNumber, kArgs2},
    {8, "LEN", kResultNumber, kArgs3},
    {9, "LOWER", kResultString, kArgs3, DefaultTypeHandler},
    {10, "UPPER", kResultString, kArgs3, DefaultTypeHandler},
    {11, "SPACE", kResultString, kArgs1},
    {12, "SUBSTR", kResultString, kArgs4},
    {13, "TRIM", kResultString, kArgs3, DefaultTypeHandler},
    {14, "ASC", kResultNumber, kArgs3},
    {15, "CHR", kResultString, kArgs1},
    {16, "STR", kResultString, kArgs5},
    {17, "VAL", kResultNumber, kArgs3},
    {18, "DATE", kResultDate, kArgs6},
    {19, "CDOW", kResultString, kArgs7},
    {20, "CMONTH", kResultString, kArgs7},
    {21, "CTOD", kResultDate, kArgs3},
    {22, "DAY", kResultNumber, kArgs7},
    {23, "DOW", kResultNumber, kArgs7},
    {24, "DTOC", kResultString, kArgs8},
    {25, "MONTH", kResultNumber, kArgs7},
    {26, "YEAR", kResultNumber, kArgs7},
    {27, "TIME", kResultString, kArgs6},
    {28, "PAGENO", kResultNumber, kArgs6},
    {29, "RECNO", kResultNumber, kArgs6},
    {30, "ISALPHA", kResultLogical, kArgs3},
    {31, "ISLOWER", kResultLogical, kArgs3},
    {32, "ISUPPER", kResultLogical, kArgs3},
    {33, "LTRIM", kResultString, kArgs3, DefaultTypeHandler},
    {34, "RTRIM", kResultString, kArgs3, DefaultTypeHandler},
    {35, "LEFT", kResultString, kArgs9},
    {36, "RIGHT", kResultString, kArgs9},
    {37, "REPLICATE", kResultString, kArgs9},
    {38, "STUFF", kResultString, kArgs10},
    {39, "ABS", kResultNumber, kArgs1},
    {40, "MOD", kResultNumber, kArgs0},
    {41, "ADDDAYS", kResultDate, kArgs11},
    {42, "ADDWKS", kResultDate, kArgs11},
    {43, "ADDMONS", kResultDate, kArgs11},
    {44, "ADDYRS", kResultDate, kArgs11},
    {45, "SUBDAYS", kResultDate, kArgs11},
    {46, "SUBWKS", kResultDate, kArgs11},
    {47, "SUBMONS", kResultDate, kArgs11},
    {48, "SUBYRS", kResultDate, kArgs11},
    {49, "DAYSBTWN", kResultNumber, kArgs12},
    {50, "WKSBTWN", kResultNumber, kArgs12},
    {51, "MONSBTWN", kResultNumber, kArgs12},
    {52, "YRSBTWN", kResultNumber, kArgs12},
    {53, "WEEK", kResultNumber, kArgs7},
    {54, "DQTR", kResultDate, kArgs7, DefaultTypeHandler},
    {55, "QTR", kResultNumber, kArgs7},
    {56, "IIF", kResultSame, kArgs13},
    {57, "INRANGE", kResultLogical, kArgs14},
    {58, "INLIST", kResultNumber, kArgs15},
    {59, "FLIP", kResultString, kArgs16},
    {60, "TRANSFORM", kResultString, kArgs17},
    {61, "CAPFIRST", kResultString, kArgs18},
    {62, "CASE", kResultSame, kArgs19},
    {63, "ERROR", kResultLogical, kArgs20},
    {64, "SOUNDEX", kResultString, kArgs18},
    {65, "WDCOUNT", kResultNumber, kArgs18},
    {66, "WORD", kResultString, kArgs21},
    {67, "SPELLNUM", kResultString, kArgs1},
    {68, "PREVIOUS", kResultSame, kArgs22, DefaultTypeHandler},
    {69, "COPY", kResultNumber, kArgs6},
    {70, "QUERY", kResultQuery, kArgs6},
    {71, "STRSEARCH", kResultNumber, kArgs23},
    {72, "STRCOUNT", kResultNumber, kArgs2},
    {73, "STRREP", kResultString, kArgs24},
    {83, "LIKE", kResultLogical, kArgs25},
    {84, "KMUNIN", kResultNumber, kArgs6},
    {90, "RIPARAM", kResultString, kArgs3},
    {104, "CDLL", kResultString, kArgs26},
    {105, "SQLEXP", kResultNumber, kArgs3},
    {106, "KM", kResultSame, kArgs27, DefaultTypeHandler},
    {107, "LIBNAME", kResultString, kArgs6},
    {108, "REPNAME", kResultString, kArgs28},
    {109, "UDFNAME", kResultString, kArgs6},
    {110, "HALF", kResultNumber, kArgs7},
    {111, "MONLEN", kResultNumber, kArgs7},
    {112, "AGED", kResultLogical, kArgs29},
    {113, "PAST", kResultLogical, kArgs8},
    {114, "FUTURE", kResultLogical, kArgs8},
    {115, "OVER", kResultLogical, kArgs11},
    {116, "NDOW", kResultDate, kArgs11},
    {117, "PDOW", kResultDate, kArgs11},
    {118, "ISNULL", kResultLogical, kArgs22},
    {119, "DTEADD", kResultDate, kArgs30},
    {120, "DTEDIFF", kResultNumber, kArgs31},
    {121, "TODATE", kResultDate, kArgs32},
    {122, "DTEPART", kResultNumber, kArgs33},
    {123, "", kResultDateTime, kArgs30, nullptr, kSlotDteAdd},
    {124, "", kResultTime, kArgs30, nullptr, kSlotDteAdd},
    {125, "TOTIME", kResultTime, kArgs32},
    {126, "DTTOC", kResultString, kArgs32},
    {127, "TTOC", kResultString, kArgs34},
    {129, "TTOS", kResultNumber, kArgs34},
    {130, "CTDT", kResultDateTime, kArgs3},
    {131, "CTOS", kResultNumber, kArgs35},
    {132, "CTOT", kResultTime, kArgs3},
    {133, "STOC", kResultString, kArgs36},
    {134, "PERCOMP", kResultSame, kArgs27, DefaultTypeHandler},
    {135, "NOW", kResultDateTime, kArgs6},
};

// Checked at compile time: every slot lies below the reserved last slot and above the one before
// it. For example, 73 followed by 83 passes, while a repeated 83 fails.
constexpr bool RowsAscend() {
  uint32_t previous = 0;
  for (size_t i = 0; i < std::size(kBuiltinRows); ++i) {
    if (kBuiltinRows[i].slot >= kBuiltinSlotCount - 1 || (i > 0 && kBuiltinRows[i].slot <= previous)) return false;
    previous = kBuiltinRows[i].slot;
  }
  return true;
}
static_assert(RowsAscend(), "built-in rows must name each slot once, in order, below the end record");

// Every slot but the last is first made free: empty name, kFreeSlotTextId and no argument list.
// The listed rows then overwrite their own slots with their name, the texts derived from the slot,
// the result type, the argument list and any initial type handler.
constexpr std::array<BuiltinFunctionRecord, kBuiltinSlotCount> MakeBuiltinTable() {
  std::array<BuiltinFunctionRecord, kBuiltinSlotCount> table{};
  for (uint32_t slot = 0; slot + 1 < kBuiltinSlotCount; ++slot)
    table[slot] = BuiltinFunctionRecord{"", kFreeSlotTextId, 0, 0, nullptr, nullptr, nullptr};
  for (const BuiltinRow& r : kBuiltinRows)
    table[r.slot] = BuiltinFunctionRecord{r.name, BuiltinSyntaxTextId(r.slot), BuiltinDescriptionId(r.slot),
                                          r.resultType, r.argumentList, nullptr, r.initialType};
  // Slot 136 stays all zero: it ends name searches.
  return table;
}

// The slots a name's handlers go to: the named slot and its unnamed variants.
template <typename Fn>
bool ForSlotsOfName(const char* name, Fn&& fn) {
  // The comparison is exact and case-sensitive, unlike FindBuiltinExact.
  uint32_t named = kNoSlot;
  for (const BuiltinRow& r : kBuiltinRows)
    if (r.name[0] != '\0' && std::strcmp(r.name, name) == 0) named = r.slot;
  if (named == kNoSlot) return false;
  // The named slot comes first, then each variant whose handlersOf points at it. A name with two
  // such variants calls fn three times.
  for (const BuiltinRow& r : kBuiltinRows)
    if (r.slot == named || r.handlersOf == named) fn(r.slot);
  return true;
}

}  // namespace

// Built once from the constexpr maker but left writable, because SetBuiltinHandlers fills the
// handlers in later.
std::array<BuiltinFunctionRecord, kBuiltinSlotCount> BuiltinFunctionTable = MakeBuiltinTable();

// A null argument keeps the handler already there, so the evaluator and the type handler can be
// installed in separate calls.
void SetBuiltinHandlers(const char* name, BuiltinEvalFn evaluate, BuiltinTypeFn inferType) {
  const bool known = ForSlotsOfName(name, [&](uint32_t slot) {
    if (evaluate != nullptr) BuiltinFunctionTable[slot].evaluate = evaluate;
    if (inferType != nullptr) BuiltinFunctionTable[slot].inferType = inferType;
  });
  if (known) return;
  // A handler bound to a name the table lacks is a fault of the program itself.
  std::fprintf(stderr, "built-in function %s is not in the function table\n", name);
  std::abort();
}

// Only listed rows are checked, and a row is reported if either handler is null. The result reads
// like "4 LOG, 123", with a bare number for an unnamed variant; it is empty when every listed row
// is complete.
std::string MissingBuiltinHandlers() {
  std::string missing;
  for (const BuiltinRow& r : kBuiltinRows) {
    const BuiltinFunctionRecord& f = BuiltinFunctionTable[r.slot];
    if (f.evaluate != nullptr && f.inferType != nullptr) continue;
    if (!missing.empty()) missing += ", ";
    missing += std::to_string(r.slot);
    if (r.name[0] != '\0') missing += std::string(" ") + r.name;
  }
  return missing;
}

// Any slot below kBuiltinSlotCount gives a record, including free slots and the zero end slot;
// only slots past the table give null.
const BuiltinFunctionRecord* GetBuiltinFunction(uint32_t slot) {
  return slot < kBuiltinSlotCount ? &BuiltinFunctionTable[slot] : nullptr;
}

// Slots past the table count as free. The zero end slot counts as free because its argument list
// is null.
bool IsFreeBuiltinSlot(uint32_t slot) {
  return slot >= kBuiltinSlotCount || BuiltinFunctionTable[slot].syntaxTextId == kFreeSlotTextId ||
         BuiltinFunctionTable[slot].argumentList == nullptr;
}

// The first byte may be the kArgCountRepeat or kArgCountCase marker rather than a real count.
uint8_t BuiltinArgCount(uint32_t slot) {
  const BuiltinFunctionRecord* r = GetBuiltinFunction(slot);
  return (r != nullptr && r->argumentList != nullptr) ? r->argumentList[0] : 0;
}

// Index i counts from 0, and its type byte sits at argumentList[1 + i]. An index at or past the
// count gives 0.
uint8_t BuiltinArgType(uint32_t slot, unsigned i) {
  const BuiltinFunctionRecord* r = GetBuiltinFunction(slot);
  if (r == nullptr || r->argumentList == nullptr) return 0;
  const uint8_t count = r->argumentList[0];
  if (count == kArgCountRepeat) return r->argumentList[1];
  if (count == kArgCountCase || i >= count) return 0;
  return r->argumentList[1 + i];
}

// Matching ignores case, and the lowest slot that matches wins. The scan stops at the first null
// name, which is the end slot. Free slots have empty names, and a length of 0 is rejected, so they
// never match.
int FindBuiltinExact(const char* name, size_t length) {
  if (name == nullptr || length == 0) return -1;
  for (int slot = 0; slot < kBuiltinSlotCount; ++slot) {
    const char* n = BuiltinFunctionTable[slot].name;
    if (n == nullptr) break;
    if (std::strlen(n) == length && EqualNoCase(n, name, length)) return slot;
  }
  return -1;
}

// Returns the lowest slot whose name begins with the given text. For example, "STRS" skips STR
// (slot 16) because that name is shorter than four characters, and finds STRSEARCH (slot 71). Free
// and unnamed slots have empty names, which are never long enough to match.
int FindBuiltinByPrefix(const char* name, size_t length) {
  if (name == nullptr || length < 4) return -1;
  for (int slot = 0; slot < kBuiltinSlotCount; ++slot) {
    const char* n = BuiltinFunctionTable[slot].name;
    if (n == nullptr) break;
    if (std::strlen(n) >= length && EqualNoCase(n, name, length)) return slot;
  }
  return -1;
}

// The result takes the type of the top cell, with the constant mark cleared. The cell is popped,
// changed and pushed back, so the stack depth stays the same.
int DefaultTypeHandler(CKmComposite* model) {
  ValueCell cell = PopTypeCell(model);
  cell.kind &= ~kKindConstant;
  PushTypeCell(model, cell);
  return 0;
}
