// The repair window on real files: the stages, the null scan and its Cancel, a leftover temporary
// file, a missing table, and a second workstation holding the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "shell/status.h"
#include "store/repair.h"
#include "transfer/repair.h"
#include "repairtest.h"
#include "transfertest.h"

namespace kbl {
namespace {

using namespace test;

class RepairTest : public YearFileTest {
 protected:
  void SetUp() override {
    YearFileTest::SetUp();
    // Every test works on this one path in the test directory.
    file = DirFile("Kbl2000.mdb");
  }
  void TearDown() override {
    if (w) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Hides the Status box in case a test left it up.
    StatusBox(false);
    YearFileTest::TearDown();
  }
  // The year's file with companies; n of them get a Null average cost.
  void MakeFile(int companies, int nullCosts = 0) {
    DatabasePtr db = NewYearFile(file);
    db->BeginTrans();
    // Names are zero-padded to three digits, e.g. "Co 007".
    for (int i = 0; i < companies; ++i) Add(db, "Company", {{"Name1", QStringLiteral("Co %1").arg(i, 3, 10, QChar('0'))}});
    if (nullCosts > 0)
      SetNull(db, QStringLiteral("SELECT * FROM Company WHERE CompanyNumber <= %1").arg(nullCosts), {"AveCostCurr"});
    db->CommitTrans();
    CloseDatabase();
  }
  void Start() { StartRepair(w, file, stages); }
  long Nulls(const QString& sql) {
    RecordsetPtr rs = gDatabase->OpenRecordset(sql, dbOpenSnapshot);
    return rs->RecordCount();
  }

  QString file, stages;
  QPointer<Repair> w;
};

TEST_F(RepairTest, ReplacesNullNumbersAndReportsHowMany) {
  struct Case {
    bool withNulls;
    QString message;
  } cases[] = {
      {false, "Procedure complete."},
      {true, "Procedure complete.\r\nOccurences of null values: 2"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh file.
    QFile::remove(file);
    MakeFile(3);
    if (c.withNulls) {
      DatabasePtr db = kbl::OpenDatabase(file, false);
      // The vehicle is added under this employee's number.
      const long e = Add(db, "Employee", {{"CompanyNumber", 1}, {"Name", "Ann"}});
      Add(db, "Vehicle", {{"CompanyNumber", 1}, {"EmployeeNumber", int(e)}, {"Description", "Car"},
                          {"DateAvailable", QDate(2000, 1, 1)}});
      // Two Null amounts and a Null date (which stays empty and is not counted).
      SetNull(db, "SELECT * FROM Employee", {"TBIncludedCur"});
      SetNull(db, "SELECT * FROM Vehicle", {"Cost", "DateAvailable"});
      db->Close();
    }
    dialogs.Answer(vbOK);
    Start();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    // Two amounts were Null: the employee's TBIncludedCur and the vehicle's Cost. The Null
    // DateAvailable is left as it is and not counted.
    EXPECT_EQ(dialogs.Last().text, c.message);
    EXPECT_EQ(dialogs.Last().title, "Database Repair");
    EXPECT_EQ(dialogs.Last().icon, vbInformation);
    EXPECT_EQ(stages, "\nLow-level repair\nCompacting database\nChecking database structures\nFixing null values");
    // The window deleted itself after the closing message.
    EXPECT_FALSE(w);
    // The database is open again for work, with every record.
    ASSERT_TRUE(gDatabase);
    EXPECT_FALSE(gDatabase->IsExclusive());
    EXPECT_EQ(rsCompany->RecordCount(), 3);
    EXPECT_EQ(ReadState(file).integrity, "ok");
    // The compaction's temporary file is gone.
    EXPECT_FALSE(QFile::exists(DirFile("_TEMP.MDB")));
    if (c.withNulls) {
      EXPECT_EQ(Nulls("SELECT * FROM Employee WHERE TBIncludedCur = 0"), 1);
      EXPECT_EQ(Nulls("SELECT * FROM Vehicle WHERE Cost = 0"), 1);
      EXPECT_EQ(Nulls("SELECT * FROM Vehicle WHERE IsNull(DateAvailable)"), 1);
    }
    CloseDatabase();
    // Clears the recorded requests, so the next case's size check starts at zero.
    dialogs.Clear();
  }
}

// Cancel pressed while the null scan runs, and confirmed: what was replaced until then stays replaced
// and is counted; the rest stays as it was.
TEST_F(RepairTest, CancelConfirmedDuringTheScanKeepsWhatWasReplaced) {
  // 45 companies, all with a Null AveCostCurr.
  MakeFile(45, 45);
  // The Status box's Cancel is pressed as soon as the scan lets events through (its 20th record).
  QMetaObject::invokeMethod(StatusForm()->cmdCancel, "click", Qt::QueuedConnection);
  // The Status box as the question finds it.
  QString caption, message;
  bool cancelShown = false, gaugeShown = false;
  int gauge = -1;
  auto inner = GetDialogBackend();
  // Records the Status box's state at the first dialog only, the cancel question, then hands the
  // request on.
  SetDialogBackend([&, inner](const DialogRequest& r) {
    if (caption.isEmpty()) {
      Status* box = StatusForm();
      caption = box->windowTitle();
      message = box->lblMessage->text();
      cancelShown = box->isVisible() && box->cmdCancel->isVisible();
      gaugeShown = box->gauge->isVisible();
      gauge = box->gauge->Value();
    }
    return inner(r);
  });
  // Yes confirms the cancel; OK dismisses the closing message.
  dialogs.Answer(vbYes);
  dialogs.Answer(vbOK);
  Start();
  EXPECT_EQ(caption, "Database Repair");
  EXPECT_EQ(message, "Scanning for null values");
  EXPECT_TRUE(cancelShown);
  EXPECT_TRUE(gaugeShown);
  EXPECT_EQ(gauge, 33);  // the first of three tables
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].text, "Do you want to cancel Database Repair?");
  EXPECT_EQ(dialogs.requests[0].title, "Cancel");
  EXPECT_EQ(dialogs.requests[0].defaultButton, vbYes);
  // 19 replaced before the cancel are counted.
  EXPECT_EQ(dialogs.requests[1].text, "Procedure complete.\r\nOccurences of null values: 19");
  ASSERT_TRUE(gDatabase);
  EXPECT_EQ(Nulls("SELECT * FROM Company WHERE AveCostCurr = 0"), 19);
  // 45 − 19 = 26 records keep their Null.
  EXPECT_EQ(Nulls("SELECT * FROM Company WHERE IsNull(AveCostCurr)"), 26);
  EXPECT_FALSE(StatusForm()->isVisible());
}

// No: the scan goes on to the end.
TEST_F(RepairTest, CancelNotConfirmedGoesOn) {
  MakeFile(45, 45);
  QMetaObject::invokeMethod(StatusForm()->cmdCancel, "click", Qt::QueuedConnection);
  // No, so the scan finishes and all 45 are replaced and counted.
  dialogs.Answer(vbNo);
  dialogs.Answer(vbOK);
  Start();
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[1].text, "Procedure complete.\r\nOccurences of null values: 45");
}

TEST_F(RepairTest, ALeftoverTemporaryFileIsReplacedAndAMissingTableComesBack) {
  MakeFile(2);
  {
    // A temporary file and its journal as an earlier run could leave them. The repair must replace
    // both.
    QFile left(DirFile("_TEMP.MDB"));
    left.open(QIODevice::WriteOnly);
    left.write("left by an earlier run");
    QFile journal(DirFile("_TEMP.MDB-journal"));
    journal.open(QIODevice::WriteOnly);
    journal.write(QByteArray(4096, 'j'));
    DatabasePtr db = kbl::OpenDatabase(file, true);
    // Vehicle is dropped, so the structure check has to recreate it.
    db->DeleteTableDef("Vehicle");
    db->Close();
  }
  dialogs.Answer(vbOK);
  Start();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  // Nothing was Null, so the message has no count line.
  EXPECT_EQ(dialogs.Last().text, "Procedure complete.");
  EXPECT_FALSE(QFile::exists(DirFile("_TEMP.MDB")));
  EXPECT_FALSE(QFile::exists(DirFile("_TEMP.MDB-journal")));
  ASSERT_TRUE(gDatabase);
  EXPECT_EQ(rsCompany->RecordCount(), 2);
  ExpectListedStructure(gDatabase, "Vehicle");
  // The recreated table comes back empty.
  EXPECT_EQ(gDatabase->OpenRecordset("Vehicle", dbOpenSnapshot)->RecordCount(), 0);
}

TEST_F(RepairTest, AnotherWorkstationUsingTheFileStopsTheRepairAndNothingChanges) {
  MakeFile(2, 1);
  // A separate process holds the file; waiting for "ready" ensures it is held before Start.
  Probe other(QStringLiteral(STORE_PROBE_EXE), {"hold", Dir()});
  ASSERT_EQ(other.Line(), "ready");
  // A byte copy of the file taken here is compared after the refused repair.
  const QByteArray before = Bytes(file);
  dialogs.Answer(vbOK);
  Start();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, "Repair.OpenDbExclusive");
  EXPECT_TRUE(dialogs.Last().text.contains("No other users may access the database during this operation. Have other "
                                           "users close the database and try again."));
  // No stage was reached; the refusal came before any work.
  EXPECT_EQ(stages, "");
  EXPECT_FALSE(w);
  EXPECT_EQ(Bytes(file), before);
  // Open again, shared, beside the other workstation.
  ASSERT_TRUE(gDatabase);
  EXPECT_EQ(rsCompany->RecordCount(), 2);
  EXPECT_EQ(Nulls("SELECT * FROM Company WHERE IsNull(AveCostCurr)"), 1);
  // The holding process must finish with no further output.
  EXPECT_EQ(other.Finish(), "");
}

// A compaction that cannot finish leaves the file as it was and no temporary file.
TEST_F(RepairTest, ACompactionThatFailsLeavesTheFile) {
  MakeFile(3);
  const QByteArray before = Bytes(file);
  // Fails the compaction just after its "checked" step, with the thrown engine error.
  gCompactStepHook = [](const QString& step) {
    if (step == "checked") throw DbError(3035, "The disk is full.");
  };
  dialogs.Answer(vbOK);
  EXPECT_FALSE(CompactDb(file));
  // Clears the hook so later tests compact normally.
  gCompactStepHook = {};
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, "Functions.CompactDb");
  // The original file is byte for byte unchanged.
  EXPECT_EQ(Bytes(file), before);
  EXPECT_FALSE(QFile::exists(DirFile("_TEMP.MDB")));
}

// The main window waits while the repair runs, and the repair window sits 100 twips right of it.
TEST_F(RepairTest, TheMainWindowIsDisabledWhileTheRepairRuns) {
  MakeFile(2);
  ShowMainScrn();
  // Both start as true, so the checks fail if the backend never ran.
  bool mainEnabled = true, repairEnabled = true;
  auto inner = GetDialogBackend();
  // Captures which windows are enabled at the closing message, while the repair is still running.
  SetDialogBackend([&, inner](const DialogRequest& r) {
    mainEnabled = gMainScrn->isEnabled();
    repairEnabled = w && w->isEnabled();
    return inner(r);
  });
  OpenDatabase();
  w = new Repair();
  w->show();
  const Placement p = GetPlacement(w), m = GetPlacement(gMainScrn);
  // The tolerance is two pixels converted to twips.
  EXPECT_NEAR(p.left, m.left + 100, 2 * TwipsPerPixelX(w));
  EXPECT_NEAR(p.top, 2000, 2 * TwipsPerPixelY(w));
  dialogs.Answer(vbOK);
  // The click returns only after the repair and its closing message are done.
  w->cmdStart->click();
  SetDialogBackend(inner);
  EXPECT_FALSE(mainEnabled);
  EXPECT_FALSE(repairEnabled);
  // The main window is enabled again once the repair ends.
  EXPECT_TRUE(gMainScrn->isEnabled());
  EXPECT_EQ(dialogs.Last().text, "Procedure complete.");
  // Runs the window's pending deletion so the QPointer clears.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w);
  delete gMainScrn;
  // The global is reset so no later test sees the deleted window.
  gMainScrn = nullptr;
}

// The fixer of one record, as the DOS import uses it: fills the edit buffer and stores nothing.
TEST_F(RepairTest, FixNullFldsFillsTheRecordBeingEdited) {
  MakeFile(1);
  DatabasePtr db = kbl::OpenDatabase(file, false);
  const long e = Add(db, "Employee", {{"CompanyNumber", 1}, {"Name", "Ann"}});
  Add(db, "Vehicle", {{"CompanyNumber", 1}, {"EmployeeNumber", int(e)}, {"Description", "Car"}});
  // Nulls a boolean, three numbers and a text field; DateAvailable was never set and is Null
  // already.
  SetNull(db, "SELECT * FROM Vehicle", {"Leased", "Cost", "TotalKmCur", "DaysAvailableCur", "Description"});
  RecordsetPtr rs = db->OpenRecordset("Vehicle", dbOpenDynaset);
  rs->MoveFirst();
  rs->Edit();
  FixNullFlds(*rs);
  // Booleans become false and numbers 0.
  EXPECT_EQ(rs->Value("Leased"), QVariant(false));
  EXPECT_EQ(rs->Value("Cost").toDouble(), 0.0);
  EXPECT_FALSE(rs->Value("Cost").isNull());
  EXPECT_EQ(rs->Value("TotalKmCur").toInt(), 0);
  EXPECT_FALSE(rs->Value("DaysAvailableCur").isNull());
  // Text and dates stay Null.
  EXPECT_TRUE(rs->Value("Description").isNull());
  EXPECT_TRUE(rs->Value("DateAvailable").isNull());
  rs->CancelUpdate();
  rs->MoveFirst();
  // After CancelUpdate the stored record still holds Null, so FixNullFlds only changed the edit
  // buffer.
  EXPECT_TRUE(rs->Value("Cost").isNull());
  rs->Close();
  db->Close();
  // FixNullFlds shows no message.
  EXPECT_TRUE(dialogs.requests.empty());
}

// The same on a new record: values set to Null are filled, values set and defaults are left alone.
TEST_F(RepairTest, FixNullFldsFillsANewRecord) {
  MakeFile(1);
  DatabasePtr db = kbl::OpenDatabase(file, false);
  // No vehicle has number −1, so the dynaset is empty and only the new record is in it.
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Vehicle WHERE VehicleNumber=-1", dbOpenDynaset);
  rs->AddNew();
  // Defaults are read before any change, to show later that FixNullFlds leaves them alone.
  const QVariant defaultKm = rs->Value("TotalKmPlan"), defaultDate = rs->Value("DateReturned");
  rs->SetValue("Leased", QVariant());
  rs->SetValue("Cost", QVariant());
  rs->SetValue("TotalKmCur", QVariant());
  rs->SetValue("Description", QVariant());
  rs->SetValue("DateAvailable", QVariant());
  rs->SetValue("PST", 12.5);
  FixNullFlds(*rs);
  EXPECT_EQ(rs->Value("Leased"), QVariant(false));
  EXPECT_EQ(rs->Value("Cost"), QVariant(0.0));
  EXPECT_EQ(rs->Value("TotalKmCur"), QVariant(0));
  EXPECT_TRUE(rs->Value("Description").isNull());
  EXPECT_TRUE(rs->Value("DateAvailable").isNull());
  EXPECT_EQ(rs->Value("PST"), QVariant(12.5));
  EXPECT_EQ(rs->Value("TotalKmPlan"), defaultKm);
  EXPECT_EQ(rs->Value("DateReturned"), defaultDate);
  EXPECT_TRUE(rs->Value("VehicleNumber").isNull());  // numbered when stored
  rs->CancelUpdate();
  rs->Close();
  db->Close();
  EXPECT_TRUE(dialogs.requests.empty());
}

// The engine's repair of a file that is no database, or damaged beyond repair.
TEST_F(RepairTest, AFileTheEngineCannotRepairIsReported) {
  struct Case {
    const char* what;
    std::function<void()> damage;
    QString message;
  } cases[] = {
      {"no database",
       [&] {
         QFile f(file);
         f.open(QIODevice::WriteOnly | QIODevice::Truncate);
         // 8192 bytes of 'x', which the engine cannot take as a database.
         f.write(QByteArray(8192, 'x'));
       },
       "This database cannot be opened. It may not be a database. You should restore it from a backup."},
      {"damaged pages",
       [&] {
         MakeLastYear(file, 3000);
         QFile f(file);
         f.open(QIODevice::ReadWrite);
         // Seeks to half the file size rounded down to a multiple of 4096; e.g. a size of
         // 1,000,000 gives 122 × 4096 = 499,712. Three 4096-byte blocks there are then
         // overwritten.
         f.seek(f.size() / 2 / 4096 * 4096);
         f.write(QByteArray(3 * 4096, '\x5a'));
       },
       "This database cannot be repaired. You should restore it from a backup."},
  };
  for (const Case& c : cases) {
    QFile::remove(file);
    c.damage();
    dialogs.Answer(vbOK);
    EXPECT_FALSE(RepairDb(file)) << c.what;
    ASSERT_EQ(dialogs.requests.size(), 1u) << c.what;
    // The failure is reported under RepairDb's own title.
    EXPECT_EQ(dialogs.Last().title, "Functions.RepairDb");
    EXPECT_TRUE(dialogs.Last().text.contains(c.message)) << dialogs.Last().text.toStdString();
    dialogs.Clear();
  }
}

TEST_F(RepairTest, TheWindow) {
  MakeFile(1);
  OpenDatabase();
  w = new Repair();
  EXPECT_EQ(w->windowTitle(), "Repair " + gDbFile);
  EXPECT_EQ(w->lblIntro->text(), "Database Repair attempts to correct problems in a database.  If the database is "
                                 "large, it may take several minutes to run.");
  // The progress label stays hidden until Start is pressed.
  EXPECT_TRUE(w->lblProgress->isHidden());
  EXPECT_EQ(w->cmdStart->text(), "S&tart");
  // Start is the default button.
  EXPECT_TRUE(w->cmdStart->isDefault());
  EXPECT_EQ(w->cmdClose->text(), "&Close");
  // Close without a repair: the database is opened again.
  w->show();
  // Closing without a repair opens the database again.
  w->cmdClose->click();
  ASSERT_TRUE(gDatabase);
  EXPECT_EQ(rsCompany->RecordCount(), 1);
}

}  // namespace
}  // namespace kbl
