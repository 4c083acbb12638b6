/*
 * Implements the FLIP and TRANSFORM built-ins of the expression evaluator. The stack handlers pop
 * their arguments into the composite's work buffers and call the plain text routines. They then
 * push the result, which PushString cuts at the longest string. FlipText splits a text at a
 * separator character and swaps or keeps parts. TransformPicture splits a picture into its leading
 * '@' function codes (as flags) and the template. TransformNumber and TransformText then apply
 * that template to a number or a text. Arguments come off the stack last first, so the separator
 * or picture is popped before the value.
 */
#include "expr/functions_flip_transform.h"

#include "expr/builtin_table.h"
#include "expr/collation.h"
#include "expr/functions_common.h"
#include "expr/number_text.h"
#include "expr/value_eval.h"
#include "core/composite.h"
#include "platform/text/utf8_text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// True for space and the control codes 9 to 13 (tab, line feed, vertical tab, form feed, carriage
// return), the same set C's isspace gives in the "C" locale.
bool IsCSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Removes only ' ' characters, so a trailing tab or other white space stays.
std::string CutTrailingBlanksOf(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// pos is the index of the separator's last byte. Example: s = "Smith, John" and pos = 5 give
// "John", because the blank after the comma is skipped.
std::string AfterFirst(const std::string& s, size_t pos) {
  size_t i = pos + 1;
  while (i < s.size() && IsCSpace(s[i])) ++i;
  return CutTrailingBlanksOf(s.substr(i));
}

// Any argument count other than two returns 2 and pushes nothing. The separator is on top, so it
// lands in stringWork2 and the text in stringWork1.
int EvalFlip(CKmComposite* m) {
  if (m->argumentCount != 2) return 2;
  size_t ls = PopTextPadToBlank(m, m->stringWork2);
  size_t lt = PopTextPadToBlank(m, m->stringWork1);
  std::string out = FlipText(std::string(m->stringWork1, lt), std::string(m->stringWork2, ls));
  PushString(m, out.data(), out.size());  // cut at the longest string, in whole characters
  return 0;
}

// The picture is on top and popped first. The value below it is handled by its type; anything that
// is neither a number nor a string is popped as a date.
int EvalTransform(CKmComposite* m) {
  if (m->argumentCount != 2) return 2;
  size_t lp = PopTextPadToBlank(m, m->stringWork2);
  std::string picture(m->stringWork2, lp);
  std::string out;
  if (TopIsNumber(m)) {
    out = TransformNumber(PopNumber(m), picture);
  } else if (TopIsString(m)) {
    size_t n = PopTextPadToBlank(m, m->stringWork1);
    out = TransformText(std::string(m->stringWork1, n), picture);
  } else {
    // The date itself is discarded: the result is only the picture's template, with the '@' codes
    // stripped.
    PopDate(m);
    out = TransformPicture(picture).templ;
  }
  // However long the template, the result stays within the longest string
  // (PushString cuts it there, in whole characters).
  PushString(m, out.data(), out.size());
  return 0;
}

}  // namespace

// Only the separator's first two characters matter. With c first and e second, "*e" keeps the text
// before the first e. "c*" keeps only the text after the first c. A plain "c" swaps:
// FlipText("Smith, John", ",") gives "John" + " " + "Smith" = "John Smith". Text without the
// wanted character comes back unchanged.
std::string FlipText(const std::string& s, const std::string& sep) {
  // The separator's characters, each as its whole UTF-8 bytes.
  const size_t k1 = sep.empty() ? 0 : utf8::CharBytes(sep.data(), sep.data() + sep.size());
  // An empty separator, or one whose first character has no bytes, leaves the text as it is.
  if (k1 == 0) return s;
  const std::string c = sep.substr(0, k1);
  const std::string rest = sep.substr(k1);
  // e is only the second character as whole UTF-8 bytes; any further separator characters are
  // ignored.
  const std::string e = rest.empty() ? rest : rest.substr(0, utf8::CharBytes(rest.data(), rest.data() + rest.size()));
  if (c == "*") {
    if (e.empty()) return s;
    size_t p = s.find(e);
    // The part before e has its trailing blanks cut, so "Smith , John" with "*," gives "Smith".
    return p == std::string::npos ? s : CutTrailingBlanksOf(s.substr(0, p));
  }
  size_t p = s.find(c);
  if (p == std::string::npos) return s;
  // The position passed is that of c's last byte, so a multibyte separator is skipped whole.
  if (e == "*") return AfterFirst(s, p + c.size() - 1);
  // Only the part after c is trimmed; the part before it is appended as it stands, trailing blanks
  // included.
  return AfterFirst(s, p + c.size() - 1) + " " + s.substr(0, p);
}

// A picture beginning with '@' carries function letters up to the first space, read
// case-insensitively. X and '(' cancel each other, so the later one wins. Example: "@( 999.99"
// sets parenMark, and the template is "999.99".
TransformPicture::TransformPicture(const std::string& picture) {
  size_t start = 0;
  if (!picture.empty() && picture[0] == '@') {
    size_t i = 1;
    for (; i < picture.size() && picture[i] != ' '; ++i) {
      // ToUpper is applied byte by byte, so a non-ASCII byte never matches a code and falls to the
      // default.
      switch (utf8::ToUpper(static_cast<unsigned char>(picture[i]))) {
        case 'C': creditMark = true; break;
        case 'X': debitMark = true; parenMark = false; break;
        case '(': parenMark = true; debitMark = false; break;
        case 'B': leftJustify = true; break;
        case 'Z': blankZero = true; break;
        case '!': upperCase = true; break;
        case 'R': insertLiterals = true; break;
        default: break;
      }
    }
    // With no space after the codes, i reaches the end and the template is empty.
    start = i < picture.size() ? i + 1 : picture.size();
  }
  templ = picture.substr(start);
}

namespace {
// Counts one template character for the number's width; true at the point.
bool CountPictureDigit(char c, int& count, char& fill) {
  // '9', '#', '$' and '*' each count as one digit position. The first '$' or '*' also becomes the
  // fill character for blank positions, and later ones do not change it.
  if (c == '9' || c == '#') ++count;
  if (c == '$' || c == '*') {
    ++count;
    if (fill == ' ') fill = c;
  }
  // The point itself is not counted; it only tells the caller to switch from integer digits to
  // decimals.
  return c == '.';
}
}  // namespace

// Counts integer positions i before the template's first '.' and decimal positions d after it. It
// prints x with width w = i + d + 1 (no point when d is 0), then lays the printed characters into
// the template's digit positions. Example: template "99,999.99" with 1234.5 gives i=5, d=2 and
// w=8, prints " 1234.50" and yields " 1,234.50".
std::string TransformNumber(double x, const std::string& picture) {
  TransformPicture p(picture);
  char fill = ' ';
  int i = 0, d = 0;
  std::string templ = p.templ;
  const bool given = !templ.empty();
  if (given) {
    size_t k = 0;
    for (; k < templ.size(); ++k)
      if (CountPictureDigit(templ[k], i, fill)) {
        ++k;
        break;
      }
    for (; k < templ.size(); ++k) CountPictureDigit(templ[k], d, fill);
  } else {
    // With no template the default is ten integer digits and two decimals, matching the template
    // set here.
    i = 10;
    d = 2;
    templ = "9999999999.99";
  }
  const int w = i + d + (d ? 1 : 0);
  // The slack beyond w leaves room for printed text longer than the width, which the overflow test
  // below then catches.
  std::vector<char> buf(static_cast<size_t>(w) + 400);
  LegacyFormat(buf.data(), buf.size(), "%*.*f", w, d, x);
  std::string printed(buf.data());
  // Both tests are needed: the minus must appear in the printed text and x must be below zero. A
  // negative zero (x < 0 is false) never counts as negative.
  const bool negative = printed.find('-') != std::string::npos && x < 0;
  // On overflow every digit position shows '*' instead of a digit.
  const bool overflow = static_cast<int>(printed.size()) > w || !std::isfinite(x);

  std::string out;
  if (!negative) {
    // A zero with the Z code becomes w fill characters, with no template literals and no CR mark.
    if (x == 0 && p.blankZero) return std::string(static_cast<size_t>(w), fill);
    // The leading blank keeps positive values aligned with negatives that start with '('.
    if (p.parenMark) out += ' ';
  } else {
    size_t minus = printed.find('-');
    if (p.parenMark) {
      // The minus is blanked so that the parentheses or the DB mark show the sign. Without either
      // code the '-' stays among the digits.
      printed[minus] = ' ';
      out += '(';
    } else if (p.debitMark) {
      printed[minus] = ' ';
    }
  }

  size_t firstPoint = printed.find('.');
  if (firstPoint == std::string::npos) firstPoint = printed.find(',');
  // Merging is skipped only for the default template when the printed point lies past i
  // characters. The printed text is then used as it is.
  const bool merge = given || firstPoint == std::string::npos || static_cast<int>(firstPoint) <= i;
  if (merge) {
    size_t cur = 0;
    bool digitWritten = false;
    for (char t : templ) {
      if (t == '$' || t == '*' || t == '9' || t == '#') {
        // Each digit position takes the next printed character. Past the end of the printed text a
        // blank is used, which then becomes the fill character.
        char c = overflow ? '*' : (cur < printed.size() ? printed[cur] : ' ');
        ++cur;
        if (c == ' ') c = fill;
        if (c >= '0' && c <= '9') digitWritten = true;
        out += c;
      } else if (t == '.') {
        // The template's point consumes the printed point, so the two stay in step.
        ++cur;
        // For a zero value with integer positions, the character just before the point is forced
        // to '0'.
        if (x == 0 && i != 0 && !out.empty()) {
          out.back() = '0';
          digitWritten = true;
        }
        out += '.';
      } else if (t == ',') {
        // A separator before any digit shows the fill character instead. Example: "99,999" with 12
        // prints "   12" and gives "    12" rather than "  , 12".
        out += (!overflow && !digitWritten) ? fill : ',';
      } else {
        // Any other template character is copied as a literal and takes no printed character.
        out += t;
      }
    }
  } else {
    out += printed;
  }

  // The B code moves only the first run of white space, which starts at the first blank, to the
  // end. For example "   1,234.50" becomes "1,234.50   ".
  if (p.leftJustify) {
    size_t b = out.find(' ');
    if (b != std::string::npos) {
      size_t e = b;
      while (e < out.size() && IsCSpace(out[e])) ++e;
      out.erase(b, e - b);
      out.append(e - b, ' ');
    }
  }
  // CR is added to every non-negative value, zero included, unless the Z code already returned.
  if (!negative && p.creditMark) out += " CR";
  if (negative && p.parenMark) out += ')';
  else if (negative && p.debitMark) out += " DB";
  return out;
}

// An empty template returns the whole text, uppercased under '!'. Otherwise 'x'/'X' takes one text
// character and '!' takes one uppercased. Any other template character is a literal: with R it is
// inserted, and without R it replaces one text character. Example: "@R (XXX) XXX" on "5551234"
// gives "(555) 123".
std::string TransformText(const std::string& s, const std::string& picture) {
  TransformPicture p(picture);
  if (p.templ.empty()) return p.upperCase ? utf8::Upper(s) : s;
  // Template and text by characters: a template character takes one of the text's.
  std::string out;
  const char* cur = s.data();
  const char* const end = cur + s.size();
  const char* t = p.templ.data();
  const char* const tend = t + p.templ.size();
  // The walk stops when either side ends: text beyond the template is dropped, as are template
  // literals after the text runs out.
  while (t < tend && cur < end) {
    // literal marks where the template character began, so a multibyte literal is copied whole.
    const char* literal = t;
    const uint32_t tc = utf8::Next(t, tend);
    if (tc == 'x' || tc == 'X') {
      const uint32_t c = utf8::Next(cur, end);
      utf8::Append(out, p.upperCase ? utf8::ToUpper(c) : c);
    } else if (tc == '!') {
      utf8::Append(out, utf8::ToUpper(utf8::Next(cur, end)));
    } else {
      out.append(literal, static_cast<size_t>(t - literal));
      if (!p.insertLiterals) utf8::Next(cur, end);
    }
  }
  return out;
}

// Registers only the value handlers; null is passed as the type handler here.
void InstallFlipTransformFunctions() {
  SetBuiltinHandlers("FLIP", EvalFlip, nullptr);
  SetBuiltinHandlers("TRANSFORM", EvalTransform, nullptr);
}
