// The Insert and Calculations commands and the field dialogs they open: the
// Insert Field palette, the calculated-field, total and user-function lists,
// Auto Total, Purge Calculations and the expression of the current item.
#pragma once

#include "platform/win/win_types.h"

class CKmDoc;
struct FieldDef;

// The handlers of the Insert, Format, Database and Calculations commands
// that open the field, order, filter and property dialogs (the document's
// command table binds them); TRUE when carried out or refused.
BOOL InsertFieldCommand(CKmDoc& doc, UINT id);
BOOL CalculatedCommand(CKmDoc& doc, UINT id);
BOOL TotalCommand(CKmDoc& doc, UINT id);
BOOL UserFunctionCommand(CKmDoc& doc, UINT id);
BOOL AutoTotalCommand(CKmDoc& doc, UINT id);
BOOL PurgeCommand(CKmDoc& doc, UINT id);
BOOL ExpressionCommand(CKmDoc& doc, UINT id);
BOOL FieldDialogCommand(CKmDoc& doc, UINT id);
BOOL AlignmentCommand(CKmDoc& doc, UINT id);
BOOL SortOrderCommand(CKmDoc& doc, UINT id);
BOOL GroupOrderCommand(CKmDoc& doc, UINT id);
BOOL FilterCommand(CKmDoc& doc, UINT id);
BOOL ShowSqlCommand(CKmDoc& doc, UINT id);
BOOL LimitResultCommand(CKmDoc& doc, UINT id);
// A text's properties, else a chart's; FALSE when neither is current or
// band lines are marked (the design view then answers).
BOOL ObjectPropertiesCommand(CKmDoc& doc, UINT id);
BOOL FontCommand(CKmDoc& doc, UINT id);
// What the Calculations menu's lists ask of the program (the total dialog,
// the refresh after a change).
const struct FieldDialogHooks& ProgramFieldDialogHooks();

// Puts a field on the layout at band line `line`, its left edge in the cell
// at layout pixel x: a field already on the layout gets a placed copy. The
// field takes the font of the first item of the line (else of the layout),
// is sized to its sample, selected and made current. Null when it cannot go there.
FieldDef* PlaceFieldOnLayout(CKmDoc& doc, FieldDef* field, int line, int x);

// A new last line of the band (a band line kind); the items below it move
// down with their lines. The new line's index, or -1 when the table is full.
int InsertLineInBand(CKmDoc& doc, BYTE band);
