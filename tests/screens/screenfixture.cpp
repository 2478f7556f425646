/*
 * Builds a test fixture on a real year database and the main window, with helpers that write
 * records straight into the tables and read stored values back without going through any window.
 * SetUp prepares the program and opens the database before each test. TearDown closes the edit
 * windows and deletes their objects before the database is closed. Every record helper goes
 * through one routine that inserts a row and returns the key the database gave it. ReadCompanies
 * must follow any additions for the shared company and employee recordsets to see them.
 * ChangedStandIn gives tests an edit window whose save prompt and saves can be counted without a
 * real screen.
 */
#include "screenfixture.h"

#include <QApplication>
#include <QCoreApplication>

#include "calc/taxrules.h"
#include "screens/company.h"
#include "screens/screens.h"
#include "shell/mainscrn.h"

namespace kbl::test {

// The steps run in this order, and the database opens only after the screens are installed. The
// ASSERT stops the test if no database resulted.
void ScreenTest::SetUp() {
  KblTest::SetUp();
  ProvSetup();
  SetConstants();
  ShowMainScrn();
  InstallScreens();
  OpenDatabase();
  ASSERT_TRUE(gDatabase);
}

void ScreenTest::TearDown() {
  CloseEditWindowsSilently();
  // Windows closed above are deleted later by the event loop. Running those deletions now lets
  // them happen while the database is still open.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  CloseDatabase();
  KblTest::TearDown();
}

namespace {

long Add(const QString& table, const QString& keyField, const std::vector<std::pair<QString, QVariant>>& values) {
  // The whole table is opened as a dynaset so that a row can be appended to it.
  RecordsetPtr rs = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM ") + table, dbOpenDynaset);
  rs->AddNew();
  // Fields are set in the vector's order, so a field listed twice is stored with its later value.
  for (const auto& [field, value] : values) rs->SetValue(field, value);
  rs->Update();
  // After Update the recordset moves to the row just added, so the key the database assigned can
  // be read back.
  rs->SetBookmark(rs->LastModified());
  return rs->Value(keyField).toLongLong();
}

}  // namespace

long ScreenTest::AddCompany(const QString& name, bool dealership, double aveCostCurr, const QString& prov) {
  return Add(QStringLiteral("Company"), QStringLiteral("CompanyNumber"),
             {{QStringLiteral("Name1"), name},
              {QStringLiteral("Dealership"), dealership},
              {QStringLiteral("AveCostCurr"), aveCostCurr},
              {QStringLiteral("Prov"), prov},
              {QStringLiteral("PayPeriods"), 26}});
}

long ScreenTest::AddEmployee(long company, const QString& name, bool salesperson) {
  return Add(QStringLiteral("Employee"), QStringLiteral("EmployeeNumber"),
             {{QStringLiteral("CompanyNumber"), static_cast<int>(company)},
              {QStringLiteral("Name"), name},
              {QStringLiteral("Prov"), QStringLiteral("ON")},
              {QStringLiteral("Salesperson"), salesperson}});
}

long ScreenTest::AddVehicle(long company, long employee, const QString& description, double cost) {
  return Add(QStringLiteral("Vehicle"), QStringLiteral("VehicleNumber"),
             {{QStringLiteral("CompanyNumber"), static_cast<int>(company)},
              {QStringLiteral("EmployeeNumber"), static_cast<int>(employee)},
              {QStringLiteral("Description"), description},
              {QStringLiteral("CostType"), QStringLiteral("C")},
              {QStringLiteral("Cost"), cost},
              {QStringLiteral("DateAvailable"), QDate(2000, 1, 1)}});
}

void ScreenTest::ReadCompanies() {
  // The first company by the query becomes current when there is one; with no companies the
  // recordset is left as opened.
  rsCompany = gDatabase->OpenRecordset(gCompanySQL, dbOpenDynaset, dbSeeChanges);
  if (rsCompany->RecordCount() > 0) rsCompany->MoveFirst();
  // The employees are reopened for the company just made current.
  OpenEmployeeRecordset();
}

QVariant ScreenTest::Stored(const QString& table, const QString& keyField, long key, const QString& field) {
  RecordsetPtr rs = gDatabase->OpenRecordset(
      QStringLiteral("SELECT * FROM %1 WHERE %2 = %3").arg(table, keyField).arg(key), dbOpenSnapshot);
  // A missing record gives an invalid QVariant instead of a field value.
  if (rs->RecordCount() == 0) return QVariant();
  rs->MoveFirst();
  return rs->Value(field);
}

long ScreenTest::CountOf(const QString& table) {
  RecordsetPtr rs = gDatabase->OpenRecordset(QStringLiteral("SELECT * FROM ") + table, dbOpenSnapshot);
  return rs->RecordCount();
}

Company* ScreenTest::OpenCompany() {
  mnuCompanyEdit_Click();
  Company* c = CompanyWindow();
  if (c) Activate(c);
  return c;
}

void ScreenTest::Activate(QWidget* w) {
  w->show();
  QApplication::setActiveWindow(w);
}

EditMechanics* ScreenTest::ChangedStandIn(EditLevel level, int* saved) {
  // The window has no parent, and the mechanics are built on it with no fields.
  auto* w = new QWidget(nullptr, Qt::Window);
  EditOps ops;
  ops.LoadFields = [] { return true; };
  ops.EditsOK = [] { return true; };
  auto* m = new EditMechanics(w, level, {});
  m->ops = ops;
  m->ops.Update = [m, saved] {
    if (saved) ++*saved;
    m->changed.clear();
  };
  // Any non-empty changed text marks unsaved changes, so closing or switching records will prompt.
  m->changed = QStringLiteral("X");
  return m;
}

long ScreenTest::Put(const QString& table, const QString& keyField, const Values& values) {
  return Add(table, keyField, values);
}

long ScreenTest::Person(long company, const QString& name, const QString& prov, const Values& more) {
  Values v = {{"CompanyNumber", static_cast<int>(company)}, {"Name", name}, {"Prov", prov}, {"PayPeriods", 26}};
  // The defaults come first, so a field repeated in `more` is set again afterwards and keeps the
  // later value.
  v.insert(v.end(), more.begin(), more.end());
  return Put("Employee", "EmployeeNumber", v);
}

}  // namespace kbl::test
