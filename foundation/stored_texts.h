// Texts as stored files hold them. Program text is UTF-8; report files,
// library members and kmw.udf keep the Windows-1252 form every reader of
// them knows (the oldest ones OEM 850). A text that page cannot hold is
// stored with "?" for each character it lacks, and its UTF-8 original goes
// beside it, named by the text's ordinal: the n-th text its record (or
// member) holds, counted the same way by writer and reader. A reader that
// knows originals prefers one only when its stored form is exactly the text
// the record holds, so an original never replaces a text it was not made for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

enum class StoredCodePage { Ansi, Oem };

class StoredTexts {
 public:
  struct Original {
    uint16_t ordinal;
    std::string text;
  };
  // Longest original taken back (every stored text is below 64 KB, and a
  // character is at most four bytes).
  static constexpr size_t kMaxOriginal = 4 * 0xFFFF;

  // ---- Writing: the stored form of the next text, noting its original
  // when the page lacks one of its characters.
  std::string Store(std::string_view text);
  const std::vector<Original>& Originals() const { return written_; }

  // ---- Reading: originals as they come (an original may come in pieces,
  // appended in order), then the program text of each stored text in turn.
  void AddOriginal(uint16_t ordinal, std::string_view piece);
  // For bytes written back as they were read: the originals read with them
  // are written again.
  void KeepReadOriginals();
  std::string Load(std::string_view stored, StoredCodePage page = StoredCodePage::Ansi);

  // Texts stored or loaded so far.
  uint16_t Count() const { return next_; }

 private:
  uint16_t Take() { return next_ < 0xFFFF ? next_++ : next_; }
  uint16_t next_ = 0;
  std::vector<Original> written_;
  std::map<uint16_t, std::string> read_;
  std::set<uint16_t> dropped_;  // originals that grew too long: the stored form is read
};

// The program text of a name or text stored alone (no original can follow).
std::string LoadStoredText(std::string_view stored, StoredCodePage page = StoredCodePage::Ansi);
// The stored (Windows-1252) form of a text; lossy where the page lacks a character.
std::string StoredForm(std::string_view text);
