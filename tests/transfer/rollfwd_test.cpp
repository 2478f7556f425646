// The bring-forward window on real files: the folder chosen, the WARNING, the planning question, the
// backup of the year's file, and a second workstation that holds the file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTreeView>

#include "calc/taxrules.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "transfer/rollforward.h"
#include "transfer/rollfwd.h"
#include "transfer/transfer.h"
#include "transfer/yearfile.h"
#include "transfertest.h"

namespace kbl {
namespace {

using namespace test;

const QString kInUse = QStringLiteral(
    "No other users may access the database during this operation. Have other users close the database and try again.");

class RollFwdTest : public YearFileTest {
 protected:
  void SetUp() override {
    YearFileTest::SetUp();
    InstallBringForward();
    file = DirFile("Kbl2000.mdb");
    lastDir = DirFile("last");
    QDir().mkpath(lastDir);
    MakeLastYear(lastDir + "/Kbl1999.mdb");
    Restart();
  }
  void TearDown() override {
    Close();
    YearFileTest::TearDown();
  }
  // The program at work on a year's file of its own, with the window open on last year's folder.
  void Restart() {
    Close();
    CloseDatabase();
    QFile::remove(file);
    for (const QString& b : Backups()) QFile::remove(DirFile(b));
    QFile::remove(file + "-journal");
    MakeThisYear(file);
    OpenDatabase();
    ASSERT_TRUE(gDatabase);
    w = new RollFwd();
    w->SetFolder(lastDir);
    w->show();
  }
  void Close() {
    if (w) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QStringList Backups() const {
    return QDir(Dir()).entryList({"Kbl2000-before-bring-forward-*.mdb"}, QDir::Files, QDir::Name);
  }
  QStringList WorkFolders() const {
    return QDir(Dir()).entryList({"Kbl2000.bring-forward-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
  }
  QString CurrentCompanyName() { return rsCompany ? rsCompany->Value("Name1").toString() : QString(); }
  bool WindowOpen() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w && w->isVisible();
  }

  QString file, lastDir;
  QPointer<RollFwd> w;
};

TEST_F(RollFwdTest, ProceedBringsLastYearInAndKeepsTheYearsFileAsABackup) {
  struct Case {
    int answer;
    int payCur, days, total, personal;
    double tbCur, sbc;
  } cases[] = {
      {vbYes, 4, 200, 15000, 4000, 150.25, 300},
      {vbNo, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Restart();
    const QByteArray before = Bytes(file);
    dialogs.Answer(vbYes);
    dialogs.Answer(c.answer);
    dialogs.Answer(vbOK);
    w->cmdRollFwd->click();

    ASSERT_EQ(dialogs.requests.size(), 3u);
    const DialogRequest& warning = dialogs.requests[0];
    EXPECT_EQ(warning.title, "WARNING!!");
    EXPECT_EQ(warning.text, "Selected folder: " + QDir::toNativeSeparators(lastDir) +
                                "\r\n\r\nBRINGING FORWARD 1999 KORBELA DATA WILL DESTROY ANY DATA YOU HAVE ENTERED IN "
                                "THE 2000 DATABASE. ARE YOU SURE YOU WANT TO DO THIS?");
    EXPECT_EQ(warning.buttons, vbYesNo);
    EXPECT_EQ(warning.defaultButton, vbNo);
    EXPECT_EQ(warning.icon, vbQuestion);
    EXPECT_EQ(dialogs.requests[1].title, "Bring Planning Information Forward?");

    // The file it replaced is kept beside it under a name of its own, and the message says where.
    ASSERT_EQ(Backups().size(), 1);
    const QString backup = DirFile(Backups()[0]);
    EXPECT_TRUE(QRegularExpression("^Kbl2000-before-bring-forward-\\d{8}-\\d{6}\\.mdb$").match(Backups()[0]).hasMatch());
    EXPECT_EQ(Bytes(backup), before);
    const DialogRequest& done = dialogs.requests[2];
    EXPECT_EQ(done.text, "1999 data has been brought forward.\r\n\r\nThe 2000 database as it was before is kept as " +
                             QDir::toNativeSeparators(backup) + ".");
    EXPECT_EQ(done.icon, vbInformation);
    EXPECT_EQ(done.title, kAppTitle);
    EXPECT_TRUE(WorkFolders().isEmpty());

    // The year's file is last year's, shifted, open again with the first company current.
    ASSERT_TRUE(gDatabase);
    EXPECT_EQ(CurrentCompanyName(), "Keeper");
    for (const QString& t : gTableNames) ExpectListedStructure(gDatabase, t);
    EXPECT_EQ(Get("Company", "CompanyNumber", co, "AveCostCurr").toDouble(), 30000.0);
    EXPECT_EQ(Get("Company", "CompanyNumber", keep, "AveCostCurr").toDouble(), 25000.0);
    EXPECT_EQ(Get("Company", "CompanyNumber", co, "PayPeriodsToDateCur").toInt(), c.answer == vbYes ? 5 : 0);
    EXPECT_EQ(Get("Employee", "EmployeeNumber", emp, "PayPeriodsToDateCur").toInt(), c.payCur);
    EXPECT_EQ(Get("Employee", "EmployeeNumber", emp, "TBIncludedCur").toDouble(), c.tbCur);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "DaysAvailableCur").toInt(), c.days);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "TotalKmCur").toInt(), c.total);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "PersonalKmCur").toInt(), c.personal);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "SBCReimbCur").toDouble(), c.sbc);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "DaysAvailablePlan").toInt(),
              DaysAvailNext(QDate(2000, 3, 15), QVariant()));
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", returned, "DaysAvailablePlan").toInt(), 0);
    for (const char* f : {"TotalKmPlan", "PersonalKmPlan", "SBCReimbPlan"})
      EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, f).toDouble(), 0.0) << f;
    EXPECT_FALSE(WindowOpen());
    dialogs.Clear();
  }
}

TEST_F(RollFwdTest, AFolderWithoutTheFileOrNoAtTheWarningChangesNothing) {
  QDir().mkpath(DirFile("empty"));
  struct Case {
    const char* folder;
    std::vector<int> answers;
    QString message;
    int icon;
  } cases[] = {
      {"empty", {vbOK}, "The selected folder does not contain a 1999 Korbela database file.", vbExclamation},
      {"last", {vbNo, vbOK}, "Procedure cancelled", vbInformation},
  };
  for (const Case& c : cases) {
    const QByteArray before = Bytes(file);
    w->SetFolder(DirFile(c.folder));
    for (int a : c.answers) dialogs.Answer(a);
    w->cmdRollFwd->click();
    ASSERT_EQ(dialogs.requests.size(), c.answers.size());
    EXPECT_EQ(dialogs.Last().text, c.message);
    EXPECT_EQ(dialogs.Last().icon, c.icon);
    EXPECT_EQ(dialogs.Last().buttons, vbOKOnly);
    EXPECT_EQ(Bytes(file), before);
    EXPECT_TRUE(Backups().isEmpty());
    EXPECT_TRUE(WindowOpen());
    EXPECT_EQ(CurrentCompanyName(), "This Year Ltd");
    dialogs.Clear();
  }
}

// Another workstation at work on the year's file: replacing it under its open connection would lose
// what it writes next, so nothing is done.
TEST_F(RollFwdTest, AnotherWorkstationUsingTheFileIsRefusedAndNothingChanges) {
  Probe other(QStringLiteral(STORE_PROBE_EXE), {"hold", Dir()});
  ASSERT_EQ(other.Line(), "ready");
  const QByteArray before = Bytes(file);
  dialogs.Answer(vbYes);
  dialogs.Answer(vbOK);
  w->cmdRollFwd->click();
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.Last().title, "RollFwd.cmdRollFwd_Click");
  EXPECT_TRUE(dialogs.Last().text.contains(kInUse));
  EXPECT_TRUE(dialogs.Last().text.contains("(3196)"));
  EXPECT_EQ(Bytes(file), before);
  EXPECT_TRUE(Backups().isEmpty());
  EXPECT_TRUE(WorkFolders().isEmpty());
  // This workstation goes on with its file; the window stays for another try.
  EXPECT_EQ(CurrentCompanyName(), "This Year Ltd");
  EXPECT_TRUE(WindowOpen());
  EXPECT_EQ(other.Finish(), "");
}

// Last year's file that cannot be brought forward leaves the year's file as it was.
TEST_F(RollFwdTest, LastYearsFileThatCannotBeBroughtForwardChangesNothing) {
  const QString source = lastDir + "/Kbl1999.mdb";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool asked;  // the planning question comes up
    QString title;
    long error;
  } cases[] = {
      {"not a database",
       [&] {
         QFile f(source);
         f.open(QIODevice::WriteOnly | QIODevice::Truncate);
         f.write(QByteArray(8192, 'x'));
       },
       false, "RollFwd.cmdRollFwd_Click", 3049},
      {"damaged pages",
       [&] {
         QFile::remove(source);
         MakeLastYear(source, 3000);
         QFile f(source);
         f.open(QIODevice::ReadWrite);
         f.seek(f.size() / 2 / 4096 * 4096);
         f.write(QByteArray(3 * 4096, '\x5a'));
       },
       false, "RollFwd.cmdRollFwd_Click", 3056},
      {"a vehicle table without planning kilometres",
       [&] {
         QFile::remove(source);
         MakeLastYear(source);
         DatabasePtr db = kbl::OpenDatabase(source, true);
         db->Execute("ALTER TABLE Vehicle DROP COLUMN TotalKmPlan");
         db->Close();
       },
       true, "KblW.RollForward", 3265},
  };
  for (const Case& c : cases) {
    c.make();
    const QByteArray before = Bytes(file);
    dialogs.Answer(vbYes);
    if (c.asked) dialogs.Answer(vbYes);
    dialogs.Answer(vbOK);
    w->cmdRollFwd->click();
    ASSERT_EQ(dialogs.requests.size(), c.asked ? 3u : 2u) << c.what;
    EXPECT_EQ(dialogs.Last().title, c.title) << c.what;
    EXPECT_TRUE(dialogs.Last().text.contains(QStringLiteral("(%1)").arg(c.error))) << dialogs.Last().text.toStdString();
    EXPECT_EQ(Bytes(file), before) << c.what;
    EXPECT_TRUE(Backups().isEmpty());
    EXPECT_TRUE(WorkFolders().isEmpty());
    EXPECT_EQ(CurrentCompanyName(), "This Year Ltd");
    EXPECT_TRUE(WindowOpen());
    dialogs.Clear();
  }
}

// A copy that fails half way (a full disk), or a failure after the backup was made: the year's file
// stays as it was, and neither a work folder nor a backup of an unreplaced file is left.
TEST_F(RollFwdTest, AFailureOnTheWayLeavesTheYearsFileAsItWas) {
  for (const char* failAt : {"copy", "brought", "backup"}) {
    const QByteArray before = Bytes(file);
    gYearFileStepHook = [failAt](const QString& step) {
      if (step == QLatin1String(failAt)) throw DbError(3035, "The disk is full.");
    };
    dialogs.Answer(vbYes);
    if (QLatin1String(failAt) != QLatin1String("copy")) dialogs.Answer(vbYes);  // the planning question
    dialogs.Answer(vbOK);
    w->cmdRollFwd->click();
    gYearFileStepHook = {};
    EXPECT_EQ(dialogs.Last().title, "RollFwd.cmdRollFwd_Click") << failAt;
    EXPECT_TRUE(dialogs.Last().text.startsWith("The disk is full. (3035)")) << failAt;
    EXPECT_EQ(Bytes(file), before) << failAt;
    EXPECT_TRUE(Backups().isEmpty()) << failAt;
    EXPECT_TRUE(WorkFolders().isEmpty()) << failAt;
    EXPECT_EQ(CurrentCompanyName(), "This Year Ltd");
    EXPECT_TRUE(WindowOpen());
    dialogs.Clear();
  }
}

// A workstation that died in the middle of a change leaves its journal beside the year's file. Played
// into the brought-forward file it would damage it; it is played back into the old file before that
// file is kept.
TEST_F(RollFwdTest, AJournalLeftByAWorkstationThatDiedBelongsToTheBackup) {
  CloseDatabase();
  QFile::remove(file);
  {
    DatabasePtr db = NewYearFile(file);
    MakeLastReleasesVehicles(db, 2000);
    CloseDatabase();
  }
  Probe crash(QStringLiteral(STORE_PROBE_EXE), {"rebuild-die", Dir(), "delete"});
  EXPECT_EQ(crash.Line(), "dying at delete");
  crash.process().waitForFinished(30000);
  ASSERT_TRUE(QFile::exists(file + "-journal"));

  // When the new file takes the old one's place, the old one's journal is gone.
  bool journalBesideNewFile = true;
  gYearFileStepHook = [&](const QString& step) {
    if (step == "replaced") journalBesideNewFile = QFile::exists(file + "-journal");
  };
  dialogs.Answer(vbYes);
  dialogs.Answer(vbYes);
  dialogs.Answer(vbOK);
  w->cmdRollFwd->click();
  gYearFileStepHook = {};
  EXPECT_FALSE(journalBesideNewFile);
  ASSERT_EQ(dialogs.requests.size(), 3u);
  EXPECT_EQ(dialogs.Last().text.left(35), "1999 data has been brought forward.");
  EXPECT_FALSE(QFile::exists(file + "-journal"));
  EXPECT_EQ(ReadState(file).integrity, "ok");
  EXPECT_EQ(ReadState(file).records.at("Vehicle"), 2);
  ASSERT_EQ(Backups().size(), 1);
  const FileState kept = ReadState(DirFile(Backups()[0]));
  EXPECT_EQ(kept.integrity, "ok");
  EXPECT_EQ(kept.records.at("Vehicle"), 2000);
  EXPECT_TRUE(QFile::exists(DirFile(Backups()[0]) + "-journal"));  // it stays with the file it belongs to
}

TEST_F(RollFwdTest, LastYearsFileNamedInCapitalsIsFound) {
  ASSERT_TRUE(QFile::rename(lastDir + "/Kbl1999.mdb", lastDir + "/KBL1999.MDB"));
  dialogs.Answer(vbYes);
  dialogs.Answer(vbYes);
  dialogs.Answer(vbOK);
  w->cmdRollFwd->click();
  ASSERT_EQ(dialogs.requests.size(), 3u);
  EXPECT_EQ(CurrentCompanyName(), "Keeper");
}

TEST_F(RollFwdTest, EveryBringForwardKeepsItsOwnBackup) {
  EXPECT_EQ(BackupName("/p/Kbl2000.mdb", QDateTime(QDate(2001, 1, 5), QTime(9, 8, 7))),
            "/p/Kbl2000-before-bring-forward-20010105-090807.mdb");
  const QByteArray first = Bytes(file);
  for (int run = 0; run < 2; ++run) {
    if (!w) {
      w = new RollFwd();
      w->SetFolder(lastDir);
      w->show();
    }
    dialogs.Answer(vbYes);
    dialogs.Answer(vbYes);
    dialogs.Answer(vbOK);
    w->cmdRollFwd->click();
    EXPECT_FALSE(WindowOpen());
  }
  const QStringList backups = Backups();
  ASSERT_EQ(backups.size(), 2);
  // Both were made within seconds; the older one is still the year's file as it was first.
  QStringList contents;
  for (const QString& b : backups) contents << QString::number(qHash(Bytes(DirFile(b))));
  EXPECT_TRUE(contents.contains(QString::number(qHash(first))));
  EXPECT_TRUE(dialogs.requests[2].text.contains(QDir::toNativeSeparators(DirFile(backups[0]))) ||
              dialogs.requests[2].text.contains(QDir::toNativeSeparators(DirFile(backups[1]))));
  EXPECT_NE(dialogs.requests[2].text, dialogs.requests[5].text);
}

// A year's file that is missing, or no database at all, is replaced all the same; only a file that
// exists is kept.
TEST_F(RollFwdTest, AMissingOrDamagedYearsFileIsReplacedToo) {
  struct Case {
    const char* what;
    bool exists;
  } cases[] = {{"missing", false}, {"damaged", true}};
  for (const Case& c : cases) {
    Restart();
    CloseDatabase();
    QFile::remove(file);
    QByteArray before;
    if (c.exists) {
      QFile f(file);
      f.open(QIODevice::WriteOnly);
      f.write(QByteArray(4096, 'd'));
      f.close();
      before = Bytes(file);
    }
    dialogs.Answer(vbYes);
    dialogs.Answer(vbYes);
    dialogs.Answer(vbOK);
    w->cmdRollFwd->click();
    ASSERT_EQ(dialogs.requests.size(), 3u) << c.what;
    if (c.exists) {
      ASSERT_EQ(Backups().size(), 1) << c.what;
      EXPECT_EQ(Bytes(DirFile(Backups()[0])), before);
      EXPECT_TRUE(dialogs.Last().text.contains(QDir::toNativeSeparators(DirFile(Backups()[0]))));
    } else {
      EXPECT_TRUE(Backups().isEmpty());
      EXPECT_EQ(dialogs.Last().text, "1999 data has been brought forward.");
    }
    EXPECT_EQ(ReadState(file).integrity, "ok") << c.what;
    EXPECT_EQ(CurrentCompanyName(), "Keeper") << c.what;
    EXPECT_FALSE(WindowOpen());
    dialogs.Clear();
  }
}

TEST_F(RollFwdTest, TheWindowStartsAtTheProgramFolderAndEnterMovesOn) {
  Close();
  w = new RollFwd();
  w->show();
  EXPECT_EQ(w->windowTitle(), "Bring Forward Previous Year's Data");
  EXPECT_EQ(w->lblInstruction->text(), "Select the location of your 1999 Korbela database and click Proceed.");
  EXPECT_TRUE(w->lblInstruction->font().bold());
  EXPECT_NEAR(w->width() * TwipsPerPixelX(w), 7875, TwipsPerPixelX(w));
  EXPECT_NEAR(w->height() * TwipsPerPixelY(w), 3600, TwipsPerPixelY(w));
  EXPECT_FALSE(w->isModal());
  EXPECT_EQ(w->cmdRollFwd->text(), "&Proceed");
  EXPECT_TRUE(w->cmdRollFwd->isDefault());
  EXPECT_EQ(w->cmdCancel->text(), "&Cancel");
  EXPECT_EQ(w->FolderPath(), QDir::cleanPath(Dir()));
  QStringList listed;
  for (int i = 0; i < w->filFiles->count(); ++i) listed << w->filFiles->item(i)->text();
  EXPECT_TRUE(listed.contains("Kbl2000.mdb"));
  EXPECT_TRUE(listed.contains("PROV2000.ini"));
  EXPECT_FALSE(listed.contains("last"));  // folders are in the tree, not in the file list

  // Enter on the folder tree moves on; on a button it presses the button.
  w->activateWindow();
  w->dirFolders->setFocus();
  QTest::keyClick(w->dirFolders, Qt::Key_Return);
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_NE(QApplication::focusWidget(), w->dirFolders);
  QTest::keyClick(w->cmdCancel, Qt::Key_Return);
  EXPECT_FALSE(WindowOpen());
}

TEST_F(RollFwdTest, TheFileMenuOpensTheWindows) {
  Close();
  ShowMainScrn();
  MainScrn* m = gMainScrn;
  EXPECT_FALSE(m->mnuFileRollFwd->isEnabled());
  InstallTransfer();
  EXPECT_TRUE(m->mnuFileRollFwd->isEnabled());
  EXPECT_TRUE(m->mnuFileRepair->isEnabled());
  m->mnuFileRollFwd->trigger();
  EXPECT_TRUE(IsLoaded("RollFwd"));
  m->mnuFileRollFwd->trigger();  // a second choice brings the same window to the front
  EXPECT_EQ(m->findChildren<RollFwd*>().size(), 1);
  m->mnuFileRepair->trigger();
  EXPECT_TRUE(IsLoaded("Repair"));
  for (QWidget* win : QApplication::topLevelWidgets())
    if (win->objectName() == "Repair" || win->objectName() == "RollFwd") win->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  delete gMainScrn;
  gMainScrn = nullptr;
}

}  // namespace
}  // namespace kbl
