// The repair window with the year's data on a server: the server's own checks and compaction, the
// null scan, and another workstation holding the year.
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QLabel>

#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/status.h"
#include "store/repair.h"
#include "transfer/repair.h"
#include "repairtest.h"
#include "transfertest.h"

namespace kbl {
namespace {

using namespace test;

class ServerRepairTest : public YearFileTest {
 protected:
  void SetUp() override {
    YearFileTest::SetUp();
    // Skipping from SetUp still runs TearDown, which clears the server setting again.
    if (!server.Start()) GTEST_SKIP() << TestServer::kNoServer;
    // The server is set before OpenDatabase, so the year is built on the server; the assertion
    // that follows depends on it.
    SetServer(server.info);
    // The year with three companies and an employee whose amount included to date is Null.
    OpenDatabase();
    ASSERT_TRUE(gDatabase && gDatabase->IsServer());
    for (int i = 0; i < 3; ++i) Add(gDatabase, "Company", {{"Name1", QStringLiteral("Co %1").arg(i)}});
    Add(gDatabase, "Employee", {{"CompanyNumber", 1}, {"Name", "Ann"}});
    // Exactly one Null amount is planted, so the closing message should count 1.
    SetNull(gDatabase, "SELECT * FROM Employee", {"TBIncludedCur"});
    // Closed here, so StartRepair's own OpenDatabase opens the year afresh.
    CloseDatabase();
  }
  void TearDown() override {
    if (w) w->close();
    // Runs the window's pending deletion now, so `w` is cleared before the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    StatusBox(false);
    CloseDatabase();
    // Points the program back at files before the server is stopped.
    SetServer(QString());
    YearFileTest::TearDown();
    server.Stop();
  }
  // The window's caption must name the server place rather than a file path.
  void Start() { StartRepair(w, gServerPlace, stages); }
  long Count(const QString& sql) { return gDatabase->OpenRecordset(sql, dbOpenSnapshot)->RecordCount(); }

  TestServer server;
  QString stages;
  QPointer<Repair> w;
};

TEST_F(ServerRepairTest, TheServersChecksAndCompactionRunAndNullsAreReplaced) {
  dialogs.Answer(vbOK);
  Start();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().text, "Procedure complete.\r\nOccurences of null values: 1");
  EXPECT_EQ(stages, "\nLow-level repair\nCompacting database\nChecking database structures\nFixing null values");
  ASSERT_TRUE(gDatabase && gDatabase->IsServer());
  // After the repair the year is open again, shared.
  EXPECT_FALSE(gDatabase->IsExclusive());
  EXPECT_EQ(rsCompany->RecordCount(), 3);
  // The planted Null now reads as 0.
  EXPECT_EQ(Count("SELECT * FROM Employee WHERE TBIncludedCur = 0"), 1);
}

TEST_F(ServerRepairTest, AnotherWorkstationUsingTheYearStopsTheRepairAndNothingChanges) {
  // A second connection to the same year keeps it in use, so exclusive access cannot be had.
  DatabasePtr other = OpenServerDatabase(server.info, "kbl2000", false);
  dialogs.Answer(vbOK);
  Start();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, "Repair.OpenDbExclusive");
  EXPECT_TRUE(dialogs.Last().text.contains("No other users may access the database during this operation."));
  ASSERT_TRUE(gDatabase);
  // The Null is still there, so the refused repair changed nothing.
  EXPECT_EQ(Count("SELECT * FROM Employee WHERE IsNull(TBIncludedCur)"), 1);
  // The compaction alone meets the same refusal.
  dialogs.Answer(vbOK);
  // With an empty name the compaction works on the server year and is refused the same way; the
  // message must carry the engine's code.
  EXPECT_FALSE(CompactDb(QString()));
  EXPECT_TRUE(dialogs.Last().text.contains("(3196)")) << dialogs.Last().text.toStdString();
  other->Close();
}

}  // namespace
}  // namespace kbl
