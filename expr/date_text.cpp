/*
 * Reads and checks dates and times typed as text, following the document's regional settings. Date
 * text is split at its separator into three components, which the date order derived from the
 * short-date picture places into an eight-character work form (month at 0, day at 2, year at 4).
 * The work form is checked, then turned into a day number or, when it holds '*' or '@', into a
 * packed pattern. Times are split into up to three digit groups with an optional morning or
 * afternoon marker and come back as microseconds since midnight. ParseDateTimeLiteral splits a
 * literal at blanks, lets LooksLikeTime decide which words are time, and combines both readers.
 */
#include "expr/date_text.h"

#include "foundation/intl_settings.h"
#include "foundation/text_helpers.h"

#include <cctype>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

void CutTrailingBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

// Reads the three groups of a work form; the copy is bounded to 8 characters.
std::string WorkCopy(const char* work) {
  // Trailing blanks are cut, so a work form of eight blanks becomes empty and reads as the empty
  // date.
  std::string w(work, strnlen(work, 8));
  CutTrailingBlanks(w);
  return w;
}

// Groups sit at fixed offsets 0, 2 and 4. A group past the end of a short copy is an empty text,
// which ParseDigitGroup rejects, so "0512" (no year) fails. Returns 1 at the first group that
// fails and 0 when all three read.
int ReadGroups(const std::string& w, bool wildcards, int32_t& month, int32_t& day, int32_t& year) {
  const char* p = w.c_str();
  size_t n = w.size();
  const char* g1 = p;
  const char* g2 = n > 2 ? p + 2 : p + n;
  const char* g3 = n > 4 ? p + 4 : p + n;
  if (ParseDigitGroup(g1, 2, month, wildcards)) return 1;
  if (ParseDigitGroup(g2, 2, day, wildcards)) return 1;
  if (ParseDigitGroup(g3, 4, year, wildcards)) return 1;
  return 0;
}

// Maps the wildcard values of ParseDigitGroup into the byte fields of DateParts: '*' (-2) becomes
// 254 and '@' (-1) becomes 255.
uint8_t PartByte(int32_t v) {
  if (v == -2) return 254;
  if (v == -1) return 255;
  // Anything larger than a byte can hold is invalid in every place.
  return static_cast<uint8_t>(v > 253 ? 253 : v);
}

bool HasWildcard(const std::string& w) {
  return w.find('*') != std::string::npos || w.find('@') != std::string::npos;
}

}  // namespace

// Each letter's first place in the lower-cased picture decides the order. Any other character
// becomes the separator, the last such character winning, and a picture without one leaves the
// previous separator. A letter the picture lacks counts as place -1, before all others. Example:
// "D.M.Y" gives d at 0, m at 2 and y at 4, so the order d, m, y and the separator '.'.
// "YYYY-MM-DD" gives y, m, d and '-'.
void GetDateOrder(DateSettings& s) {
  if (s.shortDate[0] == '\0') {
    s.dateOrder[0] = 'm';
    s.dateOrder[1] = 'd';
    s.dateOrder[2] = 'y';
    return;
  }
  char pic[80];
  size_t n = strnlen(s.shortDate, 79);
  int pm = -1, pd = -1, py = -1;
  for (size_t i = 0; i < n; ++i) {
    pic[i] = Lower(s.shortDate[i]);
    char c = pic[i];
    if (c == 'm') {
      if (pm < 0) pm = static_cast<int>(i);
    } else if (c == 'd') {
      if (pd < 0) pd = static_cast<int>(i);
    } else if (c == 'y') {
      if (py < 0) py = static_cast<int>(i);
    } else {
      s.dateSeparator = c;
    }
  }
  char* o = s.dateOrder;
  if (pm >= pd) {
    if (py >= pd) {
      o[0] = 'd';
      if (py >= pm) { o[1] = 'm'; o[2] = 'y'; } else { o[1] = 'y'; o[2] = 'm'; }
    } else {
      o[0] = 'y'; o[1] = 'd'; o[2] = 'm';
    }
  } else {
    if (py >= pm) {
      o[0] = 'm';
      if (py >= pd) { o[1] = 'd'; o[2] = 'y'; } else { o[1] = 'y'; o[2] = 'd'; }
    } else {
      o[0] = 'y'; o[1] = 'm'; o[2] = 'd';
    }
  }
}

// Writes a five-character text such as "d/m/y" plus its terminator, so out needs room for 6 bytes;
// the order is derived again first.
void FormatDateOrder(DateSettings& s, char* out) {
  GetDateOrder(s);
  out[0] = s.dateOrder[0];
  out[1] = '/';
  out[2] = s.dateOrder[1];
  out[3] = '/';
  out[4] = s.dateOrder[2];
  out[5] = '\0';
}

// Reads at most width characters, stopping early at a terminator. Leading blanks are skipped and a
// blank after the value ends it; digits after that blank, a second wildcard or a wildcard after
// digits all fail. Returns 1 when nothing but blanks was read. Example: " 7" and "7 " give 7, "7
// 3" fails, and "* " gives -2 when wildcards are allowed.
int ParseDigitGroup(const char* text, int width, int32_t& value, bool wildcards) {
  enum { kNothing, kDigits, kWildcard, kEnded } state = kNothing;
  int32_t v = 0;
  for (int i = 0; i < width && text[i]; ++i) {
    char c = text[i];
    if (c == ' ') {
      if (state == kDigits || state == kWildcard) state = kEnded;
    } else if (c == '*' || c == '@') {
      if (!wildcards || state != kNothing) return 1;
      v = (c == '*') ? -2 : -1;
      state = kWildcard;
    } else if (c >= '0' && c <= '9') {
      if (state == kEnded || state == kWildcard) return 1;
      // Stops v growing out of int32 range when a wide group holds many digits.
      if (v < 100000000) v = v * 10 + (c - '0');
      state = kDigits;
    } else {
      return 1;
    }
  }
  if (state == kNothing) return 1;
  value = v;
  return 0;
}

// Without wildcards the groups go through YMDToJulian, which decides whether the date exists, and
// its day number is returned in out. Example: "05122024" gives month 5, day 12, year 2024.
int ParseWorkDate(const char* work, uint32_t& out) {
  std::string w = WorkCopy(work);
  if (w.empty()) {
    out = EmptyDate;
    return 0;
  }
  int32_t m, d, y;
  if (ReadGroups(w, false, m, d, y)) return 1;
  DateParts p;
  p.year = y;
  p.month = PartByte(m);
  p.day = PartByte(d);
  DayNumber day;
  if (YMDToJulian(p, day)) return 1;
  out = static_cast<uint32_t>(day);
  return 0;
}

// Like ParseWorkDate, but a group may be a single wildcard and the parts are only checked by
// ValidateDateParts; an empty work form fails here rather than giving the empty date.
int ParseWorkDatePattern(const char* work, DateParts& out) {
  std::string w = WorkCopy(work);
  int32_t m, d, y;
  if (ReadGroups(w, true, m, d, y)) return 1;
  DateParts p;
  p.year = y;
  p.month = PartByte(m);
  p.day = PartByte(d);
  if (ValidateDateParts(p)) return 1;
  out = p;
  return 0;
}

// The top bit marks a pattern; the year keeps its low 15 bits in bits 16 to 30, and month and day
// take one byte each. Example: month 5, day '*' (254) and year 2024 pack to 0x87E805FE.
uint32_t PackDatePattern(const DateParts& p) {
  return 0x80000000u | ((static_cast<uint32_t>(p.year) & 0x7FFFu) << 16) |
         (static_cast<uint32_t>(p.month) << 8) | p.day;
}

// Whether the work form holds a wildcard chooses the reader, so a plain date comes back as a day
// number and a wildcarded one as a packed pattern.
int ParseWorkDateOrPattern(const char* work, uint32_t& out) {
  if (!HasWildcard(WorkCopy(work))) return ParseWorkDate(work, out);
  DateParts p;
  if (ParseWorkDatePattern(work, p)) return 1;
  out = PackDatePattern(p);
  return 0;
}

// Returns -1 for an acceptable form, including an empty one. Returns 0 when the groups cannot be
// read or ValidateDateParts refuses them, and 1390 when the parts pass that check but YMDToJulian
// refuses a date without wildcards.
int CheckWorkDate(const char* work) {
  std::string w = WorkCopy(work);
  if (w.empty()) return -1;
  int32_t m, d, y;
  if (ReadGroups(w, true, m, d, y)) return 0;
  DateParts p;
  p.year = y;
  p.month = PartByte(m);
  p.day = PartByte(d);
  if (ValidateDateParts(p)) return 0;
  // A wildcard leaves a negative group value, so only fully given dates are tried as calendar
  // days.
  bool plain = m >= 0 && d >= 0 && y >= 0;
  if (plain) {
    uint32_t day;
    if (ParseWorkDate(work, day)) return 1390;
  }
  return -1;
}

// The document's separator wins when the text has it; otherwise '-', '/' and '.' are tried in that
// order. A blank is used when none occurs, so "5 3 2024" still splits into three.
char PickDateSeparator(const DateSettings& s, const std::string& text) {
  if (s.dateSeparator != 0 && text.find(s.dateSeparator) != std::string::npos) return s.dateSeparator;
  for (char c : {'-', '/', '.'})
    if (text.find(c) != std::string::npos) return c;
  return ' ';
}

// Splits at the first two separators into components and places each one, by the date order, into
// the work form. Example with order d, m, y: "25.12.2024" gives "25", "12" and "2024" and the work
// form "12252024". An all-blank text gives EmptyDate, and fewer than two separators give
// InvalidDate.
uint32_t ParseDateText(const DateSettings& s, const char* text) {
  std::string t(text);
  // Pad characters stand for kept blanks, so they are read as blanks before splitting.
  PadCharsToBlanks(&t, s.padChar);

  const char sep = PickDateSeparator(s, t);

  size_t start = t.find_first_not_of(' ');
  if (start == std::string::npos) return EmptyDate;
  size_t s1 = t.find(sep, start);
  if (s1 == std::string::npos) return InvalidDate;
  size_t c2 = t.find_first_not_of(' ', s1 + 1);
  if (c2 == std::string::npos) c2 = t.size();
  size_t s2 = t.find(sep, c2);
  if (s2 == std::string::npos) return InvalidDate;

  std::string comp[3] = {t.substr(start, s1 - start), t.substr(c2, s2 - c2), t.substr(s2 + 1)};
  CutTrailingBlanks(comp[2]);

  // Starts all blank, so a skipped empty component leaves a blank group, which the check below
  // rejects.
  char work[9];
  std::memset(work, ' ', 8);
  work[8] = '\0';
  for (int i = 0; i < 3; ++i) {
    const std::string& c = comp[i];
    if (c.empty()) continue;
    char part = s.dateOrder[i];
    if (part == 'y') {
      // Only the first four characters of a year are copied; a two-character year is passed on as
      // written, so "24" reads as year 24.
      std::memcpy(work + 4, c.data(), c.size() < 4 ? c.size() : 4);
    } else {
      char* g = work + (part == 'm' ? 0 : 2);
      // A single digit goes to the group's second place, so "5" becomes " 5" and reads as 5.
      if (c.size() == 1)
        g[1] = c[0];
      else if (c.size() == 2)
        std::memcpy(g, c.data(), 2);
      else
        return InvalidDate;
    }
  }

  // Any result but -1, including 1390, makes the text invalid.
  if (CheckWorkDate(work) != -1) return InvalidDate;
  uint32_t value;
  if (ParseWorkDateOrPattern(work, value)) return InvalidDate;
  return value;
}

// Returns 0 when every character is a digit (also for null) and 1 for an empty text or any other
// character, a blank included; 0 therefore means a usable group.
int IsDigitGroup(const char* text) {
  if (!text) return 0;
  if (!*text) return 1;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return 1;
  return 0;
}

// The whole marker must match, ignoring case. The document's morning marker is accepted whenever
// it is set, its afternoon marker only when timeFlags has 0x8000. Returns 0 on a match and 1
// otherwise.
int ParseAmPmMarker(const DateSettings& s, const char* marker, bool& afternoon) {
  if (EqualNoCase(marker, "am") || EqualNoCase(marker, "a.m.") ||
      (s.morningMarker[0] && EqualNoCase(marker, s.morningMarker))) {
    afternoon = false;
    return 0;
  }
  if (EqualNoCase(marker, "pm") || EqualNoCase(marker, "p.m.") ||
      ((s.timeFlags & 0x8000) && s.afternoonMarker[0] && EqualNoCase(marker, s.afternoonMarker))) {
    afternoon = true;
    return 0;
  }
  return 1;
}

// Mode 0 reads a typed time: it looks for a marker, checks ranges and returns microseconds since
// midnight; any other mode skips both and returns plain seconds. Failure is signalled by infinity.
// Example: "2:05pm" gives h 14 and m 5, so 50700 seconds, returned as 50700000000.
double ReadTimeText(const DateSettings& s, const char* text, int mode) {
  const double kFail = std::numeric_limits<double>::infinity();
  std::string t(text);
  bool hasMarker = false, afternoon = false;
  if (mode == 0) {
    size_t pos = std::string::npos;
    for (char c : {'A', 'a', 'P', 'p'}) {
      pos = t.find(c);
      if (pos != std::string::npos) break;
    }
    // The document's markers are searched only when none of the four letters occurs and timeFlags
    // lacks 0x8000.
    bool localMarkers = !(s.timeFlags & 0x8000);
    for (const char* mk : {s.morningMarker, s.afternoonMarker}) {
      if (pos != std::string::npos || !localMarkers || !mk[0]) continue;
      pos = t.find(Upper(mk[0]));
      if (pos == std::string::npos) pos = t.find(Lower(mk[0]));
    }
    // Everything from the marker's place on is read as the marker, and the time is cut before it.
    if (pos != std::string::npos) {
      if (ParseAmPmMarker(s, t.c_str() + pos, afternoon)) return kFail;
      hasMarker = true;
      t.resize(pos);
    }
  }

  // A colon always splits; the document's separator is used only when no colon occurs.
  char split = t.find(':') != std::string::npos ? ':' : s.timeSeparator;
  std::string groups[3];
  int count = 0;
  size_t from = 0;
  while (count < 3) {
    // Only two splits are made and the third group takes the rest, so "1:2:3:4" leaves "3:4" as
    // the third group, which is not all digits and fails.
    size_t at = (count < 2) ? t.find(split, from) : std::string::npos;
    groups[count++] = t.substr(from, at == std::string::npos ? std::string::npos : at - from);
    if (at == std::string::npos) break;
    from = at + 1;
  }
  double v[3] = {0, 0, 0};
  for (int i = 0; i < count; ++i) {
    // Each group present must be digits only; an empty group, as in "10:", fails.
    if (IsDigitGroup(groups[i].c_str())) return kFail;
    double x = 0;
    for (char c : groups[i]) x = x * 10 + (c - '0');
    v[i] = x;
  }
  double h = v[0], m = v[1], sec = v[2];
  if (mode == 0 && !hasMarker && h >= 24) return kFail;
  if (hasMarker) {
    if (afternoon) {
      // 12pm stays 12 and 12am becomes 0. A shifted hour still meets the range check below, so
      // "13pm" fails.
      if (h != 12) h += 12;
    } else if (h == 12) {
      h = 0;
    }
  }
  if (mode == 0 && (h >= 24 || m >= 60 || sec >= 60)) return kFail;
  double r = (h * 60 + m) * 60 + sec;
  return mode == 0 ? r * 1000000.0 : r;
}

// Takes text as a time when it ends in '.' or 'M' (as in a.m. or PM), ends in the last letter of
// either document marker, or contains a colon or the document's time separator. Empty text is not
// a time.
int LooksLikeTime(const DateSettings& s, const char* text) {
  size_t n = std::strlen(text);
  if (n == 0) return 0;
  char last = Upper(text[n - 1]);
  if (last == '.' || last == 'M') return 1;
  for (const char* mk : {s.morningMarker, s.afternoonMarker}) {
    size_t k = std::strlen(mk);
    if (k && last == Upper(mk[k - 1])) return 1;
  }
  if (std::strchr(text, ':') || (s.timeSeparator && std::strchr(text, s.timeSeparator))) return 1;
  return 0;
}

// Reads a literal as a date, a time or both, returning kLiteralDate, kLiteralTime,
// kLiteralDateTime or kLiteralBad. Leading white space is skipped, at most 59 characters are read,
// and trailing blanks are cut. time starts as kNullNumber and date as EmptyDate, so a part that is
// not found keeps those values.
int ParseDateTimeLiteral(const DateSettings& s, const char* text, double& time, uint32_t& date) {
  const double kInf = std::numeric_limits<double>::infinity();
  const char* p = text;
  while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
  std::string t(p, strnlen(p, 59));
  CutTrailingBlanks(t);
  time = kNullNumber;
  date = EmptyDate;

  auto readTime = [&](const std::string& tp) {
    double v = ReadTimeText(s, tp.c_str(), 0);
    if (v == kInf) return false;
    time = v;
    return true;
  };

  size_t firstBlank = t.find(' ');
  if (firstBlank == std::string::npos) {
    if (!LooksLikeTime(s, text)) {
      date = ParseDateText(s, t.c_str());
      return date == InvalidDate ? kLiteralBad : kLiteralDate;
    }
    return readTime(t) ? kLiteralTime : kLiteralBad;
  }

  // The words are split into the first, a middle run and, when at least three words are present,
  // the last; with two words the second is the middle and there is no last.
  std::string first = t.substr(0, firstBlank);
  size_t restAt = t.find_first_not_of(' ', firstBlank);
  size_t lastBlank = t.rfind(' ');
  std::string middle, lastWord;
  bool hasLast = lastBlank > restAt;
  if (hasLast) {
    middle = t.substr(restAt, lastBlank - restAt);
    CutTrailingBlanks(middle);
    lastWord = t.substr(lastBlank + 1);
  } else {
    middle = t.substr(restAt);
  }

  // When the first word is not a time it is the date, and the middle plus the last word, joined
  // without a blank, is the time: "5/3/2024 10:30 pm" gives "10:30pm". When the first word is the
  // time, a last word is the date, and a middle that is no date joins the time: "10:30 pm" gives
  // "10:30pm".
  bool hasDate = false, hasTime = false;
  std::string datePart, timePart;
  if (!LooksLikeTime(s, first.c_str())) {
    hasDate = true;
    datePart = first;
    if (LooksLikeTime(s, middle.c_str())) {
      hasTime = true;
      timePart = middle + (hasLast ? lastWord : std::string());
    }
  } else {
    hasTime = true;
    timePart = first;
    if (hasLast) {
      hasDate = true;
      datePart = lastWord;
    } else if (ParseDateText(s, middle.c_str()) != InvalidDate) {
      hasDate = true;
      datePart = middle;
    } else {
      timePart += middle;
    }
  }

  CutTrailingBlanks(datePart);
  CutTrailingBlanks(timePart);
  if (!hasDate) return readTime(timePart) ? kLiteralTime : kLiteralBad;
  if (!hasTime) {
    date = ParseDateText(s, datePart.c_str());
    // A date whose separator is a blank was split into words above, so the whole literal is tried
    // as well, as for "5 3 2024".
    if (date == InvalidDate) date = ParseDateText(s, t.c_str());
    return date == InvalidDate ? kLiteralBad : kLiteralDate;
  }
  date = ParseDateText(s, datePart.c_str());
  bool timeOk = readTime(timePart);
  // Both parts must read; otherwise time is reset to kNullNumber and the literal is bad.
  if (!timeOk || date == InvalidDate) {
    time = kNullNumber;
    return kLiteralBad;
  }
  return kLiteralDateTime;
}

// The copies are bounded by the sizes of both the source and the target fields. The markers are
// lower-cased so they match the stored form, and the date order is derived last, from the new
// picture.
void ApplyIntlDateSettings(const IntlSettings& intl, DateSettings& out) {
  std::snprintf(out.shortDate, sizeof out.shortDate, "%.*s", static_cast<int>(sizeof intl.sShortDate),
                intl.sShortDate);
  out.timeSeparator = intl.sTime ? intl.sTime : ' ';
  std::snprintf(out.morningMarker, sizeof out.morningMarker, "%.*s", static_cast<int>(sizeof intl.s1159), intl.s1159);
  std::snprintf(out.afternoonMarker, sizeof out.afternoonMarker, "%.*s", static_cast<int>(sizeof intl.s2359),
                intl.s2359);
  for (char* p : {out.morningMarker, out.afternoonMarker})
    for (; *p; ++p) *p = Lower(*p);
  out.timeFlags = intl.timeFlags | 1;
  GetDateOrder(out);
}
