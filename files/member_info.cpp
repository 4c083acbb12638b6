#include "files/member_info.h"

#include "files/report_stream.h"
#include "foundation/heap_strings.h"
#include "foundation/library_file.h"
#include "platform/text/utf8_text.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kDataSourceCharacters = 31;

// The payload of the record the cursor stands on, and the originals after
// it; false when it cannot be read or is longer than a record may be.
bool ReadWithOriginals(RecordCursor& records, uint16_t word, size_t length, std::vector<uint8_t>* data,
                       StoredTexts* texts) {
  if (length > kRecordBufferSize) return false;
  data->resize(length);
  if (!records.Read(data->data(), length)) return false;
  records.ReadOriginals(word, *texts);
  return true;
}

}  // namespace

std::string ReadMemberDataSourceName(LibraryFile& engine, LibFileControlBlock* library, DWORD firstRecord) {
  engine.LibRewind(library, firstRecord);
  LibraryRecordSource source(engine, library);
  RecordCursor records(source);
  std::vector<uint8_t> data;
  // Records of any length are passed over; a member that never names its
  // source ends at its end record (or where its chain breaks off).
  for (int n = 0; n < 100000; ++n) {
    uint16_t type = 0;
    size_t length = 0;
    if (!records.Next(&type, &length)) return std::string();
    if (n == 0 && type != rec::Header) return std::string();
    if (type == rec::End) return std::string();
    if (type != rec::TableName && type != rec::DataSourceEntry) {
      if (!records.Skip(length)) return std::string();
      continue;
    }
    StoredTexts texts;
    if (!ReadWithOriginals(records, type, length, &data, &texts)) return std::string();
    PayloadParser r(data.data(), data.size(), StreamMode::Library, &texts);
    const std::string name = type == rec::TableName ? r.Rest() : r.Counted();
    return r.Ok() ? PayloadParser::Cut(name, kDataSourceCharacters) : std::string();
  }
  return std::string();
}

int ReadLibraryReportInfo(LibraryFile* engine, LibFileControlBlock* library, LibMember* list) {
  std::vector<uint8_t> data;
  auto noMemory = [&]() {
    engine->LibSetLastError(LIBERR_NO_MEMORY);
    return 1;
  };
  for (LibMember* member = list; member != nullptr; member = member->next) {
    engine->LibRewind(library, member->firstRecord);
    LibraryRecordSource source(*engine, library);
    RecordCursor records(source);
    uint16_t type = 0;
    size_t length = 0;
    StoredTexts none;
    const bool header = records.Next(&type, &length) && type == rec::Header && length >= 9 &&
                        ReadWithOriginals(records, type, length, &data, &none);
    // u32 year, month, day, a zero, hour, minute, second, then the user text.
    const std::string user =
        header ? LoadStoredText(std::string(reinterpret_cast<const char*>(data.data()) + 9,
                                            strnlen(reinterpret_cast<const char*>(data.data()) + 9, data.size() - 9)))
               : std::string();
    auto* info = static_cast<uint8_t*>(HeapAllocZero(0, static_cast<DWORD>(10 + user.size() + 1)));
    if (info == nullptr) return noMemory();
    HeapFreeBlock(member->reportInfo);
    member->reportInfo = info;
    if (!header) {
      info[0] = info[1] = info[2] = info[3] = 0xFF;
      continue;
    }
    const uint32_t year = static_cast<uint32_t>(data[2] | (data[3] << 8));
    for (int i = 0; i < 4; ++i) info[i] = static_cast<uint8_t>(year >> (8 * i));
    info[4] = data[4];
    info[5] = data[5];
    info[7] = data[6];
    info[8] = data[7];
    info[9] = data[8];
    std::memcpy(info + 10, user.data(), user.size());

    // The comments, then the member's own name when the directory lost some of it.
    if (!records.Next(&type, &length)) continue;
    if (type == rec::Comments) {
      StoredTexts texts;
      if (!ReadWithOriginals(records, type, length, &data, &texts)) continue;
      PayloadParser r(data.data(), data.size(), StreamMode::Library, &texts);
      const std::string comments = r.TextNul();
      if (r.Ok() && !comments.empty()) {
        auto* text = static_cast<char*>(HeapAllocZero(0, static_cast<DWORD>(comments.size() + 1)));
        if (text == nullptr) return noMemory();
        std::memcpy(text, comments.c_str(), comments.size() + 1);
        HeapFreeBlock(member->comments);
        member->comments = text;
      }
      if (!records.Next(&type, &length)) continue;
    }
    if (type != rec::MemberName || length > kLibMaxNameBytes) continue;
    data.resize(length);
    if (records.Read(data.data(), length)) {
      const std::string name(reinterpret_cast<const char*>(data.data()), length);
      // Only the name this entry holds in its stored form: a copy under
      // another name keeps the directory's.
      if (name.find('\0') == std::string::npos && utf8::ToAnsi(name) == utf8::ToAnsi(member->name))
        std::memcpy(member->name, name.c_str(), name.size() + 1);
    }
  }
  engine->LibSetLastError(0);
  return 0;
}
