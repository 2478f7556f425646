#pragma once
// Joins the transfer windows to the main window.
namespace kbl {

// Registers the opening's bring-forward step and enables File > "&Bring Forward Previous Year Data" and
// "&Database Repair" and "&Import DOS Korbela data". Needs the main window.
void InstallTransfer();

}  // namespace kbl
