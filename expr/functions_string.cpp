// The string and miscellaneous built-in functions: value and type handlers.
#include "expr/functions_string.h"

#include "expr/builtin_table.h"
#include "expr/collation.h"
#include "expr/functions_common.h"
#include "expr/number_text.h"
#include "expr/type_eval.h"
#include "expr/value_eval.h"
#include "core/composite.h"
#include "foundation/text_helpers.h"
#include "platform/text/utf8_text.h"
#include "platform/win/codepage_text.h"
#include "platform/win/modules.h"
#include "platform/win/resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Loaded by ReportNameText when the report has no name.
constexpr UINT kStrUntitled = 120;
// The default word breaks: blank and hyphen.
const char kDefaultBreaks[] = " -";

// The longest string, in characters; it is the cap on the character counts of string results.
inline size_t L(const CKmComposite* m) { return m->stringWorkSize; }

// Texts are UTF-8: positions, counts and lengths are characters. ASCII
// texts, the usual case, take the byte-sized road through these.
inline size_t Chars(std::string_view s) { return utf8::CharCount(s); }
// The byte offset at which character number chars (0-based) begins.
inline size_t Offset(std::string_view s, size_t chars) { return utf8::ByteOffset(s, chars); }

// The case argument of the searches: omitted, the model's switch folds; given,
// a non-zero value makes the search case-sensitive.
int PopCaseFold(CKmComposite* m) {
  bool given = false;
  double v = PopOptionalNumber(m, 0, &given);
  // Returns 1 to fold case and 0 to compare exactly.
  if (!given) return m->CompareCaseCombined ? 1 : 0;
  return v == 0 ? 1 : 0;
}

// Optional word-break characters into stringWork2 (pad characters to blanks).
std::string_view PopBreaks(CKmComposite* m) {
  // The returned view points into stringWork2 and holds only until that buffer is popped into
  // again. That is why WDCOUNT and WORD copy it before reading their text.
  if (DropEmptyArgument(m)) return kDefaultBreaks;
  return std::string_view(m->stringWork2, PopTextPadToBlank(m, m->stringWork2));
}

bool IsBreak(std::string_view breaks, uint32_t cp) {
  // The code point is encoded and looked up as a whole sequence, so a multibyte break character
  // matches only whole.
  if (cp == 0) return false;
  char enc[utf8::kMaxCharBytes];
  return breaks.find(std::string_view(enc, utf8::Encode(cp, enc))) != std::string_view::npos;
}

// Positions (0-based, in characters) where find occurs in within, in order.
template <typename F>
void ForEachMatch(CKmComposite* m, const char* within, size_t lw, const char* find, size_t lf, int fold, F f) {
  // The character count advances from the last reported byte offset, which assumes matches come in
  // ascending order. A callback returning false ends the search.
  size_t chars = 0, counted = 0;  // characters before the byte offset `counted`
  ForEachTextMatch(within, lw, find, lf, m->IdenticalCompare, fold, [&](size_t at) {
    chars += Chars(std::string_view(within + counted, at - counted));
    counted = at;
    return f(chars);
  });
}

// The text of one character code: Windows-1252's for 1 to 255, so that a
// stored report computes what it did; above, the character of that code point.
std::string CharOfCode(int64_t n) {
  // 0, negative codes, surrogates and codes above 0x10FFFF give an empty string.
  std::string out;
  if (n >= 1 && n <= 255) utf8::Append(out, AnsiToUnicode(static_cast<unsigned char>(n)));
  else if (n > 255 && n <= 0x10FFFF && !(n >= 0xD800 && n <= 0xDFFF)) utf8::Append(out, static_cast<uint32_t>(n));
  return out;
}
// The code of a character: its Windows-1252 byte when that page holds it,
// else its code point (a malformed byte: the byte).
uint32_t CodeOfChar(uint32_t cp) {
  // A malformed byte is decoded as kRawByteBase plus the byte, so subtracting it gives that byte
  // back.
  if (utf8::IsRawByte(cp)) return cp - utf8::kRawByteBase;
  const int b = UnicodeToAnsi(cp);
  return b >= 0 ? static_cast<uint32_t>(b) : cp;
}

uint32_t FirstChar(const char* s, size_t n) {
  // An empty text gives code 0.
  if (n == 0) return 0;
  const char* p = s;
  return utf8::Next(p, s + n);
}

// ---- Value handlers

int EvalAt(CKmComposite* m) {
  // AT(find, within[, case]) gives the 1-based character position of the first match, or 0 when
  // there is none.
  int fold = PopCaseFold(m);
  size_t lw = PopTextPadToBlank(m, m->stringWork2);
  size_t lf = PopTextPadToBlank(m, m->stringWork1);
  size_t pos = 0;
  ForEachMatch(m, m->stringWork2, lw, m->stringWork1, lf, fold, [&](size_t i) {
    pos = i + 1;
    return false;
  });
  PushNumber(m, static_cast<double>(pos));
  return 0;
}

// Counts characters, not bytes, so "héllo" gives 5.
int EvalLen(CKmComposite* m) {
  const size_t n = PopText(m, m->stringWork1);
  PushNumber(m, static_cast<double>(Chars(std::string_view(m->stringWork1, n))));
  return 0;
}

// Every character of every script maps (pad characters are no letters and
// stay); a character keeps its count, so the longest string stays in bounds.
int EvalLower(CKmComposite* m) {
  const size_t n = PopText(m, m->stringWork1);
  const std::string t = utf8::Lower(std::string_view(m->stringWork1, n));
  PushString(m, t.data(), t.size());
  return 0;
}

int EvalUpper(CKmComposite* m) {
  const size_t n = PopText(m, m->stringWork1);
  const std::string t = utf8::Upper(std::string_view(m->stringWork1, n));
  PushString(m, t.data(), t.size());
  return 0;
}

int EvalSpace(CKmComposite* m) {
  // The count is rounded and clamped to 0..longest string. Each position is the pad character,
  // which may take several bytes.
  const int64_t n = PopRoundedClamped(m, 0, static_cast<int64_t>(L(m)));
  char pad[utf8::kMaxCharBytes];
  const size_t k = utf8::Encode(static_cast<uint32_t>(m->SpaceDotChar), pad);
  std::string out;
  out.reserve(static_cast<size_t>(n) * k);
  for (int64_t i = 0; i < n; ++i) out.append(pad, k);
  PushString(m, out.data(), out.size());
  return 0;
}

int64_t PopOptionalRounded(CKmComposite* m, int64_t def) {
  if (DropEmptyArgument(m)) return def;
  return PopRoundedInt(m);
}

int EvalSubstr(CKmComposite* m) {
  // SUBSTR(s, start[, len]) with a 1-based start. A start outside the text or a negative length
  // gives an empty string. Example: SUBSTR("héllo", 2, 3) starts at byte 1, takes three characters
  // (four bytes) and gives "éll".
  int64_t len = PopOptionalRounded(m, kSubstrDefaultLength);
  int64_t start = PopRoundedInt(m);
  const std::string_view s(m->stringWork1, PopText(m, m->stringWork1));
  const int64_t n = static_cast<int64_t>(Chars(s));
  if (start < 1 || len < 0 || start > n) {
    PushText(m, "");
    return 0;
  }
  const size_t from = Offset(s, static_cast<size_t>(start - 1));
  const size_t count = static_cast<size_t>(std::min(len, n - (start - 1)));
  PushString(m, s.data() + from, Offset(s.substr(from), count));
  return 0;
}

int EvalTrim(CKmComposite* m) {
  // Also serves RTRIM, which is registered with this same handler.
  size_t n = PopTextPadToBlank(m, m->stringWork1);
  n = TrimText(m, m->stringWork1, n);
  PushString(m, m->stringWork1, n);
  return 0;
}

int EvalLtrim(CKmComposite* m) {
  // The pads are blanks by now: only white space leads.
  const size_t n = PopTextPadToBlank(m, m->stringWork1);
  size_t i = 0;
  while (i < n && IsCSpace(static_cast<unsigned char>(m->stringWork1[i]))) ++i;
  PushString(m, m->stringWork1 + i, n - i);
  return 0;
}

int EvalAsc(CKmComposite* m) {
  // The code of the first character only, for example 233 for "é" through Windows-1252.
  const size_t n = PopTextPadToBlank(m, m->stringWork1);
  PushNumber(m, static_cast<double>(CodeOfChar(FirstChar(m->stringWork1, n))));
  return 0;
}

int EvalChr(CKmComposite* m) {
  PushText(m, CharOfCode(PopRoundedInt(m)));
  return 0;
}

int EvalStr(CKmComposite* m) {
  // STR(x[, len[, dec]]): len defaults to 10 and dec to 0. The sum len + dec must stay below 101,
  // or the error flag is set.
  int64_t dec = std::max<int64_t>(0, std::min<int64_t>(PopOptionalRounded(m, 0), 1000));
  int64_t len = std::max<int64_t>(-1000, std::min<int64_t>(PopOptionalRounded(m, 10), 1000));
  double x = PopNumber(m);
  std::string out;
  bool ok = len + dec < 101;
  while (ok) {
    char buf[512];
    LegacyFormat(buf, sizeof buf, "%*.*f", static_cast<int>(len), static_cast<int>(dec), x);
    const char* dot = std::strchr(buf, '.');
    size_t before = dot ? static_cast<size_t>(dot - buf) : std::strlen(buf);
    // A non-finite value, or an integer part wider than len, sets the error flag and pushes an
    // empty string. A negative len always ends here.
    if (!std::isfinite(x) || static_cast<int64_t>(before) > len) {
      ok = false;
      break;
    }
    int64_t excess = static_cast<int64_t>(std::strlen(buf)) - len;
    // Decimals are dropped to fit len and the value is printed again. STR(123.456, 6, 3) first
    // prints "123.456" (7 characters), retries with 2 decimals and gives "123.46". With no point
    // left the text equals the integer part, so the loop ends.
    if (excess > 0) {
      dec = excess >= dec ? 0 : dec - excess;
      continue;
    }
    out = buf;
    break;
  }
  if (!ok) SetErrorFlag(m);
  PushText(m, out);
  return 0;
}

template <bool (*Test)(uint32_t)>
int EvalCharTest(CKmComposite* m) {
  // Only the first character is tested; an empty text gives 0.
  const size_t n = PopTextPadToBlank(m, m->stringWork1);
  PushNumber(m, (n > 0 && Test(FirstChar(m->stringWork1, n))) ? 1.0 : 0.0);
  return 0;
}

int EvalLeft(CKmComposite* m) {
  int64_t k = PopRoundedInt(m);
  const std::string_view s(m->stringWork1, PopText(m, m->stringWork1));
  // A count of 0 or less gives an empty string, and the count is capped at the longest string.
  PushString(m, s.data(), k <= 0 ? 0 : Offset(s, static_cast<size_t>(std::min<int64_t>(k, L(m)))));
  return 0;
}

int EvalRight(CKmComposite* m) {
  int64_t k = PopRoundedInt(m);
  const std::string_view s(m->stringWork1, PopText(m, m->stringWork1));
  const int64_t n = static_cast<int64_t>(Chars(s));
  // The count is clamped to 0..length, so RIGHT("abc", 5) gives "abc".
  k = std::max<int64_t>(0, std::min<int64_t>(k, n));
  const size_t from = Offset(s, static_cast<size_t>(n - k));
  PushString(m, s.data() + from, s.size() - from);
  return 0;
}

int EvalReplicate(CKmComposite* m) {
  int64_t count = PopRoundedInt(m);
  const std::string_view s(m->stringWork1, PopText(m, m->stringWork1));
  const size_t k = Chars(s);
  std::string out;
  // Any value flag already set, an empty text or a count of 0 or less gives an empty string.
  if (m->valueFlags == 0 && k > 0 && count > 0) {
    const size_t limit = L(m);
    const size_t q = limit / k;
    // Copies that would pass the longest string stop at exactly limit characters. With limit 10,
    // REPLICATE("abc", 5) gives three whole copies plus "a".
    if (static_cast<int64_t>(q) < count) {
      out.reserve(q * s.size() + s.size());
      for (size_t i = 0; i < q; ++i) out.append(s);
      out.append(s.substr(0, Offset(s, limit - q * k)));
    } else {
      for (int64_t i = 0; i < count; ++i) out.append(s);
    }
  }
  PushString(m, out.data(), out.size());
  return 0;
}

int EvalStuff(CKmComposite* m) {
  // STUFF(s, start, count, insert) replaces count characters from start with insert. A start
  // outside the text or a negative count gives an empty string. STUFF("abcdef", 2, 3, "XY") gives
  // "aXYef".
  const std::string_view insert(m->stringWork2, PopText(m, m->stringWork2));
  int64_t count = PopRoundedInt(m);
  int64_t start = PopRoundedInt(m);
  const std::string_view s(m->stringWork1, PopText(m, m->stringWork1));
  const int64_t n = static_cast<int64_t>(Chars(s));
  if (start < 1 || start > n || count < 0) {
    PushText(m, "");
    return 0;
  }
  const size_t from = Offset(s, static_cast<size_t>(start - 1));
  const size_t gone = Offset(s.substr(from), static_cast<size_t>(std::min<int64_t>(count, n - (start - 1))));
  std::string out(s.substr(0, from));
  out.append(insert);
  out.append(s.substr(from + gone));
  PushString(m, out.data(), out.size());  // never past the longest string
  return 0;
}

int EvalStrSearch(CKmComposite* m) {
  // STRSEARCH(find, within, occurrence[, case]) gives the 1-based position of the given match, or
  // 0.
  int fold = PopCaseFold(m);
  int64_t occurrence = PopRoundedInt(m);
  size_t lw = PopTextPadToBlank(m, m->stringWork2);
  size_t lf = PopTextPadToBlank(m, m->stringWork1);
  if (occurrence < 0) {
    int64_t c = 0;
    ForEachMatch(m, m->stringWork2, lw, m->stringWork1, lf, fold, [&](size_t) { return ++c, true; });
    // A negative occurrence counts from the end: with 3 matches, -1 becomes 3 + 1 - 1 = 3, the
    // last. An occurrence of 0, or one past the count, gives 0.
    occurrence = c + 1 + occurrence;
  }
  size_t pos = 0;
  if (occurrence > 0)
    ForEachMatch(m, m->stringWork2, lw, m->stringWork1, lf, fold, [&](size_t i) {
      if (--occurrence == 0) {
        pos = i + 1;
        return false;
      }
      return true;
    });
  PushNumber(m, static_cast<double>(pos));
  return 0;
}

int EvalStrCount(CKmComposite* m) {
  int fold = PopCaseFold(m);
  size_t lw = PopTextPadToBlank(m, m->stringWork2);
  size_t lf = PopTextPadToBlank(m, m->stringWork1);
  double c = 0;
  ForEachMatch(m, m->stringWork2, lw, m->stringWork1, lf, fold, [&](size_t) { return ++c, true; });
  PushNumber(m, c);
  return 0;
}

int EvalStrRep(CKmComposite* m) {
  int fold = PopCaseFold(m);
  // STRREP(s, find, rep[, case]): the replacement goes to stringScratch, since both work buffers
  // are taken by find and s.
  const std::string_view rep(m->stringScratch, PopTextPadToBlank(m, m->stringScratch));
  const size_t lf = PopTextPadToBlank(m, m->stringWork2);
  const std::string_view s(m->stringWork1, PopTextPadToBlank(m, m->stringWork1));
  const size_t limit = L(m);
  const size_t nf = Chars(std::string_view(m->stringWork2, lf));
  const size_t nr = Chars(rep);
  std::string out;
  size_t outChars = 0;
  size_t at = 0;  // byte offset in s
  if (nf != 0 && nf <= Chars(s)) {
    // Matches do not overlap: after one the scan goes on behind it.
    size_t left = Chars(s);
    // Example: STRREP("aaa", "aa", "b") matches at 0, jumps to character 2 with one left, and ends
    // with "b" + "a" = "ba".
    while (left >= nf) {
      if (CompareStrings(s.data() + at, m->stringWork2, static_cast<int32_t>(nf), m->IdenticalCompare, fold) == 0) {
        // The output never passes limit characters, so a replacement near the end may be cut
        // short.
        const size_t take = std::min(nr, limit - outChars);
        out.append(rep.substr(0, Offset(rep, take)));
        outChars += take;
        const size_t skip = Offset(s.substr(at), nf);
        at += skip;
        left -= nf;
      } else {
        const size_t k = utf8::CharBytes(s.data() + at, s.data() + s.size());
        if (outChars < limit) {
          out.append(s.substr(at, k));
          ++outChars;
        }
        at += k;
        --left;
      }
    }
  }
  // The characters after the last place a match could start.
  const std::string_view rest = s.substr(at);
  // The tail is also cut to the room left below limit.
  out.append(rest.substr(0, Offset(rest, limit - std::min(limit, outChars))));
  PushString(m, out.data(), out.size());
  return 0;
}

// The first character, and each one after a break, is uppercased; all others are lowercased and
// breaks are copied. With the default breaks, "mary-ann o'neil" gives "Mary-Ann O'neil".
int EvalCapFirst(CKmComposite* m) {
  const std::string_view breaks = PopBreaks(m);
  const size_t n = PopTextPadToBlank(m, m->stringWork1);
  std::string out;
  out.reserve(n);
  bool start = true;
  for (const char *p = m->stringWork1, *end = m->stringWork1 + n; p < end;) {
    const uint32_t c = utf8::Next(p, end);
    // A break marks the next character as a word start.
    if (IsBreak(breaks, c)) {
      start = true;
      utf8::Append(out, c);
      continue;
    }
    utf8::Append(out, start ? utf8::ToUpper(c) : utf8::ToLower(c));
    start = false;
  }
  PushString(m, out.data(), out.size());
  return 0;
}

// The text is trimmed before coding, and the code stops at the first break character.
int EvalSoundex(CKmComposite* m) {
  const std::string_view breaks = PopBreaks(m);
  size_t n = PopTextPadToBlank(m, m->stringWork1);
  n = TrimText(m, m->stringWork1, n);
  PushText(m, Soundex(m->stringWork1, std::string(breaks).c_str()));
  return 0;
}

int EvalWdCount(CKmComposite* m) {
  const std::string breaks(PopBreaks(m));
  PopTextPadToBlank(m, m->stringWork1);
  // WordCount reads stringWork1 up to its terminator, not up to the popped length.
  PushNumber(m, WordCount(m->stringWork1, breaks.c_str()));
  return 0;
}

// The n-th word (1-based) as a byte span of text; false when there is none.
bool NthWord(std::string_view text, std::string_view breaks, int64_t n, size_t* from, size_t* length) {
  int64_t w = 0;
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  for (const char* p = begin; p < end;) {
    const char* q = p;
    if (IsBreak(breaks, utf8::Next(q, end))) {
      p = q;
      continue;
    }
    const char* b = p;
    while (p < end) {
      q = p;
      if (IsBreak(breaks, utf8::Next(q, end))) break;
      p = q;
    }
    if (++w == n) {
      *from = static_cast<size_t>(b - begin);
      *length = static_cast<size_t>(p - b);
      return true;
    }
  }
  return false;
}

int EvalWord(CKmComposite* m) {
  const std::string breaks(PopBreaks(m));
  int64_t k = PopRoundedInt(m);
  const size_t n = PopTextPadToBlank(m, m->stringWork1);
  const char* s = m->stringWork1;
  const int words = WordCount(s, breaks.c_str());
  // A negative index counts from the end: in "a b c", -1 becomes -1 + 1 + 3 = 3, giving "c".
  if (k < 0) k = k + 1 + words;
  size_t from = 0, length = 0;
  if (k >= 1 && k <= words && NthWord(std::string_view(s, n), breaks, k, &from, &length))
    PushString(m, s + from, length);
  else
    PushText(m, "");
  return 0;
}

int EvalLike(CKmComposite* m) {
  double r = 0;
  // A string on top, or no long-text matcher, means a plain wildcard match of two trimmed strings.
  // The top one goes to stringWork2 and the one below to stringWork1, and they are passed in that
  // order.
  if (TopIsString(m) || m->matchLongText == nullptr) {
    size_t lt = PopTextPadToBlank(m, m->stringWork2);
    TrimText(m, m->stringWork2, lt);
    size_t lp = PopTextPadToBlank(m, m->stringWork1);
    TrimText(m, m->stringWork1, lp);
    r = MatchWildcard(m->stringWork1, m->stringWork2) ? 1.0 : 0.0;
  } else {
    bool previous = false;
    FieldDef* f = PopFieldRef(m, &previous);
    size_t lp = PopTextPadToBlank(m, m->stringWork1);
    TrimText(m, m->stringWork1, lp);
    // Otherwise the top is a field reference: the composite's long-text matcher tests it against
    // the trimmed pattern below.
    r = m->matchLongText(m, m->stringWork1, f, previous) ? 1.0 : 0.0;
  }
  PushNumber(m, r);
  return 0;
}

// Always sets the error flag and yields an empty string.
int EvalRiParam(CKmComposite* m) {
  PopText(m, m->stringWork1);
  SetErrorFlag(m);
  PushText(m, "");
  return 0;
}

int EvalQuery(CKmComposite* m) {
  // QUERY needs exactly one argument, and it must be empty; otherwise 2 is returned and nothing is
  // pushed.
  if (m->argumentCount != 1 || TopTag(m) != kTagEmptyArg) return 2;
  DropEmptyArgument(m);
  PushQueryMarker(m);
  return 0;
}

// CDLL(library, function, argument): the trimmed argument is copied into a zero-filled buffer of
// room + 1 bytes. The named function is called on that buffer, which then becomes the result;
// failure sets the error flag and yields an empty string.
int EvalCdll(CKmComposite* m) {
  // The user's function may write its result over the argument: a buffer of
  // the longest string, with a terminator the function cannot remove.
  const size_t room = m->stringWorkBytes;
  std::string arg(room + 1, '\0');
  size_t n = PopText(m, m->stringScratch);
  n = TrimText(m, m->stringScratch, n);
  std::memcpy(&arg[0], m->stringScratch, n);
  size_t lf = PopText(m, m->stringWork2);
  TrimText(m, m->stringWork2, lf);
  size_t ll = PopText(m, m->stringWork1);
  TrimText(m, m->stringWork1, ll);
  if (!CallUserLibrary(m->stringWork1, m->stringWork2, &arg[0], room)) {
    SetErrorFlag(m);
    arg[0] = 0;
  }
  PushText(m, arg.c_str());
  return 0;
}

int EvalLibName(CKmComposite* m) {
  DropEmptyArgument(m);
  const BuiltinDocumentState& d = ActiveBuiltinDocument();
  // When no library is open the name is an empty string.
  PushText(m, d.libraryOpen ? d.libraryName : std::string());
  return 0;
}

// The directory is joined to the file name without adding a separator.
std::string UdfPath() { return ActiveBuiltinDocument().programDirectory + "KMW.UDF"; }

int EvalUdfName(CKmComposite* m) {
  DropEmptyArgument(m);
  PushText(m, UdfPath());
  return 0;
}

int EvalRepName(CKmComposite* m) {
  // A non-zero flag asks for the report name as stored.
  double flag = PopOptionalNumber(m, 0);
  PushText(m, ReportNameText(flag != 0));
  return 0;
}

int EvalSqlExp(CKmComposite* m) {
  // Pushes the character count of its text, as LEN does.
  const size_t n = PopText(m, m->stringWork1);
  PushNumber(m, static_cast<double>(Chars(std::string_view(m->stringWork1, n))));
  return 0;
}

// ---- Type handlers

int TypeSearch(CKmComposite* m) {  // AT, STRSEARCH, STRCOUNT: digits of the within text
  const unsigned argc = m->argumentCount;
  // The width of the cell argc - 2 below the top decides the digits. When no cell is there, a
  // default cell is used.
  ValueCell within = PeekTypeCell(m, argc - 2) ? *PeekTypeCell(m, argc - 2) : ValueCell();
  DropTypeCells(m, argc);
  PushNumberCell(m, DigitsOfWidth(within.width), 0);
  return 0;
}
int TypeLen(CKmComposite* m) {
  ValueCell s = PopTypeCell(m);
  PushNumberCell(m, DigitsOfWidth(s.width), 0);
  return 0;
}
int TypeWdCount(CKmComposite* m) {
  PopTypeCell(m);
  ValueCell s = PopTypeCell(m);
  // A text of width w holds at most (w + 1) / 2 words: width 5 fits "a b c".
  PushNumberCell(m, DigitsOfWidth((s.width + 1) / 2), 0);
  return 0;
}
int TypeAsc(CKmComposite* m) {
  PopTypeCell(m);
  PushNumberCell(m, 3, 0);
  return 0;
}
int TypeChr(CKmComposite* m) {
  PopTypeCell(m);
  PushStringCell(m, 1, 1);
  return 0;
}
bool IsConstant(const ValueCell& c) { return (c.kind & kKindConstant) != 0; }
// A negative or NaN value gives 0, and large values are capped at 1,000,000.
uint32_t ClampWidth(double v) { return v <= 0 || std::isnan(v) ? 0 : v > 1e6 ? 1000000u : static_cast<uint32_t>(v); }

int TypeSpace(CKmComposite* m) {
  ValueCell n = PopTypeCell(m);
  if (IsConstant(n)) {
    // A constant count gives a fixed width, rounded as EVALSPACE rounds it. Otherwise the text is
    // variable-length: 9 wide for a one-digit count and 20 wide for others.
    uint32_t w = ClampWidth(std::floor(n.value + 0.5));
    PushStringCell(m, w, w);
  } else {
    PushStringCell(m, n.intDigits == 1 ? 9 : 20, 0);
  }
  return 0;
}
int TypeSubstr(CKmComposite* m) {
  ValueCell len = PopTypeCell(m), start = PopTypeCell(m), s = PopTypeCell(m);
  int64_t p = IsConstant(start) ? static_cast<int64_t>(std::trunc(start.value)) - 1 : 0;
  // A constant length, when given, fixes the width, at least 1.
  if (IsConstant(len) && CellKind(len) != kKindEmpty) {
    uint32_t w = ClampWidth(std::trunc(len.value));
    PushStringCell(m, std::max<uint32_t>(w, 1), std::max<uint32_t>(w, 1));
    return 0;
  }
  // Otherwise the text's width loses the characters before the start: width 20 with start 5 leaves
  // 16.
  int64_t w = static_cast<int64_t>(s.width) - p;
  // A length is kept only for a constant start on a fixed-length text; otherwise it is 0.
  int64_t l = (IsConstant(start) && s.length != 0) ? static_cast<int64_t>(s.length) - p : 0;
  if (w < 1) w = 1;
  if (l < 0) l = 1;
  ValueCell c = DescribeString(m, static_cast<uint32_t>(std::min<int64_t>(w, 1000000)));
  c.length = static_cast<uint32_t>(std::min<int64_t>(l, m->stringWorkSize));
  PushTypeCell(m, c);
  return 0;
}
int TypeStr(CKmComposite* m) {
  PopTypeCell(m);
  ValueCell len = PopTypeCell(m);
  PopTypeCell(m);
  // A constant positive length fixes the width; otherwise it is 10, STR's default length.
  if (IsConstant(len) && len.value > 0) {
    uint32_t n = ClampWidth(len.value);
    PushStringCell(m, n, n);
  } else {
    PushStringCell(m, 10, 0);
  }
  return 0;
}
int TypeLeftRight(CKmComposite* m) {
  ValueCell n = PopTypeCell(m), s = PopTypeCell(m);
  if (IsConstant(n)) {
    // A constant count fixes the width, at least 1. Otherwise the text's width is used with a
    // variable length.
    uint32_t w = std::max<uint32_t>(1, ClampWidth(std::floor(n.value + 0.5)));
    PushStringCell(m, w, w);
  } else {
    PushStringCell(m, s.width, 0);
  }
  return 0;
}
int TypeReplicate(CKmComposite* m) {
  ValueCell n = PopTypeCell(m), s = PopTypeCell(m);
  if (IsConstant(n)) {
    // A constant count gives the text's width times the count, rounded. The result is fixed-length
    // only when the text is.
    uint32_t w = ClampWidth(std::floor(s.width * n.value + 0.5));
    PushStringCell(m, w, s.length != 0 ? w : 0);
  } else {
    PushStringCell(m, 20, 0);
  }
  return 0;
}
int TypeStuff(CKmComposite* m) {
  ValueCell ins = PopTypeCell(m);
  PopTypeCell(m);
  PopTypeCell(m);
  ValueCell s = PopTypeCell(m);
  // Widths add up, and the length is fixed only when both texts are constants.
  uint32_t w = s.width + ins.width;
  PushStringCell(m, w, (IsConstant(s) && IsConstant(ins)) ? w : 0);
  return 0;
}
int TypeStrRep(CKmComposite* m) {
  DropTypeCells(m, 3);
  ValueCell s = PopTypeCell(m);
  // s lies below the three cells dropped first; the result is one wider than it, with a variable
  // length.
  PushStringCell(m, s.width + 1, 0);
  return 0;
}
int TypeCapFirst(CKmComposite* m) {
  PopTypeCell(m);
  ValueCell s = PopTypeCell(m);
  // The breaks argument is dropped, and the text's own description stays, never as a constant.
  s.kind &= ~kKindConstant;
  PushTypeCell(m, s);
  return 0;
}
int TypeSoundex(CKmComposite* m) {
  DropTypeCells(m, 2);
  // One letter and three digits.
  PushStringCell(m, 4, 4);
  return 0;
}
int TypeWordFlip(CKmComposite* m) {  // WORD and FLIP: the text's description
  const unsigned argc = m->argumentCount;
  // The cell argc - 1 below the top, the first argument, gives the width and length.
  ValueCell s = PeekTypeCell(m, argc - 1) ? *PeekTypeCell(m, argc - 1) : ValueCell();
  DropTypeCells(m, argc);
  PushStringCell(m, s.width, s.length);
  return 0;
}
int TypeTransform(CKmComposite* m) {
  ValueCell pic = PopTypeCell(m), v = PopTypeCell(m);
  switch (CellKind(v)) {
    case kKindString:
      PushStringCell(m, std::max(v.width, pic.width),
                     (v.length == 0 || pic.length == 0) ? 0 : std::max(v.length, pic.length));
      break;
    case kKindNumber:
    case kKindLogical: {
      // A number or logical needs at least 16 characters, 25 once the picture is wider than 3, and
      // more only for a wider picture.
      uint32_t w = pic.width <= 3 ? 16 : pic.width < 25 ? 25 : pic.width;
      PushStringCell(m, w, w);
      break;
    }
    default:
      // Any other value, such as a date, yields just the picture's template, so the picture's
      // width is used.
      PushStringCell(m, pic.width, pic.width);
  }
  return 0;
}
int TypeRiParam(CKmComposite* m) {
  PopTypeCell(m);
  PushStringCell(m, 15, 0);
  return 0;
}
int TypeCdll(CKmComposite* m) {
  DropTypeCells(m, 3);
  PushStringCell(m, 10, 0);
  return 0;
}
int TypeQuery(CKmComposite* m) {
  DropTypeCells(m, m->argumentCount);
  ValueCell c = DescribeLongText();
  c.width = 50;
  c.length = 0;
  PushTypeCell(m, c);
  return 0;
}
int TypeLibName(CKmComposite* m) {
  DropTypeCells(m, m->argumentCount);
  const BuiltinDocumentState& d = ActiveBuiltinDocument();
  // The width is the open library name's character count, or 30 when none is open.
  ValueCell c = DescribeString(m, d.libraryOpen ? static_cast<uint32_t>(Chars(d.libraryName)) : 30);
  c.length = 260;
  PushTypeCell(m, c);
  return 0;
}
int TypeUdfName(CKmComposite* m) {
  DropTypeCells(m, m->argumentCount);
  // The extra 7 is the character count of "KMW.UDF", which UdfPath appends.
  ValueCell c = DescribeString(m, static_cast<uint32_t>(Chars(ActiveBuiltinDocument().programDirectory) + 7));
  c.length = 260;
  PushTypeCell(m, c);
  return 0;
}
int TypeRepName(CKmComposite* m) {
  ValueCell flag = PopTypeCell(m);
  ValueCell c = DescribeString(m, static_cast<uint32_t>(Chars(ReportNameText(flag.value != 0))));
  c.length = 260;
  PushTypeCell(m, c);
  return 0;
}

}  // namespace

// Counts the places where a non-break follows a break or the start. With the default breaks, " a
// b-c" gives 3. It reads text up to its terminator.
int WordCount(const char* text, const char* breaks) {
  int n = 0;
  bool in = false;
  const std::string_view b(breaks);
  for (const char *p = text, *end = text + std::strlen(text); p < end;) {
    const bool brk = IsBreak(b, utf8::Next(p, end));
    if (!brk && !in) ++n;
    in = !brk;
  }
  return n;
}

namespace {
// The digit of a letter; every other character (vowels, H, W, Y, letters of
// other scripts, digits, punctuation) codes as 0.
char SoundexCode(uint32_t c) {
  switch (utf8::ToUpper(c)) {
    case 'B': case 'F': case 'P': case 'V': return '1';
    case 'C': case 'G': case 'J': case 'K': case 'Q': case 'S': case 'X': case 'Z': return '2';
    case 'D': case 'T': return '3';
    case 'L': return '4';
    case 'M': case 'N': return '5';
    case 'R': return '6';
    default: return 0;
  }
}
}  // namespace

// The first character is kept uppercased, and its code seeds prev so that a following letter of
// the same code is skipped. A zero code resets prev, so a repeat after a vowel counts again. The
// code stops at three digits or at a break and is padded with '0'. "Robert" gives R163, and an
// empty text gives an empty string.
std::string Soundex(const char* s, const char* breaks) {
  if (!s[0]) return std::string();
  const char* p = s;
  const char* const end = s + std::strlen(s);
  const uint32_t first = utf8::Next(p, end);
  std::string out;
  utf8::Append(out, utf8::ToUpper(first));
  const size_t digits = out.size();
  out += "000";
  char prev = SoundexCode(first);
  int written = 0;
  const std::string_view b(breaks);
  while (p < end && written < 3) {
    const uint32_t c = utf8::Next(p, end);
    if (IsBreak(b, c)) break;
    const char code = SoundexCode(c);
    if (code != 0 && code != prev) out[digits + written++] = code;
    prev = code;
  }
  return out;
}

std::string ReportNameText(bool stored) {
  const BuiltinDocumentState& d = ActiveBuiltinDocument();
  // A report without a name gets the string table's text for an untitled report.
  if (d.reportName.empty()) return LoadResString(kStrUntitled);
  if (stored) return d.reportName;
  // The display name prefers the title name. A three-character extension equal to KMW in any case
  // is removed, so "Sales.kmw" gives "Sales".
  std::string t = d.reportTitleName.empty() ? d.reportName : d.reportTitleName;
  size_t dot = t.rfind('.');
  if (dot != std::string::npos && t.size() - dot - 1 == 3 && CompareNoCase(t.c_str() + dot + 1, "KMW") == 0)
    t.erase(dot);
  return t;
}

// An empty function name calls nothing. The library is freed right after the call, and a
// terminator is written at buffer[capacity], so the buffer needs capacity + 1 bytes. The result is
// true only when the function was found and returned non-zero.
bool CallUserLibrary(const char* library, const char* function, char* buffer, size_t capacity) {
  HMODULE h = LoadLibraryA(library);
  if (h == nullptr) return false;
  using UserFn = int32_t (*)(char*);
  FARPROC p = function[0] ? GetProcAddress(h, function) : nullptr;
  int32_t r = 0;
  if (p != nullptr) r = reinterpret_cast<UserFn>(p)(buffer);
  FreeLibrary(h);
  buffer[capacity] = 0;
  return p != nullptr && r != 0;
}

// FLIP and TRANSFORM get only their type handlers here, with null value handlers. KM and PERCOMP
// do nothing at value time, and LTRIM and RTRIM differ only in their value handlers.
void InstallStringFunctions() {
  SetBuiltinHandlers("AT", EvalAt, TypeSearch);
  SetBuiltinHandlers("LEN", EvalLen, TypeLen);
  SetBuiltinHandlers("LOWER", EvalLower, DefaultTypeHandler);
  SetBuiltinHandlers("UPPER", EvalUpper, DefaultTypeHandler);
  SetBuiltinHandlers("SPACE", EvalSpace, TypeSpace);
  SetBuiltinHandlers("SUBSTR", EvalSubstr, TypeSubstr);
  SetBuiltinHandlers("TRIM", EvalTrim, DefaultTypeHandler);
  SetBuiltinHandlers("ASC", EvalAsc, TypeAsc);
  SetBuiltinHandlers("CHR", EvalChr, TypeChr);
  SetBuiltinHandlers("STR", EvalStr, TypeStr);
  SetBuiltinHandlers("ISALPHA", EvalCharTest<utf8::IsAlpha>, LogicalTypeHandler);
  SetBuiltinHandlers("ISLOWER", EvalCharTest<utf8::IsLower>, LogicalTypeHandler);
  SetBuiltinHandlers("ISUPPER", EvalCharTest<utf8::IsUpper>, LogicalTypeHandler);
  SetBuiltinHandlers("LTRIM", EvalLtrim, DefaultTypeHandler);
  SetBuiltinHandlers("RTRIM", EvalTrim, DefaultTypeHandler);
  SetBuiltinHandlers("LEFT", EvalLeft, TypeLeftRight);
  SetBuiltinHandlers("RIGHT", EvalRight, TypeLeftRight);
  SetBuiltinHandlers("REPLICATE", EvalReplicate, TypeReplicate);
  SetBuiltinHandlers("STUFF", EvalStuff, TypeStuff);
  SetBuiltinHandlers("FLIP", nullptr, TypeWordFlip);
  SetBuiltinHandlers("TRANSFORM", nullptr, TypeTransform);
  SetBuiltinHandlers("CAPFIRST", EvalCapFirst, TypeCapFirst);
  SetBuiltinHandlers("SOUNDEX", EvalSoundex, TypeSoundex);
  SetBuiltinHandlers("WDCOUNT", EvalWdCount, TypeWdCount);
  SetBuiltinHandlers("WORD", EvalWord, TypeWordFlip);
  SetBuiltinHandlers("QUERY", EvalQuery, TypeQuery);
  SetBuiltinHandlers("STRSEARCH", EvalStrSearch, TypeSearch);
  SetBuiltinHandlers("STRCOUNT", EvalStrCount, TypeSearch);
  SetBuiltinHandlers("STRREP", EvalStrRep, TypeStrRep);
  SetBuiltinHandlers("LIKE", EvalLike, LogicalTypeHandler);
  SetBuiltinHandlers("RIPARAM", EvalRiParam, TypeRiParam);
  SetBuiltinHandlers("CDLL", EvalCdll, TypeCdll);
  SetBuiltinHandlers("SQLEXP", EvalSqlExp, TypeLen);
  SetBuiltinHandlers("KM", [](CKmComposite*) { return 0; }, DefaultTypeHandler);
  SetBuiltinHandlers("LIBNAME", EvalLibName, TypeLibName);
  SetBuiltinHandlers("REPNAME", EvalRepName, TypeRepName);
  SetBuiltinHandlers("UDFNAME", EvalUdfName, TypeUdfName);
  SetBuiltinHandlers("PERCOMP", [](CKmComposite*) { return 0; }, DefaultTypeHandler);
}
