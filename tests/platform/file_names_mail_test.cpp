// File names reach the system byte for byte, as program text (UTF-8) is the
// system's spelling, and are found ignoring case in every script; the mail
// layer's message carries the file whole, as an independent mail parser reads it.
#include "platform/mail/mail.h"
#include "platform/win/file_handles.h"
#include "platform/win/fileio.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The folder and one file have UTF-8 names outside ASCII, and a third name holds the byte 0xE9 on
// its own, which is not UTF-8; listing and reading must use each name's exact bytes.
TEST(FileNamesTest, NamesAreTheSystemsBytesAndIgnoreCaseInEveryScript) {
  char tmpl[] = "/tmp/vt_names_XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string folder = dir + "/\xC5\x81\xC3\xB3" "d\xC5\xBA";  // Łódź
  ASSERT_TRUE(MakeDirectories(folder, 0755));
  ASSERT_TRUE(WriteWholeFile(folder + "/\xE6\x9D\xB1.txt", "data"));  // 東
  EXPECT_TRUE(std::filesystem::exists(folder + "/\xE6\x9D\xB1.txt"));
  // An older name on the disk that is no UTF-8 keeps its bytes.
  ASSERT_TRUE(WriteWholeFile(folder + "/caf\xE9.txt", "old"));
  std::vector<std::string> files, folders;
  ASSERT_TRUE(ListFolder(folder, &files, &folders));
  // The expected list puts the older name first, which is why files[0] below reads back "old".
  EXPECT_EQ(files, (std::vector<std::string>{"caf\xE9.txt", "\xE6\x9D\xB1.txt"}));
  std::string back;
  EXPECT_TRUE(ReadWholeFile(folder + "/" + files[0], back));
  EXPECT_EQ(back, "old");
  // These upper-case bytes differ from the folder's bytes on disk, so the path resolves only by
  // case folding beyond ASCII.
  const std::string upper = dir + "/\xC5\x81\xC3\x93" "D\xC5\xB9";  // ŁÓDŹ
  EXPECT_FALSE(ResolveExistingPath(upper).empty()) << "case is ignored in every script";
  // Both spellings, one with .TXT, must report normal attributes and open for reading; a handle is
  // closed only when one was returned.
  for (const std::string& name : {folder + "/\xE6\x9D\xB1.txt", upper + "/\xE6\x9D\xB1.TXT"}) {
    EXPECT_EQ(FileAttributesOf(name.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) << name;
    const int h = OpenFileForRead(name.c_str());
    EXPECT_GE(h, 0) << name;
    if (h >= 0) CloseFileHandle(h);
  }
  // Deleting through the upper-case spelling must remove the file stored under the lower-case
  // bytes.
  EXPECT_TRUE(DeleteFileA((upper + "/\xE6\x9D\xB1.TXT").c_str()));
  EXPECT_FALSE(std::filesystem::exists(folder + "/\xE6\x9D\xB1.txt"));
  EXPECT_TRUE(DeleteFileA((folder + "/caf\xE9.txt").c_str()));
  std::filesystem::remove_all(dir);
}

TEST(MailTest, TheMessageCarriesTheFileWholeAsAMailReaderSeesIt) {
  if (std::system("python3 -c 'import email' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is missing";
  char tmpl[] = "/tmp/vt_mail_XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  std::string data;
  // (i*7) mod 256 reaches every byte value from 0 to 255, because 7 and 256 share no factor, so
  // any change of bytes in transit shows.
  for (int i = 0; i < 1000; ++i) data += static_cast<char>(i * 7 % 256);
  ASSERT_TRUE(WriteWholeFile(dir + "/r.kmw", data));
  vt_mail::MailMessage m;
  m.to = "a@example.org\r\nBcc: everyone@example.org";  // no header can be slipped in
  m.subject = "Umsatz \xC3\xBC" "ber alles";
  m.body = "See the report.";
  m.attachmentPath = dir + "/r.kmw";
  m.attachmentName = "Sales \"Q4\".kmw";
  std::string text;
  ASSERT_TRUE(vt_mail::BuildMimeMessage(m, &text));
  ASSERT_TRUE(WriteWholeFile(dir + "/mail.eml", text));
  // The script prints To, the decoded Subject, the Bcc list and the attachment's file name, one
  // per line, and writes the decoded payload to out.bin.
  const std::string script =
      "import email,sys\n"
      "from email.header import decode_header, make_header\n"
      "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
      "print(m['To']); print(str(make_header(decode_header(m['Subject']))))\n"
      "print(m.get_all('Bcc'))\n"
      "for p in m.walk():\n"
      "  if p.get_filename():\n"
      "    open(sys.argv[2],'wb').write(p.get_payload(decode=True)); print(p.get_filename())\n";
  std::ofstream(dir + "/read.py") << script;
  const std::string cmd = "python3 '" + dir + "/read.py' '" + dir + "/mail.eml' '" + dir + "/out.bin'";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512] = {};
  std::string out;
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  // Only the first address survives in To, no Bcc header appears (None), the UTF-8 subject decodes
  // whole, and the quotes in the file name come back as underscores.
  EXPECT_EQ(out, "a@example.org\nUmsatz \xC3\xBC" "ber alles\nNone\nSales _Q4_.kmw\n");
  std::string attached;
  ASSERT_TRUE(ReadWholeFile(dir + "/out.bin", attached));
  EXPECT_EQ(attached, data);
  // A copy of the message whose attachment path does not exist must make BuildMimeMessage return
  // false.
  vt_mail::MailMessage missing = m;
  missing.attachmentPath = dir + "/gone.kmw";
  EXPECT_FALSE(vt_mail::BuildMimeMessage(missing, &text));
  std::filesystem::remove_all(dir);
}

}  // namespace
