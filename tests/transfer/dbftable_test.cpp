// The DOS edition's tables: reading, decoding, refusing what is not a table; the value conversions.
#include <gtest/gtest.h>

#include <QDate>
#include <cmath>
#include <optional>

#include "shell/errors.h"
#include "shell/functions.h"
#include "shell/values.h"
#include "transfer/dbftable.h"
#include "transfer/dbfwriter.h"
#include "transfer/importdos.h"

namespace kbl {
namespace {

using test::DbfField;
using test::DbfRecord;
using test::MakeDbf;

// Runs fn and returns the number of the DbError it throws, copying that error's description into
// text when text is given. Returns 0 when fn finishes without throwing, so a test can compare the
// result with an expected error number. Exceptions of any other type pass through.
long ErrorOf(const std::function<void()>& fn, QString* text = nullptr) {
  try {
    fn();
  } catch (const DbError& e) {
    if (text) *text = e.description;
    return e.number;
  }
  return 0;
}

// Four records are written and the second is marked deleted, so the table's rows 0, 1 and 2 are
// the first, third and fourth records written. That is why row 1 holds "Trail" and row 2 holds
// "1.5".
TEST(DbfTable, ValuesDeletedRecordsAndBlanks) {
  const std::vector<DbfField> fields = {{"NAME", 'C', 12}, {"NO", 'N', 5}, {"FLAG", 'L', 1}, {"WHEN", 'D', 8}};
  const DbfTable t = DbfTable::FromBytes(MakeDbf(fields, {{{"  Lead", "42", "T", "20000131"}},
                                                          {{"Gone", "7", "F", ""}, true},
                                                          {{"Trail   ", "", "?", ""}},
                                                          {{"x", "1.5", "n", ""}}}),
                                         "AT_X.DBF");
  ASSERT_EQ(t.RecordCount(), 3);  // the deleted record is not read
  EXPECT_EQ(t.FieldNames(), QStringList({"NAME", "NO", "FLAG", "WHEN"}));
  // Field names are matched without regard to case: "name" finds NAME.
  EXPECT_EQ(t.Value(0, "name").toString(), "  Lead");  // leading blanks stay, trailing ones go
  EXPECT_EQ(t.Value(1, "NAME").toString(), "Trail");
  EXPECT_EQ(t.Value(0, "NO").toDouble(), 42.0);
  EXPECT_EQ(t.Value(2, "NO").toDouble(), 1.5);
  // A blank numeric field reads as Null, not as 0.
  EXPECT_TRUE(t.Value(1, "NO").isNull());
  EXPECT_EQ(t.Value(0, "FLAG"), QVariant(true));
  // In the logical field, "?" reads as Null, "T" as true and a lower-case "n" as false.
  EXPECT_TRUE(t.Value(1, "FLAG").isNull());
  EXPECT_EQ(t.Value(2, "FLAG"), QVariant(false));
  // The date field comes back as its eight characters of text and is not converted to a date.
  EXPECT_EQ(t.Value(0, "WHEN").toString(), "20000131");
  // Asking for a field the table does not have throws, and the test expects number 3265.
  EXPECT_EQ(ErrorOf([&] { t.Value(0, "MISSING"); }), 3265);
}

// Each case pairs a language-driver byte with bytes in that driver's code page and the text they
// must decode to. The trailing comments name the code page the test expects for each driver.
TEST(DbfTable, TextIsDecodedByTheLanguageDriver) {
  struct Case {
    unsigned char driver;
    QByteArray bytes;
    QString text;
  } cases[] = {
      {0x02, "Qu\x82" "bec", QString::fromUtf8("Québec")},         // 850
      {0x00, "Montr\x82" "al", QString::fromUtf8("Montréal")},      // none: 850
      {0x6C, "H\x82l\x8Ane", QString::fromUtf8("Hélène")},          // 863
      {0x01, "Fran\x87ois", QString::fromUtf8("François")},         // 437
      {0x57, "H\xE9l\xE8ne", QString::fromUtf8("Hélène")},          // Windows 1252
      {0x03, "Tr\xE8s", QString::fromUtf8("Très")},
  };
  for (const Case& c : cases) {
    // Each case is a one-field table 20 wide, so MakeDbf pads the bytes with blanks, which the
    // reader then trims.
    const DbfTable t = DbfTable::FromBytes(MakeDbf({{"NAME", 'C', 20}}, {{{c.bytes}}}, c.driver), "AT_X.DBF");
    EXPECT_EQ(t.Value(0, "NAME").toString(), c.text) << int(c.driver);
  }
}

TEST(DbfTable, EveryByteOfEveryCodePageDecodesAsTheWholeTextDoes) {
  // A field holding every byte but NUL: read through the table, it is what the decoder makes of the
  // whole text at once.
  QByteArray all;
  // all ends up 256 bytes long: 0x01 through 0xFF, then the 'x' added next. right(255) keeps its
  // last 255 bytes, so the value fills the 255-wide field exactly and MakeDbf adds no padding.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  all += 'x';  // so that the blank of byte 0x20 is not the last
  // 0x7F is not among the decoding cases above; for it, as for the others, the test only requires
  // that the table agrees with DecodeDosText under CodePageOfDriver.
  for (unsigned char driver : {0x00, 0x01, 0x02, 0x03, 0x57, 0x6C, 0x7F}) {
    const DbfTable t = DbfTable::FromBytes(MakeDbf({{"NAME", 'C', 255}, {"NO", 'N', 3}}, {{{all.right(255), "1"}}}, driver),
                                           "AT_X.DBF");
    const QString expected = DecodeDosText(all.right(255), CodePageOfDriver(driver));
    // A size of 255 means each byte became exactly one character in every listed code page.
    EXPECT_EQ(expected.size(), 255) << int(driver);
    EXPECT_EQ(t.Value(0, "NAME").toString(), expected) << int(driver);
    // The numeric field after the full-width text field shows that record offsets still line up.
    EXPECT_EQ(t.Value(0, "NO").toDouble(), 1.0);
  }
}

// Accepted texts have an optional leading sign, digits with at most one point, and surrounding
// blanks. A sign anywhere else, a second sign or point, a lone sign or point, an exponent, an
// inner blank or an empty text gives Null. "98765432109876543210" is beyond a 64-bit integer and
// must still give the same double as the literal.
TEST(DbfTable, NumberFieldsConvertExactlyOrAreNull) {
  struct Case {
    const char* text;
    std::optional<double> value;  // nullopt: Null
  } cases[] = {
      {"42", 42.0},
      {" 1.5 ", 1.5},
      {"0.1", 0.1},
      {"-12.34567", -12.34567},
      {"+5", 5.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"-.25", -0.25},
      {"123456789012345", 123456789012345.0},
      {"1234567890123456", 1234567890123456.0},
      {"0.1234567890123456789", 0.1234567890123456789},
      {"98765432109876543210", 98765432109876543210.0},
      {"00000000000000000000007", 7.0},
      {"1-2", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"5-", std::nullopt},
      {"1.2.3", std::nullopt},
      {".", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"1e5", std::nullopt},
      {"1 000", std::nullopt},
      {"", std::nullopt},
  };
  std::vector<DbfRecord> rows;
  for (const Case& c : cases) rows.push_back({{c.text}});
  // The field is 30 wide, so MakeDbf right-aligns each text with leading blanks. No record is
  // deleted, so row i is case i.
  const DbfTable t = DbfTable::FromBytes(MakeDbf({{"NO", 'N', 30}}, rows), "AT_X.DBF");
  ASSERT_EQ(t.RecordCount(), static_cast<int>(std::size(cases)));
  for (int i = 0; i < t.RecordCount(); ++i) {
    const QVariant v = t.Value(i, 0);
    if (!cases[i].value) {
      EXPECT_TRUE(v.isNull()) << cases[i].text;
      continue;
    }
    // Even a whole number such as "42" must come back as a Double variant, not an integer type.
    ASSERT_EQ(v.typeId(), QMetaType::Double) << cases[i].text;
    EXPECT_EQ(v.toDouble(), *cases[i].value) << cases[i].text;
  }
  // A negative zero stays one, as the conversion of "-0" gives it.
  const DbfTable z = DbfTable::FromBytes(MakeDbf({{"NO", 'N', 4}}, {{{"-0"}}, {{"-0.0"}}}), "AT_X.DBF");
  // -0.0 compares equal to 0.0, so only signbit can show that the sign was kept.
  EXPECT_TRUE(std::signbit(z.Value(0, 0).toDouble()));
  EXPECT_TRUE(std::signbit(z.Value(1, 0).toDouble()));
}

// The valid table has a 97-byte header (32, plus 32 per field, plus the terminator) and 15-byte
// records (1 + 10 + 4), for 128 bytes in all. Each case changes one byte at an offset of MakeDbf's
// layout: 0 is the version, 4 the record count, 9 the high byte of the header length, 10 the
// record length, and 32 + 16 the first field's width.
TEST(DbfTable, FilesThatAreNotTablesAreRefusedWithTheirReason) {
  const QByteArray good = MakeDbf({{"NAME", 'C', 10}, {"NO", 'N', 4}}, {{{"a", "1"}}, {{"b", "2"}}});
  auto with = [&](int at, char byte) {
    QByteArray b = good;
    b[at] = byte;
    return b;
  };
  // 96 bytes hold the header and both field descriptors but no 0x0D terminator and no records.
  QByteArray noEnd = good.left(32 + 64);  // the field list runs to the end of the file
  struct Case {
    const char* what;
    QByteArray bytes;
    const char* reason;
  } cases[] = {
      {"empty", QByteArray(), "too short"},
      {"not dBASE III", with(0, 0x02), "does not mark dBASE III"},
      {"header past the end", with(9, 0x7F), "header length"},
      {"field list without end", noEnd, "header length"},
      {"record count past the end", with(4, 9), "counts 9 records but the file holds 2"},
      {"field without width", with(32 + 16, 0), "no name or no width"},
      {"record shorter than its fields", with(10, 3), "record length"},
      {"cut in the middle of a record", good.left(good.size() - 8), "counts 2 records but the file holds 1"},
  };
  // Every damaged table must throw 3274, with a description that starts with the file name and
  // names the reason.
  for (const Case& c : cases) {
    QString text;
    EXPECT_EQ(ErrorOf([&] { DbfTable::FromBytes(c.bytes, "AT_CAR.DBF"); }, &text), 3274) << c.what;
    EXPECT_TRUE(text.startsWith("AT_CAR.DBF is not a dBASE III table")) << c.what << ": " << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String(c.reason))) << c.what << ": " << text.toStdString();
  }
  // A path that cannot be read throws 3044, not the 3274 of a damaged table.
  EXPECT_EQ(ErrorOf([] { DbfTable::Read("/nonexistent/AT_CO.DBF"); }), 3044);
}

TEST(ImportValues, ProvincesAndDates) {
  const std::pair<const char*, const char*> provinces[] = {
      {"A", "BC"}, {"B", "AB"}, {"C", "SK"}, {"D", "MB"}, {"E", "NT"}, {"F", "ON"},
      {"G", "QC"}, {"H", "NB"}, {"I", "PE"}, {"J", "NS"}, {"K", "NF"}, {"L", "YT"}};
  // Only the upper-case letters A to L map to province codes; "M", a lower-case letter, an empty
  // text and Null all give Null.
  for (const auto& [letter, code] : provinces) EXPECT_EQ(ConvertProv(QString(letter)).toString(), code) << letter;
  for (const QVariant& other : {QVariant(QString("M")), QVariant(QString("g")), QVariant(QString("")), QVariant()})
    EXPECT_TRUE(ConvertProv(other).isNull());

  // Two-digit years 00 to 49 fall in the 2000s and 50 to 99 in the 1900s. Parts out of range roll
  // over: "001301" is month 13 of 2000, which becomes January 2001. "000231" is 31 February of
  // leap year 2000, 29 days plus 2, which becomes 2 March. "000000" is month 0, which becomes
  // December 1999, and day 0, which becomes 30 November. "99AB31" has a month that is not a number
  // and is taken as 0, which becomes 31 December 1998.
  const std::pair<const char*, QDate> dates[] = {
      {"991231", QDate(1999, 12, 31)}, {"000115", QDate(2000, 1, 15)}, {"490101", QDate(2049, 1, 1)},
      {"500101", QDate(1950, 1, 1)},   {"99AB31", QDate(1998, 12, 31)}, {"000000", QDate(1999, 11, 30)},
      {"001301", QDate(2001, 1, 1)},   {"000231", QDate(2000, 3, 2)}};
  for (const auto& [text, date] : dates) EXPECT_EQ(CDateX(YMD2Date(QString(text))), DayNumber(date)) << text;
  // A blank text and a Null both give kNoDate.
  EXPECT_EQ(CDateX(YMD2Date(QString("      "))), kNoDate);
  EXPECT_EQ(CDateX(YMD2Date(QVariant())), kNoDate);
}

}  // namespace
}  // namespace kbl
