// Opening the year's file, the structure upgrade and the record chain, on real files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCryptographicHash>

#include "calc/taxrules.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/settings.h"
#include "storetest.h"

namespace kbl {
namespace {

using namespace test;

class SchemaTest : public StoreTest {
 protected:
  // Runs the base set-up first, then names this year's and last year's files and replaces the
  // chain's display hooks, so any opening in a test body calls these hooks instead of a form.
  void SetUp() override {
    StoreTest::SetUp();
    // The year's file; the messages checked below quote its file name, Kbl2000.mdb.
    file = DirFile("Kbl2000.mdb");
    prev = DirFile("Kbl1999.mdb");
    // Records its own name in calls and builds caption: the title alone when there is no company
    // recordset or it holds no record, otherwise the title, " - " and the current company's Name1.
    // With Zeta current that gives kAppTitle + " - Zeta".
    Chain().ShowCurrentCompanyName = [this] {
      calls << "ShowCurrentCompanyName";
      caption = rsCompany && rsCompany->RecordCount() > 0
                    ? kAppTitle + " - " + rsCompany->Value("Name1").toString()
                    : kAppTitle;
    };
    // The other four hooks only log their names, so a test can check which parts of the chain ran
    // and in what order.
    Chain().RefreshEmployeeForm = [this] { calls << "RefreshEmployeeForm"; };
    Chain().ShowCurrentEmployeeName = [this] { calls << "ShowCurrentEmployeeName"; };
    Chain().ShowVehicleList = [this] { calls << "ShowVehicleList"; };
    Chain().RefreshVehicleForm = [this] { calls << "RefreshVehicleForm"; };
  }

  // A file with the given tables, closed again.
  DatabasePtr Raw(const QString& path) { return CreateDatabase(path); }

  // caption keeps the last caption the company hook built; calls keeps hook names in call order
  // until a test clears it.
  QString file, prev, caption;
  QStringList calls;
};

// On a first start with no file, opening creates it with exactly the three listed tables, leaves
// every recordset empty, runs the whole chain once and shows no dialog; a second start must not
// change a single byte.
TEST_F(SchemaTest, FirstStartCreatesTheThreeTablesAndNoCompanyIsCurrent) {
  OpenDatabase();
  ASSERT_TRUE(gDatabase && gDatabase->IsOpen());
  EXPECT_TRUE(QFileInfo::exists(file));
  EXPECT_EQ(TableNames(gDatabase), QStringList({"Company", "Employee", "Vehicle"}));
  // Each table is checked against its listed field definitions, not only by name.
  for (const QString& t : gTableNames) ExpectListedStructure(gDatabase, t);
  // The key must carry exactly the auto-increment attribute, with no other attribute bits set.
  EXPECT_EQ(gDatabase->TableDefItem("Vehicle").Field("VehicleNumber").Attributes, dbAutoIncrField);
  EXPECT_EQ(gCompanySQL, "SELECT * FROM Company ORDER BY Name1");
  EXPECT_EQ(rsCompany->RecordCount(), 0);
  EXPECT_EQ(rsEmployee->RecordCount(), 0);
  EXPECT_EQ(rsVehicle->RecordCount(), 0);
  EXPECT_EQ(caption, kAppTitle);
  // The chain runs from company to employee to vehicle, each level showing its name or list before
  // the next level refreshes.
  EXPECT_EQ(calls, QStringList({"ShowCurrentCompanyName", "RefreshEmployeeForm", "ShowCurrentEmployeeName",
                                "ShowVehicleList", "RefreshVehicleForm"}));
  EXPECT_TRUE(dialogs.requests.empty());

  // A second start finds everything current and changes nothing.
  CloseDatabase();
  // The whole file is kept in memory, so byte equality after reopening shows that the structure
  // check wrote nothing when every table was already current.
  const QByteArray before = Bytes(file);
  OpenDatabase();
  EXPECT_EQ(Bytes(file), before);
}

// A remembered company number that names a record makes that company current; any number with no
// record falls back to the first company in Name1 order.
TEST_F(SchemaTest, TheRememberedCompanyIsCurrentAndAStaleOneGivesTheFirstByName) {
  NewYearFile(file);
  // Add returns the new record's key, so Zeta, added first, gets the lower number.
  const long zeta = Add(gDatabase, "Company", {{"Name1", "Zeta"}});
  const long alpha = Add(gDatabase, "Company", {{"Name1", "alpha"}});
  const long bob = Add(gDatabase, "Employee", {{"CompanyNumber", int(zeta)}, {"Name", "Bob"}});
  Add(gDatabase, "Employee", {{"CompanyNumber", int(zeta)}, {"Name", "al"}});
  Add(gDatabase, "Employee", {{"CompanyNumber", int(alpha)}, {"Name", "Other"}});
  CloseDatabase();

  // Each case pairs the stored setting with the company expected to be current; 999 names no
  // record, and 0 and -3 are not keys either.
  struct Case {
    QString stored;
    QString company;
  } cases[] = {{QString::number(zeta), "Zeta"}, {"999", "alpha"}, {"0", "alpha"}, {"-3", "alpha"}};
  for (const Case& c : cases) {
    // The remembered number is saved before each opening, because opening reads it to choose the
    // current company.
    SaveSetting(kAppTitle, "CurrentCompany", "Number", c.stored);
    OpenDatabase();
    // In byte order "Zeta" would come before "alpha", since upper-case letters sort first;
    // expecting "alpha" for the stale numbers shows that the Name1 order ignores letter case.
    EXPECT_EQ(rsCompany->Value("Name1").toString(), c.company) << c.stored.toStdString();
    EXPECT_EQ(caption, kAppTitle + " - " + c.company);
    CloseDatabase();
  }

  // Zeta's employees by name (case ignored), the first current; its vehicles latest first.
  SaveSetting(kAppTitle, "CurrentCompany", "Number", QString::number(zeta));
  OpenDatabase();
  // Only Zeta's two employees are selected; the one filed under alpha is left out.
  ASSERT_EQ(rsEmployee->RecordCount(), 2);
  // In byte order "Bob" would come before "al", so "al" being first shows again that letter case
  // is ignored.
  EXPECT_EQ(rsEmployee->Value("Name").toString(), "al");
  rsEmployee->MoveNext();
  // The second record is checked by key, which ties it to the Bob record added above.
  EXPECT_EQ(rsEmployee->Value("EmployeeNumber").toInt(), bob);
  // B and C share a date and A has the later one: A must come first, then B before C.
  Add(gDatabase, "Vehicle", {{"CompanyNumber", int(zeta)}, {"EmployeeNumber", int(bob)}, {"Description", "B"},
                             {"DateAvailable", QDate(2000, 1, 1)}});
  Add(gDatabase, "Vehicle", {{"CompanyNumber", int(zeta)}, {"EmployeeNumber", int(bob)}, {"Description", "A"},
                             {"DateAvailable", QDate(2000, 6, 1)}});
  Add(gDatabase, "Vehicle", {{"CompanyNumber", int(zeta)}, {"EmployeeNumber", int(bob)}, {"Description", "C"},
                             {"DateAvailable", QDate(2000, 1, 1)}});
  // Cleared so that only the hooks fired by reopening the vehicles are counted.
  calls.clear();
  // With these arguments the reopening fires ShowVehicleList only, not RefreshVehicleForm, as
  // checked below.
  OpenVehicleRecordset(QString(), false);
  QStringList order;
  for (; !rsVehicle->EOF_(); rsVehicle->MoveNext()) order << rsVehicle->Value("Description").toString();
  EXPECT_EQ(order, QStringList({"A", "B", "C"}));
  EXPECT_EQ(calls, QStringList({"ShowVehicleList"}));
}

// With no company records, the current company number is -9999, and the employee and vehicle
// selections use that number as their filter.
TEST_F(SchemaTest, WithoutCompaniesTheChainUsesTheNumberNoRecordHas) {
  NewYearFile(file);
  // Records filed under -9999 would show up if the chain did not use that number.
  Add(gDatabase, "Employee", {{"CompanyNumber", -9999}, {"Name", "Ghost"}});
  // A vehicle under company -9999 and employee -9999.
  Add(gDatabase, "Vehicle", {{"CompanyNumber", -9999}, {"EmployeeNumber", -9999}, {"Description", "Ghost car"}});
  CloseDatabase();
  OpenDatabase();
  // The number the chain fell back to when no company exists.
  EXPECT_EQ(CurrentCompanyNumber(), -9999);
  // The ghost employee is found, which shows that employees were selected with CompanyNumber
  // -9999.
  EXPECT_EQ(rsEmployee->Value("Name").toString(), "Ghost");
  EXPECT_EQ(rsVehicle->RecordCount(), 0);  // the ghost employee's own number is not -9999
}

// After an opening that failed there is no database: the chain reports it under its own names.
TEST_F(SchemaTest, WithoutADatabaseTheChainReportsInsteadOfFailing) {
  // No opening has run in this test, so there is no database; the two queued OK answers are for
  // the two reports.
  ASSERT_FALSE(gDatabase);
  dialogs.Answer(vbOK);
  dialogs.Answer(vbOK);
  // Each call reports through a dialog and returns, so the second call still runs after the first
  // one fails.
  OpenEmployeeRecordset();
  OpenVehicleRecordset();
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].title, "Company.OpenEmployeeRecordset");
  EXPECT_EQ(dialogs.requests[1].title, "Employee.OpenVehicleRecordset");
  // The report starts with the error's text and its number, 91.
  EXPECT_TRUE(dialogs.requests[0].text.startsWith("Object variable not set (91)"));
  // Neither recordset is created when there is no database.
  EXPECT_FALSE(rsEmployee);
  EXPECT_FALSE(rsVehicle);
}

// A Name1 of size 30, narrower than the listed 40, makes the table be rebuilt; the records, their
// keys and their non-text values must come through.
TEST_F(SchemaTest, ANarrowTextFieldIsWidenedAndTheRecordsKept) {
  {
    DatabasePtr db = Raw(file);
    auto company = ListedFields("Company");
    FieldNamed(company, "Name1").Size = 30;
    MakeTable(db, "Company", company);
    MakeTable(db, "Employee", ListedFields("Employee"));
    MakeTable(db, "Vehicle", ListedFields("Vehicle"));
    // The three companies get keys 1, 2 and 3; O'Hara's quote mark has to survive the rebuild's
    // copy.
    for (const char* n : {"Beta", "O'Hara", "Gamma"}) Add(db, "Company", {{"Name1", n}, {"Dealership", true}, {"AveCostCurr", 1234.5}});
    // Removes key 3, so the highest key ever used is above the highest key left.
    db->Execute("DELETE * FROM Company WHERE Name1='Gamma'");
    db->Close();
  }
  OpenDatabase();
  // Widened to the listed size.
  EXPECT_EQ(gDatabase->TableDefItem("Company").Field("Name1").Size, 40);
  ExpectListedStructure(gDatabase, "Company");
  ASSERT_EQ(rsCompany->RecordCount(), 2);
  EXPECT_EQ(rsCompany->Value("Name1").toString(), "Beta");
  // Beta keeps key 1: the rebuild carries keys over and does not renumber them.
  EXPECT_EQ(rsCompany->Value("CompanyNumber").toInt(), 1);
  EXPECT_EQ(rsCompany->Value("Dealership"), QVariant(true));
  EXPECT_EQ(rsCompany->Value("AveCostCurr").toDouble(), 1234.5);
  rsCompany->MoveNext();
  EXPECT_EQ(rsCompany->Value("Name1").toString(), "O'Hara");
  // The rebuilt table goes on numbering after the deleted company.
  EXPECT_EQ(Add(gDatabase, "Company", {{"Name1", "New"}}), 4);
  // TEMP, the table the rebuild works through, is gone once the rebuild ends.
  EXPECT_FALSE(gDatabase->TableExists("TEMP"));
  EXPECT_TRUE(dialogs.requests.empty());
}

// Opening treats a name differing only in letter case as no change, rebuilds a table with a field
// no longer listed, removes a leftover TEMP table and creates a missing table.
TEST_F(SchemaTest, StructureDifferencesThatMatterAndOnesThatDoNot) {
  {
    DatabasePtr db = Raw(file);
    auto company = ListedFields("Company");
    FieldNamed(company, "Name1").Name = "NAME1";  // letter case only
    MakeTable(db, "Company", company);
    auto vehicle = ListedFields("Vehicle");
    FieldDef colour;
    colour.Name = "Colour";
    colour.Type = dbText;
    colour.Size = 10;
    vehicle.push_back(colour);  // a field no longer listed
    MakeTable(db, "Vehicle", vehicle);
    auto temp = ListedFields("Employee");
    // A TEMP holding a record; after opening, the table list holds only the three listed tables,
    // so the leftover is dropped with its record.
    MakeTable(db, "TEMP", temp);  // left by an interrupted rebuild
    Add(db, "TEMP", {{"Name", "Leftover"}});
    Add(db, "Company", {{"NAME1", "Acme"}});
    Add(db, "Vehicle", {{"Description", "Red car"}, {"Colour", "Red"}, {"Cost", 100}});
    db->Close();
  }
  OpenDatabase();
  EXPECT_EQ(TableNames(gDatabase), QStringList({"Company", "Employee", "Vehicle"}));
  // Name1 is the fourth field; it keeps its upper-case spelling, which shows Company was not
  // rebuilt for a difference of case alone.
  EXPECT_EQ(FieldNames(gDatabase, "Company")[3], "NAME1");  // left alone
  ExpectListedStructure(gDatabase, "Vehicle");
  // Opened directly on the table so the record is seen whatever the current company and employee
  // are.
  RecordsetPtr v = gDatabase->OpenRecordset("Vehicle", dbOpenSnapshot);
  ASSERT_EQ(v->RecordCount(), 1);
  EXPECT_EQ(v->Value("Description").toString(), "Red car");
  // The rebuilt Vehicle keeps the record but not the field that is no longer listed.
  EXPECT_FALSE(v->HasField("Colour"));
  ExpectListedStructure(gDatabase, "Employee");  // the missing table, created empty
  EXPECT_EQ(gDatabase->OpenRecordset("Employee", dbOpenSnapshot)->RecordCount(), 0);
  // Reading "Name1" finds the field still spelled NAME1, so the field lookup ignores letter case.
  EXPECT_EQ(rsCompany->Value("Name1").toString(), "Acme");
}

// The indexes the structure check keeps, as sqlite_schema lists them: "index on table".
QStringList KeptIndexes(const DatabasePtr& db) {
  QStringList out;
  RecordsetPtr rs = db->OpenRecordset(
      "SELECT s.name, s.tbl_name FROM sqlite_schema AS s WHERE s.type='index' AND s.sql IS NOT NULL ORDER BY s.name",
      dbOpenSnapshot);
  for (; !rs->EOF_(); rs->MoveNext()) out << rs->Value("name").toString() + " on " + rs->Value("tbl_name").toString();
  return out;
}

// Opening adds one index per table to a file that lacks them, adds them again after they are
// dropped and restores them on a rebuilt table; record order is the same with or without the
// indexes.
TEST_F(SchemaTest, TheChainsIndexesAreKeptOnOldNewAndRebuiltTablesOutOfSightOfTheirDefinitions) {
  // One index per table, in the order KeptIndexes sorts them by name.
  const QStringList kept = {"kbl_company_name1 on Company", "kbl_employee_companynumber on Employee",
                            "kbl_vehicle_companynumber_employeenumber on Vehicle"};
  // An old file of the current structure without them, Vehicle one field short.
  QList<long> order;
  {
    DatabasePtr db = Raw(file);
    MakeTable(db, "Company", ListedFields("Company"));
    MakeTable(db, "Employee", ListedFields("Employee"));
    auto vehicle = ListedFields("Vehicle");
    // Dropping the last listed field, ActualCostPlan, makes Vehicle one field short, so opening
    // rebuilds it.
    vehicle.pop_back();
    MakeTable(db, "Vehicle", vehicle);
    const long c1 = Add(db, "Company", {{"Name1", "Acme"}});
    // "Acme" and "acme" are equal when letter case is ignored.
    const long c2 = Add(db, "Company", {{"Name1", "acme"}});
    // Equal names in one company: the set keeps them in the order they were added.
    for (const char* n : {"Lee", "Adams", "Lee", "lee", "Adams", "Lee"}) {
      // order keeps c1's employee keys in the order they were added; the interleaved c2 records
      // make those keys not consecutive.
      order << Add(db, "Employee", {{"CompanyNumber", int(c1)}, {"Name", n}});
      Add(db, "Employee", {{"CompanyNumber", int(c2)}, {"Name", n}});
    }
    // Six vehicles, one for each of c1's employees.
    for (long e : order) Add(db, "Vehicle", {{"CompanyNumber", int(c1)}, {"EmployeeNumber", int(e)}, {"Description", "Car"}});
    // The file starts with none of the three indexes.
    EXPECT_TRUE(KeptIndexes(db).isEmpty());
    db->Close();
  }
  OpenDatabase();
  EXPECT_EQ(KeptIndexes(gDatabase), kept);
  EXPECT_EQ(TableNames(gDatabase), QStringList({"Company", "Employee", "Vehicle"}));
  for (const QString& t : gTableNames) ExpectListedStructure(gDatabase, t);
  // Three table definitions: the indexes are not counted as tables and no TEMP is left.
  EXPECT_EQ(gDatabase->TableDefCount(), 3);

  // The same records in the same order with the indexes as without them.
  auto employees = [&] {
    QList<long> out;
    RecordsetPtr rs = gDatabase->OpenRecordset("SELECT * FROM Employee WHERE CompanyNumber = 1 ORDER BY Name",
                                               dbOpenDynaset, dbSeeChanges);
    for (; !rs->EOF_(); rs->MoveNext()) out << rs->Value("EmployeeNumber").toInt();
    return out;
  };
  // Companies in the order of the chain's own company query.
  auto companies = [&] {
    QList<long> out;
    RecordsetPtr rs = gDatabase->OpenRecordset(gCompanySQL, dbOpenDynaset, dbSeeChanges);
    for (; !rs->EOF_(); rs->MoveNext()) out << rs->Value("CompanyNumber").toInt();
    return out;
  };
  const QList<long> withEmployees = employees(), withCompanies = companies();
  // Names sorted with case ignored and equal names in the order they were added: Adams (1), Adams
  // (4), then Lee (0), Lee (2), lee (3), Lee (5).
  EXPECT_EQ(withEmployees, QList<long>({order[1], order[4], order[0], order[2], order[3], order[5]}));
  // The current employee owns exactly one car.
  EXPECT_EQ(rsVehicle->RecordCount(), 1);
  CloseDatabase();
  {
    // Opens the file directly rather than through the start-up routine, so the indexes can be
    // dropped without being made again.
    DatabasePtr db = kbl::OpenDatabase(file, false);
    // section takes the index name, the text before the first space of "name on table".
    for (const QString& i : kept) db->Execute("DROP INDEX " + i.section(' ', 0, 0));
    EXPECT_TRUE(KeptIndexes(db).isEmpty());
    db->Close();
  }
  // A direct opening again, so the comparison runs on the file without its indexes.
  gDatabase = kbl::OpenDatabase(file, false);
  EXPECT_EQ(employees(), withEmployees);
  EXPECT_EQ(companies(), withCompanies);
  CloseDatabase();

  // The next start makes them again, and a table rebuilt gets its own back.
  OpenDatabase();
  // The next start made all three again.
  EXPECT_EQ(KeptIndexes(gDatabase), kept);
  CloseDatabase();
  {
    DatabasePtr db = kbl::OpenDatabase(file, false);
    // Removing a listed field makes the next start rebuild Vehicle.
    db->Execute("ALTER TABLE Vehicle DROP COLUMN ActualCostPlan");
    db->Close();
  }
  OpenDatabase();
  ExpectListedStructure(gDatabase, "Vehicle");
  // The rebuilt table has its index back and all six records.
  EXPECT_EQ(KeptIndexes(gDatabase), kept);
  EXPECT_EQ(gDatabase->OpenRecordset("Vehicle", dbOpenSnapshot)->RecordCount(), 6);
  EXPECT_TRUE(dialogs.requests.empty());
}

// An error that no other case handles is reported with OK and Cancel; answering OK leaves Vehicle
// as it was and lets the opening go on.
TEST_F(SchemaTest, AnyOtherErrorIsReportedAndOkLeavesTheTableAsItWas) {
  {
    DatabasePtr db = Raw(file);
    MakeTable(db, "Company", ListedFields("Company"));
    MakeTable(db, "Employee", ListedFields("Employee"));
    auto vehicle = ListedFields("Vehicle");
    vehicle.pop_back();
    MakeTable(db, "Vehicle", vehicle);
    Add(db, "Vehicle", {{"Description", "Kept"}});
    // Something else under the name the rebuild needs.
    db->Execute("CREATE VIEW TEMP AS SELECT 1 AS One");
    db->Close();
  }
  // One OK for the single report expected.
  dialogs.Answer(vbOK);
  OpenDatabase();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, "KblW.TblSetup");
  EXPECT_EQ(dialogs.Last().buttons, vbOKCancel);
  // 23 fields is the shortened Vehicle (24 listed minus one), so the rebuild did not happen.
  EXPECT_EQ(gDatabase->TableDefItem("Vehicle").FieldCount(), 23);
  EXPECT_EQ(gDatabase->OpenRecordset("Vehicle", dbOpenSnapshot)->Value("Description").toString(), "Kept");
  // The report gives the engine's own message with error number 3000.
  EXPECT_TRUE(dialogs.Last().text.startsWith("Database engine error: view \"TEMP\" already exists (3000)"));
  ASSERT_TRUE(rsCompany);  // the opening went on
}

// With the reporter's test switch on: Retry repeats the failing step, Ignore skips it; whatever is
// skipped, a rebuild that does not end with the new table in place leaves the old one whole.
TEST_F(SchemaTest, RetryRepeatsAStepAndSkippedStepsNeverCostTheTable) {
  // Remakes the same short-Vehicle file with a view in TEMP's way, so both halves start alike.
  auto make = [this] {
    QFile::remove(file);
    DatabasePtr db = Raw(file);
    MakeTable(db, "Company", ListedFields("Company"));
    MakeTable(db, "Employee", ListedFields("Employee"));
    auto vehicle = ListedFields("Vehicle");
    vehicle.pop_back();
    MakeTable(db, "Vehicle", vehicle);
    Add(db, "Vehicle", {{"Description", "Kept"}});
    db->Execute("CREATE VIEW TEMP AS SELECT 1 AS One");
    db->Close();
  };
  // Saved once, so the switch holds for both halves below.
  SaveSetting(gIniFile, "VOSTest", "ErrorMsg", "Y");
  QStringList titles;

  // Retry, after the obstacle is gone: the step runs again and the rebuild completes.
  make();
  // The view is dropped before answering Retry, so the repeated step now succeeds.
  SetDialogBackend([&](const DialogRequest& r) {
    titles << r.title;
    gDatabase->Execute("DROP VIEW TEMP");
    return DialogAnswer{vbRetry, {}};
  });
  OpenDatabase();
  // Exactly one report: after the retry, no later step failed.
  EXPECT_EQ(titles, QStringList({"KblW.TblSetup"}));
  ExpectListedStructure(gDatabase, "Vehicle");
  EXPECT_EQ(gDatabase->OpenRecordset("Vehicle", dbOpenSnapshot)->Value("Description").toString(), "Kept");
  CloseDatabase();

  // Ignore to everything: every later step fails or is skipped, the old table stays.
  make();
  titles.clear();
  // Every report is answered Ignore, so no step is ever repeated.
  SetDialogBackend([&](const DialogRequest& r) {
    titles << r.title;
    return DialogAnswer{vbIgnore, {}};
  });
  OpenDatabase();
  // At least two reports: the first failing step and at least one later step that fails after it.
  EXPECT_GE(titles.size(), 2);
  // Every report comes from TblSetup.
  EXPECT_EQ(titles.count("KblW.TblSetup"), titles.size());
  ASSERT_TRUE(gDatabase->TableExists("Vehicle"));
  // Still 23 fields and its record: the old table was never replaced.
  EXPECT_EQ(gDatabase->TableDefItem("Vehicle").FieldCount(), 23);
  EXPECT_EQ(gDatabase->OpenRecordset("Vehicle", dbOpenSnapshot)->Value("Description").toString(), "Kept");
}

// The work table is named in lower case yet created as "CVehicle" with the listed fields, and its
// VehicleNumber has no auto-increment; a name with no listed structure leaves the field list
// empty.
TEST_F(SchemaTest, TheWorkTableIsBuiltWithoutAnAutoNumber) {
  NewYearFile(file);
  TblSetup("cvehicle");
  ASSERT_TRUE(gDatabase->TableExists("CVehicle"));
  ExpectListedStructure(gDatabase, "CVehicle");
  // Masked, so only the auto-increment bit must be clear.
  EXPECT_EQ(gDatabase->TableDefItem("CVehicle").Field("VehicleNumber").Attributes & dbAutoIncrField, 0);
  TblStruct("Nothing");
  EXPECT_EQ(gFldCount, 0);
}

// A 50-letter Name1 cannot go into the listed size of 40, so the rebuild copies record by record,
// leaves that one value out and keeps the record's other fields.
TEST_F(SchemaTest, RecordsThatNoLongerFitAreCopiedOneByOne) {
  {
    DatabasePtr db = Raw(file);
    auto company = ListedFields("Company");
    FieldNamed(company, "Name1").Size = 60;
    MakeTable(db, "Company", company);
    // 50 letters: fits the old size of 60 but not the listed 40.
    Add(db, "Company", {{"Name1", QString(50, QLatin1Char('L'))}, {"City", "Laval"}});
    Add(db, "Company", {{"Name1", "Short"}, {"City", "Sherbrooke"}});
    db->Close();
  }
  OpenDatabase();
  ExpectListedStructure(gDatabase, "Company");
  ASSERT_EQ(rsCompany->RecordCount(), 2);
  EXPECT_EQ(rsCompany->Value("Name1").toString(), "");  // what no longer fits is left out
  EXPECT_EQ(rsCompany->Value("City").toString(), "Laval");
  rsCompany->MoveNext();
  EXPECT_EQ(rsCompany->Value("Name1").toString(), "Short");
  EXPECT_TRUE(dialogs.requests.empty());
}

// A full disk is a failure of the file, not of one record: the copy stops and the old table stays.
TEST_F(SchemaTest, ADiskThatFillsDuringTheCopyLeavesTheOldTableWhole) {
  {
    // Vehicle alone, one field short, so TblSetup rebuilds it.
    DatabasePtr db = Raw(file);
    auto vehicle = ListedFields("Vehicle");
    vehicle.pop_back();
    MakeTable(db, "Vehicle", vehicle);
    // The 2000 records go in inside one transaction.
    db->BeginTrans();
    RecordsetPtr rs = db->OpenRecordset("Vehicle");
    for (int i = 0; i < 2000; ++i) {
      rs->AddNew();
      rs->SetValue("Description", "Car " + QString::number(i));
      rs->Update();
    }
    rs->Close();
    db->CommitTrans();
    db->Close();
  }
  gDatabase = kbl::OpenDatabase(file, false);
  // Room for the new table and a few of its pages, not for all the records.
  const int pages = gDatabase->OpenRecordset("PRAGMA page_count", dbOpenSnapshot)->FieldValue(0).toInt();
  // Allows four more pages: enough to create the new table, not to copy 2000 records into it.
  gDatabase->Execute("PRAGMA max_page_count=" + QString::number(pages + 4));
  dialogs.Answer(vbOK);
  // Rebuilds Vehicle directly on the database opened above.
  TblSetup("Vehicle");
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().title, "KblW.TblSetup");
  // The report carries number 3035; the whole text is printed if the check fails.
  EXPECT_TRUE(dialogs.Last().text.contains("(3035)")) << dialogs.Last().text.toStdString();
  // The old table keeps its 23 fields and all 2000 records, and no TEMP is left.
  EXPECT_EQ(gDatabase->TableDefItem("Vehicle").FieldCount(), 23);
  EXPECT_EQ(gDatabase->OpenRecordset("Vehicle", dbOpenSnapshot)->RecordCount(), 2000);
  EXPECT_FALSE(gDatabase->TableExists("TEMP"));
}

// While another connection holds Vehicle open, the rebuild ends the program with a critical
// message, and the file keeps its old Vehicle and records.
TEST_F(SchemaTest, ATableOpenElsewhereEndsTheProgramWithItsMessageAndStaysWhole) {
  {
    DatabasePtr db = Raw(file);
    MakeTable(db, "Company", ListedFields("Company"));
    MakeTable(db, "Employee", ListedFields("Employee"));
    auto vehicle = ListedFields("Vehicle");
    vehicle.pop_back();
    MakeTable(db, "Vehicle", vehicle);
    for (int i = 0; i < 5; ++i) Add(db, "Vehicle", {{"Description", QString::number(i)}});
    db->Close();
  }
  DatabasePtr other = kbl::OpenDatabase(file, false);
  // Keeps a read of Vehicle open on the other connection while the start-up runs.
  RecordsetPtr held = other->OpenRecordset("SELECT * FROM Vehicle", dbOpenDynaset, dbSeeChanges);
  dialogs.Answer(vbOK);
  // EndsProgram runs the opening and reports whether it ended the program.
  EXPECT_TRUE(test::EndsProgram([] { OpenDatabase(); }));
  ASSERT_EQ(dialogs.requests.size(), 1u);
  const DialogRequest& r = dialogs.Last();
  EXPECT_EQ(r.title, "Database: Kbl2000.mdb");
  EXPECT_EQ(r.icon, vbCritical);
  EXPECT_TRUE(r.text.startsWith("Another user has this database open using a different version of Korbela, so we "
                                "are unable to update the database structure.  You are advised to update all "
                                "workstations with the latest version of the software. The program currently "
                                "running is revision " + AppRevision() + " created on " + AppExeDate() + "."));
  // Our connection is closed before the other one lets go, so the file can then be checked through
  // a fresh connection.
  CloseDatabase();
  held->Close();
  other->Close();
  DatabasePtr after = kbl::OpenDatabase(file, false);
  EXPECT_EQ(TableNames(after), QStringList({"Company", "Employee", "Vehicle"}));
  // Still 23 fields and 5 records: nothing was rebuilt.
  EXPECT_EQ(after->TableDefItem("Vehicle").FieldCount(), 23);
  EXPECT_EQ(after->OpenRecordset("Vehicle", dbOpenSnapshot)->RecordCount(), 5);
  after->Close();
}

TEST_F(SchemaTest, AFileHeldExclusivelyEndsTheProgramWithTheOpeningMessage) {
  NewYearFile(file);
  CloseDatabase();
  // The second argument true holds the file exclusively, as the test's name says.
  DatabasePtr other = kbl::OpenDatabase(file, true);
  dialogs.Answer(vbOK);
  EXPECT_TRUE(test::EndsProgram([] { OpenDatabase(); }));
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.Last().text,
            "Couldn't use 'Kbl2000.mdb'; file already in use. (3045)\r\n\r\nThe Korbela database file may be "
            "opened exclusively by another user.  Correct the problem and start Korbela again.  OK to exit.");
  // The opening's message uses the exclamation icon and the application title, not a routine's
  // name.
  EXPECT_EQ(dialogs.Last().icon, vbExclamation);
  EXPECT_EQ(dialogs.Last().title, kAppTitle);
  other->Close();
}

// The field list takes up to 150 fields; one more ends the program with a critical message and
// leaves the count at the limit.
TEST_F(SchemaTest, TheFieldListStopsTheProgramAtItsLimit) {
  // Starts from Vehicle's listed fields, so the loop only adds fields up to the limit.
  TblStruct("Vehicle");
  while (gFldCount < kMaxFields) LoadFldArray("F" + QString::number(gFldCount), dbLong, 0);
  // One name is kept for each field loaded, 150 in all.
  EXPECT_EQ(gFldName.size(), 150u);
  dialogs.Answer(vbOK);
  EXPECT_TRUE(test::EndsProgram([] { LoadFldArray("One too many", dbLong, 0); }));
  EXPECT_EQ(dialogs.Last().text, "Maximum number of fields in a table is exceeded.");
  EXPECT_EQ(dialogs.Last().title, "Error");
  EXPECT_EQ(dialogs.Last().icon, vbCritical);
  // The field that went over was not added.
  EXPECT_EQ(gFldCount, 150);
}

// A text file, an empty file and a damaged database are each refused with one report, error 3049,
// and the file is left byte for byte as it was.
TEST_F(SchemaTest, AFileThatIsNoDatabaseIsReportedAndLeftAlone) {
  struct Case {
    const char* what;
    std::function<void(const QString&)> make;
  } cases[] = {
      {"text", [](const QString& p) {
         QFile f(p);
         f.open(QIODevice::WriteOnly);
         f.write("Company,Employee,Vehicle\r\n1,2,3\r\n");
       }},
      {"empty", [](const QString& p) {
         QFile f(p);
         f.open(QIODevice::WriteOnly);
       }},
      {"damaged", [this](const QString& p) {
         // Fifty companies give the file enough pages for the write below to land inside the
         // database.
         DatabasePtr db = NewYearFile(p);
         for (int i = 0; i < 50; ++i) Add(db, "Company", {{"Name1", QString::number(i)}});
         CloseDatabase();
         QFile f(p);
         f.open(QIODevice::ReadWrite);
         f.seek(100);  // the table list after the file header
         // 3000 repeated bytes written over what follows the header.
         f.write(QByteArray(3000, '\x5a'));
       }},
  };
  // Each case starts from a new file and queues the one OK its report needs.
  for (const Case& c : cases) {
    QFile::remove(file);
    c.make(file);
    const QByteArray before = Bytes(file);
    dialogs.Answer(vbOK);
    OpenDatabase();
    ASSERT_EQ(dialogs.requests.size(), 1u) << c.what;
    EXPECT_EQ(dialogs.Last().title, "KblW.OpenDatabase") << c.what;
    EXPECT_TRUE(dialogs.Last().text.startsWith("Cannot open database 'Kbl2000.mdb'. It may not be a database that "
                                               "Korbela recognizes, or the file may be damaged. (3049)"))
        << dialogs.Last().text.toStdString();
    EXPECT_EQ(Bytes(file), before) << c.what;
    EXPECT_FALSE(rsCompany);
    // Closing and clearing the dialog log reset state before the next case.
    CloseDatabase();
    dialogs.Clear();
  }
}

// Another program's SQLite file under our name is refused and left as it was; a file of ours from
// before the application id still opens.
TEST_F(SchemaTest, AnotherProgramsDatabaseIsRefusedAndLeftByteForByte) {
  // Writes through the SQLite C interface directly, so the file holds only what the given SQL puts
  // there.
  auto raw = [](const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  // Files of another program: a foreign application id, a Company table with other fields, our
  // table names beside a foreign table, and an empty file that only sets user_version.
  const struct {
    const char* what;
    const char* sql;
  } foreign[] = {
      {"another id", "PRAGMA application_id=1414743380; CREATE TABLE Company (Id INTEGER PRIMARY KEY, Title TEXT);"
                     "INSERT INTO Company (Title) VALUES ('Invoice 1'), ('Invoice 2');"},
      {"no id, a Company table of other fields",
       "CREATE TABLE Company (Id INTEGER PRIMARY KEY, Title TEXT); INSERT INTO Company (Title) VALUES ('x');"},
      {"no id, our tables and one of its own",
       "CREATE TABLE Company (CompanyNumber INTEGER, Name1 TEXT); CREATE TABLE Invoices (Id INTEGER);"},
      {"no id, no tables", "PRAGMA user_version=7;"},
  };
  for (const auto& c : foreign) {
    QFile::remove(file);
    raw(file, c.sql);
    // A SHA-256 of the bytes: any changed byte makes the comparison below fail.
    const QByteArray before = QCryptographicHash::hash(Bytes(file), QCryptographicHash::Sha256);
    dialogs.Answer(vbOK);
    OpenDatabase();
    ASSERT_EQ(dialogs.requests.size(), 1u) << c.what;
    EXPECT_EQ(dialogs.Last().title, "KblW.OpenDatabase") << c.what;
    EXPECT_TRUE(dialogs.Last().text.startsWith("Cannot open database 'Kbl2000.mdb'. It may not be a database that "
                                               "Korbela recognizes, or the file may be damaged. (3049)"))
        << c.what << ": " << dialogs.Last().text.toStdString();
    // The refused file is not changed, not even by the opening's attempt.
    EXPECT_EQ(QCryptographicHash::hash(Bytes(file), QCryptographicHash::Sha256), before) << c.what;
    EXPECT_FALSE(rsCompany) << c.what;
    CloseDatabase();
    dialogs.Clear();
  }

  // Ours, from before the id: opens as before and keeps its records.
  QFile::remove(file);
  {
    // Our own file with one company, written by the application.
    DatabasePtr db = NewYearFile(file);
    Add(db, "Company", {{"Name1", "Acme"}});
    CloseDatabase();
  }
  // Only the id is reset, so the tables are exactly as the application made them.
  raw(file, "PRAGMA application_id=0;");
  OpenDatabase();
  EXPECT_TRUE(dialogs.requests.empty());
  ASSERT_TRUE(rsCompany);
  EXPECT_EQ(rsCompany->Value("Name1").toString(), "Acme");
}

// A key field that lost its auto numbering is rebuilt; every record is kept, and one whose key
// repeats (or is 0) takes a new number, counted in the warning. New records never take 0 or a used number.
TEST_F(SchemaTest, ATableWithRepeatedKeysKeepsEveryRecordAndNumbersNewOnesAfresh) {
  // With keys {0, 0, 3, 3, 5} for A to E, the new numbers start after the highest key, 5: A gets
  // 6, B gets 7, C keeps 3, D (a repeat of 3) gets 8 and E keeps 5; that is three new numbers, and
  // the next record takes 9. With distinct keys {4, 1, 2} each is kept and the next is 5.
  const struct {
    const char* what;
    std::vector<int> keys;
    QStringList warnings;
    std::vector<int> expectKeys;  // by name order A, B, C...
    int next;
  } cases[] = {
      {"repeated and zero keys", {0, 0, 3, 3, 5},
       {"An error has occurred while updating the structure of the database. Please check Company for duplicate "
        "records.  3 records whose numbers were repeated or missing were given new numbers.  Press OK to continue."},
       {6, 7, 3, 8, 5}, 9},
      {"distinct keys", {4, 1, 2}, {}, {4, 1, 2}, 5},
  };
  for (const auto& c : cases) {
    QFile::remove(file);
    {
      DatabasePtr db = Raw(file);
      auto company = ListedFields("Company");
      // Removing the auto-increment attribute and defaulting to 0 lets repeated and zero keys be
      // stored.
      FieldNamed(company, "CompanyNumber").Attributes = 0;  // a plain Long, as another program left it
      FieldNamed(company, "CompanyNumber").DefaultValue = 0;
      MakeTable(db, "Company", company);
      MakeTable(db, "Employee", ListedFields("Employee"));
      MakeTable(db, "Vehicle", ListedFields("Vehicle"));
      for (size_t i = 0; i < c.keys.size(); ++i)
        Add(db, "Company", {{"CompanyNumber", c.keys[i]}, {"Name1", QString(QChar('A' + int(i)))}});
      db->Close();
    }
    // One OK for each warning expected.
    for (int i = 0; i < c.warnings.size(); ++i) dialogs.Answer(vbOK);
    OpenDatabase();
    EXPECT_EQ(dialogs.Texts(), c.warnings) << c.what;
    // Each warning is titled "Error" with the exclamation icon.
    for (const DialogRequest& r : dialogs.requests) {
      EXPECT_EQ(r.title, "Error");
      EXPECT_EQ(r.icon, vbExclamation);
    }
    ExpectListedStructure(gDatabase, "Company");
    // Auto-increment is back on the key after the rebuild.
    EXPECT_EQ(gDatabase->TableDefItem("Company").Field("CompanyNumber").Attributes & dbAutoIncrField, dbAutoIncrField);
    ASSERT_EQ(rsCompany->RecordCount(), long(c.keys.size())) << c.what;
    // rsCompany is in Name1 order, so the records come as A, B, C and so on.
    rsCompany->MoveFirst();
    for (size_t i = 0; i < c.keys.size(); ++i, rsCompany->MoveNext()) {
      EXPECT_EQ(rsCompany->Value("Name1").toString(), QString(QChar('A' + int(i))));
      EXPECT_EQ(rsCompany->Value("CompanyNumber").toInt(), c.expectKeys[i]) << c.what << " " << i;
    }
    EXPECT_EQ(Add(gDatabase, "Company", {{"Name1", "New"}}), c.next) << c.what;
    CloseDatabase();
    dialogs.Clear();
  }
}

// Text "True"/"False" in a Boolean, text dates in a date field and numeric text in number fields are
// stored as their new field's type on both copy paths; a value that cannot be converted is reported.
TEST_F(SchemaTest, ValuesOfTheWrongTypeAreConvertedTheSameWayOnBothCopyPaths) {
  // Without bad values, the rebuild takes the bulk copy only; with values that cannot be
  // converted, it reaches the record-by-record copy, and a warning is shown for each table.
  const struct {
    const char* what;
    bool withBadValue;
    const char* path;  // the copy step reached
  } cases[] = {{"bulk copy", false, "copy"}, {"record by record", true, "copy each"}};
  for (const auto& c : cases) {
    QFile::remove(file);
    {
      DatabasePtr db = Raw(file);
      MakeTable(db, "Company", ListedFields("Company"));
      auto employee = ListedFields("Employee");
      // Salesperson and PayPeriods are stored as text, so the listed types differ and Employee is
      // rebuilt.
      FieldNamed(employee, "Salesperson").Type = dbText;
      FieldNamed(employee, "Salesperson").Size = 5;
      FieldNamed(employee, "Salesperson").DefaultValue = QString();
      FieldNamed(employee, "PayPeriods").Type = dbText;
      FieldNamed(employee, "PayPeriods").Size = 10;
      FieldNamed(employee, "PayPeriods").DefaultValue = QString();
      employee.pop_back();  // no Department yet
      MakeTable(db, "Employee", employee);
      auto vehicle = ListedFields("Vehicle");
      // Vehicle's DateAvailable, Leased and Cost are text too, so Vehicle is rebuilt as well.
      FieldNamed(vehicle, "DateAvailable").Type = dbText;
      FieldNamed(vehicle, "DateAvailable").Size = 20;
      FieldNamed(vehicle, "Leased").Type = dbText;
      FieldNamed(vehicle, "Leased").Size = 5;
      FieldNamed(vehicle, "Leased").DefaultValue = QString();
      FieldNamed(vehicle, "Cost").Type = dbText;
      FieldNamed(vehicle, "Cost").Size = 12;
      FieldNamed(vehicle, "Cost").DefaultValue = QString();
      MakeTable(db, "Vehicle", vehicle);
      Add(db, "Employee", {{"Name", "Ann"}, {"Salesperson", "True"}, {"PayPeriods", "26"}});
      Add(db, "Employee", {{"Name", "Bob"}, {"Salesperson", "False"}, {"PayPeriods", "12"}});
      // "12/01/2000" reads month first and comes back as 1 December 2000, as checked below.
      Add(db, "Vehicle", {{"Description", "Late"}, {"DateAvailable", "12/01/2000"}, {"Leased", "True"}, {"Cost", "21000.50"}});
      Add(db, "Vehicle", {{"Description", "Early"}, {"DateAvailable", "2000-03-15"}, {"Leased", "False"}, {"Cost", "950"}});
      if (c.withBadValue) {
        Add(db, "Employee", {{"Name", "Cy"}, {"Salesperson", "Maybe"}, {"PayPeriods", "52"}});
        Add(db, "Vehicle", {{"Description", "Odd"}, {"DateAvailable", "someday"}, {"Leased", "True"}, {"Cost", "lots"}});
      }
      db->Close();
    }
    QStringList steps;
    // Records each step name the rebuild passes through.
    gTblSetupStepHook = [&](const QString& step) { steps << step; };
    // Two OKs, one for each table with values that cannot be converted.
    if (c.withBadValue) {
      dialogs.Answer(vbOK);
      dialogs.Answer(vbOK);
    }
    OpenDatabase();
    EXPECT_TRUE(steps.contains(c.path)) << c.what;
    EXPECT_EQ(steps.contains("copy each"), c.withBadValue) << c.what;
    ExpectListedStructure(gDatabase, "Employee");
    ExpectListedStructure(gDatabase, "Vehicle");

    // Multiplying by 1 reads a stored value as a number, and typeof shows how it is stored: "True"
    // becomes -1, "False" 0, and "26" the integer 26.
    RecordsetPtr e = gDatabase->OpenRecordset(
        "SELECT Name, Salesperson * 1 AS stored, typeof(Salesperson) AS t1, PayPeriods, typeof(PayPeriods) AS t2 FROM Employee "
        "ORDER BY Name",
        dbOpenSnapshot);
    const struct {
      const char* name;
      int salesperson;
      int payPeriods;
    } employees[] = {{"Ann", -1, 26}, {"Bob", 0, 12}, {"Cy", 0, 52}};
    for (const auto& x : employees) {
      // Without bad values there is no Cy, so the loop stops after Bob.
      if (!c.withBadValue && QString(x.name) == "Cy") break;
      ASSERT_FALSE(e->EOF_()) << c.what;
      EXPECT_EQ(e->Value("Name").toString(), x.name);
      EXPECT_EQ(e->Value("t1").toString(), "integer") << c.what << " " << x.name;
      EXPECT_EQ(e->Value("stored").toInt(), x.salesperson) << c.what << " " << x.name;
      EXPECT_EQ(e->Value("t2").toString(), "integer") << c.what << " " << x.name;
      EXPECT_EQ(e->Value("PayPeriods").toInt(), x.payPeriods) << c.what << " " << x.name;
      e->MoveNext();
    }
    EXPECT_TRUE(e->EOF_());

    // Dates stored as dates sort by date.
    RecordsetPtr v = gDatabase->OpenRecordset(
        "SELECT * FROM Vehicle WHERE DateAvailable Is Not Null ORDER BY DateAvailable", dbOpenSnapshot);
    // "someday" cannot be converted and becomes null, so both cases leave two dated vehicles.
    ASSERT_EQ(v->RecordCount(), 2) << c.what;
    v->MoveFirst();
    EXPECT_EQ(v->Value("Description").toString(), "Early");
    EXPECT_EQ(v->Value("DateAvailable").toDate(), QDate(2000, 3, 15));
    EXPECT_EQ(v->Value("Leased"), QVariant(false));
    EXPECT_EQ(v->Value("Cost").toDouble(), 950.0);
    v->MoveNext();
    EXPECT_EQ(v->Value("Description").toString(), "Late");
    EXPECT_EQ(v->Value("DateAvailable").toDate(), QDate(2000, 12, 1));
    EXPECT_EQ(v->Value("Leased"), QVariant(true));
    EXPECT_EQ(v->Value("Cost").toDouble(), 21000.5);
    RecordsetPtr types = gDatabase->OpenRecordset(
        "SELECT COUNT(*) AS n FROM Vehicle WHERE typeof(DateAvailable) = 'text' OR typeof(Leased) = 'text' OR "
        "typeof(Cost) = 'text'",
        dbOpenSnapshot);
    // No value in those three fields is still stored as text.
    EXPECT_EQ(types->FieldValue(0).toInt(), 0) << c.what;

    if (c.withBadValue) {
      // Each warning names the fields that lost values with a count for each; Odd's "True"
      // converts, so Leased is not listed.
      EXPECT_EQ(dialogs.Texts(),
                QStringList({"While updating the structure of the database, some values of table Employee could not "
                             "be converted to their field's type and were not carried over: Salesperson (1 value).  "
                             "Please check these records.  Press OK to continue.",
                             "While updating the structure of the database, some values of table Vehicle could not "
                             "be converted to their field's type and were not carried over: DateAvailable (1 value), "
                             "Cost (1 value).  Please check these records.  Press OK to continue."}));
      RecordsetPtr odd = gDatabase->OpenRecordset("SELECT * FROM Vehicle WHERE Description='Odd'", dbOpenSnapshot);
      ASSERT_EQ(odd->RecordCount(), 1);  // the record is kept
      // The unconvertible date is null, while Odd's other fields come through.
      EXPECT_TRUE(odd->Value("DateAvailable").isNull());
      EXPECT_EQ(odd->Value("Leased"), QVariant(true));
    } else {
      EXPECT_TRUE(dialogs.requests.empty());
    }
    CloseDatabase();
    dialogs.Clear();
    // Cleared so the hook does not outlive this case.
    gTblSetupStepHook = {};
  }
}

// A day number with a time of day keeps its day through the bulk copy, as a date read and stored
// again keeps it (after midnight and before the base day alike).
TEST_F(SchemaTest, TheBulkCopyKeepsTheDayOfADayNumberWithATime) {
  {
    DatabasePtr db = Raw(file);
    MakeTable(db, "Company", ListedFields("Company"));
    MakeTable(db, "Employee", ListedFields("Employee"));
    auto vehicle = ListedFields("Vehicle");
    vehicle.pop_back();  // one field short: the table is rebuilt
    MakeTable(db, "Vehicle", vehicle);
    // Day 36600 plus half a day, and -1.25, a number below the base day with a time of day.
    Add(db, "Vehicle", {{"Description", "Noon"}, {"DateAvailable", 36600.5}, {"DateReturned", -1.25}});
    db->Close();
  }
  QStringList steps;
  gTblSetupStepHook = [&](const QString& step) { steps << step; };
  // The opening's rebuild is expected to use the bulk copy only.
  OpenDatabase();
  gTblSetupStepHook = {};
  EXPECT_TRUE(steps.contains("copy"));
  EXPECT_FALSE(steps.contains("copy each"));
  ExpectListedStructure(gDatabase, "Vehicle");
  RecordsetPtr v = gDatabase->OpenRecordset(
      "SELECT DateAvailable * 1 AS a, DateReturned * 1 AS r FROM Vehicle", dbOpenSnapshot);
  ASSERT_EQ(v->RecordCount(), 1);
  EXPECT_EQ(v->Value("a").toDouble(), 36600.0);
  // The time of day is dropped toward the earlier day: 36600.5 gives 36600, and -1.25 gives -2,
  // not -1.
  EXPECT_EQ(v->Value("r").toDouble(), -2.0);
  CloseDatabase();
  EXPECT_TRUE(dialogs.requests.empty());
}

// The rebuild's copy keeps every value and the records' order, whether every value is already as its
// new field stores it or only the last record holds values to convert (a late one: what was copied
// before it is undone, and the whole table is copied converting each value).
TEST_F(SchemaTest, TheBulkCopyKeepsEveryValueAndTheOrderWhenOnlyALateRecordNeedsConverting) {
  // Day 0 of the day numbers: the expected day of each date is its distance from base.
  const QDate base(1899, 12, 30);
  const struct {
    const char* what;
    bool lateToConvert;
  } cases[] = {{"all as stored", false}, {"last to convert", true}};
  // One case where every value is already stored as its new field stores it, and one where only
  // the last record needs converting; both must pass through the bulk copy only.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(file);
    {
      DatabasePtr db = Raw(file);
      MakeTable(db, "Company", ListedFields("Company"));
      MakeTable(db, "Employee", ListedFields("Employee"));
      auto vehicle = ListedFields("Vehicle");
      vehicle.pop_back();  // one field short: the table is rebuilt
      MakeTable(db, "Vehicle", vehicle);
      for (int i = 0; i < 5; ++i)
        Add(db, "Vehicle",
            {{"Description", QStringLiteral("Car %1").arg(i)}, {"CompanyNumber", 7}, {"Cost", 30000.25 + i},
             {"GST", 1234}, {"DateAvailable", QDate(2000, 1, 1 + i)}, {"Leased", i % 2 == 0}, {"SerialNumber", "VIN"},
             {"TotalKmCur", 30000 + i}});
      // Only Car 4 then holds values to convert: 1 in Leased, a five-decimal Cost and a day number
      // with a time of day.
      if (c.lateToConvert)
        db->Execute("UPDATE Vehicle SET Leased = 1, Cost = 12.34567, DateAvailable = 36600.5 WHERE Description = 'Car 4'");
      db->Close();
    }
    QStringList steps;
    gTblSetupStepHook = [&](const QString& step) { steps << step; };
    OpenDatabase();
    gTblSetupStepHook = {};
    EXPECT_TRUE(steps.contains("copy"));
    EXPECT_FALSE(steps.contains("copy each"));
    ExpectListedStructure(gDatabase, "Vehicle");
    // Ordered by rowid, so the check also shows that the records keep the order they were added
    // in.
    RecordsetPtr v = gDatabase->OpenRecordset(
        "SELECT Description, typeof(Cost) AS tc, Cost * 1 AS cost, typeof(GST) AS tg, GST * 1 AS gst, "
        "typeof(DateAvailable) AS td, DateAvailable * 1 AS day, Leased * 1 AS leased, TotalKmCur * 1 AS km, "
        "SerialNumber, typeof(ActualCostPlan) AS ta FROM Vehicle ORDER BY rowid",
        dbOpenSnapshot);
    ASSERT_EQ(v->RecordCount(), 5);
    v->MoveFirst();
    for (int i = 0; i < 5; ++i, v->MoveNext()) {
      SCOPED_TRACE(i);
      // Only Car 4 in the second case holds converted values.
      const bool converted = c.lateToConvert && i == 4;
      EXPECT_EQ(v->Value("Description").toString(), QStringLiteral("Car %1").arg(i));
      EXPECT_EQ(v->Value("tc").toString(), "real");
      // 12.34567 comes back rounded to four decimals, 12.3457.
      EXPECT_EQ(v->Value("cost").toDouble(), converted ? 12.3457 : 30000.25 + i);
      EXPECT_EQ(v->Value("tg").toString(), "integer");
      EXPECT_EQ(v->Value("gst").toDouble(), 1234.0);
      EXPECT_EQ(v->Value("td").toString(), "integer");
      // 36600.5 comes back as day 36600; the other cars keep their dates as day numbers counted
      // from base.
      EXPECT_EQ(v->Value("day").toDouble(), converted ? 36600.0 : double(base.daysTo(QDate(2000, 1, 1 + i))));
      // True is stored as -1 and false as 0: cars 0, 2 and 4 are leased, and so is Car 4 once
      // converted.
      EXPECT_EQ(v->Value("leased").toInt(), converted || i % 2 == 0 ? -1 : 0);
      EXPECT_EQ(v->Value("km").toInt(), 30000 + i);
      EXPECT_EQ(v->Value("SerialNumber").toString(), "VIN");
    }
    CloseDatabase();
    EXPECT_TRUE(dialogs.requests.empty());
  }
}

}  // namespace
}  // namespace kbl
