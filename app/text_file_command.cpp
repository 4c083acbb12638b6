/*
 * Handles the insert-text-file command: with a report open in a view that has no editor open, it
 * runs the text file dialog and inserts the lines it returns at the view. Returns TRUE in every
 * case.
 */
#include "app/text_file_command.h"

#include "app/document.h"
#include "app/file_dialogs.h"
#include "designer/design_view.h"
#include "dialogs/text_file_dialog.h"
#include "foundation/command_table.h"

namespace {
constexpr const char* kTextFileFilter = "Text File (*.TXT)|*.TXT|All Files (*.*)|*.*|";
constexpr const char* kTextFileTitle = "Text File";
}  // namespace

BOOL InsertTextFileCommand(CKmDoc& doc, UINT) {
  if (!doc.m_bReportOpen || doc.m_pView == nullptr || doc.m_pView->EditorOpen()) return TRUE;
  // The dialog calls this to browse: it opens the file dialog in the report folder and returns the
  // chosen path, or an empty string on cancel.
  const auto browse = [&doc]() -> std::string {
    const HWND owner = GetActiveWindow();
    if (!RunOpenFileDialogText(doc, owner, doc.GetReportFolder().c_str(), kTextFileFilter, kTextFileTitle)) return {};
    return doc.m_files.chosenPath;
  };
  std::vector<std::string> lines;
  if (RunTextFileDialog(doc, browse, &lines)) doc.m_pView->InsertTextLines(lines);
  return TRUE;
}
