// Program text is UTF-8, the system's code page here. These routines walk it
// by characters, never by bytes, and are the one place that maps case and
// tells letters (through the toolkit's Unicode tables). A byte that begins no
// well-formed sequence is one character of its own and comes back unchanged
// from every routine here, so no text is ever damaged by being walked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace utf8 {

constexpr size_t kMaxCharBytes = 4;

// A malformed byte b decodes to kRawByteBase + b, and encodes back to b.
constexpr uint32_t kRawByteBase = 0xDC00;
inline bool IsRawByte(uint32_t cp) { return cp >= kRawByteBase + 0x80 && cp <= kRawByteBase + 0xFF; }

// True for a byte that begins a character (not a continuation byte).
inline bool IsCharStart(unsigned char b) { return (b & 0xC0) != 0x80; }

// Bytes of the character at p (p < end): 1 to 4.
size_t CharBytes(const char* p, const char* end);
// The code point at p (p < end), advancing p past its character.
uint32_t Next(const char*& p, const char* end);
// The code point of the character that ends at end (start < end), moving end
// back to its first byte.
uint32_t Prev(const char* start, const char*& end);
// Appends the character; returns its byte count.
size_t Append(std::string& out, uint32_t cp);
// Writes the character into out (room for kMaxCharBytes); returns its byte count.
size_t Encode(uint32_t cp, char* out);

// Number of characters.
size_t CharCount(std::string_view s);
size_t CharCount(const char* s);
// Byte offset just past the first n characters (s.size() when s has fewer).
size_t ByteOffset(std::string_view s, size_t n);
// The longest prefix of at most maxBytes bytes that ends between characters.
size_t FitBytes(std::string_view s, size_t maxBytes);
// The byte offset just past the first maxChars characters, no further than
// maxBytes and never inside a character.
size_t FitChars(std::string_view s, size_t maxChars, size_t maxBytes);
// Byte offset of the first byte of the character that ends at end (a
// malformed byte is a character of its own).
size_t PrevStart(std::string_view s, size_t end);
// Every character cp among the first n bytes becomes the single byte with,
// in place. Returns the new length: a character of several bytes shrinks the
// text, which is then terminated at its new end. UTF-8 never holds one
// character's bytes inside another's, so a byte 0xB7 that ends another
// character is never taken for U+00B7.
size_t ReplaceChar(char* s, size_t n, uint32_t cp, char with);
// True when the text ends with the character cp.
bool EndsWithChar(std::string_view s, uint32_t cp);
// The bytes of s without a character cut short at its end (a buffer that was
// filled up inside one).
size_t CompleteBytes(std::string_view s);
// True when every byte belongs to a well-formed sequence.
bool IsValid(std::string_view s);
// True when s holds only ASCII.
bool IsAscii(std::string_view s);

// Simple (one character to one character) case mapping of the Unicode
// character database, as the system's per-character calls and the
// databases' lower() and upper() map; every script.
uint32_t ToUpper(uint32_t cp);
uint32_t ToLower(uint32_t cp);
uint32_t FoldCase(uint32_t cp);
bool IsAlpha(uint32_t cp);
bool IsUpper(uint32_t cp);
bool IsLower(uint32_t cp);
bool IsDigit(uint32_t cp);
// White space as the C library's isspace sees ASCII, plus the Unicode spaces.
bool IsSpace(uint32_t cp);

// Whole texts, character by character (characters keep their count).
std::string Upper(std::string_view s);
std::string Lower(std::string_view s);
std::string Fold(std::string_view s);

// Windows-1252 bytes, the form of older files, to UTF-8 and back. ToAnsi
// writes '?' for a character that page lacks and counts those in *lost.
std::string FromAnsi(std::string_view s);
std::string ToAnsi(std::string_view s, size_t* lost = nullptr);
// True when every character has a Windows-1252 byte.
bool FitsAnsi(std::string_view s);
// A text from a file or a setting older versions wrote: well-formed UTF-8
// as it stands, else its bytes read as Windows-1252, so nothing an older
// version stored changes meaning.
std::string FromUtf8OrAnsi(std::string_view s);
// The text as well-formed UTF-8 for a reader that takes nothing else (the
// toolkit, a database driver, a mail reader): each byte that begins no
// character becomes the Windows-1252 letter such a byte was in older text.
std::string Wellformed(std::string_view s);

// The OEM code page (850) of older data sources and files, to UTF-8 and
// back. Every OEM byte has its character; ToOem writes '?' for a character
// that page lacks and counts those in *lost.
std::string FromOem(std::string_view s);
std::string ToOem(std::string_view s, size_t* lost = nullptr);

// Compares ignoring case in every script (simple case folding, character by
// character): <0, 0 or >0 by the folded code points.
int CompareNoCase(std::string_view a, std::string_view b);
inline bool EqualNoCase(std::string_view a, std::string_view b) { return CompareNoCase(a, b) == 0; }
// Whether a begins with prefix, ignoring case.
bool StartsWithNoCase(std::string_view a, std::string_view prefix);

// UTF-16 (as stored property sets hold Unicode text) and back; a malformed
// byte becomes U+FFFD, an unpaired surrogate likewise.
std::u16string ToUtf16(std::string_view s);
std::string FromUtf16(std::u16string_view s);

}  // namespace utf8
