// The commands the document answers, each bound to its handler by its name
// in the command table (app/document_commands.cpp holds the rows).
#pragma once

#include "platform/win/win_types.h"

#include <string>

class CKmDoc;

// TRUE when the command was answered (carried out or refused): the frame
// then hands it to no one else.
using DocumentCommandHandler = BOOL (*)(CKmDoc& doc, UINT id);

// The document's handler of a command; null when the document leaves it to
// the design view or the frame. Every recent-file line comes to one handler.
DocumentCommandHandler DocumentCommandOf(UINT id);

// The command carried out by the document's handler; FALSE when the
// document has none for it.
BOOL DispatchFileCommand(CKmDoc& doc, UINT id);

// The names of the commands the table gives to the document, the frame or
// the design view that none of them answers, or that two of them answer,
// and of the ids a handler is bound to that the table lacks. Empty when
// every command has its one handler.
std::string UnboundCommands();
