// Two workstations on one file, as two real processes: exclusive and shared opening, the structure
// lock, a record changed by the other user, and a rebuild killed half way.
#include <gtest/gtest.h>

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
