// The engine layer on real files: values, the program's SQL, record sets, table definitions,
// transactions and two connections on one file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "shell/functions.h"
#include "shell/values.h"
#include "store/engine.h"
#include "store/schema.h"
#include "storetest.h"

namespace kbl {
namespace {

using test::ErrorOf;
using test::StoreTest;

// Where the year's data is: a file, or a schema of a database of its own on the test server.
enum class Backend { File, Server };

// Fixture that gives each test a fresh year database in db. On the file backend this is a new file
// from NewYearFile; on the server it is a new database whose tables TblSetupAll creates, and the
// test is skipped if no server starts. Fill adds a fixed set of records and keeps their numbers in
// the long fields.
class EngineTest : public StoreTest {
 protected:
  // EngineOnBoth overrides this to take the backend from the test parameter, so plain TEST_F tests
  // stay on the file.
  virtual Backend Where() const { return Backend::File; }
  bool OnServer() const { return Where() == Backend::Server; }

  void SetUp() override {
    StoreTest::SetUp();
    file = DirFile(QStringLiteral("Kbl2000.mdb"));
    if (!OnServer()) {
      db = NewYearFile(file);
      return;
    }
    // GTEST_SKIP returns from SetUp, so db stays null and the test body is not run.
    if (!server.Start()) GTEST_SKIP() << test::TestServer::kNoServer;
    // TblSetupAll takes no database argument, so the new database is put in gDatabase before it
    // runs.
    gDatabase = CreateServerDatabase(server.info, QStringLiteral("kbl2000"));
    TblSetupAll();
    db = gDatabase;
  }
  void TearDown() override {
    // The fixture's connection is released before the base teardown and before the server stops.
    db.reset();
    StoreTest::TearDown();
    server.Stop();
  }
  // Another connection to the same year's data.
  DatabasePtr Open(bool exclusive = false, bool readOnly = false) const {
    // exclusive and readOnly go unchanged to whichever open function matches the backend, so the
    // sharing tests check both backends alike.
    return OnServer() ? OpenServerDatabase(server.info, QStringLiteral("kbl2000"), exclusive, readOnly)
                      : OpenDatabase(file, exclusive, readOnly);
  }
  // Company 1 with employees Ann (QC) and Bob; Ann has a purchased car and a leased one.
  void Fill() {
    // Ann's department has blanks around it for the Trim test. Of her three vehicles, only the
    // lease is leased, and only the van is owned with days available.
    c1 = Add(db, "Company", {{"Name1", "Acme"}, {"Prov", "ON"}});
    ann = Add(db, "Employee", {{"CompanyNumber", int(c1)}, {"Name", "Ann"}, {"Prov", "QC"}, {"Department", " D1 "}});
    bob = Add(db, "Employee", {{"CompanyNumber", int(c1)}, {"Name", "Bob"}, {"Prov", "ON"}});
    car = Add(db, "Vehicle", {{"CompanyNumber", int(c1)}, {"EmployeeNumber", int(ann)}, {"Description", "Car"},
                              {"Leased", false}, {"DaysAvailableCur", 0}, {"Cost", 20000}});
    lease = Add(db, "Vehicle", {{"CompanyNumber", int(c1)}, {"EmployeeNumber", int(ann)}, {"Description", "Lease"},
                                {"Leased", true}, {"DaysAvailableCur", 100}, {"Cost", 500}});
    third = Add(db, "Vehicle", {{"CompanyNumber", int(c1)}, {"EmployeeNumber", int(ann)}, {"Description", "Van"},
                                {"Leased", false}, {"DaysAvailableCur", 30}, {"Cost", 30000}});
  }
  QString file;
  test::TestServer server;
  DatabasePtr db;
  // Record numbers that Fill receives from Add; they stay zero in tests that do not call Fill.
  long c1 = 0, ann = 0, bob = 0, car = 0, lease = 0, third = 0;
};

// The tests every backend passes alike.
class EngineOnBoth : public EngineTest, public ::testing::WithParamInterface<Backend> {
 protected:
  // Makes every TEST_P run on the backend the suite was instantiated with.
  Backend Where() const override { return GetParam(); }
};

// Sets a field of each kind from several value types and reads them back after the update. Cost is
// rounded to four places (12345.678949 reads 12345.6789), the text "$1,234.50" in a currency field
// becomes raw 12345000, the text "15000" becomes the integer 15000, and untouched fields read
// their defaults.
TEST_P(EngineOnBoth, FieldsReadBackInTheProgramsTypes) {
  RecordsetPtr rs = db->OpenRecordset("Vehicle");
  rs->AddNew();
  rs->Fields("Description") = QStringLiteral("Sedan");
  rs->SetValue("DateAvailable", QDate(2000, 3, 15));
  rs->SetValue("Leased", true);
  rs->SetValue("Cost", 12345.678949);
  rs->SetValue("PST", QStringLiteral("$1,234.50"));
  rs->SetValue("GST", QVariant());
  rs->SetValue("DaysAvailableCur", 200);
  rs->SetValue("TotalKmCur", QStringLiteral("15000"));
  rs->Update();
  // Update does not move the set, so the bookmark of the last changed record is needed to read the
  // new one back.
  rs->SetBookmark(rs->LastModified());

  EXPECT_EQ(rs->Value("Description"), QVariant(QStringLiteral("Sedan")));
  EXPECT_EQ(rs->Value("DateAvailable"), QVariant(QDate(2000, 3, 15)));
  EXPECT_TRUE(rs->Value("DateReturned").isNull());  // dates start empty
  EXPECT_EQ(rs->Value("Leased").typeId(), QMetaType::Bool);
  // A true boolean converts to -1 through CIntX and to 1 through CB2Chk.
  EXPECT_EQ(CIntX(rs->Value("Leased")), -1);
  EXPECT_EQ(CB2Chk(rs->Value("Leased")), 1);
  EXPECT_EQ(rs->Value("Cost").toDouble(), 12345.6789);
  EXPECT_EQ(CCurX(rs->Value("PST")), Currency::FromRaw(12345000));
  EXPECT_TRUE(rs->Value("GST").isNull());
  EXPECT_EQ(rs->Value("DaysAvailableCur"), QVariant(200));
  EXPECT_EQ(rs->Value("TotalKmCur"), QVariant(15000));
  EXPECT_EQ(rs->Value("SBCReimbCur").toDouble(), 0.0);   // number default
  EXPECT_EQ(rs->Value("SerialNumber"), QVariant(QString()));  // text default ""
  EXPECT_FALSE(rs->Value("SerialNumber").isNull());

  // The no-date value and a day number both store as dates.
  rs->Edit();
  // kNoDate is stored as a real date value that CDateX turns back into kNoDate, and a day number
  // is stored as the date it counts to.
  rs->SetValue("DateReturned", DateValue(kNoDate));
  rs->SetValue("DateAvailable", DayNumber(QDate(2000, 1, 31)));
  rs->Update();
  EXPECT_EQ(rs->Value("DateReturned"), QVariant(QDate(100, 1, 1)));
  EXPECT_EQ(CDateX(rs->Value("DateReturned")), kNoDate);
  EXPECT_EQ(rs->Value("DateAvailable"), QVariant(QDate(2000, 1, 31)));
}

// Each case sets one field inside a fresh AddNew and expects the listed error number.
TEST_P(EngineOnBoth, ValuesAFieldCannotTakeAreRefused) {
  struct Case {
    const char* field;
    QVariant value;
    long error;
  } cases[] = {
      {"Description", QString(41, QLatin1Char('x')), 3163},
      {"CostType", QStringLiteral("CM"), 3163},
      {"DaysAvailableCur", 40000, 3349},
      {"DaysAvailableCur", QStringLiteral("many"), 3421},
      {"DateAvailable", QStringLiteral("not a date"), 3421},
      {"NoSuchField", 1, 3265},
  };
  RecordsetPtr rs = db->OpenRecordset("Vehicle");
  for (const Case& c : cases) {
    rs->AddNew();
    EXPECT_EQ(ErrorOf([&] { rs->SetValue(c.field, c.value); }), c.error) << c.field;
    // Cancels the refused new record, so the next case's AddNew starts clean.
    rs->CancelUpdate();
  }
  // A text of exactly the field's size is fine.
  rs->AddNew();
  // Forty characters fit Description where the forty-one of the first case did not.
  rs->SetValue("Description", QString(40, QLatin1Char('x')));
  rs->Update();
  EXPECT_EQ(rs->RecordCount(), 1);
}

// Builds a table with one field of each type, field F having type 7. For every field it checks
// that each of 18 numbers and 11 texts gives the same outcome when set through a QVariant as when
// set through SetFieldNumber or SetText.
TEST_P(EngineOnBoth, NumbersAndTextsSetWithoutAVariantStoreAsTheVariantWould) {
  // A field of each type, the double type included.
  TableDef t = db->CreateTableDef("Mix");
  const std::pair<const char*, int> kinds[] = {{"T", dbText}, {"M", dbMemo}, {"B", dbBoolean}, {"I", dbInteger},
                                               {"L", dbLong}, {"C", dbCurrency}, {"D", dbDate}, {"F", 7}};
  for (const auto& [name, type] : kinds) {
    FieldDef f;
    f.Name = name;
    f.Type = type;
    // Only the text field gets a size, six characters, so "1234567" overflows it.
    f.Size = type == dbText ? 6 : 0;
    f.AllowZeroLength = true;
    t.Fields.push_back(f);
  }
  db->AppendTableDef(t);
  const double numbers[] = {0.0, -0.0, 1.5, 2.5, -2.5, 0.1 + 0.2, 12345.678949, 12345.6789, 32767.5, -32768.5, 40000,
                            2147483647.0, 1e11, 1e300, std::nan(""), HUGE_VAL, -HUGE_VAL, 36526.25};
  const QString texts[] = {QString(), "", "Sedan", "Hélène", "12", " 7 ", "1234567", "2000-03-15", "yes", "1e3", "x"};
  RecordsetPtr viaVariant = db->OpenRecordset("Mix");
  RecordsetPtr direct = db->OpenRecordset("Mix");
  // What each way leaves: the error, or the value read back from the edit buffer and from the file.
  auto outcome = [](const RecordsetPtr& rs, int field, const std::function<void()>& set) {
    rs->AddNew();
    const long error = ErrorOf(set);
    if (error) {
      rs->CancelUpdate();
      return QStringLiteral("error %1").arg(error);
    }
    const QVariant buffered = rs->FieldValue(field);
    // A typed server refuses what the file keeps as it is (a text in a number field): alike both ways.
    if (const long refused = ErrorOf([&] { rs->Update(); })) {
      rs->CancelUpdate();
      return QStringLiteral("refused %1").arg(refused);
    }
    // Reading the stored value needs the bookmark, because Update leaves the set where it was.
    rs->SetBookmark(rs->LastModified());
    const QVariant stored = rs->FieldValue(field);
    return QStringLiteral("%1 %2 / %3 %4")
        .arg(buffered.typeId()).arg(buffered.toString()).arg(stored.typeId()).arg(stored.toString());
  };
  int compared = 0;
  for (int field = 0; field < static_cast<int>(std::size(kinds)); ++field) {
    for (double d : numbers) {
      const QString a = outcome(viaVariant, field, [&] { viaVariant->SetFieldValue(field, QVariant(d)); });
      const QString b = outcome(direct, field, [&] { direct->SetFieldNumber(field, d); });
      EXPECT_EQ(a, b) << kinds[field].first << " " << d;
      ++compared;
    }
    for (const QString& s : texts) {
      const QString a = outcome(viaVariant, field, [&] { viaVariant->SetFieldValue(field, QVariant(s)); });
      const QString b = outcome(direct, field, [&] { direct->Fields(field).SetText(s); });
      EXPECT_EQ(a, b) << kinds[field].first << " " << s.toStdString();
      ++compared;
    }
  }
  // 8 fields times (18 numbers + 11 texts) gives 8 * 29 comparisons, proving that no loop was cut
  // short.
  EXPECT_EQ(compared, 8 * 29);
  // The usual answers of both ways, so that a change of both shows.
  EXPECT_EQ(outcome(direct, 5, [&] { direct->SetFieldNumber(5, 12345.678949); }), outcome(direct, 5, [&] {
              direct->SetFieldValue(5, 12345.6789);
            }));
  // Field 0 is the six-character text, so seven characters fail with 3163; field 3 is the integer,
  // so 40000 fails with 3349.
  EXPECT_EQ(outcome(direct, 0, [&] { direct->Fields(0).SetText("1234567"); }), "error 3163");
  EXPECT_EQ(outcome(direct, 3, [&] { direct->SetFieldNumber(3, 40000); }), "error 3349");
  // Outside an edit, and for a field the set lacks, the errors of SetFieldValue.
  EXPECT_EQ(ErrorOf([&] { direct->SetFieldNumber(0, 3); }), 3020);
  EXPECT_EQ(ErrorOf([&] { direct->SetFieldText(0, "a"); }), 3020);
  direct->AddNew();
  // With an edit open, an index past the last field and a negative index both throw 3265.
  EXPECT_EQ(ErrorOf([&] { direct->SetFieldNumber(9, 3); }), 3265);
  EXPECT_EQ(ErrorOf([&] { direct->SetFieldText(-1, "a"); }), 3265);
  direct->CancelUpdate();
}

// Both an INSERT and an UPDATE of a 41-character Name1 fail with 3163, and the failed UPDATE
// leaves the stored name as it was.
TEST_P(EngineOnBoth, TextTooLongForItsFieldStoresNothing) {
  const QString longName(41, QLatin1Char('N'));
  EXPECT_EQ(ErrorOf([&] { db->Execute("INSERT INTO Company (Name1) VALUES (" + SqlQuote(longName) + ")"); }), 3163);
  Add(db, "Company", {{"Name1", "Short"}});
  EXPECT_EQ(ErrorOf([&] { db->Execute("UPDATE Company SET Name1=" + SqlQuote(longName)); }), 3163);
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Company", dbOpenSnapshot);
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Value("Name1").toString(), "Short");
}

TEST_P(EngineOnBoth, QuotesInTextAreStoredAndFoundAsTyped) {
  // Names with single and double quotes, doubled quotes, statement-like text and backslashes go
  // through SqlQuote into statements and filters, and must come back unchanged.
  const QStringList names = {"O'Brien & Sons", "The \"Best\" Cars", "it''s", "'; DROP TABLE Company; --",
                             "C:\\Fleet\\ 'x\\'", "back\\"};
  for (const QString& n : names) Add(db, "Company", {{"Name1", n}});
  db->Execute("UPDATE Company SET City=" + SqlQuote("Val-d'Or") + " WHERE Name1=" + SqlQuote(names[0]));
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Company ORDER BY Name1", dbOpenDynaset, dbSeeChanges);
  EXPECT_EQ(rs->RecordCount(), names.size());
  for (const QString& n : names) {
    rs->FindFirst("Name1=" + SqlQuote(n));
    ASSERT_FALSE(rs->NoMatch()) << n.toStdString();
    EXPECT_EQ(rs->Value("Name1").toString(), n);
  }
  // This hand-written filter doubles the single quote itself, the form SqlQuote gave the UPDATE
  // above.
  rs->FindFirst("City='Val-d''Or'");
  ASSERT_FALSE(rs->NoMatch());
  EXPECT_EQ(rs->Value("Name1").toString(), names[0]);
}

// Runs statements in the forms the program itself uses, against Fill's records.
TEST_P(EngineOnBoth, TheProgramsStatementsRunAsWritten) {
  Fill();
  const QString n = QString::number(c1);
  auto count = [&](const QString& sql) {
    RecordsetPtr rs = db->OpenRecordset(sql, dbOpenSnapshot);
    return rs->RecordCount();
  };
  EXPECT_EQ(count("SELECT * FROM Vehicle WHERE Leased=False AND DaysAvailableCur > 0"), 1);
  EXPECT_EQ(count("SELECT * FROM Vehicle WHERE Leased=True"), 1);
  EXPECT_EQ(count("SELECT * FROM Vehicle WHERE IsNull(DateAvailable)"), 3);
  // Text comparison ignores letter case, and double quotes delimit a text literal as single quotes
  // do.
  EXPECT_EQ(count("SELECT * FROM Employee WHERE Trim(Employee.Department)='d1'"), 1);  // case ignored
  EXPECT_EQ(count("SELECT * FROM Employee WHERE Prov=\"qc\""), 1);

  RecordsetPtr q = db->OpenRecordset(
      "SELECT COUNT(*) AS QCCount FROM Employee WHERE CompanyNumber=" + n + " AND Prov='QC'", dbOpenSnapshot);
  EXPECT_EQ(q->Value("QCCount").toInt(), 1);

  db->Execute("UPDATE Vehicle SET Cost= 123.45 WHERE EmployeeNumber=" + QString::number(ann) +
              " AND CompanyNumber=" + n);
  // The UPDATE reached all three of Ann's vehicles.
  EXPECT_EQ(count("SELECT * FROM Vehicle WHERE Cost=123.45"), 3);

  // The work table gets every column by name, whatever its order.
  TableDef cv = db->CreateTableDef("CV2");
  cv.Fields.push_back(cv.CreateField("Description", dbText, 40));
  cv.Fields.push_back(cv.CreateField("VehicleNumber", dbLong));
  cv.Fields.push_back(cv.CreateField("Extra", dbLong));
  db->AppendTableDef(cv);
  EXPECT_EQ(db->Execute("INSERT INTO CV2 SELECT * FROM Vehicle WHERE CompanyNumber=" + n), 3);
  RecordsetPtr c = db->OpenRecordset("SELECT * FROM CV2 WHERE VehicleNumber=" + QString::number(lease), dbOpenSnapshot);
  EXPECT_EQ(c->Value("Description").toString(), "Lease");
  EXPECT_TRUE(c->Value("Extra").isNull());

  // A join names duplicate columns by table.
  TblSetup("CVehicle");
  db->Execute("INSERT INTO CVehicle SELECT * FROM Vehicle WHERE CompanyNumber=" + n);
  RecordsetPtr j = db->OpenRecordset(
      "SELECT Employee.*, CVehicle.* FROM Employee INNER JOIN CVehicle ON Employee.EmployeeNumber = "
      "CVehicle.EmployeeNumber WHERE Employee.CompanyNumber=" + n + " AND CVehicle.DaysAvailableCur > 0"
      " ORDER BY Employee.Name,Employee.EmployeeNumber",
      dbOpenSnapshot);
  // Only the lease and the van have days available, so the join gives two rows, both Ann's.
  EXPECT_EQ(j->RecordCount(), 2);
  EXPECT_EQ(j->Value("Employee.Name").toString(), "Ann");
  EXPECT_EQ(j->Value("CVehicle.CompanyNumber").toInt(), c1);
  QStringList names;
  for (int i = 0; i < j->FieldCount(); ++i) names << j->Fields(i).Name();
  // Columns in both tables are named Table.Column, while a column only CVehicle has keeps its
  // plain name.
  EXPECT_TRUE(names.contains("Employee.CompanyNumber"));
  EXPECT_TRUE(names.contains("CVehicle.CompanyNumber"));
  EXPECT_TRUE(names.contains("Description"));

  // DELETE * and a table name in another letter case are both accepted.
  db->Execute("DELETE * FROM VEHICLE WHERE EmployeeNumber =" + QString::number(ann));
  EXPECT_EQ(count("Vehicle"), 0);
  // No company number is null, so this deletes nothing.
  db->Execute("DELETE * FROM Company WHERE CompanyNumber=Null");
  EXPECT_EQ(count("Company"), 1);
  // In an UPDATE's SET list "= Null" assigns; in its WHERE it compares.
  db->Execute("UPDATE Company SET City = Null, Name2='x' WHERE City = Null OR Name1 <> Null");
  RecordsetPtr nulled = db->OpenRecordset("SELECT * FROM Company", dbOpenSnapshot);
  EXPECT_TRUE(nulled->Value("City").isNull());
  EXPECT_EQ(nulled->Value("Name2").toString(), "x");
  // City was just set to null, so "City = Null" in this WHERE matches it, and Execute returns the
  // count of 1.
  EXPECT_EQ(db->Execute("UPDATE Company SET Name2 = 'y' WHERE City = Null"), 1);

  // An unknown table gives 3078, and an unknown column in a query gives 3061.
  EXPECT_EQ(ErrorOf([&] { db->Execute("DELETE * FROM Nowhere"); }), 3078);
  EXPECT_EQ(ErrorOf([&] { db->OpenRecordset("SELECT * FROM Company WHERE Nope=1"); }), 3061);
}

TEST_P(EngineOnBoth, MovesPositionsBookmarksAndClones) {
  // An empty set is at both BOF and EOF, and a move or a read on it throws 3021.
  RecordsetPtr empty = db->OpenRecordset("SELECT * FROM Vehicle", dbOpenDynaset, dbSeeChanges);
  EXPECT_EQ(empty->RecordCount(), 0);
  EXPECT_TRUE(empty->EOF_());
  EXPECT_TRUE(empty->BOF());
  EXPECT_EQ(ErrorOf([&] { empty->MoveFirst(); }), 3021);
  EXPECT_EQ(ErrorOf([&] { empty->Value("Cost"); }), 3021);

  Fill();
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Vehicle ORDER BY Description", dbOpenDynaset, dbSeeChanges);
  ASSERT_EQ(rs->RecordCount(), 3);
  QStringList order;
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) order << rs->Value("Description").toString();
  EXPECT_EQ(order, QStringList({"Car", "Lease", "Van"}));
  // After walking past the last record the position reads -1; MovePrevious from there goes back to
  // the last record, position 2.
  EXPECT_EQ(rs->AbsolutePosition(), -1);
  rs->MovePrevious();
  EXPECT_EQ(rs->Value("Description").toString(), "Van");
  EXPECT_EQ(rs->AbsolutePosition(), 2);
  rs->MoveFirst();
  rs->MovePrevious();
  EXPECT_TRUE(rs->BOF());

  // Positions count from 0, so position 1 is Lease.
  rs->SetAbsolutePosition(1);
  const Bookmark mark = rs->GetBookmark();
  // The clone shares the set's records but has its own position, and a bookmark taken on one set
  // works on its clone.
  RecordsetPtr copy = rs->Clone();
  copy->MoveFirst();
  EXPECT_EQ(copy->Value("Description").toString(), "Car");
  EXPECT_EQ(rs->Value("Description").toString(), "Lease");  // the clone moved alone
  copy->SetBookmark(mark);
  EXPECT_EQ(copy->Value("Description").toString(), "Lease");

  // FindFirst searches from the first record in the set's order. Car is owned but has no days, so
  // the first match is Van.
  rs->FindFirst("Leased=False AND DaysAvailableCur > 0");
  ASSERT_FALSE(rs->NoMatch());
  EXPECT_EQ(rs->Value("Description").toString(), "Van");
  rs->FindFirst("VehicleNumber=" + QString::number(car));
  EXPECT_EQ(rs->Value("Description").toString(), "Car");
  // FindNext continues after the current record, Car, to the next owned vehicle, Van.
  rs->FindNext("Leased=False");
  EXPECT_EQ(rs->Value("Description").toString(), "Van");
  rs->FindFirst("Description='Truck'");
  EXPECT_TRUE(rs->NoMatch());
  EXPECT_EQ(rs->Value("Description").toString(), "Van");  // no match leaves the record

  // An added record is found through LastModified, and the clone sees it.
  rs->AddNew();
  rs->SetValue("Description", "Bus");
  rs->Update();
  EXPECT_EQ(rs->Value("Description").toString(), "Van");  // stays where it was
  rs->SetBookmark(rs->LastModified());
  EXPECT_EQ(rs->Value("Description").toString(), "Bus");
  // The new auto number is higher than any given before it.
  EXPECT_GT(rs->Value("VehicleNumber").toInt(), third);
  EXPECT_EQ(copy->RecordCount(), 4);

  // Deleting leaves no current record; the next move goes on from its place.
  rs->SetAbsolutePosition(1);
  rs->Delete();
  EXPECT_EQ(ErrorOf([&] { rs->Value("Description"); }), 3167);
  EXPECT_EQ(copy->AbsolutePosition(), -1);  // the clone stood on it too
  EXPECT_EQ(ErrorOf([&] { copy->Value("Description"); }), 3167);
  // From the deleted Lease the next record is Van, for the set and its clone alike, and the count
  // drops back to 3.
  rs->MoveNext();
  EXPECT_EQ(rs->Value("Description").toString(), "Van");
  EXPECT_EQ(rs->RecordCount(), 3);
  copy->MoveNext();
  EXPECT_EQ(copy->Value("Description").toString(), "Van");
}

// Value, Fields and HasField find a field in any letter case but need the whole name: neither a
// prefix nor a longer name matches.
TEST_P(EngineOnBoth, FieldNamesAreFoundInAnyLetterCase) {
  Fill();
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Employee ORDER BY Name", dbOpenDynaset, dbSeeChanges);
  for (const QString& name : {QStringLiteral("Name"), QStringLiteral("NAME"), QStringLiteral("name"), QStringLiteral("nAmE")}) {
    EXPECT_EQ(rs->Value(name).toString(), "Ann") << name.toStdString();
    EXPECT_EQ(rs->Fields(name).Value().toString(), "Ann");
    EXPECT_TRUE(rs->HasField(name));
  }
  EXPECT_EQ(rs->Value(QLatin1String("PROV")).toString(), "QC");
  EXPECT_FALSE(rs->HasField("Nom"));
  EXPECT_FALSE(rs->HasField("Nam"));
  EXPECT_FALSE(rs->HasField("Names"));
  EXPECT_EQ(ErrorOf([&] { rs->Value("Nom"); }), 3265);
  EXPECT_EQ(ErrorOf([&] { rs->Value(QLatin1String("Nom")); }), 3265);
  EXPECT_EQ(ErrorOf([&] { rs->SetValue("Nom", 1); }), 3265);

  // Two tables giving the same name: each by its table's name, the plain name is the first one.
  RecordsetPtr join = db->OpenRecordset(
      "SELECT * FROM Employee, Company WHERE Employee.CompanyNumber = Company.CompanyNumber ORDER BY Employee.Name",
      dbOpenSnapshot);
  EXPECT_EQ(join->Value("employee.name").toString(), "Ann");
  EXPECT_EQ(join->Value("COMPANY.Prov").toString(), "ON");
  EXPECT_EQ(join->Value("Employee.Prov").toString(), "QC");
  // The plain name prov resolves to the first table's column, so it reads Employee's QC.
  EXPECT_EQ(join->Value("prov").toString(), "QC");

  // Letters outside ASCII compare without case too.
  TableDef t = db->CreateTableDef("Km");
  t.Fields.push_back(t.CreateField("Kilométrage", dbLong));
  db->AppendTableDef(t);
  db->Execute("INSERT INTO Km VALUES (1200)");
  RecordsetPtr km = db->OpenRecordset("Km");
  EXPECT_EQ(km->Value("KILOMÉTRAGE").toInt(), 1200);
  EXPECT_EQ(km->Value("kilométrage").toInt(), 1200);
  // Case folding keeps accents, so the unaccented spelling is a different name.
  EXPECT_EQ(ErrorOf([&] { km->Value("Kilometrage"); }), 3265);
}

// The first set is closed before the other connection changes the table. The next opening has one
// field more, after the ADD. After the DROP it is back to the first count without Name2, and the
// remaining values are still matched by name.
TEST_P(EngineOnBoth, ASetOpenedAfterAnotherUserChangedTheTableHasItsFieldsAsTheyAreNow) {
  Fill();
  RecordsetPtr before = db->OpenRecordset("SELECT * FROM Company ORDER BY Name1", dbOpenDynaset, dbSeeChanges);
  const int fields = before->FieldCount();
  before->Close();
  DatabasePtr other = Open();
  other->Execute("ALTER TABLE Company ADD COLUMN Extra LONG");
  other->Execute("UPDATE Company SET Extra=42");
  RecordsetPtr added = db->OpenRecordset("SELECT * FROM Company ORDER BY Name1", dbOpenDynaset, dbSeeChanges);
  EXPECT_EQ(added->FieldCount(), fields + 1);
  EXPECT_EQ(added->Value("Extra").toInt(), 42);
  added->Close();
  other->Execute("ALTER TABLE Company DROP COLUMN Name2");
  RecordsetPtr dropped = db->OpenRecordset("SELECT * FROM Company ORDER BY Name1", dbOpenDynaset, dbSeeChanges);
  EXPECT_EQ(dropped->FieldCount(), fields);
  EXPECT_FALSE(dropped->HasField("Name2"));
  EXPECT_EQ(dropped->Value("Name1").toString(), "Acme");
  EXPECT_EQ(dropped->Value("Prov").toString(), "ON");
  EXPECT_EQ(dropped->Value("Extra").toInt(), 42);
  other->Close();
}

// The definitions read after another connection changed the structure are those of now (a
// workstation's structure check must not rebuild, or pass, a table by what it read earlier).
TEST_P(EngineOnBoth, DefinitionsReadAfterAnotherUserChangedTheStructureAreAsTheyAreNow) {
  // Vehicle starts with 24 fields. After the other connection drops one, this connection reads 23
  // without reopening, and a table created or deleted elsewhere shows at once in TableExists and
  // TableDefCount.
  EXPECT_EQ(db->TableDefItem("Vehicle").FieldCount(), 24);
  EXPECT_FALSE(db->TableExists("Work"));
  const int tables = db->TableDefCount();
  DatabasePtr other = Open();
  other->Execute("ALTER TABLE Vehicle DROP COLUMN ActualCostPlan");
  other->Execute("CREATE TABLE Work (Description TEXT(40))");
  EXPECT_EQ(db->TableDefItem("Vehicle").FieldCount(), 23);
  EXPECT_TRUE(db->TableExists("Work"));
  EXPECT_EQ(db->TableDefCount(), tables + 1);
  other->DeleteTableDef("Work");
  EXPECT_FALSE(db->TableExists("Work"));
  // test::TableNames gives the same count as before Work came and went.
  EXPECT_EQ(test::TableNames(db).size(), static_cast<qsizetype>(tables));
  other->Close();
  // The structure check sees the table one field short and rebuilds it.
  TblSetup("Vehicle");
  // Vehicle has its listed structure again after TblSetup.
  test::ExpectListedStructure(db, "Vehicle");
}

// Between BeginStructureLook and EndStructureLook, the connection's own CREATE shows at once, but
// the other connection's added column shows only after the look ends: one field inside, two after.
TEST_P(EngineOnBoth, AStructureLookSeesItsOwnChangesAndOthersOnceItEnds) {
  DatabasePtr other = Open();
  db->BeginStructureLook();
  EXPECT_FALSE(db->TableExists("Work"));
  db->Execute("CREATE TABLE Work (Description TEXT(40))");
  EXPECT_TRUE(db->TableExists("Work"));
  EXPECT_EQ(db->TableDefItem("Work").FieldCount(), 1);
  other->Execute("ALTER TABLE Work ADD COLUMN Note TEXT(10)");
  db->EndStructureLook();
  EXPECT_EQ(db->TableDefItem("Work").FieldCount(), 2);
  other->DeleteTableDef("Work");
  EXPECT_FALSE(db->TableExists("Work"));
}

TEST_P(EngineOnBoth, EveryRecordReadsAsStoredWhenItBecomesCurrentWhileWalkingALargeSet) {
  // More records than are read at once, changed by another user half way through the walk.
  Fill();
  // One transaction adds 100 employees, E000 to E099, each with PayPeriods equal to its index.
  db->BeginTrans();
  for (int i = 0; i < 100; ++i)
    Add(db, "Employee", {{"CompanyNumber", int(c1)}, {"Name", QStringLiteral("E%1").arg(i, 3, 10, QLatin1Char('0'))}, {"PayPeriods", i}});
  db->CommitTrans();
  DatabasePtr other = Open();
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Employee WHERE Name LIKE 'E%' ORDER BY Name", dbOpenDynaset, dbSeeChanges);
  // The clone is taken before the walk and used after it to check this connection's own changes.
  RecordsetPtr copy = rs->Clone();
  ASSERT_EQ(rs->RecordCount(), 100);
  int i = 0;
  for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext(), ++i) {
    // Up to index 49 the values are as added. At 49 the other connection adds 1000 to every
    // PayPeriods of 50 or more and deletes E060, so later records read i + 1000 and index 60
    // throws 3167.
    const int expected = i < 50 ? i : (i == 60 ? -1 : i + 1000);
    if (i == 60) {
      EXPECT_EQ(ErrorOf([&] { rs->Value("PayPeriods"); }), 3167);
      continue;
    }
    EXPECT_EQ(rs->Value("PayPeriods").toInt(), expected) << i;
    if (i == 49) {
      other->Execute("UPDATE Employee SET PayPeriods=PayPeriods+1000 WHERE Name LIKE 'E%' AND PayPeriods >= 50");
      other->Execute("DELETE * FROM Employee WHERE Name='E060'");
    }
  }
  // Changes through this connection too, also inside a transaction and after rolling it back.
  copy->MoveFirst();
  EXPECT_EQ(copy->Value("PayPeriods").toInt(), 0);
  // Inside an open transaction the change is seen by the clone on its next move; after Rollback
  // the value is 1 again.
  db->BeginTrans();
  db->Execute("UPDATE Employee SET PayPeriods=7 WHERE Name='E001'");
  copy->MoveNext();
  EXPECT_EQ(copy->Value("PayPeriods").toInt(), 7);
  db->Rollback();
  copy->MoveFirst();
  copy->MoveNext();
  EXPECT_EQ(copy->Value("PayPeriods").toInt(), 1);
  // A change saved through a third set is seen by the clone when it moves onto that record.
  RecordsetPtr third = db->OpenRecordset("SELECT * FROM Employee WHERE Name='E002'", dbOpenDynaset, dbSeeChanges);
  third->Edit();
  third->SetValue("PayPeriods", 9);
  third->Update();
  copy->MoveNext();
  EXPECT_EQ(copy->Value("PayPeriods").toInt(), 9);
  other->Close();
}

TEST_P(EngineOnBoth, AutoNumbersAreNeverReused) {
  const long a = Add(db, "Company", {{"Name1", "A"}});
  const long b = Add(db, "Company", {{"Name1", "B"}});
  db->Execute("DELETE * FROM Company WHERE CompanyNumber=" + QString::number(b));
  const long c = Add(db, "Company", {{"Name1", "C"}});
  // Deleting b does not let its number be handed out again, so c comes after b.
  EXPECT_GT(c, b);
  EXPECT_GT(b, a);
}

// Appends a table with one field of each main type and reads its definition back through another
// letter case; a second append of the same name throws 3010.
TEST_P(EngineOnBoth, TableDefinitionsReportWhatWasAppended) {
  TableDef t = db->CreateTableDef("Sample");
  FieldDef key = t.CreateField("Id", dbLong);
  key.Attributes = dbAutoIncrField;
  t.Fields.push_back(key);
  FieldDef name = t.CreateField("Name", dbText, 25);
  name.AllowZeroLength = true;
  name.DefaultValue = QString();
  t.Fields.push_back(name);
  FieldDef flag = t.CreateField("Flag", dbBoolean);
  flag.DefaultValue = false;
  t.Fields.push_back(flag);
  t.Fields.push_back(t.CreateField("Amount", dbCurrency));
  t.Fields.push_back(t.CreateField("Small", dbInteger, 3));
  t.Fields.push_back(t.CreateField("When", dbDate));
  t.Fields.push_back(t.CreateField("Notes", dbMemo));
  db->AppendTableDef(t);
  EXPECT_EQ(ErrorOf([&] { db->AppendTableDef(t); }), 3010);

  const TableDef back = db->TableDefItem("SAMPLE");
  // The stored name keeps its own letter case, whatever case was asked for.
  EXPECT_EQ(back.Name, "Sample");
  ASSERT_EQ(back.FieldCount(), 7);
  const int types[] = {dbLong, dbText, dbBoolean, dbCurrency, dbInteger, dbDate, dbMemo};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(back.Fields[i].Name, t.Fields[i].Name);
    EXPECT_EQ(back.Fields[i].Type, types[i]) << i;
  }
  // The auto-increment bit, text size, zero-length flag and default survive the round trip.
  EXPECT_EQ(back.Fields[0].Attributes & dbAutoIncrField, dbAutoIncrField);
  EXPECT_EQ(back.Fields[1].Size, 25);
  EXPECT_TRUE(back.Fields[1].AllowZeroLength);
  EXPECT_EQ(back.Fields[2].DefaultValue, QVariant(false));

  QStringList names;
  for (const TableDef& d : db->TableDefs()) names << d.Name;
  EXPECT_EQ(names, QStringList({"Company", "Employee", "Sample", "Vehicle"}));  // by name
  // Rename and delete accept names in any letter case; deleting or reading a table that is gone
  // throws 3265.
  db->RenameTableDef("Sample", "Other");
  EXPECT_TRUE(db->TableExists("other"));
  db->DeleteTableDef("Other");
  EXPECT_FALSE(db->TableExists("Other"));
  EXPECT_EQ(ErrorOf([&] { db->DeleteTableDef("Other"); }), 3265);
  EXPECT_EQ(ErrorOf([&] { db->TableDefItem("Other"); }), 3265);

  // A file that never had an auto number field.
  DatabasePtr plain = CreateDatabase(DirFile("plain.mdb"));
  TableDef p = plain->CreateTableDef("Work");
  p.Fields.push_back(p.CreateField("N", dbLong));
  plain->AppendTableDef(p);
  plain->DeleteTableDef("Work");
  EXPECT_EQ(plain->TableDefCount(), 0);
  plain->Close();
}

// A connection's own structure changes, made while it has the structure's turn, read back as a
// fresh connection reads them: after the commit as made, after a rollback as before.
TEST_P(EngineOnBoth, OwnStructureChangesReadAsAFreshConnectionReadsThem) {
  Fill();
  // Flattens each table, and each field's name, type, size, attributes, zero-length flag and
  // default, into one line, so two connections' views compare as lists.
  const auto defs = [](const DatabasePtr& d) {
    QStringList out;
    for (const TableDef& t : d->TableDefs()) {
      QString line = t.Name;
      for (const FieldDef& f : t.Fields)
        line += QStringLiteral(" %1:%2:%3:%4:%5:%6")
                    .arg(f.Name).arg(f.Type).arg(f.Size).arg(f.Attributes).arg(f.AllowZeroLength).arg(f.DefaultValue.toString());
      out << line;
    }
    return out;
  };
  const QStringList before = defs(db);
  // Runs the same rebuild twice: first rolled back, then committed.
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "committed" : "rolled back");
    // The structure turn is taken before any table changes and released only after the commit or
    // rollback.
    ASSERT_TRUE(db->TakeStructureTurn(0));
    db->BeginTrans();
    TblStruct(QStringLiteral("Vehicle"));
    // TEMP is built by TableDefFromFieldList and then loses its last field; it is filled from
    // Vehicle and renamed into Vehicle's place.
    TableDef work = TableDefFromFieldList(QStringLiteral("TEMP"), QStringLiteral("VehicleNumber"));
    work.Fields.pop_back();  // one field short, as an older release had it
    db->AppendTableDef(work);
    db->Execute("INSERT INTO TEMP SELECT * FROM Vehicle");
    db->DeleteTableDef("Vehicle");
    db->RenameTableDef("TEMP", "Vehicle");
    // KeepIndex must succeed on the renamed table for the two fields, and the set sorted by
    // Description reads Car first, showing the rows were copied.
    EXPECT_TRUE(KeepIndex(*db, "Vehicle", {"CompanyNumber", "EmployeeNumber"}));
    EXPECT_EQ(db->OpenRecordset("SELECT * FROM Vehicle ORDER BY Description", dbOpenSnapshot)->Value("Description"), "Car");
    const QStringList during = defs(db);
    EXPECT_NE(during, before);
    if (keep) db->CommitTrans();
    else db->Rollback();
    db->ReleaseStructureTurn();
    DatabasePtr fresh = Open();
    // A fresh connection sees the structure as before after a rollback and as during after a
    // commit, and this connection's own view equals the fresh one both times.
    EXPECT_EQ(defs(fresh), keep ? during : before);
    EXPECT_EQ(defs(db), defs(fresh));
    fresh->Close();
  }
}

// Opens one statement with other company and employee numbers, twice over; each opening must hold
// only its own records, never those of an earlier opening with other numbers.
TEST_P(EngineOnBoth, OneStatementWithOtherNumbersReadsEachItsOwnRecords) {
  Fill();
  const long c2 = Add(db, "Company", {{"Name1", "Other"}});
  Add(db, "Employee", {{"CompanyNumber", int(c2)}, {"Name", "Cy"}});
  const auto names = [&](long company, const QString& more = QString()) {
    QStringList out;
    RecordsetPtr rs = db->OpenRecordset(
        QStringLiteral("SELECT * FROM Employee WHERE CompanyNumber = %1%2 ORDER BY Name").arg(company).arg(more),
        dbOpenDynaset, dbSeeChanges);
    for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) out << rs->Value("Name").toString();
    return out;
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(names(c1), QStringList({"Ann", "Bob"}));
    EXPECT_EQ(names(c2), QStringList({"Cy"}));
    EXPECT_EQ(names(c1, QStringLiteral(" AND EmployeeNumber = %1").arg(bob)), QStringList({"Bob"}));
    EXPECT_EQ(names(c1, QStringLiteral(" AND EmployeeNumber = %1").arg(ann)), QStringList({"Ann"}));
    EXPECT_EQ(names(c1, QStringLiteral(" AND Name = 'Ann'")), QStringList({"Ann"}));
  }
}

// The inner Rollback drops only Dropped, and the outer commit keeps Kept. A second transaction
// rolled back drops its record, and CommitTrans with no transaction open throws 3034.
TEST_P(EngineOnBoth, TransactionsCommitAndRollBack) {
  db->BeginTrans();
  Add(db, "Company", {{"Name1", "Kept"}});
  db->BeginTrans();
  Add(db, "Company", {{"Name1", "Dropped"}});
  db->Rollback();
  db->CommitTrans();
  db->BeginTrans();
  Add(db, "Company", {{"Name1", "Also dropped"}});
  db->Rollback();
  RecordsetPtr rs = db->OpenRecordset("Company", dbOpenSnapshot);
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->Value("Name1").toString(), "Kept");
  EXPECT_EQ(ErrorOf([&] { db->CommitTrans(); }), 3034);
}

TEST_P(EngineOnBoth, ANewRecordThatCannotBeStoredLeavesNothingInOrOutOfATransaction) {
  const long a = Add(db, "Company", {{"Name1", "A"}});
  // The filter matches no record, so the set serves only for adding.
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Company WHERE CompanyNumber=-1");
  // Gives CompanyNumber the value a already holds, so Update fails with 3022, and the set must be
  // cancelled before its next AddNew.
  auto addTaken = [&] {
    rs->AddNew();
    rs->SetValue("CompanyNumber", int(a));  // a number already given
    rs->SetValue("Name1", "Taken");
    rs->Update();
  };
  auto add = [&](const QString& name, bool withCity) {
    rs->AddNew();
    rs->SetValue("Name1", name);
    if (withCity) rs->SetValue("City", "Town");
    rs->Update();
    rs->SetBookmark(rs->LastModified());
    return rs->Value("CompanyNumber").toInt();
  };
  EXPECT_EQ(ErrorOf(addTaken), 3022);
  rs->CancelUpdate();
  db->BeginTrans();
  const int b = add("B", false);
  EXPECT_EQ(ErrorOf(addTaken), 3022);
  rs->CancelUpdate();
  const int c = add("C", true);   // other fields: another statement
  const int d = add("D", false);  // and the first one again
  db->CommitTrans();
  EXPECT_EQ(rs->RecordCount(), 3);
  RecordsetPtr all = db->OpenRecordset("SELECT CompanyNumber, Name1, City FROM Company ORDER BY CompanyNumber", dbOpenSnapshot);
  QStringList rows;
  for (all->MoveFirst(); !all->EOF_(); all->MoveNext())
    rows << all->Value("CompanyNumber").toString() + ":" + all->Value("Name1").toString() + ":" + all->Value("City").toString();
  // Only A, B, C and D are stored, each with its own City or an empty one, so the failed adds left
  // nothing and did not undo B inside the transaction.
  EXPECT_EQ(rows, QStringList({QString::number(a) + ":A:", QString::number(b) + ":B:", QString::number(c) + ":C:Town",
                               QString::number(d) + ":D:"}));
}

// AddedAutoNumber gives the auto number that the last Update of a new record received, under any
// letter case of the field name, as an Int equal to a read back. It gives null before any add, for
// a field that is not auto numbered and after an edit, and throws 3265 for a field the set lacks.
TEST_P(EngineOnBoth, TheAutoNumberOfAnAddedRecordIsKnownWithoutReadingItBack) {
  Add(db, "Company", {{"Name1", "First"}});
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Company WHERE CompanyNumber=-1");
  EXPECT_TRUE(rs->AddedAutoNumber("CompanyNumber").isNull());  // nothing added yet
  auto add = [&](const QString& name) {
    rs->AddNew();
    rs->SetValue("Name1", name);
    rs->Update();
    const QVariant given = rs->AddedAutoNumber("companynumber");
    rs->SetBookmark(rs->LastModified());
    EXPECT_EQ(given, rs->Value("CompanyNumber")) << name.toStdString();
    EXPECT_EQ(given.typeId(), QMetaType::Int);
    return given.toInt();
  };
  const int a = add("Alone");
  db->BeginTrans();
  const int b = add("In a transaction");
  db->CommitTrans();
  EXPECT_GT(b, a);
  EXPECT_TRUE(rs->AddedAutoNumber("Name1").isNull());  // not numbered by the engine
  EXPECT_EQ(ErrorOf([&] { rs->AddedAutoNumber("Missing"); }), 3265);
  rs->Edit();
  rs->SetValue("City", "Town");
  rs->Update();
  EXPECT_TRUE(rs->AddedAutoNumber("CompanyNumber").isNull());  // the last record changed was not added

  // Whole-number fields that are not the table's own record numbers are read back instead.
  Run(db, {"CREATE TABLE Plain (Id INTEGER, Name TEXT(10))", "CREATE TABLE Keyed (Id INTEGER PRIMARY KEY, Name TEXT(10))"});
  for (const char* table : {"Plain", "Keyed"}) {
    RecordsetPtr other = db->OpenRecordset(table);
    other->AddNew();
    other->SetValue("Id", 7);
    other->SetValue("Name", "x");
    other->Update();
    // Both tables' Id was set to 7 by hand, so AddedAutoNumber gives null for each.
    EXPECT_TRUE(other->AddedAutoNumber("Id").isNull()) << table;
  }
}

#ifdef KBL_ENGINE_ON_SERVER
// Each text is stored twice: in Name1 through an added record, and in City through an edit of that
// record. Both must read back as the text's UTF-8 round trip.
TEST_P(EngineOnBoth, TextsOfNewAndChangedRecordsReadBackAsTheirUtf8) {
  // Accents, a character outside the first plane (a pair of halves), lone halves (sent as U+FFFD).
  const QString texts[] = {QString::fromUtf8("Québec €"), QString::fromUtf8("Car \xF0\x9F\x9A\x97"),
                           QString("a") + QChar(0xD800) + QString("b"), QString("O'Brien \\ \"x\""), QString(),
                           QString("e") + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0x7FF) + QChar(0x800) + QChar(0x80),
                           QString(QChar(0xDC00)) + QChar(0xD800), QString(QChar(0xDBFF)) + QChar(0xDFFF)};
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Company WHERE CompanyNumber=-1");
  for (const QString& t : texts) {
    rs->AddNew();
    rs->SetValue("Name1", t);
    rs->SetValue("City", "x");
    rs->Update();
    rs->SetBookmark(rs->LastModified());
    rs->Edit();
    rs->SetValue("City", t);
    rs->Update();
  }
  RecordsetPtr back = db->OpenRecordset("SELECT Name1, City FROM Company ORDER BY CompanyNumber", dbOpenSnapshot);
  ASSERT_EQ(back->RecordCount(), static_cast<long>(std::size(texts)));
  back->MoveFirst();
  for (const QString& t : texts) {
    // Passing the text through toUtf8 and back gives the expected form, with U+FFFD for unpaired
    // halves.
    const QString sent = QString::fromUtf8(t.toUtf8());
    EXPECT_EQ(back->Value("Name1").toString(), sent);
    EXPECT_EQ(back->Value("City").toString(), sent);
    back->MoveNext();
  }
  // The server cannot hold a NUL: refused, nothing stored.
  rs->AddNew();
  rs->SetValue("Name1", QString("x") + QChar(0) + QString("y"));
  // A NUL inside a text is refused with 3421 on Update, and the count stays at the number of
  // texts.
  EXPECT_EQ(ErrorOf([&] { rs->Update(); }), 3421);
  rs->CancelUpdate();
  EXPECT_EQ(db->OpenRecordset("Company", dbOpenSnapshot)->RecordCount(), static_cast<long>(std::size(texts)));
}
#else
// The file variant compares the stored bytes through hex(), so each field must hold exactly the
// text's UTF-8 encoding, the NUL included.
TEST_P(EngineOnBoth, TextsOfNewAndChangedRecordsAreStoredAsTheirUtf8) {
  // Accents, a character outside the first plane (a pair of halves), a lone half, an embedded NUL.
  const QString texts[] = {QString::fromUtf8("Québec €"), QString::fromUtf8("Car \xF0\x9F\x9A\x97"),
                           QString("a") + QChar(0xD800) + QString("b"), QString("x") + QChar(0) + QString("y"), QString(),
                           QString("e") + QChar(0xFFFE) + QChar(0xFFFF) + QChar(0x7FF) + QChar(0x800) + QChar(0x80),
                           QString(QChar(0xDC00)) + QChar(0xD800), QString(QChar(0xDBFF)) + QChar(0xDFFF)};
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Company WHERE CompanyNumber=-1");
  for (const QString& t : texts) {
    rs->AddNew();
    rs->SetValue("Name1", t);  // added
    rs->SetValue("City", "x");
    rs->Update();
    rs->SetBookmark(rs->LastModified());
    rs->Edit();
    rs->SetValue("City", t);  // changed
    rs->Update();
  }
  RecordsetPtr hex = db->OpenRecordset("SELECT hex(Name1) AS n, hex(City) AS c FROM Company ORDER BY CompanyNumber", dbOpenSnapshot);
  ASSERT_EQ(hex->RecordCount(), static_cast<long>(std::size(texts)));
  hex->MoveFirst();
  for (const QString& t : texts) {
    // The hex digits of toHex are upper-cased to match the form the hex() column is expected in.
    const QString utf8 = QString::fromLatin1(t.toUtf8().toHex().toUpper());
    EXPECT_EQ(hex->Value("n").toString(), utf8) << t.toStdString();
    EXPECT_EQ(hex->Value("c").toString(), utf8) << t.toStdString();
    hex->MoveNext();
  }
}

#endif

// Reads the defaults of City and PayPeriods from a blank new record first. It then checks that a
// later AddNew, after both an add and an edit, starts from those defaults again, with Name1 as an
// empty text.
TEST_P(EngineOnBoth, ANewRecordStartsFromTheDefaultsWhateverCameBefore) {
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Company WHERE CompanyNumber=-1");
  // These lambdas run at once, so the defaults are captured before any record exists.
  const QVariant city = [&] {
    rs->AddNew();
    const QVariant v = rs->Value("City");
    rs->CancelUpdate();
    return v;
  }();
  const QVariant payPeriods = [&] {
    rs->AddNew();
    const QVariant v = rs->Value("PayPeriods");
    rs->CancelUpdate();
    return v;
  }();
  // A record added and one edited: the next new record shows none of their values.
  rs->AddNew();
  rs->SetValue("Name1", "First");
  rs->SetValue("City", "Town");
  rs->SetValue("PayPeriods", 52);
  rs->Update();
  rs->SetBookmark(rs->LastModified());
  rs->Edit();
  rs->SetValue("Name1", "Edited");
  rs->Update();
  rs->Edit();
  EXPECT_EQ(rs->Value("City").toString(), "Town");  // an edit starts from the record
  rs->CancelUpdate();
  rs->AddNew();
  EXPECT_EQ(rs->Value("City"), city);
  EXPECT_EQ(rs->Value("PayPeriods"), payPeriods);
  EXPECT_EQ(rs->Value("Name1"), QVariant(QString("")));
  rs->SetValue("Name1", "Second");
  rs->Update();
  RecordsetPtr all = db->OpenRecordset("SELECT Name1, City, PayPeriods FROM Company ORDER BY CompanyNumber", dbOpenSnapshot);
  ASSERT_EQ(all->RecordCount(), 2);
  // The second record stored the default City and PayPeriods, not the first record's values.
  all->MoveLast();
  EXPECT_EQ(all->Value("Name1").toString(), "Second");
  EXPECT_EQ(all->Value("City"), city);
  EXPECT_EQ(all->Value("PayPeriods"), payPeriods);
}

// A dynaset reads another connection's update when it moves onto the record, and finds the deleted
// record gone, with 3167 on a read and on Edit; the snapshot keeps the values it read at opening.
TEST_P(EngineOnBoth, AnUpdatableSetSeesAnotherUsersChanges) {
  Fill();
  DatabasePtr other = Open();
  RecordsetPtr rs = db->OpenRecordset("SELECT * FROM Vehicle ORDER BY Description", dbOpenDynaset, dbSeeChanges);
  RecordsetPtr snap = db->OpenRecordset("SELECT * FROM Vehicle ORDER BY Description", dbOpenSnapshot);
  other->Execute("UPDATE Vehicle SET Cost=777 WHERE VehicleNumber=" + QString::number(lease));
  other->Execute("DELETE * FROM Vehicle WHERE VehicleNumber=" + QString::number(third));
  rs->MoveNext();
  EXPECT_EQ(rs->Value("Cost").toDouble(), 777.0);
  snap->MoveNext();
  EXPECT_EQ(snap->Value("Cost").toDouble(), 500.0);  // a snapshot keeps its copy
  rs->MoveNext();
  EXPECT_EQ(ErrorOf([&] { rs->Value("Cost"); }), 3167);
  EXPECT_EQ(ErrorOf([&] { rs->Edit(); }), 3167);
  other->Close();
}

// The record chain opens the same statement with other numbers on every move: each set holds the
// records of its own numbers, as the file stands when it is opened, small sets and large ones alike.
TEST_F(EngineTest, SetsOfOneStatementWithOtherNumbersHoldTheirOwnRecordsAsTheFileStands) {
  // Company Bolt gets employee Cy with the 40 vehicles V00 to V39 as the large set; Ann's three
  // vehicles are the small set.
  Fill();
  const long c2 = Add(db, "Company", {{"Name1", "Bolt"}});
  const long cy = Add(db, "Employee", {{"CompanyNumber", int(c2)}, {"Name", "Cy"}});
  // More vehicles than an opening reads at once.
  for (int i = 0; i < 40; ++i)
    Add(db, "Vehicle", {{"CompanyNumber", int(c2)}, {"EmployeeNumber", int(cy)}, {"Description", QString("V%1").arg(i, 2, 10, QChar('0'))}});
  // The same statement text, apart from the two numbers, on every opening.
  auto open = [&](long company, long employee) {
    return db->OpenRecordset(QString("SELECT * FROM Vehicle WHERE CompanyNumber = %1 AND EmployeeNumber = %2 "
                                     "ORDER BY Description").arg(company).arg(employee),
                             dbOpenDynaset, dbSeeChanges);
  };
  auto descriptions = [](const RecordsetPtr& rs) {
    QStringList all;
    // MoveFirst on an empty set throws, so the walk runs only when there are records.
    if (rs->RecordCount() > 0)
      for (rs->MoveFirst(); !rs->EOF_(); rs->MoveNext()) all << rs->Value("Description").toString();
    return all;
  };
  QStringList many;
  for (int i = 0; i < 40; ++i) many << QString("V%1").arg(i, 2, 10, QChar('0'));
  // The same statements a second and third time read as the first time.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(descriptions(open(c1, ann)), QStringList({"Car", "Lease", "Van"})) << round;
    EXPECT_EQ(open(c1, bob)->RecordCount(), 0) << round;
    EXPECT_EQ(descriptions(open(c2, cy)), many) << round;
    EXPECT_EQ(open(c2, ann)->RecordCount(), 0) << round;
  }

  // Another user's changes after an opening: a record changed reads as changed when it becomes current,
  // one deleted is deleted, one added is not in the set; the next opening has them all as they are.
  DatabasePtr other = Open();
  // Both sets are opened before the other connection makes its changes.
  RecordsetPtr small = open(c1, ann), large = open(c2, cy);
  other->Execute("UPDATE Vehicle SET Cost=777 WHERE VehicleNumber=" + QString::number(car));
  other->Execute("DELETE * FROM Vehicle WHERE VehicleNumber=" + QString::number(third));
  Add(other, "Vehicle", {{"CompanyNumber", int(c1)}, {"EmployeeNumber", int(ann)}, {"Description", "Bus"}});
  Add(other, "Vehicle", {{"CompanyNumber", int(c2)}, {"EmployeeNumber", int(cy)}, {"Description", "V99"}});
  // Counts stay as at opening: the small set still has 3 and the large one 40, without the added
  // records.
  EXPECT_EQ(small->RecordCount(), 3);
  // small is on its first record, Car, whose Cost the other user changed to 777.
  EXPECT_EQ(small->Value("Cost").toDouble(), 777.0);
  // The last record of the small set is Van, which the other user deleted.
  small->MoveLast();
  EXPECT_EQ(ErrorOf([&] { small->Value("Description"); }), 3167);
  EXPECT_EQ(large->RecordCount(), 40);
  // Fresh openings show the deletion and both additions: Bus in place of Van, and V99 at the end
  // of the large set.
  EXPECT_EQ(descriptions(open(c1, ann)), QStringList({"Bus", "Car", "Lease"}));
  EXPECT_EQ(descriptions(open(c2, cy)), many + QStringList({"V99"}));

  // Another user rebuilds the table with its fields in another order and one more: the same statement
  // reads the new structure. Then this connection puts the old table back, and it reads that again.
  small->Close();
  large->Close();
  // The old table is renamed aside, and a new Vehicle with Description, Colour and the two numbers
  // is filled from it, every Colour set to Red.
  other->RenameTableDef("Vehicle", "VehicleOld");
  TableDef rebuilt = other->CreateTableDef("Vehicle");
  rebuilt.Fields.push_back(rebuilt.CreateField("Description", dbText, 40));
  rebuilt.Fields.push_back(rebuilt.CreateField("Colour", dbText, 10));
  for (const char* f : {"EmployeeNumber", "CompanyNumber"}) rebuilt.Fields.push_back(rebuilt.CreateField(f, dbLong));
  other->AppendTableDef(rebuilt);
  other->Execute("INSERT INTO Vehicle (Description, Colour, EmployeeNumber, CompanyNumber) SELECT Description, 'Red', "
                 "EmployeeNumber, CompanyNumber FROM VehicleOld");
  for (int round = 0; round < 3; ++round) {
    RecordsetPtr now = open(c1, ann);
    EXPECT_EQ(now->FieldCount(), 4) << round;
    EXPECT_EQ(now->Value("Colour").toString(), "Red") << round;
    EXPECT_EQ(descriptions(now), QStringList({"Bus", "Car", "Lease"})) << round;
    // 41 vehicles: V00 to V39 plus V99.
    EXPECT_EQ(open(c2, cy)->RecordCount(), 41) << round;
  }
  // Swapping the tables back through this connection restores the structure without Colour, and
  // Car still has the cost of 777.
  db->RenameTableDef("Vehicle", "VehicleNew");
  db->RenameTableDef("VehicleOld", "Vehicle");
  RecordsetPtr back = open(c1, ann);
  EXPECT_FALSE(back->HasField("Colour"));
  EXPECT_EQ(descriptions(back), QStringList({"Bus", "Car", "Lease"}));
  back->MoveFirst();
  back->MoveNext();
  EXPECT_EQ(back->Value("Cost").toDouble(), 777.0);
  back->Close();

  // A private table of the same name, made after those openings, is the one the same statement reads.
  TableDef own = db->CreateTableDef("Vehicle");
  // A private Vehicle hides the stored one from this connection: it holds only Mine, the large
  // set's numbers find nothing, and deleting it uncovers the stored table again.
  own.Attributes = dbPrivateTable;
  for (const char* f : {"CompanyNumber", "EmployeeNumber"}) own.Fields.push_back(own.CreateField(f, dbLong));
  own.Fields.push_back(own.CreateField("Description", dbText, 40));
  db->AppendTableDef(own);
  Add(db, "Vehicle", {{"CompanyNumber", int(c1)}, {"EmployeeNumber", int(ann)}, {"Description", "Mine"}});
  EXPECT_EQ(descriptions(open(c1, ann)), QStringList({"Mine"}));
  EXPECT_EQ(open(c2, cy)->RecordCount(), 0);
  db->DeleteTableDef("Vehicle");
  EXPECT_EQ(descriptions(open(c1, ann)), QStringList({"Bus", "Car", "Lease"}));
  other->Close();
}

// Both connections edit the same company and the other saves first, so this Update throws 3197
// instead of overwriting. A new Edit after moving back starts from the saved City and goes
// through.
TEST_P(EngineOnBoth, ARecordChangedByAnotherUserAfterEditIsNotOverwritten) {
  Fill();
  DatabasePtr other = Open();
  RecordsetPtr mine = db->OpenRecordset("SELECT * FROM Company ORDER BY Name1", dbOpenDynaset, dbSeeChanges);
  RecordsetPtr theirs = other->OpenRecordset("SELECT * FROM Company ORDER BY Name1", dbOpenDynaset, dbSeeChanges);
  mine->Edit();
  theirs->Edit();
  theirs->SetValue("City", "Hull");
  theirs->Update();
  mine->SetValue("City", "Aylmer");
  EXPECT_EQ(ErrorOf([&] { mine->Update(); }), 3197);
  mine->MoveFirst();
  EXPECT_EQ(mine->Value("City").toString(), "Hull");
  // Edited again from the fresh record, the change goes through.
  mine->Edit();
  mine->SetValue("City", "Aylmer");
  mine->Update();
  theirs->MoveFirst();
  EXPECT_EQ(theirs->Value("City").toString(), "Aylmer");
  other->Close();
}

// With two shared connections open, an exclusive open throws 3196. Once both are closed, an
// exclusive connection makes a shared open throw 3045 and a second exclusive one 3356. After it
// closes, a shared open works again.
TEST_P(EngineOnBoth, SharedAndExclusiveUseOfOneFile) {
  DatabasePtr second = Open();  // shared beside shared
  EXPECT_EQ(ErrorOf([&] { Open(true); }), 3196);
  second->Close();
  db->Close();
  DatabasePtr excl = Open(true);
  EXPECT_EQ(ErrorOf([&] { Open(); }), 3045);
  EXPECT_EQ(ErrorOf([&] { Open(true); }), 3356);
  excl->Close();
  DatabasePtr again = Open();
  EXPECT_TRUE(again->IsOpen());
  again->Close();
}

// While the other connection holds a set on Vehicle, deleting or renaming Vehicle throws 3212 and
// the table stays; after the set closes it can be deleted.
TEST_P(EngineOnBoth, AStructureChangeWaitsForTheTableToBeClosedElsewhere) {
  DatabasePtr other = Open();
  RecordsetPtr held = other->OpenRecordset("SELECT * FROM Vehicle", dbOpenDynaset, dbSeeChanges);
  EXPECT_EQ(ErrorOf([&] { db->DeleteTableDef("Vehicle"); }), 3212);
  EXPECT_EQ(ErrorOf([&] { db->RenameTableDef("Vehicle", "Old"); }), 3212);
  EXPECT_TRUE(db->TableExists("Vehicle"));
  // Another table, and a work table nobody else reads, can change.
  TblSetup("CVehicle");
  db->DeleteTableDef("CVehicle");
  held->Close();
  db->DeleteTableDef("Vehicle");
  EXPECT_FALSE(db->TableExists("Vehicle"));
  other->Close();
}

TEST_P(EngineOnBoth, APrivateTableIsSeenByItsOwnConnectionAlone) {
  Fill();
  // A stored Work with one record is held open by the other connection while each connection makes
  // a private Work with two fields.
  TableDef stored = db->CreateTableDef("Work");
  stored.Fields.push_back(stored.CreateField("Description", dbText, 40));
  db->AppendTableDef(stored);
  Add(db, "Work", {{"Description", "Stored"}});
  DatabasePtr other = Open();
  RecordsetPtr held = other->OpenRecordset("SELECT * FROM Work", dbOpenDynaset, dbSeeChanges);

  // Both connections make a private table of the same name, beside the stored one that another holds.
  for (const DatabasePtr& d : {db, other}) {
    TableDef own = d->CreateTableDef("WORK");
    own.Attributes = dbPrivateTable;
    own.Fields.push_back(own.CreateField("Description", dbText, 40));
    own.Fields.push_back(own.CreateField("VehicleNumber", dbLong));
    d->AppendTableDef(own);
    // A second append of the same private name on the same connection throws 3010.
    EXPECT_EQ(ErrorOf([&] { d->AppendTableDef(own); }), 3010);
    EXPECT_TRUE(d->TableDefItem("Work").Attributes & dbPrivateTable);
  }
  // This connection's INSERT fills only its own private Work, with Ann's three vehicles, and the
  // other connection's private Work stays empty.
  EXPECT_EQ(db->Execute("INSERT INTO Work SELECT * FROM Vehicle WHERE CompanyNumber=" + QString::number(c1)), 3);
  RecordsetPtr mine = db->OpenRecordset("SELECT * FROM Work ORDER BY VehicleNumber", dbOpenDynaset);
  EXPECT_EQ(mine->RecordCount(), 3);
  mine->Edit();
  mine->SetValue("Description", "Changed");
  mine->Update();
  EXPECT_EQ(other->OpenRecordset("SELECT * FROM Work", dbOpenSnapshot)->RecordCount(), 0);
  // The file's list of tables is the stored ones.
  const std::vector<TableDef> listed = db->TableDefs();
  // Work appears once, though each connection has a private table of that name besides.
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const TableDef& t) { return t.Name == "Work"; }), 1);

  // Deleting the private table uncovers the stored one, which nobody changed.
  db->DeleteTableDef("Work");
  RecordsetPtr again = db->OpenRecordset("SELECT * FROM Work", dbOpenSnapshot);
  EXPECT_FALSE(db->TableDefItem("Work").Attributes & dbPrivateTable);
  ASSERT_EQ(again->RecordCount(), 1);
  EXPECT_EQ(again->Value("Description").toString(), "Stored");

  // A private table goes with its connection.
  held->Close();
  other->Close();
  // A connection opened afresh finds only the stored Work.
  other = Open();
  EXPECT_FALSE(other->TableDefItem("Work").Attributes & dbPrivateTable);
  other->Close();
}

#ifndef KBL_ENGINE_ON_SERVER
// Compares the file's bytes before and after: a read-only connection may add records to its
// private table, but finds the stored tables not updatable and a DELETE on them failing.
TEST_F(EngineTest, AReadOnlyConnectionWritesItsPrivateTableAloneAndLeavesTheFileAsItWas) {
  Fill();
  db->Close();
  // db is closed first, so the bytes are taken from a file nobody has open.
  const QByteArray before = Bytes(file);
  DatabasePtr reader = OpenDatabase(file, false, true);
  TableDef own = reader->CreateTableDef("Work");
  own.Attributes = dbPrivateTable;
  own.Fields.push_back(own.CreateField("Description", dbText, 40));
  reader->AppendTableDef(own);
  RecordsetPtr mine = reader->OpenRecordset("SELECT * FROM Work", dbOpenDynaset);
  EXPECT_TRUE(mine->Updatable());
  mine->AddNew();
  mine->SetValue("Description", "Combined");
  mine->Update();
  EXPECT_EQ(reader->OpenRecordset("SELECT * FROM Work", dbOpenSnapshot)->RecordCount(), 1);
  // The stored tables stay closed to it.
  RecordsetPtr stored = reader->OpenRecordset("SELECT * FROM Vehicle", dbOpenDynaset);
  EXPECT_FALSE(stored->Updatable());
  EXPECT_NE(ErrorOf([&] { reader->Execute("DELETE * FROM Vehicle"); }), 0);
  reader->Close();
  EXPECT_EQ(Bytes(file), before);
}

// A file of repeated junk bytes and an empty file are both refused with 3049 by open and by
// repair; neither is changed, and no -lock file is made beside them.
TEST_F(EngineTest, AFileThatIsNoDatabaseIsLeftAsItWas) {
  db->Close();
  const QString junk = DirFile("junk.mdb");
  const QString empty = DirFile("empty.mdb");
  {
    QFile f(junk);
    f.open(QIODevice::WriteOnly);
    // The explicit length 64 keeps the embedded NULs in the byte array.
    f.write(QByteArray("Standard Jet DB\0\0\0 these are not the pages you are looking for ", 64).repeated(300));
    QFile e(empty);
    e.open(QIODevice::WriteOnly);
  }
  const QByteArray before = Bytes(junk);
  EXPECT_EQ(ErrorOf([&] { OpenDatabase(junk, false); }), 3049);
  EXPECT_EQ(ErrorOf([&] { OpenDatabase(empty, false); }), 3049);
  EXPECT_EQ(ErrorOf([&] { RepairDatabase(junk); }), 3049);
  EXPECT_EQ(Bytes(junk), before);
  EXPECT_EQ(QFileInfo(empty).size(), 0);
  EXPECT_FALSE(QFileInfo::exists(junk + "-lock"));  // nothing was written beside it either
}

// Compact writes a copy under a new name and throws 3204 when that target exists. Repair accepts
// the copy, which still holds the 3 vehicles, and throws 3196 on a file another connection has
// open.
TEST_F(EngineTest, CompactCopiesTheFileAndRepairAcceptsASoundOne) {
  Fill();
  db->Close();
  const QString target = DirFile("_TEMP.MDB");
  CompactDatabase(file, target);
  EXPECT_EQ(ErrorOf([&] { CompactDatabase(file, target); }), 3204);
  RepairDatabase(target);
  DatabasePtr d = OpenDatabase(target, false);
  EXPECT_EQ(d->OpenRecordset("Vehicle", dbOpenSnapshot)->RecordCount(), 3);
  DatabasePtr busy = Open();
  EXPECT_EQ(ErrorOf([&] { RepairDatabase(file); }), 3196);
  busy->Close();
  d->Close();
}

#endif

#ifdef KBL_ENGINE_ON_SERVER
// Each build runs the suite on one backend, chosen by KBL_ENGINE_ON_SERVER.
INSTANTIATE_TEST_SUITE_P(Server, EngineOnBoth, ::testing::Values(Backend::Server));
#else
INSTANTIATE_TEST_SUITE_P(File, EngineOnBoth, ::testing::Values(Backend::File));
#endif

}  // namespace
}  // namespace kbl
