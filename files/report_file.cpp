#include "files/report_file.h"

#include "files/report_io.h"
#include "files/report_stream.h"
#include "foundation/byte_order.h"
#include "platform/ole/compound_file.h"
#include "platform/win/fileio.h"
#include "platform/win/resources.h"

#include <cstring>

namespace {

// The file a stored or typed name stands for on this disk: the existing file
// however its case differs, else the name with Linux separators.
std::string DiskPath(const char* path) {
  const std::string native = NativePath(path != nullptr ? path : "");
  const std::string found = ResolveExistingPath(native);
  return found.empty() ? native : found;
}

}  // namespace

int CKmRepIO::OpenReportFile(const char* path) {
  vt_ole::Storage root;
  std::string why;
  // The file is read whole and checked before the document is touched, so a
  // file that is not a report leaves the open report as it was.
  switch (vt_ole::ReadStorageFile(DiskPath(path), root, &why)) {
    case vt_ole::StorageError::kNone: break;
    case vt_ole::StorageError::kNotCompound: ShowMessage(61301, path); return kRepIoNotReport;
    case vt_ole::StorageError::kNotFound: ShowMessage(61300, path); return kRepIoNoFile;
    default: ShowMessage(61302, path); return kRepIoDamaged;
  }
  if (root.FindStream("Contents") == nullptr) {
    ShowMessage(61301, path);
    return kRepIoNotReport;
  }
  SetReportLocation(path != nullptr ? path : "");
  const int rc = Load(root);
  if (rc != kRepIoOk) {
    // Whatever the reader left is not the file's report: the file must not
    // be saved over with it.
    m_strFailedPath = path;
  }
  return rc;
}

int CKmRepIO::SaveReportFile(const char* path) {
  if (RefusesToSaveOver(path, nullptr)) {
    ShowMessage(61304, path);
    return kRepIoRefused;
  }
  const CKmSummaryInfo before = m_summary;
  SetReportLocation(path != nullptr ? path : "");
  vt_ole::Storage root;
  // A writer that fails has said why.
  const int rc = WriteReport(root);
  if (rc != kRepIoOk) return rc;
  std::string why;
  if (vt_ole::WriteStorageFile(DiskPath(path), root, &why) != vt_ole::StorageError::kNone) {
    // The old file is untouched; so is what the next save will write.
    m_summary = before;
    m_stream.saved = 0;
    ShowMessage(61303, path, why.c_str());
    return kRepIoWriteFailed;
  }
  return kRepIoOk;
}

bool ReadReportFileInfo(const char* path, std::string* dataSource, std::string* connectUser, std::string* driver) {
  if (path == nullptr || dataSource == nullptr) return false;
  const std::string file = DiskPath(path);
  if (!vt_ole::IsStorageFile(file)) return false;
  dataSource->clear();
  vt_ole::Storage root;
  if (vt_ole::ReadStorageFile(file, root) != vt_ole::StorageError::kNone) return false;
  const vt_ole::Stream* contents = root.FindStream("Contents");
  if (contents == nullptr) return false;
  if (connectUser) connectUser->clear();
  if (driver) driver->clear();

  // Records are read with the originals of their texts, as the reader reads them.
  MemoryRecordSource source(contents->data.data(), contents->data.size(), StreamMode::Storage);
  RecordCursor records(source);
  uint8_t payload[kRecordBufferSize];
  uint16_t type = 0;
  size_t length = 0;
  if (!records.Next(&type, &length) || type != rec::Header || !records.Skip(length)) return false;
  while (records.Next(&type, &length)) {
    if (type == rec::End || type == rec::MasterRelativePath || type == rec::MasterPath) break;
    const bool wanted = type == rec::ConnectUser || type == rec::Driver || type == rec::TableName ||
                        type == rec::DataSourceEntry;
    if (!wanted || length > sizeof payload) {
      if (!records.Skip(length)) break;
      continue;
    }
    if (!records.Read(payload, length)) break;
    StoredTexts texts;
    records.ReadOriginals(type, texts);
    PayloadParser r(payload, length, StreamMode::Storage, &texts);
    if (type == rec::ConnectUser && length != 0 && connectUser) *connectUser = r.Rest();
    else if (type == rec::Driver && length != 0 && driver) *driver = r.Rest();
    else if (type == rec::TableName || type == rec::DataSourceEntry) {
      *dataSource = length == 0 ? LoadResString(61311) : r.Rest();
      break;
    }
  }
  return !dataSource->empty();
}
