#include "platform/win/string_compare.h"

#include "platform/text/utf8_text.h"
#include "platform/win/codepage.h"

#include <string>

namespace {
// The base letter of a Windows-1252 letter with its accent removed, lower case.
unsigned char BaseLetter(unsigned char c) {
  static const char kBase[65] =
      "aaaaaaaceeeeiiii"   // C0-CF
      "dnooooo\xD7ouuuuyps"  // D0-DF (times sign and sharp s stay)
      "aaaaaaaceeeeiiii"   // E0-EF
      "dnooooo\xF7ouuuuypy";  // F0-FF (division sign stays)
  if (c >= 0xC0) {
    unsigned char b = static_cast<unsigned char>(kBase[c - 0xC0]);
    if (b == 0xD7 || b == 0xF7) return c;
    if (c == 0xDE || c == 0xFE) return c;  // thorn
    if (c == 0xDF) return c;  // sharp s
    return b;
  }
  if (c == 0x8A || c == 0x9A) return 's';
  if (c == 0x8E || c == 0x9E) return 'z';
  if (c == 0x9F) return 'y';
  return AnsiLower(c);
}

// The characters that decide the order first, as code points: hyphens and
// apostrophes left out, case folded, a Windows-1252 letter without its accent.
std::u32string PrimaryKey(const char* s) {
  std::u32string key;
  const std::string_view text(s);
  for (const char* p = text.data(); p < text.data() + text.size();) {
    const uint32_t cp = utf8::Next(p, text.data() + text.size());
    if (cp == '-' || cp == '\'') continue;
    const int ansi = utf8::IsRawByte(cp) ? -1 : UnicodeToAnsi(cp);
    const uint32_t base = ansi >= 0 ? AnsiToUnicode(BaseLetter(static_cast<unsigned char>(ansi))) : cp;
    key += static_cast<char32_t>(utf8::FoldCase(base));
  }
  return key;
}
}  // namespace

int lstrcmpiA(LPCSTR a, LPCSTR b) {
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  int c = PrimaryKey(a).compare(PrimaryKey(b));
  if (c == 0) c = utf8::CompareNoCase(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
