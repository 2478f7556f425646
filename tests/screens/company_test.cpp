// The Company window on a real year database: names, dealership rules, average costs, fields.
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include "screenfixture.h"
#include "screens/company.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"

namespace kbl::test {
namespace {

// Adds no members of its own; each test builds its companies through the inherited ScreenTest
// helpers, and DealershipTest derives from it to share a prepared dealer.
class CompanyTest : public ScreenTest {};

// Moves the focus out of a field the way Tab does, so that its leaving rules run.
void Leave(QWidget* field) {
  // The field must hold the focus before the Tab, or the key would not move focus away from it and
  // its leaving rules would not run.
  field->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(field, Qt::Key_Tab);
}

TEST_F(CompanyTest, NewCompanyShowsUnnamedAndSavesIt) {
  Company* c = OpenCompany();  // no company yet: Edit starts a new one
  ASSERT_TRUE(c);
  // The count is already 1 before any save, so opening with no company adds the new record to the
  // table at once.
  EXPECT_EQ(CountOf("Company"), 1);
  EXPECT_EQ(c->txt[1]->text(), "(Unnamed company)");
  EXPECT_EQ(gMainScrn->windowTitle(), kAppTitle + " - (Unnamed company)");
  // A new record counts as changed from the start, so a later close or save treats it as unsaved.
  EXPECT_TRUE(c->mech->IsChanged());
  EXPECT_EQ(c->comProv->currentText(), "");
  EXPECT_EQ(c->focusWidget(), c->txt[0]);

  // Without a province the save refuses.
  dialogs.Answer(vbOK);
  // The vbOK queued just above answers the refusal message; an answer has to be queued before the
  // key that raises its dialog.
  QTest::keyClick(c->txt[0], Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(dialogs.Last().text, "Please enter a valid province code.");
  EXPECT_TRUE(c->mech->IsChanged());

  // The name is emptied before this save to show that a blank name is stored as "(Unnamed
  // company)"; the save is sent from txt[5] to show Ctrl+S works from a field other than the
  // first.
  c->comProv->setEditText("ON");
  c->txt[1]->clear();
  QTest::keyClick(c->txt[5], Qt::Key_S, Qt::ControlModifier);
  // After the save rsCompany stands on the new record, so its number finds the stored row.
  const long number = rsCompany->Value("CompanyNumber").toLongLong();
  EXPECT_EQ(Stored("Company", "CompanyNumber", number, "Name1").toString(), "(Unnamed company)");
  EXPECT_EQ(Stored("Company", "CompanyNumber", number, "Prov").toString(), "ON");
  EXPECT_EQ(c->txt[1]->text(), "(Unnamed company)");
  EXPECT_FALSE(c->mech->IsChanged());
}

TEST_F(CompanyTest, LoadShowsStoredValuesAndNameInCaption) {
  AddCompany("Acme Ltd", true, 25000.5);
  ReadCompanies();
  Company* c = OpenCompany();
  EXPECT_EQ(c->txt[1]->text(), "Acme Ltd");
  EXPECT_EQ(c->comProv->currentText(), "ON");
  EXPECT_TRUE(c->chkDealership->isChecked());
  EXPECT_TRUE(c->txt[8]->isEnabled());
  EXPECT_EQ(c->txt[8]->text(), "25,000");  // 25,000.5 to whole dollars, half to even
  // The labels carry the current year, 2000, and the planning year, 2001.
  EXPECT_EQ(c->lblAveCost[0]->text(), "Average cost (2000)");
  EXPECT_EQ(c->lblAveCost[1]->text(), "Average cost (2001)");
  EXPECT_EQ(c->lblPayPdsToDate[0]->text(), "Pay periods to date (2000)");
  EXPECT_EQ(c->lblPayPdsToDate[1]->text(), "Pay periods to date (2001)");
  EXPECT_FALSE(c->mech->IsChanged());
  EXPECT_EQ(gMainScrn->windowTitle(), kAppTitle + " - Acme Ltd");

  // Unchecking the box disables the average costs at once; their values stay.
  c->chkDealership->setChecked(false);
  EXPECT_FALSE(c->txt[8]->isEnabled());
  EXPECT_FALSE(c->lblAveCost[1]->isEnabled());
  EXPECT_EQ(c->txt[8]->text(), "25,000");
  EXPECT_TRUE(c->mech->IsChanged());
}

TEST_F(CompanyTest, LeavingTheNameShowsItBeforeTheSaveAndClosingRestoresTheStoredName) {
  AddCompany("Acme Ltd");
  ReadCompanies();
  Company* c = OpenCompany();
  // setText alone leaves the caption as it was; only the Leave below runs the rule that puts the
  // typed name in the caption.
  c->txt[1]->setText("Acme Holdings");
  Leave(c->txt[1]);
  EXPECT_EQ(gMainScrn->windowTitle(), kAppTitle + " - Acme Holdings");
  // No to the save question discards the edit, so the caption goes back to the stored "Acme Ltd"
  // once the window closes.
  dialogs.Answer(vbNo);
  QTest::keyClick(c->txt[2], Qt::Key_Escape);
  EXPECT_EQ(dialogs.Last().text, "Do you want to save changes to Company record?");
  EXPECT_FALSE(CompanyWindow());
  EXPECT_EQ(gMainScrn->windowTitle(), kAppTitle + " - Acme Ltd");
}

// A save shows the name as saved in the caption, whether or not the name field was left: a name of
// blanks, shown as typed when the field was left, is saved and shown as "(Unnamed company)".
TEST_F(CompanyTest, SaveShowsTheSavedNameInTheCaption) {
  AddCompany("Acme Ltd");
  ReadCompanies();
  Company* c = OpenCompany();
  ASSERT_TRUE(c);
  c->txt[1]->setFocus(Qt::OtherFocusReason);
  c->txt[1]->selectAll();
  QTest::keyClicks(c->txt[1], "Acme Two");
  // The save is sent from the name field without leaving it; the focus stays there and the caption
  // still takes the saved name.
  QTest::keyClick(c->txt[1], Qt::Key_S, Qt::ControlModifier);
  EXPECT_TRUE(c->txt[1]->hasFocus());
  EXPECT_EQ(gMainScrn->windowTitle(), kAppTitle + " - Acme Two");
  c->txt[1]->selectAll();
  // Three blanks replace the name; once the field is left the caption shows them as typed, ending
  // in " -    ".
  QTest::keyClicks(c->txt[1], "   ");
  Leave(c->txt[1]);
  EXPECT_EQ(gMainScrn->windowTitle(), kAppTitle + " -    ");
  c->txt[1]->setFocus(Qt::OtherFocusReason);
  // Only the save turns the blanks into "(Unnamed company)", in the stored row and in the caption.
  QTest::keyClick(c->txt[1], Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(Stored("Company", "CompanyNumber", CLngX(rsCompany->Value("CompanyNumber")), "Name1").toString(),
            "(Unnamed company)");
  EXPECT_EQ(gMainScrn->windowTitle(), kAppTitle + " - (Unnamed company)");
}

TEST_F(CompanyTest, AverageCostWithCentsIsShownAndSavedInWholeDollars) {
  const long co = AddCompany("Dealer", true, 0);
  ReadCompanies();
  Company* c = OpenCompany();
  c->txt[8]->setFocus(Qt::OtherFocusReason);
  c->txt[8]->clear();
  // "999.60" rounds to 1,000 when Tab leaves the field, so the save from txt[9] stores 1000 in
  // AveCostCurr.
  QTest::keyClicks(c->txt[8], "999.60");
  QTest::keyClick(c->txt[8], Qt::Key_Tab);
  EXPECT_EQ(c->txt[8]->text(), "1,000");
  QTest::keyClick(c->txt[9], Qt::Key_S, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(Stored("Company", "CompanyNumber", co, "AveCostCurr").toDouble(), 1000.0);
}

TEST_F(CompanyTest, FieldsConvertAsTheySave) {
  const long co = AddCompany("Acme");
  ReadCompanies();
  Company* c = OpenCompany();
  struct Case {
    int field;
    QString typed;
    const char* column;
    double stored;
  } cases[] = {
      {10, "ab", "PayPeriodsToDateCur", 0},  // letters are accepted and save as 0
      {11, "12", "PayPeriodsToDatePlan", 12},
      {7, "52", "PayPeriods", 52},
  };
  for (const Case& k : cases) {
    c->txt[k.field]->clear();
    c->txt[k.field]->setFocus(Qt::OtherFocusReason);
    // Nothing is converted while typing: each field keeps its text exactly until Save runs.
    QTest::keyClicks(c->txt[k.field], k.typed);
    EXPECT_EQ(c->txt[k.field]->text(), k.typed) << k.column;
  }
  // Save is called directly, with no key press, so no field-leaving rule runs before the
  // conversions are checked.
  c->mech->Save();
  for (const Case& k : cases)
    EXPECT_DOUBLE_EQ(Stored("Company", "CompanyNumber", co, k.column).toDouble(), k.stored) << k.column;
}

TEST_F(CompanyTest, KeyFiltersAndCapitals) {
  AddCompany("Acme", true);
  ReadCompanies();
  Company* c = OpenCompany();
  // Pay periods per year take digits and blanks only; each refused key sounds the four beeps.
  c->txt[7]->clear();
  c->txt[7]->setFocus(Qt::OtherFocusReason);
  // Of "2-a6" the "-" and the "a" are refused: 2 refused keys x 4 beeps = 8.
  QTest::keyClicks(c->txt[7], "2-a6");
  EXPECT_EQ(c->txt[7]->text(), "26");
  EXPECT_EQ(dialogs.beeps, 8);
  // Average costs take the minus sign, point and comma.
  c->txt[8]->clear();
  c->txt[8]->setFocus(Qt::OtherFocusReason);
  // Only the "x" is refused; the minus, comma and point stay in the order typed, so the text is
  // kept unformatted.
  QTest::keyClicks(c->txt[8], "-1,2.5x");
  EXPECT_EQ(c->txt[8]->text(), "-1,2.5");
  // Postal code and province letters become capitals.
  c->txt[6]->clear();
  c->txt[6]->setFocus(Qt::OtherFocusReason);
  QTest::keyClicks(c->txt[6], "k1a 0b1");
  EXPECT_EQ(c->txt[6]->text(), "K1A 0B1");
  c->comProv->setFocus(Qt::OtherFocusReason);
  // selectAll makes the typed letters replace the stored "ON" instead of adding to it.
  c->comProv->lineEdit()->selectAll();
  QTest::keyClicks(c->comProv, "qc");
  EXPECT_EQ(c->comProv->currentText(), "QC");
}

// The open province list shows all twelve codes at once, each whole, in the Company and the Employee
// window; the box itself shows a code whole beside its arrow.
TEST_F(CompanyTest, ProvinceListsShowEveryCodeWithoutScrolling) {
  const long co = AddCompany("Acme");
  Person(co, "Nadia Roy", "QC");
  ReadCompanies();
  Company* c = OpenCompany();
  ASSERT_TRUE(c);
  gMainScrn->mnuEmployeeEdit->trigger();
  auto* employee = OpenEditWindow(EditLevel::Employee);
  ASSERT_TRUE(employee);
  // The cast gives the initializer list a single element type; each window then gets the same
  // checks on its own comProv.
  for (QWidget* window : {static_cast<QWidget*>(c), employee->Window()}) {
    SCOPED_TRACE(window->objectName().toStdString());
    Activate(window);
    auto* box = window->findChild<QComboBox*>("comProv");
    ASSERT_TRUE(box);
    ASSERT_EQ(box->count(), 12);
    QLineEdit* edit = box->lineEdit();
    // The edit must fit two "W" glyphs plus 4 pixels, enough for any two-letter code.
    EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance("WW") + 4);
    box->showPopup();
    QAbstractItemView* list = box->view();
    ASSERT_TRUE(list->isVisible());
    EXPECT_FALSE(list->verticalScrollBar()->isVisible());
    for (int i = 0; i < box->count(); ++i) {
      // Every item's rectangle has to lie wholly inside the viewport and be at least 8 pixels
      // wider than its text.
      const QRect r = list->visualRect(list->model()->index(i, 0));
      EXPECT_TRUE(list->viewport()->rect().contains(r)) << box->itemText(i).toStdString();
      EXPECT_GE(r.width(), list->fontMetrics().horizontalAdvance(box->itemText(i)) + 8);
    }
    // The popup is closed so the next window's box starts with its list shut.
    box->hidePopup();
  }
}

TEST_F(CompanyTest, ProvinceBoxKeepsTheFocusUntilItsCodeIsValid) {
  AddCompany("Acme");
  ReadCompanies();
  Company* c = OpenCompany();
  c->comProv->setFocus(Qt::OtherFocusReason);
  c->comProv->lineEdit()->selectAll();
  // A typed letter stays what was typed: the box does not complete it into a code of its list.
  QTest::keyClicks(c->comProv, "n");
  EXPECT_EQ(c->comProv->currentText(), "N");
  dialogs.Answer(vbOK);
  // An invalid code raises the dialog answered by the queued vbOK, and the focus stays in the box.
  QTest::keyClick(c->comProv, Qt::Key_Tab);
  EXPECT_EQ(dialogs.Last().title, "Province code invalid");
  EXPECT_EQ(c->focusWidget(), c->comProv);
  // Lower-case "mb" is accepted, so this Tab moves the focus on to txt[6], the postal code.
  c->comProv->setEditText("mb");
  QTest::keyClick(c->comProv, Qt::Key_Tab);
  EXPECT_EQ(c->focusWidget(), c->txt[6]);
}

TEST_F(CompanyTest, ProvincePickedFromTheListMarksTheChange) {
  AddCompany("Acme");
  ReadCompanies();
  Company* c = OpenCompany();
  ASSERT_FALSE(c->mech->IsChanged());
  ASSERT_EQ(c->comProv->count(), 12);
  // Picking the code already shown is a change too.
  const int on = c->comProv->findText("ON");
  // setCurrentIndex to the index already shown emits no change, and Qt emits activated only on a
  // user's pick, so the test emits it itself.
  c->comProv->setCurrentIndex(on);
  emit c->comProv->activated(on);
  EXPECT_TRUE(c->mech->IsChanged());
}

// Esc in the province box's open list closes the list only; the window stays open on its record.
TEST_F(CompanyTest, EscInTheOpenProvinceListClosesOnlyTheList) {
  AddCompany("Acme");
  ReadCompanies();
  Company* c = OpenCompany();
  c->comProv->setFocus(Qt::OtherFocusReason);
  c->comProv->showPopup();
  QWidget* list = c->comProv->view();
  ASSERT_TRUE(list->isVisible());
  // The key goes to the list view itself, not the combo box, as it would while the list is open.
  QTest::keyClick(list, Qt::Key_Escape);
  EXPECT_FALSE(list->isVisible());
  EXPECT_TRUE(c->isVisible());
  EXPECT_TRUE(IsLoaded("Company"));
  EXPECT_EQ(c->comProv->currentText(), "ON");
  EXPECT_TRUE(dialogs.requests.empty());
}

class DealershipTest : public CompanyTest {
 protected:
  void SetUp() override {
    // The seller has two vehicles, one at its own cost of 31,000 and one at the 20,000 average;
    // the clerk's car shows which vehicles a rewrite must leave alone.
    CompanyTest::SetUp();
    co = AddCompany("Dealer", true, 20000);
    seller = AddEmployee(co, "Ann Seller", true);
    clerk = AddEmployee(co, "Bob Clerk", false);
    sellerOwnCost = AddVehicle(co, seller, "Bought before selling", 31000);
    sellerAverage = AddVehicle(co, seller, "Vehicle at average cost", 20000);
    clerkCar = AddVehicle(co, clerk, "Clerk car", 18000);
    // ReadCompanies runs after the records are added so the company and employee recordsets
    // include them.
    ReadCompanies();
  }
  long co = 0, seller = 0, clerk = 0, sellerOwnCost = 0, sellerAverage = 0, clerkCar = 0;
};

TEST_F(DealershipTest, NoKeepsTheDealershipAndSavesTheRest) {
  Company* c = OpenCompany();
  c->txt[5]->setText("Halifax");
  c->chkDealership->setChecked(false);
  // Two answers are queued in order: No to the "Fire All Salespeople?" question, then OK to the
  // notice that follows.
  dialogs.Answer(vbNo);
  dialogs.Answer(vbOK);
  c->mech->Save();
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].title, "Fire All Salespeople?");
  EXPECT_EQ(dialogs.requests[0].buttons, vbYesNo);
  EXPECT_EQ(dialogs.requests[0].icon, vbQuestion);
  EXPECT_EQ(dialogs.requests[0].defaultButton, vbNo);
  EXPECT_EQ(dialogs.requests[1].text, "Company will remain a dealership/leasing business.");
  // After No the box is checked again and the average cost field re-enabled, while the other edit,
  // the city, is still saved.
  EXPECT_TRUE(c->chkDealership->isChecked());
  EXPECT_TRUE(c->txt[8]->isEnabled());
  EXPECT_EQ(CB2Chk(Stored("Company", "CompanyNumber", co, "Dealership")), 1);
  EXPECT_EQ(Stored("Company", "CompanyNumber", co, "City").toString(), "Halifax");
  EXPECT_EQ(CB2Chk(Stored("Employee", "EmployeeNumber", seller, "Salesperson")), 1);
  EXPECT_FALSE(c->mech->IsChanged());
}

TEST_F(DealershipTest, YesClearsEverySalespersonAndLeavesTheirVehicles) {
  const long second = AddEmployee(co, "Cy Seller", true);
  ReadCompanies();
  Company* c = OpenCompany();
  // The current employee is noted before the save to show that clearing salespeople leaves
  // rsEmployee on the same record.
  const long currentEmployee = rsEmployee->Value("EmployeeNumber").toLongLong();
  c->chkDealership->setChecked(false);
  dialogs.Answer(vbYes);
  c->mech->Save();
  EXPECT_EQ(dialogs.Texts().size(), 1);
  EXPECT_EQ(CB2Chk(Stored("Company", "CompanyNumber", co, "Dealership")), 0);
  for (long e : {seller, second}) EXPECT_EQ(CB2Chk(Stored("Employee", "EmployeeNumber", e, "Salesperson")), 0);
  // Clearing the flag changes no vehicle cost, whether the cost is the vehicle's own or the
  // average.
  EXPECT_DOUBLE_EQ(Stored("Vehicle", "VehicleNumber", sellerOwnCost, "Cost").toDouble(), 31000);
  EXPECT_DOUBLE_EQ(Stored("Vehicle", "VehicleNumber", sellerAverage, "Cost").toDouble(), 20000);
  EXPECT_EQ(rsEmployee->Value("EmployeeNumber").toLongLong(), currentEmployee);
}

TEST_F(DealershipTest, NoSalespersonNoQuestion) {
  // Only the clerk is left a non-salesperson company of employees: clear the seller first.
  RecordsetPtr rs = gDatabase->OpenRecordset("SELECT * FROM Employee WHERE EmployeeNumber = " + QString::number(seller));
  rs->MoveFirst();
  rs->Edit();
  rs->SetValue("Salesperson", false);
  rs->Update();
  ReadCompanies();
  Company* c = OpenCompany();
  c->chkDealership->setChecked(false);
  c->mech->Save();
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_EQ(CB2Chk(Stored("Company", "CompanyNumber", co, "Dealership")), 0);
}

TEST_F(DealershipTest, NewAverageCostRewritesEverySalespersonsVehicles) {
  Company* c = OpenCompany();
  // The comma in "23,500" is accepted; both of the seller's vehicles take the new average, even
  // the one bought at its own cost, while the clerk's car keeps 18,000.
  c->txt[8]->setText("23,500");
  c->mech->Save();
  EXPECT_DOUBLE_EQ(Stored("Vehicle", "VehicleNumber", sellerOwnCost, "Cost").toDouble(), 23500);
  EXPECT_DOUBLE_EQ(Stored("Vehicle", "VehicleNumber", sellerAverage, "Cost").toDouble(), 23500);
  EXPECT_DOUBLE_EQ(Stored("Vehicle", "VehicleNumber", clerkCar, "Cost").toDouble(), 18000);
  EXPECT_DOUBLE_EQ(Stored("Company", "CompanyNumber", co, "AveCostCurr").toDouble(), 23500);
}

TEST_F(DealershipTest, PlanningYearAverageCostAloneRewritesNothing) {
  Company* c = OpenCompany();
  // txt[9] holds the planning year's average, which is stored without touching any vehicle.
  c->txt[9]->setText("40000");
  c->mech->Save();
  EXPECT_DOUBLE_EQ(Stored("Company", "CompanyNumber", co, "AveCostPlan").toDouble(), 40000);
  EXPECT_DOUBLE_EQ(Stored("Vehicle", "VehicleNumber", sellerOwnCost, "Cost").toDouble(), 31000);
  EXPECT_DOUBLE_EQ(Stored("Vehicle", "VehicleNumber", sellerAverage, "Cost").toDouble(), 20000);
}

TEST_F(CompanyTest, CompanyWithoutEmployeesAsksNothingAndChangesNoVehicle) {
  const long co = AddCompany("Empty dealer", true, 1000);
  const long other = AddCompany("Other", true, 1000);
  const long seller = AddEmployee(other, "Seller", true);
  const long car = AddVehicle(other, seller, "Car", 1000);
  // The other company's salesperson and car show that the rewrite from the new average stays
  // inside the edited company.
  ReadCompanies();  // "Empty dealer" is first by name
  ASSERT_EQ(rsCompany->Value("CompanyNumber").toLongLong(), co);
  Company* c = OpenCompany();
  c->chkDealership->setChecked(false);
  c->txt[8]->setText("5000");
  c->mech->Save();
  // With no employees there is no salesperson to ask about, so clearing the dealership raises no
  // dialog.
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_DOUBLE_EQ(Stored("Vehicle", "VehicleNumber", car, "Cost").toDouble(), 1000);
}

}  // namespace
}  // namespace kbl::test
