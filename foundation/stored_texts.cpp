/*
 * Converts between UTF-8 program text and the code-page bytes files store. Characters the page
 * lacks are kept as originals keyed by ordinal. Store and Load each take the next ordinal for
 * every text, lost or not, so writer and reader number texts alike. Originals must be added before
 * Load.
 */
#include "foundation/stored_texts.h"

#include "platform/text/utf8_text.h"

std::string StoredForm(std::string_view text) { return utf8::ToAnsi(text); }

std::string LoadStoredText(std::string_view stored, StoredCodePage page) {
  return page == StoredCodePage::Oem ? utf8::FromOem(stored) : utf8::FromAnsi(stored);
}

std::string StoredTexts::Store(std::string_view text) {
  const uint16_t ordinal = Take();
  size_t lost = 0;
  std::string stored = utf8::ToAnsi(text, &lost);
  // Only a text that lost characters leaves an original.
  if (lost != 0) written_.push_back({ordinal, std::string(text)});
  return stored;
}

void StoredTexts::AddOriginal(uint16_t ordinal, std::string_view piece) {
  // Once dropped, later pieces of that ordinal are ignored.
  if (dropped_.count(ordinal) != 0) return;
  std::string& text = read_[ordinal];
  // An original longer than any text is dropped whole: the stored form is
  // read instead.
  if (text.size() + piece.size() > kMaxOriginal) {
    read_.erase(ordinal);
    dropped_.insert(ordinal);
    return;
  }
  text.append(piece);
}

void StoredTexts::KeepReadOriginals() {
  for (const auto& o : read_) written_.push_back({o.first, o.second});
}

std::string StoredTexts::Load(std::string_view stored, StoredCodePage page) {
  const uint16_t ordinal = Take();
  if (page == StoredCodePage::Ansi) {
    auto it = read_.find(ordinal);
    // Only the ANSI page consults originals, and only one whose ANSI form equals the stored bytes.
    if (it != read_.end() && utf8::ToAnsi(it->second) == stored) return it->second;
  }
  return LoadStoredText(stored, page);
}
