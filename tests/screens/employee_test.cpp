// The Employee window on a real year database: its benefit panels, fields, salesperson rules and the
// vehicle list.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QTest>
#include <QStyle>

#include "calc/employeetb.h"
#include "calc/taxrules.h"
#include "screenfixture.h"
#include "screens/employee.h"
#include "screens/vehicle.h"
#include "shell/functions.h"
#include "shell/mainscrn.h"

namespace kbl::test {
namespace {

// Moves the focus out of a field the way Tab does, so that its leaving rules run.
void Leave(QWidget* field) {
  field->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(field, Qt::Key_Tab);
}

class EmployeeTest : public ScreenTest {
 protected:
  // A vehicle bought on 1 January 2000 for 30,000, available all of 2000 (366 days), driven 30,000 km
  // of which 10,000 personal; `more` overrides any field.
  long Car(long company, long employee, const QString& description, const Values& more = {}) {
    Values v = {{"CompanyNumber", static_cast<int>(company)},
                {"EmployeeNumber", static_cast<int>(employee)},
                {"Description", description},
                {"DateAvailable", QDate(2000, 1, 1)},
                {"Leased", false},
                {"CostType", "C"},
                {"Cost", 30000},
                {"DaysAvailableCur", 366},
                {"TotalKmCur", 30000},
                {"PersonalKmCur", 10000}};
    v.insert(v.end(), more.begin(), more.end());
    return Put("Vehicle", "VehicleNumber", v);
  }

  // The main window's employee Edit, on the current employee; the window made active.
  Employee* OpenEmployee() {
    gMainScrn->mnuEmployeeEdit->trigger();
    Employee* e = EmployeeWindow();
    if (e) Activate(e);
    return e;
  }

  // Types into a field as the user does and leaves it.
  static void Type(QLineEdit* field, const QString& text) {
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
  }
};

TEST_F(EmployeeTest, NoVehiclesHidesEveryBenefitCell) {
  const long co = AddCompany("Acme");
  Person(co, "Nadia Roy", "QC");
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->isVisible());
  EXPECT_EQ(e->windowTitle(), "Employee Information");
  EXPECT_EQ(e->txt[1]->text(), "Nadia Roy");
  for (int i = 1; i <= 8; ++i) EXPECT_TRUE(e->lblTB[i]->isHidden()) << i;
  for (int i = 1; i <= 6; ++i) EXPECT_TRUE(e->lblTBHead[i]->isHidden()) << i;
  for (QWidget* w : std::initializer_list<QWidget*>{
           e->lblTBTotalCur, e->lblTBTotalQCur, e->lblTBTotalPlan, e->lblTBTotalQPlan, e->lblTBPerPdCur,
           e->lblTBPerPdQCur, e->lblTBPerPdPlan, e->lblTBPerPdQPlan, e->lblEstFederalCur, e->lblEstQuebecCur,
           e->lblEstFederalPlan, e->lblEstQuebecPlan, e->txt[6], e->txt[8]})
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
  // The list is empty with nothing selected; its header still shows.
  EXPECT_EQ(e->lstVehicles->count(), 0);
  EXPECT_EQ(e->lstVehicles->currentRow(), -1);
  EXPECT_EQ(e->lblVehicles->text(), PadR("Vehicles", 36) + PadR("Available", 11) + "Returned");
  EXPECT_FALSE(e->chkMultipleVehicle->isEnabled());
  EXPECT_FALSE(e->mech->IsChanged());
  EXPECT_EQ(e->lblCurYear->text(), "Current year (2000)");
  EXPECT_EQ(e->lblPlanYear->text(), "Planning year (2001)");
  EXPECT_EQ(e->lblThisYear->text(), "2000");
  EXPECT_EQ(e->lblNextYear->text(), "2001");
}

TEST_F(EmployeeTest, QuebecEmployeeSeesBothColumnsAndAVehicleReturnedIn2000CountsNothingIn2001) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Nadia Roy", "qc", {{"TBIncludedQCur", 1000}, {"PayPeriodsToDateCur", 10}});
  // 34,500 with its taxes for 182 days (6 months): 4,140 standby charge and 1,500 operating cost.
  // The planning-year figures would count if the return date did not rule the vehicle out of 2001.
  Car(co, emp, "Returned in June",
      {{"GST", 2100}, {"PST", 2400}, {"DateReturned", QDate(2000, 6, 30)}, {"DaysAvailableCur", 182},
       {"DaysAvailablePlan", 365}, {"TotalKmPlan", 30000}, {"PersonalKmPlan", 10000}});
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->lblTB[1]->text(), "5,640");
  EXPECT_EQ(e->lblTB[3]->text(), "5,640");
  EXPECT_EQ(e->lblTB[2]->text(), "0");
  EXPECT_EQ(e->lblTB[4]->text(), "0");
  EXPECT_EQ(e->lblTBTotalCur->text(), "5,640");
  EXPECT_EQ(e->lblTBTotalQCur->text(), "5,640");
  EXPECT_EQ(e->lblTBTotalPlan->text(), "0");
  // Federal (5,640 - 0) / 16 = 352.50 to the even 352; Quebec (5,640 - 1,000) / 16 = 290.
  EXPECT_EQ(e->lblTBPerPdCur->text(), "352");
  EXPECT_EQ(e->lblTBPerPdQCur->text(), "290");
  for (QWidget* w : std::initializer_list<QWidget*>{e->lblTB[1], e->lblTB[2], e->lblTB[3], e->lblTB[4],
                                                     e->lblTBHead[1], e->lblTBHead[2], e->lblEstFederalCur,
                                                     e->lblEstQuebecPlan, e->lblTBTotalQPlan, e->txt[6], e->txt[8]})
    EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
  // One vehicle: nothing to combine.
  for (int i : {5, 6, 7, 8}) EXPECT_TRUE(e->lblTB[i]->isHidden());
  EXPECT_TRUE(e->lblTBHead[5]->isHidden());
  // The list line: description, date available, date returned.
  ASSERT_EQ(e->lstVehicles->count(), 1);
  EXPECT_EQ(e->lstVehicles->item(0)->text(), PadR("Returned in June", 35) + " " + PadR("01-Jan-00", 11) + "30-Jun-00");
}

TEST_F(EmployeeTest, NonQuebecEmployeeSeesOnlyFederalCells) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  Car(co, emp, "Sedan");
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  for (QWidget* w : std::initializer_list<QWidget*>{e->lblTB[1], e->lblTB[2], e->lblTBTotalCur, e->lblTBTotalPlan,
                                                     e->lblTBPerPdCur, e->lblTBPerPdPlan, e->txt[5], e->txt[7]})
    EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
  for (QWidget* w : std::initializer_list<QWidget*>{
           e->lblTB[3], e->lblTB[4], e->lblTBHead[1], e->lblTBHead[2], e->lblEstFederalCur, e->lblEstQuebecCur,
           e->lblEstFederalPlan, e->lblEstQuebecPlan, e->lblTBTotalQCur, e->lblTBTotalQPlan, e->lblTBPerPdQCur,
           e->lblTBPerPdQPlan, e->txt[6], e->txt[8]})
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
}

// The vehicle of 30,000 + 2,100 + 2,400 for the whole of 2000 has a benefit of 9,780 (8,280 + 1,500).
TEST_F(EmployeeTest, AmountPerRemainingPayPeriod) {
  struct Case {
    const char* perYear;
    const char* toDate;
    const char* included;
    const char* expected;
  };
  const Case cases[] = {
      {"26", "10", "3000", "424"},   // 6,780 / 16 = 423.75
      {"26", "26", "3000", "0"},     // no period left
      {"26", "30", "0", "0"},        // more periods than the year has
      {"26", "10", "10000", "(14)"}, // more included than the benefit: -220 / 16
      {"", "", "", "376"},           // 9,780 / 26 = 376.15
  };
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  Car(co, emp, "Sedan", {{"GST", 2100}, {"PST", 2400}});
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  ASSERT_EQ(e->lblTBTotalCur->text(), "9,780");
  for (const Case& c : cases) {
    // An empty per-year field keeps the stored 26.
    if (*c.perYear) Type(e->txt[2], c.perYear);
    Type(e->txt[4], c.toDate);
    Type(e->txt[5], c.included);
    EXPECT_EQ(e->lblTBPerPdCur->text(), c.expected) << c.toDate << " " << c.included;
  }
  // Leaving an amount reformats it as whole dollars.
  Type(e->txt[5], "3000");
  EXPECT_EQ(e->txt[5]->text(), "3,000");
  EXPECT_TRUE(e->mech->IsChanged());
  // And what is typed is saved.
  Type(e->txt[4], "10");
  e->mech->Save();
  const long number = rsEmployee->Value("EmployeeNumber").toLongLong();
  EXPECT_EQ(Stored("Employee", "EmployeeNumber", number, "TBIncludedCur").toDouble(), 3000.0);
  EXPECT_EQ(Stored("Employee", "EmployeeNumber", number, "PayPeriodsToDateCur").toInt(), 10);
  EXPECT_EQ(e->lblTBPerPdCur->text(), "424");
  EXPECT_FALSE(e->mech->IsChanged());
}

TEST_F(EmployeeTest, TwoPurchasedVehiclesCombineOnTheirAverageCostForAtMostAYear) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "QC");
  // The operating cost is covered by the reimbursements, so only the standby charge counts.
  const Values covered = {{"OpCostReimbCur", 1000}, {"ActualCostCur", 1000}};
  Values second = covered;
  second.insert(second.end(), {{"Cost", 20000}, {"DaysAvailableCur", 100}, {"DateAvailable", QDate(2000, 9, 1)},
                               {"TotalKmCur", 10000}, {"PersonalKmCur", 5000}});
  Car(co, emp, "Full year", covered);
  Car(co, emp, "Hundred days", second);
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->chkMultipleVehicle->isEnabled());
  EXPECT_TRUE(e->lblTB[5]->isHidden());
  e->chkMultipleVehicle->setChecked(true);  // the user ticks the box
  EXPECT_TRUE(e->mech->IsChanged());
  // 25,000 x 2 % x 12 months: the 466 days are cut to 366, the cost is the average of the two.
  EXPECT_EQ(e->lblTB[5]->text(), "6,000");
  EXPECT_EQ(e->lblTB[7]->text(), "6,000");
  EXPECT_EQ(e->lblTBTotalCur->text(), "6,000");
  EXPECT_EQ(e->lblTB[6]->text(), "0");  // no days stored for 2001
  for (QWidget* w : std::initializer_list<QWidget*>{e->lblTB[5], e->lblTB[6], e->lblTB[7], e->lblTB[8],
                                                     e->lblTBHead[3], e->lblTBHead[4], e->lblTBHead[5],
                                                     e->lblTBHead[6]})
    EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
  // The single-vehicle cells still show the selected vehicle (the latest available first).
  EXPECT_EQ(rsVehicle->Value("Description").toString(), "Hundred days");
  // Unticked, the total is the sum of the two vehicles: 7,200 and 20,000 x 2 % x 3 months = 1,200.
  e->chkMultipleVehicle->setChecked(false);
  EXPECT_EQ(e->lblTBTotalCur->text(), "8,400");
  EXPECT_TRUE(e->lblTB[5]->isHidden());
}

TEST_F(EmployeeTest, TwoMonthlyLeasesCombineOnTheirPaymentsForThePeriod) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON", {{"MultipleVehicle", true}});
  // Each lease of 500 a month for 183 days pays 12 x 183 / 366 x 500 = 3,000.
  const Values lease = {{"Leased", true},          {"CostType", "M"},         {"Cost", 500},
                        {"DaysAvailableCur", 183}, {"TotalKmCur", 20000},     {"PersonalKmCur", 10000},
                        {"OpCostReimbCur", 1000},  {"ActualCostCur", 1000}};
  Values second = lease;
  second.push_back({"DateAvailable", QDate(2000, 7, 1)});
  Car(co, emp, "First lease", lease);
  Car(co, emp, "Second lease", second);
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->chkMultipleVehicle->isChecked());
  EXPECT_FALSE(e->mech->IsChanged());
  // Two-thirds of the 6,000 paid for the period.
  EXPECT_EQ(e->lblTB[5]->text(), "4,000");
  EXPECT_EQ(e->lblTBTotalCur->text(), "4,000");
  // Not Quebec: the combined Quebec cells stay hidden.
  EXPECT_FALSE(e->lblTB[5]->isHidden());
  EXPECT_TRUE(e->lblTB[7]->isHidden());
  // The combination leaves the shared set on the selected vehicle.
  EXPECT_EQ(rsVehicle->Value("Description").toString(), "Second lease");
  EXPECT_EQ(CalcTBCombined(rsVehicle->Clone(), true), Currency::FromInt(4000));
}

// Each monthly lease is turned into its payments for the days it was available, in whole dollars,
// before the payments are added up.
TEST_F(EmployeeTest, MonthlyLeasesAreRoundedOneByOneBeforeTheyAreAdded) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  const Values lease = {{"Leased", true},      {"CostType", "M"},        {"TotalKmCur", 20000},
                        {"PersonalKmCur", 10000}, {"OpCostReimbCur", 1000}, {"ActualCostCur", 1000}};
  Values a = lease, b = lease;
  // 12 x 100 / 366 x 500 = 1,639.34 and 12 x 200 / 366 x 400 = 2,622.95: 1,639 + 2,623 = 4,262.
  a.insert(a.end(), {{"Cost", 500}, {"DaysAvailableCur", 100}});
  b.insert(b.end(), {{"Cost", 400}, {"DaysAvailableCur", 200}, {"DateAvailable", QDate(2000, 3, 1)}});
  Car(co, emp, "A", a);
  Car(co, emp, "B", b);
  ReadCompanies();
  // Two-thirds of 4,262 is 2,841.33; unrounded payments (4,262.30) would give 2,842.
  EXPECT_EQ(CalcTBCombined(rsVehicle->Clone(), true), Currency::FromInt(2841));
}

// A salesperson's vehicles combine on the company's average cost of each year, the planning year's
// even when it is 0; a single vehicle falls back on the current year's then.
TEST_F(EmployeeTest, SalespersonCombinesOnTheAverageCostOfTheYear) {
  const long co = AddCompany("Dealer Ltd", true, 27000);
  const long emp = Person(co, "Sam Seller", "ON", {{"Salesperson", true}});
  const Values both = {{"DaysAvailablePlan", 365}, {"TotalKmPlan", 20000}, {"PersonalKmPlan", 10000},
                       {"OpCostReimbCur", 5000},   {"ActualCostCur", 1000}, {"OpCostReimbPlan", 5000},
                       {"ActualCostPlan", 1000}};
  Values second = both;
  second.push_back({"DateAvailable", QDate(2000, 2, 1)});
  Car(co, emp, "One", both);
  Car(co, emp, "Two", second);
  ReadCompanies();
  ASSERT_TRUE(IsCombined());
  // 27,000 x 1.5 % x 12 months.
  EXPECT_EQ(CalcTBCombined(rsVehicle->Clone(), true), Currency::FromInt(4860));
  EXPECT_EQ(CalcTBCombined(rsVehicle->Clone(), false), Currency());
  EXPECT_EQ(CalcTB(rsVehicle, false), Currency::FromInt(4860));
}

TEST_F(EmployeeTest, DeletingTheLastEmployeeHidesTheWindow) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann", "ON");
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  dialogs.Answer(vbYes);
  QTest::keyClick(e->txt[0], Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(dialogs.Last().text, "OK to delete the current employee?");
  EXPECT_FALSE(Stored("Employee", "EmployeeNumber", emp, "Name").isValid());
  EXPECT_EQ(EmployeeWindow(), e);
  EXPECT_TRUE(e->isHidden());
  EXPECT_EQ(gMainScrn->lblNumEmployees->text(), " (No employees) ");
  // Edit with no employee left starts a new one and shows the window again.
  gMainScrn->mnuEmployeeEdit->trigger();
  EXPECT_FALSE(e->isHidden());
  EXPECT_EQ(e->txt[1]->text(), "(Unnamed employee)");
  EXPECT_EQ(CountOf("Employee"), 1);
}

TEST_F(EmployeeTest, LeasedAndPurchasedAreNeverCombined) {
  const long co = AddCompany("Acme");
  // Stored as combined: the window clears the box, and that is a change to save.
  const long emp = Person(co, "Ann Field", "ON", {{"MultipleVehicle", true}});
  const Values covered = {{"OpCostReimbCur", 1000}, {"ActualCostCur", 1000}};
  Values lease = covered;
  lease.insert(lease.end(), {{"Leased", true}, {"CostType", "M"}, {"Cost", 500}, {"DateAvailable", QDate(2000, 2, 1)}});
  Car(co, emp, "Bought", covered);
  Car(co, emp, "Leased", lease);
  ReadCompanies();
  EXPECT_FALSE(IsCombined());
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->chkMultipleVehicle->isEnabled());
  EXPECT_FALSE(e->chkMultipleVehicle->isChecked());
  EXPECT_TRUE(e->mech->IsChanged());
  EXPECT_TRUE(e->lblTB[5]->isHidden());
  // The sum of the two: 7,200 for the purchase and two-thirds of 500 for 12 months, 4,000, for the lease.
  EXPECT_EQ(e->lblTBTotalCur->text(), "11,200");
}

TEST_F(EmployeeTest, ClickingAVehiclePicksItAndRefreshesOnlyItsFigures) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  Car(co, emp, "Older", {{"Cost", 20000}});                                // 4,800 + 1,500
  Car(co, emp, "Newer", {{"DateAvailable", QDate(2000, 2, 1)}});          // 7,200 + 1,500
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  ASSERT_EQ(e->lstVehicles->count(), 2);
  EXPECT_EQ(e->lstVehicles->currentRow(), 0);
  EXPECT_EQ(e->lblTB[1]->text(), "8,700");
  EXPECT_EQ(e->lblTBTotalCur->text(), "15,000");
  // A total the single-vehicle refresh must not touch.
  e->lblTBTotalCur->setText("untouched");
  const QRect second = e->lstVehicles->visualItemRect(e->lstVehicles->item(1));
  QTest::mouseClick(e->lstVehicles->viewport(), Qt::LeftButton, {}, second.center());
  EXPECT_EQ(rsVehicle->Value("Description").toString(), "Older");
  EXPECT_EQ(e->lstVehicles->currentRow(), 1);
  EXPECT_EQ(e->lblTB[1]->text(), "6,300");
  EXPECT_EQ(e->lblTBTotalCur->text(), "untouched");
  EXPECT_FALSE(e->mech->IsChanged());
  EXPECT_TRUE(dialogs.requests.empty());
  // The keyboard picks as a click does.
  QTest::keyClick(e->lstVehicles, Qt::Key_Up);
  EXPECT_EQ(rsVehicle->Value("Description").toString(), "Newer");
  EXPECT_EQ(e->lblTB[1]->text(), "8,700");
}

TEST_F(EmployeeTest, DoubleClickOpensTheVehicleWindowUnlessThePromptIsCancelled) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  Car(co, emp, "Older");
  Car(co, emp, "Newer", {{"DateAvailable", QDate(2000, 2, 1)}});
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  int opened = 0;
  Links().vehicleEdit = [&] { ++opened; };

  e->lstVehicles_Click(1);
  e->lstVehicles_DblClick();
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(rsVehicle->Value("Description").toString(), "Older");

  // A Vehicle window with unsaved changes: Cancel at its prompt keeps everything where it was.
  ChangedStandIn(EditLevel::Vehicle);
  dialogs.Answer(vbCancel);
  e->lstVehicles_Click(0);
  e->lstVehicles_DblClick();
  EXPECT_EQ(dialogs.Last().text, "Do you want to save changes to Vehicle record?");
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(rsVehicle->Value("Description").toString(), "Older");
  EXPECT_EQ(e->lstVehicles->currentRow(), 1);
}

TEST_F(EmployeeTest, DoubleClickOnAnEntryOpensTheVehicleWindowOnThatVehicle) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  Car(co, emp, "Older");
  Car(co, emp, "Newer", {{"DateAvailable", QDate(2000, 2, 1)}});
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  ASSERT_FALSE(VehicleWindow());
  const QPoint at = e->lstVehicles->visualItemRect(e->lstVehicles->item(1)).center();
  QTest::mouseClick(e->lstVehicles->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(e->lstVehicles->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(VehicleWindow());
  EXPECT_EQ(rsVehicle->Value("Description").toString(), "Older");
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(EmployeeTest, DeleteKeyInTheListDeletesTheCurrentVehicle) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  Car(co, emp, "Older", {{"Cost", 20000}});
  const long newer = Car(co, emp, "Newer", {{"DateAvailable", QDate(2000, 2, 1)}});
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  e->lstVehicles->setFocus(Qt::OtherFocusReason);
  dialogs.Answer(vbYes);
  QTest::keyClick(e->lstVehicles, Qt::Key_Delete);
  EXPECT_EQ(dialogs.Last().text, "OK to delete the current vehicle?");
  EXPECT_FALSE(Stored("Vehicle", "VehicleNumber", newer, "Description").isValid());
  ASSERT_EQ(e->lstVehicles->count(), 1);
  EXPECT_TRUE(e->lstVehicles->item(0)->text().startsWith("Older "));
  // The window is reconfigured for the vehicle left.
  EXPECT_EQ(e->lblTB[1]->text(), "6,300");
  EXPECT_EQ(e->lblTBTotalCur->text(), "6,300");
}

TEST_F(EmployeeTest, ListCutsLongDescriptionsAndKeepsColumnsInAFixedPitchFont) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  const QString longName = "A description of forty characters, 12345";
  ASSERT_EQ(longName.size(), 40);
  Car(co, emp, longName);
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  ASSERT_EQ(e->lstVehicles->count(), 1);
  // No date returned: the third column is empty.
  EXPECT_EQ(e->lstVehicles->item(0)->text(), longName.left(35) + " " + PadR("01-Jan-00", 11));
  EXPECT_TRUE(QFontInfo(e->lstVehicles->font()).fixedPitch());
  EXPECT_EQ(e->lblVehicles->font(), e->lstVehicles->font());
  EXPECT_EQ(e->lstVehicles->toolTip(), "Click to select vehicle");
}

TEST_F(EmployeeTest, AmountsRefuseMinusAndPointWithTheErrorSound) {
  const long co = AddCompany("Acme");
  Person(co, "Ann Field", "QC");
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  QLineEdit* amount = e->txt[5];
  amount->setFocus(Qt::OtherFocusReason);
  amount->clear();
  QTest::keyClicks(amount, "-12.5");
  EXPECT_EQ(amount->text(), "125");
  EXPECT_EQ(dialogs.beeps, 8);  // four for each refused key
  // Nine digits fill the field as typed; shown with separators they are longer, and stay whole.
  Type(amount, "123456789");
  EXPECT_EQ(amount->text(), "123,456,789");
  e->mech->Save();
  EXPECT_EQ(CCurX(rsEmployee->Value("TBIncludedCur")), Currency::FromInt(123456789));
  Type(amount, "1234567890");
  EXPECT_EQ(amount->text(), "123,456,789");  // the tenth digit is refused
  // Department and province letters become capitals.
  e->txt[3]->setFocus(Qt::OtherFocusReason);
  e->txt[3]->clear();
  QTest::keyClicks(e->txt[3], "sales");
  EXPECT_EQ(e->txt[3]->text(), "SALES");
}

// The vehicle the employee last worked with (here the second listed) shows its own figures, and the
// totals add up every vehicle, the remembered one once: 8,700 + 6,300 + 7,500.
TEST_F(EmployeeTest, RememberedVehicleShowsItsFiguresAndTheTotalsCountEveryVehicleOnce) {
  const long co = AddCompany("Acme");
  Person(co, "Ann Field", "ON");
  const long bob = Person(co, "Bob Stone", "ON", {{"PayPeriodsToDateCur", 10}});
  Car(co, bob, "Newest", {{"DateAvailable", QDate(2000, 3, 1)}});
  const long middle = Car(co, bob, "Middle", {{"DateAvailable", QDate(2000, 2, 1)}, {"Cost", 20000}});
  Car(co, bob, "Oldest", {{"Cost", 25000}});
  gDatabase->Execute(QStringLiteral("UPDATE Employee SET CurrentVehicleNumber = %1 WHERE EmployeeNumber = %2")
                         .arg(middle)
                         .arg(bob));
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  ASSERT_EQ(e->txt[1]->text(), "Ann Field");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    e->MoveNext();
    ASSERT_EQ(e->txt[1]->text(), "Bob Stone");
    ASSERT_EQ(e->lstVehicles->count(), 3);
    EXPECT_EQ(e->lstVehicles->currentRow(), 1);
    EXPECT_EQ(rsVehicle->Value("Description").toString(), "Middle");
    EXPECT_EQ(e->lblTB[1]->text(), "6,300");
    EXPECT_EQ(e->lblTB[2]->text(), "0");
    EXPECT_EQ(e->lblTBTotalCur->text(), "22,500");
    EXPECT_EQ(e->lblTBTotalPlan->text(), "0");
    // 22,500 over the 16 periods left.
    EXPECT_EQ(e->lblTBPerPdCur->text(), "1,406");
    e->MovePrevious();
    EXPECT_FALSE(e->lblTBTotalCur->isVisibleTo(e));
  }
  EXPECT_TRUE(dialogs.requests.empty());
}

// The amounts included to date show in whole dollars whatever the file holds (generated or imported
// amounts with cents, negatives, more digits than the field takes), and showing them sounds nothing:
// only the user's keys are checked. Opening on one employee and moving to each of the others.
TEST_F(EmployeeTest, StoredAmountsWithCentsShowInWholeDollarsWithoutASound) {
  struct Shown {
    double stored;
    const char* text;
  };
  const std::vector<std::vector<Shown>> people = {
      {{1234.56, "1,235"}, {0.5, "0"}, {-41.5, "(42)"}, {1234567.89, "1,234,568"}},
      {{2.5, "2"}, {123456789.99, "123,456,790"}, {-0.01, "0"}, {99.49, "99"}},
      {{3.5, "4"}, {0, "0"}, {-1234567.5, "(1,234,568)"}, {7.99, "8"}}};
  const char* fields[] = {"TBIncludedCur", "TBIncludedQCur", "TBIncludedPlan", "TBIncludedQPlan"};
  const long co = AddCompany("Acme");
  for (size_t p = 0; p < people.size(); ++p) {
    Values more;
    for (int f = 0; f < 4; ++f) more.push_back({fields[f], people[p][f].stored});
    Person(co, QStringLiteral("Person %1").arg(p), "QC", more);
  }
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  for (size_t p = 0; p < people.size(); ++p) {
    SCOPED_TRACE(p);
    if (p > 0) QTest::keyClick(e->txt[0], Qt::Key_Period, Qt::ControlModifier);
    ASSERT_EQ(e->txt[1]->text(), QStringLiteral("Person %1").arg(p));
    for (int f = 0; f < 4; ++f) EXPECT_EQ(e->txt[5 + f]->text(), people[p][f].text) << fields[f];
    EXPECT_EQ(dialogs.beeps, 0);
    EXPECT_TRUE(e->mech->changed.isEmpty());
  }
  // The user's keys are still checked: a point typed into a whole-dollar amount is refused with the sound.
  QLineEdit* amount = e->txt[5];
  amount->setFocus(Qt::OtherFocusReason);
  amount->end(false);
  QTest::keyClick(amount, Qt::Key_Period);
  EXPECT_EQ(amount->text(), "4");
  EXPECT_EQ(dialogs.beeps, 4);
  // So is a paste of a point into it.
  QApplication::clipboard()->setText("1.5");
  QTest::keyClick(amount, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(amount->text(), "4");
  EXPECT_EQ(dialogs.beeps, 8);
  EXPECT_TRUE(dialogs.requests.empty());
}

class SalespersonTest : public EmployeeTest {
 protected:
  void SetUp() override {
    EmployeeTest::SetUp();
    co = AddCompany("Dealer Ltd", true, 27000);
    emp = Person(co, "Sam Seller", "ON");
    current = Car(co, emp, "Demo", {{"SerialNumber", "VIN1"}, {"GST", 2100}, {"PST", 2400}});
    // Returned before 2000: available in neither year.
    old = Car(co, emp, "Old", {{"DateAvailable", QDate(1998, 1, 1)}, {"DateReturned", QDate(1999, 6, 30)}});
  }
  QVariant VehicleField(long number, const QString& field) { return Stored("Vehicle", "VehicleNumber", number, field); }
  long co = 0, emp = 0, current = 0, old = 0;
};

TEST_F(SalespersonTest, YesRewritesEveryVehicleOfEitherYear) {
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->chkSalesperson->isEnabled());
  e->chkSalesperson->setChecked(true);
  EXPECT_TRUE(e->mech->IsChanged());
  dialogs.Answer(vbYes);
  QTest::keyClick(e->txt[1], Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  const DialogRequest& q = dialogs.requests[0];
  EXPECT_EQ(q.title, "Update Vehicle Information for Salesperson?");
  EXPECT_EQ(q.text,
            "You are changing this employee to a salesperson. Vehicle costs and other vehicle information must be "
            "updated.  Click Yes to make the changes, No to leave this employee as a non-salesperson.");
  EXPECT_EQ(q.buttons, vbYesNo);
  EXPECT_EQ(q.icon, vbQuestion);
  EXPECT_EQ(q.defaultButton, vbNo);
  EXPECT_EQ(VehicleField(current, "Description").toString(), "Vehicle at average cost");
  EXPECT_EQ(VehicleField(current, "SerialNumber").toString(), "");
  EXPECT_EQ(VehicleField(current, "Cost").toDouble(), 27000.0);
  EXPECT_EQ(VehicleField(current, "GST").toDouble(), 0.0);
  EXPECT_EQ(VehicleField(current, "PST").toDouble(), 0.0);
  EXPECT_EQ(VehicleField(current, "CostType").toString(), "C");
  EXPECT_FALSE(VehicleField(current, "Leased").toBool());
  EXPECT_EQ(VehicleField(old, "Description").toString(), "Old");
  EXPECT_EQ(VehicleField(old, "Cost").toDouble(), 30000.0);
  EXPECT_TRUE(Stored("Employee", "EmployeeNumber", emp, "Salesperson").toBool());
  EXPECT_TRUE(e->lstVehicles->item(0)->text().startsWith("Vehicle at average cost"));
  // Now charged as a salesperson on the average cost: 27,000 x 1.5 % x 12 and 10,000 km at 0.12.
  EXPECT_EQ(e->lblTB[1]->text(), "6,060");
  EXPECT_FALSE(e->mech->IsChanged());
}

TEST_F(SalespersonTest, NoLeavesTheEmployeeANonSalesperson) {
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  // The user works with the second vehicle, not the one the employee record remembers.
  e->lstVehicles_Click(1);
  e->chkSalesperson->setChecked(true);
  dialogs.Answer(vbNo);
  dialogs.Answer(vbOK);
  e->mech->Save();
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[1].text, "Employee NOT changed to salesperson.");
  EXPECT_EQ(dialogs.requests[1].buttons, vbOKOnly);
  EXPECT_FALSE(e->chkSalesperson->isChecked());
  EXPECT_FALSE(Stored("Employee", "EmployeeNumber", emp, "Salesperson").toBool());
  EXPECT_EQ(VehicleField(current, "Description").toString(), "Demo");
  EXPECT_EQ(VehicleField(current, "Cost").toDouble(), 30000.0);
  EXPECT_FALSE(e->mech->IsChanged());
  // The rebuilt list still marks the vehicle that stays current.
  EXPECT_EQ(rsVehicle->Value("VehicleNumber").toLongLong(), old);
  EXPECT_EQ(e->lstVehicles->currentRow(), 1);
}

// With a single vehicle the scan for vehicles of either year runs off the end of the list; refusing
// the change must not leave the figures without a current vehicle.
TEST_F(SalespersonTest, NoWithASingleVehicleShowsOnlyItsMessageAndKeepsTheFigures) {
  gDatabase->Execute(QStringLiteral("DELETE * FROM Vehicle WHERE VehicleNumber = %1").arg(old));
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  const QString tb = e->lblTB[1]->text(), tbPlan = e->lblTB[2]->text(), total = e->lblTBTotalCur->text();
  // (30,000 + 2,100 + 2,400) x 2 % x 12 and 10,000 km at 0.15: a real figure, not the 0 an error leaves.
  ASSERT_EQ(tb, "9,780");
  e->chkSalesperson->setChecked(true);
  dialogs.Answer(vbNo);
  dialogs.Answer(vbOK);
  QTest::keyClick(e->txt[1], Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(dialogs.Texts(),
            QStringList({dialogs.requests.empty() ? QString() : dialogs.requests[0].text,
                         "Employee NOT changed to salesperson."}));
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].title, "Update Vehicle Information for Salesperson?");
  EXPECT_FALSE(Stored("Employee", "EmployeeNumber", emp, "Salesperson").toBool());
  EXPECT_EQ(e->lblTB[1]->text(), tb);
  EXPECT_EQ(e->lblTB[2]->text(), tbPlan);
  EXPECT_EQ(e->lblTBTotalCur->text(), total);
  EXPECT_EQ(rsVehicle->Value("VehicleNumber").toLongLong(), current);
  EXPECT_FALSE(e->mech->IsChanged());
}

TEST_F(SalespersonTest, VehiclesOutsideBothYearsAskNothing) {
  // Only the old vehicle is left.
  gDatabase->Execute(QStringLiteral("DELETE * FROM Vehicle WHERE VehicleNumber = %1").arg(current));
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  e->chkSalesperson->setChecked(true);
  e->mech->Save();
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_TRUE(Stored("Employee", "EmployeeNumber", emp, "Salesperson").toBool());
  EXPECT_EQ(VehicleField(old, "Description").toString(), "Old");
  // Clearing the box again changes no vehicle either.
  e->chkSalesperson->setChecked(false);
  e->mech->Save();
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_FALSE(Stored("Employee", "EmployeeNumber", emp, "Salesperson").toBool());
  EXPECT_EQ(VehicleField(old, "Cost").toDouble(), 30000.0);
}

TEST_F(SalespersonTest, OutsideADealershipTheBoxIsDisabledAndCleared) {
  gDatabase->Execute(QStringLiteral("UPDATE Company SET Dealership = False"));
  gDatabase->Execute(QStringLiteral("UPDATE Employee SET Salesperson = True"));
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->chkSalesperson->isEnabled());
  EXPECT_FALSE(e->chkSalesperson->isChecked());
  EXPECT_TRUE(e->mech->IsChanged());
}

TEST_F(SalespersonTest, NewEmployeeOfADealershipStartsAsASalesperson) {
  gDatabase->Execute(QStringLiteral("UPDATE Company SET Prov = 'NS', PayPeriods = 52, PayPeriodsToDateCur = 12"));
  ReadCompanies();
  gMainScrn->mnuEmployeeNew->trigger();
  Employee* e = EmployeeWindow();
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->isVisible());
  const long number = rsEmployee->Value("EmployeeNumber").toLongLong();
  EXPECT_NE(number, emp);
  EXPECT_EQ(CountOf("Employee"), 2);
  EXPECT_TRUE(Stored("Employee", "EmployeeNumber", number, "Salesperson").toBool());
  EXPECT_TRUE(Stored("Employee", "EmployeeNumber", number, "UseOptionalCalc").toBool());
  EXPECT_FALSE(Stored("Employee", "EmployeeNumber", number, "MultipleVehicle").toBool());
  EXPECT_EQ(Stored("Employee", "EmployeeNumber", number, "CompanyNumber").toLongLong(), co);
  EXPECT_TRUE(e->chkSalesperson->isChecked());
  EXPECT_TRUE(e->chkUseOptionalCalc->isChecked());
  EXPECT_FALSE(e->chkMultipleVehicle->isChecked());
  EXPECT_EQ(e->comProv->currentText(), "NS");
  EXPECT_EQ(e->txt[2]->text(), "52");
  EXPECT_EQ(e->txt[4]->text(), "12");
  EXPECT_EQ(e->txt[1]->text(), "(Unnamed employee)");
  EXPECT_EQ(e->focusWidget(), e->txt[1]);
  EXPECT_EQ(e->txt[1]->selectedText(), "(Unnamed employee)");
  EXPECT_FALSE(e->mech->IsChanged());
  EXPECT_EQ(e->lstVehicles->count(), 0);
  // Left untouched, it stays stored with an empty name.
  e->close();
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_EQ(Stored("Employee", "EmployeeNumber", number, "Name").toString(), "");
}

TEST_F(EmployeeTest, MovesLoadTheNextEmployeeWithTheirVehicles) {
  const long co = AddCompany("Acme");
  const long ann = Person(co, "Ann", "ON");
  const long bob = Person(co, "Bob", "QC");
  Car(co, ann, "Ann's car");
  Car(co, bob, "Bob's first");
  const long second = Car(co, bob, "Bob's second", {{"DateAvailable", QDate(1999, 1, 1)}});
  // Bob last worked with his older vehicle.
  gDatabase->Execute(QStringLiteral("UPDATE Employee SET CurrentVehicleNumber = %1 WHERE EmployeeNumber = %2")
                         .arg(second)
                         .arg(bob));
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  EXPECT_EQ(gMainScrn->lblNumEmployees->text(), " 2 employees ");
  EXPECT_EQ(e->txt[1]->text(), "Ann");
  QTest::keyClick(e->txt[0], Qt::Key_Period, Qt::ControlModifier);
  EXPECT_EQ(e->txt[1]->text(), "Bob");
  EXPECT_EQ(gMainScrn->lblEmployee->text(), "Bob");
  ASSERT_EQ(e->lstVehicles->count(), 2);
  EXPECT_EQ(e->lstVehicles->currentRow(), 1);
  EXPECT_EQ(rsVehicle->Value("VehicleNumber").toLongLong(), second);
  EXPECT_FALSE(e->lblTB[3]->isHidden());
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(EmployeeTest, NameShowsInTheMainWindowUntilTheWindowClosesUnsaved) {
  const long co = AddCompany("Acme");
  Person(co, "Ann", "ON");
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  e->txt[1]->setText("Annie");
  Leave(e->txt[1]);
  EXPECT_EQ(gMainScrn->lblEmployee->text(), "Annie");
  dialogs.Answer(vbNo);
  e->close();
  EXPECT_EQ(dialogs.Last().text, "Do you want to save changes to Employee record?");
  EXPECT_EQ(gMainScrn->lblEmployee->text(), "Ann");
  EXPECT_FALSE(EmployeeWindow());
}

TEST_F(EmployeeTest, InvalidProvinceRefusesTheSave) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann", "ON");
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  e->comProv->setEditText("ZZ");
  dialogs.Answer(vbOK);
  e->mech->Save();
  EXPECT_EQ(dialogs.Last().title, "Province code invalid");
  EXPECT_TRUE(e->focusWidget() == e->comProv || e->focusWidget() == e->comProv->lineEdit());
  EXPECT_EQ(Stored("Employee", "EmployeeNumber", emp, "Prov").toString(), "ON");
  EXPECT_TRUE(e->mech->IsChanged());
}

TEST_F(EmployeeTest, EmployeeCommandsNeedACompany) {
  dialogs.Answer(vbOK);
  gMainScrn->mnuEmployeeEdit->trigger();
  dialogs.Answer(vbOK);
  gMainScrn->mnuEmployeeNew->trigger();
  EXPECT_EQ(dialogs.Texts(), QStringList({"You must create a company before you can work with employees.",
                                          "You must create a company before you can work with employees."}));
  EXPECT_FALSE(EmployeeWindow());
}

// New per-km rates reach an open Employee window at once, for either menu command.
TEST_F(EmployeeTest, NewPerKmRatesShowAtOnceInTheOpenWindow) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Nadia Roy", "ON");
  Car(co, emp, "Sedan");
  ReadCompanies();
  gKmRateThisYear = 0.15f;
  gKmRateThisYearSman = 0.12f;
  gKmRateNextYear = 0.15f;
  gKmRateNextYearSman = 0.12f;
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  // 30,000 x 2 % x 12 and 10,000 personal km at the standard rate.
  ASSERT_EQ(e->lblTB[1]->text(), "8,700");
  for (const char* r : {"0.2", "", "", ""}) dialogs.AnswerText(r);
  gMainScrn->mnuFileSetRates->trigger();
  EXPECT_EQ(e->lblTB[1]->text(), "9,200");
  EXPECT_EQ(e->lblTBTotalCur->text(), "9,200");
  // The reset prompts with the defaults; Enter keeps each.
  dialogs.Answer(vbYes);
  for (int i = 0; i < 4; ++i) dialogs.AnswerText("");
  gMainScrn->mnuFileResetRates->trigger();
  EXPECT_EQ(e->lblTB[1]->text(), "8,700");
  EXPECT_EQ(e->lblTBTotalCur->text(), "8,700");
}

// A save made while the focus is still in the name field shows the saved name in the main window.
TEST_F(EmployeeTest, SaveWithoutLeavingTheNameShowsTheSavedName) {
  const long co = AddCompany("Acme");
  Person(co, "Nadia Roy", "ON");
  ReadCompanies();
  gMainScrn->mnuEmployeeNew->trigger();
  Employee* e = EmployeeWindow();
  ASSERT_TRUE(e);
  Activate(e);
  ASSERT_TRUE(e->txt[1]->hasFocus());
  EXPECT_EQ(gMainScrn->lblEmployee->text(), "");
  QTest::keyClicks(e->txt[1], "Jane Doe");
  QTest::keyClick(e->txt[1], Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(e->txt[1]->hasFocus());
  EXPECT_FALSE(e->mech->IsChanged());
  EXPECT_EQ(gMainScrn->lblEmployee->text(), "Jane Doe");
  EXPECT_EQ(gMainScrn->lblNumEmployees->text(), " 2 employees ");
  // A blank name is saved as "(Unnamed employee)", and shown so.
  e->txt[1]->selectAll();
  QTest::keyClicks(e->txt[1], "   ");
  QTest::keyClick(e->txt[1], Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(gMainScrn->lblEmployee->text(), "(Unnamed employee)");
}

// Whether a figure cell or an amount field has room for its whole text, measured as Qt lays it out:
// a framed label indents by half an "x" inside its frame; a text box keeps two pixels inside its frame.
bool ShowsWhole(QWidget* w, QString* text) {
  if (auto* l = qobject_cast<QLabel*>(w)) {
    *text = l->text();
    const int indent = l->indent() >= 0 ? l->indent() : l->fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
    return l->fontMetrics().horizontalAdvance(*text) <= l->contentsRect().width() - l->margin() * 2 - indent;
  }
  auto* e = qobject_cast<QLineEdit*>(w);
  *text = e->text();
  const QMargins m = e->textMargins();
  const int frame = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, e) : 0;
  return e->fontMetrics().horizontalAdvance(*text) <= e->width() - 2 * frame - 4 - m.left() - m.right();
}

// Nine-digit amounts and their negatives in parentheses show whole in every figure of the window, at
// its default size.
TEST_F(EmployeeTest, NineDigitAmountsShowWholeInEveryCell) {
  const long co = AddCompany("Big Fleet Ltd", false, 0, "QC");
  const long emp = Person(co, "Hugo Grand", "QC",
                          {{"PayPeriodsToDateCur", 25}, {"PayPeriodsToDatePlan", 25}, {"MultipleVehicle", true},
                           {"TBIncludedCur", 250000000}, {"TBIncludedQCur", 999999999},
                           {"TBIncludedPlan", -41707819}, {"TBIncludedQPlan", 25123456}});
  // Two purchased vehicles for a combined figure; standby charge 24 % of the cost a year.
  for (const char* name : {"Transport truck A", "Transport truck B"})
    Car(co, emp, name, {{"Cost", 521347733}, {"DaysAvailablePlan", 365}, {"TotalKmPlan", 30000},
                        {"PersonalKmPlan", 10000}});
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  e->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(e->txt[5]->text(), "250,000,000");
  EXPECT_EQ(e->txt[6]->text(), "999,999,999");
  EXPECT_EQ(e->txt[7]->text(), "(41,707,819)");
  EXPECT_EQ(e->txt[8]->text(), "25,123,456");
  QStringList shown;
  std::vector<QWidget*> cells;
  for (int i = 1; i <= 8; ++i) cells.push_back(e->lblTB[i]);
  for (QWidget* w : std::initializer_list<QWidget*>{e->lblTBTotalCur, e->lblTBTotalQCur, e->lblTBTotalPlan,
                                                   e->lblTBTotalQPlan, e->lblTBPerPdCur, e->lblTBPerPdQCur,
                                                   e->lblTBPerPdPlan, e->lblTBPerPdQPlan, e->txt[5], e->txt[6],
                                                   e->txt[7], e->txt[8]})
    cells.push_back(w);
  for (QWidget* w : cells) {
    EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
    QString text;
    EXPECT_TRUE(ShowsWhole(w, &text)) << w->objectName().toStdString() << " \"" << text.toStdString() << "\" in "
                                      << w->width() << " pixels";
    shown << text;
  }
  // Every figure is a nine-digit amount (11 characters with separators, 13 in parentheses).
  for (const QString& t : shown.first(16)) EXPECT_GE(t.size(), 11) << t.toStdString();
  EXPECT_EQ(e->lblTBPerPdCur->text(), "(124,873,547)");
  const QByteArray dir = qgetenv("KBL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    EXPECT_TRUE(e->grab().toImage().save(QString::fromLocal8Bit(dir) + "/employee-9digits.png"));
  }
}

// Stepping shows the stored amounts included to date as whole dollars, while the per-pay figures use the
// stored cents: 9,780 less 3,004.45 over 16 periods is 423.47, from the shown 3,004 it would be 423.50.
TEST_F(EmployeeTest, SteppingFiguresUseStoredCents) {
  const long co = AddCompany("Acme");
  const long ann = Person(co, "Ann Field", "ON");
  const long bob = Person(co, "Bob Stone", "ON", {{"PayPeriodsToDateCur", 10}, {"TBIncludedCur", 3004.45}});
  Car(co, ann, "Sedan", {{"GST", 2100}, {"PST", 2400}});
  Car(co, bob, "Sedan", {{"GST", 2100}, {"PST", 2400}});
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(e->txt[1]->text(), "Ann Field");
    e->MoveNext();
    ASSERT_EQ(e->txt[1]->text(), "Bob Stone");
    EXPECT_EQ(e->lblTBTotalCur->text(), "9,780");
    EXPECT_EQ(e->txt[5]->text(), "3,004");
    EXPECT_EQ(e->lblTBPerPdCur->text(), "423");
    EXPECT_FALSE(e->txt[5]->isModified());
    EXPECT_FALSE(e->mech->IsChanged());
    e->MovePrevious();
    EXPECT_EQ(e->txt[5]->text(), "0");
    EXPECT_EQ(e->lblTBPerPdCur->text(), "376");
  }
  // Once an amount is typed, the figures follow the field.
  e->MoveNext();
  Type(e->txt[5], "3004");
  EXPECT_EQ(e->txt[5]->text(), "3,004");
  EXPECT_EQ(e->lblTBPerPdCur->text(), "424");
}

// Draws the window of a Quebec employee with two vehicles; saved when KBL_SCREENSHOT_DIR is set.
TEST_F(EmployeeTest, Screenshot) {
  const long co = AddCompany("Gaspé Transport Inc.", false, 0, "QC");
  const long emp = Person(co, "Marie-Claude Tremblay", "QC",
                          {{"FileNumber", "E-1047"}, {"Department", "SALES"}, {"PayPeriodsToDateCur", 20},
                           {"TBIncludedCur", 4500}, {"TBIncludedQCur", 4200}, {"MultipleVehicle", true}});
  Car(co, emp, "2000 Honda Accord EX", {{"GST", 2100}, {"PST", 2400}, {"DateAvailable", QDate(2000, 3, 1)},
                                        {"DaysAvailableCur", 306}, {"DaysAvailablePlan", 365}, {"TotalKmPlan", 32000},
                                        {"PersonalKmPlan", 12000}});
  Car(co, emp, "1998 Ford Taurus SE wagon, demonstrator", {{"Cost", 21500}, {"GST", 1505}, {"PST", 1720},
                                                                 {"DateAvailable", QDate(1998, 5, 15)},
                                                                 {"DateReturned", QDate(2000, 2, 29)},
                                                                 {"DaysAvailableCur", 60}});
  ReadCompanies();
  Employee* e = OpenEmployee();
  ASSERT_TRUE(e);
  e->txt[0]->setFocus(Qt::OtherFocusReason);
  const QImage shot = e->grab().toImage();
  ASSERT_FALSE(shot.isNull());
  EXPECT_TRUE(e->chkMultipleVehicle->isChecked());
  EXPECT_FALSE(e->lblTB[8]->isHidden());
  const QByteArray dir = qgetenv("KBL_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + "/employee.png"));
  }
}

}  // namespace
}  // namespace kbl::test
