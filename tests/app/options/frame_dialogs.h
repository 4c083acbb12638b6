// The dialogs the frame's menus open with the sample report up: the menu
// command, the dialog's caption, for a dialog opened from another the
// buttons pressed on each dialog on the way (each list on the next dialog
// that comes up), and the item of the report selected first where the
// command needs one (a field by its name, a text by its words, "box" or
// "line" for one the test drew, or "band line" for a marked line). Shared by the pictures of scripts/screens
// and the sweep of every control on an X server.
#pragma once

#include "foundation/command_table.h"
#include "platform/win/win_types.h"

#include <vector>

namespace options_test {

struct FrameDialog {
  UINT command;
  const char* caption;
  std::vector<std::vector<int>> path = {};
  const char* select = nullptr;
};

inline const std::vector<FrameDialog> kOptionAndPrintDialogs = {
    {kCmdRecordLayout, "Record Layout"},   {kCmdPageSetup, "Page Setup"}, {kCmdPrint, "Print"},
    {kCmdDefaults, "Default Settings"}, {kCmdFileSettings, "Default File Settings"}, {kCmdPreferences, "Preferences"},
    {kCmdDataSource, "Data Source"},     {kCmdToolbars, "Toolbars"},   {kCmdRulerSpacing, "Ruler Spacing"}};

inline const std::vector<FrameDialog> kFileMenuDialogs = {
    {kCmdProperties, "File Properties"}, {kCmdConnections, "Connected Data Sources"}, {kCmdExport, "Export"}};

// File > New, and File > New User-SQL Report's Instant: the statement box.
inline const std::vector<FrameDialog> kStartDialogs = {{kCmdNew, "New"}, {kCmdNewUserSql, "SQL Select", {{201}}}};

inline const std::vector<FrameDialog> kDatabaseMenuDialogs = {
    {kCmdMasterTable, "Master Table"}, {kCmdMasterTable, "Master  Table", {{210}}}, {kCmdJoins, "New Join"}, {kCmdSortOrder, "Sort Order"},
    {kCmdGroupOrder, "Group Order"},  {kCmdFilter, "Filter"},                 {kCmdShowSql, "Show SQL"}, {kCmdLimitResult, "Limit Result"}};

inline const std::vector<FrameDialog> kCalculationsMenuDialogs = {{kCmdCalculated, "Calculated Fields"},
                                                                  {kCmdTotal, "Total Fields"},
                                                                  {kCmdUserFunction, "User Functions"},
                                                                  {kCmdPurge, "Purge Calculations"},
                                                                  {kCmdTotal, "New Total", {{301}}}};

// The expression editor in its four uses: a new calculated field, a new
// user function, a new total's condition (from its options), Auto Total's
// condition.
inline const std::vector<FrameDialog> kExpressionEditors = {{kCmdCalculated, "Calculated Field", {{301}}},
                                                            {kCmdUserFunction, "User Function", {{301}}},
                                                            {kCmdTotal, "Total Condition", {{301}, {230, 250}}},
                                                            {kCmdAutoTotal, "Total Condition", {{250}}, "quantity"}};

// Format's dialogs on the selected field or text.
inline const std::vector<FrameDialog> kItemDialogs = {{kCmdFont, "Font", {}, "amount"},
                                                      {kCmdObjectProperties, "Numeric Field Properties", {}, "amount"},
                                                      {kCmdObjectProperties, "Character Field Properties", {}, "company"},
                                                      {kCmdObjectProperties, "Date Field Properties", {}, "order_date"},
                                                      {kCmdObjectProperties, "Text Properties", {}, "Amount"}};
// Those on the box and line the sweep draws and on a marked line, and Auto
// Total on a field.
inline const std::vector<FrameDialog> kDrawingDialogs = {{kCmdObjectProperties, "Box Properties", {}, "box"},
                                                         {kCmdAlignment, "Alignment", {}, "box"},
                                                         {kCmdObjectProperties, "Line Properties", {}, "line"},
                                                         {kCmdLineProperties, "Band Line Properties", {}, "band line"},
                                                         {kCmdJustify, "Band Line Justify", {}, "band line"},
                                                         {kCmdAutoTotal, "Auto Total", {}, "quantity"}};

inline const std::vector<FrameDialog> kInsertViewAndHelpDialogs = {
    {kCmdInsertField, "Insert Field"}, {kCmdCreateLines, "Create Band Lines"}, {kCmdTextFile, "Text File"}, {kCmdChartSettings, "Chart Defaults"},
    {kCmdAbout, "About VORTELLE Report Designer"}};

}  // namespace options_test
