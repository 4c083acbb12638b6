/*
 * Compares and matches UTF-8 texts, either by code point (with optional case folding) or by the
 * rules of a sort-order file, and loads those rules. The global CompareCallbacks table decides
 * which comparisons are live: the default set, or the collating set once a parsed file yields at
 * least one equivalence, expansion or inequality rule. The collating functions read the tables and
 * switches given to SetActiveCollation, and fall back to built-in defaults when none were given.
 * Substring search, and wildcard matching when comparisons are not identical, go through the same
 * callbacks, so both follow whichever collation is installed. A model is tied in by
 * ApplyCollationToModel, which copies the switches and routes the model's text comparisons to the
 * active callback.
 */
#include "expr/collation.h"

#include "foundation/heap_strings.h"
#include "foundation/text_helpers.h"
#include "core/composite.h"
#include "platform/text/utf8_text.h"
#include "platform/win/codepage.h"
#include "platform/win/resources.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The character at p of a terminated text; *next receives where the one
// after it begins (p itself at the terminator).
inline uint32_t CharAt(const char* p, const char** next) {
  const unsigned char c = static_cast<unsigned char>(*p);
  // Bytes below 0x80 are whole characters. At the terminator *next stays at p, so a walk past the
  // end stays on it.
  if (c < 0x80) {
    *next = p + (c != 0);
    return c;
  }
  const char* q = p;
  // The decode is bounded by the terminator or one character's worth of bytes, whichever comes
  // first.
  const uint32_t cp = utf8::Next(q, p + strnlen(p, utf8::kMaxCharBytes));
  *next = q;
  return cp;
}
inline const char* Skip(const char* p) {
  const char* next;
  CharAt(p, &next);
  return next;
}
inline uint32_t Fold(uint32_t c, int casefold) { return casefold ? utf8::ToLower(c) : c; }

// A copy of the first n characters of text when it has more.
const char* CutAtChars(const char* text, int32_t n, std::string* held) {
  // Only n characters of kMaxCharBytes each, plus one byte to tell whether more follow, are
  // scanned, so a long text is never measured whole.
  const size_t limit = static_cast<size_t>(n) * utf8::kMaxCharBytes + 1;
  const size_t length = strnlen(text, limit);
  const size_t keep = utf8::ByteOffset(std::string_view(text, length), static_cast<size_t>(n));
  // The original pointer comes back when the text ends within n characters. Only a longer text is
  // copied into *held, which must outlive the result. Example: "abc" with n 5 returns text itself;
  // with n 2, *held holds "ab".
  if (keep == length && text[length] == 0) return text;
  held->assign(text, keep);
  return held->c_str();
}

}  // namespace

// ---------------------------------------------------------------------------
// Active tables and callbacks.
namespace {
// Default-constructed tables, with their indexes built once on first use, are what T() gives while
// no tables are set.
const SortOrderTables& DefaultTables() {
  static const SortOrderTables t = [] {
    SortOrderTables s;
    s.BuildIndexes();
    return s;
  }();
  return t;
}
const CollationSwitches kDefaultSwitches;
const SortOrderTables* g_tables = nullptr;
const CollationSwitches* g_switches = nullptr;

inline const SortOrderTables& T() { return g_tables ? *g_tables : DefaultTables(); }
inline const CollationSwitches& S() { return g_switches ? *g_switches : kDefaultSwitches; }
}  // namespace

// Starts as the default set. Both installers below replace all four entries, and the fixed-length
// comparison is CompareByModeC in either set.
CompareCallbackTable CompareCallbacks = {CompareTextDefault, CompareFirstCharDefault,
                                         CompareNoCaseCallback, CompareByModeC};

// Only the pointers are kept, so the objects must stay alive while they are active. Passing null
// returns to the defaults.
void SetActiveCollation(const SortOrderTables* tables, const CollationSwitches* switches) {
  g_tables = tables;
  g_switches = switches;
}
const SortOrderTables& ActiveSortOrderTables() { return T(); }
const CollationSwitches& ActiveCollationSwitches() { return S(); }

void InstallDefaultCompareCallbacks() {
  CompareCallbacks.CompareText = CompareTextDefault;
  CompareCallbacks.CompareFirstChar = CompareFirstCharDefault;
  CompareCallbacks.CompareSortText = CompareNoCaseCallback;
  CompareCallbacks.CompareFixedText = CompareByModeC;
}
// Chosen by the sort-order parser once a file yields at least one rule. The table is global, so
// this changes every comparison made through it, not only those of one model.
void InstallCollatingCompareCallbacks() {
  CompareCallbacks.CompareText = CollateCompareText;
  CompareCallbacks.CompareFirstChar = CollateCompareFirstChar;
  CompareCallbacks.CompareSortText = CollateCompareSort;
  CompareCallbacks.CompareFixedText = CompareByModeC;
}

// Code points below 256 are looked up directly and higher ones by binary search in high, which is
// kept sorted by code point. 0 means no rule, since entry 0 is never indexed.
uint8_t CollationCharIndex::Find(uint32_t cp) const {
  if (cp < 256) return low[cp];
  auto it = std::lower_bound(high.begin(), high.end(), std::make_pair(cp, uint8_t{0}));
  return it != high.end() && it->first == cp ? it->second : 0;
}

void SortOrderTables::BuildIndexes() {
  // The first entry of a character wins, as a search from entry 1 would find.
  auto fill = [](CollationCharIndex& index, const uint32_t* entries, int stride, int limit) {
    index = CollationCharIndex();
    // Walking from the last entry down to 1 lets a lower entry overwrite a higher one for the same
    // character, so the lowest-numbered entry wins.
    for (int i = limit - 1; i >= 1; --i) {
      const uint32_t c = entries[i * stride];
      if (c < 128) continue;  // characters below 128 never collate by rule
      if (c < 256) {
        index.low[c] = static_cast<uint8_t>(i);
        continue;
      }
      auto it = std::lower_bound(index.high.begin(), index.high.end(), std::make_pair(c, uint8_t{0}));
      if (it != index.high.end() && it->first == c) it->second = static_cast<uint8_t>(i);
      else index.high.insert(it, {c, static_cast<uint8_t>(i)});
    }
  };
  // Index [0] covers entries 1 to Count-1 and serves case-distinct comparisons. Index [1] covers
  // only entries 1 to LowerCount-1 and serves comparisons with case folded.
  fill(equivalenceIndex[0], &equivalence[0][0], 2, equivalenceCount);
  fill(equivalenceIndex[1], &equivalence[0][0], 2, equivalenceLowerCount);
  fill(expansionIndex[0], &expansion[0][0], 3, expansionCount);
  fill(expansionIndex[1], &expansion[0][0], 3, expansionLowerCount);
  fill(inequalityIndex[0], &inequality[0][0], 2, inequalityCount);
  fill(inequalityIndex[1], &inequality[0][0], 2, inequalityLowerCount);
}

// ---------------------------------------------------------------------------
// Default comparisons.
int CompareNoCase(const char* a, const char* b) {
  // i is the 1-based character position, so the result's magnitude tells where the texts first
  // differ: "abc" against "abD" gives -3. Equal texts, two empty ones included, give 0.
  for (int i = 1;; ++i) {
    const unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    uint32_t ca, cb;
    // When both bytes are ASCII, only A to Z are folded and the decoder is skipped. Otherwise both
    // sides are decoded and lower-cased as whole code points.
    if ((x | y) < 0x80) {
      ca = x >= 'A' && x <= 'Z' ? x + 32u : x;
      cb = y >= 'A' && y <= 'Z' ? y + 32u : y;
      ++a;
      ++b;
    } else {
      ca = utf8::ToLower(CharAt(a, &a));
      cb = utf8::ToLower(CharAt(b, &b));
    }
    if (ca != cb) return ca < cb ? -i : i;
    // Reached with equal characters, so both texts end together here.
    if (ca == 0) return 0;
  }
}

// Like memcmp, but the result is the difference of the first unequal bytes: 'a' against 'c' gives
// -2.
int CompareBytes(const void* a, const void* b, size_t n) {
  const unsigned char* pa = static_cast<const unsigned char*>(a);
  const unsigned char* pb = static_cast<const unsigned char*>(b);
  for (size_t i = 0; i < n; ++i)
    if (pa[i] != pb[i]) return static_cast<int>(pa[i]) - static_cast<int>(pb[i]);
  return 0;
}

int CompareByMode(const char* a, const char* b, int n, int casefold, int locale) {
  // Both texts are cut at n characters; the copies are as long as needed, never a fixed buffer.
  if (n < 0) n = 0;
  // A negative n has been taken as 0, which cuts both texts to empty so they compare equal. ha and
  // hb own any cut copies for the rest of the call.
  std::string ha, hb;
  const char* sa = CutAtChars(a, n, &ha);
  const char* sb = CutAtChars(b, n, &hb);
  // locale 0 gives plain byte order, or the case-folded order of CompareNoCase.
  if (locale == 0) return casefold ? CompareNoCase(sa, sb) : std::strcmp(sa, sb);
  // The language-aware order: case folded first, case deciding only ties.
  int r = CompareNoCase(sa, sb);
  // Only case-distinct comparisons fall through to strcmp to break a folded tie: "A" then sorts
  // before "a".
  if (r != 0 || casefold) return r;
  return std::strcmp(sa, sb);
}

// The identical flag is ignored by the default comparison.
int CompareTextDefault(const char* a, const char* b, int, int casefold) {
  // strcmp compares unsigned bytes: UTF-8's byte order is code-point order.
  return casefold ? CompareNoCase(a, b) : std::strcmp(a, b);
}

// Reports only equal (0) or unequal (1), with no order. On equality both positions move past one
// character, which MatchLiteral relies on to advance the text. Case folding follows the
// CompareCaseCombined switch of the active collation.
int CompareFirstCharDefault(const char** a, const char** b) {
  const char *na, *nb;
  const int fold = S().CompareCaseCombined;
  if (Fold(CharAt(*a, &na), fold) != Fold(CharAt(*b, &nb), fold)) return 1;
  *a = na;
  *b = nb;
  return 0;
}

int CompareNoCaseCallback(const char* a, const char* b) { return CompareNoCase(a, b); }

// Adapts CompareByMode to the callback signature: the fourth argument is dropped and locale is 0,
// so the result is byte order or folded order of the first n characters.
int CompareByModeC(const char* a, const char* b, int n, int, int casefold) {
  return CompareByMode(a, b, n, casefold, 0);
}

// ---------------------------------------------------------------------------
// Collating comparisons.
namespace {

// Entry numbers of a character's rule in each table. At most one is nonzero, and all are 0 for
// ASCII or for a character with no rule.
struct Lookup {
  int eq = 0, exp = 0, ineq = 0;
};

inline Lookup CollateLookupChar(const SortOrderTables& t, uint32_t c, int casefold) {
  Lookup r;
  if (c < 128) return r;
  int k = casefold ? 1 : 0;
  // The tables are tried in order, so a character listed as an equivalence is never treated as an
  // expansion or an inequality.
  if ((r.eq = t.equivalenceIndex[k].Find(c)) != 0) return r;
  if ((r.exp = t.expansionIndex[k].Find(c)) != 0) return r;
  r.ineq = t.inequalityIndex[k].Find(c);
  return r;
}

inline int Diff(uint32_t a, uint32_t b) { return static_cast<int>(a) - static_cast<int>(b); }

// Two expansions to the same letter pair are equal. Otherwise an entry at or past
// expansionLowerCount orders before one below it, and two entries on the same side of that
// boundary order by entry number.
int CollateCompareExpansions(const SortOrderTables& t, int i, int j) {
  if (t.expansion[i][1] == t.expansion[j][1] && t.expansion[i][2] == t.expansion[j][2]) return 0;
  int low = t.expansionLowerCount;
  if (i >= low && j < low) return -1;
  if (i < low && j >= low) return 1;
  return i - j;
}

// The other side minus the expansion, times sign; when the other side's
// character equals the expansion's first letter, *otherPos moves on to the
// next character, which is compared with the expansion's second letter.
int CollateCompareExpansionWithChar(const SortOrderTables& t, int expIndex, const Lookup& other, uint32_t o,
                                    const char** otherPos, int casefold, int sign) {
  const uint32_t l1 = t.expansion[expIndex][1], l2 = t.expansion[expIndex][2];
  // An inequality character ranks with its letter but after it. When that letter equals the
  // expansion's first letter, the other side counts as greater whatever follows.
  if (other.ineq) {
    const uint32_t x = t.inequality[other.ineq][1];
    return x != l1 ? Diff(x, l1) * sign : sign;
  }
  // An equivalence character is compared by its letter and a plain character by its code point,
  // each against the expansion's first letter.
  const uint32_t o2 = other.eq ? t.equivalence[other.eq][1] : o;
  if (o2 != l1) return Diff(o2, l1) * sign;
  *otherPos = Skip(*otherPos);
  const char* after;
  // At the end of the other text n is 0, which is below l2, so the shorter side orders first.
  const uint32_t n = Fold(CharAt(*otherPos, &after), casefold);
  uint32_t nv = n;
  if (n >= 128) {
    Lookup ln = CollateLookupChar(t, n, casefold);
    if (ln.ineq) {
      const uint32_t x = t.inequality[ln.ineq][1];
      return x == l2 ? sign : Diff(x, l2) * sign;
    }
    if (ln.eq) nv = t.equivalence[ln.eq][1];
  }
  return nv == l2 ? 0 : Diff(nv, l2) * sign;
}

}  // namespace

// A primary difference returns at once. The first secondary difference met is kept in tie and
// returned only when the texts are otherwise equal and identical is set. The sign is the order:
// positive when a comes after b.
int CollateCompareText(const char* a, const char* b, int identical, int casefold) {
  const SortOrderTables& t = T();
  const char* pa = a;
  const char* pb = b;
  int tie = 0;
  for (;;) {
    const char *na, *nb;
    const uint32_t ca0 = CharAt(pa, &na), cb0 = CharAt(pb, &nb);
    // Characters equal as code points, or equal after folding when casefold is set, pass without a
    // rule lookup and never add to tie. The cb0 check keeps the terminators out of this shortcut.
    if (cb0 != 0 && (ca0 == cb0 || (casefold && Fold(ca0, 1) == Fold(cb0, 1)))) {
      pa = na;
      pb = nb;
      continue;
    }
    const uint32_t ca = Fold(ca0, casefold), cb = Fold(cb0, casefold);
    // b has ended: a positive result when a has more, else equal or the kept tie. Example: "ab"
    // against "a" returns 'b', 98.
    if (cb == 0) {
      if (ca != 0) return static_cast<int>(ca);
      return identical ? tie : 0;
    }
    if (ca == 0) return -static_cast<int>(cb);
    // Two ASCII characters never collate by rule, so their code-point difference decides.
    if (ca < 128 && cb < 128) return Diff(ca, cb);
    Lookup la = CollateLookupChar(t, ca, casefold);
    Lookup lb = CollateLookupChar(t, cb, casefold);
    // Both sides expand: differing letter pairs decide, and the same pair leaves a tie by entry
    // number.
    if (la.exp && lb.exp) {
      int r = CollateCompareExpansions(t, la.exp, lb.exp);
      if (r) return r;
      if (!tie) tie = la.exp - lb.exp;
    } else if (la.exp) {
      int r = CollateCompareExpansionWithChar(t, la.exp, lb, cb, &pb, casefold, -1);
      if (r) return r;
      if (!tie) tie = 1;
    } else if (lb.exp) {
      int r = CollateCompareExpansionWithChar(t, lb.exp, la, ca, &pa, casefold, 1);
      if (r) return r;
      if (!tie) tie = -1;
    } else {
      // Each side ranks by its equivalence or inequality letter, or by the character itself when
      // it has no rule.
      const uint32_t xa = la.eq ? t.equivalence[la.eq][1] : la.ineq ? t.inequality[la.ineq][1] : ca;
      const uint32_t xb = lb.eq ? t.equivalence[lb.eq][1] : lb.ineq ? t.inequality[lb.ineq][1] : cb;
      if (xa != xb) return Diff(xa, xb);
      // With equal letters, a character under an inequality rule sorts after the plain letter and
      // after its equivalences, and two inequality entries order by entry number. All of these are
      // primary differences.
      if (la.ineq && !lb.ineq) return 1;
      if (lb.ineq && !la.ineq) return -1;
      if (la.ineq && lb.ineq) {
        if (la.ineq != lb.ineq) return la.ineq - lb.ineq;
      } else if (!tie) {
        if (la.eq && !lb.eq) tie = 1;
        else if (lb.eq && !la.eq) tie = -1;
        else if (la.eq && lb.eq) tie = la.eq - lb.eq;
      }
    }
    // Both sides advance one character. When an expansion matched, the helper has already moved
    // the other side onto the second matched letter.
    pa = Skip(pa);
    pb = Skip(pb);
  }
}

// Compares one character of each text for a wildcard literal: 0 with both positions moved past
// what matched, nonzero with them left unchanged. Case folding follows CompareCaseCombined. Apart
// from a character set against an expansion, inequality rules are not looked at, so such
// characters compare by their folded code point.
int CollateCompareFirstChar(const char** a, const char** b) {
  const SortOrderTables& t = T();
  const int casefold = S().CompareCaseCombined;
  const char *na, *nb;
  const uint32_t ca = Fold(CharAt(*a, &na), casefold), cb = Fold(CharAt(*b, &nb), casefold);
  int r = 0;
  // Equal characters, both terminators included, match without a lookup. At the terminators na and
  // nb equal the old positions.
  if (ca == cb) {
    r = 0;
  } else if (ca < 128 && cb < 128) {
    return Diff(ca, cb);
  } else {
    Lookup la = CollateLookupChar(t, ca, casefold);
    Lookup lb = CollateLookupChar(t, cb, casefold);
    const char* pa = *a;
    const char* pb = *b;
    if (la.exp && lb.exp) r = CollateCompareExpansions(t, la.exp, lb.exp);
    else if (la.exp) r = CollateCompareExpansionWithChar(t, la.exp, lb, cb, &pb, casefold, -1);
    else if (lb.exp) r = CollateCompareExpansionWithChar(t, lb.exp, la, ca, &pa, casefold, 1);
    else r = Diff(la.eq ? t.equivalence[la.eq][1] : ca, lb.eq ? t.equivalence[lb.eq][1] : cb);
    if (r != 0) return r;
    // pa or pb may already sit on the second letter of an expansion match, so Skip from there
    // completes both letters.
    na = Skip(pa);
    nb = Skip(pb);
  }
  *a = na;
  *b = nb;
  return 0;
}

// Sorting always asks for identical order, so rule-level ties are broken, with case folded per
// SortCaseCombined.
int CollateCompareSort(const char* a, const char* b) {
  return CollateCompareText(a, b, 1, S().SortCaseCombined);
}

// Both texts are cut at n characters first (negative n acts as 0, which makes them equal), then
// the active CompareText decides.
int CompareStrings(const char* a, const char* b, int32_t n, int identical, int casefold) {
  if (n < 0) n = 0;
  std::string ha, hb;
  return CompareCallbacks.CompareText(CutAtChars(a, n, &ha), CutAtChars(b, n, &hb), identical, casefold);
}

void ForEachTextMatch(const char* within, size_t lw, const char* find, size_t lf, int identical, int casefold,
                      const std::function<bool(size_t offset)>& f) {
  // An empty within or an empty find reports nothing.
  if (lf == 0 || lw == 0) return;
  const std::string_view w(within, lw), x(find, lf);
  // For all-ASCII texts bytes and characters coincide, so counts and steps skip the UTF-8 decoder.
  const bool ascii = utf8::IsAscii(w) && utf8::IsAscii(x);
  const size_t nf = ascii ? lf : utf8::CharCount(x);
  const size_t nw = ascii ? lw : utf8::CharCount(w);
  if (nf > nw) return;
  // The find text is whole; within is cut at nf characters from each place.
  std::string held;
  size_t at = 0;
  // Every start position is tried, so matches may overlap: "aaa" searched for "aa" reports offsets
  // 0 and 1, unless f returns false after the first, which stops the search.
  for (size_t i = 0; i + nf <= nw; ++i) {
    // The window holds exactly nf characters from at, copied into a terminated string for the
    // callback. The offsets passed to f are byte offsets into within.
    const size_t span = ascii ? nf : utf8::ByteOffset(w.substr(at), nf);
    held.assign(within + at, span);
    if (CompareCallbacks.CompareText(held.c_str(), find, identical, casefold) == 0 && !f(at)) return;
    at += ascii ? 1 : utf8::CharBytes(within + at, within + lw);
  }
}

// ---------------------------------------------------------------------------
// Wildcard matching: the classic single-backtrack scan. Only the last '*'
// needs a resume point: whatever an earlier star matched, a later star can
// take up the difference, so the answers equal those of full backtracking.
// Pattern and text are walked by characters; the wildcards are ASCII.
namespace {
enum PatKind { kEnd, kStar, kAny, kLiteral };

struct PatternReader {
  const SortOrderTables& t;
  // Classifies the pattern character at p. The tables' own wildcard and escape characters, when
  // set, work alongside '*' and '?'.
  PatKind Kind(const char* p, const char** literal, const char** next) const {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == 0) return kEnd;
    if (c == '*' || (t.multiWildcard && c == t.multiWildcard)) {
      *next = p + 1;
      return kStar;
    }
    if (c == '?' || (t.singleWildcard && c == t.singleWildcard)) {
      *next = p + 1;
      return kAny;
    }
    if (t.escapeChar && c == t.escapeChar) {
      *literal = p + 1;  // may be the terminator: then nothing matches it
      *next = Skip(p + 1);
      return kLiteral;
    }
    *literal = p;
    *next = Skip(p);
    return kLiteral;
  }
};

// Compares one literal pattern character with the text at *text; on a match
// *text moves past what was matched (two characters for an expansion).
bool MatchLiteral(const char* lit, const char** text) {
  if (*lit == 0) return false;
  const CollationSwitches& s = S();
  // With identical comparisons only exact code points match, or their lower-case forms when
  // CompareCaseCombined is set. The sort-order rules play no part here.
  if (s.IdenticalCompare) {
    const char *nl, *nt;
    const uint32_t a = CharAt(lit, &nl), b = CharAt(*text, &nt);
    if (a == b || (s.CompareCaseCombined && utf8::ToLower(a) == utf8::ToLower(b))) {
      *text = nt;
      return true;
    }
    return false;
  }
  const char* p = lit;
  const char* q = *text;
  // Otherwise the active first-character callback decides and advances q. The position it gives
  // for the literal is discarded, since the pattern moves by next.
  if (CompareCallbacks.CompareFirstChar(&p, &q) != 0) return false;
  *text = q;
  return true;
}
}  // namespace

// Returns 1 when text matches the whole pattern, else 0. Example: "a*c" against "abbc": 'a'
// matches and the star is recorded with starS at "bbc". 'c' then fails on 'b' twice while starS
// moves to "bc" and then to "c", after which 'c' and the end match.
int MatchWildcard(const char* pattern, const char* text) {
  PatternReader rd{T()};
  const char* p = pattern;
  const char* s = text;
  const char* starP = nullptr;  // pattern after the last star
  const char* starS = nullptr;  // where the star's run ends now
  for (;;) {
    const char* lit = nullptr;
    const char* next = nullptr;
    PatKind k = rd.Kind(p, &lit, &next);
    if (k == kStar) {
      // Consecutive stars act as one.
      while (k == kStar) {
        p = next;
        k = rd.Kind(p, &lit, &next);
      }
      if (k == kEnd) return 1;  // a trailing star takes the rest
      starP = p;
      starS = s;
      continue;
    }
    bool ok = false;
    // The pattern's end matches only the text's end. Otherwise it falls to the backtrack below, as
    // a literal or '?' does at the text's end.
    if (k == kEnd) {
      if (*s == 0) return 1;
    } else if (*s != 0) {
      if (k == kAny) {
        s = Skip(s);
        ok = true;
      } else {
        ok = MatchLiteral(lit, &s);
      }
      if (ok) p = next;
    }
    if (ok) continue;
    // With no star to fall back on, or with the star's run already reaching the text's end, no
    // other split is left.
    if (starP == nullptr || *starS == 0) return 0;
    // The last star takes one more character, and the pattern resumes after it.
    starS = Skip(starS);
    p = starP;
    s = starS;
  }
}

// ---------------------------------------------------------------------------
// The sort-order file.
namespace {

// Parser states: what kind of line is being read, with kSkip ignoring the rest of the line. The
// setting states start at kComparisons, which ProcessPending relies on.
enum SrtState {
  kStart = 0, kSkip = 1, kEquivalence = 2, kExpansion = 3, kInequality = 4, kName = 5,
  kComparisons = 6, kCase = 8, kCompareCase = 9, kSortCase = 10, kSrtChars = 16, kSpaceDot = 17
};

// Kept length of a token. Longer tokens are cut but still counted.
constexpr int kTokenMax = 29;

// String-table ids of the messages (res/strings/functions.str).
constexpr UINT kMsgInvalidSettingLine = 9500;
constexpr UINT kMsgInvalidEquivalence = 9501;
constexpr UINT kMsgInvalidExpansion = 9502;
constexpr UINT kMsgInvalidInequality = 9503;
constexpr UINT kMsgTooManyEquivalences = 9504;
constexpr UINT kMsgTooManyExpansions = 9505;
constexpr UINT kMsgTooManyInequalities = 9506;
constexpr UINT kMsgMultipleSettings = 9507;
constexpr UINT kMsgInvalidSettingValue = 9508;

// A rule as read: c is the right-side byte, and l1 and l2 are the letters before the sign (l2 is 0
// unless the rule is an expansion), all in the file's code page.
struct Rule {
  unsigned char c, l1, l2;
};

inline bool IsAsciiAlpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Takes the file one byte at a time. Letters before '=' or '<' pick the line's kind: one letter an
// equivalence, two an expansion, three or more a setting name. The token after the sign is the
// right side, and each further '=' or '<' ends one rule and starts another for the same letters.
// Blanks are dropped everywhere, so they split nothing.
struct SrtParser {
  SortOrderTables& t;
  CollationSwitches& sw;
  const SortOrderMessageSink& sink;
  int line = 1;
  int state = kStart;
  int letters = 0;
  unsigned char letter1 = 0, letter2 = 0;
  char token[kTokenMax + 1] = {};
  int tokenLen = 0;  // counts every character met, even past the kept 29
  std::vector<Rule> eq, exp, ineq;
  // Set after a CR so that a following LF does not count a second line.
  bool prevCR = false;

  SrtParser(SortOrderTables& tables, CollationSwitches& switches, const SortOrderMessageSink& messages)
      : t(tables), sw(switches), sink(messages) {}

  // Messages with text arguments (the names and values are at most 29 characters).
  void Say(UINT id, const char* arg1 = nullptr, const char* arg2 = nullptr) {
    // The resource text is the format, and the message is cut at 511 bytes. Without a sink,
    // messages are dropped.
    if (!sink) return;
    std::string fmt = LoadResString(id);
    char buf[512];
    if (arg1 && arg2) std::snprintf(buf, sizeof buf, fmt.c_str(), arg1, arg2);
    else if (arg1) std::snprintf(buf, sizeof buf, fmt.c_str(), arg1);
    else std::snprintf(buf, sizeof buf, "%s", fmt.c_str());
    sink(buf);
  }
  void SayLine(UINT id) {
    if (!sink) return;
    std::string fmt = LoadResString(id);
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt.c_str(), line);
    sink(buf);
  }

  void RestartToken() {
    tokenLen = 0;
    token[0] = 0;
  }
  // Bytes past kTokenMax are dropped but still counted, so checks on tokenLen see the full length.
  void Append(char c) {
    if (tokenLen < kTokenMax) {
      token[tokenLen] = c;
      token[tokenLen + 1] = 0;
    }
    ++tokenLen;
  }
  // The right side must be exactly one byte, and not an ASCII one.
  bool RightSideOk() const { return tokenLen == 1 && static_cast<unsigned char>(token[0]) >= 128; }

  // Once kMaxSortRules rules of a kind are held, a further rule is refused with a message and the
  // rest of its line is skipped. Earlier rules stay.
  void AddRule(std::vector<Rule>& list, Rule r, UINT tooMany) {
    if (list.size() >= static_cast<size_t>(kMaxSortRules)) {
      Say(tooMany);
      state = kSkip;
      return;
    }
    list.push_back(r);
  }

  void ProcessRule() {
    unsigned char c = static_cast<unsigned char>(token[0]);
    switch (state) {
      case kEquivalence:
        // An equivalence needs one ASCII letter before '=' and one non-ASCII byte after it.
        if (letters == 1 && IsAsciiAlpha(letter1) && RightSideOk())
          AddRule(eq, {c, letter1, 0}, kMsgTooManyEquivalences);
        else {
          SayLine(kMsgInvalidEquivalence);
          state = kSkip;
        }
        break;
      case kExpansion:
        // An expansion needs two ASCII letters. An invalid rule skips the rest of its line, so
        // rules chained after it are not read.
        if (letters == 2 && letter1 < 128 && letter2 < 128 && IsAsciiAlpha(letter1) && IsAsciiAlpha(letter2) &&
            RightSideOk())
          AddRule(exp, {c, letter1, letter2}, kMsgTooManyExpansions);
        else {
          SayLine(kMsgInvalidExpansion);
          state = kSkip;
        }
        break;
      case kInequality:
        // An inequality's left side may be any single ASCII character, not only a letter.
        if (letters == 1 && letter1 < 128 && RightSideOk())
          AddRule(ineq, {c, letter1, 0}, kMsgTooManyInequalities);
        else {
          SayLine(kMsgInvalidInequality);
          state = kSkip;
        }
        break;
      default:
        break;
    }
  }

  static bool Is(const char* a, const char* b) { return EqualNoCase(a, b); }

  // kmw.srt is Windows-1252 text: what a message quotes of it becomes program text.
  static std::string FileText(const char* bytes) { return utf8::FromAnsi(bytes); }

  // The quoted value is converted from the file's bytes before it goes into the message.
  void InvalidValue(const char* name) { Say(kMsgInvalidSettingValue, name, FileText(token).c_str()); }

  void ProcessSetting() {
    const char* name = "";
    switch (state) {
      case kComparisons:
        name = "COMPARISONS";
        // Each setting is counted on every use. A second use gets a message and its value is
        // ignored, so the first value stands.
        if (++t.comparisonsUses > 1) return Say(kMsgMultipleSettings, name);
        if (Is(token, "APPROXIMATE")) sw.IdenticalCompare = 0;
        else if (Is(token, "IDENTICAL")) sw.IdenticalCompare = 1;
        else InvalidValue(name);
        return;
      case kCase:
        name = "CASE";
        // CASE and SORTCASE exclude each other: whichever comes second is reported as a repeat and
        // ignored. CASE sets both the compare and the sort switch, and COMPARECASE is counted on
        // its own, so the later of CASE and COMPARECASE sets the compare switch.
        if (++t.caseUses > 1 || t.sortCaseUses > 0) return Say(kMsgMultipleSettings, name);
        if (Is(token, "DISTINCT")) sw.CompareCaseCombined = sw.SortCaseCombined = 0;
        else if (Is(token, "COMBINED")) sw.CompareCaseCombined = sw.SortCaseCombined = 1;
        else InvalidValue(name);
        return;
      case kCompareCase:
        name = "COMPARECASE";
        if (++t.compareCaseUses > 1) return Say(kMsgMultipleSettings, name);
        if (Is(token, "DISTINCT")) sw.CompareCaseCombined = 0;
        else if (Is(token, "COMBINED")) sw.CompareCaseCombined = 1;
        else InvalidValue(name);
        return;
      case kSortCase:
        name = "SORTCASE";
        if (++t.sortCaseUses > 1 || t.caseUses > 0) return Say(kMsgMultipleSettings, name);
        if (Is(token, "DISTINCT")) sw.SortCaseCombined = 0;
        else if (Is(token, "COMBINED")) sw.SortCaseCombined = 1;
        else InvalidValue(name);
        return;
      case kSrtChars:
        name = "SRTCHARS";
        if (++t.srtCharsUses > 1) return Say(kMsgMultipleSettings, name);
        // SRTCHARS picks how Finish converts rule bytes. Since that happens after the whole file
        // is read, it also applies to rules that come before it.
        if (Is(token, "ANSI")) t.ansiFlag = 1;
        else if (Is(token, "OEM") || Is(token, "IBMPC")) t.ansiFlag = 0;
        else InvalidValue(name);
        return;
      case kSpaceDot: {
        name = "SPACEDOT";
        if (++t.spaceDotUses > 1) return Say(kMsgMultipleSettings, name);
        // atoi of at most 29 characters, without its overflow.
        long v = std::strtol(token, nullptr, 10);
        // A tokenLen over kTokenMax catches a value longer than the kept text. The value must be a
        // byte from 33 to 255 and is converted from Windows-1252 to Unicode.
        if (tokenLen > kTokenMax || v < 33 || v > 255) InvalidValue(name);
        else sw.SpaceDotChar = static_cast<int32_t>(AnsiToUnicode(static_cast<unsigned char>(v)));  // a Windows-1252 code
        return;
      }
      default:
        return;
    }
  }

  void ProcessPending() {
    // Rule states 2 to 4 end a rule and setting states end a setting. kStart, kName and kSkip
    // leave nothing, so a line with a lone name, or with letters but no sign, passes without a
    // message.
    if (state >= kEquivalence && state <= kInequality) ProcessRule();
    else if (state >= kComparisons) ProcessSetting();
  }

  void LookUpName() {
    struct {
      const char* name;
      int state;
    } static const names[] = {{"COMPARISONS", kComparisons}, {"CASE", kCase},         {"COMPARECASE", kCompareCase},
                              {"SORTCASE", kSortCase},       {"SRTCHARS", kSrtChars}, {"SPACEDOT", kSpaceDot}};
    // Names match regardless of case, and one longer than kTokenMax matches none. An unknown name
    // is reported with its line number, and the line is skipped.
    if (tokenLen <= kTokenMax)
      for (const auto& n : names)
        if (Is(token, n.name)) {
          state = n.state;
          RestartToken();
          return;
        }
    if (sink) {
      std::string fmt = LoadResString(kMsgInvalidSettingLine);
      char buf[512];
      std::snprintf(buf, sizeof buf, fmt.c_str(), FileText(token).c_str(), line);
      sink(buf);
    }
    state = kSkip;
  }

  void EndOfLine() {
    // Finishes the line's pending rule or setting, then resets for the next line.
    ProcessPending();
    state = kStart;
    letters = 0;
    letter1 = letter2 = 0;
    RestartToken();
  }

  // Returns false at the end-of-file mark.
  bool Feed(unsigned char c) {
    // Ctrl-Z (26) ends the input. CR and form feed end a line; an LF also ends one but adds to the
    // count only when it does not follow a CR. ';' ends what is pending and makes the rest of the
    // line a comment.
    bool wasCR = prevCR;
    prevCR = false;
    switch (c) {
      case '\t':
      case ' ':
        return true;
      case 26:
        return false;
      case '\r':
      case '\f':
        EndOfLine();
        ++line;
        prevCR = (c == '\r');
        return true;
      case '\n':
        EndOfLine();
        if (!wasCR) ++line;  // LF-only files still get true line numbers
        return true;
      case ';':
        ProcessPending();
        state = kSkip;
        return true;
      case '=':
        // Before the first sign, the letter count picks the rule kind, and no letters gives the
        // invalid-equivalence message. Lines with three or more letters are already kName and
        // reach LookUpName below.
        if (state == kStart) {
          if (letters == 1) state = kEquivalence;
          else if (letters == 2) state = kExpansion;
          else {
            SayLine(kMsgInvalidEquivalence);
            state = kSkip;
            return true;
          }
          RestartToken();
        } else if (state == kEquivalence || state == kExpansion) {
          // A further '=' ends one rule and starts another for the same letters, unless the rule
          // failed and the line is now skipped.
          ProcessRule();
          if (state != kSkip) RestartToken();
        } else if (state == kName) {
          LookUpName();
        } else if (state != kSkip) {
          // A stray '=' elsewhere, such as in a setting's value, is reported, but the line is read
          // on.
          SayLine(kMsgInvalidEquivalence);
        }
        return true;
      case '<':
        if (state == kStart) {
          // '<' needs at least one letter before it. Two letters still enter kInequality, and
          // ProcessRule then refuses the rule.
          if (letters == 0) {
            SayLine(kMsgInvalidInequality);
            state = kSkip;
            return true;
          }
          state = kInequality;
          RestartToken();
        } else if (state == kInequality) {
          ProcessRule();
          if (state != kSkip) RestartToken();
        } else if (state != kSkip) {
          SayLine(kMsgInvalidInequality);
        }
        return true;
      default:
        if (state == kSkip) return true;
        Append(static_cast<char>(c));
        // Letters are counted only at the line's start. The third one makes the line a setting
        // name, with all of its letters already in token.
        if (state == kStart) {
          if (letters == 0) letter1 = c;
          else if (letters == 1) letter2 = c;
          ++letters;
          if (letters >= 3) state = kName;
        }
        return true;
    }
  }

  void Finish() {
    // Input that ends without a line break still gets its last line processed. With no rules, the
    // default callbacks set by the reset stay; otherwise the collating callbacks are installed
    // globally.
    EndOfLine();
    if (eq.empty() && exp.empty() && ineq.empty()) return;
    InstallCollatingCompareCallbacks();
    t.rulesInstalled = 1;
    // The rule bytes are characters of the file's code page.
    auto conv = [this](unsigned char c) { return t.ansiFlag ? AnsiToUnicode(c) : OemToUnicode(c); };
    uint8_t low = 1;
    // Entries are stored from 1 up, because index 0 means no rule. Each count is the number of
    // rules plus one, and each LowerCount is one plus the rules whose letter is lower case:
    // letters 'a', 'b', 'C' give equivalenceCount 4 and equivalenceLowerCount 3, so the folded
    // index holds entries 1 and 2.
    for (size_t i = 0; i < eq.size(); ++i) {
      t.equivalence[i + 1][0] = conv(eq[i].c);
      t.equivalence[i + 1][1] = conv(eq[i].l1);
      if (utf8::IsLower(t.equivalence[i + 1][1])) ++low;
    }
    t.equivalenceCount = static_cast<uint8_t>(eq.size() + 1);
    t.equivalenceLowerCount = low;
    low = 1;
    for (size_t i = 0; i < exp.size(); ++i) {
      t.expansion[i + 1][0] = conv(exp[i].c);
      t.expansion[i + 1][1] = conv(exp[i].l1);
      t.expansion[i + 1][2] = conv(exp[i].l2);
      if (utf8::IsLower(t.expansion[i + 1][1])) ++low;
    }
    t.expansionCount = static_cast<uint8_t>(exp.size() + 1);
    t.expansionLowerCount = low;
    low = 1;
    for (size_t i = 0; i < ineq.size(); ++i) {
      t.inequality[i + 1][0] = conv(ineq[i].c);
      t.inequality[i + 1][1] = conv(ineq[i].l1);
      if (utf8::IsLower(t.inequality[i + 1][1])) ++low;
    }
    t.inequalityCount = static_cast<uint8_t>(ineq.size() + 1);
    t.inequalityLowerCount = low;
    t.BuildIndexes();
  }
};

// Keeps the wildcard and escape characters across the reset. Every entry is filled with a blank,
// which is below 128, so the rebuilt indexes are empty; the switches and callbacks return to their
// defaults.
void ResetSortOrder(SortOrderTables& tables, CollationSwitches& switches) {
  unsigned char multi = tables.multiWildcard, single = tables.singleWildcard, esc = tables.escapeChar;
  tables = SortOrderTables();
  tables.multiWildcard = multi;
  tables.singleWildcard = single;
  tables.escapeChar = esc;
  for (int i = 0; i <= kMaxSortRules; ++i) {
    for (uint32_t& c : tables.equivalence[i]) c = ' ';
    for (uint32_t& c : tables.expansion[i]) c = ' ';
    for (uint32_t& c : tables.inequality[i]) c = ' ';
  }
  tables.BuildIndexes();
  switches = CollationSwitches();
  InstallDefaultCompareCallbacks();
}

}  // namespace

void ParseSortOrderText(const char* data, size_t size, SortOrderTables& tables, CollationSwitches& switches,
                        const SortOrderMessageSink& sink) {
  // Resetting first means the result reflects only this text, and bytes after a Ctrl-Z are
  // ignored. The callbacks switch at once, but the tables filled here take effect for comparisons
  // only once they are passed to SetActiveCollation.
  ResetSortOrder(tables, switches);
  SrtParser p(tables, switches, sink);
  for (size_t i = 0; i < size; ++i)
    if (!p.Feed(static_cast<unsigned char>(data[i]))) break;
  p.Finish();
}

void LoadSortOrderFile(const std::string& path, SortOrderTables& tables, CollationSwitches& switches,
                       const SortOrderMessageSink& sink) {
  // The reset comes before the open, so a missing file leaves default tables, switches and
  // callbacks. The file is read in 200-byte blocks, and reading stops at a Ctrl-Z.
  ResetSortOrder(tables, switches);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  SrtParser p(tables, switches, sink);
  char block[200];
  bool more = true;
  size_t n;
  while (more && (n = std::fread(block, 1, sizeof block, f)) > 0)
    for (size_t i = 0; i < n && more; ++i) more = p.Feed(static_cast<unsigned char>(block[i]));
  std::fclose(f);
  p.Finish();
}

// Tries the lower-case name, then the upper-case one. When neither opens, the lower-case path
// comes back, and loading it leaves the defaults. An empty directory gives a bare file name.
std::string SortOrderFilePath(const std::string& directory) {
  std::string dir = directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::string lower = dir + "kmw.srt";
  if (FILE* f = std::fopen(lower.c_str(), "rb")) {
    std::fclose(f);
    return lower;
  }
  std::string upper = dir + "KMW.SRT";
  if (FILE* f = std::fopen(upper.c_str(), "rb")) {
    std::fclose(f);
    return upper;
  }
  return lower;
}

// ---------------------------------------------------------------------------
int ModelCompareText(CKmComposite*, const char* a, const char* b, int identical, int casefold) {
  // The model is not used: the active global callback decides.
  return CompareCallbacks.CompareText(a, b, identical, casefold);
}

// True when text order is plain code-point order, that is, when the model has no compare hook or
// the default callbacks are active.
bool TextCollatedByBytes(const CKmComposite* model) {
  // The rules come and go with the callbacks as a set.
  return model->compareText == nullptr || CompareCallbacks.CompareText == CompareTextDefault;
}

// Copies the switches onto the model and routes its text comparisons through ModelCompareText.
// From then on, TextCollatedByBytes depends only on which callbacks are installed.
void ApplyCollationToModel(CKmComposite* model, const CollationSwitches& switches) {
  model->IdenticalCompare = switches.IdenticalCompare;
  model->CompareCaseCombined = switches.CompareCaseCombined;
  model->SortCaseCombined = switches.SortCaseCombined;
  model->SpaceDotChar = switches.SpaceDotChar;
  model->compareText = ModelCompareText;
}
