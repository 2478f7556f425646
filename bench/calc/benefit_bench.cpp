// The vehicle-year computation over a million generated vehicles: the work of a report run over a
// large company, without the database.
//
// Before any benchmark runs, every figure of the program's computation and of the plain loop is
// compared with the earlier computation (benefit_before.cpp) for the whole fleet under two sets of
// per-km rates; any difference is printed and the program exits with 1.
//
//   BM_VehicleYearProgram   CalcVehicleYear over the fleet
//   BM_VehicleYearPlain     the plain loop (benefit_plain.cpp) over the same fleet
//   BM_VehicleYearBefore    the earlier computation, for reference
//   BM_VehicleYearAgainstPlain  both loops in turn in every iteration; its counter speed_vs_plain is
//                           the plain loop's time over the program's (1 means as fast, the aim is at
//                           least 0.8)
//
// bench_calc --benchmark_repetitions=10 --benchmark_report_aggregates_only=false
// bench_calc --benchmark_repetitions=10 --benchmark_format=json | bench/calc/summarize-repetitions
// bench/calc/instructions-per-vehicle-year   (callgrind: instructions per vehicle-year of each loop)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "benefit_before.h"
#include "benefit_plain.h"
#include "calc/benefit.h"
#include "calc/taxrules.h"

namespace kbl {
namespace {

constexpr size_t kFleet = 1000000;

// A fleet that reaches every branch: all cost types in both cases and some that are none of them,
// salespersons, partial years (the months' rounding ties included), reductions at and around 90 %
// business use, odd kilometres, reimbursements that exactly cover the operating cost, the optional
// method around one half personal use, the planning year, and a few values outside every sane range (short of overflowing 64 bits).
std::vector<VehicleYearInput> GenerateVehicles(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  auto oneIn = [&](int k) { return pick(1, k) == 1; };
  static const QString kTypes[] = {QStringLiteral("C"), QStringLiteral("M"), QStringLiteral("P"),
                                   QStringLiteral("c"), QStringLiteral("m"), QStringLiteral("p")};
  static const QString kOddTypes[] = {QString(), QStringLiteral("X"), QStringLiteral("PP"), QStringLiteral(" C"),
                                      QStringLiteral("\u0143"), QStringLiteral("\u0150")};
  static const int16_t kEdgeDays[] = {0, 1, 2, 3, 10, 15, 20, 29, 30, 31, 44, 45, 46, 75, 105, 135, 345, 365, 366};
  std::vector<VehicleYearInput> out(n);
  for (auto& in : out) {
    in.costType = oneIn(100) ? kOddTypes[pick(0, 5)] : kTypes[oneIn(20) ? pick(3, 5) : pick(0, 2)];
    const QChar t = in.costType.isEmpty() ? QChar() : in.costType[0].toUpper();
    in.salesperson = oneIn(10);
    const int64_t dollars = t == u'C' ? pick(8000, 90000) : t == u'M' ? pick(200, 1500) : pick(3000, 40000);
    in.costBasis = Currency::FromRaw(dollars * 10000 + (oneIn(2) ? pick(0, 99) * 100 : pick(0, 9999)));
    if (oneIn(200)) in.costBasis = Currency();
    if (oneIn(1000)) in.costBasis = Currency::FromRaw(-in.costBasis.Raw());
    if (oneIn(2000)) in.costBasis = Currency::FromRaw(pick(0, 1000000000000000LL));  // up to 100 billion

    const int d = static_cast<int>(pick(0, 99));
    if (d < 60) in.days = oneIn(2) ? 366 : 365;
    else if (d < 85) in.days = static_cast<int16_t>(pick(1, 366));
    else if (d < 98) in.days = kEdgeDays[pick(0, std::size(kEdgeDays) - 1)];
    else in.days = static_cast<int16_t>(oneIn(2) ? pick(-32768, 0) : pick(367, 32767));
    const double months = std::max(1.0, in.days / 30.0);

    const int k = static_cast<int>(pick(0, 99));
    if (k < 5) in.totalKm = 0;
    else if (k < 6) in.totalKm = static_cast<int32_t>(pick(-100000, -1));
    else in.totalKm = static_cast<int32_t>(pick(1000, 80000));
    const int32_t total = std::max(in.totalKm, 0);
    const int p = static_cast<int>(pick(0, 99));
    if (p < 50) in.personalKm = static_cast<int32_t>(pick(0, total));
    else if (p < 65) in.personalKm = static_cast<int32_t>(pick(0, std::min<int64_t>(total / 9, months * 1000)));
    else if (p < 75) in.personalKm = static_cast<int32_t>(total / 10 + pick(-2, 2));  // about 90 % business
    else if (p < 85) in.personalKm = static_cast<int32_t>(total / 2 + pick(-1, 1));   // about one half
    else if (p < 92) in.personalKm = static_cast<int32_t>(pick(0, static_cast<int64_t>(months * 1000) + 2));
    else if (p < 97) in.personalKm = static_cast<int32_t>(pick(total, total + 5000));
    else in.personalKm = static_cast<int32_t>(pick(-1000, 0));

    if (oneIn(4)) in.sbcReimb = Currency::FromRaw(pick(0, 5000) * 10000 + pick(0, 99) * 100);
    if (oneIn(3)) in.actualCost = Currency::FromRaw(pick(500, 9000) * 10000 + (oneIn(2) ? 0 : pick(0, 99) * 100));
    if (oneIn(4)) {
      in.opCostReimb = Currency::FromRaw(pick(0, 3000) * 10000 + pick(0, 99) * 100);
    } else if (in.totalKm > 0 && oneIn(3)) {
      // The personal share to the ten-thousandth, a little above or below.
      const int64_t share = in.actualCost.Raw() * in.personalKm / in.totalKm;
      in.opCostReimb = Currency::FromRaw(share + pick(-1, 1));
    }
    in.useOptional = !oneIn(3);
    in.bCurr = oneIn(2);
  }
  return out;
}

struct KmRates {
  float thisYear, thisYearSman, nextYear, nextYearSman;
  void Set() const {
    gKmRateThisYear = thisYear;
    gKmRateThisYearSman = thisYearSman;
    gKmRateNextYear = nextYear;
    gKmRateNextYearSman = nextYearSman;
  }
};
constexpr KmRates kDefaultRates = {0.15f, 0.12f, 0.15f, 0.12f};
constexpr KmRates kOtherRates = {0.17f, 0.145f, 0.1625f, 0.135f};

bool SameFigures(const VehicleYear& a, const VehicleYear& b) {
  return a.sbc == b.sbc && a.sbcNet == b.sbcNet && a.opCost == b.opCost && a.opCostNet == b.opCostNet &&
         a.benefit == b.benefit && a.rate == b.rate && std::bit_cast<uint32_t>(a.factor) == std::bit_cast<uint32_t>(b.factor) &&
         a.rednNumerator == b.rednNumerator && a.rednDivisor == b.rednDivisor &&
         std::bit_cast<uint32_t>(a.months) == std::bit_cast<uint32_t>(b.months) && a.opCostIsZero == b.opCostIsZero &&
         a.optional == b.optional && a.opCostRegular == b.opCostRegular && a.opCostRegularNet == b.opCostRegularNet &&
         a.benefitRegular == b.benefitRegular && a.optionalUsed == b.optionalUsed;
}

void PrintInput(const VehicleYearInput& in) {
  std::fprintf(stderr,
               "  cost %lld type \"%s\" salesperson %d days %d km %d personal %d sbcReimb %lld opReimb %lld "
               "actual %lld optional %d current %d\n",
               static_cast<long long>(in.costBasis.Raw()), in.costType.toUtf8().constData(), in.salesperson, in.days,
               in.totalKm, in.personalKm, static_cast<long long>(in.sbcReimb.Raw()),
               static_cast<long long>(in.opCostReimb.Raw()), static_cast<long long>(in.actualCost.Raw()),
               in.useOptional, in.bCurr);
}

void PrintFigures(const char* who, const VehicleYear& r) {
  std::fprintf(stderr,
               "  %-7s sbc %lld net %lld op %lld net %lld benefit %lld rate %lld factor %.9g num %lld div %lld "
               "months %.9g zero %d optional %lld regular %lld net %lld benefit %lld used %d\n",
               who, static_cast<long long>(r.sbc.Raw()), static_cast<long long>(r.sbcNet.Raw()),
               static_cast<long long>(r.opCost.Raw()), static_cast<long long>(r.opCostNet.Raw()),
               static_cast<long long>(r.benefit.Raw()), static_cast<long long>(r.rate.Raw()), r.factor,
               static_cast<long long>(r.rednNumerator.Raw()), static_cast<long long>(r.rednDivisor.Raw()), r.months,
               r.opCostIsZero, static_cast<long long>(r.optional.Raw()), static_cast<long long>(r.opCostRegular.Raw()),
               static_cast<long long>(r.opCostRegularNet.Raw()), static_cast<long long>(r.benefitRegular.Raw()),
               r.optionalUsed);
}

// Every figure of both computations against the earlier one; prints the first few differences.
bool SameFiguresAsBefore(const std::vector<VehicleYearInput>& fleet) {
  size_t programDiffs = 0, plainDiffs = 0;
  size_t reduced = 0, noKm = 0, covered = 0, optionalAvailable = 0, optionalUsed = 0, partMonths = 0;
  for (const KmRates& rates : {kDefaultRates, kOtherRates}) {
    rates.Set();
    for (const auto& in : fleet) {
      const VehicleYear want = before::CalcVehicleYear(in);
      reduced += want.rednNumerator != Currency();
      noKm += want.factor == 0;
      covered += want.opCostIsZero;
      optionalAvailable += !want.opCostIsZero && want.optional != kOptionalNotAvailable;
      optionalUsed += want.optionalUsed;
      partMonths += want.months != static_cast<float>(static_cast<int>(want.months));
      const VehicleYear got = CalcVehicleYear(in);
      const VehicleYear plainGot = plain::CalcVehicleYear(in);
      const bool programSame = SameFigures(got, want), plainSame = SameFigures(plainGot, want);
      if ((!programSame && ++programDiffs <= 5) || (!plainSame && ++plainDiffs <= 5)) {
        PrintInput(in);
        PrintFigures("before", want);
        PrintFigures("program", got);
        PrintFigures("plain", plainGot);
      }
    }
  }
  kDefaultRates.Set();
  std::fprintf(stderr,
               "reached: %zu reduced, %zu without km, %zu in part months, %zu operating cost covered, %zu optional "
               "available, %zu optional used\n",
               reduced, noKm, partMonths, covered, optionalAvailable, optionalUsed);
  std::fprintf(stderr, "%zu vehicle-years compared with the earlier computation: %zu differ in the program, %zu in the plain loop\n",
               2 * fleet.size(), programDiffs, plainDiffs);
  return programDiffs == 0 && plainDiffs == 0;
}

const std::vector<VehicleYearInput>& Fleet() {
  static const std::vector<VehicleYearInput> fleet = GenerateVehicles(kFleet, 20001231);
  return fleet;
}

// What a report does with the figures: every one of them reaches the output.
inline uint64_t Fold(const VehicleYear& r) {
  return static_cast<uint64_t>(r.sbc.Raw() + r.sbcNet.Raw() + r.opCost.Raw() + r.opCostNet.Raw() + r.benefit.Raw() +
                               r.rate.Raw() + r.rednNumerator.Raw() + r.rednDivisor.Raw() + r.optional.Raw() +
                               r.opCostRegular.Raw() + r.opCostRegularNet.Raw() + r.benefitRegular.Raw()) +
         std::bit_cast<uint32_t>(r.factor) + std::bit_cast<uint32_t>(r.months) + r.opCostIsZero + r.optionalUsed;
}

template <VehicleYear (*Calc)(const VehicleYearInput&)>
uint64_t RunFleet(const std::vector<VehicleYearInput>& fleet) {
  uint64_t sum = 0;
  for (const auto& in : fleet) sum += Fold(Calc(in));
  return sum;
}

template <VehicleYear (*Calc)(const VehicleYearInput&)>
void BM_Fleet(benchmark::State& state) {
  const auto& fleet = Fleet();
  for (auto _ : state) benchmark::DoNotOptimize(RunFleet<Calc>(fleet));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fleet.size()));
}

void BM_VehicleYearProgram(benchmark::State& state) { BM_Fleet<&CalcVehicleYear>(state); }
void BM_VehicleYearPlain(benchmark::State& state) { BM_Fleet<&plain::CalcVehicleYear>(state); }
void BM_VehicleYearBefore(benchmark::State& state) { BM_Fleet<&before::CalcVehicleYear>(state); }
BENCHMARK(BM_VehicleYearProgram)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VehicleYearPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VehicleYearBefore)->Unit(benchmark::kMillisecond);

// This thread's processor time: the machine is shared, and time spent waiting for it is nobody's cost.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// The program's loop timed against the plain loop in the same iteration, so both meet the same machine.
void BM_VehicleYearAgainstPlain(benchmark::State& state) {
  const auto& fleet = Fleet();
  double program = 0, plainLoop = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    benchmark::DoNotOptimize(RunFleet<&CalcVehicleYear>(fleet));
    const double t1 = ThreadSeconds();
    benchmark::DoNotOptimize(RunFleet<&plain::CalcVehicleYear>(fleet));
    const double t2 = ThreadSeconds();
    program += t1 - t0;
    plainLoop += t2 - t1;
    state.SetIterationTime(t1 - t0);
  }
  state.counters["speed_vs_plain"] = plainLoop / program;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fleet.size()));
}
BENCHMARK(BM_VehicleYearAgainstPlain)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
}  // namespace kbl

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  kbl::ProvSetup();
  kbl::SetConstants();
  if (!kbl::SameFiguresAsBefore(kbl::Fleet())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
