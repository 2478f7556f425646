/*
 * Runs a database repair from a small non-modal window. Start closes the open database and deletes
 * company, employee and vehicle records whose key is Null over an exclusive connection. It then
 * repairs and compacts the file, reopens it exclusively to check table structures and fill null
 * fields, and reports how many nulls it found. Each stage adds a line to the progress label, and
 * the null scan reports through the Status box by way of the callbacks installed at construction.
 * The window closes after every run, even an early stop, and closing drops dbExclusive, reopens
 * the normal database and re-enables the main window.
 */
#include "transfer/repair.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "screens/maincommands.h"
#include "shell/dialogs.h"
#include "shell/errors.h"
#include "shell/kblw.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "shell/status.h"
#include "store/repair.h"
#include "store/schema.h"

namespace kbl {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// The null scan shows itself in the Status box and reads its Cancel button.
void InstallScanBox() {
  NullScanBox& box = ScanBox();
  box.Show = [](bool show) {
    if (show)
      StatusBox(true, QStringLiteral("Scanning for null values"), true, QStringLiteral("Database Repair"), true);
    else
      StatusBox(false);
  };
  box.Gauge = [](int percent) { StatusGauge(percent); };
  // Events are processed first so that a click on the Status box's Cancel is seen during the scan;
  // an "X" mark means it was pressed.
  box.CancelPressed = [] {
    QCoreApplication::processEvents();
    return StatusCancelMark() == QLatin1String("X");
  };
  box.ClearCancel = [] { SetStatusCancelMark(QString()); };
}

}  // namespace

Repair::Repair(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Repair"));
  // Closing the window deletes it, so ShowRepair builds a fresh one each time and closeEvent is
  // the single place where the window cleans up.
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // Installed before any repair runs, because the null scan in step 7 reports through these
  // callbacks.
  InstallScanBox();

  lblIntro = new QLabel(QStringLiteral("Database Repair attempts to correct problems in a ") +
                            QStringLiteral("database.  If the database is large, it may take several minutes to run."),
                        this);
  lblIntro->setObjectName(QStringLiteral("lblIntro"));
  lblIntro->setWordWrap(true);
  lblProgress = new QLabel(this);
  lblProgress->setObjectName(QStringLiteral("lblProgress"));
  QFont bold = lblProgress->font();
  bold.setBold(true);
  lblProgress->setFont(bold);
  lblProgress->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lblProgress->hide();
  cmdStart = new QPushButton(QStringLiteral("S&tart"), this);
  cmdStart->setObjectName(QStringLiteral("cmdStart"));
  cmdStart->setDefault(true);
  cmdClose = new QPushButton(QStringLiteral("&Close"), this);
  cmdClose->setObjectName(QStringLiteral("cmdClose"));
  cmdClose->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cmdStart);
  buttons->addWidget(cmdClose);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lblIntro);
  layout->addWidget(lblProgress, 1);
  layout->addStretch(0);
  layout->addLayout(buttons);
  connect(cmdStart, &QPushButton::clicked, this, [this] { cmdStart_Click(); });
  connect(cmdClose, &QPushButton::clicked, this, [this] { cmdClose_Click(); });

  // Load.
  const QString place = gServerPlace.isEmpty() ? gDbFile : gServerPlace;
  setWindowTitle(place.isEmpty() ? QStringLiteral("Database Repair") : QStringLiteral("Repair ") + place);
  // The size is given in twips: at 15 twips per pixel this is 5145/15 = 343 by 2955/15 = 197
  // pixels.
  const int width = qRound(5145 / TwipsPerPixelX(this));
  const int height = qRound(2955 / TwipsPerPixelY(this));
  setFixedSize(width, height);
  Placement p = GetPlacement(this);
  // The left edge is 100 units right of the main window's left edge (or 100 with no main window),
  // and the top is fixed at 2000, in the units GetPlacement uses.
  p.left = (gMainScrn ? GetPlacement(gMainScrn).left : 0) + 100;
  p.top = 2000;
  SetPlacement(this, p);
}

void Repair::Append(const QString& stage) {
  lblProgress->setText(lblProgress->text() + QStringLiteral("\n") + stage);
  // The repaint is needed because the repair holds the event loop, so the new line would otherwise
  // not show until the run ends.
  lblProgress->repaint();
}

// The busyPointer_ flag pairs this with the single setOverrideCursor in cmdStart_Click, so an
// earlier call from DoRepairs and the later ones from cmdStart_Click and closeEvent restore the
// cursor only once.
void Repair::RestorePointer() {
  if (!busyPointer_) return;
  QApplication::restoreOverrideCursor();
  busyPointer_ = false;
}

bool Repair::OpenDbExclusive(const QString& file) {
  try {
    if (dbExclusive) dbExclusive->Close();
    dbExclusive.reset();
    // Any earlier connection is closed first. With no server connection the file itself is opened
    // exclusively; otherwise the year's data is opened exclusively on the server.
    dbExclusive = ServerConnInfo().isEmpty() ? kbl::OpenDatabase(file, true) : OpenYearData(true);
    return true;
  } catch (const ProgramEnded&) {
    throw;
  } catch (const DbError& e) {
    dbExclusive.reset();
    // Errors 3196 and 3356 mean the database is in use elsewhere and get their own message. On any
    // failure dbExclusive is left empty and the result is false.
    if (e.number == 3196 || e.number == 3356)
      ReportError(QStringLiteral("Repair.OpenDbExclusive"),
                  QStringLiteral("No other users may access the database ") +
                      QStringLiteral("during this operation. Have other users close the database and try again."));
    else
      ReportError(QStringLiteral("Repair.OpenDbExclusive"));
    return false;
  } catch (...) {
    dbExclusive.reset();
    ReportError(QStringLiteral("Repair.OpenDbExclusive"));
    return false;
  }
}

bool Repair::DeleteBadRecords() {
  // The exclusive connection is closed again on every return, because the repair and compaction
  // that follow work on the file itself.
  if (!OpenDbExclusive(dbFile)) return false;
  struct Statement {
    const char* sql;
    bool company;
  } const statements[] = {{"DELETE * FROM Company WHERE CompanyNumber=Null", true},
                          {"DELETE * FROM Employee WHERE EmployeeNumber=Null", false},
                          {"DELETE * FROM Vehicle WHERE VehicleNumber=Null", false}};
  auto closeConnection = [&] {
    if (dbExclusive) dbExclusive->Close();
    dbExclusive.reset();
  };
  for (const Statement& s : statements) {
    try {
      dbExclusive->Execute(QString::fromLatin1(s.sql));
    } catch (const ProgramEnded&) {
      throw;
    } catch (const DbError& e) {
      // Error 3078 is passed over for any table. Error 3061 is passed over for Employee and
      // Vehicle but ends the repair for Company.
      if (e.number == 3078) continue;
      if (e.number == 3061 && !s.company) continue;
      if (e.number == 3061)
        ReportError(QStringLiteral("Repair.DeleteBadRecords"),
                    QStringLiteral("There is unrecoverable damage in the Company table. ") +
                        QStringLiteral("You should restore the file from a backup.  Database Repair is aborted."));
      else
        ReportError(QStringLiteral("Repair.DeleteBadRecords"));
      closeConnection();
      return false;
    } catch (...) {
      ReportError(QStringLiteral("Repair.DeleteBadRecords"));
      closeConnection();
      return false;
    }
  }
  closeConnection();
  return true;
}

void Repair::DoRepairs() {
  const QString name = QStringLiteral("Repair.DoRepairs");
  bool stop = false;
  // A step that the user may repeat or pass over after an error; anything else stops the repair.
  auto step = [&](const std::function<void()>& fn) {
    // Once a step is left, stop stays set, so every later step and stage is skipped and returns
    // false.
    if (!stop && RunStep(name, fn) == StepResult::Leave) stop = true;
    return !stop;
  };
  // A stage is a step whose function reports success; a false result ends the run just as leaving
  // a step does.
  auto stage = [&](const std::function<bool()>& fn) {
    bool ok = false;
    if (!step([&] { ok = fn(); })) return false;
    if (!ok) stop = true;
    return ok;
  };
  // The Start button closes the window, which opens the database again.
  auto stopEarly = [&] { dbFile.clear(); };

  // 1.
  if (!step([] { CloseDatabase(); })) return stopEarly();
  // 2.
  if (!stage([&] { return DeleteBadRecords(); })) return stopEarly();
  // 3.
  Append(QStringLiteral("Low-level repair"));
  if (!stage([&] { return RepairDb(dbFile); })) return stopEarly();
  // 4.
  Append(QStringLiteral("Compacting database"));
  if (!stage([&] { return CompactDb(dbFile); })) return stopEarly();
  // 5.
  if (!stage([&] { return OpenDbExclusive(dbFile); })) return stopEarly();
  // 6.
  Append(QStringLiteral("Checking database structures"));
  if (!step([&] {
        // TblSetupAll works on gDatabase, so the exclusive connection is lent to it for this step
        // and is taken back whether the step succeeds or not.
        gDatabase = dbExclusive;
        TblSetupAll();
        gDatabase.reset();
      })) {
    gDatabase.reset();
    return stopEarly();
  }
  gDatabase.reset();
  // 7.
  Append(QStringLiteral("Fixing null values"));
  short count = 0;
  if (!step([&] { count = FixDbNullFlds(*dbExclusive); })) return stopEarly();
  // 8.
  RestorePointer();
  QString done = QStringLiteral("Procedure complete.");
  if (count > 0) done += kCrLf + QStringLiteral("Occurences of null values: ") + QString::number(count);
  MsgBox(done, vbOKOnly, vbInformation, QStringLiteral("Database Repair"));
  // 9.
  lblProgress->clear();
  lblProgress->hide();
  setWindowTitle(QStringLiteral("Database Repair"));
}

void Repair::cmdStart_Click() {
  try {
    // The file name is taken before SaveCurrentCompany, and every stage of DoRepairs works on this
    // copy.
    dbFile = gDbFile;
    SaveCurrentCompany();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busyPointer_ = true;
    // Both windows stay disabled for the whole run; closeEvent re-enables the main window even
    // when DoRepairs throws.
    setEnabled(false);
    if (gMainScrn) gMainScrn->setEnabled(false);
    lblProgress->show();
    DoRepairs();
    RestorePointer();
    setEnabled(true);
    if (gMainScrn) gMainScrn->setEnabled(true);
    // Closing always follows a run, whether it finished or stopped early, and it is the close that
    // reopens the database.
    close();
    if (gMainScrn) {
      gMainScrn->raise();
      gMainScrn->activateWindow();
    }
  } catch (const ProgramEnded&) {
    throw;
  } catch (...) {
    ReportError(QStringLiteral("Repair.cmdStart_Click"));
  }
}

void Repair::cmdClose_Click() { close(); }

// Escape goes through close() so that closeEvent cleans up, rather than the dialog being merely
// hidden.
void Repair::reject() { close(); }

void Repair::closeEvent(QCloseEvent* e) {
  e->accept();
  // The cleanup runs only on the first close, however many close requests reach the window.
  if (unloaded_) return;
  unloaded_ = true;
  try {
    if (dbExclusive) dbExclusive->Close();
    dbExclusive.reset();
    OpenDatabase();
    if (gMainScrn) gMainScrn->setEnabled(true);
    RestorePointer();
    StatusBox(false);
  } catch (const ProgramEnded&) {
    throw;
  } catch (...) {
    ReportError(QStringLiteral("Repair.Form_Unload"));
  }
}

void ShowRepair() {
  // At most one Repair window exists; if one is already open it gets the focus instead of a new
  // one being made.
  if (SetFocusTo(QStringLiteral("Repair"))) return;
  auto* w = new Repair(gMainScrn);
  w->show();
}

}  // namespace kbl
