// The company and employee pick lists on a real year database.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "screenfixture.h"
#include "screens/company.h"
#include "screens/selectcompany.h"
#include "screens/selectemployee.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"

namespace kbl::test {
namespace {

// Each test starts with four companies, added out of name order and in mixed case, then re-read so
// that the first company by the company query is current. The four kept numbers let a test tell
// which company a pick made current.
class PickListTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    delta = AddCompany("Delta");
    bravo = AddCompany("bravo");
    charlie = AddCompany("Charlie");
    alpha = AddCompany("alpha");
    ReadCompanies();
  }
  // The current row of the shared company recordset, which is the company the windows show.
  long CurrentCompany() { return rsCompany->Value("CompanyNumber").toLongLong(); }
  static QStringList Entries(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }
  static void Pick(QListWidget* list, const QString& text) {
    // Selects the entry whose whole text is `text`; the match is exact and case-sensitive, so
    // "Charlie" is found but "charlie" would not be.
    list->findItems(text, Qt::MatchExactly).front()->setSelected(true);
  }
  long alpha = 0, bravo = 0, charlie = 0, delta = 0;
};

TEST_F(PickListTest, CompanyListIsSortedWithoutRegardToCaseAndNothingSelected) {
  SelectCompany pick;
  ASSERT_TRUE(pick.Form_Load());
  pick.show();
  EXPECT_EQ(pick.windowTitle(), "Select Company");
  // Added as Delta, bravo, Charlie, alpha, the entries come back ordered as if all were lower
  // case. A case-sensitive order would put Charlie and Delta before the lower-case names.
  EXPECT_EQ(Entries(pick.lstCompany), QStringList({"alpha", "bravo", "Charlie", "Delta"}));
  EXPECT_TRUE(pick.lstCompany->selectedItems().isEmpty());
  EXPECT_EQ(pick.cmdSelect->text(), "&Select");
  EXPECT_EQ(pick.cmdCancel->text(), "&Cancel");
  EXPECT_TRUE(pick.cmdSelect->isDefault());
  // The window size is converted from pixels to twips, allowing 20 twips either way for pixel
  // rounding.
  EXPECT_NEAR(pick.width() * TwipsPerPixelX(&pick), 4545, 20);
  EXPECT_NEAR(pick.height() * TwipsPerPixelY(&pick), 3345, 20);
  EXPECT_EQ(CurrentCompany(), alpha);  // filling the list does not move the current company
}

TEST_F(PickListTest, SelectWithNothingSelectedClosesTheCompanyList) {
  SelectCompany pick;
  ASSERT_TRUE(pick.Form_Load());
  pick.show();
  // The company list closes when Select has nothing chosen, while the employee list below stays
  // open; no message comes up here.
  pick.cmdSelect->click();
  EXPECT_FALSE(pick.isVisible());
  EXPECT_EQ(CurrentCompany(), alpha);
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(PickListTest, SelectMakesTheCompanyCurrentAndRefreshesTheWindows) {
  const long employee = AddEmployee(charlie, "Zed Worker");
  // The Company window is opened first so that the test can see it reload when the current company
  // changes.
  Company* c = OpenCompany();
  ASSERT_EQ(c->txt[1]->text(), "alpha");
  SelectCompany pick;
  ASSERT_TRUE(pick.Form_Load());
  pick.show();
  Pick(pick.lstCompany, "Charlie");
  pick.cmdSelect->click();
  EXPECT_FALSE(pick.isVisible());
  EXPECT_EQ(CurrentCompany(), charlie);
  EXPECT_EQ(gMainScrn->windowTitle(), kAppTitle + " - Charlie");
  EXPECT_EQ(c->txt[1]->text(), "Charlie");
  // Charlie's one employee becomes current, and the main window's employee caption follows it.
  EXPECT_EQ(rsEmployee->RecordCount(), 1);
  EXPECT_EQ(rsEmployee->Value("EmployeeNumber").toLongLong(), employee);
  EXPECT_EQ(gMainScrn->lblEmployee->text(), "Zed Worker");
}

TEST_F(PickListTest, AnOpenEmployeeWindowFollowsAndHidesWithoutEmployees) {
  AddEmployee(charlie, "Zed Worker");
  EditMechanics* employee = ChangedStandIn(EditLevel::Employee);
  employee->changed.clear();
  int configured = 0;
  // Loading succeeds only while the new company has employees, so Charlie loads and Delta, which
  // has none, hides the window.
  employee->ops.LoadFields = [] { return rsEmployee->RecordCount() > 0; };
  employee->ops.ConfigureForm = [&] { ++configured; };
  employee->Window()->show();
  // Charlie is picked first and then Delta, each time in a fresh pick list but with the same
  // employee window.
  for (const auto& [name, visible] : {std::pair{"Charlie", true}, std::pair{"Delta", false}}) {
    SelectCompany pick;
    ASSERT_TRUE(pick.Form_Load());
    pick.show();
    Pick(pick.lstCompany, name);
    pick.cmdSelect->click();
    EXPECT_EQ(employee->Window()->isVisible(), visible) << name;
    EXPECT_EQ(OpenEditWindow(EditLevel::Employee), employee) << "hidden, still open";
  }
  // Only the successful load under Charlie configures the form; the failed load under Delta does
  // not.
  EXPECT_EQ(configured, 1);
}

TEST_F(PickListTest, ACompanyGoneMeanwhileIsNotFound) {
  SelectCompany pick;
  ASSERT_TRUE(pick.Form_Load());
  pick.show();
  // The row is deleted after the list is filled, so the list still shows Delta although the file
  // no longer holds it.
  gDatabase->Execute("DELETE * FROM Company WHERE CompanyNumber = " + QString::number(delta));
  Pick(pick.lstCompany, "Delta");
  // Queued answer for the error message that the failed lookup brings up.
  dialogs.Answer(vbOK);
  pick.cmdSelect->click();
  EXPECT_EQ(dialogs.Last().text, "Cannot locate selected company. Exit Korbela and try again.");
  EXPECT_EQ(dialogs.Last().title, "Error");
  // The failed lookup leaves alpha current and still closes the list.
  EXPECT_EQ(CurrentCompany(), alpha);
  EXPECT_FALSE(pick.isVisible());
}

TEST_F(PickListTest, DoubleClickNeitherSelectsNorCloses) {
  SelectCompany pick;
  ASSERT_TRUE(pick.Form_Load());
  pick.show();
  QListWidget* list = pick.lstCompany;
  // Row 2 is "Charlie" in the sorted list.
  const QRect r = list->visualItemRect(list->item(2));
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_TRUE(pick.isVisible());
  EXPECT_EQ(CurrentCompany(), alpha);
}

TEST_F(PickListTest, CancelAtAPromptClosesThePickListBeforeAnyChoice) {
  EditMechanics* vehicle = ChangedStandIn(EditLevel::Vehicle);
  ChangedStandIn(EditLevel::Employee);
  // Cancel is queued for the first save prompt that comes up.
  dialogs.Answer(vbCancel);
  SelectCompany pick;
  EXPECT_FALSE(pick.Form_Load());
  // Only the Vehicle prompt is asked. Cancel there stops Form_Load before the Employee prompt and
  // before the list is filled.
  EXPECT_EQ(dialogs.Texts(), QStringList({"Do you want to save changes to Vehicle record?"}));
  EXPECT_EQ(pick.lstCompany->count(), 0);
  vehicle->changed.clear();
  OpenEditWindow(EditLevel::Employee)->changed.clear();
}

// Nothing is selected at first, so the first arrow key picks the first entry rather than stepping past it.
TEST_F(PickListTest, TheFirstArrowKeySelectsTheFirstEntry) {
  // Each key gets its own fresh pick list, because after the first press an entry is already
  // selected.
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
    SCOPED_TRACE(key);
    SelectCompany pick;
    ASSERT_TRUE(pick.Form_Load());
    pick.show();
    // The dialog must be the active window for the focus set next to reach its list.
    Activate(&pick);
    pick.lstCompany->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(pick.lstCompany->hasFocus());
    EXPECT_TRUE(pick.lstCompany->selectedItems().isEmpty());
    QTest::keyClick(pick.lstCompany, key);
    ASSERT_EQ(pick.lstCompany->selectedItems().size(), 1);
    EXPECT_EQ(pick.lstCompany->selectedItems().front()->text(), "alpha");
  }
}

TEST_F(PickListTest, CancelChangesNothing) {
  SelectCompany pick;
  ASSERT_TRUE(pick.Form_Load());
  pick.show();
  Pick(pick.lstCompany, "Delta");
  pick.cmdCancel->click();
  EXPECT_FALSE(pick.isVisible());
  EXPECT_EQ(CurrentCompany(), alpha);
}

// Adds two employees to alpha and one to bravo, then re-reads so that alpha's employee recordset
// holds ann and Bob.
class EmployeePickTest : public PickListTest {
 protected:
  void SetUp() override {
    PickListTest::SetUp();
    ann = AddEmployee(alpha, "ann");
    bob = AddEmployee(alpha, "Bob");
    AddEmployee(bravo, "Other company's");
    ReadCompanies();
  }
  long ann = 0, bob = 0;
};

TEST_F(EmployeePickTest, SelectWithNothingSelectedKeepsTheListOpen) {
  SelectEmployee pick;
  ASSERT_TRUE(pick.Form_Load());
  pick.show();
  EXPECT_EQ(pick.windowTitle(), "Select Employee");
  // Only the current company's employees appear, sorted without regard to case; bravo's employee
  // is not listed.
  EXPECT_EQ(Entries(pick.lstEmployee), QStringList({"ann", "Bob"}));
  pick.cmdSelect->click();
  // Unlike the company list, Select with nothing chosen leaves this list open and ann, the first
  // employee, current.
  EXPECT_TRUE(pick.isVisible());
  EXPECT_EQ(rsEmployee->Value("EmployeeNumber").toLongLong(), ann);
}

TEST_F(EmployeePickTest, SelectMakesTheEmployeeCurrent) {
  // A vehicle of Bob's lets the test see the vehicle recordset follow the employee who is picked.
  const long car = AddVehicle(alpha, bob, "Bob's car", 20000);
  SelectEmployee pick;
  ASSERT_TRUE(pick.Form_Load());
  pick.show();
  Pick(pick.lstEmployee, "Bob");
  pick.cmdSelect->click();
  EXPECT_FALSE(pick.isVisible());
  EXPECT_EQ(rsEmployee->Value("EmployeeNumber").toLongLong(), bob);
  EXPECT_EQ(gMainScrn->lblEmployee->text(), "Bob");
  ASSERT_EQ(rsVehicle->RecordCount(), 1);
  EXPECT_EQ(rsVehicle->Value("VehicleNumber").toLongLong(), car);
  EXPECT_EQ(CurrentCompany(), alpha);
}

TEST_F(EmployeePickTest, AnEmployeeGoneMeanwhileIsNotFoundAndTheListStays) {
  SelectEmployee pick;
  ASSERT_TRUE(pick.Form_Load());
  pick.show();
  gDatabase->Execute("DELETE * FROM Employee WHERE EmployeeNumber = " + QString::number(bob));
  Pick(pick.lstEmployee, "Bob");
  dialogs.Answer(vbOK);
  pick.cmdSelect->click();
  EXPECT_EQ(dialogs.Last().text, "Cannot locate selected employee. Exit Korbela and try again.");
  EXPECT_EQ(dialogs.Last().title, "Error");
  EXPECT_TRUE(pick.isVisible());
  // After the error the list stays open and ann stays current.
  EXPECT_EQ(rsEmployee->Value("EmployeeNumber").toLongLong(), ann);
}

TEST_F(EmployeePickTest, OpeningAsksTheVehicleAndEmployeePromptsOnly) {
  Company* c = OpenCompany();
  // Editing a company field gives the Company window unsaved changes, yet its prompt is not among
  // those asked.
  c->txt[5]->setText("Unsaved");  // the company prompt is not asked here
  int vehicleSaves = 0;
  ChangedStandIn(EditLevel::Vehicle, &vehicleSaves);
  ChangedStandIn(EditLevel::Employee);
  dialogs.Answer(vbYes);
  dialogs.Answer(vbCancel);
  SelectEmployee pick;
  EXPECT_FALSE(pick.Form_Load());
  EXPECT_EQ(dialogs.Texts(), QStringList({"Do you want to save changes to Vehicle record?",
                                          "Do you want to save changes to Employee record?"}));
  EXPECT_EQ(vehicleSaves, 1);
  OpenEditWindow(EditLevel::Employee)->changed.clear();
}

}  // namespace
}  // namespace kbl::test
