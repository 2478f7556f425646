#pragma once
// A piece of the program timed against its limit (plain SQLite, a plain loop) in the same run: each
// iteration runs both, in turns, and the ratios of the iterations go out as counters beside the limit
// they must stay under. Times are the thread's CPU time, so that other work on a busy machine does
// not land on one side; Ratio::Wall times the wall clock (for work that waits on the disk).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace kbl::bench {

class Ratio {
 public:
  enum Clock { Cpu, Wall };
  explicit Ratio(double limit, Clock clock = Cpu) : limit_(limit), clock_(clock) {}

  static double Now(Clock clock) {
    if (clock == Wall) return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }

  // Seconds f takes.
  template <class F>
  double Time(F&& f) const {
    const double t0 = Now(clock_);
    f();
    return Now(clock_) - t0;
  }

  // One iteration: ours and the limit's work, the order changing every time.
  template <class Ours, class Limit>
  void Run(Ours&& ours, Limit&& limit) {
    double a = 0, b = 0;
    if (ours_.size() % 2 == 0) {
      a = Time(ours);
      b = Time(limit);
    } else {
      b = Time(limit);
      a = Time(ours);
    }
    Add(a, b);
  }

  size_t Count() const { return ours_.size(); }

  void Add(double ours, double limit) {
    ours_.push_back(ours);
    limits_.push_back(limit);
  }

  // per: the work units of one iteration (moves, vehicles), for the per-unit times.
  void Report(benchmark::State& state, double per = 1) {
    if (ours_.empty()) return;
    std::vector<double> r;
    for (size_t i = 0; i < ours_.size(); ++i) r.push_back(ours_[i] / limits_[i]);
    std::sort(r.begin(), r.end());
    const double median = Median(r);
    state.counters["ratio_min"] = r.front();
    state.counters["ratio_median"] = median;
    state.counters["ratio_max"] = r.back();
    state.counters["limit"] = limit_;
    state.counters["ours_us"] = Median(ours_) / per * 1e6;
    state.counters["plain_us"] = Median(limits_) / per * 1e6;
    state.SetLabel(median <= limit_ ? "within limit" : "OVER LIMIT");
  }

 private:
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  double limit_;
  Clock clock_;
  std::vector<double> ours_, limits_;
};

}  // namespace kbl::bench
