/*
 * Packs a query's name, data source, connect text and SQL into one block, and reads such a block
 * back. Pack writes four KEY=value items, each ended by a NUL, and then inverts every byte. Parse
 * inverts the block in place and picks the items out by key, in any order. FromDropText hands a
 * whole file to Parse. Both clear the fields first and succeed only when all four values come out
 * non-empty.
 */
#include "data/query_desc.h"
#include "platform/text/utf8_text.h"
#include "platform/win/fileio.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {
const char kName[] = "NAME=";
const char kSource[] = "DATA_SOURCE=";
const char kConnect[] = "CONNECT=";
const char kQuery[] = "QUERY=";

bool Starts(const unsigned char* item, size_t len, const char* key) {
  size_t k = std::strlen(key);
  return len >= k && std::memcmp(item, key, k) == 0;
}
}  // namespace

int QueryDesc::Clear() {
  name.clear();
  dataSource.clear();
  query.clear();
  connect.clear();
  return 1;
}

bool QueryDesc::IsComplete() const {
  return !name.empty() && !dataSource.empty() && !query.empty() && !connect.empty();
}

int QueryDesc::GetPackedSize() const {
  if (!IsComplete()) return 0;
  // The four keys take 31 bytes and their NULs take 4, so one zero byte is left over at the end.
  // For example, four one-character values need 40 bytes, of which 39 are written.
  return static_cast<int>(name.size() + dataSource.size() + connect.size() + query.size() + 36);
}

bool QueryDesc::Pack(unsigned char* buffer, size_t size) const {
  int need = GetPackedSize();
  if (need == 0 || !buffer || size < static_cast<size_t>(need)) return false;
  std::memset(buffer, 0, need);
  size_t at = 0;
  auto put = [&](const char* key, const std::string& value) {
    std::memcpy(buffer + at, key, std::strlen(key));
    at += std::strlen(key);
    std::memcpy(buffer + at, value.data(), value.size());
    at += value.size() + 1;  // the NUL is already there
  };
  put(kName, name);
  put(kSource, dataSource);
  put(kConnect, connect);
  put(kQuery, query);
  // Once inverted, the spare zero becomes 0xFF, which Parse turns back into an empty item that
  // ends its loop.
  for (int i = 0; i < need; ++i) buffer[i] = static_cast<unsigned char>(~buffer[i]);
  return true;
}

bool QueryDesc::FromDropText(const char* path) {
  Clear();
  if (!path) return false;
  // A pipe in the file's place is refused, never waited on; no query text
  // comes near the limit.
  std::string data;
  if (!ReadRegularFile(path, kMostFileBytes, data)) return false;
  return Parse(reinterpret_cast<unsigned char*>(&data[0]), data.size());
}

bool QueryDesc::Parse(unsigned char* buffer, size_t size) {
  Clear();
  if (!buffer) return false;
  for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<unsigned char>(~buffer[i]);
  size_t at = 0;
  while (at < size) {
    // An item ends at its NUL or at the end of the block, whichever comes first.
    const unsigned char* item = buffer + at;
    const void* nul = std::memchr(item, 0, size - at);
    size_t len = nul ? static_cast<size_t>(static_cast<const unsigned char*>(nul) - item) : size - at;
    // An empty item ends the walk, so the bytes after it are never read.
    if (len == 0) break;
    // An older program writes its descriptors in Windows-1252.
    auto value = [&](const char* key) {
      size_t k = std::strlen(key);
      return utf8::FromUtf8OrAnsi(std::string_view(reinterpret_cast<const char*>(item) + k, len - k));
    };
    if (Starts(item, len, kName)) name = value(kName);
    else if (Starts(item, len, kSource)) dataSource = value(kSource);
    else if (Starts(item, len, kQuery)) query = value(kQuery);
    else if (Starts(item, len, kConnect)) connect = value(kConnect);
    // This steps past the NUL; with no NUL it passes size and the loop ends. A key given twice
    // keeps its later value, and an unknown key is skipped.
    at += len + 1;
  }
  return IsComplete();
}
