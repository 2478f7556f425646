// The Vehicle window on a real year database: new vehicles, the dates and days, the checks before a
// save, the kilometre and amount fields, the leased and salesperson rules, the tax button, and its
// place among the main window's and the Employee window's commands.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <functional>

#include "screenfixture.h"
#include "screens/maincommands.h"
#include "screens/employee.h"
#include "screens/vehicle.h"
#include "shell/functions.h"
#include "shell/mainscrn.h"

namespace kbl::test {
namespace {

// The date the tests store, and expect back, for a vehicle with no return date; the Vehicle window
// shows it as an empty field.
const QDate kNoDateValue(100, 1, 1);

// Fixture for the Vehicle window. vehicle_ holds the number of the vehicle whose stored fields
// StoredCar reads.
class VehicleTest : public ScreenTest {
 protected:
  // A vehicle bought for 30,000, available all of 2000 and 2001; `more` overrides any field.
  long Car(long company, long employee, const QString& description, const Values& more = {}) {
    // Available from 1 January 2000 with no return, so the days cover all of 2000 (a leap year,
    // 366) and all of 2001 (365).
    Values v = {{"CompanyNumber", static_cast<int>(company)},
                {"EmployeeNumber", static_cast<int>(employee)},
                {"Description", description},
                {"DateAvailable", QDate(2000, 1, 1)},
                {"DateReturned", kNoDateValue},
                {"Leased", false},
                {"CostType", "C"},
                {"Cost", 30000},
                {"DaysAvailableCur", 366},
                {"DaysAvailablePlan", 365}};
    // Appended after the defaults, so a field given in `more` is set last and wins.
    v.insert(v.end(), more.begin(), more.end());
    return Put("Vehicle", "VehicleNumber", v);
  }

  // One company (Ontario unless said), one employee with one vehicle; the Vehicle window open on it.
  Vehicle* OneCar(const Values& car = {}, const QString& prov = "ON") {
    const long co = AddCompany("Acme");
    const long emp = Person(co, "Ann Field", prov);
    // Only the vehicle's number is kept; the company and employee numbers are not needed later.
    vehicle_ = Car(co, emp, "Sedan", car);
    ReadCompanies();
    // ReadCompanies makes this company and employee current before the window opens on the
    // vehicle.
    return OpenVehicle();
  }

  // The main window's vehicle Edit; the window made active.
  Vehicle* OpenVehicle() {
    gMainScrn->mnuVehicleEdit->trigger();
    Vehicle* v = VehicleWindow();
    if (v) Activate(v);
    return v;
  }

  QVariant StoredCar(const QString& field) { return Stored("Vehicle", "VehicleNumber", vehicle_, field); }

  // Types into a field as the user does and leaves it with Tab.
  static void Type(QLineEdit* field, const QString& text) {
    // Focus is set and the text selected first so that typing replaces the whole field. The Tab at
    // the end runs the checks made on leaving.
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    // Backspace on the selected text clears the field; typing no keys would leave the old text in
    // place.
    if (text.isEmpty())
      QTest::keyClick(field, Qt::Key_Backspace);
    else
      QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
  }

  // Enters a field and leaves it with Tab, typing nothing.
  static void PassThrough(QLineEdit* field) {
    field->setFocus(Qt::OtherFocusReason);
    // Leaving without a key press shows what the window does on exit alone, with no edit.
    QTest::keyClick(field, Qt::Key_Tab);
  }

  // Ctrl+S is sent to the description field, and the tests that follow check that it saves the
  // record.
  static void SaveKey(Vehicle* v) { QTest::keyClick(v->txt[0], Qt::Key_S, Qt::ControlModifier); }

  // Reads the focus application-wide, so a focused control outside the Vehicle window is reported
  // too.
  static QWidget* Focused() { return QApplication::focusWidget(); }

  // Between the cases of a table: no window, no record.
  void Reset() {
    // Edit windows close without prompts, and their deletion runs at once, before the tables are
    // emptied.
    CloseEditWindowsSilently();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Vehicles go first, then employees, then companies. ReadCompanies then leaves the shared
    // recordsets with no rows.
    for (const char* table : {"Vehicle", "Employee", "Company"}) gDatabase->Execute(QStringLiteral("DELETE * FROM ") + table);
    ReadCompanies();
  }

  static void ClickToolbarButton(const QString& key) {
    // Finds the toolbar action by object name and clicks the button made for it; an unknown key
    // clicks nothing.
    for (QAction* a : gMainScrn->tbMain->actions())
      if (a->objectName() == key) qobject_cast<QToolButton*>(gMainScrn->tbMain->widgetForAction(a))->click();
  }

  long vehicle_ = 0;
};

// -------------------------------------------------------------------------------------------------
// New vehicles

TEST_F(VehicleTest, NewVehicleIsStoredAtOnceCompleteAndRemembered) {
  // One case for an ordinary employee and one for a dealership salesperson, whose new vehicle
  // takes the company's average cost of 27,450.
  struct Case {
    bool salesperson;
    const char* description;
    double cost;
    const char* costCaption;
  };
  const Case cases[] = {{false, "(Unnamed vehicle)", 0, "Acquisition cost"},
                        {true, "Vehicle at average cost", 27450, "Average cost"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    const long co = AddCompany(c.salesperson ? "Dealer" : "Acme", c.salesperson, 27450);
    const long emp = Person(co, "Ann Field", "ON", {{"Salesperson", c.salesperson}});
    ReadCompanies();
    // The added employee must be current for the new vehicle to be attached to it.
    ASSERT_EQ(CLngX(rsEmployee->Value("EmployeeNumber")), emp);

    gMainScrn->mnuVehicleNew->trigger();
    Vehicle* v = VehicleWindow();
    ASSERT_TRUE(v);
    // The new vehicle is in the file as soon as the command runs, before any save.
    ASSERT_EQ(CountOf("Vehicle"), 1);
    const long number = CLngX(rsVehicle->Value("VehicleNumber"));
    auto stored = [&](const char* field) { return Stored("Vehicle", "VehicleNumber", number, field); };
    EXPECT_EQ(stored("Description").toString(), c.description);
    EXPECT_EQ(stored("CompanyNumber").toLongLong(), co);
    EXPECT_EQ(stored("EmployeeNumber").toLongLong(), emp);
    EXPECT_EQ(stored("CostType").toString(), "C");
    EXPECT_FALSE(stored("Leased").toBool());
    EXPECT_EQ(stored("DateAvailable").toDate(), QDate(2000, 1, 1));
    EXPECT_EQ(stored("DateReturned").toDate(), kNoDateValue);
    EXPECT_EQ(stored("DaysAvailableCur").toInt(), 366);
    EXPECT_EQ(stored("DaysAvailablePlan").toInt(), 365);
    EXPECT_EQ(stored("Cost").toDouble(), c.cost);
    // Every kilometre and money field starts at zero.
    for (const char* zero : {"GST", "PST", "TotalKmCur", "PersonalKmCur", "SBCReimbCur", "OpCostReimbCur",
                             "ActualCostCur", "TotalKmPlan", "PersonalKmPlan", "SBCReimbPlan", "OpCostReimbPlan",
                             "ActualCostPlan"})
      EXPECT_EQ(stored(zero).toDouble(), 0.0) << zero;
    // The employee's record names the new vehicle as its current one.
    EXPECT_EQ(Stored("Employee", "EmployeeNumber", emp, "CurrentVehicleNumber").toLongLong(), number);
    // Nothing was asked; the window shows the stored vehicle, clean, with the description selected.
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_TRUE(v->isVisible());
    EXPECT_FALSE(v->mech->IsChanged());
    EXPECT_EQ(v->txt[0]->text(), c.description);
    // The stored date shows in day-month-year form, and the no-date return shows as an empty
    // field.
    EXPECT_EQ(v->txt[2]->text(), "01-Jan-2000");
    EXPECT_EQ(v->txt[3]->text(), "");
    EXPECT_EQ(v->txt[4]->text(), FormatCur(c.cost));
    EXPECT_EQ(v->lblCost->text(), c.costCaption);
    EXPECT_EQ(v->windowTitle(), "Vehicle Information - Ann Field");
    EXPECT_EQ(v->focusWidget(), v->txt[0]);
    EXPECT_EQ(v->txt[0]->selectedText(), c.description);
    // Empties the tables so that the second case again starts with a single company.
    Reset();
  }
}

TEST_F(VehicleTest, NewVehicleWithTheEmployeeWindowOpenJoinsItsList) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  // An older vehicle gives the list one entry before the new vehicle joins it.
  Car(co, emp, "Old truck", {{"DateAvailable", QDate(1999, 5, 1)}});
  ReadCompanies();
  gMainScrn->mnuEmployeeEdit->trigger();
  Employee* e = EmployeeWindow();
  ASSERT_TRUE(e);
  ASSERT_EQ(e->lstVehicles->count(), 1);
  gMainScrn->mnuVehicleNew->trigger();
  // The new vehicle (1 January 2000) comes first in the list and is the marked one.
  ASSERT_EQ(e->lstVehicles->count(), 2);
  EXPECT_EQ(e->lstVehicles->currentRow(), 0);
  EXPECT_TRUE(e->lstVehicles->item(0)->text().startsWith("(Unnamed vehicle)"));
  // The shared vehicle recordset is left on the new vehicle.
  EXPECT_EQ(CStrX(rsVehicle->Value("Description")), "(Unnamed vehicle)");
  EXPECT_EQ(Stored("Employee", "EmployeeNumber", emp, "CurrentVehicleNumber").toLongLong(),
            CLngX(rsVehicle->Value("VehicleNumber")));
}

// -------------------------------------------------------------------------------------------------
// Loading and the window's commands

TEST_F(VehicleTest, LoadsEveryFieldAndFormatsIt) {
  // Every field is given a value, including cents and a lower-case cost type, to show how each one
  // is displayed.
  Vehicle* v = OneCar({{"SerialNumber", "1FAFP53U"},
                       {"Leased", true},
                       {"CostType", "p"},
                       {"Cost", 12345.6},
                       {"GST", 864.19},
                       {"PST", 987.65},
                       {"DateAvailable", QDate(2000, 3, 15)},
                       {"DateReturned", QDate(2001, 2, 28)},
                       {"DaysAvailableCur", 292},
                       {"DaysAvailablePlan", 59},
                       {"TotalKmCur", 23456},
                       {"PersonalKmCur", 3456},
                       {"SBCReimbCur", 1000.5},
                       {"OpCostReimbCur", 250},
                       {"ActualCostCur", 4321},
                       {"TotalKmPlan", 5000},
                       {"PersonalKmPlan", 1000},
                       {"SBCReimbPlan", 100},
                       {"OpCostReimbPlan", 0},
                       {"ActualCostPlan", 0}});
  ASSERT_TRUE(v);
  // Indexed by field number: 5 is PST and 6 is GST, so 987.65 shows as 988 and 864.19 as 864, and
  // the cost of 12,345.6 rounds to 12,346.
  const char* const expected[19] = {"Sedan",  "1FAFP53U", "15-Mar-2000", "28-Feb-2001", "12,346", "988", "864",
                                    "292",    "23,456",   "3,456",       "1,000",       "250",    "4,321", "59",
                                    "5,000",  "1,000",    "100",         "0",           "0"};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(v->txt[i]->text(), expected[i]) << "txt" << i;
  EXPECT_TRUE(v->chkLeased->isChecked());
  // A lower-case "p" on a leased vehicle checks the second option, period payment.
  EXPECT_FALSE(v->optCostType[0]->isChecked());
  EXPECT_TRUE(v->optCostType[1]->isChecked());
  EXPECT_EQ(v->lblCost->text(), "Lease cost");
  EXPECT_EQ(v->lblCurYear->text(), "Current year\n2000");
  EXPECT_EQ(v->lblPlanYear->text(), "Planning year\n2001");
  // Only the current year reimburses operating costs.
  EXPECT_TRUE(v->txt[12]->isEnabled());
  // Field 18, the planning year's actual cost, is disabled because that year's operating-cost
  // reimbursement is 0.
  EXPECT_FALSE(v->txt[18]->isEnabled());
  EXPECT_TRUE(v->lblActualOpCost->isEnabled());
  EXPECT_FALSE(v->mech->IsChanged());
  // Saving what was loaded stores the same record.
  SaveKey(v);
  // The cost type is stored in upper case after a save.
  EXPECT_EQ(StoredCar("CostType").toString(), "P");
  EXPECT_EQ(StoredCar("DateReturned").toDate(), QDate(2001, 2, 28));
  EXPECT_EQ(StoredCar("PersonalKmCur").toInt(), 3456);
  EXPECT_EQ(StoredCar("DaysAvailablePlan").toInt(), 59);
  // The amounts are saved as shown, in whole dollars.
  EXPECT_EQ(StoredCar("Cost").toDouble(), 12346.0);
}

TEST_F(VehicleTest, AVehicleWithoutDescriptionShowsAsAChange) {
  // A description of blanks only is replaced by the placeholder, and that counts as an unsaved
  // change.
  Vehicle* v = OneCar({{"Description", "  "}});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->txt[0]->text(), "(Unnamed vehicle)");
  EXPECT_TRUE(v->mech->IsChanged());
}

TEST_F(VehicleTest, MainWindowCommandsNeedAnEmployee) {
  AddCompany("Acme");
  ReadCompanies();
  EXPECT_TRUE(gMainScrn->mnuVehicleNew->isEnabled());
  EXPECT_TRUE(gMainScrn->mnuVehicleEdit->isEnabled());
  for (QAction* a : gMainScrn->tbMain->actions()) {
    if (a->objectName() == "Vehicles") {
      EXPECT_TRUE(a->isEnabled());
    }
  }
  // The two menu commands and the toolbar button each get their own queued OK.
  const std::function<void()> commands[] = {[] { gMainScrn->mnuVehicleNew->trigger(); },
                                            [] { gMainScrn->mnuVehicleEdit->trigger(); },
                                            [] { ClickToolbarButton("Vehicles"); }};
  for (const auto& command : commands) {
    dialogs.Answer(vbOK);
    command();
    // With a company but no employee, each command shows this message and opens no window.
    EXPECT_EQ(dialogs.Last().text, "You must create an employee before you can work with vehicles.");
    EXPECT_EQ(dialogs.Last().icon, vbNoIcon);
    EXPECT_FALSE(VehicleWindow());
  }
}

TEST_F(VehicleTest, EditWithoutVehiclesStartsANewOneAndTheToolbarButtonOpensTheWindow) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  ReadCompanies();
  // With an employee but no vehicles, the toolbar button creates one vehicle and opens the window
  // on it.
  ClickToolbarButton("Vehicles");
  Vehicle* v = VehicleWindow();
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->isVisible());
  EXPECT_EQ(CountOf("Vehicle"), 1);
  EXPECT_EQ(Stored("Employee", "EmployeeNumber", emp, "CurrentVehicleNumber").toLongLong(),
            CLngX(rsVehicle->Value("VehicleNumber")));
}

TEST_F(VehicleTest, EditKeepsUnsavedChanges) {
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  Type(v->txt[1], "XYZ");
  // Running Edit again while the window is open reloads nothing, so the typed serial number stays.
  gMainScrn->mnuVehicleEdit->trigger();
  EXPECT_EQ(v->txt[1]->text(), "XYZ");
  EXPECT_TRUE(v->mech->IsChanged());
}

TEST_F(VehicleTest, EmployeeWindowDoubleClickOpensTheClickedVehicle) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  Car(co, emp, "Newer", {{"DateAvailable", QDate(2000, 6, 1)}});
  Car(co, emp, "Older", {{"DateAvailable", QDate(2000, 2, 1)}});
  ReadCompanies();
  gMainScrn->mnuEmployeeEdit->trigger();
  Employee* e = EmployeeWindow();
  ASSERT_TRUE(e);
  ASSERT_EQ(e->lstVehicles->count(), 2);
  Activate(e);
  // Row 1 is "Older", because the list puts the later date available first.
  const QRect second = e->lstVehicles->visualItemRect(e->lstVehicles->item(1));
  // A double click is a click, then the second press that the system reports as a double click.
  QTest::mouseClick(e->lstVehicles->viewport(), Qt::LeftButton, {}, second.center());
  QTest::mouseDClick(e->lstVehicles->viewport(), Qt::LeftButton, {}, second.center());
  Vehicle* v = VehicleWindow();
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->isVisible());
  EXPECT_EQ(v->txt[0]->text(), "Older");
}

TEST_F(VehicleTest, MovesKeepTheEmployeeListInStep) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  Car(co, emp, "Newer", {{"DateAvailable", QDate(2000, 6, 1)}});
  vehicle_ = Car(co, emp, "Older", {{"DateAvailable", QDate(2000, 2, 1)}});
  ReadCompanies();
  gMainScrn->mnuEmployeeEdit->trigger();
  Employee* e = EmployeeWindow();
  ASSERT_TRUE(e);
  Vehicle* v = OpenVehicle();
  ASSERT_TRUE(v);
  // The window opens on "Newer", the first vehicle in that same order.
  EXPECT_EQ(v->txt[0]->text(), "Newer");
  // Ctrl+Period moves to the next vehicle, and the Employee window's list marks the same row.
  QTest::keyClick(v->txt[4], Qt::Key_Period, Qt::ControlModifier);
  EXPECT_EQ(v->txt[0]->text(), "Older");
  EXPECT_EQ(e->lstVehicles->currentRow(), 1);
  // Next on the last vehicle does nothing, even with unsaved changes.
  Type(v->txt[1], "X1");
  QTest::keyClick(v->txt[4], Qt::Key_Period, Qt::ControlModifier);
  EXPECT_TRUE(dialogs.requests.empty());
  // First asks the vehicle prompt; No keeps the stored vehicle.
  dialogs.Answer(vbNo);
  // Ctrl+F moves to the first vehicle, which needs the prompt because X1 is unsaved.
  QTest::keyClick(v->txt[4], Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(dialogs.Last().text, "Do you want to save changes to Vehicle record?");
  EXPECT_EQ(v->txt[0]->text(), "Newer");
  EXPECT_EQ(e->lstVehicles->currentRow(), 0);
  // No discarded the serial number, so the stored one is still empty.
  EXPECT_EQ(StoredCar("SerialNumber").toString(), "");
}

// -------------------------------------------------------------------------------------------------
// Dates and days

TEST_F(VehicleTest, ChangedDateAvailableRecomputesTheDaysOfBothYears) {
  struct Case {
    const char* available;
    const char* returned;
    const char* shown;
    const char* daysCur;
    const char* daysPlan;
  };
  // Worked days: 1 July to 31 December 2000 is 31+31+30+31+30+31 = 184. January to March 2001 is
  // 31+28+31 = 90. From 15 March 2001, 365 - 73 = 292 remain. Returned 30 June 2000 gives
  // 31+29+31+30+31+30 = 182 in 2000 and none in 2001.
  const Case cases[] = {
      {"1 July 2000", "", "01-Jul-2000", "184", "365"},           // July to December 2000, all of 2001
      {"7/1/00", "31-mar-2001", "01-Jul-2000", "184", "90"},      // returned at the end of March 2001
      {"15/mar/2001", "", "15-Mar-2001", "0", "292"},             // not available in 2000
      {"May 31, 1999", "6/30/00", "31-May-1999", "182", "0"},     // returned in 2000
  };
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    // The return date is typed first, and blank where a case has none, so the days worked out on
    // leaving date available already use it.
    Type(v->txt[3], c.returned);
    Type(v->txt[2], c.available);
    // Month-first, day-first and spelled-out entries all show in the same day-month-year form.
    EXPECT_EQ(v->txt[2]->text(), c.shown);
    EXPECT_EQ(v->txt[7]->text(), c.daysCur);
    EXPECT_EQ(v->txt[13]->text(), c.daysPlan);
    // bNeedDateCalc is false again once the days have been recomputed.
    EXPECT_FALSE(v->bNeedDateCalc);
    EXPECT_TRUE(v->mech->IsChanged());
  }
}

TEST_F(VehicleTest, TypedDaysRecomputeNothing) {
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  // The days are typed directly, both under the maxima of 366 and 365.
  Type(v->txt[7], "100");
  Type(v->txt[13], "200");
  // Passing through the dates without changing them leaves the days as typed.
  PassThrough(v->txt[2]);
  // Leaving a date unchanged does not trigger the day count.
  PassThrough(v->txt[3]);
  EXPECT_EQ(v->txt[7]->text(), "100");
  EXPECT_EQ(v->txt[13]->text(), "200");
  // Fewer days than the dates allow are saved.
  SaveKey(v);
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_EQ(StoredCar("DaysAvailableCur").toInt(), 100);
  EXPECT_EQ(StoredCar("DaysAvailablePlan").toInt(), 200);
  // The save leaves the window clean.
  EXPECT_FALSE(v->mech->IsChanged());
}

TEST_F(VehicleTest, DateNotADateStaysAsTypedAndLeavesTheDays) {
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  // Not a date: the text is kept as typed, the days are untouched, and the flag stays set so the
  // days are worked out once a valid date is entered.
  Type(v->txt[2], "31 Febtember");
  EXPECT_EQ(v->txt[2]->text(), "31 Febtember");
  EXPECT_EQ(v->txt[7]->text(), "366");
  EXPECT_TRUE(v->bNeedDateCalc);
  // Corrected later, the days follow.
  Type(v->txt[2], "2000-07-01");
  EXPECT_EQ(v->txt[2]->text(), "01-Jul-2000");
  // 2000-07-01 is read as 1 July 2000, giving 184 days in 2000.
  EXPECT_EQ(v->txt[7]->text(), "184");
}

TEST_F(VehicleTest, SavedWhileStillInAChangedDateLeavesNoRecomputeBehind) {
  // The Employee window is closed, so the save does not reload the window.
  Vehicle* v = OneCar({{"DateAvailable", QDate(2000, 7, 1)}, {"DaysAvailableCur", 184}});
  ASSERT_TRUE(v);
  v->txt[2]->setFocus(Qt::OtherFocusReason);
  v->txt[2]->selectAll();
  // Typed without a Tab, so the date's leave checks have not run when the save comes.
  QTest::keyClicks(v->txt[2], "1-jan-2000");
  SaveKey(v);
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_EQ(StoredCar("DateAvailable").toDate(), QDate(2000, 1, 1));
  // The save stores the new date but keeps the days as shown, 184, without recomputing them.
  EXPECT_EQ(StoredCar("DaysAvailableCur").toInt(), 184);
  // Leaving the date now must not show days that were never saved in a window that claims no changes.
  QTest::keyClick(v->txt[2], Qt::Key_Tab);
  EXPECT_FALSE(v->mech->IsChanged());
  // After focus leaves, the days stay at 184 and the window stays clean.
  EXPECT_EQ(v->txt[7]->text(), "184");
}

TEST_F(VehicleTest, EmptyDateReturnedIsStoredAsTheNoDateValue) {
  // 274 days is 1 January to 30 September 2000: 366 less the 31+30+31 = 92 days of October to
  // December.
  Vehicle* v = OneCar({{"DateReturned", QDate(2000, 9, 30)}, {"DaysAvailableCur", 274}, {"DaysAvailablePlan", 0}});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->txt[3]->text(), "30-Sep-2000");
  Type(v->txt[3], "");
  EXPECT_EQ(v->txt[3]->text(), "");
  // Without a return date the days go back to the whole years, 366 and 365.
  EXPECT_EQ(v->txt[7]->text(), "366");
  EXPECT_EQ(v->txt[13]->text(), "365");
  SaveKey(v);
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_EQ(StoredCar("DateReturned").toDate(), kNoDateValue);
  // Read back through CDateX, the stored value is the program's no-date.
  EXPECT_EQ(CDateX(StoredCar("DateReturned")), kNoDate);
  EXPECT_EQ(StoredCar("DaysAvailablePlan").toInt(), 365);
}

// -------------------------------------------------------------------------------------------------
// The checks before a save, in their order

TEST_F(VehicleTest, SaveRefusesWithTheFirstFailingCheck) {
  // Each case types into fields and then saves. Exactly one message must come, the first failing
  // check's, which pins the order of the checks.
  struct Case {
    const char* name;
    // Each pair holds a field number written as text and the text typed; the number is turned into
    // an int when typing.
    Values fields;  // field number -> text typed, in this order
    const char* text;
    const char* caption;
    // The field that must hold focus after the refusal.
    int focus;
    const char* fieldAfter;  // the text of the focused field after the refusal
  };
  const QString example = ". For example, enter May 31, 1999 as 5-31-99, 5/31/99, 31-may-99 or 31/may/99";
  // Several cases break two checks at once, and the earlier check wins. "date returned not a date"
  // also has 20 personal against 10 total kilometres, and "too many days in 2000" also has 400
  // days in 2001.
  const Case cases[] = {
      {"date available not a date", {{"2", "soon"}, {"3", "later"}},
       "Enter a valid date available", "Invalid Date", 2, "soon"},
      {"date available empty", {{"2", ""}}, "Enter a valid date available", "Invalid Date", 2, ""},
      {"date returned not a date", {{"3", "later"}, {"8", "10"}, {"9", "20"}},
       "Enter a valid date returned", "Invalid Date", 3, "later"},
      {"returned before available", {{"2", "1-jul-2000"}, {"3", "30-jun-2000"}},
       "Date returned may not be earlier than date available.", "Date Out of Range", 2, "01-Jul-2000"},
      {"too many days in 2000", {{"2", "1-jul-2000"}, {"7", "200"}, {"13", "400"}},
       "Based on the dates available and returned, the maximum days available in 2000 is 184.",
       "Days Available Current Year", 7, "184"},
      {"too many days in 2001", {{"3", "31-mar-2001"}, {"13", "365"}, {"9", "99"}},
       "Based on the dates available and returned, the maximum days available in 2001 is 90.",
       "Days Available Next Year", 13, "90"},
      {"a year's days above the year", {{"7", "367"}},
       "Based on the dates available and returned, the maximum days available in 2000 is 366.",
       "Days Available Current Year", 7, "366"},
      {"personal above total", {{"8", "1000"}, {"9", "1001"}, {"15", "5"}},
       "Personal kilometres may not be more than total kilometres.", "Personal Kilometres", 9, "1,001"},
      {"personal with no total", {{"9", "1"}}, "Personal kilometres may not be more than total kilometres.",
       "Personal Kilometres", 8, "0"},
      {"planning personal above total", {{"14", "10"}, {"15", "11"}},
       "Personal kilometres may not be more than total kilometres.", "Personal Kilometres", 15, "11"},
      {"planning personal with no total", {{"15", "11"}},
       "Personal kilometres may not be more than total kilometres.", "Personal Kilometres", 14, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vehicle* v = OneCar();
    ASSERT_TRUE(v);
    // Typed in the case's order, each with a Tab, so that leave-time recomputes run before the
    // save.
    for (const auto& [field, text] : c.fields) Type(v->txt[field.toInt()], text.toString());
    dialogs.Clear();
    dialogs.Answer(vbOK);
    SaveKey(v);
    // A single message shows that the save stopped at its first failing check.
    ASSERT_EQ(dialogs.requests.size(), 1u);
    // Only the date messages carry the example of accepted forms after their text.
    const QString expected =
        QString::fromLatin1(c.text) + (QString::fromLatin1(c.caption) == "Invalid Date" ? example : QString());
    EXPECT_EQ(dialogs.Last().text, expected);
    EXPECT_EQ(dialogs.Last().title, c.caption);
    EXPECT_EQ(dialogs.Last().icon, vbExclamation);
    EXPECT_EQ(Focused(), v->txt[c.focus]);
    // A count of days that is too high is replaced by the maximum, while dates and kilometres keep
    // what was typed.
    EXPECT_EQ(v->txt[c.focus]->text(), c.fieldAfter);
    // Nothing was saved; the window keeps its changes.
    EXPECT_TRUE(v->mech->IsChanged());
    // The stored fields still hold Car's defaults.
    EXPECT_EQ(StoredCar("DateAvailable").toDate(), QDate(2000, 1, 1));
    EXPECT_EQ(StoredCar("DaysAvailableCur").toInt(), 366);
    EXPECT_EQ(StoredCar("TotalKmCur").toInt(), 0);
    // Reset between cases so that each one opens a fresh vehicle.
    Reset();
  }
}

// A real message box takes the window's activity while it is up, so the field at fault gets the focus only when
// the window is active again; its whole text is selected then, as when the user enters it.
TEST_F(VehicleTest, TheFieldAtFaultHasItsTextSelectedOnceTheMessageIsClosed) {
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  Type(v->txt[8], "1000");
  Type(v->txt[9], "2000");
  QWidget box;  // stands for the message box
  box.resize(200, 100);
  // While the backend answers, the plain widget `box` is made active, taking activity from the
  // Vehicle window as a real box would.
  SetDialogBackend([&](const DialogRequest& r) {
    Activate(&box);
    return dialogs.Respond(r);
  });
  dialogs.Answer(vbOK);
  SaveKey(v);
  // The usual backend is restored before the Vehicle window is made active again.
  SetDialogBackend([this](const DialogRequest& r) { return dialogs.Respond(r); });
  box.hide();
  Activate(v);
  ASSERT_EQ(dialogs.Texts(), QStringList({"Personal kilometres may not be more than total kilometres."}));
  EXPECT_EQ(Focused(), v->txt[9]);
  // 2,000 personal against 1,000 total fails; the field is reformatted and its whole text
  // selected.
  EXPECT_EQ(v->txt[9]->text(), "2,000");
  EXPECT_EQ(v->txt[9]->selectedText(), "2,000");
}

TEST_F(VehicleTest, PromptYesWithARefusedSaveCountsAsCancel) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  Car(co, emp, "Newer", {{"DateAvailable", QDate(2000, 6, 1)}});
  Car(co, emp, "Older", {{"DateAvailable", QDate(2000, 2, 1)}});
  ReadCompanies();
  Vehicle* v = OpenVehicle();
  ASSERT_TRUE(v);
  // 1 January 2000 is before Newer's date available of 1 June 2000, so any save will be refused.
  Type(v->txt[3], "1-jan-2000");
  // Yes answers the save prompt that Ctrl+L brings, and OK closes the refusal.
  dialogs.Answer(vbYes);
  dialogs.Answer(vbOK);
  QTest::keyClick(v->txt[4], Qt::Key_L, Qt::ControlModifier);
  ASSERT_EQ(dialogs.requests.size(), 2u);
  // The second message is the refusal, which makes the Yes count as a Cancel.
  EXPECT_EQ(dialogs.requests[1].text, "Date returned may not be earlier than date available.");
  // The move did not happen.
  EXPECT_EQ(v->txt[0]->text(), "Newer");
  EXPECT_EQ(v->txt[3]->text(), "01-Jan-2000");
  // The refusal puts focus on date available, the field the returned-before-available check points
  // to.
  EXPECT_EQ(Focused(), v->txt[2]);
}

TEST_F(VehicleTest, SaveStoresEveryFieldAndRemembersTheVehicleInTheEmployee) {
  const long co = AddCompany("Acme");
  const long emp = Person(co, "Ann Field", "ON");
  const long first = Car(co, emp, "Truck", {{"DateAvailable", QDate(2000, 6, 1)}});
  vehicle_ = Car(co, emp, "Sedan", {{"DateAvailable", QDate(2000, 2, 1)}});
  ReadCompanies();
  gMainScrn->mnuEmployeeEdit->trigger();
  Employee* e = EmployeeWindow();
  ASSERT_TRUE(e);
  ASSERT_EQ(e->lstVehicles->item(0)->data(Qt::UserRole).toLongLong(), first);
  Vehicle* v = OpenVehicle();
  ASSERT_TRUE(v);
  // Ctrl+L moves to the last vehicle, Sedan, whose number is vehicle_.
  QTest::keyClick(v->txt[4], Qt::Key_L, Qt::ControlModifier);
  ASSERT_EQ(v->txt[0]->text(), "Sedan");
  // Pairs of field number and text, typed in this order. Date returned comes before date
  // available, so the days are recomputed with the return date already in place.
  const std::pair<int, const char*> typed[] = {
      {0, "Blue sedan"}, {1, "SN 42"},   {4, "31000"}, {6, "2170"},  {5, "2480"}, {3, "30-nov-2001"},
      {2, "1-aug-2000"}, {8, "20000"},   {9, "5000"},  {10, "100"},  {11, "200"}, {12, "3000"},
      {14, "18000"},     {15, "4000"},   {16, "110"},  {17, "220"},  {18, "3300"}};
  for (const auto& [field, text] : typed) Type(v->txt[field], text);
  // The dates gave the days.
  EXPECT_EQ(v->txt[7]->text(), "153");
  // August to December 2000 is 31+30+31+30+31 = 153 days; 1 January to 30 November 2001 is 365 -
  // 31 = 334.
  EXPECT_EQ(v->txt[13]->text(), "334");
  EXPECT_TRUE(v->mech->IsChanged());
  SaveKey(v);
  EXPECT_TRUE(dialogs.requests.empty());
  // A save with no refusal leaves the window clean.
  EXPECT_FALSE(v->mech->IsChanged());
  const std::pair<const char*, QVariant> expected[] = {
      {"Description", "Blue sedan"},     {"SerialNumber", "SN 42"},
      {"DateAvailable", QDate(2000, 8, 1)}, {"DateReturned", QDate(2001, 11, 30)},
      {"Leased", false},                 {"CostType", "C"},
      {"Cost", 31000.0},                 {"GST", 2170.0},
      {"PST", 2480.0},                   {"DaysAvailableCur", 153},
      {"TotalKmCur", 20000},             {"PersonalKmCur", 5000},
      {"SBCReimbCur", 100.0},            {"OpCostReimbCur", 200.0},
      {"ActualCostCur", 3000.0},         {"DaysAvailablePlan", 334},
      {"TotalKmPlan", 18000},            {"PersonalKmPlan", 4000},
      {"SBCReimbPlan", 110.0},           {"OpCostReimbPlan", 220.0},
      {"ActualCostPlan", 3300.0}};
  for (const auto& [field, value] : expected) EXPECT_EQ(StoredCar(field), value) << field;
  EXPECT_EQ(Stored("Employee", "EmployeeNumber", emp, "CurrentVehicleNumber").toLongLong(), vehicle_);
  // Available later now, the vehicle heads the Employee window's list and stays the marked, current one.
  EXPECT_EQ(e->lstVehicles->item(0)->data(Qt::UserRole).toLongLong(), vehicle_);
  EXPECT_EQ(e->lstVehicles->currentRow(), 0);
  EXPECT_EQ(CLngX(rsVehicle->Value("VehicleNumber")), vehicle_);
  EXPECT_EQ(v->txt[0]->text(), "Blue sedan");
  // The cost shows in whole dollars with separators. 31,000 + 2,170 + 2,480 = 35,650 is the base
  // of the figure checked below, and 3,465 + 550 = 4,015.
  EXPECT_EQ(v->txt[4]->text(), "31,000");
  // The Employee window's figures were recomputed for the saved vehicle: 35,650 x 2 % x 5 months = 3,565
  // less 100, and 5,000 km x 0.15 = 750 less 200.
  EXPECT_EQ(e->lblTB[1]->text(), "4,015");
}

// -------------------------------------------------------------------------------------------------
// Kilometres and amounts

TEST_F(VehicleTest, KilometresOfAMillionCannotBeLeft) {
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  // The four kilometre fields: total and personal, for each year.
  for (int field : {8, 9, 14, 15}) {
    SCOPED_TRACE(field);
    dialogs.Clear();
    dialogs.Answer(vbOK);
    // One over the limit gives a message, and focus stays on the field with its text unchanged.
    Type(v->txt[field], "1000000");
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.Last().text, "Kilometres must be from 0 to 999,999");
    EXPECT_EQ(dialogs.Last().title, "Invalid Entry");
    EXPECT_EQ(dialogs.Last().icon, vbExclamation);
    EXPECT_EQ(dialogs.beeps, 4);
    // Focus is kept on the field, so the user cannot leave until the value is in range.
    EXPECT_EQ(Focused(), v->txt[field]);
    EXPECT_EQ(v->txt[field]->text(), "1000000");
    // The largest allowed value may leave, reformatted.
    Type(v->txt[field], "999999");
    EXPECT_EQ(v->txt[field]->text(), "999,999");
    EXPECT_NE(Focused(), v->txt[field]);
  }
  // Only the last pass's one message remains after the Clear calls; the 999,999 entries added
  // none.
  EXPECT_EQ(dialogs.requests.size(), 1u);
}

TEST_F(VehicleTest, AmountsOutOfRangeCannotBeLeftAndKeysAreFiltered) {
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  dialogs.Answer(vbOK);
  // Ten digits, one more than the nine-digit whole part the message allows.
  Type(v->txt[10], "1000000000");
  EXPECT_EQ(dialogs.Last().text, "Value must be in the range -999,999,999.99 to 999,999,999.99");
  EXPECT_EQ(dialogs.Last().title, "Invalid Entry");
  EXPECT_EQ(dialogs.beeps, 4);
  EXPECT_EQ(Focused(), v->txt[10]);
  Type(v->txt[10], "999999999");
  EXPECT_EQ(v->txt[10]->text(), "999,999,999");
  // Only digits and blanks go in: the minus sign, the point and letters are refused with the error sound.
  dialogs.Clear();
  // The "-", "." and "a" keys are refused, so only 1, 5 and 2 go in.
  Type(v->txt[4], "-1.5a2");
  EXPECT_EQ(v->txt[4]->text(), "152");
  EXPECT_EQ(dialogs.beeps, 12);
  // Longer than ten characters is cut.
  Type(v->txt[4], "00000123456");
  // Eleven characters are cut to ten, 0000012345, which shows as 12,345.
  EXPECT_EQ(v->txt[4]->text(), "12,345");
  // The days take three characters and are not reformatted.
  Type(v->txt[7], "01234");
  // Days take three characters, so 01234 keeps 012, shown without reformatting.
  EXPECT_EQ(v->txt[7]->text(), "012");
}

TEST_F(VehicleTest, ClearedReimbursementZeroesTheActualCost) {
  Vehicle* v = OneCar(
      {{"OpCostReimbCur", 500}, {"ActualCostCur", 4000}, {"OpCostReimbPlan", 600}, {"ActualCostPlan", 4500}});
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->txt[12]->isEnabled());
  EXPECT_EQ(v->txt[12]->text(), "4,000");
  // Clearing the current-year reimbursement disables that year's actual cost and sets it to 0.
  Type(v->txt[11], "");
  EXPECT_FALSE(v->txt[12]->isEnabled());
  EXPECT_EQ(v->txt[12]->text(), "0");
  // The other year keeps its figures, and the caption stays while one of them is enabled.
  EXPECT_TRUE(v->txt[18]->isEnabled());
  EXPECT_EQ(v->txt[18]->text(), "4,500");
  // The caption stays enabled while either year's actual-cost field is enabled.
  EXPECT_TRUE(v->lblActualOpCost->isEnabled());
  Type(v->txt[17], "0");
  EXPECT_FALSE(v->txt[18]->isEnabled());
  EXPECT_EQ(v->txt[18]->text(), "0");
  // With both actual-cost fields disabled, the caption above them is disabled too.
  EXPECT_FALSE(v->lblActualOpCost->isEnabled());
  SaveKey(v);
  EXPECT_EQ(StoredCar("OpCostReimbCur").toDouble(), 0.0);
  EXPECT_EQ(StoredCar("ActualCostCur").toDouble(), 0.0);
  // Both zeroed actual costs are saved as 0.
  EXPECT_EQ(StoredCar("ActualCostPlan").toDouble(), 0.0);
  // A reimbursement typed again enables the field.
  Type(v->txt[11], "1");
  EXPECT_TRUE(v->txt[12]->isEnabled());
}

// Stored amounts with cents (generated or imported) show in whole dollars as the fields' format says,
// and showing them sounds nothing: only the user's keys are checked.
TEST_F(VehicleTest, StoredAmountsWithCentsShowInWholeDollarsWithoutASound) {
  Vehicle* v = OneCar({{"Cost", 30000.49}, {"PST", 1234.567}, {"GST", 2100.5}, {"SBCReimbCur", 99.5},
                       {"OpCostReimbCur", 1234567.5}});
  ASSERT_TRUE(v);
  const struct {
    int field;
    const char* text;
  } shown[] = {{4, "30,000"}, {5, "1,235"}, {6, "2,100"}, {10, "100"}, {11, "1,234,568"}};
  for (const auto& s : shown) EXPECT_EQ(v->txt[s.field]->text(), s.text) << s.field;
  // Loading makes no error sound.
  EXPECT_EQ(dialogs.beeps, 0);
}

TEST_F(VehicleTest, StoredActualCostWithoutReimbursementShowsZeroAsAChange) {
  Vehicle* v = OneCar({{"ActualCostCur", 700}});
  ASSERT_TRUE(v);
  // An actual cost of 700 with no reimbursement loads as 0 in a disabled field and counts as a
  // change.
  EXPECT_EQ(v->txt[12]->text(), "0");
  EXPECT_FALSE(v->txt[12]->isEnabled());
  EXPECT_TRUE(v->mech->IsChanged());
}

// -------------------------------------------------------------------------------------------------
// Leased vehicles, salespersons and provinces

TEST_F(VehicleTest, LeasedWithNoOptionChoosesMonthlyPayment) {
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->optCostType[0]->isEnabled());
  EXPECT_FALSE(v->optCostType[0]->isChecked());
  EXPECT_FALSE(v->optCostType[1]->isChecked());
  EXPECT_EQ(v->lblCost->text(), "Acquisition cost");
  // Checking Leased enables both options and checks monthly payment, since neither was checked.
  v->chkLeased->click();
  EXPECT_TRUE(v->optCostType[0]->isEnabled());
  EXPECT_TRUE(v->optCostType[0]->isChecked());
  EXPECT_FALSE(v->optCostType[1]->isChecked());
  EXPECT_EQ(v->lblCost->text(), "Lease cost");
  // Checking the box counts as a change.
  EXPECT_TRUE(v->mech->IsChanged());
  SaveKey(v);
  EXPECT_TRUE(StoredCar("Leased").toBool());
  // Monthly payment is stored as "M".
  EXPECT_EQ(StoredCar("CostType").toString(), "M");
  // The other option by the user, saved as a period payment.
  v->optCostType[1]->click();
  EXPECT_TRUE(v->mech->IsChanged());
  EXPECT_FALSE(v->optCostType[0]->isChecked());
  SaveKey(v);
  EXPECT_EQ(StoredCar("CostType").toString(), "P");
  // Unchecked: purchased again; the options are disabled.
  v->chkLeased->click();
  EXPECT_FALSE(v->optCostType[1]->isEnabled());
  EXPECT_EQ(v->lblCost->text(), "Acquisition cost");
  SaveKey(v);
  EXPECT_FALSE(StoredCar("Leased").toBool());
  // The purchased vehicle is stored as "C" with Leased off.
  EXPECT_EQ(StoredCar("CostType").toString(), "C");
}

TEST_F(VehicleTest, CostTypeChoosesTheOptionOnlyForALeasedVehicle) {
  struct Case {
    bool leased;
    const char* costType;
    bool monthly, period;
  };
  // A leased vehicle always shows one option; "m" and "p" in any case.
  const Case cases[] = {{true, "m", true, false},  {true, "P", false, true}, {true, "C", true, false},
                        {false, "M", false, false}, {false, "P", false, false}};
  // A leased vehicle stored as "C" shows monthly payment, and a purchased one shows neither option
  // whatever its cost type.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.costType);
    Vehicle* v = OneCar({{"Leased", c.leased}, {"CostType", c.costType}});
    ASSERT_TRUE(v);
    EXPECT_EQ(v->optCostType[0]->isChecked(), c.monthly);
    EXPECT_EQ(v->optCostType[1]->isChecked(), c.period);
    EXPECT_EQ(v->optCostType[0]->isEnabled(), c.leased);
    // Loading never marks a change, even when a default option is shown.
    EXPECT_FALSE(v->mech->IsChanged());
    Reset();
  }
}

TEST_F(VehicleTest, SalespersonCostFieldsAreLocked) {
  const long co = AddCompany("Dealer", true, 27450);
  const long emp = Person(co, "Sam Seller", "ON", {{"Salesperson", true}});
  // The vehicle is stored with a serial number to show that disabled fields keep their values.
  vehicle_ = Car(co, emp, "Vehicle at average cost", {{"Cost", 27450}, {"SerialNumber", "OLD"}});
  ReadCompanies();
  Vehicle* v = OpenVehicle();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->lblCost->text(), "Average cost");
  // Each disabled widget's name is printed with a failure so that the widget at fault can be
  // found.
  for (QWidget* w : std::initializer_list<QWidget*>{v->lblSerial, v->txt[1], v->lblCost, v->txt[4], v->lblGSTHST,
                                                     v->txt[6], v->lblPST, v->txt[5], v->chkLeased, v->cmdCalcTax})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  // Disabled fields keep their values; the rest of the window works.
  EXPECT_EQ(v->txt[1]->text(), "OLD");
  EXPECT_EQ(v->txt[4]->text(), "27,450");
  // Field 12 is left out: with no operating-cost reimbursement it is disabled anyway.
  for (int i : {0, 2, 3, 7, 8, 9, 10, 11, 13}) EXPECT_TRUE(v->txt[i]->isEnabled()) << i;
  EXPECT_FALSE(v->mech->IsChanged());
}

TEST_F(VehicleTest, SavingTheEmployeeReconfiguresTheVehicleWindow) {
  const long co = AddCompany("Dealer", true, 27450);
  // Not yet a salesperson, so the new vehicle's cost field takes input.
  Person(co, "Sam Seller", "ON");
  ReadCompanies();
  gMainScrn->mnuEmployeeEdit->trigger();
  Employee* e = EmployeeWindow();
  ASSERT_TRUE(e);
  gMainScrn->mnuVehicleEdit->trigger();  // no vehicle yet: a new one
  Vehicle* v = VehicleWindow();
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->txt[4]->isEnabled());
  // The Ontario employee's tax caption is GST at first.
  EXPECT_EQ(v->lblGSTHST->text(), "GST");
  // Now a salesperson in Nova Scotia. The new vehicle is available in 2000: the employee's save asks.
  e->chkSalesperson->setChecked(true);
  // Nova Scotia turns the vehicle's tax caption to HST.
  e->comProv->setEditText("NS");
  // Yes answers the question the employee's save asks about updating the vehicle.
  dialogs.Answer(vbYes);
  e->mech->Save();
  EXPECT_EQ(dialogs.Last().title, "Update Vehicle Information for Salesperson?");
  // The open Vehicle window is reconfigured at once, without reopening it.
  EXPECT_FALSE(v->txt[4]->isEnabled());
  EXPECT_EQ(v->lblCost->text(), "Average cost");
  EXPECT_EQ(v->lblGSTHST->text(), "HST");
  // The vehicle takes the salesperson's placeholder description.
  EXPECT_EQ(v->txt[0]->text(), "Vehicle at average cost");
}

TEST_F(VehicleTest, TaxCaptionAndToolTipFollowTheEmployeesProvince) {
  struct Case {
    const char* prov;
    const char* caption;
    const char* tip;
  };
  // A province without PST reads "0%", never a bare "%".
  const Case cases[] = {{"NS", "HST", "Calculate PST at 0% and HST at 15%"},
                        {"AB", "GST", "Calculate PST at 0% and GST at 7%"},
                        {"ON", "GST", "Calculate PST at 8% and GST at 7%"},
                        {"qc", "GST", "Calculate PST at 7.5% and GST at 7%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prov);
    // The lower-case "qc" is matched as Quebec.
    Vehicle* v = OneCar({}, c.prov);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->lblGSTHST->text(), c.caption);
    EXPECT_EQ(v->cmdCalcTax->toolTip(), c.tip);
    // The ampersand gives the button's shortcut letter T.
    EXPECT_EQ(v->cmdCalcTax->text(), "Calc&Tax");
    Reset();
  }
}

TEST_F(VehicleTest, CalcTaxFromTheCostTyped) {
  struct Case {
    const char* prov;
    const char* gst;
    const char* pst;
  };
  // Quebec charges its 7.5 % on the price and the GST: 26,750 x 7.5 % = 2,006.25. Ontario 8 % of the price.
  const Case cases[] = {{"QC", "1,750", "2,006"}, {"ON", "1,750", "2,000"}, {"NS", "3,750", "0"}};
  // Ontario takes 8 % of 25,000 = 2,000. Nova Scotia puts HST at 15 % of 25,000 = 3,750 in the GST
  // field and leaves PST at 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prov);
    Vehicle* v = OneCar({{"Cost", 0}}, c.prov);
    ASSERT_TRUE(v);
    Type(v->txt[4], "25000");
    // The changed mark is cleared so that the check below shows the button itself set it.
    v->mech->changed.clear();
    v->cmdCalcTax->click();
    EXPECT_EQ(v->txt[6]->text(), c.gst);
    EXPECT_EQ(v->txt[5]->text(), c.pst);
    // Filling the tax fields counts as a change.
    EXPECT_TRUE(v->mech->IsChanged());
    SaveKey(v);
    // CCurX reads the shown text as an amount, so the stored values must equal the rounded figures
    // on screen.
    EXPECT_EQ(StoredCar("GST").toDouble(), CCurX(c.gst).ToDouble());
    EXPECT_EQ(StoredCar("PST").toDouble(), CCurX(c.pst).ToDouble());
    Reset();
  }
}

TEST_F(VehicleTest, CaptionFollowsTheCurrentEmployee) {
  const long co = AddCompany("Acme");
  const long a = Person(co, "Ann Field", "ON");
  const long b = Person(co, "Bob Stone", "ON");
  Car(co, a, "Ann's car");
  Car(co, b, "Bob's car");
  ReadCompanies();
  Vehicle* v = OpenVehicle();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->windowTitle(), "Vehicle Information - Ann Field");
  // The employee is moved by hand, then the name and vehicle recordset are refreshed, and the open
  // window follows.
  rsEmployee->MoveNext();
  ShowCurrentEmployeeName();
  OpenVehicleRecordset();
  EXPECT_EQ(v->windowTitle(), "Vehicle Information - Bob Stone");
  // The window now shows Bob's vehicle.
  EXPECT_EQ(v->txt[0]->text(), "Bob's car");
}

TEST_F(VehicleTest, ClosingAsksTheVehiclePromptAndCancelKeepsTheWindow) {
  Vehicle* v = OneCar();
  ASSERT_TRUE(v);
  Type(v->txt[1], "X");
  dialogs.Answer(vbCancel);
  // Escape closes the window through the prompt; Cancel keeps it open with its change.
  QTest::keyClick(v->txt[0], Qt::Key_Escape);
  EXPECT_EQ(dialogs.Last().text, "Do you want to save changes to Vehicle record?");
  EXPECT_TRUE(VehicleWindow());
  dialogs.Answer(vbYes);
  // Alt+X closes the window again; Yes saves the serial number before the window goes.
  QTest::keyClick(v->txt[0], Qt::Key_X, Qt::AltModifier);
  // The window is gone once the save succeeds.
  EXPECT_FALSE(VehicleWindow());
  EXPECT_EQ(StoredCar("SerialNumber").toString(), "X");
}

}  // namespace
}  // namespace kbl::test
