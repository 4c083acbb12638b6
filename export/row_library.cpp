/*
 * Shares the row-by-row work of the data exports. Begin keeps the fields the export filter accepts
 * as columns, opens the output and writes the header. FieldValue stores each value in the current
 * row's cell, and writes the row out when a column that is already filled comes again. End writes
 * the last pending row, lets the subclass finish, and puts the file in place. Any failure discards
 * the file and sets the job's status.
 */
#include "export/row_library.h"

#include "core/fields.h"
#include "engine/output_messages.h"
#include "export/export_run.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// Gives a copy in upper case, so that names in taken compare without regard to case.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Bytes of a value buffer by the field's kind.
size_t ValueSize(uint32_t flags) {
  // The date-time and time buffers are the largest at 12 bytes, which is the size of
  // ExportCell::raw.
  if (flags & (kFieldDateTime | kFieldTime)) return 12;
  if (flags & kFieldNumeric) return 8;
  if (flags & kFieldDate) return 4;
  return 1;  // logical
}

}  // namespace

// Each byte that is not an ASCII letter or digit becomes '_', and the name is cut to max. On a
// clash a counter is appended and the base is shortened to make room. For example, "Net Pay" with
// max 4 gives "Net_"; if "NET_" is taken, the result is "Net" plus "1", which is "Net1".
std::string UniqueColumnName(const char* name, size_t max, std::vector<std::string>* taken) {
  std::string base;
  for (const char* p = name ? name : ""; *p && base.size() < max; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    base += (std::isalnum(c) && c < 0x80) ? static_cast<char>(c) : '_';
  }
  // A null or empty name, or one cut to zero length, falls back to this.
  if (base.empty()) base = "FIELD";
  std::string candidate = base;
  for (int n = 1; std::find(taken->begin(), taken->end(), Upper(candidate)) != taken->end(); ++n) {
    std::string suffix = std::to_string(n);
    candidate = base.substr(0, max - std::min(max, suffix.size())) + suffix;
  }
  taken->push_back(Upper(candidate));
  return candidate;
}

// A subclass that takes every value as text makes all cells text, as do memo columns and fields
// with no kind bits.
bool RowExportLibrary::CellIsText(const ExportColumn& c) const {
  return TakesText() || c.memo || (c.field->flags & kFieldKindMask) == 0;
}

// Returns 1 when the output is open and the header is written, and 0 with the job's status set
// otherwise.
int RowExportLibrary::Begin(ExportJobRecord* job, FieldDef* const* fields, const ExportHost& host) {
  columns_.clear();
  for (FieldDef* const* f = fields; f && *f; ++f) {
    if (!ExportFieldFilter(*host.settings, *host.doc, *f)) continue;
    ExportColumn c;
    c.field = *f;
    c.desc.name = (*f)->name;
    DescribeExportField(*host.settings, *host.doc, *f, &c.desc);
    c.memo = c.desc.type == 'M';
    columns_.push_back(c);
  }
  if (columns_.empty()) {
    job->status = kExportStatusNoField;
    return 0;
  }
  // One cell per column, so that cell i always belongs to columns_[i].
  row_.assign(columns_.size(), ExportCell());
  if (!out_.Open(job->fileName)) {
    job->status = kExportStatusCannotCreate;
    return 0;
  }
  // A header that fails is discarded, so no partial file is left behind.
  if (!WriteHeader(job) || !out_.Ok()) {
    out_.Discard();
    job->status = kExportStatusWriteError;
    return 0;
  }
  job->count = 0;
  return 1;
}

void RowExportLibrary::FieldValue(ExportJobRecord* job, const FieldDef* field, const void* value, const char*,
                                  int state, const ExportHost&, bool passEmptyTest) {
  if (job->status == kExportStatusLine) job->status = 0;
  size_t i = 0;
  while (i < columns_.size() && columns_[i].field != field) ++i;
  if (i == columns_.size()) return;
  // A field already given in this row starts the next row.
  if (row_[i].set && !FlushRow(job)) return;
  ExportCell& cell = row_[i];
  // Resetting the cell drops any text or raw bytes from an earlier value.
  cell = ExportCell();
  cell.set = true;
  const ExportColumn& c = columns_[i];
  if (CellIsText(c)) {
    cell.text = value ? static_cast<const char*>(value) : "";
  } else if (value) {
    // Only the bytes for this kind are copied; the rest of raw stays zero.
    std::memcpy(cell.raw, value, ValueSize(c.field->flags));
  }
  // Text cells never go through IsExportValueEmpty; only a nonzero state or a null value marks
  // them empty.
  cell.empty = state != 0 || value == nullptr ||
               (passEmptyTest && !CellIsText(c) && IsExportValueEmpty(field, value));
}

bool RowExportLibrary::RowPending() const {
  return std::any_of(row_.begin(), row_.end(), [](const ExportCell& c) { return c.set; });
}

// A row with no cell set is not written and not counted. A written row raises the count and clears
// every cell for the next row.
bool RowExportLibrary::FlushRow(ExportJobRecord* job) {
  bool any = std::any_of(row_.begin(), row_.end(), [](const ExportCell& c) { return c.set; });
  if (!any) return true;
  if (!WriteRow(job) || !out_.Ok()) {
    job->status = kExportStatusWriteError;
    return false;
  }
  ++job->count;
  for (ExportCell& c : row_) c = ExportCell();
  return true;
}

// On failure the reason is set only when the file was changed; otherwise the job keeps whatever
// reason it had.
bool RowExportLibrary::Commit(ExportJobRecord* job, ExportOutputFile& file) {
  if (file.Commit()) return true;
  if (file.Changed()) job->reason = OutputMessageText(kIdOutputChanged, file.Path());
  return false;
}

void RowExportLibrary::End(ExportJobRecord* job) {
  // Short-circuit order: a job already in write error skips every step. Otherwise the pending row
  // is flushed, then the subclass finishes, then the stream is checked, then the file is
  // committed. A failure at any step discards the file.
  if (job->status != kExportStatusWriteError && FlushRow(job) && Finish(job) && out_.Ok() && Commit(job, out_)) return;
  out_.Discard();
  job->status = kExportStatusWriteError;
}
