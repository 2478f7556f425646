// Bringing last year's file forward: at the first start of the year and on the command, on real files.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "calc/taxrules.h"
#include "shell/identity.h"
#include "transfer/transfertest.h"
#include "transfer/rollforward.h"

namespace kbl {
namespace {

using namespace test;

// Last year's file, in last year's structure (no Department yet, a narrower company name).
class BringForwardTest : public YearFileTest {
 protected:
  // The test bodies remove and rebuild both files, so SetUp only fixes their paths: file is the
  // 2000 file the program opens and prev is the 1999 file it brings forward.
  void SetUp() override {
    YearFileTest::SetUp();
    file = DirFile("Kbl2000.mdb");
    prev = DirFile("Kbl1999.mdb");
    InstallBringForward();
  }
  void MakeLastYear() { YearFileTest::MakeLastYear(prev); }
  // Reads one field of the first record whose key column equals number, using the record numbers
  // that MakeLastYear stores in co, keep, emp, car and returned.
  QVariant Get(const QString& table, const QString& key, long number, const QString& field) {
    RecordsetPtr rs = gDatabase->OpenRecordset("SELECT * FROM " + table + " WHERE " + key + "=" + QString::number(number),
                                               dbOpenSnapshot);
    return rs->Value(field);
  }
  QString file, prev;
};

// On Yes every planning figure of last year becomes the current one (PayPeriodsToDatePlan 4 gives
// payCur 4, TBIncludedPlan 150.25 gives tbCur 150.25, TotalKmPlan 15000 gives total 15000); on No
// the current figures are zero. The planning figures are zero either way.
TEST_F(BringForwardTest, OnlyLastYearsFileIsCopiedBroughtForwardAndUpgraded) {
  struct Case {
    int answer;
    int payCur, days, total, personal;
    double tbCur, tbQCur, sbc, opCost, actual;
  } cases[] = {
      {vbYes, 4, 200, 15000, 4000, 150.25, 140.5, 300, 400, 500},
      {vbNo, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  // Both files are removed first, so each case goes through the first start of the year again. The
  // bytes of last year's file are kept to show that the bring-forward never writes to it.
  for (const Case& c : cases) {
    QFile::remove(file);
    QFile::remove(prev);
    MakeLastYear();
    const QByteArray lastYear = Bytes(prev);
    // One answer is queued because the planning question is the only dialog expected.
    dialogs.Answer(c.answer);
    OpenDatabase();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const DialogRequest& q = dialogs.requests[0];
    EXPECT_EQ(q.title, "Bring Planning Information Forward?");
    EXPECT_EQ(q.buttons, vbYesNo);
    EXPECT_EQ(q.defaultButton, vbYes);
    EXPECT_EQ(q.icon, vbQuestion);
    EXPECT_TRUE(q.text.startsWith("The permanent information (companies, employees and vehicles) entered in the 1999 "
                                  "Korbela program has been brought forward into the 2000 Korbela database.\r\n\r\n"
                                  "If you entered planning information for the year 2000 (kilometers"));
    EXPECT_TRUE(q.text.endsWith("or No to set current year values to zero.\r\n\r\n"));
    EXPECT_EQ(Bytes(prev), lastYear);

    for (const QString& t : gTableNames) ExpectListedStructure(gDatabase, t);
    EXPECT_EQ(Get("Employee", "EmployeeNumber", emp, "Department").toString(), "");
    // Company
    EXPECT_EQ(Get("Company", "CompanyNumber", co, "AveCostCurr").toDouble(), 30000.0);
    EXPECT_EQ(Get("Company", "CompanyNumber", keep, "AveCostCurr").toDouble(), 25000.0);
    EXPECT_EQ(Get("Company", "CompanyNumber", co, "AveCostPlan").toDouble(), 30000.0);
    // The company's pay periods follow the answer: last year's plan of 5 on Yes, 0 on No.
    EXPECT_EQ(Get("Company", "CompanyNumber", co, "PayPeriodsToDateCur").toInt(), c.answer == vbYes ? 5 : 0);
    EXPECT_EQ(Get("Company", "CompanyNumber", co, "PayPeriodsToDatePlan").toInt(), 0);
    // Employee
    EXPECT_EQ(Get("Employee", "EmployeeNumber", emp, "PayPeriodsToDateCur").toInt(), c.payCur);
    EXPECT_EQ(Get("Employee", "EmployeeNumber", emp, "TBIncludedCur").toDouble(), c.tbCur);
    EXPECT_EQ(Get("Employee", "EmployeeNumber", emp, "TBIncludedQCur").toDouble(), c.tbQCur);
    for (const char* f : {"PayPeriodsToDatePlan", "TBIncludedPlan", "TBIncludedQPlan"})
      EXPECT_EQ(Get("Employee", "EmployeeNumber", emp, f).toDouble(), 0.0) << f;
    // Vehicle
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "DaysAvailableCur").toInt(), c.days);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "TotalKmCur").toInt(), c.total);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "PersonalKmCur").toInt(), c.personal);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "SBCReimbCur").toDouble(), c.sbc);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "OpCostReimbCur").toDouble(), c.opCost);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "ActualCostCur").toDouble(), c.actual);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "DaysAvailablePlan").toInt(),
              DaysAvailNext(QDate(2000, 3, 15), QVariant()));
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "DaysAvailablePlan").toInt(), 365);
    // The returned vehicle has DateReturned 2000-12-31, so it gets 0 plan days instead of last
    // year's 7.
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", returned, "DaysAvailablePlan").toInt(), 0);
    for (const char* f : {"TotalKmPlan", "PersonalKmPlan", "SBCReimbPlan", "OpCostReimbPlan", "ActualCostPlan"})
      EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, f).toDouble(), 0.0) << f;
    // Fields that are not figures for a year, such as the cost and the date available, come over
    // unchanged.
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "Cost").toDouble(), 21000.0);
    EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "DateAvailable").toDate(), QDate(2000, 3, 15));

    // The chain is open on the first company by name.
    EXPECT_EQ(rsCompany->Value("Name1").toString(), "Keeper");
    // Closing and clearing the recorded dialogs lets the next case start from nothing.
    CloseDatabase();
    dialogs.Clear();
  }
}

// The program ends (or the power fails) while the planning question waits: no year's file is left
// with last year's figures unshifted; the next start brings the file forward again.
TEST_F(BringForwardTest, AStartCutShortAtThePlanningQuestionIsDoneAgainAtTheNextStart) {
  MakeLastYear();
  // The dialog backend ends the program instead of answering, so the start stops at the planning
  // question.
  SetDialogBackend([](const DialogRequest&) -> DialogAnswer { EndProgram(0); });
  EXPECT_TRUE(test::EndsProgram([] { OpenDatabase(); }));
  // Answers come from the queue again for the second start.
  SetDialogBackend([this](const DialogRequest& r) { return dialogs.Respond(r); });
  CloseDatabase();
  // No year's file is left behind, so the next start brings last year forward again.
  EXPECT_FALSE(QFileInfo::exists(file));

  dialogs.Answer(vbYes);
  OpenDatabase();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, "Bring Planning Information Forward?");
  EXPECT_EQ(Get("Vehicle", "VehicleNumber", car, "TotalKmCur").toInt(), 15000);
  // No work folder is left in the program folder.
  EXPECT_EQ(QDir(Dir()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(BringForwardTest, AFileHeldByAnotherUserIsReportedAndLeftUnchanged) {
  MakeLastYear();
  // The year's file is a byte copy of last year's, so a DaysAvailableCur of 366 shows that no
  // shift was written.
  QFile::copy(prev, file);
  DatabasePtr other = kbl::OpenDatabase(file, false);
  dialogs.Answer(vbYes);
  dialogs.Answer(vbOK);
  RollForward();
  // Two dialogs are expected: the planning question, then the error reported under
  // KblW.RollForward with code 3196.
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.Last().title, "KblW.RollForward");
  EXPECT_TRUE(dialogs.Last().text.contains("(3196)"));
  RecordsetPtr v = other->OpenRecordset("SELECT * FROM Vehicle WHERE VehicleNumber=" + QString::number(car), dbOpenSnapshot);
  // The other connection still reads last year's unshifted figure.
  EXPECT_EQ(v->Value("DaysAvailableCur").toInt(), 366);
  other->Close();
}

}  // namespace
}  // namespace kbl
