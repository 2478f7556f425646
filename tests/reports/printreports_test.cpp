// The report selection window on a real year database: saved choices, enabled states, the notices
// when there is nothing to print from, and the selection it hands to the record selection.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "../screens/screenfixture.h"
#include "calc/reportfigures.h"
#include "reports/printreports.h"
#include "shell/identity.h"
#include "shell/settings.h"

namespace kbl::test {
namespace {

// Fixture for the report selection window; each test builds its own company and settings, and
// opens the window through Start as the application does.
class PrintReportsTest : public ScreenTest {
 protected:
  // Closes any window still open, then runs pending deferred deletions so a window scheduled for
  // deletion on close is destroyed before ScreenTest::TearDown runs.
  void TearDown() override {
    if (PrintReports* w = PrintReportsWindow()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ScreenTest::TearDown();
  }
  // Writes the value as text under the application's Settings section, where the window reads its
  // saved choices.
  static void Set(const char* key, const char* value) {
    SaveSetting(kAppTitle, "Settings", QLatin1String(key), QLatin1String(value));
  }
  // A key that was never written reads back as "(none)", so tests can tell an absent setting from
  // a saved empty or zero one.
  static QString Saved(const char* key) { return GetSetting(kAppTitle, "Settings", QLatin1String(key), "(none)"); }
  // A company with an employee in each province given, each with a car of 2000; the first current.
  long Company(const QStringList& provinces) {
    // One employee per province; a car costing 20000 and available all 366 days of 2000 gives each
    // employee a vehicle, so the company has something to report on.
    const long co = AddCompany("Acme");
    for (const QString& p : provinces) {
      const long e = Person(co, "Person " + p, p);
      Put("Vehicle", "VehicleNumber",
          {{"CompanyNumber", int(co)}, {"EmployeeNumber", int(e)}, {"Description", "Car " + p},
           {"DateAvailable", QDate(2000, 1, 1)}, {"CostType", "C"}, {"Cost", 20000}, {"DaysAvailableCur", 366}});
    }
    // Reloads the companies so the window sees the rows just added.
    ReadCompanies();
    return co;
  }
  // Kind 1, 2 or 3 picks the company, employee detail or data entry form window. Form_Activate is
  // called by hand to load the saved choices. The result is null when Start opened no window.
  static PrintReports* Open(int kind) {
    Start(static_cast<int16_t>(kind));
    PrintReports* w = PrintReportsWindow();
    if (w) w->Form_Activate();
    return w;
  }
  // Gives the index of the one checked option in the group, or -1 when none is checked. A second
  // checked option makes the result -2. For example, {10, 11, 12} with only 11 checked gives 11.
  static int Checked(PrintReports* w, std::initializer_list<int> group) {
    int found = -1;
    for (int i : group)
      if (w->opt[i]->isChecked()) found = found < 0 ? i : -2;
    return found;
  }
};

// Settings are applied in listed order, so a later True in the same group overrides an earlier
// one.
TEST_F(PrintReportsTest, SavedChoicesComeBackTheLastChosenOptionWinning) {
  Company({"ON", "QC"});
  struct Case {
    const char* name;
    int kind;
    std::vector<std::pair<const char*, const char*>> saved;
    // Option indices as the cases use them: 10 both, 11 federal only, 12 Quebec only; 2 name, 5
    // department, 13 cost.
    int quebec, sort;  // the option chosen in each group (-1 none)
    bool curr, plan;
  };
  const Case cases[] = {
      {"defaults", 2, {}, 10, 2, true, false},
      {"Quebec only after both", 2, {{"ReportQueBoth", "True"}, {"ReportQueQueOnly", "True"}}, 12, 2, true, false},
      {"federal only is restored last", 2,
       {{"ReportQueBoth", "False"}, {"ReportQueQueOnly", "True"}, {"ReportQueFedOnly", "True"}}, 11, 2, true, false},
      {"the data entry form is always federal", 3, {{"ReportQueQueOnly", "True"}, {"ReportQueBoth", "False"}}, 11, 2,
       true, false},
      {"both years saved: the planning year stays", 2, {{"ReportYearCurr", "1"}, {"ReportYearPlan", "1"}}, 10, 2, false,
       true},
      {"neither year", 2, {{"ReportYearCurr", "0"}}, 10, 2, false, false},
      {"department sort after name", 2, {{"ReportSortName", "True"}, {"ReportSortDept", "True"}}, 10, 5, true, false},
      {"cost sort alone", 2, {{"ReportSortName", "False"}, {"ReportSortCost", "True"}}, 10, 13, true, false},
  };
  // The entire company, which has a Quebec employee: the Quebec options are open.
  Set("ReportEmpAll", "True");
  // Each case starts from cleared group keys, so no earlier case's saved choice leaks into the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* key : {"ReportQueBoth", "ReportQueQueOnly", "ReportQueFedOnly", "ReportYearCurr", "ReportYearPlan",
                            "ReportSortName", "ReportSortDept", "ReportSortCost"})
      DeleteSetting(kAppTitle, "Settings", QLatin1String(key));
    for (const auto& [key, value] : c.saved) Set(key, value);
    PrintReports* w = Open(c.kind);
    ASSERT_TRUE(w);
    // Quebec group: with ReportQueFedOnly saved last, 11 wins even though QueOnly is also True.
    EXPECT_EQ(Checked(w, {10, 11, 12}), c.quebec);
    EXPECT_EQ(Checked(w, {2, 3, 4, 5, 13}), c.sort);
    EXPECT_EQ(w->chkYear[0]->isChecked(), c.curr);
    EXPECT_EQ(w->chkYear[1]->isChecked(), c.plan);
    w->close();
  }
}

// Changes every group, reads Choices() while the window is open, then checks the settings written
// on close and restored on the next opening.
TEST_F(PrintReportsTest, ChoicesAreSavedOnClosingAndHandedToTheSelection) {
  Company({"ON", "QC"});
  PrintReports* w = Open(2);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle(), "Print Employee Detail Report");
  EXPECT_EQ(w->chkYear[0]->text(), "Current year (2000)");
  EXPECT_EQ(w->chkYear[1]->text(), "Planning year (2001)");
  EXPECT_EQ(w->chkBlankForm->text(), "Print election forms");
  EXPECT_TRUE(w->fraReports->isHidden());
  w->opt[1]->setChecked(true);
  w->opt[9]->setChecked(true);
  // A quote and a keyword go into the department text to see how they pass through to the record
  // selection.
  QTest::keyClicks(w->txt[0], "x' or");  // typed letters become capitals
  EXPECT_EQ(w->txt[0]->text(), "X' OR");
  w->opt[4]->setChecked(true);
  w->chkCombined->setChecked(true);
  w->chkYear[1]->setChecked(true);
  EXPECT_FALSE(w->chkYear[0]->isChecked());  // the years exclude each other
  // Unchecking the planning year does not turn the current year back on.
  w->chkYear[1]->setChecked(false);          // and both may be unchecked
  EXPECT_FALSE(w->chkYear[0]->isChecked());
  w->chkYear[0]->setChecked(true);

  // Taken before closing, because closing saves settings and may delete the window.
  const ReportChoices c = w->Choices();
  EXPECT_EQ(c.iReport, 2);
  EXPECT_FALSE(c.currentEmployee);
  EXPECT_TRUE(c.deptEnter);
  EXPECT_EQ(c.dept, "X' OR");
  EXPECT_EQ(c.sort, ReportChoices::SortProv);
  EXPECT_TRUE(c.combined);
  // No employee is in department "X' OR", so zero records shows the text was matched as a
  // department name rather than selecting everyone.
  RecordsetPtr rs = SelectRecords(c);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->RecordCount(), 0);

  w->close();
  const std::pair<const char*, const char*> expected[] = {
      {"ReportEmpAll", "True"},     {"ReportDeptAll", "False"}, {"ReportDeptEntered", "X' OR"},
      {"ReportSortProv", "True"},   {"ReportSortName", "False"}, {"Combined", "1"},
      {"ReportYearCurr", "1"},      {"ReportYearPlan", "0"},     {"ReportProvAll", "True"},
      {"ReportQueBoth", "True"},    {"Report0", "(none)"}};
  // The key is streamed so a failure names which setting differed. Report0 stays "(none)" because
  // the detail report does not save company report choices.
  for (const auto& [key, value] : expected) EXPECT_EQ(Saved(key), value) << key;

  // The same window opened again shows them.
  w = Open(2);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->opt[1]->isChecked());
  EXPECT_TRUE(w->opt[9]->isChecked());
  EXPECT_EQ(w->txt[0]->text(), "X' OR");
  EXPECT_TRUE(w->txt[0]->isEnabled());
  // The department option restored from settings leaves the province box disabled while the text
  // box is enabled.
  EXPECT_FALSE(w->comProv->isEnabled());
  EXPECT_TRUE(w->opt[4]->isChecked());
  EXPECT_TRUE(w->chkCombined->isChecked());
}

// The company has only an Ontario employee at first, so the Quebec choices start closed and open
// up once a Quebec employee is added.
TEST_F(PrintReportsTest, QuebecChoicesFollowTheEmployeesOfQuebec) {
  Company({"ON"});
  // The Quebec report was saved as chosen, yet it is disabled and unchecked without a Quebec
  // employee, and closing saves it as "0".
  Set("Report4", "1");
  Set("Report0", "1");
  PrintReports* w = Open(1);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->windowTitle(), "Print Company Summary Reports");
  EXPECT_EQ(w->fraEmployees->title(), "Selected Company");
  EXPECT_EQ(w->lblCompanyName->text(), "Acme");
  EXPECT_TRUE(w->opt[0]->isHidden());
  EXPECT_TRUE(w->chkBlankForm->isHidden());
  EXPECT_TRUE(w->chkReports[0]->isChecked());
  EXPECT_FALSE(w->chkReports[4]->isEnabled());
  EXPECT_FALSE(w->chkReports[4]->isChecked());
  w->close();
  EXPECT_EQ(Saved("Report4"), "0");
  EXPECT_EQ(Saved("Report0"), "1");

  // The detail report for the current employee, not of Quebec: Quebec only gives way to federal only.
  Set("ReportQueBoth", "False");
  Set("ReportQueQueOnly", "True");
  w = Open(2);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->opt[0]->isChecked());
  EXPECT_EQ(w->opt[0]->text(), "Person ON");
  EXPECT_FALSE(w->fraQuebec->isEnabled());
  // Quebec only (12) was saved, but with no Quebec employee the federal only option (11) is chosen
  // instead.
  EXPECT_TRUE(w->opt[11]->isChecked());
  // The current employee alone: no sort, province or department to choose.
  for (QWidget* g : {static_cast<QWidget*>(w->fraSort), static_cast<QWidget*>(w->fraProvinces),
                     static_cast<QWidget*>(w->fraDepartments), static_cast<QWidget*>(w->opt[13])})
    EXPECT_FALSE(g->isEnabled());
  // Switching from the current employee to the entire company opens the sort choices again.
  w->opt[1]->setChecked(true);
  EXPECT_TRUE(w->fraSort->isEnabled());
  EXPECT_TRUE(w->opt[13]->isEnabled());
  w->close();

  // A Quebec employee in the company enables both.
  const long co = CurrentCompanyNumber();
  // ReadCompanies is needed again so the window sees the new Quebec employee.
  Person(co, "Quebecer", "QC");
  ReadCompanies();
  w = Open(1);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->chkReports[4]->isEnabled());
  w->close();
  w = Open(2);
  ASSERT_TRUE(w);
  // The entire company choice made before the last close is restored.
  EXPECT_TRUE(w->opt[1]->isChecked());
  EXPECT_TRUE(w->fraQuebec->isEnabled());
}

TEST_F(PrintReportsTest, NothingToPrintFromClosesTheWindowWithANotice) {
  // The answer is queued before the notice appears; Open returns only after it is dismissed.
  dialogs.Answer(vbOK);
  PrintReports* w = Open(1);
  EXPECT_EQ(dialogs.Texts(), QStringList({"To print reports, first create a company with employees and vehicles."}));
  EXPECT_EQ(dialogs.Last().title, "Print Reports");
  // The window may be null or only hidden; either way it must not stay on screen.
  EXPECT_TRUE(!w || !w->isVisible());
  dialogs.Clear();

  // A company with no employees gives a different notice from no company at all.
  AddCompany("Empty");
  ReadCompanies();
  dialogs.Answer(vbOK);
  w = Open(3);
  EXPECT_EQ(dialogs.Texts(), QStringList({"To print a report, add an employee to the current company or select a "
                                          "different company."}));
  EXPECT_TRUE(!w || !w->isVisible());
}

TEST_F(PrintReportsTest, AnotherOpeningBringsTheOpenWindowForward) {
  Company({"ON"});
  PrintReports* w = Open(1);
  ASSERT_TRUE(w);
  dialogs.Answer(vbOK);
  // A second Start while a window is open only shows a notice; the window keeps its first kind
  // (1).
  Start(2);
  EXPECT_EQ(dialogs.Texts(), QStringList({"Close current report selection window before starting another report."}));
  EXPECT_EQ(PrintReportsWindow(), w);
  EXPECT_EQ(w->iReport, 1);
}

TEST_F(PrintReportsTest, TheProvinceBoxKeepsTheFocusUntilItHoldsAProvince) {
  Company({"ON"});
  Set("ReportEmpAll", "True");
  Set("ReportProvAll", "False");
  PrintReports* w = Open(2);
  ASSERT_TRUE(w);
  // The window must be active for setFocus to move the keyboard focus.
  Activate(w);
  ASSERT_TRUE(w->comProv->isEnabled());
  w->comProv->setFocus(Qt::OtherFocusReason);
  w->comProv->lineEdit()->clear();
  QTest::keyClicks(w->comProv->lineEdit(), "zz");
  // Typed letters become capitals, as in the department box.
  EXPECT_EQ(w->comProv->currentText(), "ZZ");
  w->txt[0]->setEnabled(true);
  w->opt[2]->setFocus(Qt::OtherFocusReason);
  // "ZZ" is not a province, so moving the focus away leaves it in the box (or its line edit), and
  // no dialog is shown.
  EXPECT_TRUE(w->comProv->hasFocus() || w->comProv->lineEdit()->hasFocus());
  EXPECT_TRUE(dialogs.requests.empty());
  w->comProv->lineEdit()->clear();
  QTest::keyClicks(w->comProv->lineEdit(), "qc");
  // Enter moves on as Tab does.
  QTest::keyClick(w->comProv->lineEdit(), Qt::Key_Return);
  EXPECT_FALSE(w->comProv->hasFocus() || w->comProv->lineEdit()->hasFocus());
  // Once the box holds a province, Return moves the focus on, and Choices() carries the province.
  EXPECT_EQ(w->Choices().prov, "QC");
}

}  // namespace
}  // namespace kbl::test
