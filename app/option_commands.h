// The Print dialog the print runs ask before they print.
#pragma once

#include "platform/win/window.h"

class CKmDoc;

// Print runs ask the Print dialog before they print.
void InstallPrintDialog();
