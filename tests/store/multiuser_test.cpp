// Two workstations on one file, as two real processes: exclusive and shared opening, the structure
// lock, a record changed by the other user, and a rebuild killed half way.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <QDir>
#include <QProcess>

#include "shell/identity.h"
#include "storetest.h"

namespace kbl {
namespace {

using test::ErrorOf;
using test::StoreTest;

// A probe process on the test's program folder.
class Probe {
 public:
  Probe(const QStringList& args) {
    p_.setProcessChannelMode(QProcess::SeparateChannels);
    p_.start(QStringLiteral(PROBE_EXE), args);
  }
  ~Probe() {
    if (p_.state() != QProcess::NotRunning) {
      p_.closeWriteChannel();
      if (!p_.waitForFinished(10000)) p_.kill();
    }
  }
  // Waits for the next line of output.
  QString Line() {
    while (!p_.canReadLine())
      if (!p_.waitForReadyRead(20000)) return QString();
    return QString::fromLocal8Bit(p_.readLine()).trimmed();
  }
  // Lets the probe finish; returns everything it printed after what was read.
  QString Finish() {
    p_.closeWriteChannel();
    p_.waitForFinished(30000);
    return QString::fromLocal8Bit(p_.readAllStandardOutput());
  }
  QProcess& process() { return p_; }

 private:
  QProcess p_;
};

class MultiUserTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    file = DirFile("Kbl2000.mdb");
  }
  QString file;
};

TEST_F(MultiUserTest, AWorkstationAtWorkKeepsOthersFromExclusiveUseAndRebuilds) {
  {
    DatabasePtr db = NewYearFile(file);
    Add(db, "Company", {{"Name1", "Acme"}});
    CloseDatabase();
  }
  Probe other({"hold", Dir()});
  ASSERT_EQ(other.Line(), "ready");

  // Shared use beside it is fine; exclusive use (repair, bring-forward) is refused.
  DatabasePtr shared = kbl::OpenDatabase(file, false);
  EXPECT_EQ(shared->OpenRecordset("Company", dbOpenSnapshot)->RecordCount(), 1);
  shared->Close();
  EXPECT_EQ(ErrorOf([&] { kbl::OpenDatabase(file, true); }), 3196);

  // This workstation's release lists one field less for the vehicles... simulated by a file whose
  // Vehicle table lacks a field: the rebuild cannot lock the table the other one has open.
  gDatabase = kbl::OpenDatabase(file, false);
  gDatabase->Execute("ALTER TABLE Vehicle DROP COLUMN ActualCostPlan");
  dialogs.Answer(vbOK);
  EXPECT_TRUE(test::EndsProgram([] { TblSetup("Vehicle"); }));
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, "Database: Kbl2000.mdb");
  EXPECT_TRUE(dialogs.Last().text.startsWith("Another user has this database open using a different version of "));
  EXPECT_EQ(gDatabase->TableDefItem("Vehicle").FieldCount(), 23);
  EXPECT_FALSE(gDatabase->TableExists("TEMP"));
  CloseDatabase();

  EXPECT_EQ(other.Finish(), "");
  DatabasePtr excl = kbl::OpenDatabase(file, true);  // free again
  excl->Close();
}

TEST_F(MultiUserTest, AFileHeldExclusivelyElsewhereEndsTheStartWith3045) {
  NewYearFile(file);
  CloseDatabase();
  Probe other({"hold-exclusive", Dir()});
  ASSERT_EQ(other.Line(), "ready");
  dialogs.Answer(vbOK);
  EXPECT_TRUE(test::EndsProgram([] { OpenDatabase(); }));
  EXPECT_TRUE(dialogs.Last().text.startsWith("Couldn't use 'Kbl2000.mdb'; file already in use. (3045)\r\n\r\n"));
  EXPECT_EQ(ErrorOf([&] { kbl::OpenDatabase(file, true); }), 3356);
  other.Finish();
  OpenDatabase();
  EXPECT_TRUE(gDatabase && gDatabase->IsOpen());
}

TEST_F(MultiUserTest, ARecordChangedByTheOtherWorkstationDuringAnEditIsNotOverwritten) {
  DatabasePtr db = NewYearFile(file);
  const long acme = Add(db, "Company", {{"Name1", "Acme"}, {"City", "Ottawa"}});
  CloseDatabase();
  OpenDatabase();
  rsCompany->Edit();
  rsCompany->SetValue("City", "Gatineau");
  Probe other({"set-city", Dir(), QString::number(acme), "Kingston"});
  EXPECT_EQ(other.Line(), "done");
  EXPECT_EQ(ErrorOf([&] { rsCompany->Update(); }), 3197);
  rsCompany->MoveFirst();
  EXPECT_EQ(rsCompany->Value("City").toString(), "Kingston");
}

// Last release's Vehicle table (one field short) with many records, to be rebuilt.
class RebuildCrashTest : public MultiUserTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RebuildCrashTest, ARebuildKilledHalfWayLeavesTheTableWhole) {
  {
    DatabasePtr db = NewYearFile(file);
    db->Execute("ALTER TABLE Vehicle DROP COLUMN ActualCostPlan");
    db->BeginTrans();
    RecordsetPtr rs = db->OpenRecordset("Vehicle");
    for (int i = 0; i < 3000; ++i) {
      rs->AddNew();
      rs->SetValue("Description", "Car " + QString::number(i));
      rs->SetValue("Cost", 1000 + i);
      rs->Update();
    }
    rs->Close();
    db->CommitTrans();
    CloseDatabase();
  }
  Probe crash({"rebuild-die", Dir(), GetParam()});
  EXPECT_EQ(crash.Line(), QString("dying at ") + GetParam());
  crash.process().waitForFinished(30000);
  EXPECT_EQ(crash.process().exitStatus(), QProcess::CrashExit);

  // The next start finds the old table whole and rebuilds it.
  OpenDatabase();
  ASSERT_TRUE(gDatabase && gDatabase->IsOpen());
  EXPECT_EQ(gDatabase->TableDefItem("Vehicle").FieldCount(), 24);
  EXPECT_FALSE(gDatabase->TableExists("TEMP"));
  RecordsetPtr v = gDatabase->OpenRecordset("SELECT * FROM Vehicle ORDER BY VehicleNumber", dbOpenSnapshot);
  ASSERT_EQ(v->RecordCount(), 3000);
  v->MoveLast();
  EXPECT_EQ(v->Value("Description").toString(), "Car 2999");
  EXPECT_EQ(v->Value("Cost").toDouble(), 3999.0);
  EXPECT_EQ(v->Value("VehicleNumber").toInt(), 3000);
  EXPECT_TRUE(dialogs.requests.empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, RebuildCrashTest, ::testing::Values("copy", "delete", "rename"));

TEST_F(MultiUserTest, AStartWhileAnotherWorkstationSavesWaitsForEachSave) {
  {
    DatabasePtr db = NewYearFile(file);
    for (int i = 0; i < 20; ++i) Add(db, "Company", {{"Name1", "Company " + QString::number(i)}});
    CloseDatabase();
  }
  Probe saver({"save-loop", Dir(), "1"});
  ASSERT_EQ(saver.Line(), "saving");
  int opened = 0;
  for (int i = 0; i < 100; ++i) {
    OpenDatabase();
    if (gDatabase && gDatabase->IsOpen() && rsCompany && rsCompany->RecordCount() == 20) ++opened;
    CloseDatabase();
  }
  EXPECT_EQ(opened, 100);
  EXPECT_EQ(dialogs.Texts(), QStringList());
  const QString out = saver.Finish();
  EXPECT_TRUE(out.startsWith("saved ")) << out.toStdString();
  EXPECT_GT(out.mid(6).trimmed().toLong(), 1);
}

// Two workstations of one release meet the same old table: the first rebuilds it, the second waits
// for that rebuild and then finds the table current.
TEST_F(MultiUserTest, TwoWorkstationsOfOneReleaseUpgradeOneOldFileTogether) {
  {
    DatabasePtr db = NewYearFile(file);
    db->Execute("ALTER TABLE Vehicle DROP COLUMN ActualCostPlan");
    db->BeginTrans();
    RecordsetPtr rs = db->OpenRecordset("Vehicle");
    for (int i = 0; i < 500; ++i) {
      rs->AddNew();
      rs->SetValue("Description", "Car " + QString::number(i));
      rs->Update();
    }
    rs->Close();
    db->CommitTrans();
    CloseDatabase();
  }
  Probe first({"upgrade", Dir(), "create"});
  ASSERT_EQ(first.Line(), "paused at create");
  Probe second({"upgrade", Dir()});
  ASSERT_EQ(second.Line(), "waiting");
  first.process().write("go\n");
  EXPECT_EQ(first.Line(), "opened");
  EXPECT_EQ(second.Line(), "opened");
  EXPECT_EQ(first.Finish(), "");
  EXPECT_EQ(second.Finish(), "");  // no message: no "different version"

  gDatabase = kbl::OpenDatabase(file, false);
  test::ExpectListedStructure(gDatabase, "Vehicle");
  EXPECT_EQ(gDatabase->OpenRecordset("Vehicle", dbOpenSnapshot)->RecordCount(), 500);
  EXPECT_FALSE(gDatabase->TableExists("TEMP"));
}

// A start cut short during the bring-forward leaves its work folder (a full copy of last year's
// data); the next start removes it, but not the folder of a start that is still at work.
TEST_F(MultiUserTest, ABringForwardKilledMidwayLeavesNothingBehindAfterTheNextStart) {
  {
    DatabasePtr db = NewYearFile(DirFile("Kbl1999.mdb"));
    Add(db, "Company", {{"Name1", "Acme"}, {"City", "Ottawa"}});
    CloseDatabase();
  }
  auto workFolders = [this] {
    QStringList names = QDir(Dir()).entryList({"Kbl2000.new-*"}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
  };
  Probe alive({"bring-forward-hold", Dir()});
  ASSERT_EQ(alive.Line(), "midway");
  const QStringList aliveFolder = workFolders();
  ASSERT_EQ(aliveFolder.size(), 1);
  {
    Probe killed({"bring-forward-hold", Dir()});
    ASSERT_EQ(killed.Line(), "midway");
    killed.process().kill();  // SIGKILL
    killed.process().waitForFinished(30000);
    EXPECT_EQ(killed.process().exitStatus(), QProcess::CrashExit);
  }
  ASSERT_EQ(workFolders().size(), 2);
  // Folders without the in-use file: one left long ago, one that a start has only just made.
  for (const char* name : {"Kbl2000.new-Old123", "Kbl2000.new-New456"}) {
    QDir(Dir()).mkdir(name);
    QFile f(Dir() + "/" + name + "/Kbl2000.mdb");
    f.open(QIODevice::WriteOnly);
    f.write("copy");
  }
  const QString old = Dir() + "/Kbl2000.new-Old123";
  const struct timeval twoDaysAgo[2] = {{time(nullptr) - 2 * 86400, 0}, {time(nullptr) - 2 * 86400, 0}};
  ASSERT_EQ(utimes(old.toLocal8Bit().constData(), twoDaysAgo), 0);

  OpenDatabase();  // the next start
  ASSERT_TRUE(gDatabase && gDatabase->IsOpen());
  EXPECT_EQ(rsCompany->Value("Name1").toString(), "Acme");
  EXPECT_EQ(rsCompany->Value("City").toString(), "Ottawa");
  QStringList expected = aliveFolder + QStringList{"Kbl2000.new-New456"};
  expected.sort();
  EXPECT_EQ(workFolders(), expected);

  EXPECT_EQ(alive.Finish(), "opened\n");
  EXPECT_EQ(workFolders(), QStringList{"Kbl2000.new-New456"});
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(MultiUserTest, AProgramFolderThatCannotBeWrittenIsReportedClearly) {
  // A folder the probe's user may read but not change ("nobody" when the tests run as root).
  QTemporaryDir base;
  QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
  const QString dir = base.path() + "/Korbela";
  QDir().mkpath(dir);
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                 QFile::ReadOther | QFile::ExeOther);
  Probe p({"open-as-nobody", dir});
  const QString out = p.Finish();
  EXPECT_TRUE(out.contains("DIALOG|KblW.OpenDatabase|Korbela cannot write to its folder " + dir +
                           ", where the 2000 database is kept."))
      << out.toStdString();
  EXPECT_TRUE(out.contains("not opened"));
  EXPECT_FALSE(QFileInfo::exists(dir + "/Kbl2000.mdb"));
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace
}  // namespace kbl
