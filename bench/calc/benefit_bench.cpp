// The vehicle-year computation over a million generated vehicles: the work of a report run over a
// large company, without the database.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "calc/benefit.h"
#include "calc/taxrules.h"

namespace kbl {
namespace {

std::vector<VehicleYearInput> GenerateVehicles(size_t n) {
  std::mt19937 rng(20001231);  // the same fleet on every run
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  static const QString kTypes[] = {QStringLiteral("C"), QStringLiteral("M"), QStringLiteral("P")};
  std::vector<VehicleYearInput> out(n);
  for (auto& in : out) {
    const QString& type = kTypes[pick(0, 2)];
    in.costType = type;
    in.salesperson = pick(0, 9) == 0;
    const int dollars = type == QLatin1String("C") ? pick(8000, 90000) : type == QLatin1String("M") ? pick(200, 1500)
                                                                                                   : pick(3000, 40000);
    in.costBasis = Currency::FromRaw(int64_t{dollars} * 10000 + pick(0, 9999));
    in.days = static_cast<int16_t>(pick(0, 10) == 0 ? pick(1, 365) : 366);
    in.totalKm = pick(0, 20) == 0 ? 0 : pick(1000, 80000);
    in.personalKm = in.totalKm ? pick(0, in.totalKm) : 0;
    if (pick(0, 3) == 0) in.sbcReimb = Currency::FromRaw(int64_t{pick(0, 5000)} * 10000 + pick(0, 99) * 100);
    if (pick(0, 3) == 0) in.opCostReimb = Currency::FromRaw(int64_t{pick(0, 3000)} * 10000 + pick(0, 99) * 100);
    if (pick(0, 2) == 0) in.actualCost = Currency::FromInt(pick(500, 9000));
    in.useOptional = pick(0, 4) == 0;
    in.bCurr = pick(0, 1) == 0;
  }
  return out;
}

void BM_VehicleYearMillion(benchmark::State& state) {
  ProvSetup();
  SetConstants();
  const std::vector<VehicleYearInput> fleet = GenerateVehicles(1000000);
  for (auto _ : state) {
    Currency total;
    for (const auto& in : fleet) total += CalcVehicleYear(in).benefit;
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(fleet.size()));
}
BENCHMARK(BM_VehicleYearMillion)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kbl

BENCHMARK_MAIN();
