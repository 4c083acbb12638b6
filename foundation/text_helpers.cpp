/*
 * Provides helpers over NUL-terminated byte strings and UTF-8 text: trimming and padding,
 * file-name and extension handling, a shortened path for display, fixed-point formatting and
 * parsing of WORD values, temp-file names, report band labels and ASCII case-insensitive
 * comparison. IsCSpace matches ASCII bytes only, so bytes of multi-byte UTF-8 characters never
 * count as space. Most functions write into a caller's buffer whose size is passed in. Band and
 * month labels are read with GetResString.
 */
#include "foundation/text_helpers.h"

#include "foundation/heap_strings.h"
#include "platform/text/utf8_text.h"
#include "platform/win/fileio.h"
#include "platform/win/process.h"
#include "platform/win/string_compare.h"
#include "platform/win/tempdir.h"
#include "platform/win/wsprintf.h"

#include <cstring>
#include <string>

// Space plus bytes 9 to 13 (tab, line feed, vertical tab, form feed, carriage return).
bool IsCSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* SkipWhiteSpace(const char* text) {
  while (IsCSpace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

const char* SkipLeadingSpace(const char* text) { return SkipWhiteSpace(text); }

size_t TrimmedLength(const char* text, uint32_t pad) { return TrimmedLength(text, std::strlen(text), pad); }

// Whitespace and pad characters are removed from the end in any mix: "AB_ _\t" with pad '_' gives
// 2. A pad below 0x80 is compared as one byte. A higher pad is a code point whose whole UTF-8
// sequence is matched at the end and stepped back over with PrevStart.
size_t TrimmedLength(const char* text, size_t n, uint32_t pad) {
  const std::string_view v(text, n);
  while (n > 0) {
    const unsigned char c = static_cast<unsigned char>(text[n - 1]);
    if (IsCSpace(c)) {
      --n;
    } else if (pad < 0x80 && c == pad) {
      --n;
    } else if (c >= 0x80 && pad >= 0x80 && utf8::EndsWithChar(v.substr(0, n), pad)) {
      n = utf8::PrevStart(v, n);
    } else {
      break;
    }
  }
  return n;
}

size_t TrimTrailing(char* text, size_t length, uint32_t pad) {
  const size_t n = TrimmedLength(text, length, pad);
  // The terminator lands at n, which never exceeds length.
  text[n] = '\0';
  return n;
}

size_t TrimTrailing(char* text, uint32_t pad) { return TrimTrailing(text, std::strlen(text), pad); }

// Returns the new length, which shrinks when a multi-byte pad becomes a single space.
size_t PadCharsToBlanks(char* text, size_t length, uint32_t pad) { return utf8::ReplaceChar(text, length, pad, ' '); }

void PadCharsToBlanks(std::string* text, uint32_t pad) {
  if (text->empty()) return;
  text->resize(utf8::ReplaceChar(&(*text)[0], text->size(), pad, ' '));
}

// The buffer must hold width + 1 bytes; a text already width long or longer is left as it is.
void PadString(char* text, char c, int width) {
  int n = static_cast<int>(std::strlen(text));
  if (n >= width) return;
  std::memset(text + n, c, static_cast<size_t>(width - n));
  text[width] = '\0';
}

// Drops every tab and every CR LF pair, but keeps a lone CR or LF. dst never runs ahead of src, so
// both may be the same buffer.
void RemoveTabsAndCrLf(const char* src, char* dst) {
  while (*src != '\0') {
    if (*src == '\t') {
      ++src;
    } else if (src[0] == '\r' && src[1] == '\n') {
      src += 2;
    } else {
      *dst++ = *src++;
    }
  }
  *dst = '\0';
}

// The part after the last separator. Failing that, it is the part after the last colon ("C:file"
// gives "file"), and otherwise the whole path.
const char* FileNamePart(const char* path) {
  const char* sep = nullptr;
  const char* colon = nullptr;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsPathSeparator(*p)) sep = p;
    else if (*p == ':') colon = p;
  }
  if (sep != nullptr) return sep + 1;
  if (colon != nullptr) return colon + 1;
  return path;
}

// Returns 1 on change and 0 when nothing is done. An extension is added only to a name without a
// dot, unless force is set, which replaces the existing extension; force with an empty extension
// removes it. Only the file name is searched for a dot, so "C:\a.b\rep" gets one. The result must
// fit in size with its terminator.
int ApplyFileExtension(char* path, size_t size, const char* extension, int force) {
  if (path == nullptr || *path == '\0') return 0;
  const char* ext = extension == nullptr ? "" : extension;
  if (*ext == '\0' && !force) return 0;
  char* name = const_cast<char*>(FileNamePart(path));
  char* dot = std::strrchr(name, '.');
  if (dot != nullptr && !force) return 0;
  size_t keep = dot != nullptr ? static_cast<size_t>(dot - path) : std::strlen(path);
  size_t add = *ext == '\0' ? 0 : 1 + std::strlen(ext);
  if (keep + add + 1 > size) return 0;
  path[keep] = '\0';
  if (add > 0) {
    path[keep] = '.';
    std::memcpy(path + keep + 1, ext, add);  // the extension and its terminator
  }
  return 1;
}

// The first directory and the last are kept, with "..." between them: "C:\a\b\c\d\file.txt" gives
// "C:\a\...\d\file.txt". With two or three separators, the middle part collapses to "...". The
// result is cut to fit buffer.
void ShortenPathForDisplay(const char* path, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return;
  std::string p = path == nullptr ? "" : path;
  std::string drive;
  if (p.size() >= 2 && p[1] == ':') {
    drive = p.substr(0, 2);
    p = p.substr(2);
  }
  size_t last = p.find_last_of("\\/");
  std::string out = drive;
  if (last != std::string::npos) {
    std::string dir = p.substr(0, last + 1);
    std::string file = p.substr(last + 1);
    // The last separator's kind is reused for every separator inserted.
    const char sep = dir[last];
    size_t count = 0;
    for (char c : dir)
      if (IsPathSeparator(c)) ++count;
    // The first component (with its leading separators, so a server name
    // stays whole) and the last one.
    size_t lead = 0;
    while (lead < dir.size() && lead < 2 && IsPathSeparator(dir[lead])) ++lead;
    size_t first_end = dir.find_first_of("\\/", lead);
    std::string first = dir.substr(0, first_end + 1);
    size_t prev = last == 0 ? std::string::npos : dir.find_last_of("\\/", last - 1);
    std::string lastComp = prev == std::string::npos ? std::string() : dir.substr(prev + 1, last - prev - 1);
    if (count < 2) out += std::string(1, sep);
    else if (count == 2) out += std::string(1, sep) + "..." + sep;
    else if (count == 3) out += first + "..." + sep;
    else out += first + "..." + sep + lastComp + sep;
    out += file;
  } else {
    out += p;
  }
  CopyBounded(buffer, size, out.c_str());
}

// An out-of-range month gives an empty string in resource slot 0; month 3 reads resource 1223.
char* GetMonthAbbrev(int month) {
  if (month < 1 || month > 12) {
    char* slot = ResStringSlot(0);
    slot[0] = '\0';
    return slot;
  }
  return GetResString(static_cast<UINT>(1220 + month), 0);
}

// The value is shown as a fixed-point number: 1234 with two decimals gives "12.34", with '.' then
// replaced by decimalChar. More than nine decimals are treated as nine.
int FormatScaledInt(WORD value, char* buffer, size_t size, unsigned decimals, char decimalChar) {
  if (buffer == nullptr || size == 0) return 0;
  if (decimals == 0) return wsprintfBounded(buffer, size, "%u", static_cast<unsigned>(value));
  if (decimals > 9) decimals = 9;
  char format[24];
  wsprintfBounded(format, sizeof format, "%%u.%%0%uu", decimals);
  unsigned scale = 1;
  for (unsigned i = 0; i < decimals; ++i) scale *= 10;
  int n = wsprintfBounded(buffer, size, format, value / scale, value % scale);
  if (char* point = std::strchr(buffer, '.')) *point = decimalChar;
  return n;
}

// Returns -1 for malformed text or a value over 65535, and -2 for more decimals than allowed.
// Otherwise the value is scaled by ten to the decimals: "12.5" with two decimals gives 1250.
// Trailing zeros after the point are dropped first, so "1.50" with one decimal is accepted.
int strToInt(const char* text, WORD* value, int decimals, char decimalChar) {
  if (text == nullptr) return -1;
  if (decimals < 0) decimals = 0;
  std::string t = text;
  size_t point = t.find(decimalChar);
  if (point != std::string::npos) {
    if (t.find(decimalChar, point + 1) != std::string::npos) return -1;
    while (t.size() > point + 1 && t.back() == '0') t.pop_back();
    // Also with no decimals wanted: "1.0" is 1, "1.5" cannot be taken.
    if (t.size() - point - 1 > static_cast<size_t>(decimals)) return -2;
  }
  uint32_t v = 0;
  int fraction = 0;
  bool after_point = false;
  for (char ch : t) {
    if (ch == decimalChar) {
      after_point = true;
      continue;
    }
    if (ch < '0' || ch > '9') return -1;
    // Digits stop being accepted once the value passes 3276, so the digit part is at most 32769
    // before scaling.
    if (v > 3276) return -1;
    v = v * 10 + static_cast<uint32_t>(ch - '0');
    if (after_point) ++fraction;
  }
  for (int i = fraction; i < decimals; ++i) {
    v *= 10;
    if (v > 65535) return -1;
  }
  if (v > 65535) return -1;
  if (value != nullptr) *value = static_cast<WORD>(v);
  return static_cast<int>(v);
}

// The name is the temp folder, "KMW", the process id in hex, a dot and the suffix: pid 0x1a2c with
// "tmp" gives "...\KMW1a2c.tmp". The name is empty when the temp path cannot be had or is 259
// bytes or longer.
char* MakeTempFileName(const char* suffix, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return buffer;
  buffer[0] = '\0';
  char dir[MAX_PATH];
  DWORD n = GetTempPathA(259, dir);
  if (n == 0 || n >= 259) return buffer;
  if (!IsPathSeparator(dir[n - 1])) {
    dir[n++] = kPathSep;
    dir[n] = '\0';
  }
  char pid[16];
  wsprintfBounded(pid, sizeof pid, "%lx", static_cast<unsigned long>(GetCurrentProcessId()));
  wsprintfBounded(buffer, size, "%sKMW%s.%s", dir, pid, suffix == nullptr ? "" : suffix);
  return buffer;
}

// Kinds 5, 10, 60, 110 and 120 take fixed resource texts. Kinds 20..27 are group headers and
// 70..77 group footers, with level kind - 20 or kind - 70 shown counting from 1. Kind 72 with
// field "Region" gives "3", resource 66, "-Region". Any other kind leaves the buffer empty.
void GetBandName(char* buffer, size_t size, int kind, const std::function<const char*(int level)>& groupFieldName) {
  if (buffer == nullptr || size == 0) return;
  buffer[0] = '\0';
  UINT id = 0;
  switch (kind) {
    case 5: id = 108; break;
    case 10: id = 39; break;
    case 60: id = 14; break;
    case 110: id = 74; break;
    case 120: id = 38; break;
    default: break;
  }
  if (id != 0) {
    CopyBounded(buffer, size, GetResString(id, 0));
    return;
  }
  bool header = kind >= 20 && kind <= 27;
  bool footer = kind >= 70 && kind <= 77;
  if (!header && !footer) return;
  int level = kind - (header ? 20 : 70);
  const char* field = groupFieldName ? groupFieldName(level) : nullptr;
  if (field == nullptr) {
    wsprintfBounded(buffer, size, "%d-%s", level + 1, GetResString(header ? 304 : 305, 0));
  } else {
    wsprintfBounded(buffer, size, "%d%s-%s", level + 1, GetResString(header ? 4 : 66, 0), field);
  }
}


// Kinds 10 and 120 always count. A group header counts when its level has flag 16, and a footer
// when its level has flag 8.
bool IsPageOrGroupBand(int kind, const std::function<bool(int level, unsigned mask)>& testGroupFlag) {
  if (kind == 10 || kind == 120) return true;
  if (!testGroupFlag) return false;
  if (kind >= 20 && kind <= 27) return testGroupFlag(kind - 20, 16);
  if (kind >= 70 && kind <= 77) return testGroupFlag(kind - 70, 8);
  return false;
}

int LogicalTextWidth(const char* trueText, const char* falseText) {
  size_t t = trueText == nullptr ? 0 : std::strlen(trueText);
  size_t f = falseText == nullptr ? 0 : std::strlen(falseText);
  return static_cast<int>(t > f ? t : f);
}

// Each OEM byte is converted alone, except that space and byte 250 become the pad character.
std::string OemTextToAnsi(std::string_view oem, uint32_t pad) {
  std::string out;
  out.reserve(oem.size());
  for (const char c : oem) {
    const auto b = static_cast<unsigned char>(c);
    if (b == ' ' || b == 250) utf8::Append(out, pad);
    else out += utf8::FromOem(std::string_view(&c, 1));
  }
  return out;
}

bool IsNameCharacter(uint32_t c) { return c == '_' || utf8::IsAlpha(c) || utf8::IsDigit(c); }

// The name must start with a letter, followed only by letters, digits or underscores; an empty
// name fails.
bool IsLetterDigitName(std::string_view name) {
  const char* p = name.data();
  const char* const end = p + name.size();
  if (p == end || !utf8::IsAlpha(utf8::Next(p, end))) return false;
  while (p < end)
    if (!IsNameCharacter(utf8::Next(p, end))) return false;
  return true;
}

// The buffer must hold 255 bytes. It is zeroed first, and the text is cut to at most 254 bytes, so
// it always ends in '\0'.
void CopyWithoutPadChars(const char* value, size_t length, uint32_t pad, char* buffer) {
  std::memset(buffer, 0, 255);
  if (value == nullptr) return;
  std::string text(value, length);
  PadCharsToBlanks(&text, pad);
  text.resize(utf8::FitBytes(text, 254));
  std::memcpy(buffer, text.data(), text.size());
}

namespace {
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
}  // namespace

// Only ASCII letters are folded. A null pointer equals only another null pointer.
bool EqualNoCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  for (; *a && *b; ++a, ++b)
    if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
  return *a == *b;
}

// Compares exactly n bytes with no terminator check, so both texts must hold n bytes.
bool EqualNoCase(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && EqualNoCase(a.data(), b.data(), a.size());
}
