// The edit windows' common mechanics, shown on the Company window and on stand-in windows of the
// other levels: prompts and their order, moves, keys, toolbar, closing and placement.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QCoreApplication>
#include <QTest>
#include <QToolBar>
#include <sqlite3.h>

#include "screenfixture.h"
#include "screens/company.h"
#include "screens/maincommands.h"
#include "shell/kblw.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/placement.h"
#include "shell/settings.h"

namespace kbl::test {
namespace {

// Adds to the screen fixture three named companies and a reader for the current company's number,
// which the tests use to check where each move lands.
class EditMechTest : public ScreenTest {
 protected:
  // Three companies, by name: Alpha, Bravo, Charlie; Alpha current.
  void ThreeCompanies() {
    alpha = AddCompany("Alpha");
    bravo = AddCompany("Bravo");
    charlie = AddCompany("Charlie");
    // The companies are read only after all three are added, so the window moves through all
    // three.
    ReadCompanies();
  }
  // Reads the shared rsCompany set, so this reports whichever record the window's last move or
  // delete left current.
  long Current() { return rsCompany->Value("CompanyNumber").toLongLong(); }
  // These stay 0 in tests that never call ThreeCompanies.
  long alpha = 0, bravo = 0, charlie = 0;
};

// The tests compare these texts in full with each dialog request, so any change in a prompt's
// wording fails them.
const QString kCompanyPrompt = "Do you want to save changes to Company record?";
const QString kEmployeePrompt = "Do you want to save changes to Employee record?";
const QString kVehiclePrompt = "Do you want to save changes to Vehicle record?";

TEST_F(EditMechTest, ToolbarButtonsInOrderWithTheirTips) {
  ThreeCompanies();
  Company* c = OpenCompany();
  QStringList tips;
  // The tips are gathered in the toolbar's own action order, so the comparison checks the order of
  // the buttons as well as their texts.
  for (QAction* a : c->mech->Toolbar()->actions()) tips << a->toolTip();
  EXPECT_EQ(tips, QStringList({"New (Ctrl + N)", "Save (Ctrl + S)", "Print company reports (Ctrl + P)",
                               "Employee edit window (Alt + E)", "Vehicle edit window (Alt+V)",
                               "Delete company (Ctrl + D)", "First company (Ctrl + F)",
                               "Previous company (Ctrl + <)", "Next company (Ctrl + >)", "Last company (Ctrl + L)"}));
  EXPECT_EQ(c->windowTitle(), "Company Information");
  // Stand-ins of the other levels carry their own tables.
  EditMechanics* employee = ChangedStandIn(EditLevel::Employee);
  EditMechanics* vehicle = ChangedStandIn(EditLevel::Vehicle);
  EXPECT_EQ(employee->Action(EditCommand::Companies)->toolTip(), "Company edit window (Alt+C)");
  EXPECT_EQ(employee->Action(EditCommand::Delete)->toolTip(), "Delete this employee (Ctrl+D)");
  EXPECT_EQ(vehicle->Action(EditCommand::Employees)->toolTip(), "Employee edit window (Alt+E)");
  EXPECT_EQ(vehicle->Action(EditCommand::Print)->toolTip(), "Print report (Ctrl+P)");
  employee->changed.clear();
  vehicle->changed.clear();
}

// Traced from Alpha: Ctrl+. gives Bravo, Ctrl+L gives Charlie, Ctrl+, gives Bravo, Ctrl+F gives
// Alpha, and Ctrl+Shift+> gives Bravo.
TEST_F(EditMechTest, MovesFollowTheirKeysFromAnyField) {
  ThreeCompanies();
  Company* c = OpenCompany();
  struct Step {
    QWidget* target;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    long expected;
  } steps[] = {
      {c->txt[3], Qt::Key_Period, Qt::ControlModifier, bravo},
      {c->comProv, Qt::Key_L, Qt::ControlModifier, charlie},
      {c->chkDealership, Qt::Key_Comma, Qt::ControlModifier, bravo},
      {c->txt[8], Qt::Key_F, Qt::ControlModifier, alpha},
      // Other modifiers held with Ctrl do not matter: Shift turns the full stop into ">".
      {c->txt[0], Qt::Key_Greater, Qt::ControlModifier | Qt::ShiftModifier, bravo},
  };
  for (const Step& s : steps) {
    // Each step first puts the focus in a different kind of field (line edit, combo box, check
    // box), and taking the focus alone must not mark the record changed.
    s.target->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(c->mech->IsChanged()) << "focus " << s.target->objectName().toStdString();
    QTest::keyClick(s.target, s.key, s.mods);
    EXPECT_EQ(Current(), s.expected) << s.target->objectName().toStdString();
    // After every move the name field must show the new record's Name1, so the window reloads its
    // fields from the set.
    EXPECT_EQ(c->txt[1]->text(), CStrX(rsCompany->Value("Name1")));
    EXPECT_FALSE(c->mech->IsChanged()) << s.target->objectName().toStdString();
  }
  // Nothing was edited, so no move may ask a question.
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(EditMechTest, OtherWindowAndPrintKeysReachTheirCommands) {
  ThreeCompanies();
  Company* c = OpenCompany();
  // The test replaces the global links with lambdas that capture the local list by reference, so
  // the originals are put back before the list goes out of scope.
  const EditWindowLinks saved = Links();
  QStringList ran;
  Links().companyEdit = [&] { ran << "company edit"; };
  Links().employeeEdit = [&] { ran << "employee edit"; };
  Links().vehicleEdit = [&] { ran << "vehicle edit"; };
  Links().printStart = [&](int mode) { ran << QString("print %1").arg(mode); };
  QTest::keyClick(c->txt[4], Qt::Key_E, Qt::AltModifier);
  QTest::keyClick(c->chkDealership, Qt::Key_V, Qt::AltModifier);
  QTest::keyClick(c->txt[0], Qt::Key_C, Qt::AltModifier);  // the Company window has no Companies command
  // On the Company window, Ctrl+P starts printing in mode 1.
  QTest::keyClick(c->comProv, Qt::Key_P, Qt::ControlModifier);
  // The toolbar action reaches the same link as Alt+E.
  c->mech->Action(EditCommand::Employees)->trigger();
  EditMechanics* employee = ChangedStandIn(EditLevel::Employee);
  employee->changed.clear();
  employee->Run(EditCommand::Companies);
  employee->Run(EditCommand::Print);
  Links() = saved;
  // This order holds only if Alt+C on the Company window ran nothing.
  EXPECT_EQ(ran, QStringList({"employee edit", "vehicle edit", "print 1", "employee edit", "company edit", "print 2"}));
}

// Moving past either end asks nothing, keeps the edits and makes no sound, although the record is
// changed.
TEST_F(EditMechTest, NextOnTheLastAndPreviousOnTheFirstAskNothing) {
  ThreeCompanies();
  Company* c = OpenCompany();
  c->txt[5]->setText("Unsaved city");
  // Alpha is already first, so neither MovePrevious nor MoveFirst may prompt about the edited
  // city.
  c->MovePrevious();
  c->MoveFirst();
  EXPECT_EQ(Current(), alpha);
  // Clearing the changed set lets MoveLast reach Charlie without a prompt.
  c->mech->changed.clear();
  c->MoveLast();
  ASSERT_EQ(Current(), charlie);
  c->txt[5]->setText("Unsaved city");
  c->MoveNext();
  c->MoveLast();
  EXPECT_EQ(Current(), charlie);
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_EQ(c->txt[5]->text(), "Unsaved city");
  EXPECT_TRUE(c->mech->IsChanged());
  EXPECT_EQ(dialogs.beeps, 0);
}

TEST_F(EditMechTest, CancelAtTheVehiclePromptStopsTheMoveBeforeTheOtherPrompts) {
  ThreeCompanies();
  Company* c = OpenCompany();
  EditMechanics* vehicle = ChangedStandIn(EditLevel::Vehicle);
  EditMechanics* employee = ChangedStandIn(EditLevel::Employee);
  c->txt[5]->setText("Unsaved city");
  // Answers are queued before the action, and the dialog requests take them in order.
  dialogs.Answer(vbCancel);
  QTest::keyClick(c->txt[5], Qt::Key_Period, Qt::ControlModifier);
  // Only one request: the Cancel at the vehicle prompt ends the move before the employee and
  // company prompts are asked.
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].text, kVehiclePrompt);
  EXPECT_EQ(Current(), alpha);
  EXPECT_EQ(c->txt[5]->text(), "Unsaved city");
  EXPECT_TRUE(vehicle->IsChanged());
  EXPECT_TRUE(employee->IsChanged());
  EXPECT_TRUE(c->mech->IsChanged());
  vehicle->changed.clear();
  employee->changed.clear();
}

TEST_F(EditMechTest, PromptsGoVehicleEmployeeCompanyAndNoKeepsANamedRecord) {
  ThreeCompanies();
  Company* c = OpenCompany();
  int vehicleSaves = 0, employeeSaves = 0;
  ChangedStandIn(EditLevel::Vehicle, &vehicleSaves);
  ChangedStandIn(EditLevel::Employee, &employeeSaves);
  c->txt[5]->setText("Unsaved city");
  dialogs.Answer(vbYes);
  dialogs.Answer(vbYes);
  dialogs.Answer(vbNo);
  c->MoveNext();
  EXPECT_EQ(dialogs.Texts(), QStringList({kVehiclePrompt, kEmployeePrompt, kCompanyPrompt}));
  for (const DialogRequest& r : dialogs.requests) {
    EXPECT_EQ(r.buttons, vbYesNoCancel);
    EXPECT_EQ(r.icon, vbNoIcon);
    EXPECT_EQ(r.title, kAppTitle);
  }
  EXPECT_EQ(vehicleSaves, 1);
  EXPECT_EQ(employeeSaves, 1);
  EXPECT_EQ(Current(), bravo);
  // Alpha was added with no city, so an empty stored city shows that No discarded the edit.
  EXPECT_EQ(Stored("Company", "CompanyNumber", alpha, "City").toString(), "");
  EXPECT_EQ(c->txt[1]->text(), "Bravo");
  EXPECT_FALSE(c->mech->IsChanged());
}

// Opens the database file on a second connection of its own, runs one statement and closes, so the
// change reaches the file outside the application's connection.
void RawSql(const char* sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(gDbFile.toUtf8().constData(), &raw), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
}

TEST_F(EditMechTest, ASaveThatFailsAtThePromptStopsTheMoveAndKeepsTheEdits) {
  ThreeCompanies();
  Company* c = OpenCompany();
  // A rule set on the file from outside refuses every change to a company.
  RawSql("CREATE TRIGGER refuse BEFORE UPDATE ON Company BEGIN SELECT RAISE(ABORT, 'refused'); END");
  c->txt[5]->setText("Unsaved city");
  dialogs.Answer(vbYes);  // save?
  dialogs.Answer(vbOK);   // the failure, reported
  c->MoveNext();
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].text, kCompanyPrompt);
  // The second request is the report of the failed save, shown with OK and Cancel.
  EXPECT_EQ(dialogs.requests[1].buttons, vbOKCancel);
  EXPECT_EQ(Current(), alpha);
  EXPECT_EQ(c->txt[5]->text(), "Unsaved city");
  EXPECT_TRUE(c->mech->IsChanged());
  // The trigger is dropped and the changed set cleared before the test ends, so nothing else meets
  // the refusal or a leftover prompt.
  RawSql("DROP TRIGGER refuse");
  c->mech->changed.clear();
}

TEST_F(EditMechTest, SavePromptResults) {
  ThreeCompanies();
  // -99 means nothing was asked, both when no window is open and when nothing is changed.
  EXPECT_EQ(AskSaveCompany(), -99);  // no window
  Company* c = OpenCompany();
  EXPECT_EQ(AskSaveCompany(), -99);  // nothing changed
  c->txt[5]->setText("Regina");
  dialogs.Answer(vbYes);
  EXPECT_EQ(AskSaveCompany(), vbYes);
  EXPECT_EQ(Stored("Company", "CompanyNumber", alpha, "City").toString(), "Regina");
  // A Yes that the province check refuses is a Cancel.
  c->comProv->setEditText("XX");
  dialogs.Answer(vbYes);
  dialogs.Answer(vbOK);
  EXPECT_EQ(AskSaveCompany(), vbCancel);
  EXPECT_EQ(dialogs.Last().text, "Please enter a valid province code.");
  EXPECT_EQ(Stored("Company", "CompanyNumber", alpha, "Prov").toString(), "ON");
  dialogs.Answer(vbCancel);
  EXPECT_EQ(AskSaveCompany(), vbCancel);
  // A Cancel keeps the edits counted as changed.
  EXPECT_TRUE(c->mech->IsChanged());
}

TEST_F(EditMechTest, NewCompanyLeftWithNoIsDeletedSilentlyAndTheMoveGoesOn) {
  ThreeCompanies();
  Company* c = OpenCompany();
  // Ctrl+N adds a fourth record at once, named "(Unnamed company)".
  QTest::keyClick(c->txt[2], Qt::Key_N, Qt::ControlModifier);
  ASSERT_EQ(CountOf("Company"), 4);
  EXPECT_EQ(c->txt[1]->text(), "(Unnamed company)");
  // Yes with no province yet counts as Cancel: nothing moves.
  dialogs.Answer(vbYes);
  dialogs.Answer(vbOK);
  c->MovePrevious();
  EXPECT_EQ(CountOf("Company"), 4);
  EXPECT_EQ(c->txt[1]->text(), "(Unnamed company)");
  dialogs.Clear();
  // No deletes it without the delete command's question; the move goes on from the record the
  // delete made current (the last, Charlie), so Previous lands on Bravo.
  dialogs.Answer(vbNo);
  c->MovePrevious();
  EXPECT_EQ(dialogs.Texts(), QStringList({kCompanyPrompt}));
  EXPECT_EQ(CountOf("Company"), 3);
  // The flag reads false again once the move is done.
  EXPECT_FALSE(gSilentDelete);
  EXPECT_EQ(Current(), bravo);
  EXPECT_EQ(c->txt[1]->text(), "Bravo");
}

// Unlike a Previous on a record that is already first, which makes no sound, this Previous starts
// from "Only" after the delete, finds no earlier record and beeps once.
TEST_F(EditMechTest, PreviousAfterTheSilentDeleteRunsOffTheBeginningAndBeeps) {
  const long only = AddCompany("Only");
  ReadCompanies();
  Company* c = OpenCompany();
  c->NewCompany();  // the new company is the last; the delete leaves "Only" current, the first
  dialogs.Answer(vbNo);
  c->MovePrevious();
  EXPECT_EQ(CountOf("Company"), 1);
  EXPECT_EQ(Current(), only);
  EXPECT_EQ(c->txt[1]->text(), "Only");
  EXPECT_EQ(dialogs.beeps, 1);
}

TEST_F(EditMechTest, EnterMovesOnLikeTabAndFieldsSelectTheirText) {
  ThreeCompanies();
  Company* c = OpenCompany();
  c->txt[2]->setText("Second line");
  c->txt[1]->setFocus(Qt::OtherFocusReason);
  EXPECT_EQ(c->txt[1]->selectedText(), "Alpha");
  QTest::keyClick(c->txt[1], Qt::Key_Return);
  EXPECT_EQ(c->focusWidget(), c->txt[2]);
  EXPECT_EQ(c->txt[2]->selectedText(), "Second line");
  QTest::keyClick(c->txt[2], Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(c->focusWidget(), c->txt[3]);
  // A click into a field selects its whole text too.
  QTest::mouseClick(c->txt[2], Qt::LeftButton, {}, QPoint(4, 4));
  QCoreApplication::processEvents();
  EXPECT_EQ(c->focusWidget(), c->txt[2]);
  EXPECT_EQ(c->txt[2]->selectedText(), "Second line");

  // A command button with the focus is pressed by Enter instead.
  EditMechanics* standIn = ChangedStandIn(EditLevel::Vehicle);
  QWidget* w = standIn->Window();
  // The button and a field after it are added before Install so that Install covers them, and the
  // field gives Enter somewhere to move the focus if it acted like Tab.
  auto* button = new QPushButton("Calc&Tax", w);
  auto* after = new QLineEdit(w);
  standIn->Install();
  Activate(w);
  int pressed = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
  button->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(button, Qt::Key_Return);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(w->focusWidget(), button);
  (void)after;
  standIn->changed.clear();
}

TEST_F(EditMechTest, ClosingAsksItsOwnPromptAndStoresThePlace) {
  ThreeCompanies();
  Company* c = OpenCompany();
  EditMechanics* vehicle = ChangedStandIn(EditLevel::Vehicle);
  SetPlacement(c, {1440, 720, 8000, 5000});
  c->txt[5]->setText("Unsaved");
  dialogs.Answer(vbCancel);
  QTest::keyClick(c->txt[5], Qt::Key_Escape);
  EXPECT_EQ(dialogs.Texts(), QStringList({kCompanyPrompt}));  // the vehicle prompt is not the Company's
  ASSERT_EQ(CompanyWindow(), c);
  EXPECT_TRUE(c->isVisible());
  // A close that was cancelled stores no placement.
  EXPECT_EQ(GetSetting(kAppTitle, "Settings", "CompanyWidth"), "");
  dialogs.Answer(vbNo);
  QTest::keyClick(c->txt[5], Qt::Key_X, Qt::AltModifier);
  EXPECT_FALSE(CompanyWindow());
  EXPECT_NEAR(GetSetting(kAppTitle, "Settings", "CompanyLeft").toDouble(), 1440, 20);
  EXPECT_NEAR(GetSetting(kAppTitle, "Settings", "CompanyWidth").toDouble(), 8000, 20);
  EXPECT_NEAR(GetSetting(kAppTitle, "Settings", "CompanyHeight").toDouble(), 5000, 20);
  vehicle->changed.clear();

  // Opened again, it comes back there; a minimised window keeps the stored place when it closes.
  c = OpenCompany();
  const Placement p = GetPlacement(c);
  EXPECT_NEAR(p.left, 1440, 20);
  EXPECT_NEAR(p.width, 8000, 20);
  // The window is minimised after being placed at 3000 by 3000, so the stored width of 8000 shows
  // that a minimised close keeps the place stored before.
  SetPlacement(c, {0, 0, 3000, 3000});
  c->showMinimized();
  c->close();
  EXPECT_NEAR(GetSetting(kAppTitle, "Settings", "CompanyWidth").toDouble(), 8000, 20);
}

TEST_F(EditMechTest, OpeningKeepsTheWindowAtLeastItsMinimumSize) {
  ThreeCompanies();
  // The stored 500 by 50 is below the minimum, so opening must grow the window to at least 1000
  // each way, with 20 allowed for rounding.
  SaveSetting(kAppTitle, "Settings", "CompanyWidth", "500");
  SaveSetting(kAppTitle, "Settings", "CompanyHeight", "50");
  Company* c = OpenCompany();
  const Placement p = GetPlacement(c);
  EXPECT_GE(p.width, 1000 - 20);
  EXPECT_GE(p.height, 1000 - 20);
}

TEST_F(EditMechTest, DeletingTheLastCompanyHidesTheOpenWindow) {
  const long only = AddCompany("Only");
  ReadCompanies();
  Company* c = OpenCompany();
  dialogs.Answer(vbYes);
  QTest::keyClick(c->txt[0], Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(dialogs.Last().text, "OK to delete company Only?");
  EXPECT_FALSE(Stored("Company", "CompanyNumber", only, "Name1").isValid());
  ASSERT_EQ(CompanyWindow(), c);  // still open
  // After the last company is deleted the window object stays but is hidden, and the main window's
  // title drops back to the plain application title.
  EXPECT_FALSE(c->isVisible());
  EXPECT_EQ(gMainScrn->windowTitle(), kAppTitle);
  // The main window's Edit shows it again, on a new company.
  mnuCompanyEdit_Click();
  EXPECT_TRUE(c->isVisible());
  EXPECT_EQ(CountOf("Company"), 1);
  EXPECT_EQ(c->txt[1]->text(), "(Unnamed company)");
}

TEST_F(EditMechTest, AWindowHiddenWithUnsavedChangesAsksNothingAboutTheDeletedRecord) {
  AddCompany("Only");
  ReadCompanies();
  Company* c = OpenCompany();
  c->txt[5]->setText("Unsaved city");
  dialogs.Answer(vbYes);
  QTest::keyClick(c->txt[0], Qt::Key_D, Qt::ControlModifier);
  ASSERT_FALSE(c->isVisible());
  dialogs.Clear();
  // The window is hidden and its record deleted, so even with the edited city nothing is asked.
  EXPECT_EQ(AskSaveCompany(), -99);
  // A new company starts at once, without a question about the one deleted.
  mnuCompanyNew_Click();
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_TRUE(c->isVisible());
  EXPECT_EQ(CountOf("Company"), 1);
  EXPECT_EQ(c->txt[1]->text(), "(Unnamed company)");
}

// The four menu items are checked before any company exists.
TEST_F(EditMechTest, MainWindowItemsAreEnabled) {
  for (QAction* a : {gMainScrn->mnuCompanyNew, gMainScrn->mnuCompanyEdit, gMainScrn->mnuCompanySelect,
                     gMainScrn->mnuEmployeeSelect})
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  ThreeCompanies();
  // The toolbar's Companies button runs the company Edit.
  for (QAction* a : gMainScrn->tbMain->actions())
    if (a->objectName() == "Companies") gMainScrn->tbMain_ButtonClick(a);
  Company* c = CompanyWindow();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->txt[1]->text(), "Alpha");
}

TEST_F(EditMechTest, EditKeepsUnsavedChanges) {
  ThreeCompanies();
  Company* c = OpenCompany();
  c->txt[5]->setText("Unsaved");
  // With the window already open, Edit neither reloads the record nor asks a question.
  mnuCompanyEdit_Click();
  EXPECT_EQ(c->txt[5]->text(), "Unsaved");
  EXPECT_TRUE(dialogs.requests.empty());
}

}  // namespace
}  // namespace kbl::test
