// Two workstations on one year's data, as two real processes: exclusive and shared opening, the
// structure lock, a record changed by the other user, and a rebuild killed half way. The cases of
// MultiUserOnBoth run on a file here and on a server's schema in test_store_pg (KBL_ENGINE_ON_SERVER).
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

// Where the year's data is: a file, or the schema kbl2000 of a database of its own on the test server.
enum class Backend { File, Server };
void PrintTo(Backend b, std::ostream* os) { *os << (b == Backend::Server ? "Server" : "File"); }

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

// The cases both backends pass alike. The probe is told the server with "--server".
class MultiUserOnBoth : public MultiUserTest {
 protected:
  virtual Backend Where() const = 0;
  bool OnServer() const { return Where() == Backend::Server; }
  void SetUp() override {
    MultiUserTest::SetUp();
    if (OnServer() && !server.Start()) GTEST_SKIP() << test::TestServer::kNoServer;
    SetServer(OnServer() ? server.info : QString());
  }
  void TearDown() override {
    MultiUserTest::TearDown();
    SetServer(QString());
    server.Stop();
  }
  // A new year with the program's tables, left open as gDatabase.
  DatabasePtr NewYear() {
    if (!OnServer()) return NewYearFile(file);
    gDatabase = CreateServerDatabase(server.info, "kbl2000");
    TblSetupAll();
    return gDatabase;
  }
  DatabasePtr OpenYear(bool exclusive) const {
    return OnServer() ? OpenServerDatabase(server.info, "kbl2000", exclusive) : kbl::OpenDatabase(file, exclusive);
  }
  // The program's start-up opening, on the server when the test's is set.
  void StartUp() { OpenDatabase(); }
  // The probe's arguments for a command on this test's year.
  QStringList Args(const QString& cmd, const QStringList& more = {}) const {
    QStringList a;
    if (OnServer()) a << "--server" << server.info;
    return a << cmd << Dir() << more;
  }
  test::TestServer server;
};

template <class P>
class OnBoth : public MultiUserOnBoth, public ::testing::WithParamInterface<P> {
 protected:
  Backend Where() const override { return std::get<0>(this->GetParam()); }
};
using BackendOnly = std::tuple<Backend>;
#ifdef KBL_ENGINE_ON_SERVER
constexpr Backend kBackend = Backend::Server;
#define KBL_BACKEND Server
#else
constexpr Backend kBackend = Backend::File;
#define KBL_BACKEND File
#endif
// The cases go by the backend's name ("File/...", "Server/..."): the two test programs' names stay apart.
#define KBL_INSTANTIATE(prefix, ...) INSTANTIATE_TEST_SUITE_P(prefix, __VA_ARGS__)

class TwoWorkstations : public OnBoth<BackendOnly> {};

TEST_P(TwoWorkstations, AWorkstationAtWorkKeepsOthersFromExclusiveUseAndRebuilds) {
  {
    DatabasePtr db = NewYear();
    Add(db, "Company", {{"Name1", "Acme"}});
    CloseDatabase();
  }
  Probe other(Args("hold"));
  ASSERT_EQ(other.Line(), "ready");

  // Shared use beside it is fine; exclusive use (repair, bring-forward) is refused.
  DatabasePtr shared = OpenYear(false);
  EXPECT_EQ(shared->OpenRecordset("Company", dbOpenSnapshot)->RecordCount(), 1);
  shared->Close();
  EXPECT_EQ(ErrorOf([&] { OpenYear(true); }), 3196);

  // This workstation's release lists one field less for the vehicles... simulated by a file whose
  // Vehicle table lacks a field: the rebuild cannot lock the table the other one has open.
  gDatabase = OpenYear(false);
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
  DatabasePtr excl = OpenYear(true);  // free again
  excl->Close();
  // With the other workstation gone the rebuild goes through.
  gDatabase = OpenYear(false);
  TblSetup("Vehicle");
  test::ExpectListedStructure(gDatabase, "Vehicle");
  EXPECT_EQ(dialogs.requests.size(), 1u);
}

// Shared and exclusive use between two processes, either one opening first.
struct UseCase {
  const char* name;
  const char* held;       // the probe's holding command ("hold": the start-up opening; "hold-exclusive")
  bool exclusive;         // how this process opens beside it
  long expected;          // its error number, 0 when it opens
};
void PrintTo(const UseCase& c, std::ostream* os) { *os << c.name; }
class UseBetweenProcesses : public OnBoth<std::tuple<Backend, UseCase>> {};

TEST_P(UseBetweenProcesses, TheSecondOpeningGetsTheFilesAnswer) {
  const UseCase c = std::get<1>(GetParam());
  NewYear();
  CloseDatabase();
  {
    Probe other(Args(c.held));
    ASSERT_EQ(other.Line(), "ready");
    EXPECT_EQ(ErrorOf([&] { OpenYear(c.exclusive)->Close(); }), c.expected);
    EXPECT_EQ(other.Finish(), "");
  }
  // The other way round: this process holds, the probe opens.
  DatabasePtr mine = OpenYear(QString(c.held) == "hold-exclusive");
  Probe other(Args("open", {c.exclusive ? "exclusive" : "shared"}));
  const QString out = other.Finish().trimmed();
  if (c.expected == 0) EXPECT_EQ(out, "opened");
  else EXPECT_TRUE(out.startsWith("ERROR|" + QString::number(c.expected) + "|")) << out.toStdString();
  mine->Close();
}

constexpr UseCase kUseCases[] = {
    {"SharedBesideShared", "hold", false, 0},
    {"ExclusiveBesideShared", "hold", true, 3196},
    {"SharedBesideExclusive", "hold-exclusive", false, 3045},
    {"ExclusiveBesideExclusive", "hold-exclusive", true, 3356},
};
KBL_INSTANTIATE(KBL_BACKEND, UseBetweenProcesses, ::testing::Combine(::testing::Values(kBackend), ::testing::ValuesIn(kUseCases)),
                         [](const auto& info) { return std::string(std::get<1>(info.param).name); });

// This workstation edits a company's city (to "Gatineau") while the other process changes a city.
struct EditCase {
  const char* name;
  bool sameCompany;   // the other process changes the company being edited (else another one)
  const char* city;   // to this ("Ottawa" is the value it had)
  int options;        // this workstation's set
  long expected;      // its Update's error number
  const char* after;  // the edited company's city afterwards
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
class EditBetweenProcesses : public OnBoth<std::tuple<Backend, EditCase>> {};

TEST_P(EditBetweenProcesses, TheUpdateGetsTheFilesAnswer) {
  const EditCase c = std::get<1>(GetParam());
  DatabasePtr db = NewYear();
  const long acme = Add(db, "Company", {{"Name1", "Acme"}, {"City", "Ottawa"}});
  const long bolt = Add(db, "Company", {{"Name1", "Bolt"}, {"City", "Ottawa"}});
  CloseDatabase();
  gDatabase = OpenYear(false);
  RecordsetPtr rs = gDatabase->OpenRecordset("SELECT * FROM Company WHERE CompanyNumber=" + QString::number(acme),
                                             dbOpenDynaset, c.options);
  rs->Edit();
  rs->SetValue("City", "Gatineau");
  Probe other(Args("set-city", {QString::number(c.sameCompany ? acme : bolt), c.city}));
  EXPECT_EQ(other.Line(), "done");
  EXPECT_EQ(ErrorOf([&] { rs->Update(); }), c.expected);
  rs->MoveFirst();
  EXPECT_EQ(rs->Value("City").toString(), c.after);
  if (c.expected == 3197) {
    // Edited again from the record as it is now, the change goes through.
    rs->Edit();
    rs->SetValue("City", "Gatineau");
    rs->Update();
  }
  RecordsetPtr all = gDatabase->OpenRecordset("SELECT * FROM Company ORDER BY Name1", dbOpenSnapshot);
  EXPECT_EQ(all->Value("City").toString(), "Gatineau");
  all->MoveNext();
  EXPECT_EQ(all->Value("City").toString(), c.sameCompany ? "Ottawa" : c.city);
}

constexpr EditCase kEditCases[] = {
    {"ChangedElsewhere", true, "Kingston", dbSeeChanges, 3197, "Kingston"},
    {"SavedUnchangedElsewhere", true, "Ottawa", dbSeeChanges, 0, "Gatineau"},
    {"AnotherRecordChanged", false, "Kingston", dbSeeChanges, 0, "Gatineau"},
    {"WithoutSeeChangesTheLastSaveWins", true, "Kingston", 0, 0, "Gatineau"},
};
KBL_INSTANTIATE(KBL_BACKEND, EditBetweenProcesses, ::testing::Combine(::testing::Values(kBackend), ::testing::ValuesIn(kEditCases)),
                         [](const auto& info) { return std::string(std::get<1>(info.param).name); });

// Both processes add to one figure of one record at once; every addition counts.
TEST_P(TwoWorkstations, TwoProcessesAddingToOneRecordLoseNoUpdate) {
  DatabasePtr db = NewYear();
  const long acme = Add(db, "Company", {{"Name1", "Acme"}, {"PayPeriods", 0}});
  CloseDatabase();
  constexpr long kTimes = 150;
  Probe other(Args("add-to-payperiods", {QString::number(acme), QString::number(kTimes)}));
  ASSERT_EQ(other.Line(), "ready");
  gDatabase = OpenYear(false);
  RecordsetPtr rs = gDatabase->OpenRecordset("SELECT * FROM Company WHERE CompanyNumber=" + QString::number(acme),
                                             dbOpenDynaset, dbSeeChanges);
  for (long done = 0; done < kTimes;) {
    rs->MoveFirst();
    rs->Edit();
    rs->SetValue("PayPeriods", rs->Value("PayPeriods").toInt() + 1);
    const long e = ErrorOf([&] { rs->Update(); });
    ASSERT_TRUE(e == 0 || e == 3197) << e;
    if (e == 0) ++done;
  }
  const QString out = other.Finish();
  EXPECT_TRUE(out.startsWith("added 150 refused ")) << out.toStdString();
  rs->MoveFirst();
  EXPECT_EQ(rs->Value("PayPeriods").toInt(), 2 * kTimes);
}

// Two workstations of one release meet the same old table: the first rebuilds it, the second waits
// for that rebuild and then finds the table current.
TEST_P(TwoWorkstations, TwoWorkstationsOfOneReleaseUpgradeOneOldFileTogether) {
  {
    DatabasePtr db = NewYear();
    test::MakeLastReleasesVehicles(db, 500);
    CloseDatabase();
  }
  Probe first(Args("upgrade", {"create"}));
  ASSERT_EQ(first.Line(), "paused at create");
  Probe second(Args("upgrade"));
  ASSERT_EQ(second.Line(), "waiting");
  first.process().write("go\n");
  EXPECT_EQ(first.Line(), "opened");
  EXPECT_EQ(second.Line(), "opened");
  EXPECT_EQ(first.Finish(), "");
  EXPECT_EQ(second.Finish(), "");  // no message: no "different version"

  gDatabase = OpenYear(false);
  test::ExpectListedStructure(gDatabase, "Vehicle");
  EXPECT_EQ(gDatabase->OpenRecordset("Vehicle", dbOpenSnapshot)->RecordCount(), 500);
  EXPECT_FALSE(gDatabase->TableExists("TEMP"));
}

KBL_INSTANTIATE(KBL_BACKEND, TwoWorkstations, ::testing::Values(BackendOnly{kBackend}),
                         [](const auto& info) { return ::testing::PrintToString(std::get<0>(info.param)); });

// Last release's Vehicle table (one field short) with many records, to be rebuilt; the rebuild's
// process is killed (SIGKILL) when it reaches a step.
class RebuildCrashTest : public OnBoth<std::tuple<Backend, std::string>> {};

TEST_P(RebuildCrashTest, ARebuildKilledHalfWayLeavesTheTableWhole) {
  const QString step = QString::fromStdString(std::get<1>(GetParam()));
  {
    DatabasePtr db = NewYear();
    test::MakeLastReleasesVehicles(db, 3000, true);
    CloseDatabase();
  }
  Probe crash(Args("rebuild-die", {step}));
  EXPECT_EQ(crash.Line(), "dying at " + step);
  crash.process().waitForFinished(30000);
  EXPECT_EQ(crash.process().exitStatus(), QProcess::CrashExit);

  // What the killed rebuild left: the table whole in one structure, every record in it, no work table.
  {
    DatabasePtr left = OpenYear(false);
    EXPECT_FALSE(left->TableExists("TEMP"));
    const int fields = left->TableDefItem("Vehicle").FieldCount();
    EXPECT_TRUE(fields == 23 || fields == 24) << fields;
    EXPECT_EQ(left->OpenRecordset("Vehicle", dbOpenSnapshot)->RecordCount(), 3000);
    left->Close();
  }

  // The next start finds the old table whole and rebuilds it.
  StartUp();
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
  // Numbers go on after the last one.
  EXPECT_EQ(Add(gDatabase, "Vehicle", {{"Description", "New"}}), 3001);
}

KBL_INSTANTIATE(KBL_BACKEND, RebuildCrashTest,
                         ::testing::Combine(::testing::Values(kBackend), ::testing::Values("create", "copy", "delete", "rename")),
                         [](const auto& info) { return std::get<1>(info.param); });

#ifndef KBL_ENGINE_ON_SERVER
// The program's own start-up opening reads the year's file alone.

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

#endif  // KBL_ENGINE_ON_SERVER

}  // namespace
}  // namespace kbl
