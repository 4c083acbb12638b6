/*
 * Turns expression text into tokens for the compiler. PrepareExpressionText must run first: it
 * resets the scan, copies the text into scan.prepared with everything outside quotes and brackets
 * uppercased, records the quoted ranges, and marks the dotted operator words with '!'.
 * NextExpressionToken then reads one token per call from scan.prepared, advancing scan.position.
 * It resolves each word in a fixed order: number, function call, table alias, field, logical word,
 * date keyword, bare function. scan.tableArgumentNext carries state between calls, so the word
 * inside the parenthesis of a function whose first argument is a table is tried as a table alias
 * before any field.
 */
#include "expr/scanner.h"

#include "expr/builtin_table.h"
#include "expr/calendar.h"
#include "expr/collation.h"
#include "expr/compiler_state.h"
#include "expr/date_text.h"
#include "expr/udf.h"
#include "foundation/text_helpers.h"
#include "core/composite.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

// Any of these characters ends a word. The quote, bracket and brace openers and '!' are here so
// that their tokens start on them. '.' is absent, so points stay inside numbers and qualified
// names.
const char kOperatorChars[] = "+-/*^%(),=#<>$!\"'[{";

// strchr also matches the string's terminating NUL, so '\0' has to be ruled out first.
bool IsOperatorChar(char c) { return c != '\0' && std::strchr(kOperatorChars, c) != nullptr; }
// Names of fields and tables compare ignoring case, in every script.
bool SameName(std::string_view a, const char* b) {
  if (utf8::IsAscii(a)) return EqualNoCase(a, b);
  // string_view need not end in a NUL, so the comparison for non-ASCII names works on a terminated
  // copy.
  return CompareNoCase(std::string(a).c_str(), b) == 0;
}
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Each range covers only the contents between the marks, end excluded. Prepared text keeps every
// position of the source text, so ranges taken from the source apply to it unchanged.
bool InQuoted(const ExpressionScan& scan, size_t at) {
  for (const auto& r : scan.quoted)
    if (at >= r.first && at < r.second) return true;
  return false;
}

// NextExpressionToken copies cls, tag and value into the token's keyword fields as they stand.
struct KeywordEntry {
  const char* word;
  uint8_t cls, tag, value;
};
// Several spellings share one entry value, e.g. "Q" and "QUARTER" both carry 2. These are tried
// only after fields, tables and logical words, so a field named "DAY" wins over the keyword.
const KeywordEntry kKeywords[] = {
    {"YYYY", 42, 24, 1}, {"YEAR", 42, 24, 1}, {"Q", 42, 24, 2}, {"QUARTER", 42, 24, 2},
    {"M", 42, 24, 3}, {"MONTH", 42, 24, 3}, {"Y", 42, 24, 4}, {"DAYOFYEAR", 42, 24, 4},
    {"D", 42, 24, 5}, {"DAY", 42, 24, 5}, {"W", 42, 24, 6}, {"WEEKDAY", 42, 24, 6},
    {"WW", 42, 24, 7}, {"WEEK", 42, 24, 7}, {"H", 43, 25, 8}, {"HOURS", 43, 25, 8},
    {"N", 43, 25, 9}, {"MINUTES", 43, 25, 9}, {"S", 43, 25, 10}, {"SECONDS", 43, 25, 10},
    {"HH", 45, 27, 1}, {"MM", 45, 27, 2}, {"SS", 45, 27, 3}, {"HH:MM", 45, 27, 4},
    {"HH:MM:SS", 45, 27, 5}, {"MM:SS", 45, 27, 6},
};

// Accepts only digits with at most one point and at least one digit, so "." and "1.2.3" are
// refused. pointCount is 0 without a point, otherwise the count of digits after it plus one. For
// example, "12.50" gives 3, "5." gives 1 and "7" gives 0, capped at 255.
bool ReadNumber(const std::string& w, ScanToken& t) {
  size_t dots = 0, digits = 0, after = 0;
  for (char c : w) {
    if (c == '.') {
      if (++dots > 1) return false;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (dots) ++after;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  // Only the first 100 characters are parsed. A trailing point is dropped so "5." reads as 5.
  std::string head = w.substr(0, 100);
  // Independent of the process locale: the point is always ".".
  if (head.back() == '.') head.pop_back();
  double v = 0;
  std::from_chars(head.data(), head.data() + head.size(), v);
  t.number = v;
  t.pointCount = dots ? static_cast<uint8_t>(after + 1 > 255 ? 255 : after + 1) : 0;
  return true;
}

// Function lookup: built-ins exactly, user functions exactly, then
// abbreviations of four or more characters in the same order.
bool FindFunction(CKmComposite* m, const std::string& name, int32_t& out) {
  // Exact matches of both kinds are tried before any abbreviation, so a user function named
  // exactly wins over a built-in that merely starts with the same letters.
  if (name.empty()) return false;
  int slot = FindBuiltinExact(name.data(), name.size());
  if (slot >= 0) {
    out = slot;
    return true;
  }
  uint32_t id = 0;
  if (FindUdfIdByName(m, name.data(), name.size(), false, &id)) {
    // User functions come back negated, so the sign of out tells the two kinds apart for callers
    // such as FirstArgumentType.
    out = -static_cast<int32_t>(id);
    return true;
  }
  // Names shorter than four characters are never matched as abbreviations.
  if (name.size() < 4) return false;
  slot = FindBuiltinByPrefix(name.data(), name.size());
  if (slot >= 0) {
    out = slot;
    return true;
  }
  if (FindUdfIdByName(m, name.data(), name.size(), true, &id)) {
    out = -static_cast<int32_t>(id);
    return true;
  }
  return false;
}

// A built-in's type comes from its table. For a user function, argumentList[0] holds the argument
// count and argumentList[1] the first type. The result is 0 when there is no info or no argument.
uint8_t FirstArgumentType(CKmComposite* m, int32_t function) {
  if (function >= 0) return BuiltinArgType(static_cast<uint32_t>(function), 0);
  UdfInfo info;
  if (GetUdfInfo(m, static_cast<uint32_t>(-function), &info) &&
      info.argumentList && info.argumentList[0] > 0)
    return info.argumentList[1];
  return 0;
}

// Returns 1 when nothing matches. Returns 0 with number set to the field's position in fieldList,
// counting skipped alias fields too, so FieldAtNumber finds it again. Returns 0 with number -1
// when ambiguityCheck finds a second match. A table of -1 means any table.
int FieldNamed(CKmComposite* m, const char* name, size_t len, int table, int32_t& number,
               bool ambiguityCheck) {
  int32_t found = -1;
  uint32_t n = 0;
  for (FieldDef* f = m->fieldList; f; f = f->next, ++n) {
    if (f->flags & kFieldAlias) continue;
    if (table >= 0 && f->table != table) continue;
    if (!SameName(std::string_view(name, len), f->name)) continue;
    if (found >= 0) {
      number = -1;
      return 0;
    }
    found = static_cast<int32_t>(n);
    if (!ambiguityCheck) break;
  }
  if (found < 0) return 1;
  number = found;
  return 0;
}

}  // namespace

// Follows n links from the head and gives nullptr when the list is shorter.
FieldDef* FieldAtNumber(const CKmComposite* m, uint32_t n) {
  FieldDef* f = m->fieldList;
  while (f && n--) f = f->next;
  return f;
}

int FindTableSlotByAlias(CKmComposite* m, const char* name, size_t length) {
  // A name with a point can never be an alias. Slots that are empty or have no alias are skipped,
  // and the first match wins.
  if (length == 0 || std::memchr(name, '.', length)) return -1;
  for (int i = 0; i < kMaxTables; ++i) {
    TableSlot* t = m->tableSlots[i];
    if (t && t->alias[0] && SameName(std::string_view(name, length), t->alias)) return i;
  }
  return -1;
}

int LookUpFieldName(CKmComposite* m, const char* name, size_t length, int32_t& number,
                    bool ambiguityCheck) {
  // The whole name is tried first across all tables. An ambiguous match also returns 0 here, with
  // number -1, so it is not retried as a qualified name.
  if (FieldNamed(m, name, length, -1, number, ambiguityCheck) == 0) return 0;
  // The split is at the first point. For example, "ORDERS.TOTAL" with no field of that whole name
  // looks up alias "ORDERS", then "TOTAL" in that table.
  const char* dot = static_cast<const char*>(std::memchr(name, '.', length));
  if (!dot) return 1;
  size_t tl = static_cast<size_t>(dot - name);
  int slot = FindTableSlotByAlias(m, name, tl);
  // The part before the point may also be the report view's name, which selects the derived-column
  // table.
  if (slot < 0 && EqualNoCase(std::string_view(name, tl), m->reportViewName.c_str())) slot = kTableDerivedColumn;
  if (slot < 0) return 1;
  // With a table part a name cannot be ambiguous: the first field of that table wins.
  return FieldNamed(m, dot + 1, length - tl - 1, slot, number, false);
}

// Returns 0 on success, 9 when the text is too long or has too many quoted ranges, and 13 when a
// quote or bracket has no closing mark.
int PrepareExpressionText(CKmComposite* m, ExpressionScan& scan, const char* text) {
  CompilerState* st = GetCompilerState(m);
  scan = ExpressionScan{};
  size_t n = std::strlen(text);
  if (n >= kPreparedTextSize) return 9;
  std::string& p = scan.prepared;
  p.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    // A backslash and the character after it are copied unchanged, so an escaped quote or bracket
    // opens nothing and the escaped letter keeps its case.
    if (c == '\\') {
      p += c;
      if (i + 1 < n) p += text[++i];
      continue;
    }
    // Quoted and bracketed contents are copied as typed, marks included, so their case is
    // preserved for string tokens.
    if (c == '"' || c == '\'' || c == '[') {
      char close = (c == '[') ? ']' : c;
      const char* end = std::strchr(text + i + 1, close);
      if (!end) return 13;
      if (scan.quoted.size() >= kMaxQuotedRanges) return 9;
      size_t closeAt = static_cast<size_t>(end - text);
      scan.quoted.emplace_back(i + 1, closeAt);
      p.append(text + i, closeAt - i + 1);
      i = closeAt;
      continue;
    }
    p += Upper(c);
  }
  // For each dotted word of at least two characters, every occurrence outside quotes has its first
  // and last characters replaced by '!'. NextExpressionToken later recognises a word of n
  // characters as '!', the inner n-2 characters, then '!'.
  for (int w = kWordDotAnd; w <= kWordDotF; ++w) {
    const std::string& word = st->words[w];
    if (word.size() < 2) continue;
    // Searching again from at + 1 also finds overlapping occurrences.
    for (size_t at = p.find(word); at != std::string::npos; at = p.find(word, at + 1)) {
      if (InQuoted(scan, at)) continue;
      p[at] = '!';
      p[at + word.size() - 1] = '!';
    }
  }
  return 0;
}

// Returns the token code, which is also stored in t.code. With markError an error token leaves the
// position at its start so the caller can point at it. Without it, scanning moves past the bad
// text.
int NextExpressionToken(CKmComposite* m, ExpressionScan& scan, ScanToken& t, bool markError) {
  CompilerState* st = GetCompilerState(m);
  const std::string& p = scan.prepared;
  size_t& pos = scan.position;
  t = ScanToken{};
  while (pos < p.size() && std::isspace(static_cast<unsigned char>(p[pos]))) ++pos;
  t.start = pos;
  // t.end is set before trailing blanks are skipped, so it marks the token's last character plus
  // one, not the next token.
  auto finish = [&](int code, size_t next) {
    pos = next;
    t.end = next;
    while (pos < p.size() && std::isspace(static_cast<unsigned char>(p[pos]))) ++pos;
    t.code = code;
    return code;
  };
  // At the end of the text every further call returns kTokEnd again.
  if (pos >= p.size()) return finish(kTokEnd, pos);

  char c = p[pos];
  char c1 = pos + 1 < p.size() ? p[pos + 1] : '\0';
  if (IsOperatorChar(c)) {
    bool tableNext = scan.tableArgumentNext;
    // The table-argument flag survives only across the '(' right after the function name; any
    // other operator clears it.
    scan.tableArgumentNext = tableNext && c == '(';
    switch (c) {
      case '+': return finish(kTokPlus, pos + 1);
      case '-': return finish(kTokMinus, pos + 1);
      case '/': return finish(kTokDivide, pos + 1);
      case '*': return c1 == '*' ? finish(kTokPower, pos + 2) : finish(kTokMultiply, pos + 1);
      case '^': return finish(kTokPower, pos + 1);
      case '%': return finish(kTokPercent, pos + 1);
      case '(': return finish(kTokOpen, pos + 1);
      case ')': return finish(kTokClose, pos + 1);
      case ',': return finish(kTokComma, pos + 1);
      case '=': return finish(kTokEqual, pos + 1);
      case '#': return finish(kTokNotEqual, pos + 1);
      case '$': return finish(kTokContains, pos + 1);
      case '<':
        if (c1 == '>') return finish(kTokNotEqual, pos + 2);
        if (c1 == '=') return finish(kTokLessEqual, pos + 2);
        return finish(kTokLess, pos + 1);
      case '>':
        if (c1 == '=') return finish(kTokGreaterEqual, pos + 2);
        return finish(kTokGreater, pos + 1);
      // Matches the inner characters of each dotted word plus the closing '!' written by
      // PrepareExpressionText. For a five-character word, inner is 3 and the token ends at pos +
      // 5. A '!' that matches none is an error.
      case '!': {
        static const int kCodes[] = {kTokAnd, kTokOr, kTokNot, kTokTrue, kTokFalse};
        for (int w = kWordDotAnd; w <= kWordDotF; ++w) {
          const std::string& word = st->words[w];
          if (word.size() < 2) continue;
          size_t inner = word.size() - 2;
          if (p.compare(pos + 1, inner, word, 1, inner) == 0 && pos + 1 + inner < p.size() &&
              p[pos + 1 + inner] == '!')
            return finish(kCodes[w - kWordDotAnd], pos + inner + 2);
        }
        return finish(kTokError, markError ? pos : pos + 1);
      }
      // A brace holds a date, date-time or time literal. It is cut to the string work size in
      // whole characters. t.value receives the day and t.time the time, and the literal's kind
      // picks the token.
      case '{': {
        size_t close = p.find('}', pos + 1);
        if (close == std::string::npos) return finish(kTokError, markError ? pos : p.size());
        std::string lit = p.substr(pos + 1, close - pos - 1);
        if (lit.size() > m->stringWorkSize) lit.resize(utf8::FitChars(lit, m->stringWorkSize, m->stringWorkBytes));
        double time = 0;
        uint32_t day = 0;
        int kind = ParseDateTimeLiteral(ModelDateSettings(m), lit.c_str(), time, day);
        t.value = day;
        t.time = time;
        if (kind == kLiteralDate) return finish(kTokDate, close + 1);
        if (kind == kLiteralDateTime) return finish(kTokDateTime, close + 1);
        if (kind == kLiteralTime) return finish(kTokTime, close + 1);
        return finish(kTokError, markError ? pos : close + 1);
      }
      // Handles '"', '\'' and '['; a bracket is closed by ']'. The text between the marks becomes
      // t.text, cut to the work size in whole characters.
      default: {  // quotes
        char closeChar = (c == '[') ? ']' : c;
        size_t close = p.find(closeChar, pos + 1);
        if (close == std::string::npos) return finish(kTokError, markError ? pos : p.size());
        t.text = p.substr(pos + 1, close - pos - 1);
        if (t.text.size() > m->stringWorkSize)
          t.text.resize(utf8::FitChars(t.text, m->stringWorkSize, m->stringWorkBytes));
        // Kept blanks become the pad character, which may take several bytes.
        if (t.text.find(' ') != std::string::npos) {
          std::string padded;
          padded.reserve(t.text.size() * 2);
          for (char ch : t.text) {
            if (ch == ' ') utf8::Append(padded, static_cast<uint32_t>(m->SpaceDotChar));
            else padded += ch;
          }
          t.text.swap(padded);
        }
        return finish(kTokString, close + 1);
      }
    }
  }

  // A word: up to a blank or an operator character; a backslash takes the
  // next character into the word.
  std::string word;
  size_t i = pos;
  // Only a plain blank ends a word here.
  while (i < p.size() && p[i] != ' ' && !IsOperatorChar(p[i])) {
    // The escaped character joins the word, so "A\-B" reads as the single word "A-B".
    if (p[i] == '\\' && i + 1 < p.size()) {
      word += p[i + 1];
      i += 2;
      continue;
    }
    // Only the first point is recorded as the split between table and field.
    if (p[i] == '.' && !t.qualified) {
      t.qualified = true;
      t.dotAt = i;
    }
    word += p[i++];
  }
  if (word.empty()) return finish(kTokEnd, pos);
  while (!word.empty() && word.back() == ' ') word.pop_back();
  size_t after = i;
  while (after < p.size() && p[after] == ' ') ++after;
  bool paren = after < p.size() && p[after] == '(';
  bool tableArgument = scan.tableArgumentNext;
  // The flag is consumed here, so it applies to this one word only.
  scan.tableArgumentNext = false;

  // A word of digits and at most one point is always a number and is never looked up as a field or
  // function.
  if (ReadNumber(word, t)) return finish(kTokNumber, i);
  int32_t fn = 0;
  bool isFunction = FindFunction(m, word, fn);
  if (paren && isFunction) {
    t.function = fn;
    // The low five bits of the first argument's type decide whether the next word inside the
    // parenthesis is read as a table alias.
    scan.tableArgumentNext = (FirstArgumentType(m, fn) & 0x1F) == kArgTable;
    return finish(kTokFunction, i);
  }
  // Inside such a call an alias is tried before fields, so an alias that is also a field name
  // reads as the table.
  if (tableArgument) {
    int slot = FindTableSlotByAlias(m, word.data(), word.size());
    if (slot >= 0) {
      t.value = static_cast<uint32_t>(slot);
      return finish(kTokTable, i);
    }
  }
  int32_t number = 0;
  // The ambiguity check makes a bare name that occurs in two tables a kTokAmbiguous token rather
  // than the first match.
  if (LookUpFieldName(m, word.data(), word.size(), number, true) == 0) {
    if (number < 0) return finish(kTokAmbiguous, i);
    t.value = static_cast<uint32_t>(number);
    // A name with a "." that is itself a field's whole name has no table part.
    int32_t whole = 0;
    if (t.qualified && FieldNamed(m, word.data(), word.size(), -1, whole, false) == 0) t.qualified = false;
    return finish(kTokField, i);
  }
  // Outside a table argument an alias is only tried after no field matched.
  int slot = FindTableSlotByAlias(m, word.data(), word.size());
  if (slot >= 0) {
    t.value = static_cast<uint32_t>(slot);
    return finish(kTokTable, i);
  }
  // These words come from the compiler state and compare ignoring case.
  static const struct { int word; int code; } kPlain[] = {
      {kWordTrue, kTokTrue}, {kWordYes, kTokTrue}, {kWordOn, kTokTrue},
      {kWordFalse, kTokFalse}, {kWordNo, kTokFalse}, {kWordOff, kTokFalse},
      {kWordAnd, kTokAnd}, {kWordOr, kTokOr}, {kWordNot, kTokNot}};
  for (const auto& w : kPlain)
    if (EqualNoCase(word, st->words[w.word].c_str())) return finish(w.code, i);
  for (const auto& k : kKeywords) {
    if (EqualNoCase(word, k.word)) {
      t.keywordClass = k.cls;
      t.keywordTag = k.tag;
      t.keywordValue = k.value;
      return finish(kTokKeyword, i);
    }
  }
  // A function name without a following '(' is the last choice, after fields, tables and keywords.
  if (isFunction) {
    t.function = fn;
    return finish(kTokFunction, i);
  }
  return finish(kTokError, markError ? pos : i);
}

// Walks fieldList in order and returns the first needed, non-alias field whose calculation text or
// condition text is non-empty but has no code yet. Returns nullptr once every such field is
// compiled.
FieldDef* FindUncompiledField(CKmComposite* m) {
  for (FieldDef* f = m->fieldList; f; f = f->next) {
    if (!(f->flags & kFieldNeeded) || (f->flags & kFieldAlias)) continue;
    if ((f->flags & kFieldCalculation) && f->exprText && f->exprText[0] && !f->code) return f;
    if (f->conditionText && f->conditionText[0] && !f->conditionCode) return f;
  }
  return nullptr;
}
