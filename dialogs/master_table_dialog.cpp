/*
 * Runs the DATABASE dialog that chooses, changes or clears a report's master table in slot 0, and
 * for a SQL report replaces that dialog with the SQL Select editor. RunMasterTableDialog builds a
 * MasterTableState on its stack and passes it through WM_INITDIALOG; each handler reads it back
 * from DWLP_USER. The Table button goes through OnTable to the file Open dialog or the table list
 * and leaves a pending path and alias in the state and the controls. OK then either opens the
 * table into an empty slot with OpenReportMaster, or swaps it with ChangeMasterTable, an optional
 * dependency warning and CommitMasterChange; both paths finish with AfterTableChange to bring the
 * document up to date. The replaced flag tells the caller OK changed an existing master.
 */
#include "dialogs/master_table_dialog.h"
#include "export/export_settings.h"

#include "core/composite.h"
#include "core/engine_errors.h"
#include "data/data_access.h"
#include "data/master_joins.h"
#include "data/open_tables.h"
#include "data/replace_table.h"
#include "data/reportview.h"
#include "dialogs/dependency_warning.h"
#include "dialogs/insert_field_dialog.h"
#include "dialogs/report_sources.h"
#include "dialogs/table_list_dialog.h"
#include "engine/doc_upkeep.h"
#include "files/report_io.h"
#include "foundation/doc_base.h"
#include "foundation/heap_strings.h"
#include "foundation/startup.h"
#include "foundation/text_helpers.h"
#include "layout/layout_records.h"
#include "model/field_dependencies.h"
#include "platform/win/dialog.h"
#include "platform/win/fileio.h"
#include "platform/win/wsprintf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

enum : int { kName = 200, kAlias = 201, kTable = 210, kClear = 222, kHelp = 300 };
constexpr UINT kStrInvalidPath = 706;
// Aliases are cut to 8 characters everywhere: the edit limit, the OK buffer and both alias
// builders.
constexpr int kAliasLength = 8;

// Lives on RunMasterTableDialog's stack for as long as the modal dialog runs.
struct MasterTableState {
  KmDocBase* doc = nullptr;
  CKmComposite* m = nullptr;
  DataAccess* data = nullptr;
  std::string path;
  std::string oldAlias;
  bool sqlReport = false;
  // Set when the user picked a new table or a statement; the statement road loops on it.
  bool pending = false;
  // The statement as last typed, offered again when the engine refuses it.
  std::string statement;
  int entryIndex = -1;  // the data source entry the master is read from
  bool replaced = false;  // OK changed the master table
};

// The master slot keeps the data source entry its table was chosen from.
void StoreMasterEntry(MasterTableState* s) {
  // Does nothing when slot 0 is empty.
  if (s->m->tableSlots[0] != nullptr) s->m->tableSlots[0]->dataSourceEntry = s->entryIndex;
}

MasterTableState* State(HWND dialog) {
  return reinterpret_cast<MasterTableState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// The path goes through the data source's table override, and the alias it yields is cut to 8
// characters; the rewritten reference and the message are discarded.
std::string DerivedAlias(DataAccess* data, const std::string& path) {
  std::string ref = path, alias, message;
  ApplyDataSourceOverride(CurrentOverrideContext(data), &ref, &alias, &message);
  return alias.substr(0, kAliasLength);
}

// A table file's alias: its name without folder and without anything from
// the first ".".
std::string FileAlias(const std::string& path) {
  // "C:\data\CUSTOMERS.DBF" gives "CUSTOMERS", then "CUSTOMER" after the first cut;
  // MakeTableAlias's result is cut again to 8.
  std::string name = FileNamePart(path.c_str());
  name = name.substr(0, name.find('.'));
  return MakeTableAlias(name.substr(0, kAliasLength).c_str()).substr(0, kAliasLength);
}

// Turning the controls off also empties them. Clear is enabled only when they are on and no field
// outside the master uses the master's fields.
void EnableMasterTableControls(HWND dialog, MasterTableState* s, bool on) {
  if (!on) {
    SetDlgItemTextA(dialog, kName, "");
    SetDlgItemTextA(dialog, kAlias, "");
  }
  EnableWindow(GetDlgItem(dialog, kName), on);
  EnableWindow(GetDlgItem(dialog, kAlias), on);
  bool dependents = false;
  if (on && s->m->tableSlots[0] != nullptr) {
    // Fields that use the master's fields keep it from being cleared.
    for (FieldDef* f = s->m->fieldList; f; f = f->next)
      f->flags = f->table == 0 && !(f->flags & kFieldAlias) ? (f->flags | kFieldRemoveMark) : (f->flags & ~kFieldRemoveMark);
    PropagateRemovalMarksOnly(s->m);
    for (FieldDef* f = s->m->fieldList; f; f = f->next) {
      // Both marks are cleared on every field, so the probe leaves no removal marks behind.
      if (f->table != 0 && (f->flags & (kFieldRemoveMark | kFieldRemovePropagated))) dependents = true;
      f->flags &= ~(kFieldRemoveMark | kFieldRemovePropagated);
    }
  }
  EnableWindow(GetDlgItem(dialog, kClear), on && !dependents);
}

// Changing a user SELECT: the new statement is opened in the master's slot
// and its columns matched to the fields by name before anything is kept.
int ChangeStatement(MasterTableState* s, HWND dialog) {
  // Returns 0 on success, the engine's error code, or -2 when the user cancels the removal
  // warning.
  CKmComposite* m = s->m;
  MasterSourceRequest request;
  MasterSourceText present;
  // The present source is read first so that only its statement is replaced.
  GetMasterSource(m, &request, &present);
  request.statement = s->statement.c_str();
  MasterChange pending;
  int rc = ChangeMasterTable(m, &request, CurrentOverrideContext(s->data), nullptr, &pending);
  if (rc != 0) return rc;
  // With result 1 the user sees the list of fields the change removes; an answer of zero or less
  // rolls the pending change back.
  if (request.result == 1) {
    const DependencyWarning w = BuildRemoveUsersWarning(m, "the SQL statement changes", nullptr);
    if (RunDependencyWarning(s->doc, dialog, kWarnMasterChange, w) <= 0) {
      CancelMasterChange(m, &pending);
      return -2;
    }
  }
  // The pending file name is flushed only when the commit says so.
  if (CommitMasterChange(m, &request, &pending)) FlushPendingFileName(*s->doc);
  return 0;
}

void KeepStatementInReport(KmDocBase* doc, const char* statement) {
  if (doc->m_pRepIO == nullptr) return;
  // A null statement marks the report as not SQL and empties the stored text; a document with no
  // report I/O keeps nothing.
  doc->m_pRepIO->m_stream.settings.sqlReport = statement != nullptr;
  doc->m_pRepIO->m_stream.settings.sqlStatement = statement != nullptr ? statement : "";
}

// A source whose tables are files, with the common file dialog preferred.
bool ChoosesTableFile(const MasterTableState* s) {
  // All three must hold: not a SQL report, a file-based source, and the common dialog preference
  // on.
  return !s->sqlReport && s->data->IsFileDataSource() && s->doc->m_settings.useCommonDlg;
}

// The table file from the Open dialog, starting in the report's folder.
void OnTableFile(HWND dialog, MasterTableState* s) {
  s->doc->SetStatusText(FileNamePart(s->path.c_str()));
  const std::string folder = s->doc->GetReportFolder();
  const BOOL chosen = s->doc->RunOpenFileDialog(dialog, nullptr, folder.c_str(), MasterTableFileFilter(s->data),
                                                s->data->GetTableFileExtension(), kStrMasterTableTitle,
                                                kMasterTableFileHelp);
  s->doc->SetStatusText("");
  // A cancel, or the same file again, leaves the state and the controls untouched.
  if (!chosen || s->path == s->doc->m_files.chosenPath) return;
  s->pending = true;
  s->path = s->doc->m_files.chosenPath;
  EnableMasterTableControls(dialog, s, true);
  SetDlgItemTextA(dialog, kName, FileNamePart(s->path.c_str()));
  // The derived alias is selected with focus, so typing replaces it at once.
  SetDlgItemTextA(dialog, kAlias, FileAlias(s->path).c_str());
  SetFocus(GetDlgItem(dialog, kAlias));
  SendDlgItemMessageA(dialog, kAlias, EM_SETSEL, 0, -1);
}

void OnTable(HWND dialog, MasterTableState* s) {
  if (ChoosesTableFile(s)) {
    OnTableFile(dialog, s);
    return;
  }
  TableListRequest request;
  // Kind 2 is at most 2, so TableListTitle gives the master table title.
  request.kind = 2;
  request.statementMode = s->sqlReport;
  request.reference = s->path;
  // The table list dialog writes the edited statement into this buffer, which is read back below
  // on result 1.
  std::string buffer(kStatementBufferSize, '\0');
  if (s->sqlReport) {
    // Back from a change the user did not make, the statement as typed.
    const char* text = !s->statement.empty() ? s->statement.c_str()
                       : s->m->statementText != nullptr ? s->m->statementText : "";
    CopyBounded(&buffer[0], buffer.size(), text);
    request.statement = &buffer[0];
  }
  s->doc->SetStatusText(s->path.c_str());
  // In statement mode this dialog is never shown, so the SQL Select dialog is owned by the
  // document's window instead.
  const int r = ShowTableListDialog(s->doc, s->sqlReport ? s->doc->GetOwnerWindow() : dialog, &request);
  s->doc->SetStatusText("");
  if (r != 1) return;
  if (s->sqlReport) {
    s->statement = buffer.c_str();
    // An empty statement leaves nothing pending, which ends the statement road.
    s->pending = !s->statement.empty();
    return;
  }
  if (request.reference.empty()) return;
  s->pending = true;
  // The entry index travels with the path and reaches the slot through StoreMasterEntry on OK.
  s->entryIndex = request.entryIndex;
  s->path = request.reference;
  SetDlgItemTextA(dialog, kName, s->path.c_str());
  EnableMasterTableControls(dialog, s, true);
  SetDlgItemTextA(dialog, kAlias, DerivedAlias(s->data, s->path).c_str());
  SetFocus(GetDlgItem(dialog, kAlias));
  SendDlgItemMessageA(dialog, kAlias, EM_SETSEL, 0, -1);
}

// The statement road: SQL Select stands in for this dialog, which never
// shows. A change the engine refuses, or whose removals the user cancels,
// goes back to SQL Select, as the table road goes back to its list; SQL
// Select's Cancel ends it.
void RunStatementRoad(HWND dialog, MasterTableState* s) {
  CKmComposite* m = s->m;
  // Each pass reopens SQL Select with the statement last typed; only success or a cancel in SQL
  // Select leaves the loop.
  for (;;) {
    s->pending = false;
    OnTable(dialog, s);
    if (!s->pending) break;
    const int rc = ChangeStatement(s, dialog);
    if (rc == 0) {
      KeepStatementInReport(s->doc, m->statementText);
      SetSlotSourceName(s->doc, 0, s->data->GetCurrentDataSourceName());
      AfterTableChange(s->doc, m->tableSlots[0] ? m->tableSlots[0]->alias : "");
      // A new statement replaces the result table as a new table does.
      s->replaced = true;
      EndDialog(dialog, 1);
      return;
    }
    // A user's cancel of the warning (-2) returns to SQL Select without an error box.
    if (rc != -2) m->ShowEngineErrorFor(dialog, rc);
  }
  EndDialog(dialog, 0);
}

void OnOk(HWND dialog, MasterTableState* s) {
  CKmComposite* m = s->m;
  if (ChoosesTableFile(s) && !s->path.empty()) {
    // The file may have gone since it was chosen; it is kept by its full name.
    const std::string full = FullPathOfExisting(s->path);
    if (full.empty()) {
      s->doc->ErrorBoxOwner(dialog, GetResString(kStrInvalidPath, 0));
      SetFocus(GetDlgItem(dialog, kName));
      return;
    }
    s->path = full;
  }
  char alias[kAliasLength + 1] = {};
  // The 9-byte buffer reads at most 8 characters.
  GetDlgItemTextA(dialog, kAlias, alias, sizeof alias);
  if (!s->path.empty() && alias[0] == 0) {
    // An empty alias is filled the way the Table button would have filled it.
    CopyBounded(alias, sizeof alias, (ChoosesTableFile(s) ? FileAlias(s->path) : DerivedAlias(s->data, s->path)).c_str());
    SetDlgItemTextA(dialog, kAlias, alias);
  }
  if (s->path.empty()) {
    // With no path and no master there is nothing to do and OK succeeds; with a master still open,
    // an empty path is refused with the invalid-path message.
    if (m->tableSlots[0] == nullptr) {
      EndDialog(dialog, 1);
      return;
    }
    s->doc->ErrorBoxOwner(dialog, GetResString(kStrInvalidPath, 0));
    SetFocus(GetDlgItem(dialog, kTable));
    return;
  }
  if (m->tableSlots[0] == nullptr) {
    // An empty slot takes the table directly, with no dependency warning; OpenReportMaster frees
    // the slot again if the open fails.
    const int rc = OpenReportMaster(s->doc, s->path.c_str(), nullptr);
    if (rc != 0) {
      m->ShowEngineErrorFor(dialog, rc);
      SetFocus(GetDlgItem(dialog, kTable));
      return;
    }
    // An empty alias keeps whatever alias the open gave the slot.
    if (alias[0]) std::snprintf(m->tableSlots[0]->alias, sizeof m->tableSlots[0]->alias, "%s", alias);
    StoreMasterEntry(s);
    AfterTableChange(s->doc, alias, s->oldAlias.c_str());
    EndDialog(dialog, 1);
    return;
  }
  MasterSourceRequest request;
  request.path = s->path.c_str();
  request.alias = alias;
  MasterChange pending;
  const int rc = ChangeMasterTable(m, &request, CurrentOverrideContext(s->data), nullptr, &pending);
  if (rc != 0) {
    m->ShowEngineErrorFor(dialog, rc);
    // Focus goes to the control result names: 1 the Table button, 2 the alias, otherwise Help.
    SetFocus(GetDlgItem(dialog, request.result == 1 ? kTable : request.result == 2 ? kAlias : kHelp));
    return;
  }
  if (request.result == 1) {
    const DependencyWarning w = BuildRemoveUsersWarning(m, "the master table changes", nullptr);
    if (RunDependencyWarning(s->doc, dialog, kWarnMasterChange, w) <= 0) {
      CancelMasterChange(m, &pending);
      SetFocus(GetDlgItem(dialog, IDOK));
      return;
    }
  }
  if (CommitMasterChange(m, &request, &pending)) FlushPendingFileName(*s->doc);
  // The report now reads the current data source: its tables are named for it.
  const std::string before = SlotSourceName(s->doc, 0);
  const char* current = s->data->GetCurrentDataSourceName();
  // When the data source differs from the one slot 0 was named for, every table is renamed for the
  // current one; otherwise only slot 0 is set.
  if (current != nullptr && before != current) NameCurrentSourceForAllTables(s->doc);
  else SetSlotSourceName(s->doc, 0, current);
  StoreMasterEntry(s);
  AfterTableChange(s->doc, alias, s->oldAlias.c_str());
  s->replaced = true;
  EndDialog(dialog, 1);
}

}  // namespace

UINT MasterTableFileFilter(const DataAccess* data) {
  constexpr UINT kStrParadoxFiles = 6122, kStrDbaseFiles = 6123;
  // Paradox sources get one filter string, every other source the dBASE one.
  return data->IsParadox() ? kStrParadoxFiles : kStrDbaseFiles;
}

TableOverrideContext CurrentOverrideContext(DataAccess* data) {
  char quote[11] = {};
  data->GetIdentifierQuote(quote);
  // A blank quote character from the driver means no identifier quoting and is passed as 0.
  return ReadTableOverride(data->sqlIniPath.c_str(), quote[0] == ' ' ? 0 : quote[0], data->SupportsOwnerNames() != 0);
}

// A nonempty statement sets up a SQL master; otherwise the reference is opened as a table. Returns
// 0 or an engine error.
int OpenReportMaster(KmDocBase* doc, const char* reference, const char* statement) {
  CKmComposite* m = doc->m_pModel;
  DataAccess* data = GetDataAccess(m);
  const TableOverrideContext ctx = CurrentOverrideContext(data);
  int rc = 0;
  if (statement != nullptr && *statement) {
    rc = SetupSqlMaster(m, statement, data->UsePassExec() != 0, ctx);
    if (rc == 0) KeepStatementInReport(doc, m->statementText);
  } else {
    // An occupied master slot is left alone and counts as success.
    if (m->tableSlots[0] != nullptr) return 0;
    uint32_t slot = m->AddTableSlot("", "", 0, 0, nullptr);
    // The new slot must be slot 0; any other slot is freed again and the call fails as out of
    // memory, while kNoField means nothing was added.
    if (slot != 0) {
      if (slot != kNoField) m->FreeTableSlot(slot);
      return kEngineNoMemory;
    }
    rc = OpenTable(m, reference, &slot, false, nullptr, nullptr, nullptr, ctx);
    // A failed open frees slot 0, so the report is not left with an empty master slot.
    if (rc != 0 && m->tableSlots[0] != nullptr) m->FreeTableSlot(0);
    if (rc == 0) KeepStatementInReport(doc, nullptr);
  }
  if (rc == 0) SetSlotSourceName(doc, 0, data->GetCurrentDataSourceName());
  return rc;
}

// Marked fields are committed before exports are renamed and views refreshed, so those steps see
// the fields as they remain; the export rename needs both aliases.
void AfterTableChange(KmDocBase* doc, const char* newAlias, const char* oldAlias) {
  CommitMarkedFields(doc);
  if (doc->m_pRepIO != nullptr && oldAlias != nullptr && newAlias != nullptr)
    RenameFieldInExports(doc->m_pRepIO->m_stream.settings, oldAlias, newAlias);
  doc->SetModifiedFlag(TRUE);
  // The layout's item order is rebuilt after fields may have gone.
  if (doc->m_pLayout != nullptr) BuildLayoutItemOrder(*doc->m_pLayout);
  doc->UpdateFormatBar();
  doc->UpdateViewsByHint(0, nullptr);
  // The palette lists the fields as they are now: the removed ones are gone.
  NotifyInsertFieldDialog(-1);
}

INT_PTR MasterTableDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores the state in DWLP_USER.
  MasterTableState* s = State(dialog);
  switch (message) {
    case WM_INITDIALOG: {
      s = reinterpret_cast<MasterTableState*>(lParam);
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      s->doc->CenterDialogOnOwner(dialog);
      if (s->sqlReport) {
        // The road ends the dialog from inside WM_INITDIALOG.
        RunStatementRoad(dialog, s);
        return TRUE;
      }
      SendDlgItemMessageA(dialog, kAlias, EM_LIMITTEXT, kAliasLength, 0);
      // Starting from the slot's entry means an OK without a new choice stores the same entry
      // back.
      if (s->m->tableSlots[0] != nullptr) s->entryIndex = s->m->tableSlots[0]->dataSourceEntry;
      {
        MasterSourceRequest present;
        MasterSourceText text;
        GetMasterSource(s->m, &present, &text);
        s->path = text.path;
        s->oldAlias = text.alias;
      }
      if (s->path.empty()) {
        EnableMasterTableControls(dialog, s, false);
      } else {
        SetDlgItemTextA(dialog, kName, ChoosesTableFile(s) ? FileNamePart(s->path.c_str()) : s->path.c_str());
        SetDlgItemTextA(dialog, kAlias, s->oldAlias.c_str());
        EnableMasterTableControls(dialog, s, true);
      }
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kTable:
          OnTable(dialog, s);
          // After the nested dialog the Table button gets its plain push style back and OK is the
          // default button again.
          SendDlgItemMessageA(dialog, kTable, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
          SendMessageA(dialog, DM_SETDEFID, IDOK, 0);
          return TRUE;
        case kClear:
          // Clearing empties only the path and the controls; nothing changes in the report until
          // OK.
          s->path.clear();
          EnableMasterTableControls(dialog, s, false);
          return TRUE;
        case IDOK:
          OnOk(dialog, s);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
        case kHelp:
          s->doc->ShowDialogHelp(dialog, 1003);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

int RunMasterTableDialog(KmDocBase* doc, HWND owner, bool* replaced) {
  MasterTableState s;
  s.doc = doc;
  s.m = doc->m_pModel;
  s.data = GetDataAccess(doc->m_pModel);
  s.sqlReport = IsSqlReport(doc->m_pModel);
  const INT_PTR r = doc->DoModalDialog(owner, MasterTableDlgProc, "DATABASE", reinterpret_cast<LPARAM>(&s));
  // replaced is true only for OK, and only when OK set it; opening into an empty slot leaves it
  // false.
  if (replaced != nullptr) *replaced = r == 1 && s.replaced;
  // Any result other than 1, the failure value -1 included, is reported as 0.
  return r == 1 ? 1 : 0;
}
