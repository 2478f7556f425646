/*
 * Lets the user move the program's year database to another folder from the File menu.
 * InstallDataFolder connects the menu item once. The click handler shows the current folder, asks
 * whether to change it and which folder to use. SwitchDataFolder closes the edit windows, stores
 * the choice, then closes the database, repoints the folder and reopens it.
 */
#include "app/datafolder.h"

#include <QDir>
#include <QVariant>
#include <QWidget>

#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "shell/settings.h"
#include "store/schema.h"

namespace kbl {

namespace {
const QString kTitle = QStringLiteral("Data Folder");
}  // namespace

bool SwitchDataFolder(const QString& dir) {
  // The windows hold records of the file being closed; each may ask to save and may refuse.
  const QStringList windows = {QStringLiteral("Vehicle"), QStringLiteral("Employee"), QStringLiteral("Company"),
                               QStringLiteral("SelectEmployee"), QStringLiteral("SelectCompany")};
  // Closing comes first. The second pass catches any window that refused to close, so the database
  // is never swapped under an open record.
  for (const QString& name : windows)
    if (QWidget* w = FindLoaded(name)) w->close();
  for (const QString& name : windows) {
    if (IsLoaded(name)) {
      MsgBox(QStringLiteral("Please close Korbela windows before changing the data folder."), vbOKOnly, vbNoIcon, kAppTitle);
      return false;
    }
  }
  SaveSetting(kAppTitle, QStringLiteral("Settings"), QStringLiteral("DataFolder"), dir);
  CloseDatabase();
  SetDataFolder(dir);
  OpenDatabase();
  return true;
}

void mnuFileDataFolder_Click() {
  try {
    const QString current = DataFolder();
    const int answer =
        MsgBox(QStringLiteral("The ") + QString::number(kCurYear) + QStringLiteral(" database is kept in the folder") +
                   QStringLiteral("\n\n") + QDir::toNativeSeparators(current) + QStringLiteral("\n\n") +
                   QStringLiteral("Several workstations share their data by choosing the same shared folder. ") +
                   QStringLiteral("Do you want to choose another folder?"),
               vbYesNo, vbQuestion, kTitle, vbNo);
    if (answer != vbYes) return;
    const QString chosen = AskDataFolder(current);
    // A cancelled choice (empty) or the same folder, compared as QDir, does nothing.
    if (chosen.isEmpty() || QDir(chosen) == QDir(current)) return;
    SwitchDataFolder(chosen);
  } catch (const ProgramEnded&) {
    // ProgramEnded passes through, so ending the program is not reported as an error.
    throw;
  } catch (...) {
    ReportError(QStringLiteral("MainScrn.mnuFileDataFolder_Click"));
  }
}

void InstallDataFolder() {
  // The kblDataFolder property marks the item as connected, so a second call does not install the
  // handler twice.
  if (!gMainScrn || gMainScrn->property("kblDataFolder").toBool()) return;
  gMainScrn->setProperty("kblDataFolder", true);
  InstallItem(gMainScrn->mnuFileDataFolder, mnuFileDataFolder_Click);
}

}  // namespace kbl
