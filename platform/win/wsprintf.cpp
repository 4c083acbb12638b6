/*
 * Formats integers, characters and UTF-8 texts into a caller's fixed buffer, never past its end
 * and never ending inside a character. FormatBounded walks the format, parses each directive's
 * flags, width, precision and size prefixes, takes the value from a FormatArgSource and passes it
 * to FormatInteger or FormatText, which lay out padding through Pad. The formatter's output goes
 * through a Sink that drops what does not fit, and Sink::Finish must come last: it trims a cut
 * character and writes the terminator. VaSource adapts a va_list to the source interface, and the
 * copy functions apply the same bound without formatting.
 */
#include "platform/win/wsprintf.h"

#include "platform/text/utf8_text.h"

#include <cstdint>
#include <cstring>

namespace {
class Sink {
 public:
  // The caller guarantees a buffer of at least one byte.
  Sink(char* buf, size_t size) : buf_(buf), cap_(size - 1) {}
  void Put(char c) {
    // Only the first dropped byte is kept, because Finish needs just that one to tell whether the
    // cut fell inside a character.
    if (len_ < cap_) buf_[len_++] = c;
    else if (!cut_) cut_ = true, next_ = static_cast<unsigned char>(c);
  }
  void Repeat(char c, long n) {
    for (long i = 0; i < n; ++i) Put(c);
  }
  void Put(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(s[i]);
  }
  int Finish() {
    // A text cut by the buffer's end ends between characters.
    if (cut_ && (next_ & 0xC0) == 0x80) {
      // A continuation byte after the cut means the last stored character is incomplete: step back
      // over trailing continuation bytes and drop the lead byte too. With a capacity of 3 and "ab"
      // then é (C3 A9), C3 is stored and A9 dropped, so len_ goes from 3 to 2, giving "ab".
      size_t n = len_;
      while (n > 0 && (static_cast<unsigned char>(buf_[n - 1]) & 0xC0) == 0x80) --n;
      if (n > 0 && static_cast<unsigned char>(buf_[n - 1]) >= 0xC0) len_ = n - 1;
    }
    buf_[len_] = '\0';
    return static_cast<int>(len_);
  }

 private:
  char* buf_;
  size_t cap_;
  size_t len_ = 0;
  bool cut_ = false;
  unsigned char next_ = 0;
};

struct Directive {
  bool left = false, zero = false, plus = false, space = false, alt = false;
  long width = 0;
  long precision = -1;
};

void Pad(Sink& out, const Directive& how, const char* body, size_t n, const char* prefix) {
  size_t plen = std::strlen(prefix);
  long digits = static_cast<long>(n);
  // Precision pads the digits with zeros, and width covers prefix, zeros and digits together. For
  // "%05d" of -42: prefix "-", zeros 0, total 3, fill 2, so the result is "-0042".
  long zeros = how.precision > digits ? how.precision - digits : 0;
  long total = static_cast<long>(plen) + zeros + digits;
  long fill = how.width > total ? how.width - total : 0;
  // As in C, the '0' flag is ignored under '-' or any precision.
  bool zero_fill = how.zero && !how.left && how.precision < 0;
  if (!how.left && !zero_fill) out.Repeat(' ', fill);
  out.Put(prefix, plen);
  if (zero_fill) out.Repeat('0', fill);
  out.Repeat('0', zeros);
  out.Put(body, n);
  if (how.left) out.Repeat(' ', fill);
}

void FormatInteger(Sink& out, const Directive& how, char conv, uint64_t magnitude, bool negative) {
  char digits[32];
  size_t n = 0;
  unsigned base = (conv == 'x' || conv == 'X') ? 16 : conv == 'o' ? 8 : 10;
  const char* set = conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  // Digits come out least significant first and are reversed into body. The do-while makes zero
  // give "0", and 32 bytes hold the 22 octal digits of a 64-bit value.
  do {
    digits[n++] = set[magnitude % base];
    magnitude /= base;
  } while (magnitude != 0);
  // A zero precision with a zero value prints no digits, as in C.
  if (how.precision == 0 && n == 1 && digits[0] == '0') n = 0;
  char body[32];
  for (size_t i = 0; i < n; ++i) body[i] = digits[n - 1 - i];
  const char* prefix = "";
  bool is_signed = conv == 'd' || conv == 'i';
  if (negative) prefix = "-";
  else if (is_signed && how.plus) prefix = "+";
  else if (is_signed && how.space) prefix = " ";
  else if (base == 16 && how.alt && n > 0 && !(n == 1 && body[0] == '0')) prefix = conv == 'X' ? "0X" : "0x";
  // '#' with octal makes the first digit a zero, unless the precision already does.
  else if (base == 8 && how.alt && (n == 0 || body[0] != '0') && how.precision <= static_cast<long>(n)) prefix = "0";
  Pad(out, how, body, n, prefix);
}

// A text's width is counted in characters, as it shows.
void FormatText(Sink& out, const Directive& how, const char* s, size_t n) {
  // Width is counted in code points, so "%3s" of "é" (two bytes) adds two spaces.
  const long shown = static_cast<long>(utf8::CharCount(std::string_view(s, n)));
  const long fill = how.width > shown ? how.width - shown : 0;
  if (!how.left) out.Repeat(' ', fill);
  out.Put(s, n);
  if (how.left) out.Repeat(' ', fill);
}

// The C variable argument list, read as the conversion's size prefixes say.
class VaSource : public FormatArgSource {
 public:
  explicit VaSource(va_list args) { va_copy(args_, args); }
  ~VaSource() override { va_end(args_); }
  // Refusing 'o' makes %o from a va_list appear exactly as written.
  bool Serves(char letter) const override { return letter != 'o'; }
  bool Count(int* value) override {
    *value = va_arg(args_, int);
    return true;
  }
  bool Next(const FormatConversion& conv, FormatValue* value) override {
    switch (conv.letter) {
      case 's':
        value->isText = true;
        value->text = va_arg(args_, const char*);
        return true;
      case 'c':
        // %c arrives as an int because of the default argument promotions; only its low byte is
        // printed.
        value->magnitude = static_cast<unsigned>(va_arg(args_, int));
        return true;
      case 'd':
      case 'i': {
        int64_t v;
        if (conv.longs >= 2) v = va_arg(args_, long long);
        else if (conv.longs == 1) v = va_arg(args_, long);
        else if (conv.sized) v = static_cast<int64_t>(va_arg(args_, ptrdiff_t));
        else v = va_arg(args_, int);
        // 'h' cuts the value read to 16 bits, so %hd of 70000 prints 4464.
        if (conv.half) v = static_cast<int16_t>(v);
        value->negative = v < 0;
        // Negating in unsigned arithmetic gives 2^63 for the most negative value, without signed
        // overflow.
        value->magnitude = v < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        return true;
      }
      default: {
        uint64_t v;
        if (conv.longs >= 2) v = va_arg(args_, unsigned long long);
        else if (conv.longs == 1) v = va_arg(args_, unsigned long);
        else if (conv.sized) v = va_arg(args_, size_t);
        else v = va_arg(args_, unsigned int);
        if (conv.half) v = static_cast<uint16_t>(v);
        value->magnitude = v;
        return true;
      }
    }
  }

 private:
  va_list args_;
};
}  // namespace

int FormatBounded(LPSTR buf, size_t size, LPCSTR format, FormatArgSource& args) {
  if (buf == nullptr || size == 0) return 0;
  Sink out(buf, size);
  if (format == nullptr) return out.Finish();
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      out.Put(*p++);
      continue;
    }
    // The directive's start is kept so that a directive which cannot be used is copied exactly as
    // written.
    const char* start = p++;
    if (*p == '%') {
      out.Put('%');
      ++p;
      continue;
    }
    Directive how;
    for (;; ++p) {
      if (*p == '-') how.left = true;
      else if (*p == '0') how.zero = true;
      else if (*p == '+') how.plus = true;
      else if (*p == ' ') how.space = true;
      else if (*p == '#') how.alt = true;
      else break;
    }
    bool counted = true;
    if (*p == '*') {
      int w = 0;
      counted = args.Count(&w);
      // As in C, a negative '*' width means a left-justified field of that size.
      if (w < 0) {
        how.left = true;
        w = -w;
      }
      how.width = w;
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') {
        // Written widths stop growing at 100000 so the value cannot overflow, while later digits
        // are still consumed.
        if (how.width < 100000) how.width = how.width * 10 + (*p - '0');
        ++p;
      }
    }
    if (counted && *p == '.') {
      ++p;
      how.precision = 0;
      if (*p == '*') {
        int pr = 0;
        counted = args.Count(&pr);
        // A negative '*' precision counts as no precision at all.
        how.precision = pr < 0 ? -1 : pr;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') {
          if (how.precision < 100000) how.precision = how.precision * 10 + (*p - '0');
          ++p;
        }
      }
    }
    // When the source gives no count, the directive's text up to here is copied.
    if (!counted) {
      out.Put(start, static_cast<size_t>(p - start));
      continue;
    }
    FormatConversion conv;
    for (;; ++p) {
      if (*p == 'l') ++conv.longs;
      else if (*p == 'h') conv.half = true;
      else if (*p == 'z') conv.sized = true;
      else break;
    }
    conv.letter = *p;
    // A format that ends inside a directive copies that fragment and stops.
    if (conv.letter == '\0') {
      out.Put(start, static_cast<size_t>(p - start));
      break;
    }
    ++p;
    if (std::strchr("sciduxXo", conv.letter) == nullptr || !args.Serves(conv.letter)) {
      // Unknown conversions consume no argument and appear as written.
      out.Put(start, static_cast<size_t>(p - start));
      continue;
    }
    FormatValue value;
    // With no argument left, the conversion prints nothing.
    if (!args.Next(conv, &value)) continue;
    if (conv.letter == 's' && value.isText) {
      const char* s = value.text == nullptr ? "(null)" : value.text;
      // A precision counts characters (reading no more bytes than that many
      // characters can take), and never cuts one.
      size_t n;
      if (how.precision < 0) {
        n = std::strlen(s);
      } else {
        const size_t most = static_cast<size_t>(how.precision);
        // strnlen limits the read to precision × kMaxCharBytes bytes, then ByteOffset gives the
        // byte length of the first `most` characters; "%.2s" of "héllo" prints "hé", three bytes.
        n = utf8::ByteOffset(std::string_view(s, strnlen(s, most * utf8::kMaxCharBytes)), most);
      }
      FormatText(out, how, s, n);
    } else if (conv.letter == 'c') {
      char c = static_cast<char>(value.magnitude & 0xFF);
      FormatText(out, how, &c, 1);
    } else {
      // A number given to %s prints in decimal.
      char letter = conv.letter == 's' ? 'd' : conv.letter;
      FormatInteger(out, how, letter, value.magnitude, value.negative);
    }
  }
  return out.Finish();
}

int wvsprintfBounded(LPSTR buf, size_t size, LPCSTR format, va_list args) {
  VaSource source(args);
  return FormatBounded(buf, size, format, source);
}

int wsprintfBounded(LPSTR buf, size_t size, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfBounded(buf, size, format, args);
  va_end(args);
  return n;
}

int CopyMessageText(LPSTR buf, size_t size, LPCSTR text) {
  if (buf == nullptr || size == 0) return 0;
  Sink out(buf, size);
  if (text != nullptr) {
    for (const char* p = text; *p != '\0'; ++p) {
      out.Put(*p);
      // For "%%" one '%' is written and the second is skipped.
      if (p[0] == '%' && p[1] == '%') ++p;
    }
  }
  return out.Finish();
}

size_t CopyBounded(LPSTR dst, size_t size, LPCSTR src) {
  if (dst == nullptr || size == 0) return 0;
  // Cut to the buffer between characters: a character the buffer's end
  // would cut is left out whole. No byte past the buffer's length is read.
  size_t n = src == nullptr ? 0 : strnlen(src, size - 1);
  // A character can only be split when the text filled the buffer, so the trimming runs only in
  // that case.
  if (n == size - 1) n = utf8::CompleteBytes(std::string_view(src, n));
  std::memmove(dst, src == nullptr ? "" : src, n);
  dst[n] = '\0';
  return n;
}

size_t AppendBounded(LPSTR dst, size_t size, LPCSTR src) {
  if (dst == nullptr || size == 0) return 0;
  // If no terminator lies within size - 1 bytes, have is size - 1, and the copy gets size 1 and
  // writes only the terminator. The result is the whole text's length.
  size_t have = strnlen(dst, size - 1);
  return have + CopyBounded(dst + have, size - have, src);
}
