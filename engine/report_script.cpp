/*
 * Reads a text script of [Section] headers and Keyword=value lines into the document: report
 * settings, page setup, label arrangement, sort and group fields, and band items (fields, texts,
 * calculated fields and totals). Run opens the file, requires the first read line to be a section
 * header, then tries each line as a keyword of the current section and then as a new header,
 * stopping at the first line that is neither. Each band section inserts its own band line, and
 * items on it are placed left to right, column_ advancing past each one. Keyword handlers share
 * the token cursor (value_, tokenPos_) that DoKeyword resets, reading the item prefix first, then
 * format tokens, then the expression.
 */
#include "engine/report_script.h"
#include "platform/text/utf8_text.h"
#include "model/field_compile.h"

#include "core/composite.h"
#include "core/fields.h"
#include "engine/doc_upkeep.h"
#include "engine/instant_text_field.h"
#include "foundation/band_lines.h"
#include "foundation/doc_base.h"
#include "foundation/heap_strings.h"
#include "foundation/units.h"
#include "layout/fonts.h"
#include "layout/layout_helpers.h"
#include "layout/layout_records.h"
#include "layout/page_setup.h"
#include "platform/printer/printer_info.h"
#include "platform/win/fileio.h"
#include "platform/win/string_compare.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr UINT kMsgInvalidParameter = 6560;
constexpr UINT kMsgNoBandLine = 6561;
constexpr UINT kMsgNoMemoryField = 6110;
constexpr UINT kMsgNoMemoryTotal = 6562;

// A script larger than this is no report description; it is not read.
constexpr uint64_t kScriptFileMax = 16u << 20;

// Handler slots of the keywords.
enum Slot : int {
  // Keyword handles the report, page, record, PointSize and NewPage slots itself; every other slot
  // reaches BandItem as a band item.
  kMasterTable = 0, kMenu = 1, kPageSize = 2, kTopMargin = 3, kBottomMargin = 4, kLeftMargin = 5,
  kRightMargin = 6, kLandscape = 7, kInterlineSpacing = 8, kAveryLabel = 9, kRecordsAcross = 10,
  kRecordWidth = 11, kRecordHeight = 12, kCompressRecordGroup = 13, kSuppressRecordLines = 14,
  kBeginLineOnSemi = 15, kHeadFootSummary = 16, kBreakRecordArea = 17, kCharField = 18, kNumField = 19,
  kTextField = 20, kCalcChar = 21, kCalcNum = 22, kDateField = 23, kCalcDate = 24, kPreviewZoom = 25,
  kPrintColsAcross = 26, kDateTimeField = 27, kTimeField = 28, kCalcDateTime = 29, kCalcTime = 30,
  kPointSize = 31, kTextFile = 32, kReportName = 34, kNewPage = 35, kDataSource = 36, kUserName = 37,
  kPassword = 38,
};

// A line's text before '=' is matched case-insensitively against these names within the current
// section's table only.
struct KeywordEntry {
  const char* name;
  int slot;
};

constexpr KeywordEntry kReportKeywords[] = {{"MasterTable", kMasterTable}, {"TextFile", kTextFile},
                                            {"ReportName", kReportName},   {"DataSource", kDataSource},
                                            {"UserName", kUserName},       {"Password", kPassword}};
constexpr KeywordEntry kActionKeywords[] = {{"Menu", kMenu}};
constexpr KeywordEntry kPageKeywords[] = {
    {"PageSize", kPageSize},       {"TopMargin", kTopMargin}, {"BottomMargin", kBottomMargin},
    {"LeftMargin", kLeftMargin},   {"RightMargin", kRightMargin}, {"Landscape", kLandscape},
    {"InterlineSpacing", kInterlineSpacing}, {"PreviewZoom", kPreviewZoom}};
constexpr KeywordEntry kRecordKeywords[] = {
    {"AveryLabel", kAveryLabel},           {"RecordsAcross", kRecordsAcross},
    {"PrintColsAcross", kPrintColsAcross}, {"RecordWidth", kRecordWidth},
    {"RecordHeight", kRecordHeight},       {"CompressRecordGroup", kCompressRecordGroup},
    {"SuppressRecordLines", kSuppressRecordLines}, {"BeginLineOnSemi", kBeginLineOnSemi},
    {"HeadFootSummary", kHeadFootSummary}, {"BreakRecordArea", kBreakRecordArea}};
constexpr KeywordEntry kBandKeywords[] = {
    {"CharField", kCharField},   {"NumField", kNumField},       {"DateField", kDateField},
    {"TextField", kTextField},   {"CalcChar", kCalcChar},       {"CalcNum", kCalcNum},
    {"CalcDate", kCalcDate},     {"DateTimeField", kDateTimeField}, {"TimeField", kTimeField},
    {"CalcDateTime", kCalcDateTime}, {"CalcTime", kCalcTime}, {"PointSize", kPointSize},
    {"NewPage", kNewPage}};

struct KeywordList {
  const KeywordEntry* entries;
  size_t count;
};
// The count comes from the array type, so a table's entries and count cannot disagree.
template <size_t N>
constexpr KeywordList List(const KeywordEntry (&a)[N]) {
  return {a, N};
}

// A negative band marks a section that adds no band line; the Sort and Group sections have no
// keyword table and are read by SortOrGroup.
constexpr int kNoBand = -1;
constexpr int kSortSection = -2;
constexpr int kGroupSection = -3;

struct SectionEntry {
  const char* name;
  int band;  // band kind, or one of the markers above
  KeywordList keywords;
};

// Each band section names one band kind; GroupHeader1-8 and GroupFooter1-8 map to consecutive
// kinds from their base.
const SectionEntry kSections[] = {
    {"Report", kNoBand, List(kReportKeywords)},
    {"Actions", kNoBand, List(kActionKeywords)},
    {"PageFormat", kNoBand, List(kPageKeywords)},
    {"RecordFormat", kNoBand, List(kRecordKeywords)},
    {"Title", kBandTitle, List(kBandKeywords)},
    {"PageHeader", kBandPageHeader, List(kBandKeywords)},
    {"GroupHeader1", kBandGroupHeader + 0, List(kBandKeywords)},
    {"GroupHeader2", kBandGroupHeader + 1, List(kBandKeywords)},
    {"GroupHeader3", kBandGroupHeader + 2, List(kBandKeywords)},
    {"GroupHeader4", kBandGroupHeader + 3, List(kBandKeywords)},
    {"GroupHeader5", kBandGroupHeader + 4, List(kBandKeywords)},
    {"GroupHeader6", kBandGroupHeader + 5, List(kBandKeywords)},
    {"GroupHeader7", kBandGroupHeader + 6, List(kBandKeywords)},
    {"GroupHeader8", kBandGroupHeader + 7, List(kBandKeywords)},
    {"Record", kBandRecord, List(kBandKeywords)},
    {"GroupFooter1", kBandGroupFooter + 0, List(kBandKeywords)},
    {"GroupFooter2", kBandGroupFooter + 1, List(kBandKeywords)},
    {"GroupFooter3", kBandGroupFooter + 2, List(kBandKeywords)},
    {"GroupFooter4", kBandGroupFooter + 3, List(kBandKeywords)},
    {"GroupFooter5", kBandGroupFooter + 4, List(kBandKeywords)},
    {"GroupFooter6", kBandGroupFooter + 5, List(kBandKeywords)},
    {"GroupFooter7", kBandGroupFooter + 6, List(kBandKeywords)},
    {"GroupFooter8", kBandGroupFooter + 7, List(kBandKeywords)},
    {"PageFooter", kBandPageFooter, List(kBandKeywords)},
    {"Summary", kBandSummary, List(kBandKeywords)},
    {"Sort", kSortSection, {nullptr, 0}},
    {"Group", kGroupSection, {nullptr, 0}},
};
constexpr int kSectionCount = static_cast<int>(sizeof kSections / sizeof kSections[0]);

// Format codes by alignment 0-5.
constexpr uint32_t kCharAlign[6] = {0x10, 0x20, 0x30, 0x140, 0x340, 0x240};
// kCharAlign, kNumAlign and kDateAlign are indexed by the prefix's alignment token, which
// ParseItemPrefix holds to 0-5.
constexpr uint32_t kNumAlign[6] = {0x1000, 0x2000, 0x3000, 0, 0x100, 0x300};
constexpr uint32_t kDateAlign[6] = {0x100, 0x200, 0x300, 0, 0x1000, 0x2000};
// Indexed by the third numeric format token (0-5) and added to the numeric alignment code.
constexpr uint32_t kNumberFormats[6] = {5, 1, 6, 7, 2, 4};
// Indexed by the date format token 0-23 and added to the date alignment code.
constexpr uint32_t kDateFormats[24] = {0x1,    0x11,   0x4,    0x5,    0x15,   0x116,  0x117,  0x118,
                                       0x109,  0x10A,  0x1000, 0x1010, 0x2000, 0x2010, 0x3000, 0x3010,
                                       0x4000, 0x4010, 0x5000, 0x6000, 0x7000, 0x8000, 0x9000, 0xA000};
// Indexed by the time format token 0-8; ReadFormatTokens adds 48 for date-time items.
constexpr uint32_t kTimeFormats[9] = {2, 6, 3, 7, 0, 4, 1, 5, 0x8000};

// The papers of PageSize 0-3 (Letter, Legal, Executive, A4) by the compact
// codes that name their sizes.
constexpr int kPaperCompact[4] = {kPaperLetter, kPaperLegal, kPaperExecutive, kPaperA4};
// The same papers by the printer's paper codes.
constexpr SHORT kPaperPrinterCode[4] = {kDmPaperLetter, kDmPaperLegal, kDmPaperExecutive, kDmPaperA4};

// KindMatches tests the three date kinds together: a Date item needs the date bit alone among
// them.
constexpr uint32_t kDateKinds = kFieldDate | kFieldDateTime | kFieldTime;

bool EqualNoCase(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

// Only the first strlen(prefix) characters are compared; a shorter string never matches.
bool StartsNoCase(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return s.size() >= n && lstrcmpiA(s.substr(0, n).c_str(), prefix) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// "T" or "F" in either case; -1 for anything else.
int ParseBool(const std::string& t) {
  // Anything but one character, such as "True" or an empty token, gives -1.
  if (t.size() != 1) return -1;
  if (t[0] == 'T' || t[0] == 't') return 1;
  if (t[0] == 'F' || t[0] == 'f') return 0;
  return -1;
}

// Digits only, at most nine of them, so no value can overflow.
bool ParseUnsigned(const std::string& t, long* out) {
  // No sign, blank or point is accepted; nine digits keep v at most 999,999,999, within a long.
  if (t.empty() || t.size() > 9) return false;
  long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

// A decimal with at most `decimals` places, as the number times 10^decimals.
bool ParseScaled(const std::string& t, int decimals, long* out) {
  // Example with decimals 2: "1.5" has whole 1 and fraction 5, padded to 50, giving 150; ".25"
  // gives 25; "3." gives 300; "1.234" fails on its third place, and a whole part above 99999
  // fails.
  size_t dot = t.find('.');
  std::string whole = dot == std::string::npos ? t : t.substr(0, dot);
  std::string frac = dot == std::string::npos ? std::string() : t.substr(dot + 1);
  if (whole.empty() && frac.empty()) return false;
  if (static_cast<int>(frac.size()) > decimals) return false;
  if (dot != std::string::npos && frac.empty() && whole.empty()) return false;
  long w = 0, f = 0;
  if (!whole.empty() && !ParseUnsigned(whole, &w)) return false;
  if (!frac.empty() && !ParseUnsigned(frac, &f)) return false;
  for (size_t i = frac.size(); i < static_cast<size_t>(decimals); ++i) f *= 10;
  long scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  if (w > 99999) return false;
  *out = w * scale + f;
  return true;
}

// A lone quote character is not a quoted text.
bool IsQuoted(const std::string& t) { return t.size() >= 2 && t.front() == '"' && t.back() == '"'; }

}  // namespace

// The reader holds references to the document and host, which must outlive it.
ScriptReader::ScriptReader(KmDocBase& doc, ScriptHost& host) : doc_(doc), host_(host) {}

// Every failure returns false without a message, so Run returns 0 silently; success resets the
// read cursor and line count.
bool ScriptReader::Open(const char* path) {
  if (path == nullptr || *path == 0) return false;
  const std::string full = FullPathOfExisting(ResolveExistingPath(path));
  if (full.empty()) return false;
  FileInfo info;
  if (!GetFileInfoByPath(full, &info) || !info.regular || info.size > kScriptFileMax) return false;
  if (!ReadWholeFile(full, text_)) return false;
  pos_ = 0;
  ended_ = false;
  lineNumber_ = 0;
  return true;
}

// Returns kLineRead only with line_ holding a line that is neither empty nor a ';' comment; the
// loop passes over the others.
ScriptReader::LineResult ScriptReader::ReadLine() {
  for (;;) {
    if (ended_) return kLineEnd;
    size_t i = pos_;
    while (i < text_.size() && text_[i] != '\n' && text_[i] != '\r' && text_[i] != '\0') ++i;
    // A NUL, or a last line with no line end, ends the reading.
    if (i >= text_.size() || text_[i] == '\0') {
      ended_ = true;
      return kLineEnd;
    }
    const size_t length = i - pos_;
    const size_t start = pos_;
    // A CR takes the byte after it along, whatever that byte is.
    pos_ = text_[i] == '\r' ? i + 2 : i + 1;
    // Every physical line is counted, comments and blanks too, so ReportError gives the line's
    // place in the file.
    ++lineNumber_;
    line_.assign(text_, start, length);
    // A line from the wizard or an older program is Windows-1252; one that is
    // well-formed UTF-8 is taken as it is.
    if (!utf8::IsValid(line_)) line_ = utf8::FromAnsi(line_);
    // The limit is in characters after any conversion, not in bytes.
    if (utf8::CharCount(line_) > kScriptLineMax) {
      line_.clear();
      return kLineTooLong;
    }
    if (line_.empty() || line_[0] == ';') continue;
    return kLineRead;
  }
}

// Splits value_ at commas; after the last token tokenPos_ lies past the end and the next call
// returns false.
bool ScriptReader::NextToken(std::string* token) {
  token->clear();
  if (tokenPos_ > value_.size()) return false;
  size_t i = tokenPos_;
  while (i < value_.size() && IsBlank(value_[i])) ++i;
  bool quoted = false;
  size_t j = i;
  for (; j < value_.size(); ++j) {
    // Commas inside double quotes do not split, and the quotes stay in the token for IsQuoted to
    // test; trailing blanks are kept.
    if (value_[j] == '"') quoted = !quoted;
    else if (value_[j] == ',' && !quoted) break;
  }
  token->assign(value_, i, j - i);
  // Example: value_ a, "x,y",3 gives a, then "x,y" with its quotes, then 3, then false; an empty
  // value gives one empty token.
  tokenPos_ = j + 1;  // past the comma, or past the end: no further token
  return true;
}

bool ScriptReader::BeginSection(const std::string& line) {
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  const std::string name = line.substr(1, line.size() - 2);
  int found = -1;
  for (int i = 0; i < kSectionCount; ++i)
    if (EqualNoCase(kSections[i].name, name.c_str())) found = i;
  // An unknown name returns false without a message, leaving Run to report the line.
  if (found < 0) return false;
  section_ = found;
  const int band = kSections[found].band;
  // Non-band sections set currentLine_ to -1, which CanPlaceItem and NewPage refuse.
  if (band < 0) {
    currentLine_ = -1;
    return true;
  }
  BandLineTable& t = doc_.m_bandLines;
  int index = 0;
  if (t.lines[0].kind == kBandFree) {
    index = 0;
  } else {
    // The new line goes where FindBandLineRange points for this band kind; each header adds one
    // more line, so two [Record] sections give two Record lines.
    FindBandLineRange(t, static_cast<BYTE>(band), &index, 1);
    if (!InsertBandLineAt(t, index)) {
      doc_.ShowErrorText(GetResString(kMsgNoBandLine, 0), nullptr);
      // Setting messageShown_ keeps Run from adding a second message for this line.
      messageShown_ = true;
      return false;
    }
    ShiftItemsFrom(index);
  }
  t.lines[index].kind = static_cast<BYTE>(band);
  ClearBandLine(t, index);
  RenumberBandLines(t);
  currentLine_ = index;
  // These belong to the new line: relative positions start again from column 0.
  column_ = 0;
  itemPlaced_ = false;
  newPage_ = false;
  return true;
}

// The table has no host to move the items of the lines below a new line;
// the reader moves those it placed itself.
void ScriptReader::ShiftItemsFrom(int line) {
  if (doc_.m_pLayout == nullptr) return;
  ForEachLayoutItem(*doc_.m_pLayout, [line](ReportItemHead& h) {
    // Items at or below the new line move down one; items on the table's last line stay where they
    // are.
    if (h.bandLine >= line && h.bandLine < kBandLineCount - 1) ++h.bandLine;
  });
}

FieldDef* ScriptReader::FindField(const std::string& name) const {
  CKmComposite* m = doc_.m_pModel;
  // Aliases are passed over; the first case-insensitive match is returned.
  if (m == nullptr || name.empty()) return nullptr;
  for (FieldDef* f = m->fieldList; f != nullptr; f = f->next)
    if (!IsAlias(f) && EqualNoCase(f->name, name.c_str())) return f;
  return nullptr;
}

void ScriptReader::ReportError(const char* lineText) {
  // The message shows the offending line's text and its line number.
  doc_.ShowErrorFmt2(GetResString(kMsgInvalidParameter, 0), lineText, lineNumber_);
  messageShown_ = true;
}

// Returns 1 only when reading reaches the end; a file that is empty or holds only comments returns
// 0 with no message.
int ScriptReader::Run(const char* path) {
  actions_ = 0;
  paperCode_ = 0;
  if (!Open(path)) return 0;
  LineResult r = ReadLine();
  if (r != kLineRead) return 0;
  // The first line read must be a section header; keywords before any section are refused.
  if (!BeginSection(line_)) {
    if (!messageShown_) ReportError(line_.c_str());
    return 0;
  }
  for (;;) {
    r = ReadLine();
    if (r == kLineEnd) return 1;
    if (r == kLineTooLong) {
      // A line over kScriptLineMax characters is reported with empty text, since line_ was
      // cleared.
      ReportError("");
      return 0;
    }
    // A line is tried as a keyword first, then as a section header; a line that is neither ends
    // the run.
    const int k = DoKeyword(line_);
    if (k > 0) continue;
    if (k < 0) return 0;
    if (BeginSection(line_)) continue;
    if (!messageShown_) ReportError(line_.c_str());
    return 0;
  }
}

// Returns 1 when a handler took the line, 0 when no keyword matched or the handler refused, and -1
// when the handler has already shown a message.
int ScriptReader::DoKeyword(const std::string& line) {
  if (section_ < 0) return 0;
  const SectionEntry& s = kSections[section_];
  if (s.band == kSortSection || s.band == kGroupSection) return SortOrGroup(line);
  const size_t eq = line.find('=');
  // The keyword is everything before '=', untrimmed, so "PageSize =3" matches no keyword.
  if (eq == std::string::npos) return 0;
  const std::string keyword = line.substr(0, eq);
  for (size_t i = 0; i < s.keywords.count; ++i) {
    if (!EqualNoCase(s.keywords.entries[i].name, keyword.c_str())) continue;
    size_t v = eq + 1;
    while (v < line.size() && IsBlank(line[v])) ++v;
    // value_ and tokenPos_ are reset here so handlers read their tokens through NextToken.
    value_ = line.substr(v);
    tokenPos_ = 0;
    const int r = Keyword(s.keywords.entries[i].slot, value_.c_str());
    // A refusal that already showed a message becomes -1, so Run stops without ReportError.
    if (r == 0 && messageShown_) return -1;
    return r;
  }
  return 0;
}

// Reads SortFieldN= and SortOrderN= in a Sort section and GroupFieldN= in a Group section.
int ScriptReader::SortOrGroup(const std::string& line) {
  CKmComposite* m = doc_.m_pModel;
  const bool sort = kSections[section_].band == kSortSection;
  const char* names[] = {"SortField", "SortOrder"};
  int which = -1;
  size_t n = 0;
  if (sort) {
    for (int i = 0; i < 2; ++i)
      if (StartsNoCase(line, names[i])) {
        which = i;
        n = std::strlen(names[i]);
      }
  } else if (StartsNoCase(line, "GroupField")) {
    which = 2;
    n = std::strlen("GroupField");
  }
  if (which < 0 || m == nullptr) return 0;
  // The level digit 1-8 must follow the name directly, then '=': "SortField1=Name" sets level 0.
  if (line.size() < n + 2 || line[n] < '1' || line[n] > '8' || line[n + 1] != '=') return 0;
  const int level = line[n] - '1';
  size_t v = n + 2;
  while (v < line.size() && IsBlank(line[v])) ++v;
  const std::string value = line.substr(v);
  if (which == 1) {
    const int b = ParseBool(value);
    if (b < 0) return 0;
    // SortOrder stores 1 for T and 0 for F.
    m->sortWords[level] = static_cast<uint16_t>(b);
    return 1;
  }
  FieldDef* f = FindField(value);
  if (f == nullptr) return 0;
  const uint32_t index = m->GetFieldIndex(f);
  if (which == 0) {
    m->sortFields[level] = index;
    // groupFieldSeen_ covers the whole reader, not one level: after any GroupField line, later
    // SortField lines leave every group field alone.
    if (!groupFieldSeen_) m->groupFields[level] = index;
  } else {
    m->groupFields[level] = index;
    groupFieldSeen_ = true;
  }
  return 1;
}

// Returns 1 when the value is taken and 0 when refused; a missing page setup refuses every page
// and record keyword.
int ScriptReader::Keyword(int slot, const char* value) {
  const std::string v = value;
  PageSetupRec* page = doc_.m_pPageSetup;
  long n = 0;
  auto measure = [&](int32_t PageSetupRec::*word) {
    // Two-decimal values are stored in hundredths up to 9999: "1.25" stores 125, "100" fails.
    if (page == nullptr || !ParseScaled(v, 2, &n) || n > 9999) return 0;
    page->*word = static_cast<int32_t>(n);
    return 1;
  };
  auto inverse = [&](int32_t PageSetupRec::*word) {
    const int b = ParseBool(v);
    if (page == nullptr || b < 0) return 0;
    // T stores 0 and F stores 1, into words whose names say what is turned off.
    page->*word = b ? 0 : 1;
    return 1;
  };
  switch (slot) {
    case kMasterTable:
    case kDataSource:
    case kUserName:
    case kPassword:
      // The start file's reader has taken these already.
      return 1;
    // Refused when AccessPath reports nonzero for the path; otherwise the host defines the text
    // file as the master.
    case kTextFile:
      if (AccessPath(value, 0) != 0) return 0;
      return host_.DefineTextFileMaster(value) ? 1 : 0;
    case kReportName: {
      // The name is cut to 30 bytes in a zeroed 31-byte buffer, then copied into both report name
      // fields.
      char name[31] = {};
      std::strncpy(name, value, 30);
      std::snprintf(doc_.m_szReportName, sizeof doc_.m_szReportName, "%s", name);
      std::snprintf(doc_.m_szReportName2, sizeof doc_.m_szReportName2, "%s", name);
      return 1;
    }
    case kMenu:
      // Menu lines accumulate: one script may ask for both preview and print.
      if (EqualNoCase(value, "FilePrintPreview")) actions_ |= kScriptPreview;
      else if (EqualNoCase(value, "FilePrint")) actions_ |= kScriptPrint;
      else return 0;
      return 1;
    case kPageSize: {
      // PageSize 0-3: paperCode_ keeps the printer's code, while the page setup gets the compact
      // code and the paper's size in tenths of a millimetre.
      if (page == nullptr || !ParseUnsigned(v, &n) || n > 3) return 0;
      const PaperSize* paper = PaperByCode(kPaperCompact[n]);
      if (paper == nullptr) return 0;
      page->word8 = kPaperCompact[n];
      paperCode_ = kPaperPrinterCode[n];
      page->PaperLength = paper->heightTenthsMm;
      page->PaperWidth = paper->widthTenthsMm;
      return 1;
    }
    case kTopMargin: return measure(&PageSetupRec::TopMargin);
    case kBottomMargin: return measure(&PageSetupRec::BottomMargin);
    case kLeftMargin: return measure(&PageSetupRec::LeftMargin);
    case kRightMargin: return measure(&PageSetupRec::RightMargin);
    case kRecordWidth: return measure(&PageSetupRec::RecordWidth);
    case kRecordHeight: return measure(&PageSetupRec::RecordHeight);
    case kLandscape: {
      const int b = ParseBool(v);
      if (page == nullptr || b < 0) return 0;
      // Unlike the inverse words, Landscape stores 1 for T and 0 for F.
      page->Landscape = b;
      return 1;
    }
    case kInterlineSpacing: return inverse(&PageSetupRec::word19);
    case kCompressRecordGroup: return inverse(&PageSetupRec::NoCompressLines);
    case kSuppressRecordLines: return inverse(&PageSetupRec::NoSuppressRecordLines);
    case kBeginLineOnSemi: return inverse(&PageSetupRec::NoLineSwitch);
    case kHeadFootSummary: return inverse(&PageSetupRec::NoHeadFootInSummary);
    case kBreakRecordArea: return inverse(&PageSetupRec::NoBreakRecordArea);
    case kPreviewZoom:
      // PreviewZoom 0-2 goes to the host and needs no page setup.
      if (!ParseUnsigned(v, &n) || n > 2) return 0;
      host_.SetPreviewZoom(static_cast<int>(n));
      return 1;
    case kAveryLabel:
      return !v.empty() && host_.ApplyLabelStock(value) ? 1 : 0;
    case kRecordsAcross:
      // The stored column count is one byte: more than 255 columns would
      // come back from the file as another number.
      if (page == nullptr || !ParseUnsigned(v, &n) || n < 1 || n > 255) return 0;
      // The column count changes and the current down order is kept.
      SetLabelArrangement(*page, static_cast<int>(n), page->DownOrder == 1);
      return 1;
    case kPrintColsAcross: {
      const int b = ParseBool(v);
      if (page == nullptr || b < 0) return 0;
      // T arranges records across (down order off), F down; the column count is kept.
      SetLabelArrangement(*page, LabelColumns(*page), b == 0);
      return 1;
    }
    case kPointSize: {
      // Point sizes are tenths: "10.5" gives 105; 0 or 40-5000 are taken, and later items take the
      // size in PlaceItem.
      if (!ParseScaled(v, 1, &n)) return 0;
      if (n != 0 && (n < 40 || n > 5000)) return 0;
      pointSize_ = static_cast<int32_t>(n);
      return 1;
    }
    case kNewPage: {
      // Only "T" is taken, once per band line, and only before any item is placed on it.
      if (ParseBool(v) != 1 || itemPlaced_ || newPage_ || currentLine_ < 0) return 0;
      const int band = kSections[section_].band;
      if (band == kBandPageHeader || band == kBandPageFooter) return 0;
      CKmComposite* m = doc_.m_pModel;
      // A group header whose groupFlags entry has bit 16, or a group footer with bit 8, refuses
      // NewPage.
      if (m != nullptr && band >= kBandGroupHeader && band < kBandGroupHeader + 8 &&
          (m->groupFlags[band - kBandGroupHeader] & 16))
        return 0;
      if (m != nullptr && band >= kBandGroupFooter && band < kBandGroupFooter + 8 &&
          (m->groupFlags[band - kBandGroupFooter] & 8))
        return 0;
      // Sets bit 1 of the line's flags; newPage_ then makes CanPlaceItem false, so no item goes on
      // this line afterwards.
      doc_.m_bandLines.lines[currentLine_].flags |= 1;
      newPage_ = true;
      return 1;
    }
    default:
      return BandItem(slot);
  }
}

// BandItem and CalcItem rely on this check for a model and layout that are not null.
bool ScriptReader::CanPlaceItem() const {
  return currentLine_ >= 0 && !newPage_ && doc_.m_pModel != nullptr && doc_.m_pLayout != nullptr;
}

// Tokens come in the order name, trim, position, alignment, style. Running out of tokens sets
// ended and returns 1 with the defaults; an empty token keeps its default.
int ScriptReader::ParseItemPrefix(bool fieldName, int maxAlignment, ItemPrefix* out) {
  std::string t;
  if (!NextToken(&t) || t.empty()) return 0;
  // A name or text of at most 254 characters; a text keeps its quotes here.
  if (t.size() > (IsQuoted(t) ? 256u : 254u)) return 0;
  out->name = t;
  // Field slots need an existing field name; calculated names are checked by CalcItem.
  if (fieldName && FindField(t) == nullptr) return 0;
  if (!NextToken(&t)) {
    out->ended = true;
    return 1;
  }
  if (!t.empty()) {
    const int b = ParseBool(t);
    if (b < 0) return 0;
    out->trim = b == 1;
  }
  if (!NextToken(&t)) {
    out->ended = true;
    return 1;
  }
  if (!t.empty()) {
    const bool relative = t[0] == '+';
    long hundredths = 0;
    if (!ParseScaled(relative ? t.substr(1) : t, 2, &hundredths)) return 0;
    // Example: "1.5" is 150 hundredths, column 15; "+0.5" gives -5, five tenths past the previous
    // item's end.
    const long tenths = hundredths / 10;
    if (tenths > 253) return 0;
    // A relative position is kept as a negative column, so one below a
    // tenth is column 0.
    out->position = static_cast<int32_t>(relative ? -tenths : tenths);
  }
  if (!NextToken(&t)) {
    out->ended = true;
    return 1;
  }
  if (!t.empty()) {
    long a = 0;
    if (!ParseUnsigned(t, &a) || a > maxAlignment) return 0;
    out->alignment = static_cast<int>(a);
  }
  if (!NextToken(&t)) {
    out->ended = true;
    return 1;
  }
  // Up to four letters from B, I, U, S in any order or case, repeats allowed; this is the last
  // prefix token, so later NextToken calls read format tokens.
  if (t.size() > 4) return 0;
  for (char c : t) {
    switch (c) {
      case 'B': case 'b': out->style |= 1; break;
      case 'I': case 'i': out->style |= 2; break;
      case 'U': case 'u': out->style |= 4; break;
      case 'S': case 's': out->style |= 8; break;
      default: return 0;
    }
  }
  return 1;
}

// Callers set head.width before calling, since the item's right edge comes from it.
int ScriptReader::PlaceItem(ReportItemHead& head, const ItemPrefix& prefix, const std::string& text) {
  LayoutTables& t = *doc_.m_pLayout;
  // Example: with column_ at 12, a position of -5 gives column 17.
  int32_t column = prefix.position < 0 ? column_ - prefix.position : prefix.position;
  if (column > 253) return 0;
  const int pitch = GridPitch(t.metrics);
  // At pitch 12, column 20 becomes 24 cells; at pitch 10 the column is kept; cells stop at 253.
  int32_t cells = pitch != 10 ? column * pitch / 10 : column;
  if (cells > 253) cells = 253;
  head.bandLine = static_cast<uint8_t>(currentLine_);
  head.column = cells;
  head.fontStyle = prefix.style;
  head.pointSize = pointSize_;
  // A trim of T clears the fixed-position flag.
  if (prefix.trim) head.flags &= ~kItemFixedPosition;
  else head.flags |= kItemFixedPosition;
  const BandLineRec& line = doc_.m_bandLines.lines[currentLine_];
  // The line's own pixel height is used, or the layout's default when the line has none.
  const int height = line.pixelHeight > 0 ? line.pixelHeight : t.DefaultLineHeight();
  head.height = height;
  head.left = CharCellWidth(t.metrics, cells);
  head.right = head.left + CharCellWidth(t.metrics, head.width > 0 ? head.width : 1) - 1;
  // The item sits on the line's bottom and reaches height pixels above it.
  head.top = line.bottom + 1 - height;
  head.bottom = line.bottom;

  // A text is measured in its font; a field by the cells it takes.
  int pixels = head.right - head.left + 1;
  if (!text.empty() && doc_.m_pFonts != nullptr) {
    AttachObjectFont(t, *doc_.m_pFonts, head, false);
    if (head.fontHandle != nullptr) pixels = MeasureObjectText(t, head, text, nullptr, nullptr, nullptr);
  }
  // perTenth is dpiX/10 rounded: at 96 dpi it is 10 pixels, so a 150-pixel text moves column_ 15
  // past the item's column, counted in columns, not cells.
  const int perTenth = std::max(1, (t.metrics.dpiX + 5) / 10);
  column_ = column + pixels / perTenth;
  itemPlaced_ = true;
  // The item order is rebuilt after every placement.
  BuildLayoutItemOrder(t);
  return 1;
}

// Field slots name an existing field, TextField a quoted text, and the calculated slots a new
// field with a formula or a total.
int ScriptReader::BandItem(int slot) {
  if (!CanPlaceItem()) return 0;
  const bool fieldName = slot == kCharField || slot == kNumField || slot == kDateField ||
                         slot == kDateTimeField || slot == kTimeField;
  ItemPrefix p;
  // Alignment tokens 0-5 are accepted.
  if (!ParseItemPrefix(fieldName, 5, &p)) return 0;
  if (fieldName) return FieldItem(slot, p);
  if (slot == kTextField) return TextItemKeyword(p);
  return CalcItem(slot, p);
}

namespace {
// The next token as a number in [lo, hi]: 1 given, 0 empty or absent, -1 bad.
int NumberToken(ScriptReader& r, bool* more, long lo, long hi, long* out) {
  std::string t;
  // Once *more is false, later calls return 0 without reading, so every later format token counts
  // as absent.
  if (!*more || !r.NextToken(&t)) {
    *more = false;
    return 0;
  }
  if (t.empty()) return 0;
  long v = 0;
  if (!ParseUnsigned(t, &v) || v < lo || v > hi) return -1;
  *out = v;
  return 1;
}

bool KindMatches(int slot, uint32_t flags) {
  switch (slot) {
    case kCharField:
    // Char items need neither the numeric bit nor any date kind; DateTime and Time items only need
    // their own bit.
    case kCalcChar: return (flags & (kFieldNumeric | kDateKinds)) == 0;
    case kNumField:
    case kCalcNum: return (flags & kFieldNumeric) != 0;
    case kDateField:
    case kCalcDate: return (flags & kDateKinds) == kFieldDate;
    case kDateTimeField:
    case kCalcDateTime: return (flags & kFieldDateTime) != 0;
    case kTimeField:
    case kCalcTime: return (flags & kFieldTime) != 0;
    default: return false;
  }
}

// The display settings the item's further tokens give.
struct ItemFormat {
  // Width in characters; 0 until a token or a default sets it.
  uint32_t width = 0;
  uint32_t digits = 0, decimals = 0;
  // These tell FieldItem and CalcItem whether to take digits and decimals from the field's column
  // instead.
  bool digitsGiven = false, decimalsGiven = false;
  uint32_t formatCode = 0;
  uint32_t timeFormat = 0;
};

bool IsDateSlot(int slot) { return slot == kDateField || slot == kCalcDate; }
bool IsDateTimeSlot(int slot) { return slot == kDateTimeField || slot == kCalcDateTime; }
bool IsTimeSlot(int slot) { return slot == kTimeField || slot == kCalcTime; }
bool IsNumSlot(int slot) { return slot == kNumField || slot == kCalcNum; }
bool IsCharSlot(int slot) { return slot == kCharField || slot == kCalcChar; }

// Reads the tokens after the prefix up to the expression; 0 on a bad token.
int ReadFormatTokens(ScriptReader& r, int slot, int alignment, bool more, ItemFormat* fmt) {
  long v = 0;
  int got = 0;
  if (IsCharSlot(slot)) {
    // A CalcChar width must be at least 1 when given; a CharField accepts 0, which means the
    // column's width.
    got = NumberToken(r, &more, slot == kCalcChar ? 1 : 0, 254, &v);
    if (got < 0) return 0;
    if (got > 0) fmt->width = static_cast<uint32_t>(v);
    fmt->formatCode = kCharAlign[alignment];
  } else if (IsNumSlot(slot)) {
    got = NumberToken(r, &more, 0, 20, &v);
    if (got < 0) return 0;
    fmt->digitsGiven = got > 0;
    fmt->digits = static_cast<uint32_t>(v);
    v = 0;
    got = NumberToken(r, &more, 0, 20, &v);
    if (got < 0) return 0;
    fmt->decimalsGiven = got > 0;
    fmt->decimals = static_cast<uint32_t>(v);
    v = 0;
    got = NumberToken(r, &more, 0, 5, &v);
    if (got < 0) return 0;
    // Example: tokens 8,2,1 with alignment 0 give digits 8, decimals 2 and kNumAlign[0] +
    // kNumberFormats[1]; without the third token only the alignment code is kept.
    fmt->formatCode = kNumAlign[alignment] + (got > 0 ? kNumberFormats[v] : 0);
  } else {
    fmt->formatCode = kDateAlign[alignment];
    // Date and DateTime items read a date format and get width 8; Time and DateTime items read a
    // time format.
    if (!IsTimeSlot(slot)) {
      got = NumberToken(r, &more, 0, 23, &v);
      if (got < 0) return 0;
      if (got > 0) fmt->formatCode += kDateFormats[v];
      fmt->width = 8;
    }
    if (!IsDateSlot(slot)) {
      v = 0;
      got = NumberToken(r, &more, 0, 8, &v);
      if (got < 0) return 0;
      if (got > 0) fmt->timeFormat = kTimeFormats[v] + (IsDateTimeSlot(slot) ? 48 : 0);
    }
  }
  return 1;
}

// The width a field's column shows in; 0 when it has none.
uint32_t ColumnWidth(const FieldDef* f) { return f->displayWidth != 0 ? f->displayWidth : f->width; }

// A field's width as a layout item takes it: 1 to 254 cells.
uint8_t ItemCells(uint32_t width) { return static_cast<uint8_t>(std::clamp<uint32_t>(width, 1, 254)); }
}  // namespace

// The named field must match the item's kind; its column settings fill in the width when no token
// gives one.
int ScriptReader::FieldItem(int slot, const ItemPrefix& p) {
  FieldDef* f = FindField(p.name);
  if (f == nullptr || !KindMatches(slot, f->flags)) return 0;
  ItemFormat fmt;
  if (!ReadFormatTokens(*this, slot, p.alignment, !p.ended, &fmt)) return 0;
  const uint32_t columnWidth = ColumnWidth(f);
  if (slot == kNumField) {
    const uint32_t colDecimals = f->displayDecimals;
    // Example: column width 10 with 2 display decimals and no tokens gives digits 8, decimals 2
    // and width 10; a column width of 2 with 2 decimals gives 6 digits.
    if (!fmt.digitsGiven) fmt.digits = columnWidth > colDecimals ? columnWidth - colDecimals : 6;
    if (!fmt.decimalsGiven && columnWidth != 0) fmt.decimals = colDecimals;
    fmt.width = fmt.digits + fmt.decimals;
    // A numeric width outside 1-20 refuses the item.
    if (fmt.width < 1 || fmt.width > 20) return 0;
  } else if (slot == kCharField && fmt.width == 0) {
    fmt.width = columnWidth != 0 ? std::min<uint32_t>(columnWidth, 254) : 10;
  } else if (slot == kTimeField) {
    fmt.width = 8;
  }
  // A field shows once on the layout; a second place gets a copy of it.
  if (f->flags & kFieldItem) {
    // A field already on the layout is duplicated, and the copy takes these settings and this
    // place.
    FieldDef* copy = DuplicateField(&doc_, f);
    if (copy == nullptr) {
      doc_.ShowErrorText(GetResString(kMsgNoMemoryField, 0), nullptr);
      messageShown_ = true;
      return 0;
    }
    f = copy;
  }
  f->displayWidth = fmt.width;
  if (IsNumSlot(slot)) f->displayDecimals = static_cast<uint8_t>(fmt.decimals);
  f->formatCode = fmt.formatCode;
  if (IsDateTimeSlot(slot) || IsTimeSlot(slot)) f->timeFormat = fmt.timeFormat;
  // head.width must be set before PlaceItem, which sizes the item from it.
  f->head.width = ItemCells(fmt.width);
  MarkFieldPlaced(f);
  f->head.flags &= ~kItemDeleted;
  f->flags |= kFieldItem | kFieldNeeded;
  // Empty text makes PlaceItem size the item by its cells, not by a font.
  return PlaceItem(f->head, p, std::string());
}

// Unquoted texts and "" are passed over with 1 returned, so the run goes on; the quotes are
// stripped before the item is made.
int ScriptReader::TextItemKeyword(const ItemPrefix& p) {
  // A text not in quotes, or of the wrong length, is passed over.
  if (!IsQuoted(p.name) || p.name.size() < 3 || p.name.size() > 256) return 1;
  const std::string text = p.name.substr(1, p.name.size() - 2);
  // Alignment 0 and 1 give 0x10 and 0x20; 2 to 5 all give 0x30.
  const BYTE alignment = p.alignment == 0 ? 0x10 : p.alignment == 1 ? 0x20 : 0x30;
  TextItem* x = CreateInstantTextField(&doc_, text, currentLine_, 0, p.style, alignment, p.trim);
  if (x == nullptr) {
    // messageShown_ makes DoKeyword return -1, so Run stops without ReportError.
    messageShown_ = true;
    return 0;
  }
  // The width is the text's character count, 1-254 cells; PlaceItem then measures the text in its
  // font.
  x->head.width = ItemCells(static_cast<uint32_t>(utf8::CharCount(text)));
  if (!PlaceItem(x->head, p, text)) {
    // An item that cannot be placed is deleted, so none is left off the layout.
    DeleteTextItem(&doc_, x);
    return 0;
  }
  return 1;
}

int ScriptReader::ParseTotalSpec(const std::string& text, bool charOnly, TotalSpec* out) {
  // The five tokens come from the rest of the value: the expression token
  // started them.
  std::string kindTok = text, t;
  // The expression token is the total's kind digit 0-6. Example: 1,Amount,G,P gives kind 1, source
  // Amount, reset 255 and print-when 254.
  if (kindTok.size() != 1 || kindTok[0] < '0' || kindTok[0] > '6') return 0;
  out->kind = kindTok[0] - '0';
  // Char totals take only kinds 0, 3 and 4.
  if (charOnly && out->kind != 0 && out->kind != 3 && out->kind != 4) return 0;
  if (!NextToken(&t)) return 0;
  out->source = FindField(t);
  if (out->source == nullptr) return 0;
  if (!NextToken(&t) || t.size() != 1) return 0;
  const char r = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  // Reset: 1-8 become levels 0-7, G gives 255, P gives 254.
  if (r >= '1' && r <= '8') out->reset = static_cast<uint8_t>(r - '1');
  else if (r == 'G') out->reset = 255;
  else if (r == 'P') out->reset = 254;
  else return 0;
  if (!NextToken(&t) || t.size() != 1) return 0;
  const char w = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  // Print-when: 1-8 become levels 0-7, E or A give 253, P gives 254.
  if (w >= '1' && w <= '8') out->printWhen = static_cast<uint8_t>(w - '1');
  else if (w == 'E' || w == 'A') out->printWhen = 253;
  else if (w == 'P') out->printWhen = 254;
  else return 0;
  if (!NextToken(&t)) return 1;
  if (t.empty()) return 1;
  const int b = ParseBool(t);
  if (b < 0) return 0;
  // F marks the total preprocessed and T does not; an empty or absent token leaves TotalSpec's
  // default.
  out->preprocessed = b == 0;
  return 1;
}

int ScriptReader::CalcItem(int slot, const ItemPrefix& p) {
  CKmComposite* m = doc_.m_pModel;
  // The name must be new and at most 129 characters, and an expression must follow the prefix.
  if (p.ended || p.name.size() > 129 || FindField(p.name) != nullptr) return 0;
  ItemFormat fmt;
  // more is true because the prefix did not end; missing format tokens read as absent.
  if (!ReadFormatTokens(*this, slot, p.alignment, true, &fmt)) return 0;
  std::string expr;
  if (!NextToken(&expr) || expr.empty()) return 0;
  FieldDef* f = nullptr;
  // A quoted expression is a formula to compile; anything else starts a total specification.
  if (IsQuoted(expr)) {
    const std::string body = expr.substr(1, expr.size() - 2);
    if (IsNumSlot(slot) && ((fmt.digits == 0 && fmt.decimals == 0) || fmt.digits + fmt.decimals > 20)) return 0;
    f = CompileField(m, p.name.c_str(), body.c_str(), false, nullptr);
    if (f == nullptr) return 0;
    // A formula without code or of the wrong kind is deleted before the item is refused.
    if (f->code == nullptr || !KindMatches(slot, f->flags)) {
      m->DeleteField(f, 2 | 4);
      return 0;
    }
    if (IsNumSlot(slot)) fmt.width = fmt.digits + fmt.decimals;
  } else {
    TotalSpec spec;
    if (!ParseTotalSpec(expr, IsCharSlot(slot), &spec)) return 0;
    const FieldDef* src = spec.source;
    // Example: source width 8 with 2 decimals and kind 1, no tokens: decimals 2, digits 8 then 6,
    // then 7 and 8, width 10; kind 0 keeps decimals 0 and gives digits 9.
    if (IsNumSlot(slot)) {
      const uint32_t srcWidth = ColumnWidth(src);
      if (!fmt.decimalsGiven && srcWidth != 0 && spec.kind != 0) fmt.decimals = src->displayDecimals;
      if (!fmt.digitsGiven) fmt.digits = srcWidth != 0 ? srcWidth : 6;
      if (spec.kind != 0) fmt.digits = fmt.digits > fmt.decimals ? fmt.digits - fmt.decimals : 0;
      // One extra digit is added when there is room under 20, and a second for kind 1.
      if (fmt.digits + fmt.decimals < 20) ++fmt.digits;
      if (spec.kind == 1 && fmt.digits + fmt.decimals < 20) ++fmt.digits;
      if ((fmt.digits == 0 && fmt.decimals == 0) || fmt.digits + fmt.decimals > 20) return 0;
      fmt.width = fmt.digits + fmt.decimals;
    }
    const uint32_t typeFlags = IsCharSlot(slot) ? kFieldItem : IsNumSlot(slot) ? kFieldItem | kFieldNumeric
                                                                             : kFieldItem | kFieldDate;
    f = m->AddField(typeFlags);
    if (f == nullptr) {
      doc_.ShowErrorText(GetResString(kMsgNoMemoryTotal, 0), nullptr);
      messageShown_ = true;
      return 0;
    }
    std::snprintf(f->name, sizeof f->name, "%s", p.name.c_str());
    f->totalFlags = static_cast<uint8_t>(kTotalIsTotal | (spec.preprocessed ? kTotalPreprocessed : 0));
    f->totalFunction = static_cast<uint8_t>(spec.kind);
    f->refField = m->GetFieldIndex(src);
    f->totalReset = spec.reset;
    f->totalLevel = spec.printWhen;
    f->table = src->table;
    // Date-kind totals take the source's date kind in place of the plain date flag.
    if (!IsCharSlot(slot) && !IsNumSlot(slot)) f->flags = (f->flags & ~kDateKinds) | (src->flags & kDateKinds);
    // A char total with no width given takes the source's column width, up to 254.
    if (IsCharSlot(slot) && fmt.width == 0) fmt.width = std::min<uint32_t>(ColumnWidth(src), 254);
  }
  // Any width still 0, such as a Time item's or a char item's with no width, becomes 8.
  if (fmt.width == 0) fmt.width = 8;
  f->displayWidth = fmt.width;
  if (IsNumSlot(slot)) f->displayDecimals = static_cast<uint8_t>(fmt.decimals);
  f->formatCode = fmt.formatCode;
  if (IsDateTimeSlot(slot) || IsTimeSlot(slot)) f->timeFormat = fmt.timeFormat;
  f->head.width = ItemCells(fmt.width);
  MarkFieldPlaced(f);
  f->flags |= kFieldItem | kFieldNeeded;
  return PlaceItem(f->head, p, std::string());
}
