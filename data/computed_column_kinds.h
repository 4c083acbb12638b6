// A column the user's SELECT computes may come from the driver as text of a
// default width (SQLite gives its expressions no type): such a column takes
// its kind and width from what its first rows hold.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class DataAccess;
struct FieldDef;
struct SqlRunState;

// What the values of one column looked like.
struct ColumnValueForm {
  int values = 0;            // not empty
  int numbers = 0;           // of those, plain decimal numbers
  int dates = 0;             // yyyy-mm-dd
  int dateTimes = 0;         // yyyy-mm-dd hh:mm[:ss[.f]]
  int times = 0;             // hh:mm:ss[.f]
  int integerDigits = 0;     // the most before the point (a sign counts)
  int decimals = 0;          // the most after it
  bool exponent = false;     // some number was written with one
  uint32_t longest = 0;      // characters of the longest value
  void Note(const char* text);
};

// Gives a text field the kind its values showed: a number with the decimals
// they had, a date, a date and time or a time, or text as wide as the longest
// of them (within the long-text limit). Nothing changes without values.
void ApplyColumnValueForm(FieldDef* field, const ColumnValueForm& form, const SqlRunState& limits);

// Runs the statement and reads up to rows rows of the given result columns
// (field and its column from 1), then gives each field its kind as above.
// False, with every field as it was, when the statement does not run.
bool TypeColumnsByValues(DataAccess* da, const std::string& sql, const std::vector<std::pair<FieldDef*, int>>& columns,
                         const SqlRunState& limits, int rows);
