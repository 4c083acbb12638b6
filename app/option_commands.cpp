/*
 * Installs a Print dialog runner so print runs ask before printing.
 */
#include "app/option_commands.h"

#include "app/print_dialog.h"
#include "app/print_run.h"

void InstallPrintDialog() { SetPrintDialogRunner([](CKmDoc& doc) { return ShowPrintDialog(doc); }); }
