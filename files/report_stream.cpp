// Framing, sinks and sources, and the bounds-checked payload builder and
// parser of the report record stream.
#include "files/report_stream.h"

#include <algorithm>
#include <cstring>

#include "core/composite.h"
#include "foundation/doc_base.h"
#include "foundation/heap_strings.h"
#include "foundation/message_dialog.h"
#include "foundation/settings.h"
#include "platform/text/utf8_text.h"
#include "platform/win/profile.h"

// Returns true for exactly seven type codes; every other code, unknown ones included, counts as
// bound by kRecordBufferSize. SqlStatement is also in the string list below.
bool IsLongRecordType(uint16_t n) {
  switch (n) {
    case rec::FilterCode: case rec::SqlStatement: case rec::OldLong92: case rec::ExportDefinition:
    case rec::WideFilterCode: case rec::HtmlOptions: case rec::Chart:
      return true;
    default:
      return false;
  }
}

// Ten codes are string records; SqlStatement is the one code that is both a string record and a
// long record.
bool IsStringRecordType(uint16_t n) {
  switch (n) {
    case rec::MasterAlias: case rec::TextB: case rec::TextC: case rec::MasterRelativePath:
    case rec::MasterPath: case rec::SqlStatement: case rec::TableName: case rec::DatabaseName:
    case rec::ConnectUser: case rec::Driver:
      return true;
    default:
      return false;
  }
}

bool MemoryRecordSink::Write(const void* data, size_t length) {
  // Checking length against limit first keeps limit - length from wrapping. Example: limit 10, 8
  // bytes held, length 3 gives 8 > 7, so the write fails and nothing is appended.
  if (length > limit || bytes.size() > limit - length) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + length);
  return true;
}

bool LibraryRecordSink::Write(const void* data, size_t length) {
  // A zero-length write succeeds without calling the engine.
  if (length == 0) return true;
  // The engine reports success as 0. The length is narrowed to DWORD.
  return lib_.LibWrite(file_, static_cast<DWORD>(length), data, FALSE, FALSE) == 0;
}

bool LibraryRecordSink::Flush() { return lib_.LibWrite(file_, 0, nullptr, TRUE, FALSE) == 0; }

bool MemoryRecordSource::Read(void* data, size_t length) {
  // pos_ never passes size_, so size_ - pos_ cannot wrap. A short read moves to the end, so every
  // later nonzero read fails too. Example: size 10, pos 8, length 4 fails and leaves pos at 10.
  if (length > size_ - pos_) {
    pos_ = size_;
    return false;
  }
  // A zero-length read skips memcpy, so data may be null.
  if (length != 0) std::memcpy(data, data_ + pos_, length);
  pos_ += length;
  return true;
}

bool LibraryRecordSource::Read(void* data, size_t length) {
  if (length == 0) return true;
  if (lib_.LibRead(file_, static_cast<DWORD>(length), data) == 0) return true;
  // The engine's code is kept for PendingLibraryError. A later successful read does not clear it.
  error_ = lib_.LibLastError();
  return false;
}

unsigned LibraryRecordSource::PendingLibraryError() const {
  // The end of the member's chain is a short stream, not a library fault.
  return error_ == LIBERR_CHAIN_END ? 0 : error_;
}

// ---- PayloadBuilder
void PayloadBuilder::U8(uint32_t v) { data_.push_back(static_cast<uint8_t>(v)); }
// Little-endian, low byte first: 0x1234 is written as 34 12.
void PayloadBuilder::U16(uint32_t v) {
  U8(v & 0xFF);
  U8((v >> 8) & 0xFF);
}
// 0x11223344 is written as 44 33 22 11.
void PayloadBuilder::U32(uint32_t v) {
  U16(v & 0xFFFF);
  U16(v >> 16);
}
void PayloadBuilder::Narrow8(uint32_t v) {
  // The truncated value is still written: Narrow8(300) sets the overflow flag and writes 44 (300 &
  // 0xFF).
  if (v > 0xFF) *overflow_ = 1;
  U8(v);
}
void PayloadBuilder::Narrow16(uint32_t v) {
  if (v > 0xFFFF) *overflow_ = 1;
  U16(v);
}
void PayloadBuilder::NarrowSigned16(int32_t v) {
  // A negative value is written as its low 16 bits: -1 gives FF FF and sets the overflow flag.
  if (v < 0 || v > 0xFFFF) *overflow_ = 1;
  U16(static_cast<uint32_t>(v));
}
void PayloadBuilder::Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  // An empty run inserts nothing, so p may then be null.
  if (n != 0) data_.insert(data_.end(), b, b + n);
}
void PayloadBuilder::TextNul(const char* s) {
  RawText(s);
  U8(0);
}
void PayloadBuilder::RawText(const char* s) {
  // The text passes through Store first, so the bytes written are its stored form and texts_ keeps
  // whatever original that form loses.
  const std::string stored = Store(s);
  Bytes(stored.data(), stored.size());
}
void PayloadBuilder::Counted(const char* s) {
  // The wide form has no count byte: the NUL ends the text.
  if (Wide()) {
    TextNul(s);
    return;
  }
  const std::string stored = Store(s);
  size_t n = stored.size();
  // The narrow form's one count byte holds at most 255. A 300-byte stored text writes FF, then its
  // first 255 bytes, and sets the overflow flag.
  if (n > 0xFF) {
    *overflow_ = 1;
    n = 0xFF;
  }
  U8(static_cast<uint32_t>(n));
  Bytes(stored.data(), n);
}
void PayloadBuilder::Plain(const char* s) {
  if (Wide())
    TextNul(s);
  else
    RawText(s);
}

// ---- PayloadParser
bool PayloadParser::Take(size_t n) {
  // Take only checks and never advances. Failure is sticky: once ok_ is false, every later read
  // returns 0 or empty. Comparing n with n_ - pos_ cannot wrap because pos_ stays within n_.
  if (!ok_ || n > n_ - pos_) {
    ok_ = false;
    return false;
  }
  return true;
}
uint32_t PayloadParser::U8() {
  if (!Take(1)) return 0;
  return p_[pos_++];
}
uint32_t PayloadParser::U16() {
  if (!Take(2)) return 0;
  uint32_t v = p_[pos_] | (uint32_t(p_[pos_ + 1]) << 8);
  pos_ += 2;
  return v;
}
uint32_t PayloadParser::U32() {
  if (!Take(4)) return 0;
  uint32_t v = p_[pos_] | (uint32_t(p_[pos_ + 1]) << 8) | (uint32_t(p_[pos_ + 2]) << 16) |
               (uint32_t(p_[pos_ + 3]) << 24);
  pos_ += 4;
  return v;
}
std::string PayloadParser::TextNul() {
  // An empty record has no bytes at all (and may have no buffer): no text.
  if (!ok_ || pos_ >= n_) {
    ok_ = false;
    return {};
  }
  // The NUL is searched for only within the rest of the record. A wide text without one fails the
  // parser rather than reading past the record.
  const void* z = std::memchr(p_ + pos_, 0, n_ - pos_);
  if (z == nullptr) {
    ok_ = false;
    return {};
  }
  size_t len = static_cast<const uint8_t*>(z) - (p_ + pos_);
  std::string s(reinterpret_cast<const char*>(p_ + pos_), len);
  // The position moves past the NUL as well: "AB\0" advances it by 3.
  pos_ += len + 1;
  return Load(std::move(s));
}
std::string PayloadParser::Counted() {
  if (Wide()) return TextNul();
  // If U8 failed it returns 0, and Take(0) then fails too because ok_ is already false, so no
  // bytes are copied.
  size_t n = U8();
  if (!Take(n)) return {};
  std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
  pos_ += n;
  return Load(std::move(s));
}
std::string PayloadParser::Plain() {
  if (Wide()) return TextNul();
  // In the narrow form the text is not terminated and runs to the end of the record.
  return Rest();
}
std::string PayloadParser::Rest() {
  if (!ok_) return {};
  // Rest consumes the whole remainder even when a NUL cuts the text shorter.
  std::string s(reinterpret_cast<const char*>(p_ + pos_), n_ - pos_);
  pos_ = n_;
  // A text never holds a NUL; one inside ends it.
  size_t z = s.find('\0');
  if (z != std::string::npos) s.resize(z);
  return Load(std::move(s));
}
std::string PayloadParser::Cut(std::string text, size_t n) {
  // Keeps the bytes of the first n characters, as utf8::ByteOffset measures them.
  text.resize(utf8::ByteOffset(text, n));
  return text;
}
std::vector<uint8_t> PayloadParser::RestBytes() {
  if (!ok_) return {};
  std::vector<uint8_t> v(p_ + pos_, p_ + n_);
  pos_ = n_;
  return v;
}
void PayloadParser::Skip(size_t n) {
  // Skipping past the end fails the parser and leaves the position unchanged.
  if (Take(n)) pos_ += n;
}

// ---- State
void RecordStreamState::ResetForRead() {
  // Only reader fields are reset. The writer fields, reading, connect, the picture folders and
  // reportPath keep their values.
  version = 0;
  tableDeclined = false;
  headerByte1 = 0;
  result = 0;
  unknownCount = 0;
  dateTimeAnswer = 0xFFFFFFFFu;
  storedDateTimeAnswer = 0xFFFFFFFFu;
  fontAtoms.clear();
  fontsApplied = false;
  storedMarker = 183;
  secondOutputMode = 0;
  printOption2 = printOption3 = 0;
  // A read starts with olderUnits at 1, unlike the field's initial 0.
  olderUnits = 1;
  modifiedByLoading = false;
  sawLayoutUnits = false;
  // keepOverride keeps a source for one read only: it is cleared below, so the next reset drops
  // the source.
  if (!keepOverride) overrideSource.clear();
  keepOverride = false;
  // hooks survives the reset, so hooks installed by the caller stay in force across reads.
  StreamHooks* keepHooks = hooks;
  settings = ReportSettings();  // no statement or source of an earlier report stays
  hooks = keepHooks;
}

void RecordStreamState::NoteUnknownType(uint16_t word) {
  // Types are kept without duplicates, up to kMaxUnknownTypes (50). Further distinct types are
  // dropped.
  for (int i = 0; i < unknownCount; ++i)
    if (unknownTypes[i] == word) return;
  if (unknownCount < kMaxUnknownTypes) unknownTypes[unknownCount++] = word;
}

// ---- Framing
static int PutFrame(RecordStreamState& st, RecordSink& sink, uint32_t type, size_t length) {
  // In library mode an oversized type or length only sets the overflow flag, and the header keeps
  // its low 16 bits: length 70000 is stored as 4464. In storage mode the record is refused. Only
  // the first refusal's message is kept, and & 0x3FFF removes bits 14 and 15 from the type it
  // names.
  if (type > 0xFFFF || length > 0xFFFF) {
    if (sink.Mode() == StreamMode::Library) {
      st.overflow = 1;
    } else {
      if (st.writeError.empty()) st.writeError = "record " + std::to_string(type & 0x3FFF) + " too long";
      return 1;
    }
  }
  uint8_t h[4] = {static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                  static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  return sink.Write(h, 4) ? 0 : 1;
}

// When the header fails, no payload is written.
int yxput(RecordStreamState& st, RecordSink& sink, uint32_t type, size_t length, const void* data) {
  if (PutFrame(st, sink, type, length) != 0) return 1;
  return sink.Write(data, length) ? 0 : 1;
}

int yxMultiPut(RecordStreamState& st, RecordSink& sink, uint32_t type, const PayloadPiece* pieces) {
  size_t total = 0;
  // A piece with length 0 ends the list, so it cannot stand in the middle. The total is summed
  // first because the header, which carries it, precedes the payload.
  for (const PayloadPiece* p = pieces; p->length != 0; ++p) total += p->length;
  if (PutFrame(st, sink, type, total) != 0) return 1;
  for (const PayloadPiece* p = pieces; p->length != 0; ++p)
    if (!sink.Write(p->data, p->length)) return 1;
  return 0;
}

int PutOriginals(RecordStreamState& st, RecordSink& sink, uint16_t word, const StoredTexts& texts) {
  for (const StoredTexts::Original& o : texts.Originals()) {
    std::string_view rest = o.text;
    // Each piece ends between characters, so every piece reads on its own.
    do {
      // utf8::FitBytes picks the bytes that fit without splitting a character. A zero result falls
      // back to a plain byte cut. Example: a 1500-byte ASCII original goes out as pieces of 696,
      // 696 and 108 bytes. An empty original still writes one record holding only the 4-byte head.
      size_t n = utf8::FitBytes(rest, kOriginalPiece);
      if (n == 0) n = std::min(rest.size(), kOriginalPiece);
      uint8_t head[kOriginalHead] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                     static_cast<uint8_t>(o.ordinal), static_cast<uint8_t>(o.ordinal >> 8)};
      const PayloadPiece pieces[] = {{sizeof head, head}, {n, rest.data()}, {0, nullptr}};
      if (yxMultiPut(st, sink, rec::TextOriginal, pieces) != 0) return 1;
      rest.remove_prefix(n);
    } while (!rest.empty());
  }
  return 0;
}

// ---- Reading records with their originals
bool RecordCursor::Next(uint16_t* word, size_t* length) {
  if (failed_) return false;
  // held_ means ReadOriginals already read this frame ahead, so no read is made.
  if (!held_ && !src_.Read(frame_, sizeof frame_)) return false;
  held_ = false;
  uint16_t w = static_cast<uint16_t>(frame_[0] | (frame_[1] << 8));
  // Only storage-mode reads clear bit 14. Bit 15 is kept in both modes.
  if (src_.Mode() == StreamMode::Storage) w &= static_cast<uint16_t>(~kStringRecordFlag);
  *word = w;
  *length = static_cast<size_t>(frame_[2] | (frame_[3] << 8));
  return true;
}

bool RecordCursor::Read(void* data, size_t length) { return length == 0 || src_.Read(data, length); }

bool RecordCursor::Skip(size_t length) {
  // Sources only read forward, so skipping reads through a 256-byte buffer: 600 bytes are read as
  // 256, 256 and 88.
  uint8_t chunk[256];
  for (size_t left = length; left > 0;) {
    const size_t take = std::min(left, sizeof chunk);
    if (!src_.Read(chunk, take)) return false;
    left -= take;
  }
  return true;
}

void RecordCursor::ReadOriginals(uint16_t word, StoredTexts& texts) {
  uint8_t payload[kRecordBufferSize];
  for (;;) {
    uint16_t next = 0;
    size_t n = 0;
    if (!Next(&next, &n)) {
      failed_ = true;  // the stream is short: the next record cannot be read either
      return;
    }
    // The first record that is not TextOriginal is held, so the next call to Next returns its
    // frame.
    if (next != rec::TextOriginal) {
      held_ = true;
      return;
    }
    // An original longer than a record may be is passed over, as one naming
    // no text of this record is: the stored form is read instead.
    if (n > sizeof payload ? !Skip(n) : !Read(payload, n)) {
      failed_ = true;
      return;
    }
    // A record shorter than the 4-byte head, or one that was skipped for its size, adds no
    // original.
    if (n < kOriginalHead || n > sizeof payload) continue;
    const uint16_t of = static_cast<uint16_t>(payload[0] | (payload[1] << 8));
    const uint16_t ordinal = static_cast<uint16_t>(payload[2] | (payload[3] << 8));
    if (of != word) continue;
    texts.AddOriginal(ordinal, std::string_view(reinterpret_cast<const char*>(payload + kOriginalHead), n - kOriginalHead));
  }
}

// ---- Hooks
void StreamHooks::ShowError(KmDocBase& doc, const std::string& text) {
  std::string f;
  // Every % is doubled before the text is passed on: "50%" becomes "50%%".
  for (char c : text) f += c == '%' ? std::string("%%") : std::string(1, c);
  doc.ErrorBox(f.c_str());
}
void StreamHooks::ShowWarning(KmDocBase& doc, const std::string& text) {
  std::string f;
  for (char c : text) f += c == '%' ? std::string("%%") : std::string(1, c);
  doc.WarningBox(f.c_str());
}
bool StreamHooks::AskForTextFile(KmDocBase& doc, std::string* path, int code) {
  // Only the name after the last \, / or : is shown: "C:\data\x.txt" shows "x.txt". The default
  // hook always returns false after its warning.
  const size_t slash = path->find_last_of("\\/:");
  const std::string reason = doc.m_pModel != nullptr ? doc.m_pModel->GetEngineErrorText(code) : "";
  ShowWarning(doc, reason + ": " + (slash == std::string::npos ? *path : path->substr(slash + 1)));
  return false;
}
bool StreamHooks::AskConvertDateTime(KmDocBase& doc) {
  // Only a Yes answer converts.
  return doc.ShowMessageDialog(doc.GetOwnerWindow(), GetResString(3334, 0), doc.GetAppCaption(), kMsgYesNo) == IDYES;
}
int StreamHooks::DateTimeCompatibility(KmDocBase& /*doc*/) {
  // Reads the Database section's DatetimeCompatibility value from the settings INI file, giving 1
  // when the value is absent.
  return static_cast<int>(GetPrivateProfileIntA("Database", "DatetimeCompatibility", 1, SettingsIniPath().c_str()));
}
StreamHooks& HooksOf(RecordStreamState& st) {
  // States without their own hooks share this one default instance.
  static StreamHooks defaults;
  return st.hooks != nullptr ? *st.hooks : defaults;
}
