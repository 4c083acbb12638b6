/*
 * Checks the encoder and decoder of the summary-information property stream. It covers the byte
 * layout EncodeSummaryInformation writes and the revision and creation time it carries across
 * saves. It also covers how DecodeSummaryInformation stops at a bad value or a short stream, the
 * second Unicode copy kept for texts outside Windows-1252, and whether python's olefile reads the
 * written stream. The helpers read and overwrite little-endian 32-bit words at byte offsets, so a
 * test can corrupt one field of an encoded stream and decode it again.
 */
#include "files/summary_info.h"
#include "platform/ole/compound_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace {

// Reads a little-endian 32-bit word; the top byte is widened to uint32_t before the 24-bit shift
// so it cannot land in int's sign bit. There is no bounds check: at + 3 must lie inside s.
uint32_t U32(const std::vector<uint8_t>& s, size_t at) {
  return s[at] | (s[at + 1] << 8) | (s[at + 2] << 16) | (static_cast<uint32_t>(s[at + 3]) << 24);
}

// Writes v little-endian, lowest byte first, over the four bytes starting at at, with no bounds
// check.
void Patch32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Offset of property i's value in the stream.
size_t ValueAt(const std::vector<uint8_t>& s, int i) { return 48 + U32(s, 48 + 12 + 8 * i); }

// Comments stay empty, which the layout test relies on for property 4; revision and create_time
// keep their defaults.
SummaryProperties Sample() {
  SummaryProperties p;
  p.title = "abc";
  p.subject = "abcd";
  p.author = "Ann";
  p.keywords = "sales";
  p.last_author = "la";
  return p;
}

}  // namespace

TEST(SummaryInfo, LayoutOfTheWrittenStream) {
  SummaryProperties p = Sample();
  std::vector<uint8_t> s = EncodeSummaryInformation(p, 0x01D0000000000000ull);
  // Header offsets checked below: the byte-order mark at 0, the section count at 24, the section
  // offset 48 at 44, then at 48 the section size (stream length minus 48) followed by the property
  // count.
  ASSERT_GE(s.size(), 136u);
  EXPECT_EQ(s[0], 0xFE);
  EXPECT_EQ(s[1], 0xFF);
  EXPECT_EQ(U32(s, 24), 1u);
  EXPECT_EQ(U32(s, 44), 48u);
  EXPECT_EQ(U32(s, 48), s.size() - 48);
  EXPECT_EQ(U32(s, 52), 10u);
  const uint32_t ids[10] = {2, 3, 4, 5, 6, 8, 9, 12, 13, 18};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(U32(s, 56 + 8 * i), ids[i]);
  // The first value follows the 8-byte section header and ten 8-byte id/offset pairs: 8 + 80 = 88.
  EXPECT_EQ(U32(s, 60), 88u);
  EXPECT_EQ(U32(s, ValueAt(s, 0) + 4), 4u);  // "abc": characters and a NUL
  EXPECT_EQ(U32(s, ValueAt(s, 1) + 4), 8u);  // "abcd": padded to the next 4
  EXPECT_EQ(U32(s, ValueAt(s, 4) + 4), 0u);  // empty comments: no bytes
  // An empty text still takes 8 bytes, its type word and zero count, before the next value starts.
  EXPECT_EQ(ValueAt(s, 5), ValueAt(s, 4) + 8);
  // Property 7 has id 12, the creation time; its type word is 64, the FILETIME type of OLE
  // property sets.
  EXPECT_EQ(U32(s, ValueAt(s, 7)), 64u);
  // Encoding updates p in place: revision goes from its default to 1 and the passed time becomes
  // create_time.
  EXPECT_EQ(p.revision, 1u);
  EXPECT_EQ(p.create_time, 0x01D0000000000000ull);
}

TEST(SummaryInfo, RevisionAndCreationTimeCarryAcrossSaves) {
  SummaryProperties first = Sample();
  first.revision = 4;
  // Revision 4 is written as 5.
  std::vector<uint8_t> s = EncodeSummaryInformation(first, 1000);  // revision 5
  SummaryProperties read;
  DecodeSummaryInformation(s, read);
  EXPECT_EQ(read.title, "abc");
  EXPECT_EQ(read.subject, "abcd");
  EXPECT_EQ(read.author, "Ann");
  EXPECT_EQ(read.keywords, "sales");
  EXPECT_EQ(read.revision, 5u);
  EXPECT_EQ(read.create_time, 1000u);
  // The second save raises the revision to 6 but keeps the creation time read back, ignoring the
  // later time passed.
  std::vector<uint8_t> again = EncodeSummaryInformation(read, 2000);
  SummaryProperties second;
  DecodeSummaryInformation(again, second);
  EXPECT_EQ(second.revision, 6u);
  EXPECT_EQ(second.create_time, 1000u);  // kept, not the time of the later save
}

TEST(SummaryInfo, ReadingStopsAtTheFirstFault) {
  SummaryProperties p = Sample();
  std::vector<uint8_t> s = EncodeSummaryInformation(p, 5);
  std::vector<uint8_t> big = s;
  // Author's byte count of 1024 runs past the stream, so decoding ends there: title and subject,
  // read first, survive, while author and keywords stay empty.
  Patch32(big, ValueAt(big, 2) + 4, 1024);  // author's count too large
  SummaryProperties r;
  DecodeSummaryInformation(big, r);
  EXPECT_EQ(r.title, "abc");
  EXPECT_EQ(r.subject, "abcd");
  EXPECT_EQ(r.author, "");
  EXPECT_EQ(r.keywords, "");

  std::vector<uint8_t> many = s;
  // The count now claims 12 properties with only 10 pairs; the test requires keywords to still be
  // read.
  Patch32(many, 52, 12);  // more properties than pairs read
  SummaryProperties m;
  DecodeSummaryInformation(many, m);
  EXPECT_EQ(m.keywords, "sales");

  std::vector<uint8_t> far = s;
  // A section offset beyond the stream yields no properties at all.
  Patch32(far, 44, 0xFFFFFFF0u);  // section beyond the stream
  SummaryProperties f;
  DecodeSummaryInformation(far, f);
  EXPECT_EQ(f.title, "");
}

TEST(SummaryInfo, TruncatedAndOverlongInputIsSafe) {
  SummaryProperties p = Sample();
  // 5000 characters exceed kSummaryMaxText, so the encoder writes a cut title.
  p.title = std::string(5000, 'T');
  std::vector<uint8_t> s = EncodeSummaryInformation(p, 5);
  SummaryProperties r;
  DecodeSummaryInformation(s, r);
  EXPECT_EQ(r.title, std::string(kSummaryMaxText, 'T'));  // what is written is read back
  // Every third prefix of the stream is decoded with no expectation; the loop checks only that
  // each call returns.
  for (size_t n = 0; n < s.size(); n += 3) {
    SummaryProperties t;
    DecodeSummaryInformation(std::vector<uint8_t>(s.begin(), s.begin() + static_cast<long>(n)), t);
  }
}

// Texts Windows-1252 cannot hold: the ten properties keep that page's form
// (what older readers show), and the originals follow as Unicode texts.
TEST(SummaryInfo, TextsOutsideWindows1252KeepEveryCharacter) {
  SummaryProperties p = Sample();
  p.title = "\xC5\x81\xC3\xB3\x64\xC5\xBA \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x98\x80";  // Łódź 東京 😀
  p.author = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";                                   // Иван
  p.keywords = "caf\xC3\xA9";                                                           // fits
  std::string longJapanese;
  for (int i = 0; i < 1100; ++i) longJapanese += "\xE6\x9D\xB1";
  p.subject = longJapanese;
  const std::vector<uint8_t> s = EncodeSummaryInformation(p, 5);
  // Thirteen properties: the ten plus Unicode copies of title, subject and author; keywords fits
  // the page and gets no copy.
  EXPECT_EQ(U32(s, 52), 13u);  // title, subject and author again
  // A text value starts 8 bytes in, after its type word and byte count; characters the page lacks
  // are written as '?'.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s[ValueAt(s, 0) + 8])), "?\xF3" "d? ?? ?");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&s[ValueAt(s, 3) + 8])), "caf\xE9");
  SummaryProperties r;
  DecodeSummaryInformation(s, r);
  EXPECT_EQ(r.title, p.title);
  EXPECT_EQ(r.author, p.author);
  EXPECT_EQ(r.keywords, p.keywords);
  // The subject is cut to kSummaryMaxText characters, each three UTF-8 bytes here.
  EXPECT_EQ(r.subject, longJapanese.substr(0, 3 * kSummaryMaxText));
  // An original whose stored form is another text, or whose count runs past
  // the stream, is passed over.
  std::vector<uint8_t> other = s;
  // Property 10 is the title's Unicode copy. Changing its first character makes it disagree with
  // the page form, so the decoder drops it and converts the page form to UTF-8 instead.
  other[ValueAt(other, 10) + 8] = 'X';  // Ł becomes X, a letter the page holds
  other[ValueAt(other, 10) + 9] = 0;
  std::vector<uint8_t> far = s;
  // Property 12, the author's copy, gets a count past the stream, so author falls back to its page
  // form while the title's copy still applies.
  Patch32(far, ValueAt(far, 12) + 4, 0x7FFFFFF0u);
  SummaryProperties o, f;
  DecodeSummaryInformation(other, o);
  DecodeSummaryInformation(far, f);
  EXPECT_EQ(o.title, "?\xC3\xB3" "d? ?? ?");
  EXPECT_EQ(o.author, p.author);
  EXPECT_EQ(f.author, "????");
  EXPECT_EQ(f.title, p.title);
}

TEST(SummaryInfo, AnIndependentReaderSeesTheProperties) {
  // Skipped rather than failed when python3 or its olefile module is absent.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no python3";
  if (std::system("/usr/bin/python3 -c 'import olefile' 2>/dev/null") != 0) GTEST_SKIP() << "no olefile";
  SummaryProperties p = Sample();
  p.comments = "notes";
  // last_author is stored as '?' characters under id 8 and again as Unicode under id 0x1008, as
  // the script checks.
  p.last_author = "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";  // Иван: stored again as Unicode
  vt_ole::Storage root;
  root.PutStream(kSummaryStreamName, EncodeSummaryInformation(p, CurrentFileTime()));
  root.PutStream("Contents", {1, 0, 17, 0});
  std::string dir = testing::TempDir();
  std::string path = dir + "/summary.kmw";
  ASSERT_EQ(vt_ole::WriteStorageFile(path, root), vt_ole::StorageError::kNone);
  std::ofstream(dir + "/summary.py") <<
      "import olefile,sys,datetime\n"
      "o=olefile.OleFileIO(sys.argv[1])\n"
      "p=o.getproperties('\\x05SummaryInformation', convert_time=True)\n"
      "assert sorted(p)==[2,3,4,5,6,8,9,12,13,18,0x1008], sorted(p)\n"
      "assert p[8]==b'?'*4 and p[0x1008].rstrip('\\x00')=='\\u0418\\u0432\\u0430\\u043d', p\n"
      "assert p[2]==b'abc' and p[3]==b'abcd' and p[4]==b'Ann' and p[5]==b'sales', p\n"
      "assert p[6]==b'notes' and p[9]==b'1' and p[18]==b'K&M', p\n"
      "now=datetime.datetime.utcnow()\n"
      "assert abs((p[13]-now).total_seconds())<300, p[13]\n";
  // The script exits 0 only when every assertion holds; the creation time, taken from
  // CurrentFileTime, must lie within 300 seconds of the clock.
  EXPECT_EQ(std::system(("/usr/bin/python3 " + dir + "/summary.py " + path).c_str()), 0);
}
