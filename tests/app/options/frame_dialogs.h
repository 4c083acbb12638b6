// The dialogs the frame's menus open with the sample report up: the menu
// command, the dialog's caption, for a dialog opened from another the
// buttons pressed on each dialog on the way (each list on the next dialog
// that comes up), and the item of the report selected first where the
// command needs one (a field by its name, a text by its words, "box" or
// "line" for one the test drew, or "band line" for a marked line). Shared by the pictures of scripts/screens
// and the sweep of every control on an X server.
#pragma once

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
    {30514, "Record Layout"},   {30512, "Page Setup"}, {30030, "Print"},
    {32018, "Default Settings"}, {32022, "Default File Settings"}, {32020, "Preferences"},
    {32023, "Data Source"},     {30202, "Toolbars"},   {30206, "Ruler Spacing"}};

inline const std::vector<FrameDialog> kFileMenuDialogs = {
    {30028, "File Properties"}, {32005, "Connected Data Sources"}, {30060, "Export"}};

// File > New, and File > New User-SQL Report's Instant: the statement box.
inline const std::vector<FrameDialog> kStartDialogs = {{32000, "New"}, {32002, "SQL Select", {{201}}}};

inline const std::vector<FrameDialog> kDatabaseMenuDialogs = {
    {30600, "Master Table"}, {30600, "Master  Table", {{210}}}, {30610, "New Join"}, {30620, "Sort Order"},
    {30630, "Group Order"},  {30640, "Filter"},                 {30650, "Show SQL"}, {30660, "Limit Result"}};

inline const std::vector<FrameDialog> kCalculationsMenuDialogs = {{30700, "Calculated Fields"},
                                                                  {30710, "Total Fields"},
                                                                  {30720, "User Functions"},
                                                                  {30730, "Purge Calculations"},
                                                                  {30710, "New Total", {{301}}}};

// The expression editor in its four uses: a new calculated field, a new
// user function, a new total's condition (from its options), Auto Total's
// condition.
inline const std::vector<FrameDialog> kExpressionEditors = {{30700, "Calculated Field", {{301}}},
                                                            {30720, "User Function", {{301}}},
                                                            {30710, "Total Condition", {{301}, {230, 250}}},
                                                            {30740, "Total Condition", {{250}}, "quantity"}};

// Format's dialogs on the selected field or text.
inline const std::vector<FrameDialog> kItemDialogs = {{30502, "Font", {}, "amount"},
                                                      {30504, "Numeric Field Properties", {}, "amount"},
                                                      {30504, "Character Field Properties", {}, "company"},
                                                      {30504, "Date Field Properties", {}, "order_date"},
                                                      {30504, "Text Properties", {}, "Amount"}};
// Those on the box and line the sweep draws and on a marked line, and Auto
// Total on a field.
inline const std::vector<FrameDialog> kDrawingDialogs = {{30504, "Box Properties", {}, "box"},
                                                         {30500, "Alignment", {}, "box"},
                                                         {30504, "Line Properties", {}, "line"},
                                                         {30508, "Band Line Properties", {}, "band line"},
                                                         {30510, "Band Line Justify", {}, "band line"},
                                                         {30740, "Auto Total", {}, "quantity"}};

inline const std::vector<FrameDialog> kInsertViewAndHelpDialogs = {
    {30400, "Insert Field"}, {30420, "Create Band Lines"}, {30430, "Text File"}, {32025, "Chart Defaults"},
    {32032, "About VORTELLE Report Designer"}};

}  // namespace options_test
