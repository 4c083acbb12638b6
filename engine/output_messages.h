// Where the output Parts' error messages go. The application routes them to
// its message dialog; until it does (and in unattended runs) they are written
// to standard error.
#pragma once

#include <string>

using OutputMessageSink = void (*)(const std::string& text, const std::string& caption);

// Null restores the default (standard error).
void SetOutputMessageSink(OutputMessageSink sink);
void ShowOutputError(const std::string& text, const std::string& caption = std::string());
// "Insufficient memory for print/preview": the page driver took no more.
constexpr unsigned kIdPrintMemory = 626;
// An output file that another program replaced while the run wrote it; the
// file's name fills the text.
constexpr unsigned kIdOutputChanged = 17003;

// The string-table text id, with one %s or %d filled in when the text has one.
std::string OutputMessageText(unsigned id, const std::string& arg = std::string());
// "Cannot open file: %s", and where the folder it would go in is missing,
// that the folder does not exist.
constexpr unsigned kIdCannotOpenFile = 620;
constexpr unsigned kIdNoSuchFolder = 17040;
std::string CannotOpenFileText(const std::string& path);
