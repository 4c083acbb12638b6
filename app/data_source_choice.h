// The Database menu's data commands and Data Source Connections.
#pragma once

#include "platform/win/win_types.h"

class CKmDoc;

// The handlers of Data Source Connections, Master Table (or SQL select) and
// Joins (the document's command table binds them).
BOOL ConnectionsCommand(CKmDoc& doc, UINT id);
BOOL MasterTableCommand(CKmDoc& doc, UINT id);
BOOL JoinsCommand(CKmDoc& doc, UINT id);
// A data source is current for the report's tables: the current one, else
// the report's own connected (or one the user chooses).
BOOL HaveDataSource(CKmDoc& doc);
