// The server connection and the year's tables on a real server: the private test cluster that the
// test run starts (KBL_TEST_SERVER holds its connection string). Each test has a database of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <cstring>
#include <limits>
#include <memory>

#include "shell/values.h"
#include "store/pgconn.h"
#include "store/pgschema.h"
#include "storetest.h"

namespace kbl {
namespace {

using pg::Connection;
using pg::Result;
using pg::SchemaState;
using test::ErrorOf;

// The error a step throws (number 0 when it throws none).
DbError ErrorFrom(const std::function<void()>& fn) {
  // Only a DbError is caught; any other exception still reaches the test. A step that throws
  // nothing yields number 0 with a null description, so callers compare numbers without a separate
  // flag for whether it threw.
  try {
    fn();
  } catch (const DbError& e) {
    return e;
  }
  return DbError(0, QString());
}

// A probe process: another workstation on the server.
class Probe {
 public:
  // The probe starts at once. Its stdout and stderr are kept apart, so Line reads only what the
  // probe prints ("ready", "opened" or "ERROR|number|text") and no diagnostics mixed in.
  explicit Probe(const QStringList& args) {
    p_.setProcessChannelMode(QProcess::SeparateChannels);
    p_.start(QStringLiteral(PG_PROBE_EXE), args);
  }
  // Finishing in the destructor makes a probe that holds a lock give it up before the next block
  // of the test runs.
  ~Probe() { Finish(); }
  // Blocks until one whole line is buffered, waiting up to 20000 ms for each new chunk of output.
  // If the probe stays silent that long, or ends without printing, it returns an empty string,
  // which fails the caller's comparison instead of hanging the test.
  QString Line() {
    while (!p_.canReadLine())
      if (!p_.waitForReadyRead(20000)) return QString();
    // trimmed drops the line end, so "ready\n" compares equal to "ready".
    return QString::fromLocal8Bit(p_.readLine()).trimmed();
  }
  void Finish() {
    // Nothing to do for a probe that has already ended, such as an "open" probe or one the test
    // finished earlier.
    if (p_.state() == QProcess::NotRunning) return;
    // Closing stdin ends the hold probe's getline loop, so the probe exits and its connection,
    // with the lock, goes away; kill is only the fallback after 20000 ms.
    p_.closeWriteChannel();
    if (!p_.waitForFinished(20000)) p_.kill();
  }

 private:
  QProcess p_;
};

class PgTest : public test::KblTest {
 protected:
  // Each test gets a fresh database of its own, made through the admin connection on the
  // maintenance database and dropped again in TearDown.
  void SetUp() override {
    KblTest::SetUp();
    base = qEnvironmentVariable("KBL_TEST_SERVER");
    // Without the variable the test is skipped, not failed; admin then stays null, which TearDown
    // checks before dropping anything.
    if (base.isEmpty())
      GTEST_SKIP() << "No test server: KBL_TEST_SERVER is not set (no PostgreSQL server binaries under "
                      "/usr/lib/postgresql/*/bin when the build was configured); the server tests did not run.";
    admin = std::make_unique<Connection>(base);
    // The process id and a per-process counter together keep names apart within one run and
    // between test processes running at the same time, e.g. t_4711_1 then t_4711_2 for process
    // 4711.
    static int count = 0;
    dbName = QStringLiteral("t_%1_%2").arg(getpid()).arg(++count);
    // The name is put into the SQL unquoted; it is made only of "t_", digits and an underscore, so
    // it needs no quoting.
    admin->Run(QStringLiteral("CREATE DATABASE %1").arg(dbName));
    info = base + QStringLiteral(" dbname=") + dbName;
  }
  void TearDown() override {
    // WITH (FORCE) drops the database even while sessions are still connected to it.
    if (admin) admin->Run(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(dbName));
    KblTest::TearDown();
  }

  // Reads the first column of the first row as an integer. This also serves single values and
  // string_agg results, where the text "1" reads as 1.
  static qint64 Count(Connection& c, const QString& sql, const std::vector<QVariant>& params = {}) {
    return c.Exec(sql, params).Int(0, 0);
  }

  QString base;  // the cluster's maintenance database
  QString info;  // this test's database
  QString dbName;
  std::unique_ptr<Connection> admin;
};

TEST_F(PgTest, AServerThatCannotBeUsedIsNamedAndThePasswordNeverShown) {
  // Every case that reaches the test cluster must name the same socket folder and port, so the
  // expected names below are built from this part of the server's own name.
  const QString where = pg::ServerName(base).section(QStringLiteral(" on "), 1);  // the socket folder and port
  struct Case {
    QString conninfo;
    long number;
    QString names;
  };
  // An unreachable socket folder, a database that does not exist, an extra password, and a string
  // with an unclosed quote that cannot be parsed. The last case expects an empty name, which any
  // description contains, so only its number and the hidden password are checked.
  const std::vector<Case> cases = {
      {QStringLiteral("host=/nonexistent/kbl port=5432 dbname=year user=kbltest password=Secret-1"), 3044,
       QStringLiteral("year on /nonexistent/kbl (port 5432)")},
      {base + QStringLiteral(" dbname=nosuchdb"), 3024, QStringLiteral("nosuchdb on ") + where},
      {base + QStringLiteral(" password=Secret-1"), 3029, QStringLiteral("postgres on ") + where},
      {QStringLiteral("host=/tmp password='Secret-1 dbname=x"), 3044, QString()},
  };
  for (const Case& k : cases) {
    const DbError e = ErrorFrom([&] { Connection c(k.conninfo); });
    EXPECT_EQ(e.number, k.number) << k.conninfo.toStdString();
    EXPECT_TRUE(e.description.contains(k.names)) << e.description.toStdString();
    // Three of the four connection strings carry a password, the unparseable one included, and
    // none may let it reach the message.
    EXPECT_FALSE(e.description.contains(QLatin1String("Secret"))) << e.description.toStdString();
  }
  Connection good(info);
  EXPECT_TRUE(good.IsOpen());
  // A working connection names itself as "<database> on <where>".
  EXPECT_EQ(good.Server(), dbName + QStringLiteral(" on ") + where);
}

TEST_F(PgTest, EveryConnectionWaitsForLocksAndReadsBackslashesAsTheProgramExpects) {
  // Set when the connection is made; server options the setting brings stay in force.
  for (const QString& extra : {QString(), QStringLiteral(" options='-c work_mem=8MB'")}) {
    Connection c(info + extra);
    // pg_settings gives lock_timeout in raw milliseconds, while current_setting further down gives
    // "5s". The C++ literal 'a\\b' reaches the server as a\b, which reads back unchanged only when
    // standard_conforming_strings is on.
    Result r = c.Exec(QStringLiteral("SELECT (SELECT setting FROM pg_settings WHERE name = 'lock_timeout'), "
                                     "current_setting('standard_conforming_strings'), current_setting('work_mem'), 'a\\b'"));
    EXPECT_EQ(r.Text(0, 0), "5000") << extra.toStdString();  // milliseconds
    EXPECT_EQ(r.Text(0, 1), "on");
    EXPECT_EQ(r.Text(0, 2), extra.isEmpty() ? QStringLiteral("4MB") : QStringLiteral("8MB"));
    EXPECT_EQ(r.Text(0, 3), "a\\b");
  }
  // A year opened on the server gets them with the statement that sets its schema, shared or not.
  CreateServerDatabase(info, QStringLiteral("kbl2000"))->Close();
  // Shared and exclusive opens must both end up with the same two settings.
  for (const bool exclusive : {false, true}) {
    DatabasePtr db = OpenServerDatabase(info, QStringLiteral("kbl2000"), exclusive);
    RecordsetPtr rs = db->OpenRecordset(
        QStringLiteral("SELECT current_setting('lock_timeout') AS w, current_setting('standard_conforming_strings') AS s"),
        dbOpenSnapshot);
    EXPECT_EQ(rs->Value("w").toString(), "5s") << exclusive;
    EXPECT_EQ(rs->Value("s").toString(), "on") << exclusive;
    db->Close();
  }
}

TEST_F(PgTest, TextsRoundTripExactlyThroughBoundValues) {
  Connection c(info);
  c.Run(QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY, s varchar(255) COLLATE \"C\", m text)"));
  // Quotes, backslashes, placeholder look-alikes, an SQL fragment, CR/LF and characters beyond the
  // basic plane must all come back unchanged, which holds only when they travel as bound values
  // rather than spliced into the statement.
  const QStringList texts = {
      QString(""), "O'Brien", "It''s", "back\\slash\\\\", "\\x41\\", "E'\\n'", "$1 and $2", "tab\there\r\nnext line",
      "'; DROP TABLE t; --", "  spaces  ", QString::fromUtf8("Montréal, Québec"), QString::fromUtf8("Größe ÆØÅ"),
      QString::fromUtf8("中文 日本語"), QString::fromUtf8("😀 outside the basic plane"),
      QString::fromUtf8("e\u0301 combining"),
  };
  for (int i = 0; i < texts.size(); ++i)
    c.Exec(QStringLiteral("INSERT INTO t VALUES ($1, $2, $3)"), {i, texts[i], texts[i]});
  for (int i = 0; i < texts.size(); ++i) {
    // Each text is checked three ways: stored in varchar, stored in text, and echoed straight back
    // as a parameter.
    Result r = c.Exec(QStringLiteral("SELECT s, m, $1::text, (SELECT count(*) FROM t WHERE s = $1) FROM t WHERE id = $2"),
                      {texts[i], i});
    ASSERT_EQ(r.Rows(), 1);
    EXPECT_EQ(r.Value(0, 0), QVariant(texts[i]));
    EXPECT_EQ(r.Value(0, 1), QVariant(texts[i]));
    EXPECT_EQ(r.Value(0, 2), QVariant(texts[i]));
    EXPECT_EQ(r.Int(0, 3), 1);
  }
  // The server cannot hold a NUL character: refused, never cut short.
  EXPECT_EQ(ErrorOf([&] { c.Exec(QStringLiteral("INSERT INTO t VALUES ($1, $2, $3)"), {99, QString("ab") + QChar(0) + "cd", "x"}); }),
            3421);
  // The refused NUL insert left no row 99, so the count is still one row per text.
  EXPECT_EQ(Count(c, QStringLiteral("SELECT count(*) FROM t")), texts.size());
}

TEST_F(PgTest, CurrencyIsExactAtItsLimitsAndRoundsHalvesToEven) {
  Connection c(info);
  c.Run(QStringLiteral("CREATE TABLE m (id integer PRIMARY KEY, v numeric(19,4))"));
  // Raw values count ten-thousandths: 5000 is 0.5, 15000 is 1.5, and the int64 limits give the
  // texts checked below. Ids are the vector indices, so id 0 holds the minimum and id 1 the
  // maximum.
  const std::vector<int64_t> raws = {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                                     0, 1, -1, 5000, -5000, 15000, 1234567890123456789LL, -9999999999999999LL};
  for (size_t i = 0; i < raws.size(); ++i)
    c.Exec(QStringLiteral("INSERT INTO m VALUES ($1, $2)"), {qlonglong(i), QVariant::fromValue(Currency::FromRaw(raws[i]))});
  for (size_t i = 0; i < raws.size(); ++i) {
    Result r = c.Exec(QStringLiteral("SELECT v, v::text FROM m WHERE id = $1"), {qlonglong(i)});
    const QVariant v = r.Value(0, 0);
    // A numeric(19,4) value reads back as Currency, not as a double or text.
    ASSERT_EQ(v.typeId(), qMetaTypeId<Currency>());
    EXPECT_EQ(v.value<Currency>().Raw(), raws[i]);
    // The server's own text must equal what NumericFromCurrency produces, so both sides agree on
    // the written form.
    EXPECT_EQ(r.Text(0, 1).toLatin1(), pg::NumericFromCurrency(Currency::FromRaw(raws[i])));
  }
  EXPECT_EQ(c.Exec(QStringLiteral("SELECT v::text FROM m WHERE id = 0")).Text(0, 0), "-922337203685477.5808");
  EXPECT_EQ(c.Exec(QStringLiteral("SELECT v::text FROM m WHERE id = 1")).Text(0, 0), "922337203685477.5807");

  // Figures the server computes with more decimals read half to even at the fourth; the server's own
  // rounding (half away from zero) never comes into it.
  struct Case {
    const char* numeric;
    int64_t raw;
  };
  // Traced in ten-thousandths: "0.00015" is 1.5 and goes to even 2; "0.00025" is 2.5 and also goes
  // to 2, where half away from zero would give 3; "1.23455" is 12345.5 and goes to 12346;
  // "2.000050000001" is just above half, so 20001 although 20000 is even; "-0.00004999" is below
  // half, so 0.
  const Case halves[] = {{"0.00005", 0},        {"0.00015", 2},       {"0.00025", 2},          {"-0.00025", -2},
                         {"-0.00035", -4},      {"1.23455", 12346},   {"2.000050000001", 20001}, {"-0.00004999", 0},
                         {"7", 70000},          {"-0.5", -5000}};
  for (const Case& k : halves) {
    const QVariant v = c.Exec(QStringLiteral("SELECT $1::numeric"), {QString::fromLatin1(k.numeric)}).Value(0, 0);
    ASSERT_EQ(v.typeId(), qMetaTypeId<Currency>()) << k.numeric;
    EXPECT_EQ(v.value<Currency>().Raw(), k.raw) << k.numeric;
  }
  // A sum beyond the currency's range is no currency; a field never takes one.
  const QVariant big = c.Exec(QStringLiteral("SELECT sum(v) FROM m WHERE id IN (1, 3)")).Value(0, 0);
  EXPECT_NE(big.typeId(), qMetaTypeId<Currency>());
  EXPECT_EQ(pg::CurrencyFromNumeric("922337203685477.5808"), std::nullopt);
  EXPECT_EQ(pg::CurrencyFromNumeric("-922337203685477.5809"), std::nullopt);
  // 1e16 has more digits before the point than numeric(19,4) allows, so the field refuses it.
  EXPECT_EQ(ErrorOf([&] { c.Exec(QStringLiteral("INSERT INTO m VALUES (99, $1)"), {QStringLiteral("1e16")}); }), 3349);
}

TEST_F(PgTest, TheYearSchemaIsMadeInOneTransactionAndKnownAsOurs) {
  Connection c(info);
  const QString year = pg::YearSchema(2000);
  EXPECT_EQ(year, "kbl2000");
  EXPECT_EQ(pg::InspectSchema(c, year), SchemaState::Missing);

  // A table the server refuses after the others were made: nothing of the schema is left.
  std::vector<TableDef> broken = pg::YearTableDefs();
  TableDef bad;
  bad.Name = "Broken";
  // Two fields named "Twice" make this table fail, and it comes last, after every year table was
  // made. Depth 0 and Missing then show the whole schema rolled back and the transaction closed.
  bad.Fields = {bad.CreateField("Twice", dbLong), bad.CreateField("Twice", dbText, 5)};
  broken.push_back(bad);
  EXPECT_NE(ErrorOf([&] { pg::CreateYearSchema(c, year, broken); }), 0);
  EXPECT_EQ(c.TransactionDepth(), 0);
  EXPECT_EQ(pg::InspectSchema(c, year), SchemaState::Missing);

  // CreateYearSchema answers true when it made the schema, and false when the schema was already
  // ours and left alone.
  EXPECT_TRUE(pg::CreateYearSchema(c, year));
  EXPECT_EQ(pg::InspectSchema(c, year), SchemaState::Ours);
  EXPECT_FALSE(pg::CreateYearSchema(c, year));  // already there: left as it is
  EXPECT_EQ(pg::ReadTableNames(c, year), QStringList({"Company", "Employee", "Vehicle"}));
  // After SetSchema, unqualified names such as "Vehicle" below resolve inside the year schema.
  c.SetSchema(year);

  // Each table's definition reads back as the program lists it.
  for (const TableDef& def : pg::YearTableDefs()) {
    const std::vector<FieldDef> got = pg::ReadTableFields(c, year, def.Name);
    ASSERT_EQ(got.size(), def.Fields.size()) << def.Name.toStdString();
    for (size_t i = 0; i < got.size(); ++i) {
      const FieldDef& want = def.Fields[i];
      SCOPED_TRACE((def.Name + "." + want.Name).toStdString());
      EXPECT_EQ(got[i].Name, want.Name);
      EXPECT_EQ(got[i].Type, want.Type);
      // Size is compared for text fields only.
      if (want.Type == dbText) {
        EXPECT_EQ(got[i].Size, want.Size);
      }
      EXPECT_EQ(got[i].Attributes, want.Attributes);
      EXPECT_EQ(got[i].AllowZeroLength, want.AllowZeroLength);
      EXPECT_EQ(got[i].DefaultValue.isNull(), want.DefaultValue.isNull());
      EXPECT_EQ(got[i].DefaultValue.toString(), want.DefaultValue.toString());
    }
  }

  // A table without an auto field keeps its records apart by a hidden key that is no field of it.
  TableDef plain = pg::YearTableDefs()[2];
  plain.Name = "CVehicle";
  for (FieldDef& f : plain.Fields) f.Attributes = 0;
  for (const QString& s : pg::TableStatements(year, plain)) c.Run(s);
  // The field count matches the definition, so the hidden key is not read back as a field.
  EXPECT_EQ(pg::ReadTableFields(c, year, "CVehicle").size(), plain.Fields.size());
  // Two identical records are accepted, and kbl_rowid still tells them apart.
  c.Exec(QStringLiteral("INSERT INTO kbl2000.\"CVehicle\" (\"VehicleNumber\") VALUES (5), (5)"));
  EXPECT_EQ(Count(c, QStringLiteral("SELECT count(DISTINCT kbl_rowid) FROM kbl2000.\"CVehicle\"")), 2);

  // Dates keep the program's day number bit for bit, time of day included.
  const std::vector<double> days = {kNoDate, 36677.0, 36677.75, 36677.0 + 45296789.0 / 86400000.0, -1.5, 2958465.999988426};
  for (double d : days)
    c.Exec(QStringLiteral("INSERT INTO \"Vehicle\" (\"Description\", \"DateAvailable\") VALUES ($1, $2)"),
           {QString::number(d, 'g', 17), d});
  Result r = c.Exec(QStringLiteral("SELECT \"Description\", \"DateAvailable\" FROM \"Vehicle\""));
  ASSERT_EQ(r.Rows(), static_cast<int>(days.size()));
  for (int i = 0; i < r.Rows(); ++i) {
    const double want = r.Text(i, 0).toDouble(), got = r.Value(i, 1).toDouble();
    // memcmp compares bits, so a last-bit rounding difference or a changed sign of zero would fail
    // where == might pass.
    EXPECT_EQ(std::memcmp(&want, &got, sizeof want), 0) << r.Text(i, 0).toStdString();
  }

  // Booleans hold -1 and 0 and nothing else.
  c.Exec(QStringLiteral("INSERT INTO \"Company\" (\"Name1\", \"Dealership\") VALUES ($1, $2), ($3, $4)"),
         {"Acme", true, "Bolt", false});
  r = c.Exec(QStringLiteral("SELECT \"Dealership\", \"AveCostCurr\", \"PayPeriods\", \"City\" FROM \"Company\" ORDER BY \"Name1\""));
  // A boolean reads back as -1 for true and 0 for false, as an integer rather than a bool.
  EXPECT_EQ(r.Value(0, 0), QVariant(qlonglong(-1)));
  EXPECT_EQ(r.Value(1, 0), QVariant(qlonglong(0)));
  // These three values were not inserted, so they are the column defaults.
  EXPECT_EQ(r.Value(0, 1).value<Currency>().Raw(), 0);  // the defaults the file's tables give
  EXPECT_EQ(r.Value(0, 2), QVariant(qlonglong(0)));
  EXPECT_EQ(r.Value(0, 3), QVariant(QString("")));
  // The value 1 is neither -1 nor 0 and is refused. The count that follows shows only Acme's row
  // holds -1.
  EXPECT_EQ(ErrorOf([&] { c.Exec(QStringLiteral("INSERT INTO \"Company\" (\"Dealership\") VALUES ($1)"), {1}); }), 3421);
  EXPECT_EQ(Count(c, QStringLiteral("SELECT count(*) FROM \"Company\" WHERE \"Dealership\" = -1")), 1);

  // The connection's own work table hides the stored one of that name from this connection alone.
  TableDef work = pg::YearTableDefs()[2];
  // The third argument makes a work table. Vehicle held six rows above, so a count of 0 shows c
  // now sees its empty work table, while the other connection still sees the six.
  for (const QString& s : pg::TableStatements(year, work, true)) c.Run(s);
  EXPECT_EQ(Count(c, QStringLiteral("SELECT count(*) FROM \"Vehicle\"")), 0);
  Connection other(info);
  other.SetSchema(year);
  EXPECT_EQ(Count(other, QStringLiteral("SELECT count(*) FROM \"Vehicle\"")), static_cast<qint64>(days.size()));
}

TEST_F(PgTest, AnotherProgramsSchemaIsRefusedAndLeftAsItIs) {
  Connection c(info);
  // kbl2000 holds a table the program did not make, and kbl1998 only a comment; both must read as
  // Foreign. kbl1999, made empty further down, reads as Empty.
  c.Run(QStringLiteral("CREATE SCHEMA kbl2000"));
  c.Run(QStringLiteral("CREATE TABLE kbl2000.invoices (id integer, amount numeric)"));
  c.Exec(QStringLiteral("INSERT INTO kbl2000.invoices VALUES ($1, $2)"), {7, QVariant::fromValue(Currency::FromRaw(12345))});
  c.Run(QStringLiteral("CREATE SCHEMA kbl1998"));
  c.Run(QStringLiteral("COMMENT ON SCHEMA kbl1998 IS 'Payroll 1998'"));
  // Counts the types in the schema whose names start with kbl. Zero after the refused create shows
  // nothing was made there.
  auto kblTypes = [&](const char* schema) {
    return Count(c, QStringLiteral("SELECT count(*) FROM pg_type t JOIN pg_namespace n ON n.oid = t.typnamespace "
                                   "WHERE n.nspname = $1 AND t.typname LIKE 'kbl%'"), {QString::fromLatin1(schema)});
  };

  for (const char* schema : {"kbl2000", "kbl1998"}) {
    EXPECT_EQ(pg::InspectSchema(c, schema), SchemaState::Foreign) << schema;
    const DbError e = ErrorFrom([&] { pg::CreateYearSchema(c, schema); });
    EXPECT_EQ(e.number, 3049) << schema;
    EXPECT_TRUE(e.description.contains(QStringLiteral("'%1' on the server '%2'").arg(schema, c.Server())))
        << e.description.toStdString();
    EXPECT_EQ(kblTypes(schema), 0) << schema;
  }
  EXPECT_EQ(pg::ReadTableNames(c, "kbl2000"), QStringList({"invoices"}));
  EXPECT_EQ(Count(c, QStringLiteral("SELECT count(*) FROM kbl2000.invoices WHERE amount = 1.2345")), 1);
  // A null description shows the refused create put no comment on kbl2000, and kbl1998 keeps its
  // own comment.
  EXPECT_TRUE(c.Exec(QStringLiteral("SELECT obj_description('kbl2000'::regnamespace, 'pg_namespace')")).IsNull(0, 0));
  EXPECT_EQ(c.Exec(QStringLiteral("SELECT obj_description('kbl1998'::regnamespace, 'pg_namespace')")).Text(0, 0),
            "Payroll 1998");
  EXPECT_TRUE(pg::ReadTableNames(c, "kbl1998").isEmpty());

  // An empty schema an administrator made for the program is taken.
  c.Run(QStringLiteral("CREATE SCHEMA kbl1999"));
  EXPECT_EQ(pg::InspectSchema(c, "kbl1999"), SchemaState::Empty);
  EXPECT_TRUE(pg::CreateYearSchema(c, "kbl1999"));
  EXPECT_EQ(pg::InspectSchema(c, "kbl1999"), SchemaState::Ours);
}

TEST_F(PgTest, AutoNumbersAreNeverHandedOutTwice) {
  const QString insert = QStringLiteral("INSERT INTO \"Company\" (\"Name1\") VALUES ($1) RETURNING \"CompanyNumber\"");
  {
    Connection c(info);
    pg::CreateYearSchema(c, "kbl2000");
    c.SetSchema("kbl2000");
    // Numbering starts at 1.
    for (qint64 n = 1; n <= 3; ++n) EXPECT_EQ(c.Exec(insert, {"Co"}).Int(0, 0), n);
    c.Exec(QStringLiteral("DELETE FROM \"Company\" WHERE \"CompanyNumber\" >= 2"));
  }
  Connection c(info);
  c.SetSchema("kbl2000");
  // Numbers 2 and 3 were deleted, yet a new connection gets 4: deleted numbers are not reused.
  EXPECT_EQ(c.Exec(insert, {"Next"}).Int(0, 0), 4);
  // Records copied in with their numbers move the numbering past them, and never back.
  c.Exec(QStringLiteral("INSERT INTO \"Company\" (\"CompanyNumber\", \"Name1\") VALUES ($1, $2)"), {10, "Copied"});
  pg::KeepNumbersAhead(c, "kbl2000", "Company", "CompanyNumber");
  EXPECT_EQ(c.Exec(insert, {"After copy"}).Int(0, 0), 11);
  c.Exec(QStringLiteral("DELETE FROM \"Company\" WHERE \"CompanyNumber\" >= 10"));
  pg::KeepNumbersAhead(c, "kbl2000", "Company", "CompanyNumber");
  EXPECT_EQ(c.Exec(insert, {"Later"}).Int(0, 0), 12);
}

TEST_F(PgTest, ServerFailuresCarryTheEngineNumbers) {
  Connection c(info);
  pg::CreateYearSchema(c, "kbl2000");
  c.SetSchema("kbl2000");
  c.Exec(QStringLiteral("INSERT INTO \"Company\" (\"CompanyNumber\", \"Name1\") VALUES (1, 'Acme')"));
  struct Case {
    const char* what;
    QString sql;
    std::vector<QVariant> params;
    long number;
  };
  // The duplicate reuses Acme's number 1. 41 characters is more than Name1 takes, and 40000 does
  // not fit PayPeriods.
  const std::vector<Case> cases = {
      {"duplicate key", "INSERT INTO \"Company\" (\"CompanyNumber\") VALUES ($1)", {1}, 3022},
      {"text too long", "INSERT INTO \"Company\" (\"Name1\") VALUES ($1)", {QString(41, QLatin1Char('x'))}, 3163},
      {"Integer too large", "INSERT INTO \"Company\" (\"PayPeriods\") VALUES ($1)", {40000}, 3349},
      {"not a number", "INSERT INTO \"Company\" (\"PayPeriods\") VALUES ($1)", {"twelve"}, 3421},
      {"no such table", "SELECT * FROM \"Nothing\"", {}, 3078},
      {"no such field", "SELECT \"Nope\" FROM \"Company\"", {}, 3061},
      {"syntax", "SELEKT 1", {}, 3075},
      {"table exists", "CREATE TABLE \"Company\" (x integer)", {}, 3010},
  };
  // No transaction is open, so each failure leaves the connection ready for the next case.
  for (const Case& k : cases) EXPECT_EQ(ErrorOf([&] { c.Exec(k.sql, k.params); }), k.number) << k.what;
  EXPECT_TRUE(ErrorFrom([&] { c.Exec("SELECT * FROM \"Nothing\""); }).description.contains("'Nothing'"));
  // None of the failed statements stored a row; only Acme remains.
  EXPECT_EQ(Count(c, QStringLiteral("SELECT count(*) FROM \"Company\"")), 1);
}

TEST_F(PgTest, ARecordLockedElsewhereAndALostConnectionAreReported) {
  Connection a(info), b(info);
  a.Run(QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY, v integer)"));
  a.Exec(QStringLiteral("INSERT INTO t VALUES (1, 0)"));
  a.Begin();
  a.Exec(QStringLiteral("UPDATE t SET v = 1 WHERE id = 1"));
  // b waits only 50 ms. a holds the row in its open transaction, so b's update fails with 3260
  // instead of waiting for the commit.
  b.SetLockWait(50);
  EXPECT_EQ(ErrorOf([&] { b.Exec(QStringLiteral("UPDATE t SET v = 2 WHERE id = 1")); }), 3260);
  a.Commit();
  // Once a commits, the same update goes through b and changes one row.
  EXPECT_EQ(b.Exec(QStringLiteral("UPDATE t SET v = 2 WHERE id = 1")).Affected(), 1);

  // The server ends b's session (a restart, an administrator): b reports it, naming the server.
  admin->Exec(QStringLiteral("SELECT pg_terminate_backend($1, 20000)"), {b.BackendPid()});
  const DbError lost = ErrorFrom([&] { b.Exec(QStringLiteral("SELECT v FROM t")); });
  EXPECT_EQ(lost.number, 3043);
  EXPECT_TRUE(lost.description.contains(b.Server())) << lost.description.toStdString();
  EXPECT_FALSE(b.IsOpen());
  // a is unaffected and still sees the value b stored before it was cut off.
  EXPECT_EQ(Count(a, QStringLiteral("SELECT v FROM t")), 2);
}

TEST_F(PgTest, AKeptStatementFollowsItsTableThroughAStructureChange) {
  Connection c(info), other(info);
  c.Run(QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY)"));
  c.Exec(QStringLiteral("INSERT INTO t VALUES (1)"));
  EXPECT_EQ(c.Exec(QStringLiteral("SELECT * FROM t")).Columns(), 1);
  // The column is added from another connection after c ran the statement once. c's second run
  // must return the new shape, not the one it saw before.
  other.Run(QStringLiteral("ALTER TABLE t ADD COLUMN name varchar(10) DEFAULT 'x'"));
  Result r = c.Exec(QStringLiteral("SELECT * FROM t"));
  ASSERT_EQ(r.Columns(), 2);
  EXPECT_EQ(r.Text(0, 1), "x");
}

TEST_F(PgTest, TransactionsNestAndAFailedOneStoresNothing) {
  Connection c(info);
  c.Run(QStringLiteral("CREATE TABLE t (id integer PRIMARY KEY)"));
  const QString add = QStringLiteral("INSERT INTO t VALUES ($1)");
  c.Begin();
  c.Exec(add, {1});
  c.Begin();
  c.Exec(add, {2});
  // The inner Rollback undoes only row 2, and the outer Commit stores row 1. string_agg then gives
  // "1", which Count reads as 1, so exactly row 1 is there.
  c.Rollback();
  c.Commit();
  EXPECT_EQ(Count(c, QStringLiteral("SELECT string_agg(id::text, ',') FROM t")), 1);

  c.Begin();
  c.Exec(add, {3});
  // The duplicate fails inside the transaction. Commit then reports 3000, stores nothing (row 3 is
  // gone too) and leaves no transaction open.
  EXPECT_EQ(ErrorOf([&] { c.Exec(add, {1}); }), 3022);
  EXPECT_EQ(ErrorOf([&] { c.Commit(); }), 3000);
  EXPECT_EQ(c.TransactionDepth(), 0);
  {
    // The guard goes out of scope without a commit, so row 4 is rolled back and the count stays 1.
    pg::Transaction t(c);
    c.Exec(add, {4});
  }
  EXPECT_EQ(Count(c, QStringLiteral("SELECT count(*) FROM t")), 1);
  // With no transaction open, Commit fails with 3034.
  EXPECT_EQ(ErrorOf([&] { c.Commit(); }), 3034);
}

TEST_F(PgTest, SharedAndExclusiveUseBetweenTwoProcesses) {
  {
    Connection c(info);
    pg::CreateYearSchema(c, "kbl2000");
  }
  {
    // The probe holds a shared lock from its own process until Finish.
    Probe other({"hold", info, "kbl2000", "shared"});
    ASSERT_EQ(other.Line(), "ready");
    Connection me(info);
    pg::TakeUseLock(me, "kbl2000", false);  // sharing is fine
    // Released first, so the exclusive request below meets only the probe's lock.
    pg::ReleaseUseLock(me, "kbl2000", false);
    const DbError e = ErrorFrom([&] { pg::TakeUseLock(me, "kbl2000", true); });
    EXPECT_EQ(e.number, 3196);
    EXPECT_TRUE(e.description.contains(me.Server()));
  }
  {
    Probe other({"hold", info, "kbl2000", "exclusive"});
    ASSERT_EQ(other.Line(), "ready");
    Connection me(info);
    // With the probe holding it exclusively, a shared request and an exclusive request each fail,
    // with different numbers.
    EXPECT_EQ(ErrorOf([&] { pg::TakeUseLock(me, "kbl2000", false); }), 3045);
    EXPECT_EQ(ErrorOf([&] { pg::TakeUseLock(me, "kbl2000", true); }), 3356);
    pg::TakeUseLock(me, "kbl1999", true);  // another year is another lock
    // A wait that runs out says so, and spoils no transaction it ran in.
    const pg::LockKey use = pg::KeyFor("kbl2000", "use");
    me.Begin();
    EXPECT_FALSE(me.WaitLock(use, pg::LockMode::Shared, 20));
    EXPECT_EQ(Count(me, QStringLiteral("SELECT 1")), 1);
    me.Commit();
    // Finish closes the probe's stdin, the probe ends, and its lock goes, so the wait now
    // succeeds.
    other.Finish();
    EXPECT_TRUE(me.WaitLock(use, pg::LockMode::Shared, 20000));
  }
  {
    // The other way round, and the lock goes with the connection that held it.
    auto me = std::make_unique<Connection>(info);
    pg::TakeUseLock(*me, "kbl2000", true);
    Probe shared({"open", info, "kbl2000", "shared"});
    EXPECT_TRUE(shared.Line().startsWith("ERROR|3045|"));
    Probe exclusive({"open", info, "kbl2000", "exclusive"});
    EXPECT_TRUE(exclusive.Line().startsWith("ERROR|3356|"));
    // Destroying the connection ends its session and the lock with it, so a new exclusive probe
    // opens.
    me.reset();
    Probe after({"open", info, "kbl2000", "exclusive"});
    EXPECT_EQ(after.Line(), "opened");
  }
}

}  // namespace
}  // namespace kbl
