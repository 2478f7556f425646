// Bringing last year forward with the years' data on a server: last year's schema copied, shifted and
// upgraded into this year's at the first start, as a file is.
#include <gtest/gtest.h>

#include "calc/taxrules.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "store/pgconn.h"
#include "transfer/rollforward.h"
#include "transfer/transfertest.h"

namespace kbl {
namespace {

using namespace test;

class ServerBringForwardTest : public YearFileTest {
 protected:
  void SetUp() override {
    YearFileTest::SetUp();
    InstallBringForward();
    if (!server.Start()) GTEST_SKIP() << TestServer::kNoServer;
    SetServer(server.info);
  }
  void TearDown() override {
    CloseDatabase();
    BringForwardInStep() = {};
    SetServer(QString());  // the file again, for whatever runs next in this process
    YearFileTest::TearDown();
    server.Stop();
  }
  void MakeLastYear() { MakeLastYearIn(CreateServerDatabase(server.info, "kbl1999")); }
  QVariant Get(const DatabasePtr& db, const QString& table, const QString& key, long number, const QString& field) {
    return db->OpenRecordset("SELECT * FROM " + table + " WHERE " + key + "=" + QString::number(number), dbOpenSnapshot)
        ->Value(field);
  }
  // The schemas of the test's database, by name.
  QStringList Schemas() {
    pg::Connection c(server.info);
    pg::Result r = c.Exec("SELECT nspname FROM pg_namespace WHERE nspname LIKE 'kbl%' ORDER BY nspname");
    QStringList out;
    for (int i = 0; i < r.Rows(); ++i) out << r.Text(i, 0);
    return out;
  }
  TestServer server;
};

TEST_F(ServerBringForwardTest, LastYearsSchemaIsCopiedBroughtForwardAndUpgraded) {
  const struct Case {
    int answer;
    int payCur, days, total;
    double tbCur;
  } cases[] = {{vbYes, 4, 200, 15000, 150.25}, {vbNo, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer == vbYes ? "Yes" : "No");
    if (&c != cases) {
      server.Stop();
      ASSERT_TRUE(server.Start());
      SetServer(server.info);
    }
    MakeLastYear();
    dialogs.Answer(c.answer);
    OpenDatabase();
    ASSERT_TRUE(gDatabase && gDatabase->IsServer());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Bring Planning Information Forward?");
    EXPECT_EQ(gServerPlace, gDatabase->Name());
    EXPECT_TRUE(gServerPlace.startsWith("kbl2000 on e_"));
    for (const QString& t : gTableNames) ExpectListedStructure(gDatabase, t);
    EXPECT_EQ(Get(gDatabase, "Employee", "EmployeeNumber", emp, "Department").toString(), "");
    EXPECT_EQ(Get(gDatabase, "Company", "CompanyNumber", co, "AveCostCurr").toDouble(), 30000.0);
    EXPECT_EQ(Get(gDatabase, "Company", "CompanyNumber", co, "PayPeriodsToDateCur").toInt(), c.answer == vbYes ? 5 : 0);
    EXPECT_EQ(Get(gDatabase, "Employee", "EmployeeNumber", emp, "PayPeriodsToDateCur").toInt(), c.payCur);
    EXPECT_EQ(Get(gDatabase, "Employee", "EmployeeNumber", emp, "TBIncludedCur").toDouble(), c.tbCur);
    EXPECT_EQ(Get(gDatabase, "Vehicle", "VehicleNumber", car, "DaysAvailableCur").toInt(), c.days);
    EXPECT_EQ(Get(gDatabase, "Vehicle", "VehicleNumber", car, "TotalKmCur").toInt(), c.total);
    EXPECT_EQ(Get(gDatabase, "Vehicle", "VehicleNumber", car, "TotalKmPlan").toInt(), 0);
    EXPECT_EQ(Get(gDatabase, "Vehicle", "VehicleNumber", car, "DaysAvailablePlan").toInt(), 365);
    EXPECT_EQ(Get(gDatabase, "Vehicle", "VehicleNumber", car, "DateAvailable").toDate(), QDate(2000, 3, 15));
    EXPECT_EQ(rsCompany->Value("Name1").toString(), "Keeper");
    // Last year's schema is as it was; no work schema is left.
    DatabasePtr last = OpenServerDatabase(server.info, "kbl1999", false, true);
    EXPECT_EQ(Get(last, "Vehicle", "VehicleNumber", car, "TotalKmPlan").toInt(), 15000);
    EXPECT_EQ(Get(last, "Vehicle", "VehicleNumber", car, "DaysAvailableCur").toInt(), 366);
    last->Close();
    EXPECT_EQ(Schemas(), QStringList({"kbl1999", "kbl2000"}));
    // New records take numbers past last year's.
    const long next = Add(gDatabase, "Company", {{"Name1", "New"}});
    EXPECT_GT(next, keep);
    CloseDatabase();
    dialogs.Clear();
  }
}

// The program ends while the planning question waits: no year is left with last year's figures; the
// next start removes the unfinished copy and brings the year forward again.
TEST_F(ServerBringForwardTest, AStartCutShortAtThePlanningQuestionIsDoneAgainAtTheNextStart) {
  MakeLastYear();
  SetDialogBackend([](const DialogRequest&) -> DialogAnswer { EndProgram(0); });
  EXPECT_TRUE(test::EndsProgram([] { OpenDatabase(); }));
  SetDialogBackend([this](const DialogRequest& r) { return dialogs.Respond(r); });
  CloseDatabase();
  EXPECT_FALSE(Schemas().contains("kbl2000"));

  dialogs.Answer(vbYes);
  OpenDatabase();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(Get(gDatabase, "Vehicle", "VehicleNumber", car, "TotalKmCur").toInt(), 15000);
  EXPECT_EQ(Schemas(), QStringList({"kbl1999", "kbl2000"}));
}

// Without last year, the first start makes an empty year; a schema of another program is refused,
// named with its server, and left as it is.
TEST_F(ServerBringForwardTest, ANewYearIsMadeAndAnotherProgramsSchemaIsLeftAlone) {
  OpenDatabase();
  ASSERT_TRUE(gDatabase && gDatabase->IsServer());
  EXPECT_EQ(rsCompany->RecordCount(), 0);
  for (const QString& t : gTableNames) ExpectListedStructure(gDatabase, t);
  CloseDatabase();

  server.Stop();
  ASSERT_TRUE(server.Start());
  SetServer(server.info);
  {
    pg::Connection c(server.info);
    c.Run("CREATE SCHEMA kbl2000");
    c.Run("CREATE TABLE kbl2000.ledger (n int)");
  }
  dialogs.Answer(vbOK);
  OpenDatabase();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_TRUE(dialogs.Last().text.contains("another program's data")) << dialogs.Last().text.toStdString();
  EXPECT_TRUE(dialogs.Last().text.contains(" on /")) << dialogs.Last().text.toStdString();
  EXPECT_TRUE(dialogs.Last().text.contains("(3049)"));
  pg::Connection c(server.info);
  EXPECT_EQ(c.Exec("SELECT count(*) FROM pg_class WHERE relnamespace = 'kbl2000'::regnamespace").Int(0, 0), 1);
}

}  // namespace
}  // namespace kbl
