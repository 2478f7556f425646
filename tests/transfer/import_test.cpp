// The Import window and the import of the DOS edition's tables into a real year file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <cstdio>

#include "calc/taxrules.h"
#include "shell/functions.h"
#include "shell/identity.h"
#include "shell/mainscrn.h"
#include "shell/status.h"
#include "shell/values.h"
#include "store/schema.h"
#include "support/testsupport.h"
#include "transfer/dosfolder.h"
#include "../store/storetest.h"
#include "transfer/import.h"

namespace kbl {
namespace {

using test::DbfRecord;
using test::DosFolder;
using test::KblTest;
using test::TestServer;

// SetUp sets up provinces, constants and the main screen before opening the database. With
// KBL_ON_SERVER the database lives on a test server, and the test is skipped when none starts.
// Each test fills dos, whose folder is KORBE under the test directory, and writes it before
// opening the window.
class ImportTest : public KblTest {
 protected:
  void SetUp() override {
    KblTest::SetUp();
    ProvSetup();
    SetConstants();
    ShowMainScrn();
#ifdef KBL_ON_SERVER
    // The same import into a year on the test server.
    if (!server.Start()) GTEST_SKIP() << TestServer::kNoServer;
    SetServer(server.info);
#endif
    OpenDatabase();
    ASSERT_TRUE(gDatabase);
    dos.dir = DirFile("KORBE");
  }
  void TearDown() override {
    // w is a QPointer, so it is null once the window has deleted itself; only a window still alive
    // is deleted here.
    if (w) delete w.data();
    // The database is closed before the main screen is deleted.
    CloseDatabase();
    delete gMainScrn;
    gMainScrn = nullptr;
#ifdef KBL_ON_SERVER
    SetServer(QString());
    server.Stop();
#endif
    KblTest::TearDown();
  }
#ifdef KBL_ON_SERVER
  TestServer server;
#endif

  // The Import window on the DOS folder, with the detail boxes as the folder allows them.
  Import* Open() {
    // dirList_Change on the folder is what enables or disables the detail check boxes according to
    // the files the folder holds, so tests can check that state right after Open.
    w = new Import;
    w->dirList_Change(dos.dir);
    return w;
  }
  // Runs Import with Yes to the first question and OK to the closing message.
  void RunImport(int firstAnswer = vbYes) {
    // Answers are queued in order: the first goes to the question before the import, the second to
    // the closing message.
    dialogs.Answer(firstAnswer);
    dialogs.Answer(vbOK);
    Click();
  }
  // Import, then the closed window goes.
  void Click() {
    w->cmdImport_Click();
    // Runs pending deleteLater calls, so when the import closes the window, w becomes null before
    // the test checks it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The rows of a table as "field=value" texts, ordered by key.
  QList<QVariantMap> Rows(const QString& table, const QString& key) {
    QList<QVariantMap> out;
    // RecordCount is checked before MoveFirst, so an empty table gives an empty list. Each map is
    // keyed by field name.
    RecordsetPtr rs = gDatabase->OpenRecordset("SELECT * FROM " + table + " ORDER BY " + key, dbOpenSnapshot);
    if (rs->RecordCount() > 0) rs->MoveFirst();
    while (!rs->EOF_()) {
      QVariantMap m;
      for (int i = 0; i < rs->FieldCount(); ++i) m[rs->FieldName(i)] = rs->FieldValue(i);
      out << m;
      rs->MoveNext();
    }
    return out;
  }

  // One company (CO_NO 1) with two employees: Hélène (QC, three vehicles) and a deleted one; a second
  // company (CO_NO 2) with no employee.
  void Standard() {
    dos.co = {{{"1", "F-1", "Soci\x82t\x82 Qu\x82" "bec", "Contact", "1 rue", "", "Montr\x82" "al", "G", "H1A 1A1", "N", "26"}},
              {{"2", "F-2", "Other Co", "", "", "", "Toronto", "M", "", "Y", "12"}}};
    // Company 1 has two 2000 records; the import takes the first, 25000, as the current average
    // cost and the 2001 record, 30000, as the planned one.
    dos.cm = {{{"1", "2001", "30000"}}, {{"1", "2000", "25000"}}, {{"1", "2000", "99999"}}};
    dos.emp = {{{"10", "1", "H\x82l\x8Ane", "E-10", "G", "Y", "26"}},
               {{"11", "1", "Deleted", "E-11", "F", "N", "26"}, true},
               {{"12", "1", "Bob", "E-12", "F", "N", "52"}}};
    dos.pl = {{{"10", "2000", "13", "1000.50", "900.25"}}, {{"10", "2001", "4", "200", "150"}}};
    // Car 101 has neither date, and car 102 was returned on 1 March 2000.
    dos.car = {{{"100", "10", "Leased car", "SN1", "990601", "", "L", "450", "M", "36", "31.50"}},
               {{"101", "10", "Bought car", "SN2", "", "", "P", "25000", "M", "2000", "1750"}},
               {{"102", "10", "Returned car", "SN3", "000115", "000301", "L", "300", "P", "", ""}}};
    dos.an = {{{"10", "100", "2000", "R", "200", "20000", "5000", "100", "200", "300"}},
              {{"10", "100", "2000", "P", "150", "15000", "4000", "10", "20", "30"}},
              {{"10", "100", "2001", "P", "365", "30000", "6000", "1", "2", "3"}},
              {{"10", "100", "2000", "R", "1", "1", "1", "1", "1", "1"}}};  // a second record: the first counts
  }

  DosFolder dos;
  QPointer<Import> w;
};

// Without AT_CO.DBF the folder is refused and nothing is stored. An empty directory field then
// gives a different message under the title "Invalid Entry".
TEST_F(ImportTest, AFolderWithoutTheCompanyTableIsRefused) {
  Standard();
  dos.Write();
  QFile::remove(QDir(dos.dir).filePath("AT_CO.DBF"));
  Open();
  dialogs.Answer(vbOK);
  w->cmdImport_Click();
  EXPECT_EQ(dialogs.Last().text, "The selected directory does not contain Korbela data.");
  EXPECT_EQ(dialogs.Last().title, kAppTitle);
  EXPECT_TRUE(Rows("Company", "CompanyNumber").isEmpty());

  dialogs.Answer(vbOK);
  w->txtDirectory->setText("");
  w->cmdImport_Click();
  EXPECT_EQ(dialogs.Last().text, "You must select or enter a directory name.");
  EXPECT_EQ(dialogs.Last().title, "Invalid Entry");
}

// Neither 2000.DAT nor 2001.DAT is in the folder, so the detail check boxes stay disabled and only
// the records are imported. Renaming AT_CM.DBF to lower case checks that tables are found
// regardless of case; the list still shows all six.
TEST_F(ImportTest, WithoutYearFilesOnlyTheRecordsComeAndDaysFollowTheDates) {
  Standard();
  dos.Write();
  // A lower-case table name is found as well.
  QFile::rename(QDir(dos.dir).filePath("AT_CM.DBF"), QDir(dos.dir).filePath("at_cm.dbf"));
  Open();
  EXPECT_FALSE(w->chkImportThisYear->isEnabled());
  EXPECT_FALSE(w->chkImportNextYear->isEnabled());
  EXPECT_FALSE(w->lblImportNextYear->isEnabled());
  EXPECT_FALSE(w->optImport[0]->isEnabled());
  EXPECT_EQ(w->filList->count(), 6);
  RunImport();
  ASSERT_EQ(dialogs.requests.size(), 2u);
  // The question names the folder with native separators, in upper case.
  EXPECT_EQ(dialogs.requests[0].text,
            "Import all DOS Korbela data from " + QDir::toNativeSeparators(dos.dir).toUpper() + " into the current database?");
  EXPECT_EQ(dialogs.requests[0].title, "Import");
  EXPECT_EQ(dialogs.requests[0].defaultButton, vbNo);
  EXPECT_EQ(dialogs.requests[1].text, "Import complete.");
  EXPECT_EQ(dialogs.requests[1].icon, vbInformation);
  EXPECT_FALSE(w);  // the window closed

  const auto companies = Rows("Company", "CompanyNumber");
  ASSERT_EQ(companies.size(), 2);
  const QVariantMap& c = companies[0];
  EXPECT_EQ(c["Name1"].toString(), QString::fromUtf8("Société Québec"));
  EXPECT_EQ(c["City"].toString(), QString::fromUtf8("Montréal"));
  EXPECT_EQ(c["FileNumber"].toString(), "F-1");
  EXPECT_EQ(c["Name2"].toString(), "Contact");
  EXPECT_EQ(c["Prov"].toString(), "QC");
  EXPECT_EQ(c["Postal"].toString(), "H1A 1A1");
  EXPECT_EQ(c["Dealership"], QVariant(false));
  EXPECT_EQ(c["PayPeriods"].toInt(), 26);
  EXPECT_EQ(c["AveCostCurr"].toDouble(), 25000.0);  // the first 2000 record
  EXPECT_EQ(c["AveCostPlan"].toDouble(), 30000.0);
  EXPECT_EQ(companies[1]["Prov"].toString(), "");  // "M" is no province
  EXPECT_EQ(companies[1]["Dealership"], QVariant(true));
  EXPECT_EQ(companies[1]["AveCostCurr"].toDouble(), 0.0);

  const auto employees = Rows("Employee", "EmployeeNumber");
  ASSERT_EQ(employees.size(), 2);  // the deleted one stays behind
  EXPECT_EQ(employees[0]["Name"].toString(), QString::fromUtf8("Hélène"));
  EXPECT_EQ(employees[0]["CompanyNumber"], c["CompanyNumber"]);
  EXPECT_EQ(employees[0]["Salesperson"], QVariant(true));
  EXPECT_EQ(employees[0]["UseOptionalCalc"], QVariant(true));
  EXPECT_EQ(employees[0]["PayPeriodsToDateCur"].toInt(), 0);  // no details without 2000.DAT
  EXPECT_EQ(employees[1]["Name"].toString(), "Bob");
  EXPECT_EQ(employees[1]["Salesperson"], QVariant(false));
  EXPECT_EQ(employees[1]["Prov"].toString(), "ON");

  const auto vehicles = Rows("Vehicle", "VehicleNumber");
  ASSERT_EQ(vehicles.size(), 3);
  EXPECT_EQ(vehicles[0]["Leased"], QVariant(true));
  EXPECT_EQ(vehicles[0]["CostType"].toString(), "M");
  EXPECT_EQ(vehicles[0]["Cost"].toDouble(), 450.0);
  EXPECT_EQ(vehicles[0]["GST"].toDouble(), 31.5);
  EXPECT_EQ(vehicles[0]["EmployeeNumber"], employees[0]["EmployeeNumber"]);
  EXPECT_EQ(CDateX(vehicles[0]["DateAvailable"]), DayNumber(QDate(1999, 6, 1)));
  EXPECT_EQ(CDateX(vehicles[0]["DateReturned"]), kNoDate);
  // Available from 1 June 1999 and never returned, the car counts every day of 2000, a leap year:
  // 366.
  EXPECT_EQ(vehicles[0]["DaysAvailableCur"].toInt(), 366);
  EXPECT_EQ(vehicles[1]["Leased"], QVariant(false));
  EXPECT_EQ(vehicles[1]["CostType"].toString(), "C");  // purchased, whatever CAR_TLOC says
  // No dates: the whole of both years.
  EXPECT_EQ(vehicles[1]["DaysAvailableCur"].toInt(), 366);
  EXPECT_EQ(vehicles[1]["DaysAvailablePlan"].toInt(), 365);
  EXPECT_EQ(vehicles[2]["DaysAvailableCur"].toInt(), DaysAvailCur(DateValue(QDate(2000, 1, 15)), DateValue(QDate(2000, 3, 1))));
  EXPECT_EQ(vehicles[2]["DaysAvailablePlan"].toInt(), 0);
  EXPECT_EQ(vehicles[2]["PST"].toDouble(), 0.0);  // a blank number becomes 0, never Null
  // The year's file is open again on a company.
  ASSERT_TRUE(rsCompany);
  EXPECT_EQ(rsCompany->RecordCount(), 2);
}

// Touching 2000.DAT and 2001.dat (lower case) enables both year boxes, and checking the current
// year enables the option buttons. Choosing optImport[1] takes the 2000 values from the 'P' record
// (150 days, 15000 km) rather than from the 'R' one.
TEST_F(ImportTest, DetailsOfBothYearsWithPlanningDataForTheCurrentYear) {
  Standard();
  dos.Write();
  dos.Touch("2000.DAT");
  dos.Touch("2001.dat");
  Open();
  ASSERT_TRUE(w->chkImportThisYear->isEnabled());
  ASSERT_TRUE(w->chkImportNextYear->isEnabled());
  w->chkImportThisYear->click();
  EXPECT_TRUE(w->optImport[1]->isEnabled());
  w->optImport[1]->setChecked(true);
  w->chkImportNextYear->setChecked(true);
  RunImport();
  const auto employees = Rows("Employee", "EmployeeNumber");
  EXPECT_EQ(employees[0]["PayPeriodsToDateCur"].toInt(), 13);
  EXPECT_EQ(employees[0]["TBIncludedCur"].toDouble(), 1000.5);
  EXPECT_EQ(employees[0]["TBIncludedQCur"].toDouble(), 900.25);
  EXPECT_EQ(employees[0]["PayPeriodsToDatePlan"].toInt(), 4);
  EXPECT_EQ(employees[0]["TBIncludedPlan"].toDouble(), 200.0);
  const auto v = Rows("Vehicle", "VehicleNumber")[0];
  // 2000 from the 'P' record, 2001 from its own 'P' record.
  EXPECT_EQ(v["DaysAvailableCur"].toInt(), 150);
  EXPECT_EQ(v["TotalKmCur"].toInt(), 15000);
  EXPECT_EQ(v["PersonalKmCur"].toInt(), 4000);
  EXPECT_EQ(v["SBCReimbCur"].toDouble(), 10.0);
  EXPECT_EQ(v["OpCostReimbCur"].toDouble(), 20.0);
  EXPECT_EQ(v["ActualCostCur"].toDouble(), 30.0);
  EXPECT_EQ(v["DaysAvailablePlan"].toInt(), 365);
  EXPECT_EQ(v["TotalKmPlan"].toInt(), 30000);
  EXPECT_EQ(v["ActualCostPlan"].toDouble(), 3.0);
}

// With only the current year checked and the default option, the 2000 values come from the 'R'
// records. The first one (200 days, 20000 km) wins over the later (1, 1), and without 2001.DAT the
// plan fields stay 0.
TEST_F(ImportTest, RealDataOfTheCurrentYearTakesTheFirstRecord) {
  Standard();
  dos.Write();
  dos.Touch("2000.DAT");
  Open();
  w->chkImportThisYear->click();
  RunImport();
  const auto v = Rows("Vehicle", "VehicleNumber")[0];
  EXPECT_EQ(v["DaysAvailableCur"].toInt(), 200);
  EXPECT_EQ(v["TotalKmCur"].toInt(), 20000);
  EXPECT_EQ(v["TotalKmPlan"].toInt(), 0);
}

// Answering No stores nothing and still leaves the year's file open.
TEST_F(ImportTest, NoToTheFirstQuestionImportsNothing) {
  Standard();
  dos.Write();
  Open();
  dialogs.Answer(vbNo);
  dialogs.Answer(vbOK);
  Click();
  EXPECT_EQ(dialogs.Last().text, "Import cancelled");
  EXPECT_EQ(dialogs.Last().title, "Import");
  EXPECT_FALSE(w);
  EXPECT_TRUE(Rows("Company", "CompanyNumber").isEmpty());
  EXPECT_TRUE(gDatabase);
}

// A CAR record is 119 bytes (1 + 118) and the header is 385 bytes (32 + 11 × 32 + 1), so the
// 743-byte file cut by 40 holds 318 bytes of records: two whole ones against the three the header
// counts. Yes to the error question goes on, so companies and employees are stored without
// vehicles.
TEST_F(ImportTest, ADamagedTableAsksAndYesGoesOnWithoutIt) {
  Standard();
  dos.Write();
  QFile f(QDir(dos.dir).filePath("AT_CAR.DBF"));
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  f.resize(f.size() - 40);  // the header promises three records
  f.close();
  Open();
  dialogs.Answer(vbYes);
  dialogs.Answer(vbYes);  // go on without the vehicles
  dialogs.Answer(vbOK);
  Click();
  ASSERT_EQ(dialogs.requests.size(), 3u);
  const DialogRequest& q = dialogs.requests[1];
  EXPECT_EQ(q.title, "Error in Import.  Continue?");
  EXPECT_TRUE(q.text.startsWith("The following error has occured: \r\n\r\nAT_CAR.DBF is not a dBASE III table"));
  // The question shows the error's text and its number in parentheses, then the choice between Yes
  // and No.
  EXPECT_TRUE(q.text.endsWith("(3274)\r\n\r\nYou may ignore the error and continue the import by clicking 'YES', or "
                              "stop the import by clicking 'NO'."));
  EXPECT_EQ(q.defaultButton, vbYes);
  EXPECT_EQ(dialogs.Last().text, "Import complete.");
  EXPECT_EQ(Rows("Company", "CompanyNumber").size(), 2);
  EXPECT_EQ(Rows("Employee", "EmployeeNumber").size(), 2);
  EXPECT_TRUE(Rows("Vehicle", "VehicleNumber").isEmpty());
}

// Written with the DOS layout's width of 3, "99999" would be cut to "999", so AT_CO.DBF is
// rewritten 6 wide. Answering No to the error on the second company stops the import. The first
// company's two employees and three vehicles are already stored, because the import stores each
// company with its people before going to the next.
TEST_F(ImportTest, AnErrorAnsweredNoStopsAndKeepsWhatWasStored) {
  Standard();
  // The second company's pay periods do not fit their field: the question comes after the first company
  // and its people are stored.
  dos.co[1].values[10] = "99999";
  dos.Write();
  {
    // A wider field than the DOS layout so the number can be written.
    std::vector<test::DbfField> fields = DosFolder::Fields("CO");
    fields[10].size = 6;
    test::WriteDbf(QDir(dos.dir).filePath("AT_CO.DBF"), fields, dos.co, dos.driver);
  }
  Open();
  dialogs.Answer(vbYes);
  dialogs.Answer(vbNo);
  dialogs.Answer(vbOK);
  Click();
  ASSERT_EQ(dialogs.requests.size(), 3u);
  EXPECT_EQ(dialogs.requests[1].title, "Error in Import.  Continue?");
  EXPECT_TRUE(dialogs.requests[1].text.contains("(3349)"));
  EXPECT_EQ(dialogs.Last().text, "Import cancelled");
  const auto companies = Rows("Company", "CompanyNumber");
  ASSERT_EQ(companies.size(), 1);  // the second one was not stored
  EXPECT_EQ(Rows("Employee", "EmployeeNumber").size(), 2);
  EXPECT_EQ(Rows("Vehicle", "VehicleNumber").size(), 3);
}

TEST_F(ImportTest, TheStatusBoxCancelStopsBetweenRecordsAfterAsking) {
  Standard();
  dos.Write();
  Open();
  // Cancel is pressed as the import starts; No goes on (and Cancel is pressed again), Yes stops.
  int asked = 0;
  // SetStatusCancelMark("X") stands for pressing Cancel in the status box. It is set once the
  // first question is answered and again at the first "Cancel the import?" only, so exactly two
  // cancel questions are asked.
  SetDialogBackend([&](const DialogRequest& r) {
    DialogAnswer a = dialogs.Respond(r);
    if (r.text.startsWith("Import all") || (r.text == "Cancel the import?" && ++asked == 1)) SetStatusCancelMark("X");
    return a;
  });
  dialogs.Answer(vbYes);
  dialogs.Answer(vbNo);   // before the first company: go on
  dialogs.Answer(vbYes);  // before its first employee: stop
  dialogs.Answer(vbOK);
  Click();
  ASSERT_EQ(dialogs.requests.size(), 4u);
  EXPECT_EQ(dialogs.requests[1].text, "Cancel the import?");
  EXPECT_EQ(dialogs.requests[1].title, "Import");
  EXPECT_EQ(dialogs.requests[1].defaultButton, vbNo);
  EXPECT_EQ(dialogs.requests[2].text, "Cancel the import?");
  EXPECT_EQ(dialogs.Last().text, "Import cancelled");
  EXPECT_EQ(Rows("Company", "CompanyNumber").size(), 1);  // the second company is not started
  EXPECT_TRUE(Rows("Employee", "EmployeeNumber").isEmpty());
  EXPECT_TRUE(Rows("Vehicle", "VehicleNumber").isEmpty());
}

// The file's own storage of each value (the server's values are read back through the engine above).
#ifndef KBL_ON_SERVER
// Each stored value of a column as "storage class:value" (reals to 17 digits), ordered by key.
QStringList StoredColumn(const QString& file, const QString& table, const QString& column, const QString& key) {
  // Opens the file read-only through SQLite itself, not through the program's engine, so the
  // storage class of each value is visible: "5." must arrive as integer 5, not as real 5.0. A file
  // that fails to open gives an empty list, and a query that fails to prepare leaves st null, so
  // the loop does not run. %.17g prints enough digits to tell any two doubles apart, so comparing
  // with Real(v) compares the exact double.
  QStringList out;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return out;
  const QByteArray sql = ("SELECT " + column + " FROM " + table + " ORDER BY " + key).toUtf8();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    char buf[64];
    switch (sqlite3_column_type(st, 0)) {
      case SQLITE_INTEGER: std::snprintf(buf, sizeof buf, "integer:%lld", static_cast<long long>(sqlite3_column_int64(st, 0))); break;
      case SQLITE_FLOAT: std::snprintf(buf, sizeof buf, "real:%.17g", sqlite3_column_double(st, 0)); break;
      case SQLITE_NULL: std::snprintf(buf, sizeof buf, "null"); break;
      default: std::snprintf(buf, sizeof buf, "text:%s", reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
    out << QString::fromLatin1(buf);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Formats a double the way StoredColumn formats a stored real, so expected and stored values
// compare as text.
QString Real(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "real:%.17g", v);
  return QString::fromLatin1(buf);
}

TEST_F(ImportTest, NumberTextsArriveExactlyAsTheirFieldsStoreThem) {
  // Money to the ten-thousandth of the number as written (halves away from the binary value's noise:
  // 0.00015 is stored as 0.0001, 0.00025 as 0.0003), whole numbers halves to even; what is no number
  // becomes 0.
  struct Money {
    const char* text;
    QString stored;
  };
  // Vehicle i takes money[3i] as CAR_COST (Cost), money[3i + 1] as CAR_TVP (PST) and money[3i + 2]
  // as CAR_GST (GST). Texts that are no number, such as "1-2" or "", and whole values such as "-0"
  // or "5.", arrive as integers.
  const std::vector<Money> money = {
      {"0.1", Real(0.1)},          {"1000.50", Real(1000.5)},        {"-0", "integer:0"},
      {"99999999.99", Real(99999999.99)}, {"0.00005", Real(0.0001)}, {"0.00015", Real(0.0001)},
      {"-12.34567", Real(-12.3457)}, {"+5", "integer:5"},           {".5", Real(0.5)},
      {"5.", "integer:5"},         {"1-2", "integer:0"},             {"1e5", "integer:0"},
      {"0.00025", Real(0.0003)},   {"12345.6789", Real(12345.6789)}, {"", "integer:0"}};
  struct Whole {
    const char* text;
    QString stored;
  };
  // Vehicle i takes km[2i] as total and km[2i + 1] as personal kilometres. Halves go to the even
  // neighbour: "3.5" gives 4, while "12.5" gives 12 and "2.5" gives 2.
  const std::vector<Whole> km = {{"3.5", "integer:4"},   {"-7", "integer:-7"}, {"1234567", "integer:1234567"},
                                 {"-0", "integer:0"},    {"+12", "integer:12"}, {"12.5", "integer:12"},
                                 {"1.2.3", "integer:0"}, {"9999999", "integer:9999999"}, {"2.5", "integer:2"},
                                 {"0.49", "integer:0"}};
  // Pay periods "2.5" must arrive as integer 2, the even neighbour.
  dos.co = {{{"1", "F-1", "Company", "", "", "", "", "F", "", "N", "2.5"}}};
  // 0.00025 must arrive as 0.0003 and -0.00005 as -0.0001: halves go away from zero.
  dos.cm = {{{"1", "2000", "0.00025"}}, {{"1", "2001", "-0.00005"}}};
  dos.emp = {{{"10", "1", "Employee", "E-10", "F", "N", "26"}}};
  // 15 money texts, three per vehicle, make five vehicles, matching the ten kilometre texts, two
  // per vehicle.
  const size_t vehicles = money.size() / 3;
  for (size_t i = 0; i < vehicles; ++i) {
    const QByteArray no = QByteArray::number(static_cast<int>(100 + i));
    dos.car.push_back({{no, "10", "Car " + no, "SN", "", "", "P", money[3 * i].text, "M", money[3 * i + 1].text,
                        money[3 * i + 2].text}});
    // Every vehicle's 'R' record has 1.5 days, which arrives as 2, and "0.1", "0.00015" and "-0"
    // for the three reimbursement and cost fields.
    dos.an.push_back({{"10", no, "2000", "R", "1.5", km[2 * i].text, km[2 * i + 1].text, "0.1", "0.00015", "-0"}});
  }
  dos.Write();
  dos.Touch("2000.DAT");
  Open();
  // 2000.DAT is present and the current year is checked, so the 'R' records' values are imported.
  w->chkImportThisYear->click();
  RunImport();
  EXPECT_EQ(dialogs.Last().text, "Import complete.");

  const QString file = gDatabase->Name();
  EXPECT_EQ(StoredColumn(file, "Company", "PayPeriods", "CompanyNumber"), QStringList{"integer:2"});
  EXPECT_EQ(StoredColumn(file, "Company", "AveCostCurr", "CompanyNumber"), QStringList{Real(0.0003)});
  EXPECT_EQ(StoredColumn(file, "Company", "AveCostPlan", "CompanyNumber"), QStringList{Real(-0.0001)});
  const char* const moneyFields[] = {"Cost", "PST", "GST"};
  for (int f = 0; f < 3; ++f) {
    const QStringList got = StoredColumn(file, "Vehicle", moneyFields[f], "VehicleNumber");
    ASSERT_EQ(got.size(), static_cast<qsizetype>(vehicles));
    for (size_t i = 0; i < vehicles; ++i)
      EXPECT_EQ(got[i], money[3 * i + f].stored) << moneyFields[f] << " from \"" << money[3 * i + f].text << '"';
  }
  const char* const kmFields[] = {"TotalKmCur", "PersonalKmCur"};
  for (int f = 0; f < 2; ++f) {
    const QStringList got = StoredColumn(file, "Vehicle", kmFields[f], "VehicleNumber");
    ASSERT_EQ(got.size(), static_cast<qsizetype>(vehicles));
    for (size_t i = 0; i < vehicles; ++i)
      EXPECT_EQ(got[i], km[2 * i + f].stored) << kmFields[f] << " from \"" << km[2 * i + f].text << '"';
  }
  const QStringList all = {"integer:2", "integer:2", "integer:2", "integer:2", "integer:2"};
  EXPECT_EQ(StoredColumn(file, "Vehicle", "DaysAvailableCur", "VehicleNumber"), all);  // 1.5 to even
  EXPECT_EQ(StoredColumn(file, "Vehicle", "SBCReimbCur", "VehicleNumber"),
            QStringList(vehicles, Real(0.1)));
  EXPECT_EQ(StoredColumn(file, "Vehicle", "OpCostReimbCur", "VehicleNumber"), QStringList(vehicles, Real(0.0001)));
  EXPECT_EQ(StoredColumn(file, "Vehicle", "ActualCostCur", "VehicleNumber"), QStringList(vehicles, "integer:0"));
}

#endif

// Leaving the directory field with a path that does not exist shows the message, and
// txtDirectory_LostFocus returns false.
TEST_F(ImportTest, APathThatDoesNotExistIsRefusedWhenTheFieldIsLeft) {
  Open();
  w->txtDirectory->setText(DirFile("nowhere"));
  dialogs.Answer(vbOK);
  EXPECT_FALSE(w->txtDirectory_LostFocus());
  EXPECT_EQ(dialogs.Last().text, "Path not found. Re-enter.");
  EXPECT_EQ(dialogs.Last().title, "Directory Path Error");
}

}  // namespace
}  // namespace kbl
