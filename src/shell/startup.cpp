/*
 * Runs start-up in a fixed order. It takes the single-copy lock first, outside the try block. It
 * then sets file names, shows the main window, runs ProvSetup and SetConstants, reads four
 * kilometre rates from the settings store and opens the database. An exception in any of these
 * steps skips the remaining steps and goes to ReportError.
 */
#include "shell/startup.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>
#include <memory>

#include "calc/taxrules.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/mainscrn.h"
#include "shell/settings.h"
#include "shell/values.h"
#include "store/schema.h"

namespace kbl {

void AcquireSingleInstance() {
  static std::unique_ptr<QLockFile> lock;
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  lock = std::make_unique<QLockFile>(dir + QStringLiteral("/Korbela-2000.lock"));
  lock->setStaleLockTime(0);  // a lock left by a crashed copy is taken over, never aged out
  if (!lock->tryLock(0)) {
    MsgBox(QStringLiteral("Korbela is already running"), vbOKOnly, vbExclamation, QStringLiteral("Korbela"));
    EndProgram(0);
  }
}

namespace {
// The current value is offered as the default, so a missing key keeps it. Stored text that does
// not read as a number throws a type-mismatch error, which skips every later step of Main.
float ReadRate(const QString& key, float current) {
  const QString text = GetSetting(kAppTitle, QStringLiteral("Factors"), key, QString::number(current));
  auto n = ReadNumber(text);
  if (!n) throw DbError(13, QStringLiteral("Type mismatch"));
  return static_cast<float>(n->ToDouble());
}
}  // namespace

void Main() {
  AcquireSingleInstance();
  try {
    SetupFileNames();
    ShowMainScrn();
    ProvSetup();
    SetConstants();
    // These reads come after SetConstants, so each default is whatever the global holds once
    // SetConstants has run.
    gKmRateThisYear = ReadRate(QStringLiteral("KmRateThisYear"), gKmRateThisYear);
    gKmRateThisYearSman = ReadRate(QStringLiteral("KmRateThisYearSman"), gKmRateThisYearSman);
    gKmRateNextYear = ReadRate(QStringLiteral("KmRateNextYear"), gKmRateNextYear);
    gKmRateNextYearSman = ReadRate(QStringLiteral("KmRateNextYearSman"), gKmRateNextYearSman);
    SetupTableNames();
    OpenDatabase();
  } catch (...) {
    ReportError(QStringLiteral("KblW.Main"));
  }
}

}  // namespace kbl
