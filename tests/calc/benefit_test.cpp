/*
 * Checks the yearly vehicle-benefit computation from several sides. CalcVehicleYear is compared
 * with fixed amounts and with a re-run of the public step functions in their order, so the two
 * routes must agree. The step functions' half-to-even rounding and the operating-cost coverage
 * test are checked separately. Further tests cover reading one vehicle record into the inputs,
 * choosing the cost basis, and the whole-dollar tax texts. Every test starts from freshly set up
 * provinces and constants, and a test fails if anything it runs asks or reports through a dialog.
 */
#include <gtest/gtest.h>

#include <QVariantMap>
#include <functional>

#include "calc/benefit.h"
#include "calc/taxrules.h"
#include "shell/functions.h"
#include "support/testsupport.h"

namespace kbl {

// Money shows as money in failure messages.
inline void PrintTo(const Currency& c, std::ostream* os) { *os << c.ToString().toStdString(); }

namespace {

using test::KblTest;

// Both inputs and expected values go through CCurX, so every comparison is Currency against
// Currency. Text that holds no number, such as "" or "x", comes out as 0 in the cases below.
Currency Cur(const char* text) { return CCurX(QString::fromLatin1(text)); }

class BenefitTest : public KblTest {
 protected:
  // ProvSetup must run before CalcTax and CostBasis cases can find a province section.
  // SetConstants gives the rates the expected amounts are built on, such as 0.15 per personal km
  // and 0.12 for a salesperson.
  void SetUp() override {
    KblTest::SetUp();
    ProvSetup();
    SetConstants();
  }
  void TearDown() override {
    // Checked after the test body, so a single dialog raised anywhere in a test fails that test.
    EXPECT_TRUE(dialogs.requests.empty()) << "no computation here should ask or report anything";
    KblTest::TearDown();
  }
};

// Purchased for 30,000 + GST 2,100 + PST 2,400, all year, 30,000 km of which 10,000 personal.
VehicleYearInput Purchased() {
  VehicleYearInput in;
  // 30,000 + 2,100 GST + 2,400 PST. At the 0.02 rate over 12 months this gives the 8,280 standby
  // charge of the first case.
  in.costBasis = Cur("34500");
  in.costType = "C";
  in.days = 366;
  in.totalKm = 30000;
  // 10,000 × 0.15 = 1,500 operating cost. One third of the km is personal, so the standby
  // reduction factor stays 1.
  in.personalKm = 10000;
  return in;
}

// The public steps applied one by one in their order: the second route to the five amounts, which
// must agree with the computation's own.
struct Amounts {
  Currency sbc, sbcNet, opCost, opCostNet, benefit;
};
Amounts StepByStep(const VehicleYearInput& in) {
  // SBCRate and SBCRednRate return Currency, while SBCCalc1 takes floats. The cast must match the
  // computation's own precision, or the two routes could differ by a rounding step.
  const float rate = static_cast<float>(SBCRate(in.costType, in.salesperson).ToDouble());
  const float factor = static_cast<float>(SBCRednRate(in.days, in.totalKm, in.personalKm).ToDouble());
  Amounts a;
  a.sbc = SBCCalc1(in.costBasis, rate, factor, SBCMonths(in.days), in.costType);
  a.sbcNet = SBCCalc2(a.sbc, in.sbcReimb);
  // When the reimbursement covers the personal share, both operating figures keep their default
  // value. The "exactly covered" case expects these to equal 0.
  if (!OpCostZero(in.totalKm, in.personalKm, in.opCostReimb, in.actualCost)) {
    a.opCost = OpCostCalc1(in.salesperson, in.totalKm, in.personalKm, in.useOptional, a.sbc, in.bCurr);
    a.opCostNet = OpCostCalc2(a.opCost, in.opCostReimb);
  }
  // The benefit is taken from the net figures, so a reimbursement larger than its charge, clamped
  // to 0, cannot lower the other part.
  a.benefit = a.sbcNet + a.opCostNet;
  return a;
}

struct YearCase {
  const char* name;
  // Applied to a fresh Purchased() input. Each case states only how it differs from that base
  // vehicle.
  std::function<void(VehicleYearInput&)> change;
  const char *sbc, *sbcNet, *opCost, *opCostNet, *benefit;
};

TEST_F(BenefitTest, VehicleYearComputation) {
  const YearCase cases[] = {
      {"purchased vehicle", [](auto&) {}, "8280", "8280", "1500", "1500", "9780"},
      {"factor 0.25", [](auto& in) { in.totalKm = 40000, in.personalKm = 3000; },
       "2070", "2070", "450", "450", "2520"},
      {"75 days", [](auto& in) { in.days = 75, in.totalKm = 5000, in.personalKm = 2000; },
       "1380", "1380", "300", "300", "1680"},
      {"monthly lease of 575", [](auto& in) { in.costType = "M", in.costBasis = Cur("575"); },
       "4600", "4600", "1500", "1500", "6100"},
      {"period lease of 6,900", [](auto& in) { in.costType = "P", in.costBasis = Cur("6900"); },
       "4600", "4600", "1500", "1500", "6100"},
      {"period lease, lower case", [](auto& in) { in.costType = "p", in.costBasis = Cur("6900"); },
       "4600", "4600", "1500", "1500", "6100"},
      {"purchased, lower case", [](auto& in) { in.costType = "c"; }, "8280", "8280", "1500", "1500", "9780"},
      {"a cost type of two letters is a monthly lease", [](auto& in) { in.costType = "PP", in.costBasis = Cur("575"); },
       "4600", "4600", "1500", "1500", "6100"},
      {"a letter that only looks like a P is a monthly lease",
       [](auto& in) { in.costType = QString(QChar(0x0150)), in.costBasis = Cur("575"); },
       "4600", "4600", "1500", "1500", "6100"},
      {"salesperson with a period lease: the salesperson's rate, one period",
       [](auto& in) { in.salesperson = true, in.costType = "P", in.costBasis = Cur("30000"); },
       "450", "450", "1200", "1200", "1650"},
      {"planning year, 45 days (2 months at the even month)",
       [](auto& in) { in.bCurr = false, in.days = 45, in.totalKm = 5000, in.personalKm = 2000; },
       "1380", "1380", "300", "300", "1680"},
      {"salesperson on an average cost of 30,000",
       [](auto& in) { in.salesperson = true, in.costBasis = Cur("30000"); },
       "5400", "5400", "1200", "1200", "6600"},
      {"optional method at 14,000 personal km",
       [](auto& in) { in.costBasis = Cur("15000"), in.personalKm = 14000, in.useOptional = true; },
       "3600", "3600", "1800", "1800", "5400"},
      {"optional method at exactly one half",
       [](auto& in) { in.costBasis = Cur("15000"), in.personalKm = 15000, in.useOptional = true; },
       "3600", "3600", "2250", "2250", "5850"},
      {"optional method not elected",
       [](auto& in) { in.costBasis = Cur("15000"), in.personalKm = 14000; },
       "3600", "3600", "2100", "2100", "5700"},
      {"optional amount above the per-km amount", [](auto& in) { in.useOptional = true; },
       "8280", "8280", "1500", "1500", "9780"},
      {"reimbursements",
       [](auto& in) { in.sbcReimb = Cur("1000.50"), in.opCostReimb = Cur("300.25"), in.actualCost = Cur("6000"); },
       "8280", "7280", "1500", "1199.75", "8479.75"},
      {"operating cost exactly covered",
       [](auto& in) { in.opCostReimb = Cur("2000"), in.actualCost = Cur("6000"); },
       "8280", "8280", "0", "0", "8280"},
      {"operating cost a cent short of covered",
       [](auto& in) { in.opCostReimb = Cur("1999.99"), in.actualCost = Cur("6000"); },
       "8280", "8280", "1500", "0", "8280"},
      {"reimbursements above the charges",
       [](auto& in) { in.sbcReimb = Cur("9000"), in.opCostReimb = Cur("1600"); },
       "8280", "0", "1500", "0", "0"},
      {"factor 0.1667 at exactly 90 % business", [](auto& in) { in.totalKm = 20000, in.personalKm = 2000; },
       "1380", "1380", "300", "300", "1680"},
      // 5,000 x 0.6667 x 12 would be 40,002; the charge uses two-thirds.
      {"monthly lease of 5,000", [](auto& in) { in.costType = "M", in.costBasis = Cur("5000"); },
       "40000", "40000", "1500", "1500", "41500"},
      {"standby charge of 326.50 rounds to even",
       [](auto& in) { in.costBasis = Cur("32650"), in.days = 15, in.totalKm = 1000, in.personalKm = 600; },
       "326", "326", "90", "90", "416"},
      {"per-km amount of 1,504.50 rounds to even", [](auto& in) { in.personalKm = 10030; },
       "8280", "8280", "1504", "1504", "9784"},
      {"no days", [](auto& in) { in.days = 0; }, "0", "0", "1500", "1500", "1500"},
      {"period lease with no days",
       [](auto& in) { in.days = 0, in.costType = "P", in.costBasis = Cur("6900"); },
       "4600", "4600", "1500", "1500", "6100"},
      {"no kilometres", [](auto& in) { in.totalKm = 0, in.personalKm = 0; }, "0", "0", "0", "0", "0"},
      {"no kilometres with reimbursements",
       [](auto& in) { in.totalKm = 0, in.personalKm = 0, in.opCostReimb = Cur("50"), in.actualCost = Cur("900"); },
       "0", "0", "0", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The input is rebuilt for every case, so no case's changes leak into the next.
    VehicleYearInput in = Purchased();
    c.change(in);
    // Fixed expected amounts are checked first. The step-by-step route then has to reproduce the
    // same five figures, so a change to either route shows up here.
    const VehicleYear r = CalcVehicleYear(in);
    EXPECT_EQ(r.sbc, Cur(c.sbc));
    EXPECT_EQ(r.sbcNet, Cur(c.sbcNet));
    EXPECT_EQ(r.opCost, Cur(c.opCost));
    EXPECT_EQ(r.opCostNet, Cur(c.opCostNet));
    EXPECT_EQ(r.benefit, Cur(c.benefit));
    const Amounts steps = StepByStep(in);
    EXPECT_EQ(steps.sbc, r.sbc);
    EXPECT_EQ(steps.sbcNet, r.sbcNet);
    EXPECT_EQ(steps.opCost, r.opCost);
    EXPECT_EQ(steps.opCostNet, r.opCostNet);
    EXPECT_EQ(steps.benefit, r.benefit);
  }
}

// The km rates are set to four distinct values, so each case can pick out which one was used. For
// example, planning year and not a salesperson gives 10,000 × 0.16 = 1,600.
TEST_F(BenefitTest, PlanningYearUsesThePlanningRates) {
  gKmRateThisYear = 0.17f;
  gKmRateThisYearSman = 0.14f;
  gKmRateNextYear = 0.16f;
  gKmRateNextYearSman = 0.13f;
  struct Case {
    bool salesperson, bCurr;
    const char* opCost;
  } cases[] = {{false, true, "1700"}, {true, true, "1400"}, {false, false, "1600"}, {true, false, "1300"}};
  for (const auto& c : cases) {
    VehicleYearInput in = Purchased();
    in.salesperson = c.salesperson;
    in.bCurr = c.bCurr;
    EXPECT_EQ(CalcVehicleYear(in).opCost, Cur(c.opCost)) << c.salesperson << c.bCurr;
  }
}

TEST_F(BenefitTest, DetailFiguresBesideTheAmounts) {
  VehicleYearInput in = Purchased();
  in.totalKm = 20000;
  in.personalKm = 2000;
  VehicleYear r = CalcVehicleYear(in);
  EXPECT_EQ(r.rate, Cur("0.02"));
  // 2,000 personal km over a divisor of 12,000 is kept to four places as 0.1667. 8,280 × 0.1667
  // rounds to the 1,380 of the "90 % business" case.
  EXPECT_EQ(r.factor, static_cast<float>(0.1667));
  EXPECT_EQ(r.rednNumerator, Cur("2000"));
  EXPECT_EQ(r.rednDivisor, Cur("12000"));
  EXPECT_EQ(r.months, 12.0f);
  EXPECT_FALSE(r.opCostIsZero);
  EXPECT_EQ(r.optional, kOptionalNotAvailable);
  EXPECT_FALSE(r.optionalUsed);
  EXPECT_EQ(r.benefitRegular, r.benefit);

  // Optional method used: 1,800 instead of 2,100.
  in = Purchased();
  in.costBasis = Cur("15000");
  in.personalKm = 14000;
  in.useOptional = true;
  r = CalcVehicleYear(in);
  // At 14,000 personal km out of 30,000 no reduction applies, so the factor is 1 and the numerator
  // stays empty.
  EXPECT_EQ(r.factor, 1.0f);
  EXPECT_EQ(r.rednNumerator, Currency());
  EXPECT_EQ(r.optional, Cur("1800"));
  EXPECT_EQ(r.opCost, Cur("1800"));
  // The regular figure keeps 14,000 × 0.15 = 2,100 beside the optional 1,800, which is half of
  // 15,000 × 0.02 × 12 = 3,600.
  EXPECT_EQ(r.opCostRegular, Cur("2100"));
  EXPECT_EQ(r.opCostRegularNet, Cur("2100"));
  EXPECT_TRUE(r.optionalUsed);
  EXPECT_EQ(r.benefit - r.benefitRegular, Cur("-300"));

  // Operating cost covered: every operating cost figure is 0.
  in = Purchased();
  in.opCostReimb = Cur("2000");
  in.actualCost = Cur("6000");
  in.useOptional = true;
  in.personalKm = 10000;
  r = CalcVehicleYear(in);
  // 2,000 reimbursed equals the 6,000 × 10,000 / 30,000 personal share. The optional and regular
  // figures are then zeroed as well, even with the optional method asked for.
  EXPECT_TRUE(r.opCostIsZero);
  EXPECT_EQ(r.optional, Currency());
  EXPECT_EQ(r.opCostRegular, Currency());
  EXPECT_EQ(r.opCostRegularNet, Currency());
  EXPECT_FALSE(r.optionalUsed);
  EXPECT_EQ(r.benefit, r.sbcNet);
  EXPECT_EQ(r.benefitRegular, r.sbcNet);

  // A lease shows the two-thirds rate as 0.6667; a salesperson 0.015.
  in = Purchased();
  in.costType = "M";
  // Checked on the rate alone. In the amounts, a monthly lease of 575 × two-thirds × 12 gives
  // 4,600.
  EXPECT_EQ(CalcVehicleYear(in).rate, Cur("0.6667"));
  in.salesperson = true;
  EXPECT_EQ(CalcVehicleYear(in).rate, Cur("0.015"));
}

// Shows where each step rounds. SBCCalc2 subtracts first and then rounds, while OpCostCalc2 rounds
// the charge and then subtracts without rounding again.
TEST_F(BenefitTest, StepFunctionsRoundHalfToEven) {
  // Any rate that is 0.67 at two decimals is two-thirds.
  EXPECT_EQ(SBCCalc1(Cur("5000"), 0.6667f, 1.0f, 12.0f, "M"), Cur("40000"));
  EXPECT_EQ(SBCCalc1(Cur("5000"), 0.667f, 1.0f, 12.0f, "M"), Cur("40000"));
  EXPECT_EQ(SBCCalc1(Cur("5000"), 0.66f, 1.0f, 12.0f, "M"), Cur("39600"));
  // A period lease does not use months: 6,900 × two-thirds × 0.5 = 2,300, with the 12 months
  // ignored.
  EXPECT_EQ(SBCCalc1(Cur("6900"), 0.6667f, 0.5f, 12.0f, "P"), Cur("2300"));

  EXPECT_EQ(SBCCalc2(Cur("8280"), Cur("1000.50")), Cur("7280"));
  // 8,280 − 1,001.50 = 7,278.50, which goes to the even 7,278. A net below zero becomes 0.
  EXPECT_EQ(SBCCalc2(Cur("8280"), Cur("1001.50")), Cur("7278"));
  EXPECT_EQ(SBCCalc2(Cur("100"), Cur("200")), Currency());

  EXPECT_EQ(OpCostCalc2(Cur("1500.50"), Currency()), Cur("1500"));
  // 1,501.50 is rounded to 1,502 before the 0.25 is subtracted, which gives 1,501.75.
  EXPECT_EQ(OpCostCalc2(Cur("1501.50"), Cur("0.25")), Cur("1501.75"));
  EXPECT_EQ(OpCostCalc2(Cur("100"), Cur("100.01")), Currency());

  // Half of a 3,601 standby charge is 1,800.50, which rounds to 1,800.
  EXPECT_EQ(OpCostCalc1Optional(false, 30000, 14000, true, Cur("3601")), Cur("1800"));
  // At exactly one half personal the result is this amount and not half the charge. That is why
  // the "exactly one half" case above keeps the per-km 2,250.
  EXPECT_EQ(OpCostCalc1Optional(false, 30000, 15000, true, Cur("3600")), Cur("10000000000"));
  EXPECT_EQ(OpCostCalc1Optional(false, 30000, 14000, false, Cur("3600")), kOptionalNotAvailable);
  EXPECT_EQ(OpCostCalc1Optional(false, 0, 0, true, Cur("3600")), kOptionalNotAvailable);
  // With no total km the optional amount is unavailable, so the per-km 100 × 0.15 = 15 is used.
  EXPECT_EQ(OpCostCalc1(false, 0, 100, true, Cur("3600"), true), Cur("15"));
}

TEST_F(BenefitTest, OperatingCostCoveredOnlyWhenEveryFigureIsThere) {
  struct Case {
    int32_t total, personal;
    const char *reimb, *actual;
    bool zero;
  } cases[] = {
      {30000, 10000, "2000", "6000", true},   // the personal share exactly
      {30000, 10000, "2500", "6000", true},
      {30000, 10000, "1999.99", "6000", false},
      {3, 1, "2000", "6000.0003", false},     // a share of 2,000.0001
      {0, 0, "2000", "6000", false},          // never divides by 0 km
      {30000, 10000, "0", "6000", false},
      {30000, 10000, "2000", "0", false},
      {30000, 10000, "2000", "", false},      // empty money counts 0
      {30000, 0, "0.01", "6000", true},
  };
  // Covered means the reimbursement reaches the personal share of the actual cost. A zero
  // reimbursement, a zero or empty actual cost, or zero total km never counts as covered. With no
  // personal km, any positive reimbursement covers a share of 0.
  for (const auto& c : cases)
    EXPECT_EQ(OpCostZero(c.total, c.personal, Cur(c.reimb), Cur(c.actual)), c.zero)
        << c.total << " " << c.personal << " " << c.reimb << " " << c.actual;
}

TEST_F(BenefitTest, InputsOfOneVehicleRecordForEachYear) {
  QVariantMap v = {
      {"Cost", "30,000"},           {"GST", "2100"},         {"PST", QVariant()},    {"CostType", "C"},
      {"DaysAvailableCur", 366},    {"TotalKmCur", "30000"}, {"PersonalKmCur", 10000},
      {"SBCReimbCur", "1000.50"},   {"OpCostReimbCur", "x"}, {"ActualCostCur", 6000.0},
      {"DaysAvailablePlan", "100"}, {"TotalKmPlan", 5000},   {"PersonalKmPlan", 2500},
      {"SBCReimbPlan", ""},         {"OpCostReimbPlan", 12}, {"ActualCostPlan", "700"},
  };
  // Fails the test for any field name the reader asks for that the record lacks, so a misspelt
  // column name is caught.
  FieldReader field = [&](const QString& name) {
    EXPECT_TRUE(v.contains(name)) << name.toStdString();
    return v.value(name);
  };
  // The current year of a non-salesperson who elects the optional method. The company averages are
  // passed but not used for the cost basis.
  VehicleYearInput cur = VehicleYearInputFrom(field, false, true, "25000", "27000", true);
  // "30,000" + 2,100, with the null PST counting 0.
  EXPECT_EQ(cur.costBasis, Cur("32100"));
  EXPECT_EQ(cur.costType, "C");
  EXPECT_FALSE(cur.salesperson);
  EXPECT_TRUE(cur.useOptional);
  EXPECT_TRUE(cur.bCurr);
  EXPECT_EQ(cur.days, 366);
  EXPECT_EQ(cur.totalKm, 30000);
  EXPECT_EQ(cur.personalKm, 10000);
  EXPECT_EQ(cur.sbcReimb, Cur("1000.50"));
  // "x" is not money and reads as 0, without a dialog.
  EXPECT_EQ(cur.opCostReimb, Currency());
  EXPECT_EQ(cur.actualCost, Cur("6000"));

  VehicleYearInput plan = VehicleYearInputFrom(field, true, false, "25000", "27000", false);
  // A salesperson's basis is the planning-year average, not the vehicle's cost.
  EXPECT_EQ(plan.costBasis, Cur("27000"));
  EXPECT_TRUE(plan.salesperson);
  EXPECT_FALSE(plan.bCurr);
  EXPECT_EQ(plan.days, 100);
  EXPECT_EQ(plan.totalKm, 5000);
  EXPECT_EQ(plan.personalKm, 2500);
  EXPECT_EQ(plan.sbcReimb, Currency());
  EXPECT_EQ(plan.opCostReimb, Cur("12"));
  EXPECT_EQ(plan.actualCost, Cur("700"));
}

TEST_F(BenefitTest, CostBasisOfASalespersonIsTheCompanysAverageCost) {
  struct Case {
    bool salesperson, bCurr;
    QVariant aveCur, avePlan;
    const char* basis;
  } cases[] = {
      {true, true, "25000", "27000", "25000"},
      {true, false, "25000", "27000", "27000"},
      {true, false, "25000", "0", "25000"},      // no planning-year average: the current one
      {true, false, "25000", QVariant(), "25000"},
      {false, true, "25000", "27000", "34500"},  // anybody else: the vehicle's cost and taxes
      {false, false, "25000", "27000", "34500"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CostBasis(c.salesperson, c.bCurr, c.aveCur, c.avePlan, "30000", "2100", "2400"), Cur(c.basis))
        << c.salesperson << c.bCurr;
  // Nothing usable in any argument gives 0, and no dialog is raised.
  EXPECT_EQ(CostBasis(false, true, {}, {}, "", QVariant(), "abc"), Currency());
}

TEST_F(BenefitTest, CalcTaxGivesWholeDollarTexts) {
  struct Case {
    const char *cost, *prov, *gst, *pst;
  } cases[] = {
      {"25000", "QC", "1,750", "2,006"},       // PST on 26,750: 2,006.25
      {"$25,000.00", "qc", "1,750", "2,006"},
      {"25000", "ON", "1,750", "2,000"},
      {"25000", "NB", "3,750", "0"},           // HST in the GST field
      {"106", "QC", "7", "8"},                 // PST on 106 + the 7 shown, not on 113.42
      {"350", "AB", "24", "0"},                // 24.50 rounds to even
      {"-1000", "ON", "(70)", "(80)"},
      {"", "ON", "0", "0"},
      {"abc", "QC", "0", "0"},
      {"25000", "XX", "0", "0"},               // no such section
  };
  // GST and PST come back as whole-dollar texts. For example, 25,000 in ON gives 1,750 and 2,000,
  // and a negative cost shows its taxes in parentheses. An unknown province or unreadable cost
  // gives "0" for both.
  for (const auto& c : cases) {
    const CalcTaxTexts t = CalcTax(QString::fromLatin1(c.cost), QString::fromLatin1(c.prov));
    EXPECT_EQ(t.gst, c.gst) << c.cost << " " << c.prov;
    EXPECT_EQ(t.pst, c.pst) << c.cost << " " << c.prov;
  }
}

}  // namespace
}  // namespace kbl
