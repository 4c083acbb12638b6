/*
 * Writes and reads the summary property stream of a compound file: one header naming one section,
 * then a section of id/offset pairs followed by the values, all little-endian, with offsets
 * counted from the section's start. EncodeSummaryInformation lays out ten fixed properties. For
 * each text Windows-1252 cannot hold, it adds a UTF-16 copy under a higher id, and it updates the
 * revision and creation time in the properties it is given. DecodeSummaryInformation checks the
 * header and reads four texts, the revision and the creation time from the first ten pairs. It
 * then lets a UTF-16 copy replace a text only when the copy's Windows-1252 form matches what was
 * stored.
 */
#include "files/summary_info.h"

#include "foundation/byte_order.h"
#include "platform/text/utf8_text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

const char kSummaryStreamName[] = "\005SummaryInformation";

namespace {

const uint8_t kFmtId[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                            0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
constexpr uint32_t kVtLpstr = 30;
constexpr uint32_t kVtLpwstr = 31;
// A text Windows-1252 cannot hold is stored in that page (what older readers
// show) and again whole, as UTF-16, under this id plus its own.
constexpr uint32_t kOriginalId = 0x1000;
// Properties a reader looks at: the ten written, then the originals.
constexpr uint32_t kMaxProperties = 32;
constexpr uint32_t kVtFiletime = 64;
// 48 bytes: byte order 2, format 2, system 4, class id 16, section count 4, section id 16, section
// offset 4; the single section starts right after them.
constexpr uint32_t kHeaderSize = 48;
constexpr uint32_t kSectionHead = 88;  // size, count and ten id/offset pairs
constexpr uint32_t kPropertyCount = 10;
// The reader's text buffer holds counts below this.
constexpr uint32_t kMaxTextCount = 1024;

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void Put64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites four bytes already in out, so at + 4 must not exceed its size.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) { PutU32(out.data() + at, v); }

// Reads at offset only when the whole value lies inside the stream.
bool Get16(const std::vector<uint8_t>& s, uint64_t at, uint16_t& v) {
  // Offsets passed in are sums of 32-bit values held in 64 bits, so this sum cannot wrap past the
  // check.
  if (at + 2 > s.size()) return false;
  v = GetU16(s.data() + at);
  return true;
}
bool Get32(const std::vector<uint8_t>& s, uint64_t at, uint32_t& v) {
  if (at + 4 > s.size()) return false;
  v = GetU32(s.data() + at);
  return true;
}

struct Value {
  uint32_t id;
  bool is_time;
  std::string text;
  uint64_t time;
};

// The text as saved: at most the longest the reader takes back, in characters.
std::string SavedText(const std::string& text) {
  // c_str() drops everything from the first NUL on; the rest is cut at the byte offset
  // utf8::ByteOffset gives for kSummaryMaxText characters.
  const std::string whole = text.c_str();
  return whole.substr(0, utf8::ByteOffset(whole, kSummaryMaxText));
}

void PutText(std::vector<uint8_t>& out, const std::string& text, bool empty_is_zero) {
  Put32(out, kVtLpstr);
  const std::string stored = utf8::ToAnsi(SavedText(text));
  const size_t len = stored.size();
  // Only the comments property (id 6) asks for this: an empty one is written with count 0 and no
  // bytes.
  if (len == 0 && empty_is_zero) {
    Put32(out, 0);
    return;
  }
  // The count covers the text plus at least one NUL, rounded up to four: 5 bytes give 8 (three
  // NULs), 4 bytes give 8, an empty text gives 4.
  uint32_t count = static_cast<uint32_t>((len + 4) / 4 * 4);
  Put32(out, count);
  out.insert(out.end(), stored.begin(), stored.end());
  out.resize(out.size() + (count - len), 0);
}

void PutWideText(std::vector<uint8_t>& out, const std::string& text) {
  const std::u16string wide = utf8::ToUtf16(text);
  Put32(out, kVtLpwstr);
  // The count is in UTF-16 units and includes the terminator written after the text; the value is
  // then padded with zeros to a four-byte boundary.
  Put32(out, static_cast<uint32_t>(wide.size() + 1));
  for (char16_t c : wide) Put16(out, static_cast<uint16_t>(c));
  Put16(out, 0);
  out.resize((out.size() + 3) / 4 * 4, 0);
}

}  // namespace

uint64_t CurrentFileTime() {
  using namespace std::chrono;
  // 11644473600 seconds lie between 1601-01-01 and 1970-01-01.
  auto since_epoch = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  // Microseconds times 10 give the 100-nanosecond ticks of a FILETIME; the constant is the
  // comment's seconds expressed in those ticks.
  return static_cast<uint64_t>(since_epoch) * 10 + 116444736000000000ull;
}

std::vector<uint8_t> EncodeSummaryInformation(SummaryProperties& props, uint64_t now) {
  // Every encode bumps the revision and, if no creation time is set, takes now for it; the
  // caller's props change even though only the bytes are returned.
  props.revision += 1;
  if (props.create_time_flag == 0 || props.create_time == 0) {
    props.create_time = now;
    props.create_time_flag = 1;
  }
  const std::string revision = std::to_string(props.revision);
  struct Item {
    uint32_t id;
    const std::string* text;
    uint64_t time;
  };
  // This order is the order of the pairs and values; the decoder looks values up by id, but only
  // among the first ten pairs.
  const Item items[kPropertyCount] = {
      {2, &props.title, 0},       {3, &props.subject, 0},  {4, &props.author, 0},
      {5, &props.keywords, 0},    {6, &props.comments, 0}, {8, &props.last_author, 0},
      {9, &revision, 0},          {12, nullptr, props.create_time},
      {13, nullptr, now},         {18, nullptr, 0},
  };
  static const std::string kAppName = "K&M";

  // The texts Windows-1252 cannot hold go again, whole, after the ten.
  std::vector<uint32_t> originals;
  // Ids 12, 13 and 18 have no text pointer and are skipped. For example, a title and an author
  // outside Windows-1252 give originals {2, 4} and a count of 12.
  for (const Item& item : items)
    if (item.text != nullptr && !utf8::FitsAnsi(SavedText(*item.text))) originals.push_back(item.id);
  const uint32_t count = kPropertyCount + static_cast<uint32_t>(originals.size());

  std::vector<uint8_t> out;
  Put16(out, 0xFFFE);
  Put16(out, 0);
  Put32(out, 0x00020004);  // originating system: version word of the platform, high word 2
  out.insert(out.end(), kFmtId, kFmtId + 16);
  Put32(out, 1);
  out.insert(out.end(), kFmtId, kFmtId + 16);
  Put32(out, kHeaderSize);

  const size_t section = out.size();
  Put32(out, 0);  // size, filled in below
  Put32(out, count);
  const size_t pairs = out.size();
  // The pair table is reserved as zeros, and each pair is filled when its value is appended, so
  // its offset is the section length so far.
  out.resize(out.size() + count * 8, 0);
  for (uint32_t i = 0; i < kPropertyCount; ++i) {
    Set32(out, pairs + i * 8, items[i].id);
    Set32(out, pairs + i * 8 + 4, static_cast<uint32_t>(out.size() - section));
    if (items[i].id == 18) {
      // Id 18 carries this fixed name, not anything taken from props.
      PutText(out, kAppName, false);
    } else if (items[i].text != nullptr) {
      PutText(out, *items[i].text, items[i].id == 6);
    } else {
      Put32(out, kVtFiletime);
      Put64(out, items[i].time);
    }
  }
  for (uint32_t i = 0; i < originals.size(); ++i) {
    const uint32_t at = kPropertyCount + i;
    // An original's id is kOriginalId plus the id of the text it copies, so the title's copy gets
    // 0x1002.
    Set32(out, pairs + at * 8, kOriginalId + originals[i]);
    Set32(out, pairs + at * 8 + 4, static_cast<uint32_t>(out.size() - section));
    for (const Item& item : items)
      if (item.id == originals[i]) PutWideText(out, SavedText(*item.text));
  }
  // The size counts from the section start, so it includes the size and count words.
  Set32(out, section, static_cast<uint32_t>(out.size() - section));
  return out;
}

// Returns without notice on a bad header or value; anything read before the failure stays in
// props.
void DecodeSummaryInformation(const std::vector<uint8_t>& s, SummaryProperties& props) {
  if (s.size() < kHeaderSize) return;
  uint16_t order = 0, format = 0;
  Get16(s, 0, order);
  Get16(s, 2, format);
  if (order != 0xFFFE || format != 0) return;
  // Only the first four bytes of the id are compared, at the class id and section id positions the
  // encoder fills.
  if (std::memcmp(&s[8], kFmtId, 4) != 0 || std::memcmp(&s[28], kFmtId, 4) != 0) return;
  uint32_t section = 0;
  Get32(s, 44, section);
  // With the head inside the stream, the count and the ten pairs read below need no further bound
  // check.
  if (static_cast<uint64_t>(section) + kSectionHead > s.size()) return;
  uint32_t count = 0;
  Get32(s, section + 4, count);
  // The texts as stored; each takes its original when one follows whose
  // stored form it is.
  std::string* texts[] = {&props.title, &props.subject, &props.author, &props.keywords};
  std::string stored[4];
  bool read[4] = {};
  // An original replaces its text only if that text was read and converting the original back to
  // Windows-1252 gives exactly the stored bytes. Otherwise the stored text was changed without its
  // copy, and the stored text wins.
  auto apply = [&](const std::vector<std::pair<uint32_t, std::string>>& originals) {
    for (const auto& o : originals)
      if (o.first >= 2 && o.first <= 5 && read[o.first - 2] && utf8::ToAnsi(o.second) == stored[o.first - 2])
        *texts[o.first - 2] = o.second;
  };
  // Pairs beyond the tenth are left to the originals loop below.
  const uint32_t n = std::min(count, kPropertyCount);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t id = 0, offset = 0, type = 0;
    Get32(s, section + 8 + i * 8, id);
    Get32(s, section + 12 + i * 8, offset);
    const uint64_t at = static_cast<uint64_t>(section) + offset;
    if (id == 2 || id == 3 || id == 4 || id == 5 || id == 9) {
      uint32_t len = 0;
      if (!Get32(s, at, type) || type != kVtLpstr || !Get32(s, at + 4, len)) return;
      // strnlen then stops at the first NUL inside the counted bytes, which drops the padding.
      if (len >= kMaxTextCount || at + 8 + len > s.size()) return;
      const char* begin = reinterpret_cast<const char*>(&s[at + 8]);
      std::string text(begin, strnlen(begin, len));
      if (id != 9) {
        stored[id - 2] = text;
        read[id - 2] = true;
        *texts[id - 2] = utf8::FromAnsi(text);
      } else {
        // A revision that is not a number reads as 0.
        props.revision = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
      }
    } else if (id == 12) {
      if (!Get32(s, at, type) || type != kVtFiletime || at + 12 > s.size()) return;
      uint64_t t = 0;
      // Builds the little-endian 64-bit time from the eight bytes after the type.
      for (int k = 7; k >= 0; --k) t = (t << 8) | s[at + 4 + k];
      // Keeping the read time lets every later save carry the true creation time.
      if (t != 0) {
        props.create_time = t;
        props.create_time_flag = 1;
      }
    }
  }
  // The originals after the ten; a damaged one is passed over.
  std::vector<std::pair<uint32_t, std::string>> originals;
  // The whole pair table, up to the 32nd entry, must lie inside the stream before any pair past
  // the tenth is read.
  if (static_cast<uint64_t>(section) + 8 + static_cast<uint64_t>(std::min(count, kMaxProperties)) * 8 <= s.size())
    for (uint32_t i = kPropertyCount; i < std::min(count, kMaxProperties); ++i) {
      uint32_t id = 0, offset = 0, type = 0, chars = 0;
      Get32(s, section + 8 + i * 8, id);
      Get32(s, section + 12 + i * 8, offset);
      const uint64_t at = static_cast<uint64_t>(section) + offset;
      if (id < kOriginalId + 2 || id > kOriginalId + 5) continue;
      if (!Get32(s, at, type) || type != kVtLpwstr || !Get32(s, at + 4, chars)) continue;
      // chars includes the terminator, so chars - 1 units are read; a count of zero or above 2048
      // is skipped.
      if (chars == 0 || chars > 2 * kMaxTextCount || at + 8 + uint64_t(chars) * 2 > s.size()) continue;
      std::u16string wide;
      for (uint32_t k = 0; k + 1 < chars; ++k) wide.push_back(static_cast<char16_t>(GetU16(&s[at + 8 + k * 2])));
      originals.emplace_back(id - kOriginalId, utf8::FromUtf16(wide));
    }
  apply(originals);
}
