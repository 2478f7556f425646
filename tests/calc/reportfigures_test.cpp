// The report work table, the report records and their figures, on a real year database.
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "calc/employeetb.h"
#include "calc/reportfigures.h"
#include "calc/taxrules.h"
#include "shell/functions.h"
#include "store/schema.h"
#include "support/records.h"
#include "support/testsupport.h"

namespace kbl {

// Lets gtest print a Currency in failure messages as its text form instead of as raw bytes.
inline void PrintTo(const Currency& c, std::ostream* os) { *os << c.ToString().toStdString(); }

namespace {

using test::KblTest;
using test::Put;
using test::Values;
using test::With;

// Builds expected money from decimal text through CCurX, so a value such as 50.25 is compared
// exactly and not through a float.
Currency Cur(const char* text) { return CCurX(QString::fromLatin1(text)); }

class ReportFiguresTest : public KblTest {
 protected:
  void SetUp() override {
    KblTest::SetUp();
    // The province list and the rate constants are set before the database is opened, as every
    // test here reads the figures they feed.
    ProvSetup();
    SetConstants();
    OpenDatabase();
    ASSERT_TRUE(gDatabase);
    // MixedCount is global and is set by the combining step, so each test starts it at 0 before
    // checking what one call counted.
    MixedCount = 0;
  }
  void TearDown() override {
    // Every dialog the code under test would show is recorded, so an empty list proves that no
    // figure needed a message or a question.
    EXPECT_TRUE(dialogs.requests.empty()) << "nothing here should ask or report anything: "
                                          << dialogs.Texts().join(" / ").toStdString();
    CloseDatabase();
    KblTest::TearDown();
  }

  // Inserts a row and returns its CompanyNumber; entries in more replace the defaults of the same
  // name, which is how Lease turns a Car into a lease.
  long Company(const QString& name, const Values& more = {}) {
    return Put("Company", "CompanyNumber", With({{"Name1", name}, {"PayPeriods", 26}}, more));
  }
  // Each employee is in Ontario with 26 pay periods unless more says otherwise.
  long Person(long co, const QString& name, const Values& more = {}) {
    return Put("Employee", "EmployeeNumber",
               With({{"CompanyNumber", int(co)}, {"Name", name}, {"Prov", "ON"}, {"PayPeriods", 26}}, more));
  }
  // Bought for 30,000 on 1 January 2000, all year, 30,000 km of which 10,000 personal.
  long Car(long co, long emp, const QString& description, const Values& more = {}) {
    return Put("Vehicle", "VehicleNumber",
               With({{"CompanyNumber", int(co)},
                     {"EmployeeNumber", int(emp)},
                     {"Description", description},
                     {"DateAvailable", QDate(2000, 1, 1)},
                     {"Leased", false},
                     {"CostType", "C"},
                     {"Cost", 30000},
                     {"DaysAvailableCur", 366},
                     {"TotalKmCur", 30000},
                     {"PersonalKmCur", 10000}},
                    more));
  }
  // A monthly lease of 500 from 1 January 2000 for 183 days.
  long Lease(long co, long emp, const QString& description, const Values& more = {}) {
    return Car(co, emp, description,
               With({{"Leased", true}, {"CostType", "M"}, {"Cost", 500}, {"DateReturned", QDate(2000, 7, 1)},
                     {"DaysAvailableCur", 183}},
                    more));
  }
  // Makes a company current with its employees, and one of them the current employee.
  static void MakeCurrent(long co, long emp = 0) {
    // A dynaset with dbSeeChanges, positioned by FindFirst, gives the company record that the
    // employee and vehicle recordsets opened next are taken from.
    rsCompany = gDatabase->OpenRecordset(gCompanySQL, dbOpenDynaset, dbSeeChanges);
    rsCompany->FindFirst(QStringLiteral("CompanyNumber=%1").arg(co));
    OpenEmployeeRecordset();
    // With emp of 0 the employee recordset keeps the position it opened with; tests that compare
    // against rsVehicle pass the employee whose vehicles it must hold.
    if (emp) rsEmployee->FindFirst(QStringLiteral("EmployeeNumber=%1").arg(emp));
    OpenVehicleRecordset();
  }
  // The work table's rows, by employee and description.
  static RecordsetPtr WorkRows() {
    // A snapshot ordered by employee and description, so rows compare in a fixed order; employees
    // are numbered in the order the test creates them.
    return gDatabase->OpenRecordset("SELECT * FROM CVehicle ORDER BY EmployeeNumber, Description", dbOpenSnapshot);
  }
  static QStringList Descriptions(const RecordsetPtr& rs) {
    QStringList out;
    // Walks by absolute position from 0 to RecordCount - 1, which leaves the recordset on its last
    // row.
    for (long i = 0; i < rs->RecordCount(); ++i) {
      rs->SetAbsolutePosition(i);
      out << rs->Value("Description").toString();
    }
    return out;
  }
  // All other choices keep the defaults of ReportChoices; only combining is set.
  static ReportChoices Combining(bool combined = true) {
    ReportChoices c;
    c.combined = combined;
    return c;
  }
  // The report record of an employee.
  static void MoveTo(const RecordsetPtr& rs, long emp) {
    // Linear scan for the first record of the employee; FAIL marks the test failed when the end is
    // reached without a match.
    for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext())
      if (CLngX(rs->Value("CVehicle.EmployeeNumber")) == emp) return;
    FAIL() << "no record of employee " << emp;
  }
};

TEST_F(ReportFiguresTest, TwoPurchasesBecomeOneRowAtTheirAverageCostForAtMostAYear) {
  const long co = Company("Acme");
  const long ann = Person(co, "Ann");
  Car(co, ann, "Sedan", {{"DateReturned", QDate(2000, 7, 18)}, {"DaysAvailableCur", 200}, {"SBCReimbCur", 100},
                         {"SerialNumber", "S1"}});
  Car(co, ann, "Wagon", {{"DateAvailable", QDate(2000, 7, 19)}, {"Cost", 20000}, {"DaysAvailableCur", 166},
                         {"TotalKmCur", 12000}, {"PersonalKmCur", 5000}, {"OpCostReimbCur", 50.25}});
  MakeCurrent(co, ann);

  // Sedan 30,000 for 200 days and wagon 20,000 for 166 days: one combined row at 25,000, the mean
  // of the two costs, with 200 + 166 = 366 days.
  RecordsetPtr rs = SelectRecords(Combining());
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(MixedCount, 0);
  // The combined row belongs to no single vehicle, so it has no vehicle number, no serial number
  // and a fixed description.
  EXPECT_EQ(rs->Value("Description").toString(), "COMBINED VEHICLES");
  EXPECT_EQ(CCurX(rs->Value("Cost")), Cur("25000"));
  EXPECT_EQ(rs->Value("CostType").toString(), "C");
  EXPECT_FALSE(rs->Value("Leased").toBool());
  // The earliest availability of the two vehicles is kept.
  EXPECT_EQ(CDateX(rs->Value("DateAvailable")), DayNumber(QDate(2000, 1, 1)));
  EXPECT_EQ(CDateX(rs->Value("DateReturned")), kNoDate);  // the wagon is not returned
  EXPECT_EQ(rs->Value("VehicleNumber").toInt(), 0);
  EXPECT_EQ(rs->Value("SerialNumber").toString(), "");
  // The chosen year's figures in both years' fields.
  for (const char* year : {"Cur", "Plan"}) {
    SCOPED_TRACE(year);
    EXPECT_EQ(rs->Value(QString("DaysAvailable") + year).toInt(), 366);
    // The sums of both vehicles: 30,000 + 12,000 km in all, 10,000 + 5,000 of them personal, and
    // the reimbursements of each.
    EXPECT_EQ(rs->Value(QString("TotalKm") + year).toInt(), 42000);
    EXPECT_EQ(rs->Value(QString("PersonalKm") + year).toInt(), 15000);
    EXPECT_EQ(CCurX(rs->Value(QString("SBCReimb") + year)), Cur("100"));
    EXPECT_EQ(CCurX(rs->Value(QString("OpCostReimb") + year)), Cur("50.25"));
  }
  // The row is charged as the Employee window charges the combined vehicles.
  CalcTBVars(rs, true, true);
  EXPECT_EQ(TBVars.SBC, Cur("6000"));  // 25,000 x 2 % x 12
  // The report row must give the same taxable benefit as CalcTBCombined over Ann's own vehicles,
  // which MakeCurrent left in rsVehicle.
  EXPECT_EQ(TBVars.TB, CalcTBCombined(rsVehicle, true));
}

TEST_F(ReportFiguresTest, MonthlyLeasesBecomeTheirAverageMonthlyPayment) {
  const long co = Company("Acme");
  const long bob = Person(co, "Bob");
  // Two leases of 500 a month for 183 days each, each with 35 GST and 40 PST.
  Lease(co, bob, "Van", {{"GST", 35}, {"PST", 40}});
  Lease(co, bob, "Truck", {{"DateAvailable", QDate(2000, 7, 2)}, {"DateReturned", QVariant()}, {"GST", 35},
                           {"PST", 40}});
  MakeCurrent(co, bob);

  RecordsetPtr rs = SelectRecords(Combining());
  ASSERT_TRUE(rs);
  ASSERT_EQ(rs->RecordCount(), 1);
  // 12 x 183 / 366 x 500 = 3,000 each: 6,000 over 12 months.
  EXPECT_EQ(CCurX(rs->Value("Cost")), Cur("500"));
  // The sales taxes are kept as a monthly payment as well, giving 575 a month with the cost.
  EXPECT_EQ(CCurX(rs->Value("GST")), Cur("35"));
  EXPECT_EQ(CCurX(rs->Value("PST")), Cur("40"));
  EXPECT_EQ(rs->Value("DaysAvailableCur").toInt(), 366);
  EXPECT_EQ(rs->Value("CostType").toString(), "M");
  EXPECT_TRUE(rs->Value("Leased").toBool());
  CalcTBVars(rs, true, true);
  // 575 x 12 = 6,900, and two-thirds of that is 4,600.
  EXPECT_EQ(TBVars.SBC, Cur("4600"));  // two-thirds of 575 x 12
  EXPECT_EQ(TBVars.TB, CalcTBCombined(rsVehicle, true));
}

TEST_F(ReportFiguresTest, OnlyEmployeesWithVehiclesOfOneKindAreCombined) {
  const long co = Company("Acme");
  const long mixed = Person(co, "Mixed");
  // A bought car and a lease for the same employee count as mixed and stay two rows.
  Car(co, mixed, "Bought");
  Lease(co, mixed, "Leased");
  const long single = Person(co, "Single");
  Car(co, single, "Only car");
  const long pair = Person(co, "Pair");
  Car(co, pair, "First");
  Car(co, pair, "Second");
  // A lease of the planning year only does not keep this employee's purchases apart in 2000.
  const long later = Person(co, "Later");
  Car(co, later, "Old");
  Car(co, later, "Older");
  Lease(co, later, "Next year", {{"DateAvailable", QDate(2001, 3, 1)}, {"DateReturned", QVariant()},
                                 {"DaysAvailableCur", 0}, {"DaysAvailablePlan", 306}});
  // No current employee is chosen: the work table covers the whole company.
  MakeCurrent(co);

  CreateCV(Combining());
  // Only the employee with a bought car and a lease is mixed; Single keeps its one row, while Pair
  // and Later each become one combined row.
  EXPECT_EQ(MixedCount, 1);
  RecordsetPtr rs = WorkRows();
  EXPECT_EQ(Descriptions(rs), QStringList({"Bought", "Leased", "Only car", "COMBINED VEHICLES",
                                           "COMBINED VEHICLES"}));
  rs->FindFirst(QStringLiteral("EmployeeNumber=%1").arg(later));
  // Both of Later's purchases cost 30,000, so their mean is 30,000; the lease with 0 days in 2000
  // takes no part.
  EXPECT_EQ(CCurX(rs->Value("Cost")), Cur("30000"));  // the two purchases; the lease is not of the year

  // Without combining every vehicle is copied unchanged; the report leaves out those not of the year.
  CreateCV(Combining(false));
  EXPECT_EQ(MixedCount, 0);
  // 2 + 1 + 2 + 3 vehicles are copied one for one.
  EXPECT_EQ(WorkRows()->RecordCount(), 8);
  RecordsetPtr report = SelectRecords(Combining(false));
  ASSERT_TRUE(report);
  // Of the 8 rows only the lease with no days in 2000 is left out of the report.
  EXPECT_EQ(report->RecordCount(), 7);
}

TEST_F(ReportFiguresTest, AVehicleNotReturnedMakesTheCombinedRowNotReturnedInEitherOrder) {
  const long co = Company("Acme");
  const long first = Person(co, "Returned first");
  Car(co, first, "A", {{"DateReturned", QDate(2000, 6, 30)}, {"DaysAvailableCur", 182}});
  Car(co, first, "B", {{"DateAvailable", QDate(2000, 3, 1)}});
  const long second = Person(co, "Returned second");
  Car(co, second, "B", {{"DateAvailable", QDate(2000, 3, 1)}});
  Car(co, second, "A", {{"DateReturned", QDate(2000, 6, 30)}, {"DaysAvailableCur", 182}});
  const long both = Person(co, "Both returned");
  Car(co, both, "A", {{"DateReturned", QDate(2000, 6, 30)}});
  // Both vehicles are returned, so the combined row takes the later return, 30 September.
  Car(co, both, "B", {{"DateAvailable", QDate(2000, 3, 1)}, {"DateReturned", QDate(2000, 9, 30)}});
  MakeCurrent(co);

  CreateCV(Combining());
  RecordsetPtr rs = WorkRows();
  const std::pair<long, double> expected[] = {
      {first, kNoDate}, {second, kNoDate}, {both, DayNumber(QDate(2000, 9, 30))}};
  for (const auto& [emp, returned] : expected) {
    SCOPED_TRACE(emp);
    rs->FindFirst(QStringLiteral("EmployeeNumber=%1").arg(emp));
    ASSERT_FALSE(rs->NoMatch());
    EXPECT_EQ(rs->Value("Description").toString(), "COMBINED VEHICLES");
    EXPECT_EQ(CDateX(rs->Value("DateAvailable")), DayNumber(QDate(2000, 1, 1)));
    EXPECT_EQ(CDateX(rs->Value("DateReturned")), returned);
  }
}

TEST_F(ReportFiguresTest, SortByCostOrdersByCostTypeThenCostThenNameThenEmployee) {
  const long co = Company("Acme");
  struct Row {
    const char* name;
    const char* type;
    int cost;
  };
  // Each employee's one vehicle, described by its place in this list.
  const Row rows[] = {{"Zed", "P", 9000},    {"Amy", "M", 700}, {"Cal", "C", 40000}, {"Bea", "C", 25000},
                      {"Abe", "C", 40000},   {"Abe", "M", 400}, {"Bea", "C", 25000}, {"Dan", "C", 25000}};
  for (int i = 0; i < int(std::size(rows)); ++i) {
    const Row& r = rows[i];
    // The description is the index in rows, so the expected list can name each vehicle by its
    // place; only cost type C is bought.
    Car(co, Person(co, r.name), QString::number(i), {{"CostType", r.type}, {"Cost", r.cost}, {"Leased", QString(r.type) != "C"}});
  }
  MakeCurrent(co);
  ReportChoices c;
  c.sort = ReportChoices::SortCost;
  RecordsetPtr rs = SelectRecords(c);
  ASSERT_TRUE(rs);
  QStringList got;
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext())
    got << QStringLiteral("%1 %2 %3 #%4")
               .arg(rs->Value("CostType").toString())
               .arg(CCurX(rs->Value("Cost")).ToString())
               .arg(rs->Value("Employee.Name").toString())
               .arg(rs->Value("Description").toString());
  // Cost type comes first (C, M, P), then cost as a number (25,000 before 40,000, 400 before 700),
  // then name (Abe before Cal), then creation order (Bea #3 before Bea #6).
  EXPECT_EQ(got, QStringList({"C 25000 Bea #3", "C 25000 Bea #6", "C 25000 Dan #7", "C 40000 Abe #4",
                              "C 40000 Cal #2", "M 400 Abe #5", "M 700 Amy #1", "P 9000 Zed #0"}));
}

TEST_F(ReportFiguresTest, FiguresWithCoveredOperatingCostsAndWithTheOptionalMethod) {
  const long co = Company("Acme");
  const long covered = Person(co, "Covered");
  // GST 2,100 and PST 2,400 are 7 % and 8 % of the 30,000 cost, and reimbursements cover the
  // operating cost.
  Car(co, covered, "Sedan", {{"GST", 2100}, {"PST", 2400}, {"OpCostReimbCur", 2000}, {"ActualCostCur", 6000}});
  const long optional = Person(co, "Optional", {{"UseOptionalCalc", true}});
  Car(co, optional, "Compact", {{"Cost", 15000}, {"PersonalKmCur", 14000}});
  MakeCurrent(co);
  RecordsetPtr rs = SelectRecords(ReportChoices());
  ASSERT_TRUE(rs);

  MoveTo(rs, covered);
  CalcTBVars(rs, true, true);
  EXPECT_TRUE(TBVars.OpCostIsZero);
  EXPECT_FALSE(TBVars.OptionalUsed);
  for (Currency c : {TBVars.OpCost, TBVars.OpCostNet, TBVars.OpCostRegular, TBVars.OpCostRegularNet})
    EXPECT_EQ(c, Currency());
  // 30,000 x 2 % x 12 = 7,200, and 7,200 x 1.15 = 8,280.
  EXPECT_EQ(TBVars.SBCNet, Cur("8280"));
  EXPECT_EQ(TBVars.TB, TBVars.SBCNet);
  EXPECT_EQ(TBVars.TBRegular, TBVars.SBCNet);

  MoveTo(rs, optional);
  // 15,000 x 2 % x 12 = 3,600 standby charge, with no reduction since 16,000 of 30,000 km is well
  // under 90 % business.
  CalcTBVars(rs, false, true);
  EXPECT_EQ(TBVars.Rate, Cur("0.02"));
  EXPECT_EQ(TBVars.Months, 12.0f);
  EXPECT_EQ(TBVars.RednRate, 1.0f);
  EXPECT_EQ(TBVars.SBC, Cur("3600"));
  EXPECT_FALSE(TBVars.OpCostIsZero);
  // The optional method gives 1,800, half the standby charge, while the regular method gives
  // 14,000 km x 0.15 = 2,100.
  EXPECT_EQ(TBVars.OpCost, Cur("1800"));
  EXPECT_EQ(TBVars.OpCostRegular, Cur("2100"));
  EXPECT_TRUE(TBVars.OptionalUsed);
  // The optional method, being 300 lower, is the one used.
  EXPECT_EQ(TBVars.TB - TBVars.TBRegular, Cur("-300"));

  // The planning year of a vehicle with no planning figures: nothing but the standby charge rules.
  CalcTBVars(rs, true, false);
  EXPECT_EQ(TBVars.SBC, Currency());
  EXPECT_EQ(TBVars.Months, 0.0f);
  EXPECT_EQ(TBVars.TB, Currency());
}

TEST_F(ReportFiguresTest, ProvinceAndDepartmentTextsAreMatchedAsTextsOnly) {
  const long co = Company("Acme");
  // Department matching trims and ignores case, so "D'ARC " finds both "D'ARC" and " d'arc", but
  // never "DARC".
  const long quote = Person(co, "Quote", {{"Department", "D'ARC"}});
  const long spaced = Person(co, "Spaced", {{"Department", " d'arc"}});
  const long plain = Person(co, "Plain", {{"Department", "DARC"}});
  const long quebec = Person(co, "Quebec", {{"Prov", "QC"}, {"Department", "X"}});
  for (long e : {quote, spaced, plain, quebec}) Car(co, e, "Car");
  MakeCurrent(co);

  struct Case {
    const char* name;
    bool provSelect;
    const char* prov;
    bool deptEnter;
    const char* dept;
    QString vProv;
    std::vector<long> employees;
  };
  const Case cases[] = {
      {"department with a quote", false, "", true, "D'ARC ", {}, {quote, spaced}},
      {"department that tries to widen the test", false, "", true, "X' OR '1'='1", {}, {}},
      {"department that tries to end the statement", false, "", true, "X'); DELETE FROM Employee; --", {}, {}},
      {"province with a quote", true, "Q'", false, "", {}, {}},
      {"province", true, "qc", false, "", {}, {quebec}},
      {"Quebec employees whatever the province choice", true, "ON", false, "", "QC", {}},
      {"Quebec employees of all provinces", false, "", false, "", "QC", {quebec}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ReportChoices c;
    c.provSelect = k.provSelect;
    c.prov = k.prov;
    c.deptEnter = k.deptEnter;
    c.dept = k.dept;
    RecordsetPtr rs = SelectRecords(c, k.vProv);
    ASSERT_TRUE(rs);
    std::vector<long> got;
    for (long i = 0; i < rs->RecordCount(); ++i) {
      rs->SetAbsolutePosition(i);
      got.push_back(CLngX(rs->Value("Employee.EmployeeNumber")));
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, k.employees);
  }
  // The Employee table still holds its four rows after every department text above.
  EXPECT_EQ(gDatabase->OpenRecordset("Employee", dbOpenSnapshot)->RecordCount(), 4);
}

TEST_F(ReportFiguresTest, TheCurrentEmployeeAloneIgnoresProvinceAndDepartment) {
  const long co = Company("Acme");
  const long ann = Person(co, "Ann", {{"Department", "SALES"}});
  const long bob = Person(co, "Bob", {{"Department", "SHOP"}});
  Car(co, ann, "Ann's");
  Car(co, bob, "Bob's");
  MakeCurrent(co, bob);
  ReportChoices c;
  // In report 2 the current employee alone is reported; Bob is selected though his department and
  // province match neither choice.
  c.iReport = 2;
  c.currentEmployee = true;
  c.deptEnter = true;
  c.dept = "SALES";
  c.provSelect = true;
  c.prov = "QC";
  RecordsetPtr rs = SelectRecords(c);
  ASSERT_TRUE(rs);
  EXPECT_EQ(Descriptions(rs), QStringList({"Bob's"}));
  // The company summaries offer no such choice.
  c.iReport = 1;
  c.provSelect = false;
  rs = SelectRecords(c);
  ASSERT_TRUE(rs);
  EXPECT_EQ(Descriptions(rs), QStringList({"Ann's"}));
}

// Older files keep a CVehicle of their own; this workstation's work table neither reads nor touches it.
TEST_F(ReportFiguresTest, TheWorkTableIsThisWorkstationsOwn) {
  // Creates a stored CVehicle in the file and gives it a row of its own.
  TblSetup("CVehicle");
  const long co = Company("Acme");
  const long ann = Person(co, "Ann");
  Car(co, ann, "Sedan");
  Put("CVehicle", "VehicleNumber", {{"CompanyNumber", int(co)}, {"EmployeeNumber", int(ann)}, {"Description", "Stale"},
                                    {"DaysAvailableCur", 366}});
  MakeCurrent(co);
  DatabasePtr other = kbl::OpenDatabase(gDatabase->Name(), false);
  // A second connection keeps a dynaset open on the stored table while the report runs twice.
  RecordsetPtr held = other->OpenRecordset("SELECT * FROM CVehicle", dbOpenDynaset, dbSeeChanges);

  for (int run = 0; run < 2; ++run) {
    RecordsetPtr rs = SelectRecords(ReportChoices());
    ASSERT_TRUE(rs);
    EXPECT_EQ(Descriptions(rs), QStringList({"Sedan"}));
  }
  // The table seen through this connection is private, not the stored one.
  EXPECT_TRUE(gDatabase->TableDefItem("CVehicle").Attributes & dbPrivateTable);
  // The other connection still sees the stored table, as it was.
  EXPECT_EQ(Descriptions(other->OpenRecordset("SELECT * FROM CVehicle", dbOpenSnapshot)), QStringList({"Stale"}));
  held->Close();
  other->Close();

  // The work table goes with the connection; the structure check leaves the stored one alone.
  CloseDatabase();
  OpenDatabase();
  ASSERT_TRUE(gDatabase->TableExists("CVehicle"));
  EXPECT_FALSE(gDatabase->TableDefItem("CVehicle").Attributes & dbPrivateTable);
  EXPECT_EQ(Descriptions(gDatabase->OpenRecordset("SELECT * FROM CVehicle", dbOpenSnapshot)), QStringList({"Stale"}));
}

// Two workstations, as two processes, each build their work table before either reads its records.
TEST_F(ReportFiguresTest, TwoWorkstationsBuildTheirSelectionsAtTheSameMoment) {
  const long acme = Company("Acme");
  const long ann = Person(acme, "Ann");
  Car(acme, ann, "Acme sedan");
  Car(acme, ann, "Acme wagon", {{"Cost", 20000}});
  const long zinc = Company("Zinc");
  for (const char* name : {"Yves", "Zoe"}) {
    const long e = Person(zinc, name);
    Car(zinc, e, QString("Zinc car of ") + name, {{"Cost", 12000}});
  }
  // The probe processes open the year file themselves, so this connection is closed first.
  CloseDatabase();

  struct Station {
    long company;
    const char* combine;
    QStringList expected;
  };
  Station stations[] = {
      {acme, "1", {QStringLiteral("row|%1|%2|COMBINED VEHICLES|25000").arg(acme).arg(ann)}},
      {zinc, "0", {}},
  };
  {
    // Employee numbers are read through a separate connection that lasts only for this block, to
    // build Zinc's expected lines in name order.
    RecordsetPtr e = kbl::OpenDatabase(DirFile("Kbl2000.mdb"), false)->OpenRecordset(
        QStringLiteral("SELECT * FROM Employee WHERE CompanyNumber=%1 ORDER BY Name").arg(zinc), dbOpenSnapshot);
    for (const char* name : {"Yves", "Zoe"}) {
      e->FindFirst(QStringLiteral("Name='%1'").arg(name));
      stations[1].expected << QStringLiteral("row|%1|%2|Zinc car of %3|12000").arg(zinc).arg(CLngX(e->Value("EmployeeNumber"))).arg(name);
    }
  }
  QProcess probes[2];
  for (int i = 0; i < 2; ++i) {
    // Each probe gets the program folder, its company and whether to combine.
    probes[i].start(QStringLiteral(REPORT_PROBE_EXE),
                    {"select", Dir(), QString::number(stations[i].company), stations[i].combine});
  }
  // Waits up to 30 seconds for each read; a timeout gives an empty string, which ends the reading
  // loop below.
  auto line = [](QProcess& p) {
    while (!p.canReadLine())
      if (!p.waitForReadyRead(30000)) return QString();
    return QString::fromLocal8Bit(p.readLine()).trimmed();
  };
  // Both have built before either reads.
  for (QProcess& p : probes) ASSERT_EQ(line(p), "built");
  for (QProcess& p : probes) p.write("go\n");
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(stations[i].company);
    QStringList got;
    // Collects rows until the probe says end, or until it stops writing.
    for (QString l = line(probes[i]); !l.isEmpty() && l != "end"; l = line(probes[i])) got << l;
    EXPECT_EQ(got, stations[i].expected);
    ASSERT_TRUE(probes[i].waitForFinished(30000));
    EXPECT_EQ(probes[i].exitCode(), 0);
  }
  // Reopened so that TearDown has a database to close.
  OpenDatabase();
}

}  // namespace
}  // namespace kbl
