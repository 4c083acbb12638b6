// Every command of the menus, the tool and format bars, the keys and the
// popups: its id under its one name, and who decides whether it is enabled.
// The menus and key tables in res/dialogs name the ids by these names (the
// resource compiler reads this list); the frame reads the rules; the design
// view, the document, the frame and the print preview bind their handlers to
// the names, and start-up refuses a command without its one handler.
// A new command is a line here, its menu or key line, and its handler row.
#pragma once

#include "platform/win/win_types.h"

#include <string>

// Who decides a command's enabling in the frame's menus and keys.
enum class CommandRule {
  kAlways,       // needs no report; the document may still refuse it
  kReport,       // needs an open report; the document may still refuse it
  kDesigner,     // the design view answers (selection, marked lines, its clipboard, its undo)
  kConnections,  // the document answers (data source connections)
  kPlaceholder,  // a menu line the program renames (the recent files)
  kFormatBar,    // the format bar's own buttons and boxes
  kPreview,      // the print preview's tool bar and keys
  kFrame,        // keys the frame answers itself, on no menu (F1, the application's About)
  kNever,        // greyed: this platform has no embedded-object servers
};

// X(name, id, rule, keepsTextEntry): keepsTextEntry lets the command come
// while text is typed in place without ending it.
#define VT_COMMANDS(X) \
  X(kCmdUp, 20000, Designer, false) \
  X(kCmdDown, 20001, Designer, false) \
  X(kCmdPageUp, 20002, Designer, false) \
  X(kCmdPageDown, 20003, Designer, false) \
  X(kCmdHome, 20004, Designer, false) \
  X(kCmdEnd, 20005, Designer, false) \
  X(kCmdLeft, 20006, Designer, false) \
  X(kCmdRight, 20007, Designer, false) \
  X(kCmdCtrlLeft, 20008, Designer, false) \
  X(kCmdCtrlRight, 20009, Designer, false) \
  X(kCmdTab, 20014, Designer, false) \
  X(kCmdShiftTab, 20015, Designer, false) \
  X(kCmdCtrlSpace, 20016, Designer, false) \
  X(kCmdSpace, 20017, Designer, false) \
  X(kCmdScrollPageDown, 20020, Designer, false) \
  X(kCmdScrollPageUp, 20021, Designer, false) \
  X(kCmdScrollLeft, 20022, Designer, false) \
  X(kCmdScrollRight, 20023, Designer, false) \
  X(kCmdScrollPageLeft, 20024, Designer, false) \
  X(kCmdScrollPageRight, 20025, Designer, false) \
  X(kCmdScrollUp, 20026, Designer, false) \
  X(kCmdScrollDown, 20027, Designer, false) \
  X(kCmdScrollFarLeft, 20028, Designer, false) \
  X(kCmdScrollFarRight, 20029, Designer, false) \
  X(kCmdTop, 20030, Designer, false) \
  X(kCmdBottom, 20031, Designer, false) \
  X(kCmdInsertSpace, 20032, Designer, false) \
  X(kCmdDeleteSpace, 20033, Designer, false) \
  X(kCmdCentre, 20044, Designer, false) \
  X(kCmdEscape, 20045, Designer, false) \
  X(kCmdEnter, 20046, Designer, false) \
  X(kCmdMarkLines, 20050, Designer, false) \
  X(kCmdPtSizeEnter, 20060, Designer, false) \
  X(kCmdPtSizeEscape, 20062, Designer, false) \
  X(kCmdPreviewScrollLeft, 20068, Preview, false) \
  X(kCmdPreviewScrollRight, 20069, Preview, false) \
  X(kCmdPreviewScrollUp, 20070, Preview, false) \
  X(kCmdPreviewScrollDown, 20071, Preview, false) \
  X(kCmdPreviewScrollPageDown, 20072, Preview, false) \
  X(kCmdPreviewScrollPageUp, 20073, Preview, false) \
  X(kCmdPreviewScrollTop, 20074, Preview, false) \
  X(kCmdPreviewScrollBottom, 20075, Preview, false) \
  X(kCmdPreviewScrollPageLeft, 20076, Preview, false) \
  X(kCmdPreviewScrollPageRight, 20077, Preview, false) \
  X(kCmdFieldDialog, 20078, Designer, false) \
  X(kCmdPasteText, 20100, Designer, false) \
  X(kCmdAltUp, 20104, Designer, false) \
  X(kCmdAltDown, 20108, Designer, false) \
  X(kCmdAltLeft, 20112, Designer, false) \
  X(kCmdAltRight, 20116, Designer, false) \
  X(kCmdPopup, 20118, Designer, false) \
  X(kCmdFontBox, 20200, FormatBar, false) \
  X(kCmdSizeBox, 20201, FormatBar, false) \
  X(kCmdBold, 20202, FormatBar, true) \
  X(kCmdItalic, 20203, FormatBar, true) \
  X(kCmdUnderline, 20204, FormatBar, true) \
  X(kCmdAlignLeft, 20205, FormatBar, false) \
  X(kCmdAlignCentre, 20206, FormatBar, false) \
  X(kCmdAlignRight, 20207, FormatBar, false) \
  X(kCmdAlignJustify, 20208, FormatBar, false) \
  X(kCmdTrim, 20209, FormatBar, false) \
  X(kCmdClearOrUndo, 20210, Designer, false) \
  X(kCmdAutoFreeform, 20211, FormatBar, false) \
  X(kCmdSnap, 20212, Report, false) \
  X(kCmdExpression, 25018, Designer, false) \
  X(kCmdClose, 30000, Report, false) \
  X(kCmdSave, 30010, Report, false) \
  X(kCmdSaveAs, 30020, Report, false) \
  X(kCmdProperties, 30028, Report, false) \
  X(kCmdPrint, 30030, Report, false) \
  X(kCmdPrintNow, 30031, Designer, false) \
  X(kCmdPreview, 30040, Report, false) \
  X(kCmdPreviewFirst, 30041, Preview, false) \
  X(kCmdPreviewPrevious, 30042, Preview, false) \
  X(kCmdPreviewClose, 30043, Preview, false) \
  X(kCmdPreviewNext, 30044, Preview, false) \
  X(kCmdPreviewLast, 30045, Preview, false) \
  X(kCmdPreviewZoomIn, 30046, Preview, false) \
  X(kCmdPreviewZoomOut, 30047, Preview, false) \
  X(kCmdPreviewPrintReport, 30048, Preview, false) \
  X(kCmdPreviewPause, 30049, Preview, false) \
  X(kCmdPreviewPrintPage, 30050, Preview, false) \
  X(kCmdPreviewHelp, 30051, Preview, false) \
  X(kCmdExport, 30060, Report, false) \
  X(kCmdUndo, 30100, Designer, false) \
  X(kCmdCut, 30110, Designer, false) \
  X(kCmdCopy, 30120, Designer, false) \
  X(kCmdPaste, 30130, Designer, false) \
  X(kCmdClear, 30140, Designer, false) \
  X(kCmdMoveFields, 30150, Designer, false) \
  X(kCmdDuplicate, 30160, Designer, false) \
  X(kCmdPasteImage, 30170, Designer, false) \
  X(kCmdToolbars, 30202, Report, false) \
  X(kCmdFieldNames, 30204, Report, false) \
  X(kCmdRulerSpacing, 30206, Report, false) \
  X(kCmdHorzRuler, 30210, Report, false) \
  X(kCmdVertRuler, 30212, Report, false) \
  X(kCmdGrid, 30214, Report, false) \
  X(kCmdInsertField, 30400, Report, false) \
  X(kCmdInsertLine, 30410, Report, false) \
  X(kCmdCreateLines, 30420, Report, false) \
  X(kCmdTextFile, 30430, Report, false) \
  X(kCmdLineTool, 30440, Report, false) \
  X(kCmdBoxTool, 30450, Report, false) \
  X(kCmdPicture, 30460, Report, false) \
  X(kCmdChart, 30470, Report, false) \
  X(kCmdAlignment, 30500, Designer, false) \
  X(kCmdFont, 30502, Designer, false) \
  X(kCmdObjectProperties, 30504, Designer, false) \
  X(kCmdLineProperties, 30508, Designer, false) \
  X(kCmdJustify, 30510, Designer, false) \
  X(kCmdPageSetup, 30512, Report, false) \
  X(kCmdRecordLayout, 30514, Report, false) \
  X(kCmdMasterTable, 30600, Report, false) \
  X(kCmdMasterBar, 30601, Designer, false) \
  X(kCmdJoins, 30610, Report, false) \
  X(kCmdSortOrder, 30620, Report, false) \
  X(kCmdGroupOrder, 30630, Report, false) \
  X(kCmdFilter, 30640, Report, false) \
  X(kCmdShowSql, 30650, Report, false) \
  X(kCmdLimitResult, 30660, Report, false) \
  X(kCmdCalculated, 30700, Report, false) \
  X(kCmdTotal, 30710, Report, false) \
  X(kCmdUserFunction, 30720, Report, false) \
  X(kCmdPurge, 30730, Designer, false) \
  X(kCmdAutoTotal, 30740, Designer, false) \
  X(kCmdNew, 32000, Always, false) \
  X(kCmdOpen, 32001, Always, false) \
  X(kCmdNewUserSql, 32002, Always, false) \
  X(kCmdConnections, 32005, Connections, false) \
  X(kCmdExit, 32016, Always, false) \
  X(kCmdDefaults, 32018, Always, false) \
  X(kCmdPreferences, 32020, Always, false) \
  X(kCmdFileSettings, 32022, Always, false) \
  X(kCmdDataSource, 32023, Always, false) \
  X(kCmdHelpTopics, 32024, Always, true) \
  X(kCmdChartSettings, 32025, Always, false) \
  X(kCmdAbout, 32032, Always, true) \
  X(kCmdEditText, 32771, Designer, false) \
  X(kCmdSavePicture, 32774, Designer, false) \
  X(kCmdSend, 57612, Report, false) \
  X(kCmdRecentFile, 57616, Placeholder, false) \
  X(kCmdPasteLink, 57638, Never, false) \
  X(kCmdPasteSpecial, 57639, Never, false) \
  X(kCmdAppAbout, 57664, Frame, true) \
  X(kCmdHelp, 57670, Frame, true) \
  X(kCmdInsertObject, 57856, Never, false) \
  X(kCmdLinks, 57857, Never, false) \
  X(kCmdConvert, 57858, Never, false) \
  X(kCmdObjectVerbs, 57872, Never, false)

enum CommandId : UINT {
#define VT_COMMAND_ID(name, id, rule, keeps) name = id,
  VT_COMMANDS(VT_COMMAND_ID)
#undef VT_COMMAND_ID
};

struct CommandEntry {
  UINT id;
  const char* name;
  CommandRule rule;
  bool keepsTextEntry;
};

// The entry of an id; null for an id no command has.
const CommandEntry* CommandOf(UINT id);
// Every entry, in id order.
const CommandEntry* CommandEntries(size_t* count);
