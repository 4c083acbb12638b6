// The document's commands: one row per command of the command table, each
// naming its handler. A command whose rule leaves it to the document and that
// has no row here stops the program at start-up (UnboundCommands).
#include "app/document_commands.h"

#include "app/chart_commands.h"
#include "app/data_source_choice.h"
#include "app/default_settings_dialog.h"
#include "app/document.h"
#include "app/export_command.h"
#include "app/field_commands.h"
#include "app/file_commands.h"
#include "app/frame_bars.h"
#include "app/main_frame.h"
#include "app/preview_view.h"
#include "app/preferences_dialog.h"
#include "app/print_dialog.h"
#include "app/print_run.h"
#include "app/recent_files.h"
#include "app/record_layout_dialog.h"
#include "app/save_report.h"
#include "app/text_file_command.h"
#include "designer/design_view.h"
#include "platform/win/dialog.h"
#include "foundation/command_table.h"

#include <iterator>

namespace {

// One row of kDocumentCommands; DocumentCommandOf returns the handler of the first row whose id
// matches.
struct DocumentCommand {
  UINT id;
  DocumentCommandHandler handler;
};

// The format bar's own buttons and boxes, Snap To Grid and Clear-or-Undo as clicks on the bar.
BOOL FormatBarClick(CKmDoc& doc, UINT id) { return doc.m_pBars != nullptr && doc.m_pBars->HandleCommand(id, BN_CLICKED); }
// The point-size box's Enter and Esc.
BOOL FormatBarKey(CKmDoc& doc, UINT id) { return doc.m_pBars != nullptr && doc.m_pBars->HandleCommand(id, 0); }

// A report is printed or previewed with its data source connected and current.
template <auto Run>
BOOL RunOutput(CKmDoc& doc, UINT) {
  // Returns TRUE even when no report is open or HaveDataSource refuses, so DispatchFileCommand
  // reports the command handled either way.
  if (doc.m_bReportOpen && HaveDataSource(doc)) Run(doc);
  return TRUE;
}

// Wraps a function of the document alone in the handler signature; any result Edit returns, such
// as a dialog's INT_PTR, is dropped.
template <auto Edit>
BOOL Always(CKmDoc& doc, UINT) {
  Edit(doc);
  return TRUE;
}

// Like Always, but Edit runs only while a report is open; the command is still reported handled.
template <auto Edit>
BOOL WithReport(CKmDoc& doc, UINT) {
  if (doc.m_bReportOpen) Edit(doc);
  return TRUE;
}

// The format-bar rows pass the id to the bar, FormatBarClick as a BN_CLICKED and FormatBarKey with
// code 0; both give FALSE when the document has no bars.
const DocumentCommand kDocumentCommands[] = {
    {kCmdFontBox, FormatBarClick},
    {kCmdSizeBox, FormatBarClick},
    {kCmdBold, FormatBarClick},
    {kCmdItalic, FormatBarClick},
    {kCmdUnderline, FormatBarClick},
    {kCmdAlignLeft, FormatBarClick},
    {kCmdAlignCentre, FormatBarClick},
    {kCmdAlignRight, FormatBarClick},
    {kCmdAlignJustify, FormatBarClick},
    {kCmdTrim, FormatBarClick},
    {kCmdClearOrUndo, FormatBarClick},
    {kCmdAutoFreeform, FormatBarClick},
    {kCmdSnap, FormatBarClick},
    {kCmdPtSizeEnter, FormatBarKey},
    {kCmdPtSizeEscape, FormatBarKey},
    {kCmdFieldDialog, FieldDialogCommand},
    {kCmdExpression, ExpressionCommand},
    {kCmdClose, Always<OnFileClose>},
    {kCmdSave, Always<OnFileSave>},
    {kCmdSaveAs, Always<OnFileSaveAs>},
    {kCmdProperties, Always<OnFileProperties>},
    {kCmdPrint, RunOutput<PrintCommand>},
    {kCmdPrintNow, RunOutput<PrintButtonCommand>},
    {kCmdPreview, RunOutput<PreviewCommand>},
    {kCmdExport, Always<OnFileExport>},
    {kCmdToolbars,
     [](CKmDoc& doc, UINT) -> BOOL {
       // Without bars nothing runs, yet the command is reported handled.
       if (doc.m_pBars != nullptr) RunToolbarsDialog(doc, *doc.m_pBars);
       return TRUE;
     }},
    {kCmdRulerSpacing,
     [](CKmDoc& doc, UINT) -> BOOL {
       // The same road as a double-click on the horizontal ruler.
       if (doc.m_bReportOpen && doc.m_pView != nullptr) doc.m_pView->OnRulerSpacing(false);
       return TRUE;
     }},
    {kCmdInsertField, InsertFieldCommand},
    {kCmdTextFile, InsertTextFileCommand},
    {kCmdAlignment, AlignmentCommand},
    {kCmdFont, FontCommand},
    {kCmdObjectProperties, ObjectPropertiesCommand},
    {kCmdPageSetup, WithReport<OnFilePageSetup>},
    {kCmdRecordLayout, WithReport<EditRecordLayout>},
    {kCmdMasterTable, MasterTableCommand},
    // The action bar's View/Change SQL button of an SQL report.
    {kCmdMasterBar, MasterTableCommand},
    {kCmdJoins, JoinsCommand},
    {kCmdSortOrder, SortOrderCommand},
    {kCmdGroupOrder, GroupOrderCommand},
    {kCmdFilter, FilterCommand},
    {kCmdShowSql, ShowSqlCommand},
    {kCmdLimitResult, LimitResultCommand},
    {kCmdCalculated, CalculatedCommand},
    {kCmdTotal, TotalCommand},
    {kCmdUserFunction, UserFunctionCommand},
    {kCmdPurge, PurgeCommand},
    {kCmdAutoTotal, AutoTotalCommand},
    {kCmdNew,
     [](CKmDoc& doc, UINT) -> BOOL {
       // m_nStartMode is taken from the File New preference each time, before NewReportCommand
       // runs.
       doc.m_nStartMode = FileNewPreference();
       doc.NewReportCommand(TRUE, FALSE);
       return TRUE;
     }},
    {kCmdOpen,
     [](CKmDoc& doc, UINT) -> BOOL {
       doc.OnFileOpen();
       return TRUE;
     }},
    {kCmdNewUserSql,
     [](CKmDoc& doc, UINT) -> BOOL {
       // The preference decides how a user-SQL report starts.
       doc.m_nStartMode = FileNewPreference();
       doc.NewReportCommand(FALSE, TRUE);
       return TRUE;
     }},
    {kCmdConnections, ConnectionsCommand},
    {kCmdDefaults, Always<EditDefaultSettings>},
    {kCmdPreferences, Always<EditPreferences>},
    {kCmdFileSettings, Always<RunFileSettingsDialog>},
    {kCmdDataSource, Always<EditDataSourcePreferences>},
    {kCmdChartSettings,
     [](CKmDoc& doc, UINT) -> BOOL {
       RunChartDefaultsSheet(doc);
       return TRUE;
     }},
    {kCmdSend, Always<OnFileSendMail>},
    {kCmdRecentFile,
     [](CKmDoc& doc, UINT id) -> BOOL {
       // DispatchFileCommand passes the original id, so its offset from kCmdRecentFile is the
       // recent-file index: kCmdRecentFile + 2 opens entry 2.
       OpenRecentFile(doc, static_cast<int>(id - kCmdRecentFile));
       return TRUE;
     }},
};

bool ViewAnswers(UINT id) {
  // A view map entry whose command is null counts as not answering.
  const CommandMapEntry<CKmView>* e = CKmView::FindCommand(id);
  return e != nullptr && e->command != nullptr;
}

}  // namespace

DocumentCommandHandler DocumentCommandOf(UINT id) {
  // All recent-file ids share the single kCmdRecentFile row.
  if (IsRecentCommand(id)) id = kCmdRecentFile;
  for (const DocumentCommand& c : kDocumentCommands)
    if (c.id == id) return c.handler;
  return nullptr;
}

BOOL DispatchFileCommand(CKmDoc& doc, UINT id) {
  const DocumentCommandHandler handler = DocumentCommandOf(id);
  // An id with no row gives FALSE without calling anything; otherwise the result is the handler's
  // own.
  return handler != nullptr && handler(doc, id);
}

std::string UnboundCommands() {
  // Starts from the view's own problems, then appends each further one after a comma.
  std::string problems = CKmView::UnboundCommands();
  auto add = [&](const std::string& what) { problems += (problems.empty() ? "" : ", ") + what; };
  // Ids these tables answer but the command table lacks are listed by number, first the
  // document's, then the main frame's and the preview's.
  for (const DocumentCommand& c : kDocumentCommands)
    if (CommandOf(c.id) == nullptr) add(std::to_string(c.id));
  for (UINT id : CMainFrame::CommandIds())
    if (CommandOf(id) == nullptr) add(std::to_string(id));
  for (UINT id : CPreview::CommandIds())
    if (CommandOf(id) == nullptr) add(std::to_string(id));
  size_t count = 0;
  const CommandEntry* all = CommandEntries(&count);
  for (size_t i = 0; i < count; ++i) {
    const CommandEntry& e = all[i];
    // Owners counts only the document table and the main frame, so an entry in both is listed as
    // "name twice"; the view is consulted below only when neither owns the id.
    const int owners = (DocumentCommandOf(e.id) != nullptr ? 1 : 0) + (CMainFrame::AnswersCommand(e.id) ? 1 : 0);
    if (owners > 1) add(std::string(e.name) + " twice");
    // A kReport entry with no document row, no frame answer and no view command is listed as "name
    // unanswered"; kPreview entries must be answered by the preview alone, and kNever entries need
    // no handler.
    switch (e.rule) {
      case CommandRule::kAlways:
      case CommandRule::kReport:
      case CommandRule::kConnections:
      case CommandRule::kFormatBar:
      case CommandRule::kPlaceholder:
      case CommandRule::kFrame:
      case CommandRule::kDesigner:
        if (owners == 0 && !ViewAnswers(e.id)) add(std::string(e.name) + " unanswered");
        break;
      case CommandRule::kPreview:
        if (!CPreview::AnswersCommand(e.id)) add(std::string(e.name) + " unanswered");
        break;
      case CommandRule::kNever:
        break;
    }
  }
  return problems;
}
