// The main window's delete commands and pick-list loading, on a real year file.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <sqlite3.h>

#include "calc/taxrules.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "screens/maincommands.h"
#include "shell/mainscrn.h"
#include "shell/settings.h"
#include "store/schema.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::KblTest;

// Tests the main window's company, employee and vehicle delete commands, its pick-list loading and
// its unload on a real year file. SetUp prepares provinces, constants, the main window and its
// commands, swaps the window refresh hooks for lambdas that append their names to `calls`, then
// opens the database. Add, AddCompany and Count work on the file directly through recordsets, and
// Reopen makes a chosen company current before a command runs. Most tests queue dialog answers,
// trigger a menu action, then check the recorded questions, the rows left in each table and the
// current records. TearDown closes the file, deletes the window and resets the hooks and the
// silent-delete flag.
class MainDeleteTest : public KblTest {
 protected:
  void SetUp() override {
    KblTest::SetUp();
    ProvSetup();
    SetConstants();
    ShowMainScrn();
    InstallMainCommands();
    m = gMainScrn;
    // The hooks only record their names, so tests can check which windows would be refreshed and
    // in what order.
    Chain().RefreshEmployeeForm = [this] { calls << "RefreshEmployeeForm"; };
    Chain().RefreshVehicleForm = [this] { calls << "RefreshVehicleForm"; };
    MainHooks().RefreshCompanyForm = [this] { calls << "RefreshCompanyForm"; };
    MainHooks().ConfigureEmployeeForm = [this] { calls << "ConfigureEmployeeForm"; };
    OpenDatabase();
    ASSERT_TRUE(gDatabase);
  }
  void TearDown() override {
    CloseDatabase();
    delete gMainScrn;
    gMainScrn = nullptr;
    // The hooks' lambdas capture this fixture, so they are cleared before it is destroyed.
    Chain() = {};
    MainHooks() = {};
    // gSilentDelete is global; without this reset, a test that sets it would skip the questions of
    // later tests.
    gSilentDelete = false;
    KblTest::TearDown();
  }

  long Add(const QString& table, const QVariantMap& values, const char* key) {
    RecordsetPtr rs = gDatabase->OpenRecordset(table, dbOpenDynaset);
    rs->AddNew();
    for (auto it = values.begin(); it != values.end(); ++it) rs->SetValue(it.key(), it.value());
    rs->Update();
    // Going to the last modified record lets Value read the key that Update gave the new row.
    rs->SetBookmark(rs->LastModified());
    const long n = rs->Value(QString::fromLatin1(key)).toInt();
    rs->Close();
    return n;
  }
  // A company with employees named in the list; each employee gets `vehicles` vehicles.
  long AddCompany(const QString& name, const QStringList& employees = {}, int vehicles = 0) {
    const long c = Add("Company", {{"Name1", name}, {"Prov", "ON"}}, "CompanyNumber");
    for (const QString& e : employees) {
      const long n = Add("Employee", {{"CompanyNumber", int(c)}, {"Name", e}, {"Prov", "ON"}}, "EmployeeNumber");
      // Vehicle v becomes available on the first of month 1+v of 2000 and is described as, e.g.,
      // "Brown car 1", so each vehicle is distinct.
      for (int v = 0; v < vehicles; ++v)
        Add("Vehicle",
            {{"CompanyNumber", int(c)}, {"EmployeeNumber", int(n)}, {"Description", e + " car " + QString::number(v)},
             {"DateAvailable", QDate(2000, 1 + v, 1)}},
            "VehicleNumber");
    }
    return c;
  }
  // Opens the year file again with that company current, as start-up would.
  void Reopen(long company) {
    // The saved number names the company that becomes current when the file is opened again.
    SaveSetting(kAppTitle, "CurrentCompany", "Number", QString::number(company));
    OpenDatabase();
    // Clearing `calls` drops the refreshes from reopening, so only the command's own refreshes are
    // checked.
    calls.clear();
  }
  long Count(const QString& sql) {
    RecordsetPtr rs = gDatabase->OpenRecordset(sql, dbOpenSnapshot);
    const long n = rs->RecordCount();
    rs->Close();
    return n;
  }
  QString Current(const RecordsetPtr& rs, const char* field) {
    if (!rs || rs->RecordCount() == 0 || rs->AbsolutePosition() < 0) return "<none>";
    return rs->Value(QString::fromLatin1(field)).toString();
  }

  MainScrn* m = nullptr;
  QStringList calls;
};

TEST_F(MainDeleteTest, CompanyWithOneEmployeeAsksOnceAndTakesItsRecordsAlong) {
  const long acme = AddCompany("Acme", {"Adams"}, 1);
  const long beta = AddCompany("Beta", {"Brown"}, 2);
  AddCompany("Cedar", {"Clark", "Cole"}, 1);
  Reopen(beta);
  ASSERT_EQ(m->windowTitle(), "Korbela (2000) - Beta");
  dialogs.Answer(vbYes);
  m->mnuCompanyDelete->trigger();

  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().text, "OK to delete the company Beta and all its employee records?");
  EXPECT_EQ(dialogs.Last().defaultButton, vbNo);
  EXPECT_EQ(dialogs.Last().buttons, vbYesNo);
  // Acme and Cedar remain; Beta's employee and both its vehicles go, while Acme's vehicle stays.
  EXPECT_EQ(Count("SELECT * FROM Company"), 2);
  EXPECT_EQ(Count("SELECT * FROM Employee WHERE CompanyNumber = " + QString::number(beta)), 0);
  EXPECT_EQ(Count("SELECT * FROM Vehicle WHERE CompanyNumber = " + QString::number(beta)), 0);
  EXPECT_EQ(Count("SELECT * FROM Vehicle WHERE CompanyNumber = " + QString::number(acme)), 1);
  // The next company in name order is current, with its employees shown.
  EXPECT_EQ(Current(rsCompany, "Name1"), "Cedar");
  EXPECT_EQ(m->windowTitle(), "Korbela (2000) - Cedar");
  EXPECT_EQ(Current(rsEmployee, "Name"), "Clark");
  EXPECT_EQ(m->lblEmployee->text(), "Clark");
  // Cedar has two employees, Clark and Cole.
  EXPECT_EQ(m->lblNumEmployees->text(), " 2 employees ");
  EXPECT_TRUE(calls.endsWith("RefreshCompanyForm"));
  EXPECT_TRUE(calls.contains("RefreshEmployeeForm"));
}

// The answers given to the company questions, and whether the company went.
TEST_F(MainDeleteTest, CompanyWithThreeEmployeesAsksTwice) {
  struct Case {
    std::vector<int> answers;
    bool deleted;
  };
  // No to the first question stops the delete, Yes then No stops it at the second, and only two
  // Yes answers delete.
  const Case cases[] = {{{vbNo}, false}, {{vbYes, vbNo}, false}, {{vbYes, vbYes}, true}};
  const long acme = AddCompany("Acme", {"Abel", "Adams", "Avery"}, 1);
  for (const Case& c : cases) {
    // Reopening each round makes Acme current again, with fresh sets.
    Reopen(acme);
    dialogs.Clear();
    for (int a : c.answers) dialogs.Answer(a);
    m->mnuCompanyDelete->trigger();
    ASSERT_EQ(dialogs.requests.size(), c.answers.size());
    if (c.answers.size() == 2) {
      // With three employees a second question gives their count; the one-employee company above
      // was asked only once.
      EXPECT_EQ(dialogs.requests[1].text, " 3 employee records will be permanently deleted. Are you sure?");
      EXPECT_EQ(dialogs.requests[1].title, "Delete Current Company?");
      EXPECT_EQ(dialogs.requests[1].defaultButton, vbNo);
    }
    EXPECT_EQ(Count("SELECT * FROM Company"), c.deleted ? 0 : 1);
    EXPECT_EQ(Count("SELECT * FROM Employee"), c.deleted ? 0 : 3);
    // One vehicle for each of the three employees.
    EXPECT_EQ(Count("SELECT * FROM Vehicle"), c.deleted ? 0 : 3);
  }
  // The last company gone: the title alone, no employee, and the Company window told.
  EXPECT_EQ(m->windowTitle(), "Korbela (2000)");
  EXPECT_EQ(m->lblEmployee->text(), "");
  EXPECT_EQ(m->lblNumEmployees->text(), " (No employees) ");
  EXPECT_EQ(CurrentCompanyNumber(), -9999);
  EXPECT_TRUE(calls.contains("RefreshCompanyForm"));
}

TEST_F(MainDeleteTest, DeletingTheLastCompanyInNameOrderMakesTheNewLastCurrent) {
  AddCompany("Acme");
  AddCompany("Beta");
  const long cedar = AddCompany("Cedar");
  Reopen(cedar);
  dialogs.Answer(vbYes);
  m->mnuCompanyDelete->trigger();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  // A company without employees gets the shorter question.
  EXPECT_EQ(dialogs.Last().text, "OK to delete company Cedar?");
  EXPECT_EQ(Current(rsCompany, "Name1"), "Beta");
  EXPECT_EQ(m->windowTitle(), "Korbela (2000) - Beta");
}

TEST_F(MainDeleteTest, SilentDeleteSkipsOnlyTheQuestionOfACompanyWithoutEmployees) {
  const long acme = AddCompany("Acme", {"Adams"});
  // A company with no Name1 value; with silent delete on, it goes without a question.
  const long blank = Add("Company", {{"Prov", "ON"}}, "CompanyNumber");  // never named
  gSilentDelete = true;
  Reopen(blank);
  m->mnuCompanyDelete->trigger();
  EXPECT_TRUE(dialogs.requests.empty());
  EXPECT_EQ(Count("SELECT * FROM Company"), 1);
  EXPECT_EQ(Current(rsCompany, "Name1"), "Acme");
  // With employees the question comes all the same.
  Reopen(acme);
  dialogs.Answer(vbNo);
  m->mnuCompanyDelete->trigger();
  EXPECT_EQ(dialogs.Texts(), QStringList({"OK to delete the company Acme and all its employee records?"}));
  EXPECT_EQ(Count("SELECT * FROM Company"), 1);
}

TEST_F(MainDeleteTest, NothingToDeleteGivesThePlainMessages) {
  struct Case {
    const char* what;
    // A pointer to a menu action member lets one lambda trigger each item.
    QAction* MainScrn::*item;
    const char* text;
  };
  const Case noCompany[] = {
      {"company", &MainScrn::mnuCompanyDelete, "There are no companies on file."},
      {"employee", &MainScrn::mnuEmployeeDelete, "There are no employees on file."},
      {"vehicle", &MainScrn::mnuVehicleDelete, "There are no vehicles on file."},
  };
  const Case noEmployee[] = {
      {"employee", &MainScrn::mnuEmployeeDelete, "There are no employees on file for the current company."},
      {"vehicle", &MainScrn::mnuVehicleDelete, "There are no vehicles on file for the current employee."},
  };
  // Each case expects one plain OK box titled with the program name.
  auto run = [&](const Case& c) {
    dialogs.Clear();
    dialogs.Answer(vbOK);
    (m->*c.item)->trigger();
    ASSERT_EQ(dialogs.requests.size(), 1u) << c.what;
    EXPECT_EQ(dialogs.Last().text, c.text) << c.what;
    EXPECT_EQ(dialogs.Last().icon, vbNoIcon) << c.what;
    EXPECT_EQ(dialogs.Last().buttons, vbOKOnly) << c.what;
    EXPECT_EQ(dialogs.Last().title, kAppTitle) << c.what;
  };
  for (const Case& c : noCompany) run(c);
  Reopen(AddCompany("Acme"));
  for (const Case& c : noEmployee) run(c);
  // Brown exists but has no vehicles, so only the vehicle command still finds nothing.
  Reopen(AddCompany("Beta", {"Brown"}, 0));
  run(noEmployee[1]);  // an employee without vehicles
}

TEST_F(MainDeleteTest, EmployeeDeleteTakesTheVehiclesAndMovesOn) {
  const long acme = AddCompany("Acme", {"Adams", "Baker", "Clark"}, 0);
  AddCompany("Other", {"Olsen"}, 2);
  // Baker gets two vehicles.
  RecordsetPtr emp = gDatabase->OpenRecordset("SELECT * FROM Employee WHERE Name = 'Baker'", dbOpenSnapshot);
  const long baker = emp->Value("EmployeeNumber").toInt();
  emp->Close();
  for (int v = 0; v < 2; ++v)
    Add("Vehicle", {{"CompanyNumber", int(acme)}, {"EmployeeNumber", int(baker)}, {"Description", "Van"}},
        "VehicleNumber");
  Reopen(acme);
  // In name order the employees are Adams, Baker and Clark, so one step from Adams reaches Baker;
  // the vehicle set is then reopened for Baker.
  rsEmployee->MoveNext();  // Baker
  OpenVehicleRecordset();
  calls.clear();

  dialogs.Answer(vbYes);
  m->mnuEmployeeDelete->trigger();
  EXPECT_EQ(dialogs.Texts(), QStringList({"OK to delete the current employee and associated vehicles?"}));
  EXPECT_EQ(dialogs.Last().defaultButton, vbNo);
  EXPECT_EQ(Count("SELECT * FROM Employee WHERE CompanyNumber = " + QString::number(acme)), 2);
  EXPECT_EQ(Count("SELECT * FROM Vehicle WHERE EmployeeNumber = " + QString::number(baker)), 0);
  // Olsen's two vehicles stay.
  EXPECT_EQ(Count("SELECT * FROM Vehicle"), 2);  // Olsen's stay
  EXPECT_EQ(Current(rsEmployee, "Name"), "Clark");
  EXPECT_EQ(m->lblEmployee->text(), "Clark");
  EXPECT_EQ(m->lblNumEmployees->text(), " 2 employees ");
  EXPECT_TRUE(calls.endsWith("RefreshEmployeeForm"));

  // The last in name order, without vehicles: the plain question, then the new last is current.
  dialogs.Clear();
  dialogs.Answer(vbYes);
  m->mnuEmployeeDelete->trigger();
  EXPECT_EQ(dialogs.Texts(), QStringList({"OK to delete the current employee?"}));
  EXPECT_EQ(Current(rsEmployee, "Name"), "Adams");
  EXPECT_EQ(m->lblNumEmployees->text(), " 1 employee ");

  // No keeps the employee.
  dialogs.Clear();
  dialogs.Answer(vbNo);
  m->mnuEmployeeDelete->trigger();
  EXPECT_EQ(Current(rsEmployee, "Name"), "Adams");
  EXPECT_EQ(Count("SELECT * FROM Employee WHERE CompanyNumber = " + QString::number(acme)), 1);
}

TEST_F(MainDeleteTest, VehicleDeleteRefreshesTheVehicleAndEmployeeWindows) {
  const long acme = AddCompany("Acme", {"Adams"}, 3);
  Reopen(acme);
  ASSERT_EQ(rsVehicle->RecordCount(), 3);
  const QString first = Current(rsVehicle, "Description");
  dialogs.Answer(vbYes);
  m->mnuVehicleDelete->trigger();
  EXPECT_EQ(dialogs.Texts(), QStringList({"OK to delete the current vehicle?"}));
  EXPECT_EQ(dialogs.Last().defaultButton, vbNo);
  EXPECT_EQ(Count("SELECT * FROM Vehicle"), 2);
  EXPECT_EQ(rsVehicle->RecordCount(), 2);
  // The description read before the delete matches no remaining row.
  EXPECT_EQ(Count("SELECT * FROM Vehicle WHERE Description = '" + first + "'"), 0);
  // The Vehicle window is refreshed once, then the Employee window reconfigured.
  EXPECT_EQ(calls, QStringList({"RefreshVehicleForm", "ConfigureEmployeeForm"}));

  // With silent delete on, the vehicle goes without a question.
  gSilentDelete = true;
  m->mnuVehicleDelete->trigger();
  EXPECT_EQ(dialogs.requests.size(), 1u);  // no new question
  EXPECT_EQ(rsVehicle->RecordCount(), 1);
}

TEST_F(MainDeleteTest, AFailingDeleteIsReportedAndLeavesTheRecordsInPlace) {
  const long acme = AddCompany("Acme", {"Adams", "Baker"}, 1);
  // The employee statement fails after the vehicle statement has run.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(gDbFile.toUtf8().constData(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "CREATE TRIGGER KeepEmployees BEFORE DELETE ON Employee BEGIN SELECT RAISE(ABORT, 'kept'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(raw);
  Reopen(acme);
  dialogs.Answer(vbYes);
  dialogs.Answer(vbYes);
  // The third answer closes the error box, whose title names the failing handler.
  dialogs.Answer(vbOK);  // the error box
  m->mnuCompanyDelete->trigger();
  ASSERT_EQ(dialogs.requests.size(), 3u);
  EXPECT_EQ(dialogs.Last().title, "MainScrn.mnuCompanyDelete_Click");
  EXPECT_EQ(Count("SELECT * FROM Company"), 1);
  EXPECT_EQ(Count("SELECT * FROM Employee"), 2);
  // Both vehicles are still there even though the vehicle statement ran before the failure, so the
  // whole delete was undone.
  EXPECT_EQ(Count("SELECT * FROM Vehicle"), 2);
  EXPECT_EQ(m->windowTitle(), "Korbela (2000) - Acme");
}

TEST_F(MainDeleteTest, PickListsAreFilledFromCopiesOfTheSets) {
  const long acme = AddCompany("Acme", {"Adams", "Baker"});
  const long beta = AddCompany("Beta");
  Reopen(beta);
  QListWidget list;
  // Acme comes first in the list while Beta stays current, since the list is filled from a copy;
  // each item's UserRole holds the company number.
  LoadCompanies(&list);
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.item(0)->text(), "Acme");
  EXPECT_EQ(list.item(0)->data(Qt::UserRole).toInt(), acme);
  EXPECT_EQ(list.item(1)->text(), "Beta");
  EXPECT_EQ(Current(rsCompany, "Name1"), "Beta");  // the current company did not move

  Reopen(acme);
  // Baker is made current so the check below shows that loading the list did not move the employee
  // set.
  rsEmployee->MoveLast();
  LoadEmployees(&list);
  QStringList names;
  for (int i = 0; i < list.count(); ++i) names << list.item(i)->text();
  EXPECT_EQ(names, QStringList({"Adams", "Baker"}));
  EXPECT_GT(list.item(0)->data(Qt::UserRole).toInt(), 0);
  EXPECT_EQ(Current(rsEmployee, "Name"), "Baker");
}

TEST_F(MainDeleteTest, UnloadRemembersTheCurrentCompany) {
  AddCompany("Acme");
  const long beta = AddCompany("Beta");
  Reopen(beta);
  // The setting is cleared first, so reading Beta's number back shows that unload wrote it.
  SaveSetting(kAppTitle, "CurrentCompany", "Number", "0");
  // EndsProgram runs the unload, which ends the program, and reports whether it did.
  EXPECT_TRUE(test::EndsProgram([&] { m->MDIForm_Unload(); }));
  EXPECT_EQ(GetSetting(kAppTitle, "CurrentCompany", "Number"), QString::number(beta));
}

}  // namespace
}  // namespace kbl
