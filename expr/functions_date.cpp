// The date and time built-in functions: value and type handlers.
#include "expr/functions_date.h"

#include "expr/builtin_table.h"
#include "expr/calendar.h"
#include "expr/date_settings.h"
#include "expr/date_text.h"
#include "expr/functions_common.h"
#include "expr/type_eval.h"
#include "expr/value_eval.h"
#include "expr/value_helpers.h"
#include "core/composite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Times of day are held as microseconds since midnight, so one day is 86400 seconds times 1e6;
// DTEADD uses this for its carries and DTEDIFF for its borrows.
constexpr double kDayMicros = 86400e6;
// Interval keyword values as PopInterval returns them, counted from 1. Every value from kHours on
// is a time-of-day interval, and EvalDtePart and TypeDteAdd test that with a plain >= kHours.
enum Interval { kYear = 1, kQuarter, kMonth, kDayOfYear, kDay, kWeekday, kWeek, kHours, kMinutes, kSeconds };
// STOC and CTOS layout keywords, 1 to 6. Their tables keep slot 0 as the fallback for values out
// of range.
enum Layout { kHH = 1, kMM, kSS, kHHMM, kHHMMSS, kMMSS };

// A day number counts only within 0..kLastDay; any larger value, read unsigned, fails.
bool IsDay(uint32_t d) { return d <= static_cast<uint32_t>(kLastDay); }

// Month is 1..12 and leap years follow the Gregorian rule: 1900 gives February 28 days, 2000 gives
// 29.
int DaysInMonthOf(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return days[(m - 1) % 12];
}

// A date from its parts; years before the calendar (or read as two-digit
// years) give the invalid date rather than a date in another century.
uint32_t MakeDate(int64_t y, int m, int d) {
  // The year range is checked before anything is converted, so a year such as 99 gives
  // InvalidDate. A conversion error, or a day number that IsRealDay rejects, also gives
  // InvalidDate.
  if (y < 1600 || y > 2400) return InvalidDate;
  DateParts p;
  p.year = static_cast<int32_t>(y);
  p.month = static_cast<uint8_t>(m);
  p.day = static_cast<uint8_t>(d);
  DayNumber n;
  if (YMDToJulian(p, n) != 0 || !IsRealDay(n)) return InvalidDate;
  return static_cast<uint32_t>(n);
}

// Day arithmetic held inside the calendar: a result outside it is invalid.
uint32_t AddDays(uint32_t day, double n) {
  // The sum is formed in double, so a result below 0 becomes invalid instead of wrapping as
  // unsigned. For example, day 5 plus -10 gives -5, which gives InvalidDate.
  if (!IsDay(day) || std::isnan(n)) return InvalidDate;
  double r = static_cast<double>(day) + n;
  return (r >= 0 && r <= kLastDay) ? static_cast<uint32_t>(r) : InvalidDate;
}

// Fills p only for a valid day number; callers treat false as an empty or invalid date.
bool Split(uint32_t day, DateParts& p) { return IsDay(day) && JulianToYMD(static_cast<DayNumber>(day), p) == 0; }

// Counts are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. A NaN count becomes 0 and shifts
// nothing.
double Trunc(double n) { return std::isnan(n) ? 0.0 : std::trunc(n); }

uint32_t AddMonths(uint32_t day, double months) {
  DateParts p;
  if (!Split(day, p)) return InvalidDate;
  // k is the zero-based month plus the shift. Negative k is divided rounding down: March minus 5
  // gives k=-3, c=1, one year back and month 10. November plus 3 gives k=13, one year on and month
  // 2.
  double k = (p.month - 1) + Trunc(months);
  // This bound keeps the int64 cast and the year arithmetic small; MakeDate rejects years outside
  // 1600..2400 anyway.
  if (std::fabs(k) > 1e6) return InvalidDate;
  int64_t kk = static_cast<int64_t>(k);
  int64_t y = p.year;
  int month;
  if (kk < 0) {
    int64_t c = (11 - kk) / 12;
    y -= c;
    month = static_cast<int>(kk + 1 + 12 * c);
  } else {
    y += kk / 12;
    month = static_cast<int>(kk % 12) + 1;
  }
  // The day is clamped to the target month's length, so 31 January plus one month gives the last
  // day of February.
  int d = std::min<int>(p.day, DaysInMonthOf(static_cast<int>(std::max<int64_t>(y, 0)), month));
  return MakeDate(y, month, d);
}

uint32_t AddYears(uint32_t day, double years) {
  DateParts p;
  if (!Split(day, p)) return InvalidDate;
  // A negative year or one above 1e6 is rejected before the int cast. 29 February 2000 plus one
  // year is clamped to 28 February 2001.
  double y = p.year + Trunc(years);
  if (y < 0 || y > 1e6) return InvalidDate;
  int yi = static_cast<int>(y);
  return MakeDate(yi, p.month, std::min<int>(p.day, DaysInMonthOf(yi, p.month)));
}

const DateSettings& Settings(const CKmComposite* m) {
  // One static object is refreshed on every call from the document's regional settings, its date
  // order and the model's pad character. Each call overwrites what an earlier reference points to.
  static DateSettings s;
  ApplyIntlDateSettings(ActiveBuiltinDocument().format.intl, s);
  GetDateOrder(s);
  s.padChar = static_cast<uint32_t>(m->SpaceDotChar);
  return s;
}

// Today as a day number; false when the clock lies outside the calendar.
bool Today(uint32_t& day) {
  const BuiltinDocumentState& d = ActiveBuiltinDocument();
  // A pinned day must still be a valid day number. When Today returns false, callers return -1
  // without pushing anything.
  if (d.fixedToday != 0xFFFFFFFFu) {
    day = d.fixedToday;
    return IsDay(day);
  }
  DateParts p;
  GetToday(p);
  DayNumber n;
  if (YMDToJulian(p, n) != 0 || !IsRealDay(n)) return false;
  day = static_cast<uint32_t>(n);
  return true;
}

double NowTime() {
  const BuiltinDocumentState& d = ActiveBuiltinDocument();
  // The pinned time applies whenever fixedToday is pinned; fixedNowTime is never checked by
  // itself.
  if (d.fixedToday != 0xFFFFFFFFu) return d.fixedNowTime;
  TimeParts t;
  GetNowTime(t);
  // The clock's microseconds are dropped, so NOW and TIME read whole seconds.
  t.microseconds = 0;
  double us;
  TimeToMicroseconds(t, us);
  return us;
}

// Pops a string into stringWork1, turns pad characters into blanks and trims trailing space, then
// shifts leading blanks out. The memmove also copies the terminator. For example, "  1/2/03" with
// n=8 and i=2 returns 6.
size_t PopCleanText(CKmComposite* m) {
  size_t n = PopTextPadToBlank(m, m->stringWork1);
  n = TrimText(m, m->stringWork1, n);
  size_t i = 0;
  while (i < n && m->stringWork1[i] == ' ') ++i;
  std::memmove(m->stringWork1, m->stringWork1 + i, n - i + 1);
  return n - i;
}

// ---- Value handlers

int EvalDate(CKmComposite* m) {
  // Lets DATE() be called with an empty argument.
  DropEmptyArgument(m);
  uint32_t d;
  if (!Today(d)) return -1;
  PushDate(m, d);
  return 0;
}

int EvalCdow(CKmComposite* m) {
  DateParts p;
  // An invalid or empty date gives an empty name.
  PushText(m, Split(PopDate(m), p) ? GetDayName(p.weekday) : "");
  return 0;
}
int EvalCmonth(CKmComposite* m) {
  DateParts p;
  PushText(m, Split(PopDate(m), p) ? GetMonthName(p.month) : "");
  return 0;
}
int EvalCtod(CKmComposite* m) {
  size_t n = PopCleanText(m);
  // Empty text gives EmptyDate with no error. Any other text goes through the regional parser.
  uint32_t d = n == 0 ? EmptyDate : ParseDateText(Settings(m), m->stringWork1);
  // A parse failure, or a parsed number outside the calendar, sets the error flag and pushes
  // InvalidDate. EmptyDate passes without a flag.
  if (d == InvalidDate || (d != EmptyDate && !IsDay(d))) {
    SetErrorFlag(m);
    d = InvalidDate;
  }
  PushDate(m, d);
  return 0;
}

// One handler per date part, chosen by the function pointer. An invalid date pushes 0.
template <int (*Part)(const DateParts&)>
int EvalPart(CKmComposite* m) {
  DateParts p;
  PushNumber(m, Split(PopDate(m), p) ? Part(p) : 0);
  return 0;
}
int PartDay(const DateParts& p) { return p.day; }
int PartMonth(const DateParts& p) { return p.month; }
int PartYear(const DateParts& p) { return p.year; }
// Weekday 0 is reported as 1, the numbering NDOW and PDOW expect.
int PartDow(const DateParts& p) { return p.weekday + 1; }
int PartQtr(const DateParts& p) { return (p.month - 1) / 3 + 1; }
int PartHalf(const DateParts& p) { return (p.month - 1) / 6 + 1; }
int PartMonLen(const DateParts& p) { return DaysInMonthOf(p.year, p.month); }
int PartWeek(const DateParts& p) {
  // firstWeekday is the weekday of the 1st, and weeks start on weekday 0. For day 10 with weekday
  // 3: first = (3-2+7)%7 = 1, and (9+1)/7+1 = 2, so week 2.
  int firstWeekday = (p.weekday - (p.day - 1) % 7 + 7) % 7;
  return (p.day - 1 + firstWeekday) / 7 + 1;
}

int EvalDtoc(CKmComposite* m) {
  bool given = false;
  // Compact form YYYYMMDD is used only when the flag was given and equals exactly 1. An invalid
  // date gives blanks of the same width as the chosen form.
  double flag = PopOptionalNumber(m, 0, &given);
  uint32_t d = PopDate(m);
  DateParts p;
  char buf[256];
  const bool compact = given && flag == 1;
  if (!Split(d, p)) std::strcpy(buf, compact ? "        " : "  /  /  ");
  else if (compact) std::snprintf(buf, sizeof buf, "%04d%02d%02d", p.year, p.month, p.day);
  else FormatDateByPicture(ActiveBuiltinDocument().format, p.month, p.day, p.year, false, buf);
  PushText(m, buf);
  return 0;
}

int EvalTime(CKmComposite* m) {
  DropEmptyArgument(m);
  TimeParts t;
  // Always 24-hour HH:MM:SS with zero padding, whatever the regional settings say.
  MicrosecondsToTime(NowTime(), t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hours, t.minutes, t.seconds);
  PushText(m, buf);
  return 0;
}

template <int Kind>  // 0 days, 1 weeks, 2 months, 3 years; negative: subtract
int EvalShift(CKmComposite* m) {
  double n = PopNumber(m);
  uint32_t d = PopDate(m);
  // Negative Kind picks the same shift with the count negated: -1 maps to days, -2 to weeks, -3 to
  // months, -4 to years. For example, SUBWKS adds 7 times -trunc(n) days. The count is on top, so
  // it is popped before the date.
  const int kind = Kind < 0 ? -Kind - 1 : Kind;
  double k = Trunc(n) * (Kind < 0 ? -1 : 1);
  uint32_t r;
  switch (kind) {
    case 0: r = AddDays(d, k); break;
    case 1: r = AddDays(d, 7 * k); break;
    case 2: r = AddMonths(d, k); break;
    default: r = AddYears(d, k); break;
  }
  PushDate(m, r);
  return 0;
}

// Years and months from the earlier to the later date, signed by which came first.
void SpanBetween(uint32_t a, uint32_t b, double& years, double& months) {
  // DateDiffYMD receives the earlier date first. The sign is -1 when a is earlier, so the result
  // carries the sign of a minus b, the same as DAYSBTWN. months includes the whole years times 12.
  const bool aEarlier = static_cast<int32_t>(a) < static_cast<int32_t>(b);
  DateSpan s;
  DateDiffYMD(static_cast<DayNumber>(aEarlier ? a : b), static_cast<DayNumber>(aEarlier ? b : a), s);
  const double sign = aEarlier ? -1 : 1;
  years = sign * s.years;
  months = sign * (12.0 * s.years + s.months);
}

template <int Kind>  // 0 days, 1 weeks, 2 months, 3 years
int EvalBetween(CKmComposite* m) {
  // The second argument is on top, so b is popped first. With a=100 and b=110, days gives -10 and
  // weeks gives trunc(-10/7) = -1. An invalid date on either side pushes 0 and sets the error
  // flag.
  uint32_t b = PopDate(m), a = PopDate(m);
  double r = 0;
  if (!IsDay(a) || !IsDay(b)) {
    SetErrorFlag(m);
  } else {
    double diff = static_cast<double>(static_cast<int32_t>(a)) - static_cast<int32_t>(b);
    double years, months;
    switch (Kind) {
      case 0: r = diff; break;
      case 1: r = std::trunc(diff / 7); break;
      case 2: SpanBetween(a, b, years, months); r = months; break;
      default: SpanBetween(a, b, years, months); r = years; break;
    }
  }
  PushNumber(m, r);
  return 0;
}

int EvalDqtr(CKmComposite* m) {
  uint32_t d = PopDate(m);
  DateParts p;
  uint32_t r = InvalidDate;
  if (Split(d, p)) {
    // Gives the first day of the date's quarter: month 5 gives (4/3)*3+1 = 4, so 1 April.
    r = MakeDate(p.year, (p.month - 1) / 3 * 3 + 1, 1);
    if (r == InvalidDate) r = d;  // the quarter begins before the calendar
  }
  PushDate(m, r);
  return 0;
}

int EvalAged(CKmComposite* m) {
  // Arguments are popped in reverse: hi, then lo, then the date. The result is 1 when lo <= today
  // minus date <= hi; with age 30, lo 0 and hi 30, the result is 1.
  double hi = PopNumber(m), lo = PopNumber(m);
  uint32_t d = PopDate(m), today;
  if (!Today(today)) return -1;
  double age = static_cast<double>(today) - static_cast<double>(static_cast<int32_t>(d));
  PushNumber(m, (IsDay(d) && lo <= age && age <= hi) ? 1.0 : 0.0);
  return 0;
}

template <int Dir>  // -1 PAST, 1 FUTURE
int EvalPastFuture(CKmComposite* m) {
  bool given = false;
  // With an include flag of exactly 1, a date equal to today also counts. Otherwise today is
  // neither past nor future.
  double inc = PopOptionalNumber(m, 0, &given);
  uint32_t d = PopDate(m), today;
  if (!Today(today)) return -1;
  bool r = false;
  if (IsDay(d)) {
    int32_t diff = static_cast<int32_t>(d) - static_cast<int32_t>(today);
    r = Dir < 0 ? diff < 0 : diff > 0;
    if (given && inc == 1 && diff == 0) r = true;
  }
  PushNumber(m, r ? 1.0 : 0.0);
  return 0;
}

int EvalOver(CKmComposite* m) {
  double n = PopNumber(m);
  uint32_t d = PopDate(m), today;
  if (!Today(today)) return -1;
  // True only when more than n days have passed since the date; a date in the future gives a
  // negative age.
  PushNumber(m, (IsDay(d) && static_cast<double>(today) - static_cast<int32_t>(d) > n) ? 1.0 : 0.0);
  return 0;
}

template <int Dir>  // 1 NDOW, -1 PDOW
int EvalNextDow(CKmComposite* m) {
  // n is 1..7 in DOW numbering. Any other n, or an invalid date, gives InvalidDate.
  double n = Trunc(PopNumber(m));
  uint32_t d = PopDate(m);
  DateParts p;
  uint32_t r = InvalidDate;
  if (n >= 1 && n <= 7 && Split(d, p)) {
    int target = static_cast<int>(n) - 1;
    // The step is 1..7 and never 0, so the same weekday moves a full week. Example: weekday 2 with
    // n=2 (target 1) gives (1-2+7)%7 = 6 days ahead for NDOW, and (2-1+7)%7 = 1 day back for PDOW.
    int step = Dir > 0 ? (target - p.weekday + 7) % 7 : (p.weekday - target + 7) % 7;
    if (step == 0) step = 7;
    r = AddDays(d, Dir * step);
  }
  PushDate(m, r);
  return 0;
}

uint8_t PopInterval(CKmComposite* m) {
  uint8_t tag = 0;
  // Only the keyword value is returned; the tag is discarded.
  return PopKeyword(m, &tag);
}

uint32_t AddWeekdays(uint32_t day, int64_t n) {
  DateParts p;
  // An invalid day gives InvalidDate; a count of 0 returns the day unchanged.
  if (!Split(day, p) || n == 0) return IsDay(day) ? day : InvalidDate;
  const int w = p.weekday;
  const int64_t mrem = n % 5;
  // Every full 5 counted days adds 7 calendar days, which jumps over weekdays 6 and 0. The
  // remainder then adds or removes 2 more when it would cross that gap from start weekday w.
  // Example: w=5 and n=1 gives mrem 1, so np=3, landing on weekday 1. A start on weekday 0 moves
  // one further day.
  int64_t np = n + 2 * (n / 5);
  if (w == 0) {
    np = (np < 1 && mrem != 0) ? np - 1 : np + 1;
  } else if ((w == 6 && mrem >= 0) || (w == 5 && mrem > 0) || (w == 4 && mrem > 1) || (w == 3 && mrem > 2) ||
             (w == 2 && mrem > 3)) {
    np += 2;
  } else if ((w == 4 && mrem < -3) || (w == 3 && mrem < -2) || (w == 2 && mrem < -1) || (w == 1 && mrem < 0)) {
    np -= 2;
  }
  return AddDays(day, static_cast<double>(np));
}

int EvalDteAdd(CKmComposite* m) {
  uint32_t day;
  double time;
  PopDateTime(m, &day, &time);
  double n = Trunc(PopNumber(m));
  uint8_t iv = PopInterval(m);
  // When both date and time are null, the error flag is set and InvalidDate with an infinite time
  // is pushed.
  if (day == EmptyDate && time == kNullNumber) {
    SetErrorFlag(m);
    PushDateTime(m, InvalidDate, GetPositiveInfinityTime());
    return 0;
  }
  // Clamping keeps the int64 casts and the 3*n and 7*n products in range.
  n = std::max(-1e9, std::min(1e9, n));
  switch (iv) {
    case kYear:
      // The year interval needs a real day. When it fails it pushes a plain date rather than a
      // date-time.
      if (day == EmptyDate || !IsDay(day)) {
        PushDate(m, InvalidDate);
        return 0;
      }
      day = AddYears(day, n);
      if (day == InvalidDate) {
        PushDate(m, InvalidDate);
        return 0;
      }
      break;
    case kQuarter: day = AddMonths(day, 3 * n); break;
    case kMonth: day = AddMonths(day, n); break;
    case kDayOfYear:
    case kDay: day = AddDays(day, n); break;
    case kWeekday: day = AddWeekdays(day, static_cast<int64_t>(n)); break;
    case kWeek: day = AddDays(day, 7 * n); break;
    case kHours:
    case kMinutes:
    case kSeconds: {
      // Whole days are split off first, and the remainder is added in microseconds with a carry. 3
      // hours from 22:00 gives t=25h, which carries to the next day at 01:00. -2 hours from 01:00
      // gives t=-1h, which borrows a day and gives 23:00. A null time counts as midnight.
      const int64_t perDay = iv == kHours ? 24 : iv == kMinutes ? 1440 : 86400;
      const double unit = iv == kHours ? 3600e6 : iv == kMinutes ? 60e6 : 1e6;
      const int64_t k = static_cast<int64_t>(n);
      int64_t dd = k / perDay;
      double t = (time == kNullNumber ? 0.0 : time) + static_cast<double>(k % perDay) * unit;
      if (t > kDayMicros) {
        ++dd;
        t -= kDayMicros;
      }
      while (t < 0) {
        --dd;
        t += kDayMicros;
      }
      day = AddDays(day, static_cast<double>(dd));
      time = t;
      break;
    }
    default:
      break;
  }
  PushDateTime(m, day, time);
  return 0;
}

int QuarterIndex(const DateParts& p) { return (p.month - 1) / 3; }

int EvalDteDiff(CKmComposite* m) {
  uint32_t db, da;
  double tb, ta;
  // Pop order is the reverse of the arguments, so the interval, the first argument, comes last.
  // Results take the sign of A minus B: YEAR with B in 2020 and A in 2023 gives 3.
  PopDateTime(m, &da, &ta);  // the second argument: A
  PopDateTime(m, &db, &tb);  // the first: B
  uint8_t iv = PopInterval(m);
  // If either value is entirely null, the result is 0 and the error flag is set. A null time alone
  // is read as midnight.
  const bool nullA = da == EmptyDate && ta == kNullNumber, nullB = db == EmptyDate && tb == kNullNumber;
  if (nullA || nullB) {
    SetErrorFlag(m);
    PushNumber(m, 0);
    return 0;
  }
  if (ta == kNullNumber) ta = 0;
  if (tb == kNullNumber) tb = 0;
  DateParts pa, pb;
  const bool dayParts = Split(da, pa) && Split(db, pb);
  const int32_t A = static_cast<int32_t>(da), B = static_cast<int32_t>(db);
  // On the same day the earlier time decides. E and Lday are the earlier and later days, used by
  // the magnitude-based intervals.
  const bool aEarlier = A < B || (A == B && ta < tb);
  const double sign = aEarlier ? -1 : 1;
  double r = 0;
  const int32_t E = aEarlier ? A : B, Lday = aEarlier ? B : A;
  const double Et = aEarlier ? ta : tb, Lt = aEarlier ? tb : ta;
  switch (iv) {
    case kYear:
      if (dayParts) r = pa.year - pb.year;
      break;
    case kQuarter:
    case kMonth:
      if (dayParts) {
        // With A in January 2023 and B in November 2022, months = 12 + (1-11) = 2, and quarters =
        // 4 + (0-3) = 1. Both dates must split, or the result stays 0.
        int months = (pa.year - pb.year) * 12 + (pa.month - pb.month);
        r = iv == kMonth ? months : 4 * (pa.year - pb.year) + (QuarterIndex(pa) - QuarterIndex(pb));
      }
      break;
    case kDayOfYear:
    case kDay:
      r = static_cast<double>(A) - B;
      break;
    case kWeekday:
    case kWeek: {
      DateParts pe, pl;
      if (!Split(static_cast<uint32_t>(E), pe) || !Split(static_cast<uint32_t>(Lday), pl)) break;
      const int64_t k = static_cast<int64_t>(Lday) - E;
      const int we = pe.weekday, wl = pl.weekday;
      int64_t v;
      if (iv == kWeekday) {
        // Each full 7-day span counts 5 weekdays. A partial week loses 1 if either end falls on
        // weekday 0, or 2 if it wraps past weekday 6. For example, E on weekday 5 to L 3 days
        // later on weekday 1 gives 3 - 2 = 1.
        v = k - 2 * (k / 7);
        if (k % 7 != 0 && (we == 0 || wl == 0)) v -= 1;
        else if (k % 7 != 0 && wl < we) v -= 2;
      } else {
        v = k / 7;
        // Whole weeks, plus one in three cases: the span wraps from weekday 0 or past the end of
        // the week, or 6 days are left over.
        if ((we == 0 && wl != 0) || (wl != 0 && wl < we) || k % 7 == 6) v += 1;
      }
      r = sign * static_cast<double>(v);
      break;
    }
    case kHours:
    case kMinutes:
    case kSeconds: {
      int64_t days = static_cast<int64_t>(Lday) - E;
      if (iv == kSeconds) {
        double lt = Lt;
        // When the later time of day is smaller, a day is borrowed. 23:00 to 01:00 on the next day
        // gives days 0 and 25h - 23h = 7200 seconds.
        if (Lt < Et) {
          --days;
          lt += kDayMicros;
        }
        r = sign * (86400.0 * days + (lt - Et) / 1e6);
        break;
      }
      TimeParts te, tl;
      MicrosecondsToTime(Et, te);
      MicrosecondsToTime(Lt, tl);
      // Hours compare only the hour fields, so 10:59 to 11:00 counts 1 hour. Minutes borrow an
      // hour when the later minute field is smaller.
      int lh = tl.hours, lm = tl.minutes;
      if (Lt < Et) {
        --days;
        lh += 24;
      }
      if (iv == kHours) {
        r = sign * static_cast<double>((lh - te.hours) + 24 * days);
      } else {
        if (lm < te.minutes) {
          --lh;
          lm += 60;
        }
        r = sign * static_cast<double>(60 * (lh - te.hours) + (lm - te.minutes) + 1440 * days);
      }
      break;
    }
    default:
      break;
  }
  PushNumber(m, r);
  return 0;
}

int EvalToDate(CKmComposite* m) {
  uint32_t d;
  double t;
  PopDateTime(m, &d, &t);
  // Keeps the date part; the time part is dropped. TOTIME does the reverse.
  PushDate(m, d);
  return 0;
}

int EvalToTime(CKmComposite* m) {
  uint32_t d;
  double t;
  PopDateTime(m, &d, &t);
  PushTime(m, t);
  return 0;
}

int EvalDtePart(CKmComposite* m) {
  uint32_t d;
  double t;
  PopDateTime(m, &d, &t);
  uint8_t iv = PopInterval(m);
  DateParts p;
  double r = 0;
  // Time intervals read only the time; a null or negative time gives 0. Date intervals need a
  // valid day.
  if (iv >= kHours) {
    if (t != kNullNumber && t >= 0) {
      TimeParts tp;
      MicrosecondsToTime(t, tp);
      r = iv == kHours ? tp.hours : iv == kMinutes ? tp.minutes : tp.seconds;
    }
  } else if (Split(d, p)) {
    // Day of the year from day numbers: 1 March 1600 (day 0) is day 61 of a leap year.
    uint32_t jan1 = MakeDate(p.year, 1, 1);
    int64_t doy = jan1 != InvalidDate ? static_cast<int64_t>(d) - jan1 + 1 : static_cast<int64_t>(d) + 61;
    switch (iv) {
      case kYear: r = p.year; break;
      case kQuarter: r = QuarterIndex(p) + 1; break;
      case kMonth: r = p.month; break;
      case kDayOfYear: r = static_cast<double>(doy); break;
      case kDay: r = p.day; break;
      case kWeekday: r = p.weekday + 1; break;
      // Weeks count from 1 January in 7-day blocks, so day of year 8 gives week 2.
      case kWeek: r = static_cast<double>((doy - 1) / 7 + 1); break;
      default: break;
    }
  }
  PushNumber(m, r);
  return 0;
}

std::string DocTimeText(bool invalid, double t) {
  TimeParts tp;
  // For an invalid time the parts are not filled; the invalid flag tells the formatter what text
  // to give.
  if (!invalid) MicrosecondsToTime(t, tp);
  char buf[64];
  FormatTimeText(ActiveBuiltinDocument().format, invalid, tp.hours, tp.minutes, tp.seconds, buf, true);
  return buf;
}

int EvalDttoc(CKmComposite* m) {
  uint32_t d;
  double t;
  PopDateTime(m, &d, &t);
  DateParts p;
  std::string out;
  // An invalid date gives a fixed blank picture. A null or negative time is formatted as invalid
  // after a valid date.
  if (!Split(d, p)) {
    out = "  /  /     :  :  ";
  } else {
    char buf[256];
    FormatDateByPicture(ActiveBuiltinDocument().format, p.month, p.day, p.year, false, buf);
    out = buf;
    out += ' ';
    out += DocTimeText(t == kNullNumber || t < 0, t == kNullNumber ? 0 : t);
  }
  PushText(m, out);
  return 0;
}

int EvalTtoc(CKmComposite* m) {
  double t = PopTime(m);
  std::string out;
  // A null time takes the invalid text with its stars turned into blanks, so it keeps the shape of
  // a time.
  if (t == kNullNumber) {
    out = DocTimeText(true, 0);
    for (char& c : out)
      if (c == '*') c = ' ';
  } else {
    out = DocTimeText(false, t);
  }
  PushText(m, out);
  return 0;
}

int EvalTtos(CKmComposite* m) {
  double t = PopTime(m);
  // Microseconds become seconds: 90e6 gives 90. A null time gives 0.
  PushNumber(m, t == kNullNumber ? 0.0 : t / 1e6);
  return 0;
}

int EvalCtdt(CKmComposite* m) {
  size_t n = PopCleanText(m);
  // Empty text gives an empty date-time without error.
  if (n == 0) {
    PushDateTime(m, EmptyDate, kNullNumber);
    return 0;
  }
  double time = kNullNumber;
  uint32_t date = EmptyDate;
  int kind = ParseDateTimeLiteral(Settings(m), m->stringWork1, time, date);
  switch (kind) {
    // A date-only literal gets midnight and a time-only literal gets day 0. Any other result sets
    // the error flag and pushes the same invalid pair that DTEADD uses.
    case kLiteralDate: PushDateTime(m, date, 0.0); break;
    case kLiteralDateTime: PushDateTime(m, date, time); break;
    case kLiteralTime: PushDateTime(m, 0, time); break;
    default:
      SetErrorFlag(m);
      PushDateTime(m, InvalidDate, GetPositiveInfinityTime());
  }
  return 0;
}

int PopLayout(CKmComposite* m) {
  // An omitted layout means HH:MM:SS.
  if (DropEmptyArgument(m)) return kHHMMSS;
  uint8_t tag = 0;
  return PopKeyword(m, &tag);
}

int EvalCtos(CKmComposite* m) {
  int layout = PopLayout(m);
  size_t n = PopCleanText(m);
  if (n == 0) {
    PushNumber(m, kNullNumber);
    return 0;
  }
  // The layout's missing leading parts come first; the text is held whole.
  std::string text = m->stringWork1;
  // For example, MMSS "5:30" becomes "00:5:30". A result that is not finite sets the error flag
  // and gives 0.
  if (layout == kMM || layout == kMMSS) text = "00:" + text;
  else if (layout == kSS) text = "00:00:" + text;
  double secs = ReadTimeText(Settings(m), text.c_str(), 1);
  if (!std::isfinite(secs)) {
    SetErrorFlag(m);
    secs = 0;
  }
  PushNumber(m, secs);
  return 0;
}

int EvalCtot(CKmComposite* m) {
  size_t n = PopCleanText(m);
  double time = kNullNumber;
  uint32_t date = EmptyDate;
  // The kind of literal is not checked; time keeps kNullNumber unless the parser sets it.
  if (n > 0) ParseDateTimeLiteral(Settings(m), m->stringWork1, time, date);
  PushTime(m, time);
  return 0;
}

int EvalStoc(CKmComposite* m) {
  int layout = PopLayout(m);
  double x = PopNumber(m);
  std::string out;
  if (IsNullNumber(x)) {
    // A null number gives blanks shaped like the layout: empty for HH, MM and SS. Values out of
    // range use slot 0.
    static const char* blank[] = {"", "", "", "", " :  ", " :  :  ", " :  "};
    out = blank[std::max(0, std::min(layout, 6))];
  } else if (!std::isfinite(x) || std::fabs(x) >= 4e9) {
    static const char* stars[] = {"*", "*", "*", "*", "*:**", "*:**:**", "*:**"};
    out = stars[std::max(0, std::min(layout, 6))];
  } else {
    const bool negative = x < 0;
    const double ax = std::fabs(x);
    uint32_t w[3] = {0, 0, 0};
    SplitSeconds(ax, w, (layout == kMM || layout == kMMSS) ? 2 : 1);
    char buf[64];
    const char* sign = negative ? "-" : "";
    switch (layout) {
      case kHH: std::snprintf(buf, sizeof buf, "%s%u", sign, w[0]); break;
      case kMM: std::snprintf(buf, sizeof buf, "%s%u", sign, w[1]); break;
      // SS prints the whole seconds with at least two digits, without splitting them.
      case kSS: std::snprintf(buf, sizeof buf, "%s%02lld", sign, static_cast<long long>(ax)); break;
      case kHHMM: std::snprintf(buf, sizeof buf, "%s%u:%02u", sign, w[0], w[1]); break;
      case kMMSS: std::snprintf(buf, sizeof buf, "%s%u:%02u", sign, w[1], w[2]); break;
      default: std::snprintf(buf, sizeof buf, "%s%u:%02u:%02u", sign, w[0], w[1], w[2]); break;
    }
    out = buf;
  }
  PushText(m, out);
  return 0;
}

int EvalNow(CKmComposite* m) {
  DropEmptyArgument(m);
  uint32_t d;
  if (!Today(d)) return -1;
  // Pinning fixedToday pins the time too, as NowTime shows.
  PushDateTime(m, d, NowTime());
  return 0;
}

// ---- Type handlers

int TypeDate(CKmComposite* m) {
  // Each fixed-result type handler drops its argument descriptions, then pushes a fixed one.
  DropTypeCells(m, m->argumentCount);
  PushTypeCell(m, DescribeDate());
  return 0;
}
int TypeDateTime(CKmComposite* m) {
  DropTypeCells(m, m->argumentCount);
  PushTypeCell(m, DescribeDateTime());
  return 0;
}
int TypeTime(CKmComposite* m) {
  DropTypeCells(m, m->argumentCount);
  PushTypeCell(m, DescribeTime());
  return 0;
}
template <int W>
int TypeString(CKmComposite* m) {
  DropTypeCells(m, m->argumentCount);
  PushStringCell(m, W, W);
  return 0;
}
template <int D>
int TypeNumber(CKmComposite* m) {
  DropTypeCells(m, m->argumentCount);
  PushNumberCell(m, D, 0);
  return 0;
}
int TypeKeepDate(CKmComposite* m) {  // the number goes, the date's description stays
  // The count's description is on top. Popping it leaves the date's description as the result.
  PopTypeCell(m);
  return 0;
}
int TypeDteAdd(CKmComposite* m) {
  ValueCell dt = PopTypeCell(m);
  PopTypeCell(m);
  ValueCell iv = PopTypeCell(m);
  const int k = static_cast<int>(iv.value);
  const uint32_t kind = CellKind(dt);
  // Cells pop as date-time, then count, then interval keyword. A date interval applied to a time,
  // or a time interval applied to a date, makes a date-time. Otherwise the argument's own
  // description is kept, minus its constant flag.
  if ((k >= kYear && k <= kWeek && kind == kKindTime) || (k >= kHours && kind == kKindDate)) {
    PushTypeCell(m, DescribeDateTime());
  } else {
    dt.kind &= ~kKindConstant;
    PushTypeCell(m, dt);
  }
  return 0;
}
int TypeDtePart(CKmComposite* m) {
  PopTypeCell(m);
  ValueCell iv = PopTypeCell(m);
  // Digits indexed by interval, with slot 0 as the fallback: year 4, day of year 3.
  static const int digits[] = {1, 4, 1, 2, 3, 2, 1, 2, 2, 2, 2};
  int k = static_cast<int>(iv.value);
  PushNumberCell(m, digits[k >= 1 && k <= 10 ? k : 0], 0);
  return 0;
}
int TypeStoc(CKmComposite* m) {
  ValueCell layout = PopTypeCell(m);
  PopTypeCell(m);
  // Widths by layout: HH 2, MM 4, SS 6, HHMM 5, HHMMSS 8, MMSS 5. Slot 0, used when out of range,
  // is 8. The length is then fixed at 16.
  static const int widths[] = {8, 2, 4, 6, 5, 8, 5};
  int k = CellKind(layout) == kKindKeyword ? static_cast<int>(layout.value) : kHHMMSS;
  ValueCell c = DescribeString(m, static_cast<uint32_t>(widths[k >= 1 && k <= 6 ? k : 0]));
  c.length = 16;
  PushTypeCell(m, c);
  return 0;
}

}  // namespace

// Paired with InvalidDate as the time of an erroneous date-time result.
double GetPositiveInfinityTime() { return HUGE_VAL; }

void InstallDateFunctions() {
  // Each name gets a value handler and a type handler; the type handler pushes the description of
  // the result.
  SetBuiltinHandlers("DATE", EvalDate, TypeDate);
  SetBuiltinHandlers("CDOW", EvalCdow, TypeString<9>);
  SetBuiltinHandlers("CMONTH", EvalCmonth, TypeString<9>);
  SetBuiltinHandlers("CTOD", EvalCtod, TypeDate);
  SetBuiltinHandlers("DAY", EvalPart<PartDay>, TypeNumber<2>);
  SetBuiltinHandlers("DOW", EvalPart<PartDow>, TypeNumber<1>);
  SetBuiltinHandlers("DTOC", EvalDtoc, TypeString<10>);
  SetBuiltinHandlers("MONTH", EvalPart<PartMonth>, TypeNumber<2>);
  SetBuiltinHandlers("YEAR", EvalPart<PartYear>, TypeNumber<4>);
  SetBuiltinHandlers("TIME", EvalTime, TypeString<8>);
  SetBuiltinHandlers("ADDDAYS", EvalShift<0>, TypeKeepDate);
  SetBuiltinHandlers("ADDWKS", EvalShift<1>, TypeKeepDate);
  SetBuiltinHandlers("ADDMONS", EvalShift<2>, TypeKeepDate);
  SetBuiltinHandlers("ADDYRS", EvalShift<3>, TypeKeepDate);
  SetBuiltinHandlers("SUBDAYS", EvalShift<-1>, TypeKeepDate);
  SetBuiltinHandlers("SUBWKS", EvalShift<-2>, TypeKeepDate);
  SetBuiltinHandlers("SUBMONS", EvalShift<-3>, TypeKeepDate);
  SetBuiltinHandlers("SUBYRS", EvalShift<-4>, TypeKeepDate);
  SetBuiltinHandlers("DAYSBTWN", EvalBetween<0>, TypeNumber<3>);
  SetBuiltinHandlers("WKSBTWN", EvalBetween<1>, TypeNumber<3>);
  SetBuiltinHandlers("MONSBTWN", EvalBetween<2>, TypeNumber<3>);
  SetBuiltinHandlers("YRSBTWN", EvalBetween<3>, TypeNumber<3>);
  SetBuiltinHandlers("WEEK", EvalPart<PartWeek>, TypeNumber<1>);
  SetBuiltinHandlers("DQTR", EvalDqtr, DefaultTypeHandler);
  SetBuiltinHandlers("QTR", EvalPart<PartQtr>, TypeNumber<1>);
  SetBuiltinHandlers("HALF", EvalPart<PartHalf>, TypeNumber<1>);
  SetBuiltinHandlers("MONLEN", EvalPart<PartMonLen>, TypeNumber<2>);
  SetBuiltinHandlers("AGED", EvalAged, LogicalTypeHandler);
  SetBuiltinHandlers("PAST", EvalPastFuture<-1>, LogicalTypeHandler);
  SetBuiltinHandlers("FUTURE", EvalPastFuture<1>, LogicalTypeHandler);
  SetBuiltinHandlers("OVER", EvalOver, LogicalTypeHandler);
  SetBuiltinHandlers("NDOW", EvalNextDow<1>, TypeDate);
  SetBuiltinHandlers("PDOW", EvalNextDow<-1>, TypeDate);
  SetBuiltinHandlers("DTEADD", EvalDteAdd, TypeDteAdd);
  SetBuiltinHandlers("DTEDIFF", EvalDteDiff, TypeNumber<3>);
  SetBuiltinHandlers("TODATE", EvalToDate, TypeDate);
  SetBuiltinHandlers("DTEPART", EvalDtePart, TypeDtePart);
  SetBuiltinHandlers("TOTIME", EvalToTime, TypeTime);
  SetBuiltinHandlers("DTTOC", EvalDttoc, TypeString<23>);
  SetBuiltinHandlers("TTOC", EvalTtoc, TypeString<12>);
  SetBuiltinHandlers("TTOS", EvalTtos, TypeNumber<6>);
  SetBuiltinHandlers("CTDT", EvalCtdt, TypeDateTime);
  SetBuiltinHandlers("CTOS", EvalCtos, TypeNumber<6>);
  SetBuiltinHandlers("CTOT", EvalCtot, TypeTime);
  SetBuiltinHandlers("STOC", EvalStoc, TypeStoc);
  SetBuiltinHandlers("NOW", EvalNow, TypeDateTime);
}
