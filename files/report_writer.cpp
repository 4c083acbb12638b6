// The report writer: every record of the open report in the stream's order.
// Record values are built from copies, so a save never changes the model
// (the in-use bit is inverted and texts trimmed in the bytes only).
#include "files/report_writer.h"

#include "charts/chart.h"
#include "layout/chart_size.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

#include "foundation/doc_base.h"
#include "layout/page_setup.h"
#include "layout/fonts.h"
#include "layout/layout_records.h"
#include "foundation/heap_strings.h"
#include "core/composite.h"
#include "data/data_access.h"
#include "data/open_tables.h"
#include "model/reselect_tables.h"
#include "core/condition_code.h"
#include "platform/text/utf8_text.h"
#include "platform/win/fileio.h"

namespace {

// The bits of a field's flags kept with a join: they mask the link field's flags in a table record
// and the joined field's flags in each further join pair.
constexpr uint32_t kJoinKindMask = 0x3030C;
// Used only for the first link field's flags, and only in the wide JoinField record.
constexpr uint32_t kMasterJoinKindMask = 0x30304;

// Copies the text, or an empty string for null, and drops trailing spaces only; leading blanks and
// tabs stay, so "  Sum  " becomes "  Sum".
std::string TrimBlanks(const char* s) {
  std::string t = s != nullptr ? s : "";
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}
// Turns null into an empty text, so callers can build strings or write texts without a check of
// their own.
const char* Str(const char* s) { return s != nullptr ? s : ""; }

// Deleted and clipboard items are still in the model's lists; every writer loop skips them, and an
// alias field held this way gets no evaluation record.
bool Held(const ReportItemHead& h) { return (h.flags & (kItemDeleted | kItemInClipboard)) != 0; }

// The pad character as the stream stores it: its Windows-1252 byte, which
// is what it has always been; a character that page lacks as itself.
uint32_t StoredMarker(uint32_t character) {
  std::string text;
  utf8::Append(text, character);
  size_t lost = 0;
  const std::string stored = utf8::ToAnsi(text, &lost);
  // ToAnsi counts unmappable characters in lost; only one byte with nothing lost is taken as the
  // stored form, so a character that needs two bytes or none is written as its own code point.
  return lost == 0 && stored.size() == 1 ? static_cast<uint8_t>(stored[0]) : character;
}

// The filter's code with each text token in its stored form (the token's
// ordinal among the code's texts names its original).
void StoreConditionTexts(PayloadBuilder& b, const uint8_t* code, size_t length) {
  // ConditionTokenSize gives each token's whole length, so p always stands on a token's first byte
  // while the loop runs.
  const uint8_t* end = code + length;
  const uint8_t* p = code;
  while (p < end) {
    const size_t n = ConditionTokenSize(p, end);
    if (n == 0) break;  // not a whole token: the rest goes as it is
    // A text token goes as its type byte and then its text through TextNul, so the text takes its
    // stored form; every other token is copied byte for byte.
    if (*p == kCondText || *p == kCondText2) {
      b.U8(*p);
      b.TextNul(std::string(ConditionText(p), ConditionTextLength(n)).c_str());
    } else {
      b.Bytes(p, n);
    }
    p += n;
  }
  // After a clean walk end - p is 0 and nothing is added; after a break the unparsed tail is
  // copied unchanged.
  b.Bytes(p, static_cast<size_t>(end - p));
}

// Writes one save: Run calls the section helpers in stream order, and each helper returns false at
// the first record that fails or is refused, which Run turns into 1. wide_ chooses the Storage
// form with 32-bit words; otherwise values are narrowed to 8 or 16 bits.
class Writer {
 public:
  // wide_ is fixed from the sink's mode here; m_ may be null, and Run checks it before any helper
  // reads it.
  Writer(KmDocBase& doc, RecordStreamState& st, RecordSink& sink)
      : doc_(doc), st_(st), sink_(sink), wide_(sink.Mode() == StreamMode::Storage),
        m_(doc.m_pModel), s_(st.settings) {}

  int Run();

 private:
  // Each builder gets the sink's mode and a pointer to st_.overflow, so narrowing inside a builder
  // can mark the same flag the writer sets itself.
  PayloadBuilder B() { return PayloadBuilder(sink_.Mode(), &st_.overflow); }
  // A desktop-file table of a report kept relative to its master (its place
  // bit 2, or the master's when it shares the master's source) is stored
  // relative to the master's directory, so the files can move together; the
  // reader completes it against the master again.
  std::string RelativeTablePath(uint32_t slot, const char* path) const {
    const uint16_t own = s_.sources[slot].placeBits;
    // Own bits 0x8 with master bits 0x2 make the path relative; own 0x8 with master 0x0 does not,
    // and neither does any slot without bit 2 or bit 8.
    const bool relative = (own & 2) != 0 || ((own & 8) != 0 && (s_.sources[0].placeBits & 2) != 0);
    if (!relative || m_->tableSlots[0] == nullptr) return path;
    TablePathContext ctx;
    ctx.masterPath = m_->tableSlots[0]->path;
    return ResolveMasterPath(path, ctx);
  }
  // A buffered record: refused when the reader would refuse it. The
  // originals of its texts follow it.
  bool Put(uint16_t type, const PayloadBuilder& b) {
    // Only the low 14 bits of the type are checked against the long types; any record over
    // kRecordBufferSize of another type is refused before anything is written.
    if (b.Size() > kRecordBufferSize && !IsLongRecordType(type & 0x3FFF)) {
      Refuse(type, b.Size());
      return false;
    }
    // Success needs both the record and the originals of its texts; yxput and PutOriginals give 0
    // on success.
    return yxput(st_, sink_, type, b.Size(), b.Data().data()) == 0 && PutOriginals(st_, sink_, type, b.Texts()) == 0;
  }
  // For records that may be long: there is no buffer limit, but a wide stream still refuses a
  // payload over 0xFFFF bytes, and a narrow one passes any size on.
  bool PutLong(uint16_t type, const PayloadBuilder& b) {
    if (b.Size() > 0xFFFF && wide_) {
      Refuse(type, b.Size());
      return false;
    }
    return yxput(st_, sink_, type, b.Size(), b.Data().data()) == 0 && PutOriginals(st_, sink_, type, b.Texts()) == 0;
  }
  // n is the text's length without a terminator.
  bool PutString(uint16_t type, const std::string& text) {
    PayloadBuilder b = B();
    b.RawText(text.c_str());
    const size_t n = b.Size();
    // The wide form ends the text with a NUL and sets kStringRecordFlag; an SQL statement is
    // measured against kSqlBufferSize and every other text against kRecordBufferSize, both with
    // the NUL counted.
    if (wide_) {
      b.U8(0);
      if (type == rec::SqlStatement ? b.Size() > kSqlBufferSize : b.Size() > kRecordBufferSize) {
        Refuse(type, b.Size());
        return false;
      }
      return yxput(st_, sink_, type | kStringRecordFlag, b.Size(), b.Data().data()) == 0 &&
             PutOriginals(st_, sink_, type, b.Texts()) == 0;
    }
    // The narrow payload has no NUL, but SqlStatement still counts a byte for one; the record then
    // goes through Put, which checks its size again.
    if (type == rec::SqlStatement ? n + 1 > kSqlBufferSize : n > kRecordBufferSize) {
      Refuse(type, n);
      return false;
    }
    return Put(type, b);
  }
  // The message gives the low 14 bits of the type and the payload size; RefuseText keeps only the
  // first refusal of a save, so later ones never replace it.
  void Refuse(uint16_t type, size_t n) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "record %u of %zu bytes is longer than a report can hold",
                  unsigned(type & 0x3FFF), n);
    RefuseText(buf);
  }
  void RefuseText(const char* why) {
    if (st_.writeError.empty()) st_.writeError = why;
  }

  // Positions are numbered by Run in fieldList order before any record is written; a field not in
  // that list gives kNoField.
  uint32_t FieldIndex(const FieldDef* f) const {
    auto it = index_.find(f);
    return it == index_.end() ? kNoField : it->second;
  }
  // The picture's path, made relative to the report's folder, still names a folder.
  bool PictureHasFolder(const char* path) const {
    // With base "C:\Rep", "c:\rep\pics\a.bmp" is cut to "pics\a.bmp" and has a folder, while
    // "C:\Rep\a.bmp" becomes "a.bmp" and has none; a path outside the base keeps all its
    // separators.
    std::string p = path;
    const std::string& base = st_.baseDirectory;
    if (!base.empty() && p.size() > base.size() + 1 && strncasecmp(p.c_str(), base.c_str(), base.size()) == 0 &&
        IsPathSeparator(p[base.size()]))
      p = p.substr(base.size() + 1);
    return p.find_first_of("\\/") != std::string::npos;
  }
  // No table or a line out of range gives 0, so Baseline and TopOffset then clamp to 0 for any
  // item.
  int32_t LineBottom(int line) const {
    const BandLineTable& t = doc_.m_bandLines;
    if (t.lines == nullptr || line < 0 || line >= kBandLineTableRecords) return 0;
    return t.lines[line].bottom;
  }
  // Line bottom 200, item bottom 190 and descent 4 give 200 - 186 = 14; 64-bit arithmetic avoids
  // overflow, and a negative result is stored as 0.
  uint32_t Baseline(const ReportItemHead& h) const {
    int64_t v = int64_t(LineBottom(h.bandLine)) - (int64_t(h.bottom) - h.descent);
    return v < 0 ? 0 : static_cast<uint32_t>(v);
  }
  // Line bottom 200 and item top 150 give 50; an item whose top is below the line's bottom gives
  // 0.
  uint32_t TopOffset(const ReportItemHead& h) const {
    int64_t v = int64_t(LineBottom(h.bandLine)) - h.top;
    return v < 0 ? 0 : static_cast<uint32_t>(v);
  }
  // The index is the face's place in faces_, compared without case; a face not found, such as an
  // empty one or one cut off by kMaxFontRecords, is stored as 0, the first font record.
  uint8_t FontSaved(const ReportItemHead& h) const {
    std::string face = ItemFaceName(doc_, h);
    for (size_t i = 0; i < faces_.size(); ++i)
      if (strcasecmp(faces_[i].c_str(), face.c_str()) == 0) return static_cast<uint8_t>(i);
    return 0;
  }

  // Opens a wide item record with the shared placement; the width is right - left + 1, so left 10
  // and right 59 give 50, and columns is the caller's count, the field width or the text's
  // character count.
  void WideHead(PayloadBuilder& b, const ReportItemHead& h, uint32_t columns) {
    b.U16(31);
    b.U32(h.flags & kWideHeadMask);
    b.U32(static_cast<uint32_t>(h.pointSize));
    b.U32(static_cast<uint32_t>(h.measuredWidth));
    b.U32(static_cast<uint32_t>(h.left));
    b.U32(static_cast<uint32_t>(h.right - h.left + 1));
    b.U32(Baseline(h));
    b.U8(FontSaved(h));
    b.U8(h.colour);
    b.U8(h.bandLine);
    b.U8(columns);
    b.U8(h.fontStyle);
  }
  // Follows WideHead in every wide field record; the field's number is its fieldList position, and
  // the XOR flips kFieldNeeded in the written copy only, since f is const.
  void WideBody(PayloadBuilder& b, const FieldDef* f) {
    b.U16(32);
    b.U32(FieldIndex(f));
    b.U32(f->flags ^ kFieldNeeded);
    b.U32(f->flags2);
    b.U32(f->flags3word);
    b.U32(f->formatCode);
    b.U32(f->timeFormat);
    b.U32(f->displayWidth);
    b.U8(f->totalFlags);
    b.U8(f->displayDecimals);
  }
  // The narrow counterpart of WideBody: index, format, column and width are narrowed, totalFlags
  // goes as 16 bits and only the low 4 bits of the font style are kept.
  void Descriptor(PayloadBuilder& b, const FieldDef* f) {
    b.Narrow16(FieldIndex(f));
    b.U32(f->flags ^ kFieldNeeded);
    b.U16(f->totalFlags);
    b.Narrow16(f->formatCode);
    b.U8(f->head.bandLine);
    b.Narrow8(static_cast<uint32_t>(f->head.column));
    b.U8(f->head.fontStyle & 0x0F);
    b.Narrow8(f->displayWidth);
    b.U8(f->displayDecimals);
  }
  // 62 then 87 after a narrowed item.
  bool FlagsAndColumn(const ReportItemHead& h, const FieldDef* f) {
    // The first record holds the head's flags, the font number and the field's extra words, all
    // zero for a text item with no field; if it fails, the column record is not written.
    PayloadBuilder b = B();
    b.U8(h.flags & kNarrowFlagsMask);
    b.U8(FontSaved(h));
    b.U8(f ? (f->flags2 & 0xFF) : 0);
    b.Narrow16(static_cast<uint32_t>(h.pointSize));
    b.Narrow16(static_cast<uint32_t>(h.measuredWidth));
    b.Narrow16(static_cast<uint32_t>(h.column));
    // The chart mark is the run's, set again by every print or preview: a
    // member keeps the 16 bits that are the report's own.
    b.Narrow16(f ? f->flags2 & ~kField2UsedByChart : 0);
    b.Narrow16(f ? f->flags3word : 0);
    b.Narrow16(f ? f->timeFormat : 0);
    if (!Put(rec::ObjectFlags, b)) return false;
    PayloadBuilder c = B();
    // A field with totalFlags bit 0 keeps its left edge and width as plain 16-bit words; every
    // other item goes through the signed narrowing.
    const bool exempt = f != nullptr && (f->totalFlags & 1);
    if (exempt) {
      c.U16(static_cast<uint32_t>(h.left));
      c.U16(static_cast<uint32_t>(h.right - h.left + 1));
    } else {
      c.NarrowSigned16(h.left);
      c.NarrowSigned16(h.right - h.left + 1);
    }
    c.Narrow16(Baseline(h));
    c.U8(h.colour);
    return Put(rec::ColumnHead, c);
  }

  bool PlainField(const FieldDef* f);
  bool EvalField(const FieldDef* f, uint16_t groupFlag);
  bool SourceGroup(uint32_t slot);
  bool Tables();
  bool Lines();
  bool GroupsAndSorts();
  bool PageSetup();
  bool Items();
  bool WindowsRecords();

  KmDocBase& doc_;
  RecordStreamState& st_;
  RecordSink& sink_;
  bool wide_;
  CKmComposite* m_;
  ReportSettings& s_;
  std::vector<std::string> faces_;
  std::map<const FieldDef*, uint32_t> index_;
};

// A plain field is neither an alias nor a calculation nor a total; deleted plain fields are not
// excluded by this test.
bool IsPlainField(const FieldDef* f) {
  return (f->flags & (kFieldAlias | kFieldCalculation)) == 0 && (f->totalFlags & kTotalIsTotal) == 0;
}
// An alias counts only while it is not held; calculations and totals count whatever their state,
// and no field passes both this test and IsPlainField.
bool IsEvalField(const FieldDef* f) {
  if (f->flags & kFieldAlias) return !Held(f->head);
  return (f->flags & kFieldCalculation) != 0 || (f->totalFlags & kTotalIsTotal) != 0;
}

// A wide save writes one FieldItem record; a narrow one writes DbField followed by the two records
// of FlagsAndColumn.
bool Writer::PlainField(const FieldDef* f) {
  PayloadBuilder b = B();
  if (wide_) {
    WideHead(b, f->head, f->head.width);
    WideBody(b, f);
    b.TextNul(f->name);
    return Put(rec::FieldItem, b);
  }
  Descriptor(b, f);
  b.RawText(f->name);
  return Put(rec::DbField, b) && FlagsAndColumn(f->head, f);
}

// Three kinds share this path: alias, calculation and total, tested in that order; groupFlag is
// added to narrow record types only, and Tables always passes 0.
bool Writer::EvalField(const FieldDef* f, uint16_t groupFlag) {
  PayloadBuilder b = B();
  if (f->flags & kFieldAlias) {
    if (wide_) {
      WideHead(b, f->head, f->head.width);
      WideBody(b, f);
      b.U32(f->refField);
      return Put(rec::WideDuplicate, b);
    }
    Descriptor(b, f);
    b.U16(f->refField);  // a source above 65535 is refused by the descriptor's index check
    // The truncated value is still written; the flag makes Run return 1 once the whole stream is
    // out.
    if (f->refField > 0xFFFF) st_.overflow = 1;
    return Put(rec::Duplicate | groupFlag, b) && FlagsAndColumn(f->head, f);
  }
  // A wide record carries the expression inside it; a narrow calculation or total is followed by a
  // separate ExpressionText record when it is not empty.
  const std::string expr = Str(f->exprText);
  if (f->flags & kFieldCalculation) {
    // The calculation's second text with trailing spaces removed; in a narrow save it ends the
    // record without a terminator.
    const std::string second = TrimBlanks(f->text);
    if (wide_) {
      WideHead(b, f->head, f->head.width);
      WideBody(b, f);
      b.U8(f->table);
      b.TextNul(f->name);
      b.TextNul(expr.c_str());
      b.TextNul(second.c_str());
      return Put(rec::WideCalc, b);
    }
    Descriptor(b, f);
    b.U8(f->table);
    b.Counted(f->name);
    b.RawText(second.c_str());
    if (!Put(rec::Calc | groupFlag, b) || !FlagsAndColumn(f->head, f)) return false;
  } else {
    // The total's condition, trimmed; a narrow save sends it in a TotalCondition record ahead of
    // the total, and only when it is not empty.
    const std::string cond = TrimBlanks(f->conditionText);
    if (wide_) {
      WideHead(b, f->head, f->head.width);
      WideBody(b, f);
      b.U32(f->refField);
      b.U8(f->totalFunction);
      b.U8(f->totalLevel);
      b.U8(f->totalReset);
      b.U32(0);  // condition word
      b.Counted(cond.c_str());
      b.Counted(f->name);
      b.TextNul(expr.c_str());
      return Put(rec::WideTotal, b);
    }
    if (!cond.empty()) {
      PayloadBuilder c = B();
      c.U32(0);
      c.Counted(cond.c_str());
      if (!Put(rec::TotalCondition, c)) return false;
    }
    Descriptor(b, f);
    b.Narrow16(f->refField);
    b.U8(f->totalFunction);
    b.U8(f->totalLevel);
    b.U8(f->totalReset);
    b.RawText(f->name);
    if (!Put(rec::Total | groupFlag, b) || !FlagsAndColumn(f->head, f)) return false;
  }
  // Reached only by narrow calculations and totals, since every wide branch has already returned.
  if (expr.empty()) return true;
  PayloadBuilder e = B();
  e.TextNul(expr.c_str());
  return Put(rec::ExpressionText, e);
}

// The quote character is always written; a wide save puts the driver and the connection user
// first, and an entry-form source stores its source and database names in one record instead of
// the table name.
bool Writer::SourceGroup(uint32_t slot) {
  const TableSourceGroup& g = s_.sources[slot];
  if (wide_) {
    // The connection's user id and password are stored in clear, as existing
    // report files hold them; they are never logged.
    if (!PutString(rec::Driver, g.driver) || !PutString(rec::ConnectUser, g.connectUser)) return false;
  }
  PayloadBuilder q = B();
  q.U8(g.quote);
  if (!Put(rec::QuoteChar, q)) return false;
  if (g.entryForm) {
    PayloadBuilder e = B();
    e.Counted(g.sourceName.c_str());
    e.Plain(g.databaseName.c_str());
    return Put(rec::DataSourceEntry, e);
  }
  return PutString(rec::TableName, g.sourceName);
}

// The table a field is written with: its own slot, or the master for the
// special numbers and for slots that hold no table.
uint32_t FieldSlot(const CKmComposite* m, const FieldDef* f) {
  // Table 3 with slot 3 empty gives 0, as does any number at or past kMaxTables.
  if (f->table < kMaxTables && m->tableSlots[f->table] != nullptr) return f->table;
  return 0;
}

bool Writer::Tables() {
  // Tables by their order numbers, the lowest slot first among equals.
  std::vector<uint32_t> slots;
  // Only occupied slots are collected here.
  for (uint32_t slot = 0; slot < static_cast<uint32_t>(kMaxTables); ++slot)
    if (m_->tableSlots[slot] != nullptr) slots.push_back(slot);
  // Slot 0 sorts with key -1, ahead of any order number not below -1; among equal numbers
  // stable_sort keeps slot order, so slots 2 and 5 with order 1 stay 2, 5.
  std::stable_sort(slots.begin(), slots.end(), [&](uint32_t a, uint32_t b) {
    return (a == 0 ? -1 : m_->tableSlots[a]->order) < (b == 0 ? -1 : m_->tableSlots[b]->order);
  });
  // Slot 0 is put at the front when it is not there, so fields that FieldSlot maps to 0 are
  // written even when there is no master table.
  if (slots.empty() || slots[0] != 0) slots.insert(slots.begin(), 0);  // fields without a master
  for (uint32_t slot : slots) {
    {
      TableSlot* t = m_->tableSlots[slot];
      // The master's source and path were written by Run, so slot 0 gets only its fields here.
      if (slot != 0) {
        if (!SourceGroup(slot)) return false;
        PayloadBuilder p = B();
        p.U16(s_.sources[slot].placeBits);
        if (!Put(rec::TablePlace, p)) return false;
        // Link pairs: the first gives 114 and the link field of 111.
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        // Pairs are read across the chained link blocks until a pair whose first field is kNoField
        // ends the list.
        bool ended = false;
        for (const JoinLink* l = &t->link; l != nullptr && !ended; l = l->next)
          for (const auto& pr : l->pairs) {
            if (pr[0] == kNoField) {
              ended = true;
              break;
            }
            pairs.emplace_back(pr[0], pr[1]);
          }
        // The first pair names the parent and key fields; the parent's name goes in JoinField, and
        // each further pair becomes a JoinPair, skipped when either of its fields is not found.
        const FieldDef* parent = pairs.empty() ? nullptr : m_->GetFieldAt(pairs[0].first);
        const FieldDef* key = pairs.empty() ? nullptr : m_->GetFieldAt(pairs[0].second);
        if (parent != nullptr && key != nullptr) {
          PayloadBuilder j = B();
          if (wide_) j.U32(parent->flags & kMasterJoinKindMask);
          j.Plain(parent->name);
          if (!Put(rec::JoinField, j)) return false;
          for (size_t i = 1; i < pairs.size(); ++i) {
            const FieldDef* a = m_->GetFieldAt(pairs[i].first);
            const FieldDef* k = m_->GetFieldAt(pairs[i].second);
            if (a == nullptr || k == nullptr) continue;
            PayloadBuilder jp = B();
            jp.U32(a->flags & kJoinKindMask);
            jp.U16(a->table);
            jp.Counted(a->name);
            jp.Plain(k->name);
            if (!Put(rec::JoinPair, jp)) return false;
          }
        }
        // Without a first link the parent table is 255, the join bits all ones and the key name
        // empty; the path may be made relative to the master's directory.
        PayloadBuilder r = B();
        r.U8(slot);
        r.U8(t->relationBits);
        r.U8(parent != nullptr && key != nullptr ? parent->table : 255);
        r.U32(parent != nullptr && key != nullptr ? (key->flags & kJoinKindMask) : 0xFFFFFFFFu);
        r.Counted(parent != nullptr && key != nullptr ? key->name : "");
        r.Counted(RelativeTablePath(slot, t->path).c_str());
        r.Counted("");
        r.Plain(t->alias);
        if (!Put(rec::Table, r)) return false;
      }
      // The slot's plain fields, then its evaluation records, each in fieldList order; plain
      // fields of the derived column list are left out here because Run wrote them earlier.
      for (const FieldDef* f = m_->fieldList; f; f = f->next)
        if (IsPlainField(f) && f->table != kTableDerivedColumn && FieldSlot(m_, f) == slot)
          if (!PlainField(f)) return false;
      for (const FieldDef* f = m_->fieldList; f; f = f->next)
        if (IsEvalField(f) && FieldSlot(m_, f) == slot)
          if (!EvalField(f, 0)) return false;
    }
  }
  return true;
}

bool Writer::Lines() {
  const BandLineTable& t = doc_.m_bandLines;
  // last is the highest line that is not free, and both lists stop there, so trailing free lines
  // are not stored; with no table last stays -1 and both records are empty.
  int last = -1;
  if (t.lines != nullptr)
    for (int i = 0; i < kBandLineCount; ++i)
      if (t.lines[i].kind != kBandFree) last = i;
  PayloadBuilder k = B(), fl = B();
  for (int i = 0; i <= last; ++i) {
    k.U8(t.lines[i].kind);
    // Only flag bits 0 and 3 are kept.
    fl.U8(t.lines[i].flags & 9);
  }
  if (!Put(rec::LineKinds, k) || !Put(rec::LineFlags, fl)) return false;
  // Each line gets a record only for a value off its default: an object id other than -1, a
  // non-zero reserved byte or a non-zero height mode.
  for (int i = 0; i <= last; ++i) {
    const BandLineRec& l = t.lines[i];
    if (l.objectId != -1) {
      PayloadBuilder b = B();
      b.U8(i);
      if (wide_) b.U32(static_cast<uint32_t>(l.objectId)); else b.NarrowSigned16(l.objectId);
      if (!Put(wide_ ? rec::WideLineObject : rec::LineObject, b)) return false;
    }
    if (l.reserved != 0) {
      PayloadBuilder b = B();
      b.U8(i);
      b.U8(l.reserved);
      if (!Put(rec::LineTable, b)) return false;
    }
    if (l.heightMode != 0) {
      PayloadBuilder b = B();
      b.U8(i);
      b.U8(l.heightMode);
      if (wide_) b.U32(l.height); else b.Narrow16(l.height);
      if (!Put(wide_ ? rec::WideLineHeight : rec::LineHeight, b)) return false;
    }
  }
  return true;
}

bool Writer::GroupsAndSorts() {
  // Pass 0 writes one group record per slot and pass 1 one sort record, each for all kSortSlots
  // slots, used or not; the extra value keeps only its low byte.
  for (int pass = 0; pass < 2; ++pass) {
    for (int slot = 0; slot < kSortSlots; ++slot) {
      const uint32_t id = pass == 0 ? m_->groupFields[slot] : m_->sortFields[slot];
      const uint8_t extra = static_cast<uint8_t>(pass == 0 ? m_->groupFlags[slot] : m_->sortWords[slot]);
      PayloadBuilder b = B();
      b.U8(slot);
      if (wide_) {
        b.U32(id);
      } else {
        // 0xFFFF is the unused mark, so a real field there cannot be narrowed.
        if (id != kNoField && id >= 0xFFFF) st_.overflow = 1;
        // An unused slot is stored as 0xFFFF; a real field of 70000, or 65535, sets overflow and
        // cannot be narrowed.
        b.U16(id == kNoField ? 0xFFFF : id);
      }
      b.U8(extra);
      uint16_t type = pass == 0 ? (wide_ ? rec::WideGroupField : rec::GroupField)
                                : (wide_ ? rec::WideSortField : rec::SortField);
      if (!Put(type, b)) return false;
    }
  }
  return true;
}

bool Writer::PageSetup() {
  // Without a page setup every value comes from a zeroed record, so all page records are still
  // written.
  PageSetupRec zero{};
  const PageSetupRec& p = doc_.m_pPageSetup != nullptr ? *doc_.m_pPageSetup : zero;
  PayloadBuilder o = B();
  o.U8(p.Copies & 0xFF);
  o.U8((p.Collate ? 0x08 : 0) | 0x10 | (p.NoCompressLines ? 0x80 : 0));
  o.U8(p.OutputDestination & 0xFF);
  o.U8(p.word12 & 0xFF);
  // The print file's name is added only for output to a file and only when a name is set.
  if (p.OutputDestination == kOutputToFile && !s_.printFileName.empty()) o.Counted(s_.printFileName.c_str());
  if (!Put(rec::Output, o)) return false;
  PayloadBuilder c = B();
  c.Narrow16(static_cast<uint32_t>(p.Copies));
  if (!Put(rec::Copies, c)) return false;
  PayloadBuilder sl = B();
  // The flag goes to bit 1 of the byte.
  sl.U8((p.NoSuppressRecordLines * 2) & 0xFF);
  if (!Put(rec::SuppressLines, sl)) return false;
  PayloadBuilder ob = B();
  // Landscape goes to bit 2 and NoLineSwitch to bit 3 over word16; two zero bytes follow.
  ob.U8((p.word16 | (p.Landscape * 4) | (p.NoLineSwitch * 8)) & 0xFF);
  ob.U8(0);
  ob.U8(0);
  if (!Put(rec::OutputBits, ob)) return false;
  PayloadBuilder pg = B();
  // The wide form stores the paper source as 32 bits; the narrow form has a zero byte before a
  // one-byte paper source.
  if (wide_) {
    pg.U8(p.word19 & 0xFF);
    pg.U8(p.NoBreakRecordArea & 0xFF);
    pg.U32(static_cast<uint32_t>(p.PaperSource));
  } else {
    pg.U8(p.word19 & 0xFF);
    pg.U8(0);
    pg.U8(p.NoBreakRecordArea & 0xFF);
    pg.U8(p.PaperSource & 0xFF);
  }
  // The record height is 16 bits in both forms: a larger one cannot be kept.
  pg.NarrowSigned16(p.RecordHeight);
  // A wide save of a record height of 70000 gets this text, yet the record is still written and
  // the save goes on, with Run returning 1 at its end.
  if (wide_ && (p.RecordHeight < 0 || p.RecordHeight > 0xFFFF)) RefuseText("the record height is above 65535");
  if (!Put(wide_ ? rec::WidePage : rec::Page, pg)) return false;
  PayloadBuilder pa = B();
  pa.U8(p.word8 & 0xFF);
  pa.NarrowSigned16(p.PaperLength);
  if (!Put(rec::Paper, pa)) return false;
  PayloadBuilder mg = B();
  mg.NarrowSigned16(p.TopMargin);
  mg.NarrowSigned16(p.BottomMargin);
  mg.NarrowSigned16(p.LeftMargin);
  mg.NarrowSigned16(p.RightMargin);
  mg.U16(s_.marginsWord);
  mg.NarrowSigned16(p.PaperWidth);
  if (!Put(rec::Margins, mg)) return false;
  PayloadBuilder pl = B();
  pl.U8(p.ExtraColumns & 0xFF);
  pl.NarrowSigned16(p.RecordWidth);
  // The copies field as the model keeps it.
  s_.recordCopiesField = m_->recordRepeatField == kNoField ? -1 : static_cast<int32_t>(m_->recordRepeatField);
  // A field numbered 65535 or more sets overflow in both forms and adds a refusal text to a wide
  // save; no field is stored as 0xFFFF.
  if (s_.recordCopiesField < -1 || s_.recordCopiesField >= 0xFFFF) {
    st_.overflow = 1;
    if (wide_) RefuseText("the copies field is numbered above 65534");
  }
  pl.U16(s_.recordCopiesField == -1 ? 0xFFFF : static_cast<uint32_t>(s_.recordCopiesField));
  pl.NarrowSigned16(p.RecordCopies);
  pl.U8(p.NoHeadFootInSummary & 0xFF);
  pl.U8(p.RecordsAcross & 0xFF);
  if (!Put(rec::PageLayout, pl)) return false;
  // Five zero bytes, then the stored form of the label stock cut to 255 characters, written as a
  // length byte, a zero byte and its bytes.
  if (!s_.labelStock.empty()) {
    PayloadBuilder lt = B();
    for (int i = 0; i < 5; ++i) lt.U8(0);
    const std::string key = lt.Store(PayloadParser::Cut(s_.labelStock, 255).c_str());
    lt.U8(static_cast<uint32_t>(key.size()));
    lt.U8(0);
    lt.Bytes(key.data(), key.size());
    if (!Put(rec::PageText, lt)) return false;
  }
  PayloadBuilder ln = B();
  // The measure flag is 1 only when m_measure is exactly 1.
  ln.U8(doc_.m_measure == 1 ? 1 : 0);
  if (wide_) ln.U32(s_.pageLength); else ln.Narrow16(s_.pageLength);
  if (!Put(wide_ ? rec::WidePageLength : rec::PageLength, ln)) return false;
  PayloadBuilder pr = B();
  // The page range is 32 bits in both forms.
  pr.U32(s_.firstPage);
  pr.U32(s_.lastPage);
  return Put(rec::PageRange, pr);
}

bool Writer::Items() {
  LayoutTables* t = doc_.m_pLayout;
  // A document without layout tables has no items, and the save goes on.
  if (t == nullptr) return true;
  // Text items in their linked order, held ones skipped.
  for (const TextItem* x = t->textHead; x != nullptr; x = x->nextText) {
    if (Held(x->head)) continue;
    const char* text = Str(x->text);
    // Its length in the stored form: one byte per character.
    const uint32_t length = static_cast<uint32_t>(utf8::CharCount(text));
    PayloadBuilder b = B();
    if (wide_) {
      // The character count stands as the item's column count.
      WideHead(b, x->head, length);
      b.U8(x->alignment);
      b.TextNul(text);
      if (!Put(rec::WideText, b)) return false;
    } else {
      b.U8(x->head.bandLine);
      b.Narrow8(static_cast<uint32_t>(x->head.column));
      b.Narrow8(length);
      b.U8(x->head.fontStyle);
      b.U8(x->alignment);
      b.RawText(text);
      // A narrow text item is followed by FlagsAndColumn with no field, so the field-only words
      // are zero.
      if (!Put(rec::TextItem, b) || !FlagsAndColumn(x->head, nullptr)) return false;
    }
  }
  const BandLineTable& lines = doc_.m_bandLines;
  for (int i = 0; i < t->linesBoxes.Count(); ++i) {
    const LineBoxItem& x = *t->linesBoxes.At(i);
    if (Held(x.head)) continue;
    const ReportItemHead& h = x.head;
    // Height counts both edges: top 10 and bottom 49 give 40.
    int32_t height = h.bottom - h.top + 1;
    // A box is full height when its height is -1, or when it spans its band line's pixel height
    // exactly on a line of height mode 0; with pixelHeight 40 the box above is full, and a full
    // box is stored as all ones.
    bool full = h.height == -1;
    if (lines.lines != nullptr && h.bandLine < kBandLineTableRecords) {
      const BandLineRec& l = lines.lines[h.bandLine];
      if (l.heightMode == 0 && l.pixelHeight > 0 && height == l.pixelHeight) full = true;
    }
    PayloadBuilder b = B();
    if (wide_) {
      b.U32(h.flags & kBoxFlagsMask);
      b.U32(static_cast<uint32_t>(h.left));
      b.U32(TopOffset(h));
      b.U8(x.alignment);
      b.U32(full ? 0xFFFFFFFFu : static_cast<uint32_t>(height));
      b.U32(static_cast<uint32_t>(h.right - h.left + 1));
      b.U8(x.borders & 0xFF);
    } else {
      b.U16(h.flags & kBoxFlagsMask);
      b.NarrowSigned16(h.left);
      b.Narrow16(TopOffset(h));
      b.U8(x.alignment);
      // A height of 65535 or more sets overflow and is written as a plain 16-bit word; 0xFFFF is
      // kept for full height.
      if (full) b.U16(0xFFFF); else if (height >= 0xFFFF) { st_.overflow = 1; b.U16(height); } else b.NarrowSigned16(height);
      b.NarrowSigned16(h.right - h.left + 1);
      b.U16(x.borders);
    }
    b.U8(x.thickness);
    b.U8(x.pattern);
    b.U8(x.borderColour);
    b.U8(x.foreColour);
    b.U8(x.backColour);
    b.U8(h.bandLine);
    if (!Put(wide_ ? rec::WideBox : rec::Box, b)) return false;
  }
  for (int i = 0; i < t->pictures.Count(); ++i) {
    const PictureItem& x = *t->pictures.At(i);
    if (Held(x.head)) continue;
    const ReportItemHead& h = x.head;
    // The folder flag is computed from the name as the model holds it; the name is written
    // unchanged.
    const uint8_t dirFlag = PictureHasFolder(x.fileName) ? 1 : 0;
    PayloadBuilder b = B();
    if (wide_) {
      b.U32(static_cast<uint32_t>(h.left));
      b.U32(TopOffset(h));
      b.U8(x.alignment);
      b.U32(static_cast<uint32_t>(x.shownWidth));
      b.U32(static_cast<uint32_t>(x.shownHeight));
      // The source rectangle's values go as 32 bits here and are narrowed in the other form.
      for (int32_t v : x.source) b.U32(static_cast<uint32_t>(v));
      b.U16(x.scaling);
    } else {
      b.NarrowSigned16(h.left);
      b.Narrow16(TopOffset(h));
      b.U8(x.alignment);
      b.NarrowSigned16(x.shownWidth);
      b.NarrowSigned16(x.shownHeight);
      for (int32_t v : x.source) b.NarrowSigned16(v);
      b.Narrow8(x.scaling);
    }
    b.U8(h.bandLine);
    b.U8(dirFlag);
    b.Plain(x.fileName);
    if (!Put(wide_ ? rec::WidePicture : rec::Image, b)) return false;
  }
  for (int i = 0; i < t->charts.Count(); ++i) {
    const ChartTableEntry& x = *t->charts.At(i);
    if (Held(x.head)) continue;
    const ReportItemHead& h = x.head;
    PayloadBuilder b = B();
    b.U32(6);
    b.U32(h.flags & kChartFlagsMask);
    b.U32(static_cast<uint32_t>(h.left));
    const ReportSettings::ChartPlace* kept =
        static_cast<size_t>(i) < s_.chartPlaces.size() ? &s_.chartPlaces[i] : nullptr;
    // The 29 bytes kept from reading are reused only for the chart at the same index, on the same
    // line and with the same rectangle; any change rebuilds the placement from the head.
    if (kept != nullptr && kept->bytes.size() == 29 && kept->line == h.bandLine && kept->rect[0] == h.left &&
        kept->rect[1] == h.top && kept->rect[2] == h.right && kept->rect[3] == h.bottom) {
      b.Bytes(kept->bytes.data(), kept->bytes.size());  // not moved since it was read
    } else {
      b.U32(TopOffset(h));
      b.U8(kAlignLeft);
      // The size words as the designer last stored them (from the rectangle when never stored).
      uint32_t size[2] = {x.sizeWords[0], x.sizeWords[1]};
      if (size[0] == 0 && size[1] == 0) StoreChartSize(t->metrics, h, size);
      b.U32(size[0]);
      b.U32(size[1]);
      b.U32(static_cast<uint32_t>(h.left));
      b.U32(static_cast<uint32_t>(h.top));
      b.U32(static_cast<uint32_t>(h.right));
      b.U32(static_cast<uint32_t>(h.bottom));
    }
    b.U8(h.bandLine);
    // The chart object's own data (bytes kept as data when there is no chart object).
    if (const CKmChart* chart = ChartOf(x)) {
      std::vector<uint8_t> own;
      chart->Serialize(own, b.Texts());
      b.Bytes(own.data(), own.size());
    } else if (static_cast<size_t>(i) < s_.charts.size()) {
      b.Bytes(s_.charts[i].data(), s_.charts[i].size());
    }
    // Chart records may be long, so the buffer limit does not apply; only the wide 0xFFFF limit
    // does.
    if (!PutLong(rec::Chart, b)) return false;
  }
  return true;
}

bool Writer::WindowsRecords() {
  PayloadBuilder df = B();
  // The format options and the counted display pictures are written in their stored order, and the
  // time picture is 32 bits wide or narrowed.
  for (uint8_t o : s_.formatOptions) df.U8(o);
  for (const std::string& pic : s_.displayPictures) df.Counted(pic.c_str());
  df.U8(s_.formatOption);
  if (wide_) df.U32(s_.timePicture); else df.Narrow16(s_.timePicture);
  if (!Put(wide_ ? rec::WideDisplayFormats : rec::DisplayFormats, df)) return false;
  // The three format texts are written only when the first one is set.
  if (!s_.formatTexts[0].empty()) {
    PayloadBuilder ft = B();
    ft.Counted(s_.formatTexts[0].c_str());
    ft.Counted(s_.formatTexts[1].c_str());
    ft.Plain(s_.formatTexts[2].c_str());
    if (!Put(rec::FormatTexts, ft)) return false;
  }
  PayloadBuilder lu = B();
  lu.U16(s_.layoutUnits[0]);
  lu.U16(s_.layoutUnits[1]);
  lu.U8(s_.layoutOptions[0]);
  lu.U8(s_.layoutOptions[1]);
  if (!Put(rec::LayoutUnits, lu)) return false;
  // A target is skipped when unset or without a file name; Export119 has no option byte and
  // Export89 has an extra zero byte after it, so Export89 gives format, option, 0, name.
  auto target = [&](uint16_t type, const ExportTarget& e) {
    if (!e.set || e.fileName.empty()) return true;
    PayloadBuilder b = B();
    b.U8(e.format);
    if (type != rec::Export119) b.U8(e.option);
    if (type == rec::Export89) b.U8(0);
    b.Plain(e.fileName.c_str());
    return Put(type, b);
  };
  // An options record is skipped unless it is set and has settings text.
  auto options = [&](uint16_t type, const ExportOptions& e) {
    if (!e.set || e.settingsText.empty()) return true;
    PayloadBuilder b = B();
    b.U8(e.format);
    for (uint8_t o : e.options) b.U8(o);
    b.Counted(e.exportText.c_str());
    b.Plain(e.settingsText.c_str());
    return Put(type, b);
  };
  if (!target(rec::Export89, s_.targets89) || !target(rec::Export101, s_.targets101) ||
      !target(rec::Export100, s_.targets100) || !target(rec::Export119, s_.targets119))
    return false;
  if (!s_.htmlOptions.empty()) {
    PayloadBuilder h = B();
    h.Bytes(s_.htmlOptions.data(), s_.htmlOptions.size());
    // Texts stored as the archive was read or last made, with their originals.
    h.Texts() = s_.htmlTexts;
    h.Texts().KeepReadOriginals();
    if (!PutLong(rec::HtmlOptions, h)) return false;
  }
  // The && chain stops at the first failure, so later records are not written after a refusal.
  return target(rec::Export142, s_.targets142) && options(rec::ExportOptions121, s_.options121) &&
         options(rec::ExportOptions120, s_.options120);
}

int Writer::Run() {
  // Both are cleared so that nothing from an earlier save on the same state is reported for this
  // one.
  st_.overflow = 0;
  st_.writeError.clear();
  // Eight bytes copy "Windows" with its NUL; the header record carries this text.
  std::memcpy(st_.platformText, "Windows", 8);
  if (m_ == nullptr) {
    st_.writeError = "no report is open";
    return 1;
  }
  // Record 33: can the report live in a library without loss?
  st_.librarySafe = 1;
  for (const FieldDef* f = m_->fieldList; f; f = f->next) {
    const uint32_t fl = f->flags;
    // A needed memo field makes the report unfit for a library, as does a needed calculation that
    // is not an alias and has no code.
    if ((fl & kFieldNeeded) && (fl & kFieldMemo)) st_.librarySafe = 0;
    if ((fl & kFieldNeeded) && (fl & kFieldCalculation) && !(fl & kFieldAlias) && f->code == nullptr)
      st_.librarySafe = 0;
  }
  // The statement the report runs is the model's; the stored copy follows
  // it whichever dialog set it.
  if (m_->statementText != nullptr && m_->statementText[0] != 0) {
    s_.sqlReport = true;
    s_.sqlStatement = m_->statementText;
  }
  // Export definitions or an SQL statement make it unfit as well.
  if (!s_.exportDefinitions.empty() || s_.sqlReport) st_.librarySafe = 0;
  // A statement runs on the database it was written for: a server's current
  // database goes with it. A database named by a file's path is the data
  // source's own choice and is not kept.
  if (s_.sqlReport) {
    DataAccess* data = GetDataAccess(m_);
    char database[261];
    // A name is kept only with a current connection, a database that is not a file, a successful
    // read and a non-empty result.
    if (data->Current() != nullptr && !data->DatabaseIsFile() && data->GetDatabaseName(database, sizeof database) &&
        database[0] != 0)
      s_.databaseName = database;
  }
  // faces_ and index_ are filled before the first record, because FontSaved and FieldIndex read
  // them for every item.
  faces_ = UsedFontFaces(doc_);
  uint32_t position = 0;
  // Every field gets a position from 0, held or not, so the numbers match the list's order.
  for (const FieldDef* f = m_->fieldList; f; f = f->next) index_[f] = position++;

  time_t now = time(nullptr);
  struct tm lt {};
  localtime_r(&now, &lt);

  // 1. Report level.
  PayloadBuilder h = B();
  // The header holds the stream version, 1, the local time as a four-digit year, a month of 1 to
  // 12, day, hour, minute and second, then the platform text.
  h.U8(kStreamVersion);
  h.U8(1);
  h.U16(static_cast<uint32_t>(lt.tm_year + 1900));
  h.U8(lt.tm_mon + 1);
  h.U8(lt.tm_mday);
  h.U8(lt.tm_hour);
  h.U8(lt.tm_min);
  h.U8(lt.tm_sec);
  h.TextNul(st_.platformText);
  if (!Put(rec::Header, h)) return 1;
  if (!s_.comments.empty()) {
    PayloadBuilder c = B();
    c.TextNul(s_.comments.c_str());
    if (!Put(rec::Comments, c)) return 1;
  }
  // A member whose name the library's directory cannot hold whole keeps it
  // here, after the records an older Open dialog reads.
  if (!wide_ && !utf8::FitsAnsi(st_.memberName)) {
    // Only narrow saves write it, and only for a name with characters the ANSI page lacks; the
    // bytes go as the name holds them.
    PayloadBuilder n = B();
    n.Bytes(st_.memberName.data(), st_.memberName.size());
    if (!Put(rec::MemberName, n)) return 1;
  }
  PayloadBuilder ls = B();
  ls.U8(st_.librarySafe);
  PayloadBuilder co = B();
  co.U8(s_.compositeOption);
  PayloadBuilder rt = B();
  rt.U16(0);
  rt.U16(1);
  // The model's pad character in its stored byte, or its code point when the page lacks it.
  rt.U32(StoredMarker(static_cast<uint32_t>(m_->SpaceDotChar)));
  // The three payloads are built first and put in order; the chain stops at the first failure.
  if (!Put(rec::LibrarySafe, ls) || !Put(rec::CompositeOption, co) || !Put(rec::ReportType, rt)) return 1;

  // 2. The master's data source and table.
  if (!SourceGroup(0)) return 1;
  PayloadBuilder dt = B();
  dt.U16(s_.dateTimeAnswer);
  PayloadBuilder tp = B();
  tp.U16(s_.sources[0].placeBits);
  if (!Put(rec::DateTimeAnswer, dt) || !Put(rec::TablePlace, tp)) return 1;
  // The statement is written only for an SQL report, and the database name only when one was kept.
  if (s_.sqlReport && !PutString(rec::SqlStatement, s_.sqlStatement)) return 1;
  if (!s_.databaseName.empty() && !PutString(rec::DatabaseName, s_.databaseName)) return 1;
  const TableSlot* master = m_->tableSlots[0];
  // masterRelative picks which of the two path records is written; with no master table the path
  // is empty.
  if (!PutString(s_.masterRelative ? rec::MasterRelativePath : rec::MasterPath, master ? master->path : ""))
    return 1;
  // One FontName record per face, in the sorted order that FontSaved numbers items by.
  for (const std::string& face : faces_) {
    PayloadBuilder f = B();
    f.RawText(face.c_str());
    if (!Put(rec::FontName, f)) return 1;
  }
  if (master != nullptr && master->alias[0] != 0 && !PutString(rec::MasterAlias, master->alias)) return 1;

  // 3. The derived column list; a text table's sections are the list, with
  // its name and its file, placed or not.
  const bool text = TextTablePath(m_)[0] != 0 && (m_->statementText == nullptr || m_->statementText[0] == 0);
  // In text mode only plain fields of the derived column are listed; otherwise every
  // derived-column field that is neither an alias nor an item.
  auto listed = [&](const FieldDef* f) {
    return f->table == kTableDerivedColumn &&
           (text ? IsPlainField(f) : (f->flags & (kFieldAlias | kFieldItem)) == 0);
  };
  bool derived = false;
  for (const FieldDef* f = m_->fieldList; f; f = f->next)
    if (listed(f)) derived = true;
  // A begin record with the list's name and file, the plain field records, then an empty end
  // record; nothing at all is written when no field is listed.
  if (derived) {
    PayloadBuilder b = B();
    b.Counted(text ? TextTableName(m_) : m_->reportViewName.c_str());
    b.Plain(text ? TextTablePath(m_) : "");
    if (!Put(rec::FieldListBegin, b)) return 1;
    for (const FieldDef* f = m_->fieldList; f; f = f->next)
      if (listed(f) && !PlainField(f)) return 1;
    if (!Put(rec::FieldListEnd, B())) return 1;
  }

  // 5.-6. Tables with their fields and evaluation records.
  if (!Tables()) return 1;
  // 7.-10.
  if (!Lines() || !GroupsAndSorts() || !PageSetup()) return 1;
  // Filter code is written only when there is code of non-zero length, and as a long record since
  // it may exceed the buffer.
  if (m_->conditionCode != nullptr && m_->conditionLength != 0) {
    PayloadBuilder fc = B();
    StoreConditionTexts(fc, m_->conditionCode, m_->conditionLength);
    if (!PutLong(wide_ ? rec::WideFilterCode : rec::FilterCode, fc)) return 1;
  }
  // 11.-12.
  if (!Items()) return 1;
  PayloadBuilder ta = B();
  ta.U8(s_.textOption);
  // The first short text is cut to 16 characters and written without a terminator.
  ta.RawText(PayloadParser::Cut(s_.shortTexts[0], 16).c_str());
  if (!Put(rec::TextA, ta) || !PutString(rec::TextB, s_.shortTexts[1]) ||
      !PutString(rec::TextC, s_.shortTexts[2]))
    return 1;
  // 13.-14.
  if (!WindowsRecords()) return 1;
  for (const ExportDefinition& e : s_.exportDefinitions) {
    // Definitions without a name or data are skipped.
    if (e.name.empty() || e.data.empty()) continue;
    const uint8_t value[2] = {static_cast<uint8_t>(e.value), static_cast<uint8_t>(e.value >> 8)};
    StoredTexts texts;
    const std::string name = texts.Store(e.name), module = texts.Store(e.module);
    PayloadPiece pieces[] = {{2, value},
                             {name.size() + 1, name.c_str()},
                             {module.size() + 1, module.c_str()},
                             {e.data.size(), e.data.data()},
                             {0, nullptr}};
    // Name "Go", module "M" and 10 data bytes give 2 + 3 + 2 + 10 = 17; a wide save refuses a
    // total over 0xFFFF and stops.
    size_t total = 2 + name.size() + 1 + module.size() + 1 + e.data.size();
    if (total > 0xFFFF && wide_) {
      Refuse(rec::ExportDefinition, total);
      return 1;
    }
    if (yxMultiPut(st_, sink_, rec::ExportDefinition, pieces) != 0 ||
        PutOriginals(st_, sink_, rec::ExportDefinition, texts) != 0)
      return 1;
  }
  // 15.
  if (yxput(st_, sink_, rec::End, 0, nullptr) != 0) return 1;
  // A failed flush fails the save even after the end record went out.
  if (!sink_.Flush()) return 1;
  // In a report file only the page records narrow (16-bit words in both forms).
  if (wide_ && st_.overflow != 0) RefuseText("a page setting is above 65535");
  // The stream is complete, but any overflow or refusal still makes the save return 1.
  return (st_.overflow != 0 || !st_.writeError.empty()) ? 1 : 0;
}

}  // namespace

std::string ItemFaceName(KmDocBase& doc, const ReportItemHead& head) {
  // The face atom's name comes first, then the font table entry when the index is in range, else
  // an empty name.
  std::string face;
  if (head.faceAtom != 0 && GetFaceAtomName(head.faceAtom, &face)) return face;
  if (doc.m_pFonts != nullptr && head.fontIndex >= 0 &&
      static_cast<size_t>(head.fontIndex) < doc.m_pFonts->table.size())
    return doc.m_pFonts->table[head.fontIndex].logFont.lfFaceName;
  return {};
}

std::vector<std::string> UsedFontFaces(KmDocBase& doc) {
  std::vector<std::string> faces;
  // Faces of every field, held or not, and of every text item not held; duplicates are dropped
  // without regard to case, keeping the first spelling.
  auto note = [&](const ReportItemHead& h) {
    std::string f = ItemFaceName(doc, h);
    if (f.empty()) return;
    for (const std::string& g : faces)
      if (strcasecmp(g.c_str(), f.c_str()) == 0) return;
    faces.push_back(f);
  };
  if (doc.m_pModel != nullptr)
    for (const FieldDef* f = doc.m_pModel->fieldList; f; f = f->next) note(f->head);
  if (doc.m_pLayout != nullptr)
    for (const TextItem* x = doc.m_pLayout->textHead; x; x = x->nextText)
      if (!Held(x->head)) note(x->head);
  // The font table's order: faces sorted without regard to case.
  std::stable_sort(faces.begin(), faces.end(),
                   [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
  // Faces past kMaxFontRecords are dropped, and items using them store font 0.
  if (faces.size() > static_cast<size_t>(kMaxFontRecords)) faces.resize(kMaxFontRecords);
  return faces;
}

int writeRep(KmDocBase& doc, RecordStreamState& st, RecordSink& sink) {
  Writer w(doc, st, sink);
  // On success nothing is shown.
  int r = w.Run();
  if (r == 0) return 0;
  StreamHooks& hooks = HooksOf(st);
  char text[400];
  // A refusal text is shown first, formatted into the resource string.
  if (!st.writeError.empty()) {
    std::snprintf(text, sizeof text, GetResString(61400, 0), st.writeError.c_str());
    hooks.ShowError(doc, text);
  } else if (sink.Mode() == StreamMode::Library) {
    if (st.overflow != 0) {
      hooks.ShowError(doc, GetResString(1150, 0));
    } else {
      const char* why = sink.ErrorText();
      std::snprintf(text, sizeof text, GetResString(735, 0), why != nullptr ? why : "Error");
      hooks.ShowError(doc, text);
    }
  }
  return 1;
}
