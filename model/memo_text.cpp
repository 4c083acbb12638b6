/*
 * Reads memo text from a byte source into a fixed window of kMemoWindow characters, each stored
 * with its style byte and a packed size/font attribute. RawByte fetches blocks from r.source.
 * ReadMemoChar turns CR/LF pairs, soft returns, tabs, Ctrl-Z and OEM bytes into plain characters.
 * NextChar prefers the r.pending queue of pushed-back characters. ReadMemoText joins single line
 * ends into spaces, keeps paragraph breaks, applies "<...>" style codes and expands "\name" field
 * codes by pushing their text back as literal characters. A read must start with kMemoFromStart,
 * which resets the reader; ReadWholeMemo does this and then refills until the end or a limit.
 */
#include "model/memo_text.h"
#include "platform/text/utf8_text.h"
#include "platform/win/codepage.h"
#include "foundation/text_helpers.h"

#include "expr/collation.h"
#include "expr/value_format.h"
#include "core/composite.h"
#include "core/engine_errors.h"
#include "core/fields.h"
#include "model/record_pass.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// kAfterOne follows one unstored line end; kAfterTwo follows two or more, each of which is stored.
enum State { kNormal = 0, kAfterOne = 1, kAfterTwo = 2 };
// Longest code collected; an angle code that reaches this length is read back as text.
constexpr size_t kMaxCode = 255;
// Read as a line end, like CR or LF.
constexpr uint8_t kSoftReturn = 141;
constexpr uint8_t kCtrlZ = 26;

// One raw byte: 0..255, -2 at the end, -1 on error.
int RawByte(MemoReader& r) {
  // -2 means the end is reached, so no further read is tried.
  if (r.position >= r.end) return -2;
  // The position lies outside the cached block, so refill from the position. UINT64_MAX means the
  // end is not yet known. A zero-byte read fixes r.end at the position, so later calls stop at
  // once.
  if (r.position < r.blockPosition || r.position >= r.blockPosition + r.blockLength) {
    if (r.source == nullptr) return -1;
    uint64_t want = sizeof r.block;
    if (r.end != UINT64_MAX && r.end - r.position < want) want = r.end - r.position;
    const long n = r.source->ReadAt(r.position, r.block, static_cast<size_t>(want));
    if (n < 0) return -1;
    r.blockPosition = r.position;
    r.blockLength = static_cast<size_t>(n);
    if (n == 0) {
      r.end = r.position;
      return -2;
    }
  }
  // Returns the byte from the cache and advances the position.
  return r.block[r.position++ - r.blockPosition];
}

// The next character and whether it is plain text (never a code start).
int NextChar(MemoReader& r, bool* literal) {
  *literal = false;
  // Pushed-back characters come before new bytes. A pending line-end byte that is not literal
  // comes back as kMemoLineEnd; any other comes back as its unsigned byte value.
  if (!r.pending.empty()) {
    const auto p = r.pending.front();
    r.pending.pop_front();
    *literal = p.second;
    return static_cast<unsigned char>(p.first) == static_cast<unsigned char>(kMemoLineEnd) && !p.second
               ? kMemoLineEnd
               : static_cast<unsigned char>(p.first);
  }
  return ReadMemoChar(r);
}

// A full window drops the character. attrs packs size above font: size 120 with font 3 gives
// 120*65536+3 = 7864323. text stays NUL-terminated, so it needs room for kMemoWindow+1 bytes.
void Store(MemoReader& r, char c) {
  if (r.length == kMemoWindow) return;
  r.text[r.length] = c;
  r.styles[r.length] = r.style;
  r.attrs[r.length] = static_cast<uint32_t>(r.size) * 65536u + static_cast<uint32_t>(r.font & 0xFFFF);
  ++r.length;
  r.text[r.length] = 0;
}

// Walks the string backwards so that, after each push to the front, its first character comes out
// first.
void PushBack(MemoReader& r, const std::string& s, bool literal) {
  for (auto it = s.rbegin(); it != s.rend(); ++it) r.pending.emplace_front(*it, literal);
}

// A "\" code ends at a space, tab, line end or the next backslash.
bool IsCodeEnd(int c) { return c == ' ' || c == '\t' || c == kMemoLineEnd || c == '\\'; }

}  // namespace

// The field a "\" code names: the whole name, then table.field.
FieldDef* LookUpFieldName(CKmComposite* m, const std::string& name) {
  // A name such as "Orders.Total" is first tried whole against each field name, ignoring case.
  // Only then is it split at the first dot into a table alias and a field name. Fields whose table
  // slot is out of range or empty are skipped.
  if (m == nullptr || name.empty()) return nullptr;
  for (FieldDef* f = m->fieldList; f != nullptr; f = f->next)
    if (CompareNoCase(f->name, name.c_str()) == 0) return f;
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return nullptr;
  const std::string table = name.substr(0, dot), field = name.substr(dot + 1);
  for (FieldDef* f = m->fieldList; f != nullptr; f = f->next) {
    if (f->table >= kMaxTables || m->tableSlots[f->table] == nullptr) continue;
    if (CompareNoCase(m->tableSlots[f->table]->alias, table.c_str()) == 0 && CompareNoCase(f->name, field.c_str()) == 0)
      return f;
  }
  return nullptr;
}

namespace {

// The text a field code stands for; false when the name is no insertable field.
bool FieldCodeText(MemoReader& r, const std::string& name, std::string* out) {
  FieldDef* f = LookUpFieldName(r.model, name);
  // Memo fields cannot be put into memo text.
  if (f == nullptr || (f->flags & kFieldMemo)) return false;
  const bool calc = (f->flags & kFieldCalculation) && f->code != nullptr;
  const bool total = (f->totalFlags & kTotalIsTotal) != 0;
  const bool data = !(f->flags & kFieldCalculation) && !total;
  if (!calc && !total && !data) return false;
  // Outside a pass, or when the pass does not need the field, it has no
  // current value of its own: evaluate it for this text.
  if (r.model != nullptr && (f->value == nullptr || !(f->flags & kFieldNeeded))) {
    if (ReevaluateForField(r.model, f) != 0) {
      r.error = kEngineNoMemory;
      return false;
    }
  }
  // With previous values wanted, the field must get its previous-value buffer first; a failure
  // counts as lack of memory.
  if (r.model != nullptr && r.previousValues && GivePreviousBuffer(r.model, f) != 0) {
    r.error = kEngineNoMemory;
    return false;
  }
  const uint8_t* v = r.previousValues && f->previous != nullptr ? f->previous : f->value;
  if (v == nullptr || r.format == nullptr) {
    out->clear();
    return true;
  }
  char buffer[kFormatBufferSize] = {};
  // A field that was never placed has no width of its own: its whole value.
  const uint32_t placedWidth = f->displayWidth;
  // For the call below only: kind-0 fields get their width limited to 1..254 (0 gives 1, 300 gives
  // 254), and others get 20. The placed width is restored afterwards.
  if (placedWidth == 0) f->displayWidth = FieldKind(f) == 0 ? std::min<uint32_t>(std::max<uint32_t>(f->width, 1), 254) : 20;
  const int n = FormatFieldValue(*r.format, f, buffer, v, -1, kOutputText, nullptr);
  f->displayWidth = placedWidth;
  std::string s(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  const uint32_t pad = r.format->padChar;
  // Leading blanks are removed. Trailing blanks are kept only when the text ends with the pad
  // character, and pad characters are then shown as blanks.
  size_t first = s.find_first_not_of(' ');
  s = first == std::string::npos ? std::string() : s.substr(first);
  if (s.empty() || !utf8::EndsWithChar(s, pad))
    while (!s.empty() && s.back() == ' ') s.pop_back();
  PadCharsToBlanks(&s, pad);
  *out = s;
  return true;
}

}  // namespace

int ReadMemoChar(MemoReader& r) {
  // Remaining UTF-8 bytes of a converted OEM character come before new input.
  if (!r.convertedTail.empty()) {
    const unsigned char c = static_cast<unsigned char>(r.convertedTail.front());
    r.convertedTail.erase(0, 1);
    return c;
  }
  for (;;) {
    const int b = RawByte(r);
    if (b == -1) return -1;
    // Ctrl-Z ends the text like the end of data. r.end moves back onto it so that later reads stop
    // there. 0 tells callers the text has ended.
    if (b == -2 || b == kCtrlZ) {
      if (b == kCtrlZ) r.end = r.position - 1;
      r.atEnd = true;
      return 0;
    }
    if (b == '\r' || b == '\n') {
      // CR LF and LF CR are one line end.
      const int other = b == '\r' ? '\n' : '\r';
      const int n = RawByte(r);
      if (n == -1) return -1;
      // A following byte that is not the partner is stepped back over so it is read again; at the
      // end nothing is undone.
      if (n >= 0 && n != other) --r.position;
      return kMemoLineEnd;
    }
    if (b == kSoftReturn) return kMemoLineEnd;
    if (b == '\t') return ' ';
    // Other control bytes are dropped.
    if (b < 32) continue;
    if (r.textTable && !r.ansi && b >= 0x80) {
      // An OEM character in the program's text: its UTF-8 bytes one by one.
      std::string bytes;
      utf8::Append(bytes, OemToUnicode(static_cast<unsigned char>(b)));
      r.convertedTail = bytes.substr(1);
      return static_cast<unsigned char>(bytes[0]);
    }
    return b;
  }
}

// Returns 0 when the whole code was applied and 1 when it is no style code, leaving r unchanged.
// Only a code that parses completely changes the font, size or style.
int ApplyStyleCode(MemoReader& r, const std::string& code) {
  if (code.size() == 1 && (code[0] == 'R' || code[0] == 'r')) {
    // The styled part ends: back to the field's own look.
    r.closed = true;
    r.font = r.defaultFont, r.size = r.defaultSize, r.style = r.defaultStyle;
    return 0;
  }
  uint8_t bits = 0;
  bool hadD = false, hadN = false, hadF = false, hadP = false, any = false;
  int32_t font = r.font, size = r.size;
  size_t i = 0;
  while (i < code.size()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(code[i])));
    if (c == ' ') {
      ++i;
      continue;
    }
    if (c == 'B' || c == 'U' || c == 'I') {
      const uint8_t bit = c == 'B' ? kMemoBold : (c == 'U' ? kMemoUnderline : kMemoItalic);
      if ((bits & bit) || hadD || hadN) return 1;
      bits |= bit;
      ++i;
    } else if (c == 'D') {
      // D must come first, because it resets the font and size that later letters may set.
      if (any) return 1;
      hadD = true;
      font = r.defaultFont, size = r.defaultSize;
      ++i;
    } else if (c == 'N') {
      if (bits || hadN) return 1;
      hadN = true;
      ++i;
    } else if (c == 'F') {
      if (hadF || hadD) return 1;
      // The face name runs to the next space or the end of the code; an unknown or empty name
      // fails the code.
      size_t e = code.find(' ', i + 1);
      if (e == std::string::npos) e = code.size();
      const std::string face = code.substr(i + 1, e - i - 1);
      const int found = (face.empty() || r.findFace == nullptr) ? -1 : r.findFace(r.doc, face.c_str());
      if (found < 0) return 1;
      font = found;
      hadF = true;
      i = e;
    } else if (c == 'P') {
      if (hadP || hadD) return 1;
      ++i;
      // Up to three digits and an optional single decimal are read; a point without a digit after
      // it fails.
      int32_t whole = 0, digits = 0, tenth = 0;
      while (i < code.size() && std::isdigit(static_cast<unsigned char>(code[i])) && digits < 3)
        whole = whole * 10 + (code[i++] - '0'), ++digits;
      if (digits == 0) return 1;
      if (i < code.size() && code[i] == '.') {
        ++i;
        if (i >= code.size() || !std::isdigit(static_cast<unsigned char>(code[i]))) return 1;
        tenth = code[i++] - '0';
      }
      // The size is kept in tenths: "P12.5" gives 125 and "P9" gives 90. A zero size fails the
      // code.
      size = whole * 10 + tenth;
      if (size == 0) return 1;
      hadP = true;
    } else {
      return 1;
    }
    any = true;
  }
  if (!any) return 1;
  // Precedence for the style: B/U/I bits win over N, and N wins over D.
  uint8_t style = r.style;
  if (hadD) style = r.defaultStyle;
  if (hadN) style = kMemoNormal;
  if (bits) style = bits;
  r.font = font, r.size = size, r.style = style;
  if (r.doubleWidth && r.attributes != nullptr) r.attributes(r.doc, r.font, r.style);
  return 0;
}

// count is the number of characters the caller has used from the front of the window. Returns 1
// when reading or evaluating a field fails, 0 otherwise.
int ReadMemoText(MemoReader& r, FieldDef* field, uint32_t count) {
  r.error = 0;
  if (count == kMemoFromStart) {
    r.position = r.start;
    r.state = kNormal;
    r.closed = r.inserting = r.atEnd = false;
    r.pending.clear();
    r.convertedTail.clear();
    r.length = 0;
    r.text[0] = 0;
    r.font = r.defaultFont, r.size = r.defaultSize, r.style = r.defaultStyle;
    count = kMemoWindow;
  }
  if (count > kMemoWindow) count = kMemoWindow;
  // Shift out what the caller has used.
  const size_t keep = kMemoWindow - count;
  if (r.length > keep) {
    const size_t drop = r.length - keep;
    std::memmove(r.text, r.text + drop, keep);
    std::memmove(r.styles, r.styles + drop, keep);
    std::memmove(r.attrs, r.attrs + drop, keep * sizeof r.attrs[0]);
    r.length = keep;
    r.text[keep] = 0;
  }
  int failure = 0;
  while (r.length < kMemoWindow) {
    bool literal;
    const int c = NextChar(r, &literal);
    if (c < 0) {
      failure = 1;
      break;
    }
    if (c == 0) break;
    // Once the pushed-back field text is used up, backslashes count as codes again. Until then a
    // backslash inside a field's value is plain text.
    if (r.pending.empty()) r.inserting = false;
    // A second line end makes a paragraph break. Anything else turns the single line end into a
    // space and is read again.
    if (r.state == kAfterOne) {
      if (c == kMemoLineEnd && !literal) {
        Store(r, kMemoLineEnd);
        r.state = kAfterTwo;
      } else {
        Store(r, ' ');
        r.state = kNormal;
        r.pending.emplace_front(static_cast<char>(c), literal);
      }
      continue;
    }
    if (r.state == kAfterTwo) {
      if (c == kMemoLineEnd && !literal) Store(r, kMemoLineEnd);
      else {
        r.state = kNormal;
        r.pending.emplace_front(static_cast<char>(c), literal);
      }
      continue;
    }
    // A line end is held back until the next character shows whether it joins lines or ends a
    // paragraph.
    if (c == kMemoLineEnd && !literal) {
      r.state = kAfterOne;
      continue;
    }
    const bool angle = c == '<' && !literal;
    const bool slash = c == '\\' && !literal && !r.inserting;
    if (!angle && !slash) {
      Store(r, static_cast<char>(c));
      continue;
    }
    std::string code;
    int ender = 0;
    bool endLiteral = false;
    if (angle) {
      int n = NextChar(r, &endLiteral);
      // "<<" stands for one literal '<'.
      if (n == '<' && !endLiteral) {
        Store(r, '<');
        continue;
      }
      while (n > 0 && !(n == '>' && !endLiteral)) {
        if (code.size() < kMaxCode) code.push_back(static_cast<char>(n));
        else break;  // too long for a code: read as text
        n = NextChar(r, &endLiteral);
      }
      if (n < 0) {
        failure = 1;
        break;
      }
      ender = n;
      // Only a code closed by '>' is applied; an unclosed or rejected one falls through to be read
      // as text.
      if (ender == '>' && ApplyStyleCode(r, code) == 0) continue;
    } else {
      int n = NextChar(r, &endLiteral);
      while (n > 0 && !IsCodeEnd(n) && code.size() < kMaxCode) {
        code.push_back(static_cast<char>(n));
        n = NextChar(r, &endLiteral);
      }
      if (n < 0) {
        failure = 1;
        break;
      }
      ender = n;
      std::string value;
      const bool isField = FieldCodeText(r, code, &value);
      if (r.error != 0) {
        failure = 1;
        break;
      }
      if (isField) {
        // The character that ended the code is put back so it stays in the text. A backslash only
        // ends the code and is dropped.
        if (ender != 0 && ender != '\\') r.pending.emplace_front(static_cast<char>(ender), endLiteral);
        // The value is pushed back as literal, so any '<' or line end in it is not read as a code.
        PushBack(r, value, true);
        r.inserting = !value.empty();
        continue;
      }
      if (ApplyStyleCode(r, code) == 0) {
        if (ender != 0 && ender != '\\') r.pending.emplace_front(static_cast<char>(ender), endLiteral);
        continue;
      }
    }
    // Not a code: its characters are text, the opener included.
    if (ender > 0) r.pending.emplace_front(static_cast<char>(ender), ender != kMemoLineEnd);
    PushBack(r, code, true);
    Store(r, static_cast<char>(c));
  }
  if (field != nullptr && field->value != nullptr) {
    // In double width each character is followed by its style byte, and a NUL is added only when
    // it fits.
    if (r.doubleWidth) {
      for (size_t i = 0; i < r.length; ++i) {
        field->value[2 * i] = static_cast<uint8_t>(r.text[i]);
        field->value[2 * i + 1] = r.styles[i];
      }
      if (2 * r.length < kMemoValueBytes) field->value[2 * r.length] = 0;
    } else {
      std::memcpy(field->value, r.text, r.length);
      field->value[r.length] = 0;
    }
  }
  return failure;
}

// Same as the full form, without collecting styles or attributes.
int ReadWholeMemo(MemoReader& r, std::string* text, size_t limit) {
  return ReadWholeMemo(r, text, nullptr, nullptr, limit);
}

int ReadWholeMemo(MemoReader& r, std::string* text, std::vector<uint8_t>* styles, std::vector<uint32_t>* attrs,
                  size_t limit) {
  text->clear();
  if (styles) styles->clear();
  if (attrs) attrs->clear();
  auto take = [&] {
    text->append(r.text, r.length);
    if (styles) styles->insert(styles->end(), r.styles, r.styles + r.length);
    if (attrs) attrs->insert(attrs->end(), r.attrs, r.attrs + r.length);
  };
  int failed = ReadMemoText(r, nullptr, kMemoFromStart);
  take();
  // Each later call passes kMemoWindow, so the whole window just taken is shifted out. Reading
  // stops on failure, at the end, on an empty window or once the limit is reached.
  while (!failed && !r.atEnd && r.length > 0 && text->size() < limit) {
    failed = ReadMemoText(r, nullptr, kMemoWindow);
    take();
  }
  // The text is cut back at a UTF-8 character boundary, while styles and attributes are cut at
  // exactly limit entries.
  if (text->size() > limit) text->resize(utf8::FitBytes(*text, limit));
  if (styles && styles->size() > limit) styles->resize(limit);
  if (attrs && attrs->size() > limit) attrs->resize(limit);
  return failed;
}

// Returns 0 at or past the end; otherwise copies as many bytes as remain, up to n.
long MemoryByteSource::ReadAt(uint64_t position, uint8_t* buffer, size_t n) {
  if (position >= size) return 0;
  const size_t take = std::min<size_t>(n, size - static_cast<size_t>(position));
  std::memcpy(buffer, data + position, take);
  return static_cast<long>(take);
}
