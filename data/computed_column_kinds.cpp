#include "data/computed_column_kinds.h"

#include "core/fields.h"
#include "data/data_access.h"
#include "data/table_fields.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// n digits from at; false when fewer.
bool Digits(const char*& at, int n) {
  for (int i = 0; i < n; ++i, ++at)
    if (!Digit(*at)) return false;
  return true;
}

// hh:mm, then :ss and a fraction when they follow; true when the text ends there.
bool TimeOfDay(const char* at) {
  if (!Digits(at, 2) || *at++ != ':' || !Digits(at, 2)) return false;
  if (*at == ':') {
    ++at;
    if (!Digits(at, 2)) return false;
    if (*at == '.') {
      ++at;
      if (!Digit(*at)) return false;
      while (Digit(*at)) ++at;
    }
  }
  return *at == 0;
}

// yyyy-mm-dd; at is left after it.
bool Date(const char*& at) {
  return Digits(at, 4) && *at++ == '-' && Digits(at, 2) && *at++ == '-' && Digits(at, 2);
}

}  // namespace

void ColumnValueForm::Note(const char* text) {
  if (text == nullptr) return;
  // Blanks around a value are the database's padding, not the value.
  while (*text == ' ') ++text;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  if (n == 0) return;
  const std::string value(text, n);
  ++values;
  longest = std::max<uint32_t>(longest, static_cast<uint32_t>(n));
  const char* at = value.c_str();
  const char* start = at;
  if (Date(at)) {
    if (*at == 0) ++dates;
    else if ((*at == ' ' || *at == 'T') && TimeOfDay(at + 1)) ++dateTimes;
    return;
  }
  if (TimeOfDay(start)) {
    ++times;
    return;
  }
  // A number as the database writes one: a sign, digits, a point and
  // digits, an exponent. Leading zeros ("007") make a code, not a number.
  at = start;
  const char* sign = at;
  if (*at == '-' || *at == '+') ++at;
  const char* whole = at;
  while (Digit(*at)) ++at;
  const int wholeDigits = static_cast<int>(at - whole);
  if (wholeDigits > 1 && *whole == '0') return;
  int fraction = 0;
  if (*at == '.') {
    ++at;
    while (Digit(at[fraction])) ++fraction;
    at += fraction;
  }
  if (wholeDigits + fraction == 0) return;
  bool exp = false;
  if (*at == 'e' || *at == 'E') {
    ++at;
    if (*at == '-' || *at == '+') ++at;
    if (!Digit(*at)) return;
    while (Digit(*at)) ++at;
    exp = true;
  }
  if (*at != 0) return;
  ++numbers;
  exponent = exponent || exp;
  integerDigits = std::max(integerDigits, wholeDigits + (whole != sign ? 1 : 0));
  decimals = std::max(decimals, fraction);
}

void ApplyColumnValueForm(FieldDef* f, const ColumnValueForm& form, const SqlRunState& limits) {
  if (f == nullptr || form.values == 0 || FieldKind(f) != 0) return;
  if (form.numbers == form.values) {
    // Room for the widest value seen, and at least what a whole-number column gets.
    const int decimals = form.exponent ? std::max(2, std::min(form.decimals, 15)) : std::min(form.decimals, 15);
    f->flags |= kFieldNumeric;
    f->displayDecimals = static_cast<uint8_t>(decimals);
    f->displayWidth = static_cast<uint32_t>(std::clamp(form.integerDigits + decimals, 6, 19));
    f->formatCode = 0x3005;
    f->head.width = 0;
    return;
  }
  if (form.dates + form.dateTimes == form.values || form.times == form.values) {
    f->head.width = 0;
    SetDateTimeFieldKind(f, form.times == form.values ? kFieldTime : form.dateTimes == 0 ? kFieldDate : kFieldDateTime);
    return;
  }
  // Text as wide as its widest value, long texts as long columns are.
  const uint32_t width = std::max<uint32_t>(1, form.longest);
  if (width > limits.longCharLimit) {
    f->head.width = static_cast<uint8_t>(std::min<uint32_t>(limits.longCharLimit, 254));
    f->formatCode = limits.longCharWrap ? 0x140 : 0x11;
  } else {
    f->head.width = static_cast<uint8_t>(std::min<uint32_t>(width, 254));
    f->formatCode = 0x11;
  }
}

bool TypeColumnsByValues(DataAccess* da, const std::string& sql, const std::vector<std::pair<FieldDef*, int>>& columns,
                         const SqlRunState& limits, int rows) {
  if (da == nullptr || columns.empty()) return true;
  char error[512];
  if (da->ExecReportSql(sql.c_str(), error, sizeof error, DataAccess::SqlUse::kReportStatement) != 0) return false;
  std::vector<ColumnValueForm> forms(columns.size());
  for (int row = 0; row < rows && da->FetchNext() == 0; ++row)
    for (size_t i = 0; i < columns.size(); ++i) forms[i].Note(da->GetColumnText(columns[i].second, columns[i].second, 0));
  da->EndStatement();
  for (size_t i = 0; i < columns.size(); ++i) ApplyColumnValueForm(columns[i].first, forms[i], limits);
  return true;
}
