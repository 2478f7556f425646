/*
 * Checks the tax rule functions: the province list and its combo, the province check and its
 * warning, sales tax rates and flags from PROV2000.ini in the program folder, the standby charge
 * rate, months and reduction, the operating cost rate per kilometre, the days available, and the
 * prompts for the per-km rates. The fixture sets up the province list and the rate constants
 * before each test. Dialogs are answered from a script queued in the order they will be shown, and
 * each one shown is recorded, so the tests check both results and every message. Rate file tests
 * write the file again each time and expect it to be read afresh on every call, with a missing or
 * unreadable file reported only once in a run.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "calc/taxrules.h"
#include "shell/identity.h"
#include "shell/kblw.h"
#include "shell/settings.h"
#include "support/testsupport.h"

namespace kbl {
namespace {

using test::KblTest;

class TaxRulesTest : public KblTest {
 protected:
  void SetUp() override {
    KblTest::SetUp();
    ProvSetup();
    SetConstants();
  }
  // Replaces the province rate file of the test's program folder.
  void WriteProvFile(const QByteArray& text) {
    // Truncation drops whatever the file held before, so only the sections written here exist.
    QFile f(DirFile(QStringLiteral("PROV2000.ini")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  }
};

QVariant Day(int y, int m, int d) { return QVariant(QDate(y, m, d)); }

TEST_F(TaxRulesTest, ProvincesFillAnyComboInOrder) {
  const QStringList expected = {"AB", "BC", "MB", "NB", "NF", "NS", "NT", "ON", "PE", "QC", "SK", "YT"};
  EXPECT_EQ(gProvinces, expected);
  // SetUp already ran ProvSetup once, so this is the second call.
  ProvSetup();  // a second set-up does not double the list
  EXPECT_EQ(gProvinces, expected);

  QComboBox combo;
  // LoadComboProv appends after existing items: "--" stays first and the 12 codes follow it.
  combo.addItem(QStringLiteral("--"));
  LoadComboProv(&combo);
  ASSERT_EQ(combo.count(), 13);
  EXPECT_EQ(combo.itemText(0), "--");
  for (int i = 0; i < 12; ++i) EXPECT_EQ(combo.itemText(i + 1), expected[i]);
}

TEST_F(TaxRulesTest, IsProvAcceptsKnownCodesInAnyCaseAndWarnsOtherwise) {
  struct Case {
    const char* code;
    bool ok;
  } cases[] = {{"qc", true}, {"QC", true}, {"yT", true}, {"NU", false}, {"", false}, {"Q", false}, {"QCX", false}};
  for (const auto& c : cases) {
    dialogs.Clear();
    // The warning needs an answer, so an OK is queued only for codes expected to fail.
    if (!c.ok) dialogs.Answer(vbOK);
    EXPECT_EQ(IsProv(QString::fromLatin1(c.code)), c.ok) << c.code;
    if (c.ok) {
      EXPECT_TRUE(dialogs.requests.empty()) << c.code;
    } else {
      ASSERT_EQ(dialogs.requests.size(), 1u) << c.code;
      const DialogRequest& r = dialogs.Last();
      EXPECT_EQ(r.text, "Please enter a valid province code.");
      EXPECT_EQ(r.title, "Province code invalid");
      EXPECT_EQ(r.buttons, vbOKOnly);
      EXPECT_EQ(r.icon, vbExclamation);
    }
  }
}

TEST_F(TaxRulesTest, SalesTaxesOfTheInstalledRateFile) {
  struct Case {
    const char* prov;
    float gst, pst;
    const char* gstText;
    const char* pstText;
    bool hst, taxOnTax;
  } cases[] = {
      {"ON", 0.07f, 0.08f, "7%", "8%", false, false},
      {"QC", 0.07f, 0.075f, "7%", "7.5%", false, true},
      {"qc", 0.07f, 0.075f, "7%", "7.5%", false, true},  // section names ignore case
      {"NB", 0.15f, 0.0f, "15%", "0%", true, false},  // a rate of 0 reads "0%"
      {"PE", 0.07f, 0.10f, "7%", "10%", false, true},
      {"XX", 0.0f, 0.0f, "0%", "0%", false, false},  // no section: 0, "0%" and no, without a report
      {"", 0.0f, 0.0f, "0%", "0%", false, false},
  };
  for (const auto& c : cases) {
    const QString p = QString::fromLatin1(c.prov);
    EXPECT_EQ(GSTRate(p), c.gst) << c.prov;
    EXPECT_EQ(PSTRate(p), c.pst) << c.prov;
    EXPECT_EQ(GSTStr(p), c.gstText) << c.prov;
    EXPECT_EQ(PSTStr(p), c.pstText) << c.prov;
    EXPECT_EQ(IsHSTProv(p), c.hst) << c.prov;
    EXPECT_EQ(IsTaxOnTax(p), c.taxOnTax) << c.prov;
  }
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(TaxRulesTest, RateFileValuesAreReadAsMoneyAndOnlyTheFirstLetterOfFlagsCounts) {
  // A lower-case section name, spaces before a key, empty or non-numeric rates, and flags judged
  // by the first letter (yes, y, no, Never).
  WriteProvFile(
      "[provXA]\n  GSTRate=12.34567\nPSTRate=0.5\nHSTProv=yes\nTaxOnTax=y\n"
      "[ProvXB]\nGSTRate=abc\nPSTRate=\nHSTProv=no\nTaxOnTax=Never\n"
      "[ProvXC]\nGSTRate=-2.5\n");
  // 12.34567 is read as money, to four places, so 12.3457; a half percent is shown as ".5%".
  EXPECT_EQ(GSTRate("XA"), static_cast<float>(12.3457 / 100));
  EXPECT_EQ(GSTStr("XA"), "12.3457%");
  EXPECT_EQ(PSTStr("XA"), ".5%");
  EXPECT_EQ(PSTRate("XA"), 0.005f);
  EXPECT_TRUE(IsHSTProv("XA"));
  EXPECT_TRUE(IsTaxOnTax("XA"));
  EXPECT_EQ(GSTRate("XB"), 0.0f);
  EXPECT_EQ(GSTStr("XB"), "0%");
  EXPECT_EQ(PSTStr("XB"), "0%");
  EXPECT_FALSE(IsHSTProv("XB"));
  EXPECT_FALSE(IsTaxOnTax("XB"));
  EXPECT_EQ(GSTStr("XC"), "-2.5%");
  EXPECT_FALSE(IsHSTProv("XC"));  // no key
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(TaxRulesTest, RateFileIsReadAfreshOnEveryCall) {
  EXPECT_TRUE(IsTaxOnTax("QC"));
  EXPECT_EQ(PSTStr("QC"), "7.5%");
  // Changing the file between calls changes the answers at once.
  WriteProvFile("[ProvQC]\nGSTRate=7\nPSTRate=8\nTaxOnTax=N\n");
  EXPECT_FALSE(IsTaxOnTax("QC"));
  EXPECT_EQ(PSTStr("QC"), "8%");
}

// A rate file that is missing, or cannot be read (a folder in its place), is said once in the run,
// naming the file and where it was looked for; every rate is 0, every flag no, every text "0%".
TEST_F(TaxRulesTest, UnreadableRateFileIsReportedOnceAndGivesZero) {
  for (bool folder : {false, true}) {
    SCOPED_TRACE(folder ? "a folder in its place" : "missing");
    // Clears the memory of files already reported, as if a new run began.
    ForgetUnreadableFiles();  // a new run
    dialogs.Clear();
    const QString file = DirFile(QStringLiteral("PROV2000.ini"));
    QFile::remove(file);
    if (folder) ASSERT_TRUE(QDir(Dir()).mkdir(QStringLiteral("PROV2000.ini")));
    // Three rounds of six calls each over three provinces should show one message only, so one OK
    // is queued.
    dialogs.Answer(vbOK);
    for (int i = 0; i < 3; ++i) {
      for (const char* p : {"ON", "QC", "NB"}) {
        EXPECT_EQ(GSTRate(p), 0.0f);
        EXPECT_EQ(PSTRate(p), 0.0f);
        EXPECT_EQ(GSTStr(p), "0%");
        EXPECT_EQ(PSTStr(p), "0%");
        EXPECT_FALSE(IsHSTProv(p));
        EXPECT_FALSE(IsTaxOnTax(p));
      }
    }
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const DialogRequest& r = dialogs.requests[0];
    EXPECT_EQ(r.buttons, vbOKOnly);
    EXPECT_EQ(r.icon, vbExclamation);
    EXPECT_EQ(r.text, QStringLiteral("The file \"PROV2000.ini\" ") +
                          (folder ? "could not be read" : "was not found") + " in the folder \"" +
                          QDir::toNativeSeparators(QFileInfo(file).absolutePath()) +
                          "\".\n\nSales tax rates count as 0 while it cannot be read.");
    if (folder) ASSERT_TRUE(QDir(Dir()).rmdir(QStringLiteral("PROV2000.ini")));
  }
  // Once the file is back the rates are read again, without a further message.
  WriteProvFile("[ProvON]\nGSTRate=7\n");
  EXPECT_EQ(GSTStr("ON"), "7%");
  EXPECT_EQ(dialogs.requests.size(), 1u);
}

TEST_F(TaxRulesTest, StandbyChargeRate) {
  struct Case {
    const char* costType;
    bool salesperson;
    int64_t raw;
  } cases[] = {
      {"C", false, 200}, {"c", false, 200}, {"M", false, 6667}, {"P", false, 6667}, {"", false, 6667},
      {"P", true, 150},  {"C", true, 150},  {"m", true, 150},
  };
  // Raw is in units of 1/10,000: bought (C, any case) is 2 %; any other type, even empty, is 6667,
  // about two-thirds; a salesperson gets 1.5 % whatever the type.
  for (const auto& c : cases)
    EXPECT_EQ(SBCRate(c.costType, c.salesperson).Raw(), c.raw) << c.costType << c.salesperson;
}

TEST_F(TaxRulesTest, MonthsAvailableRoundHalfToEven) {
  struct Case {
    int16_t days;
    float months;
  } cases[] = {
      {30, 1.0f}, {31, 1.0f},   {45, 2.0f},   {75, 2.0f},  {105, 4.0f}, {345, 12.0f}, {366, 12.0f},
      {10, 0.33f}, {20, 0.67f}, {15, 0.5f},   {0, 0.0f},   {1, 0.03f},  {29, 0.97f},  {32767, 1092.0f},
  };
  // From 30 days up, days / 30 is rounded to a whole month, half to even (45 gives 2, 75 gives 2,
  // 105 gives 4), with no limit of 12; below 30 days two decimals are kept (10 gives 0.33).
  for (const auto& c : cases) EXPECT_EQ(SBCMonths(c.days), c.months) << c.days;
}

TEST_F(TaxRulesTest, StandbyChargeReduction) {
  struct Case {
    int16_t days;
    int32_t total, personal;
    int64_t factorRaw, numeratorRaw, divisorRaw;
  } cases[] = {
      {366, 20000, 6000, 10000, 0, 120000000},       // 500 a month but 70 % business: no reduction
      {366, 20000, 1800, 1500, 18000000, 120000000},  // 91 % business
      {366, 20000, 2000, 1667, 20000000, 120000000},  // exactly 90 % qualifies
      {366, 20000, 2001, 10000, 0, 120000000},       // just under 90 %
      {366, 12000, 12000, 10000, 0, 120000000},      // 1,000 a month is not under 1,000
      {366, 0, 0, 0, 0, 120000000},                  // no kilometres: no standby charge
      {366, 20000, 0, 0, 0, 120000000},              // no personal use at all
      {0, 20000, 1800, 10000, 0, 0},                 // no days: no months, factor 1
      {0, 0, 0, 10000, 0, 0},
      {75, 5000, 2000, 10000, 0, 20000000},          // 2 months, 1,000 a month
      {20, 10000, 669, 9985, 6690000, 6700000},      // 0.67 months
      // 670 / 0.67 months is 1,000 at float precision, so the reduction does not apply.
      {20, 10000, 670, 10000, 0, 6700000},
      // A business share just under 90 % that is 90 % at float precision qualifies.
      {32000, 1999999, 200000, 1874, 2000000000, 10670000000},
      {366, -5, 0, 10000, 0, 120000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.days << " days, " << c.total << " km, " << c.personal << " personal");
    // The divisor is 1,000 km per month (12 months give 12,000); the numerator is the personal km
    // when the reduction applies, otherwise 0, and the factor is their quotient, e.g. 1,800 /
    // 12,000 = 0.15.
    EXPECT_EQ(SBCRednRate(c.days, c.total, c.personal).Raw(), c.factorRaw);
    EXPECT_EQ(SBCRednNumerator(c.days, c.total, c.personal).Raw(), c.numeratorRaw);
    EXPECT_EQ(SBCRednDivisor(c.days, c.total, c.personal).Raw(), c.divisorRaw);
  }
}

TEST_F(TaxRulesTest, OperatingCostRateFollowsYearAndSalesperson) {
  gKmRateThisYear = 0.17f;
  gKmRateThisYearSman = 0.14f;
  gKmRateNextYear = 0.16f;
  gKmRateNextYearSman = 0.135f;
  // The first argument chooses the salesperson rate, the second this year or next.
  EXPECT_EQ(OpCostRate(false, true).Raw(), 1700);
  EXPECT_EQ(OpCostRate(true, true).Raw(), 1400);
  EXPECT_EQ(OpCostRate(false, false).Raw(), 1600);
  EXPECT_EQ(OpCostRate(true, false).Raw(), 1350);
  // SetConstants puts back 0.15 and 0.12 for both years.
  SetConstants();
  EXPECT_EQ(OpCostRate(false, true).Raw(), 1500);
  EXPECT_EQ(OpCostRate(true, true).Raw(), 1200);
  EXPECT_EQ(OpCostRate(false, false).Raw(), 1500);
  EXPECT_EQ(OpCostRate(true, false).Raw(), 1200);
}

TEST_F(TaxRulesTest, DaysAvailableCountBothEndsWithinTheYear) {
  // Blank, kNoDate, text and a bare number are not dates and count as an open end.
  const QVariant blank, noDate = DateValue(kNoDate), text(QStringLiteral("abc")), number(36600.0);
  struct Case {
    QVariant available, returned;
    int16_t cur, next;
  } cases[] = {
      {Day(2000, 3, 15), blank, 292, 365},
      {blank, Day(2000, 6, 30), 182, 0},
      {Day(1999, 7, 1), Day(2000, 1, 31), 31, 0},
      {Day(2000, 2, 1), Day(2000, 1, 31), 0, 0},
      {blank, blank, 366, 365},
      {noDate, noDate, 366, 365},
      {text, text, 366, 365},
      {number, number, 366, 365},  // a bare number is not a date
      {Day(2001, 2, 1), blank, 0, 334},
      {Day(2000, 12, 31), Day(2000, 12, 31), 1, 0},
      {Day(1998, 1, 1), Day(1999, 12, 31), 0, 0},
      {Day(2002, 1, 1), blank, 0, 0},
      {Day(2000, 7, 1), Day(2001, 3, 31), 184, 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.available.toString().toStdString() << " to "
                                    << c.returned.toString().toStdString());
    // Both ends count and days are clipped to each year: 15 March 2000 to the end of 2000 is 292
    // days, and a return before the start gives 0.
    EXPECT_EQ(DaysAvailCur(c.available, c.returned), c.cur);
    EXPECT_EQ(DaysAvailNext(c.available, c.returned), c.next);
  }
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(TaxRulesTest, PerKmRatePromptLoopsUntilAcceptableOrEmpty) {
  const QString refuse = QStringLiteral("Rate must be between 0.00 and 0.99");
  const QString numeric = QStringLiteral("Rate must be numeric");
  struct Case {
    QStringList entries;  // typed in turn; a null entry cancels the dialog
    QStringList messages;
    float result;
  } cases[] = {
      {{"0.17"}, {}, 0.17f},
      {{"0.991", "0.2"}, {refuse}, 0.2f},
      {{"-0.01", "0.99"}, {refuse}, 0.99f},
      {{"0"}, {}, 0.0f},
      {{"abc", ""}, {numeric}, 0.15f},
      {{""}, {}, 0.15f},
      {{QString()}, {}, 0.15f},
      {{"1", "x1", " 0.165 "}, {refuse, numeric}, 0.165f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries.join('|').toStdString());
    dialogs.Clear();
    for (qsizetype i = 0; i < c.entries.size(); ++i) {
      // Each entry answers one input box; a null entry cancels it.
      if (c.entries[i].isNull()) dialogs.AnswerCancel();
      else dialogs.AnswerText(c.entries[i]);
      // Every refused entry's message box needs an OK queued right after it, and in these cases
      // the refused entries come before the accepted one.
      if (i < c.messages.size()) dialogs.Answer(vbOK);  // the refused entries come first
    }
    // Cancel or an empty entry gives back the current 0.15; an entry out of 0 to 0.99 or not a
    // number is refused and asked again; spaces around a number are ignored.
    EXPECT_EQ(GetPerKmRate(QStringLiteral("Rate?"), 0.15f), c.result);
    QStringList seen;
    for (const auto& r : dialogs.requests) {
      if (r.kind == DialogKind::Input) {
        EXPECT_EQ(r.text, "Rate?");
        EXPECT_EQ(r.title, "Enter per km rate for operating cost benefit calculation");
        EXPECT_EQ(r.initial, "0.15");  // the current value, never the refused entry
      } else {
        EXPECT_EQ(r.buttons, vbOKOnly);
        EXPECT_EQ(r.title, kAppTitle);
        seen << r.text;
      }
    }
    EXPECT_EQ(seen, c.messages);
  }
}

TEST_F(TaxRulesTest, GetConstantsAsksFourRatesThenStoresThem) {
  QStringList storedWhileAsking;
  auto script = GetDialogBackend();
  // Records the stored setting at each dialog, then answers from the script, to show that nothing
  // is stored while asking.
  SetDialogBackend([&](const DialogRequest& r) {
    storedWhileAsking << GetSetting(kAppTitle, "Factors", "KmRateThisYear", "none");
    return script(r);
  });
  gKmRateNextYear = 0.16f;
  // 0.18 is accepted; "abc" is refused with one OK; 0.125 is accepted; a cancel keeps 0.16; an
  // empty entry keeps 0.12.
  dialogs.AnswerText("0.18");
  dialogs.AnswerText("abc");
  dialogs.Answer(vbOK);
  dialogs.AnswerText("0.125");
  dialogs.AnswerCancel();
  dialogs.AnswerText("");
  GetConstants();

  const QString sman = QStringLiteral("for employees involved in selling or leasing automobiles");
  QStringList prompts, initials;
  for (const auto& r : dialogs.requests)
    if (r.kind == DialogKind::Input) prompts << r.text, initials << r.initial;
  EXPECT_EQ(prompts, (QStringList{"2000 standard per km rate ", "2000 per km rate " + sman,
                                  "2000 per km rate " + sman, "2001 standard per km rate",
                                  "2001 per km rate " + sman}));
  // Each prompt offers the current value, including 0.16 set above; the refused entry is asked
  // again with 0.12.
  EXPECT_EQ(initials, (QStringList{"0.15", "0.12", "0.12", "0.16", "0.12"}));
  EXPECT_EQ(gKmRateThisYear, 0.18f);
  EXPECT_EQ(gKmRateThisYearSman, 0.125f);
  EXPECT_EQ(gKmRateNextYear, 0.16f);
  EXPECT_EQ(gKmRateNextYearSman, 0.12f);
  // Every value read during the dialogs is "none": the four rates are stored only after the last
  // answer.
  EXPECT_EQ(storedWhileAsking, QStringList(storedWhileAsking.size(), "none"));
  EXPECT_EQ(GetSetting(kAppTitle, "Factors", "KmRateThisYear"), "0.18");
  EXPECT_EQ(GetSetting(kAppTitle, "Factors", "KmRateThisYearSman"), "0.125");
  EXPECT_EQ(GetSetting(kAppTitle, "Factors", "KmRateNextYear"), "0.16");
  EXPECT_EQ(GetSetting(kAppTitle, "Factors", "KmRateNextYearSman"), "0.12");
}

}  // namespace
}  // namespace kbl
