/*
 * Connects the transfer features: the bring-forward step is always registered, while the menu
 * item, repair window and import are connected only when the main window exists.
 */
#include "transfer/transfer.h"

#include "shell/mainscrn.h"
#include "transfer/import.h"
#include "transfer/repair.h"
#include "transfer/rollforward.h"
#include "transfer/rollfwd.h"

namespace kbl {

void InstallTransfer() {
  InstallBringForward();
  if (!gMainScrn) return;
  InstallItem(gMainScrn->mnuFileRollFwd, [] { ShowRollFwd(); });
  gMainScrn->SetRepairWindow([] { ShowRepair(); });
  InstallImport();
}

}  // namespace kbl
