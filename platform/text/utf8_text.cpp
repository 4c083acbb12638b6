#include "platform/text/utf8_text.h"

#include "platform/win/codepage.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <cstring>

namespace utf8 {

namespace {
// The well-formed length of the sequence at p, or 0 when p begins none.
size_t SequenceBytes(const unsigned char* p, const unsigned char* end, uint32_t* cp) {
  if (p[0] < 0x80) {
    *cp = p[0];
    return 1;
  }
  const int n = DecodeUtf8(p, end, cp);
  // Surrogates are no characters: taken as raw bytes, they round-trip.
  if (n <= 0 || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return static_cast<size_t>(n);
}
}  // namespace

size_t CharBytes(const char* p, const char* end) {
  uint32_t cp = 0;
  const size_t n = SequenceBytes(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end), &cp);
  return n == 0 ? 1 : n;
}

uint32_t Next(const char*& p, const char* end) {
  uint32_t cp = 0;
  const size_t n = SequenceBytes(reinterpret_cast<const unsigned char*>(p), reinterpret_cast<const unsigned char*>(end), &cp);
  if (n == 0) {
    cp = kRawByteBase + static_cast<unsigned char>(*p);
    ++p;
    return cp;
  }
  p += n;
  return cp;
}

uint32_t Prev(const char* start, const char*& end) {
  // A character is at most four bytes: try the longest well-formed one that
  // ends exactly at end; else the last byte stands alone.
  for (size_t back = 1; back <= kMaxCharBytes && back <= static_cast<size_t>(end - start); ++back) {
    const char* p = end - back;
    if (!IsCharStart(static_cast<unsigned char>(*p))) continue;
    const char* q = p;
    const uint32_t cp = Next(q, end);
    if (q == end && !IsRawByte(cp)) {
      end = p;
      return cp;
    }
    break;
  }
  --end;
  return kRawByteBase + static_cast<unsigned char>(*end);
}

size_t Encode(uint32_t cp, char* out) {
  if (IsRawByte(cp)) {
    out[0] = static_cast<char>(cp - kRawByteBase);
    return 1;
  }
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

size_t Append(std::string& out, uint32_t cp) {
  char buf[kMaxCharBytes];
  const size_t n = Encode(cp, buf);
  out.append(buf, n);
  return n;
}

size_t CharCount(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  size_t count = 0;
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++p;
    } else {
      p += CharBytes(p, end);
    }
    ++count;
  }
  return count;
}

size_t CharCount(const char* s) { return s == nullptr ? 0 : CharCount(std::string_view(s)); }

size_t ByteOffset(std::string_view s, size_t n) {
  const char* start = s.data();
  const char* p = start;
  const char* end = p + s.size();
  for (; n > 0 && p < end; --n) p += static_cast<unsigned char>(*p) < 0x80 ? 1 : CharBytes(p, end);
  return static_cast<size_t>(p - start);
}

size_t FitBytes(std::string_view s, size_t maxBytes) {
  if (maxBytes >= s.size()) return s.size();
  const char* start = s.data();
  const char* p = start;
  const char* end = p + s.size();
  while (p < end) {
    const size_t n = static_cast<unsigned char>(*p) < 0x80 ? 1 : CharBytes(p, end);
    if (static_cast<size_t>(p - start) + n > maxBytes) break;
    p += n;
  }
  return static_cast<size_t>(p - start);
}

size_t FitChars(std::string_view s, size_t maxChars, size_t maxBytes) {
  if (s.size() <= maxChars && s.size() <= maxBytes) return s.size();
  const char* start = s.data();
  const char* p = start;
  const char* end = p + std::min(s.size(), maxBytes);
  for (; maxChars > 0 && p < end; --maxChars) {
    const size_t n = static_cast<unsigned char>(*p) < 0x80 ? 1 : CharBytes(p, start + s.size());
    if (static_cast<size_t>(end - p) < n) break;
    p += n;
  }
  return static_cast<size_t>(p - start);
}

size_t PrevStart(std::string_view s, size_t end) {
  if (end == 0) return 0;
  if (static_cast<unsigned char>(s[end - 1]) < 0x80) return end - 1;
  const char* e = s.data() + end;
  Prev(s.data(), e);
  return static_cast<size_t>(e - s.data());
}

size_t ReplaceChar(char* s, size_t n, uint32_t cp, char with) {
  char enc[kMaxCharBytes];
  const size_t k = Encode(cp, enc);
  if (k == 1) {
    for (char* p = static_cast<char*>(std::memchr(s, enc[0], n)); p != nullptr;
         p = static_cast<char*>(std::memchr(p + 1, enc[0], n - static_cast<size_t>(p + 1 - s))))
      *p = with;
    return n;
  }
  // Nothing moves until the first match: most texts hold none.
  char* first = nullptr;
  for (char* p = static_cast<char*>(std::memchr(s, enc[0], n)); p != nullptr;
       p = static_cast<char*>(std::memchr(p + 1, enc[0], n - static_cast<size_t>(p + 1 - s))))
    if (static_cast<size_t>(s + n - p) >= k && std::memcmp(p, enc, k) == 0) {
      first = p;
      break;
    }
  if (first == nullptr) return n;
  char* w = first;
  const char* r = first;
  const char* end = s + n;
  while (r < end) {
    if (static_cast<size_t>(end - r) >= k && std::memcmp(r, enc, k) == 0) {
      *w++ = with;
      r += k;
    } else {
      *w++ = *r++;
    }
  }
  *w = 0;
  return static_cast<size_t>(w - s);
}

bool EndsWithChar(std::string_view s, uint32_t cp) {
  char enc[kMaxCharBytes];
  const size_t k = Encode(cp, enc);
  // A character's bytes never end another's: a suffix match is the character.
  return s.size() >= k && std::memcmp(s.data() + s.size() - k, enc, k) == 0 &&
         (k > 1 || static_cast<unsigned char>(enc[0]) < 0x80);
}

size_t CompleteBytes(std::string_view s) {
  const size_t n = s.size();
  const auto* end = reinterpret_cast<const unsigned char*>(s.data()) + n;
  for (size_t back = 1; back < kMaxCharBytes && back <= n; ++back) {
    const unsigned char* p = end - back;
    if (!IsCharStart(*p)) continue;
    uint32_t cp = 0;
    return *p >= 0xC0 && DecodeUtf8(p, end, &cp) < 0 ? n - back : n;
  }
  return n;
}

bool IsValid(std::string_view s) {
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end)
    if (IsRawByte(Next(p, end))) return false;
  return true;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The toolkit's tables leave out the few simple mappings of the Unicode
// character database that language rules override (the capital I with dot
// above, the Greek letters with ypogegrammeni); the databases' own case
// functions follow the character database, and so do these.
uint32_t ToUpper(uint32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - 32 : cp;
  if (IsRawByte(cp)) return cp;
  if ((cp >= 0x1F80 && cp <= 0x1F87) || (cp >= 0x1F90 && cp <= 0x1F97) || (cp >= 0x1FA0 && cp <= 0x1FA7))
    return cp + 8;
  if (cp == 0x1FB3 || cp == 0x1FC3 || cp == 0x1FF3) return cp + 9;
  return static_cast<uint32_t>(QChar::toUpper(static_cast<char32_t>(cp)));
}
uint32_t ToLower(uint32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  if (cp == 0x130) return 'i';
  return IsRawByte(cp) ? cp : static_cast<uint32_t>(QChar::toLower(static_cast<char32_t>(cp)));
}
uint32_t FoldCase(uint32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  return IsRawByte(cp) ? cp : static_cast<uint32_t>(QChar::toCaseFolded(static_cast<char32_t>(cp)));
}
bool IsAlpha(uint32_t cp) {
  if (cp < 0x80) return (cp | 32) >= 'a' && (cp | 32) <= 'z';
  return !IsRawByte(cp) && QChar::isLetter(static_cast<char32_t>(cp));
}
bool IsUpper(uint32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return !IsRawByte(cp) && QChar::isUpper(static_cast<char32_t>(cp));
}
bool IsLower(uint32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  return !IsRawByte(cp) && QChar::isLower(static_cast<char32_t>(cp));
}
bool IsDigit(uint32_t cp) {
  if (cp < 0x80) return cp >= '0' && cp <= '9';
  return !IsRawByte(cp) && QChar::isDigit(static_cast<char32_t>(cp));
}
bool IsSpace(uint32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= '\t' && cp <= '\r');
  return !IsRawByte(cp) && QChar::isSpace(static_cast<char32_t>(cp));
}

namespace {
template <uint32_t (*Map)(uint32_t)>
std::string MapText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      out += static_cast<char>(Map(c));
      ++p;
      continue;
    }
    Append(out, Map(Next(p, end)));
  }
  return out;
}
}  // namespace

std::string Upper(std::string_view s) { return MapText<ToUpper>(s); }
std::string Lower(std::string_view s) { return MapText<ToLower>(s); }
std::string Fold(std::string_view s) { return MapText<FoldCase>(s); }

std::string FromAnsi(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  AnsiToUtf8(s.data(), s.size(), out);
  return out;
}

namespace {
// UTF-8 to a one-byte code page through its lookup (-1: the page lacks the
// character, which becomes '?' and is counted).
template <int (*ByteOf)(uint32_t)>
std::string ToPage(std::string_view s, size_t* lost) {
  std::string out;
  out.reserve(s.size());
  size_t missing = 0;
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      out += *p++;
      continue;
    }
    const uint32_t cp = Next(p, end);
    const int b = IsRawByte(cp) ? -1 : ByteOf(cp);
    if (b < 0) ++missing;
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  if (lost != nullptr) *lost = missing;
  return out;
}
}  // namespace

std::string ToAnsi(std::string_view s, size_t* lost) { return ToPage<UnicodeToAnsi>(s, lost); }

bool FitsAnsi(std::string_view s) {
  size_t lost = 0;
  if (IsAscii(s)) return true;
  ToAnsi(s, &lost);
  return lost == 0;
}

std::string FromUtf8OrAnsi(std::string_view s) {
  if (IsAscii(s) || IsValid(s)) return std::string(s);
  return FromAnsi(s);
}

std::string Wellformed(std::string_view s) {
  if (IsAscii(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) {
    const char* start = p;
    const uint32_t cp = Next(p, end);
    if (IsRawByte(cp)) Append(out, AnsiToUnicode(static_cast<unsigned char>(cp - kRawByteBase)));
    else out.append(start, static_cast<size_t>(p - start));
  }
  return out;
}

std::string FromOem(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) out += c;
    else Append(out, OemToUnicode(b));
  }
  return out;
}

std::string ToOem(std::string_view s, size_t* lost) { return ToPage<UnicodeToOem>(s, lost); }

namespace {
// Compares a with b folded; prefixOnly asks only whether b begins a.
int CompareFolded(std::string_view a, std::string_view b, bool prefixOnly) {
  const char* p = a.data();
  const char* pe = p + a.size();
  const char* q = b.data();
  const char* qe = q + b.size();
  while (p < pe && q < qe) {
    const uint32_t x = FoldCase(Next(p, pe));
    const uint32_t y = FoldCase(Next(q, qe));
    if (x != y) return x < y ? -1 : 1;
  }
  if (prefixOnly) return q < qe ? -1 : 0;
  if (p < pe) return 1;
  return q < qe ? -1 : 0;
}
}  // namespace

int CompareNoCase(std::string_view a, std::string_view b) { return CompareFolded(a, b, false); }
bool StartsWithNoCase(std::string_view a, std::string_view prefix) { return CompareFolded(a, prefix, true) == 0; }

std::u16string ToUtf16(std::string_view s) {
  const QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), static_cast<size_t>(q.size()));
}

std::string FromUtf16(std::u16string_view s) {
  const QByteArray b = QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size())).toUtf8();
  return std::string(b.constData(), static_cast<size_t>(b.size()));
}

}  // namespace utf8
