#include "bench_support.h"

#include <exception>
#include <iostream>

#include "support/test_accounts.h"

namespace tessaly::bench {

void MedianReporter::ReportRuns(const std::vector<Run>& runs) {
  for (const auto& r : runs) {
    if (r.error_occurred) continue;
    const std::string& name = r.run_name.function_name;
    const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
    // A single repetition has no aggregate: its run stands for the median.
    const bool single = r.run_type == Run::RT_Iteration && !times_.count(name);
    if (!median && !single) continue;
    times_[name] = r.GetAdjustedRealTime();
    auto& kept = counters_[name];
    for (const auto& [counter, value] : r.counters) kept[counter] = value.value;
  }
  ConsoleReporter::ReportRuns(runs);
}

std::optional<double> MedianReporter::median(const std::string& name) const {
  auto it = times_.find(name);
  if (it == times_.end()) return std::nullopt;
  return it->second;
}

std::optional<double> MedianReporter::median(const std::string& name,
                                             const std::string& counter) const {
  auto it = counters_.find(name);
  if (it == counters_.end()) return std::nullopt;
  auto at = it->second.find(counter);
  if (at == it->second.end()) return std::nullopt;
  return at->second;
}

void add_run(const std::string& name, std::function<Figures()> once) {
  benchmark::RegisterBenchmark(name.c_str(),
                               [once](benchmark::State& state) {
                                 for (auto _ : state) {
                                   try {
                                     auto figures = once();
                                     state.SetIterationTime(figures.front().second / 1000.0);
                                     for (const auto& [counter, value] : figures)
                                       state.counters[counter] = value;
                                   } catch (const std::exception& e) {
                                     state.SkipWithError(e.what());
                                     break;
                                   }
                                 }
                               })
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
}

void add_run(const std::string& name, std::function<double()> once) {
  add_run(name, std::function<Figures()>([once] { return Figures{{"ms", once()}}; }));
}

std::optional<int> start(int argc, char** argv, std::span<const char* const> defaults,
                         std::string_view program) {
  static std::vector<char*> args;
  args = {argv[0]};
  for (const char* flag : defaults) args.push_back(const_cast<char*>(flag));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  if (auto why = testing::TestAccounts::unavailable()) {
    std::cerr << program << " needs test accounts: " << *why << "\n";
    return 1;
  }
  return std::nullopt;
}

}  // namespace tessaly::bench
