// The cost of the figure texts, with snprintf("%.15g") as the reference for the throughput text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "measure/elapsed_time.h"
#include "measure/figure_text.h"

namespace {

// A typical figure, a tiny one and the largest double: the last two take the
// exponent layout, and the largest also a second scaling step.
constexpr struct {
  const char* name;
  double value;
} kThroughputValues[] = {
    {"84.97", 84.97374392220422}, {"9.5E-5", 9.5e-5}, {"1.8E308", 1.7976931348623157e308}};

void ThroughputTextBench(benchmark::State& state, double value) {
  for (auto _ : state) {
    std::string text = measure::ThroughputText(value, '.');
    benchmark::DoNotOptimize(text);
  }
}

// The reference: the C library's nearest equivalent, into a string as well.
void Snprintf15gBench(benchmark::State& state, double value) {
  for (auto _ : state) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    std::string text = buffer;
    benchmark::DoNotOptimize(text);
  }
}

void SizeTextBench(benchmark::State& state, std::int64_t count) {
  for (auto _ : state) {
    std::string text = measure::SizeText(count);
    benchmark::DoNotOptimize(text);
  }
}

void TimeTextBench(benchmark::State& state) {
  const double elapsed = measure::StampOf({2026, 12, 16, 12, 0, 1, 234}) -
                         measure::StampOf({2026, 12, 16, 12, 0, 0, 0});
  for (auto _ : state) {
    std::string text = measure::TimeText(elapsed, ':');
    benchmark::DoNotOptimize(text);
  }
}

const bool kRegistered = [] {
  for (const auto& [name, value] : kThroughputValues) {
    benchmark::RegisterBenchmark((std::string("ThroughputText/") + name).c_str(),
                                 ThroughputTextBench, value);
    benchmark::RegisterBenchmark((std::string("snprintf %.15g/") + name).c_str(), Snprintf15gBench,
                                 value);
  }
  benchmark::RegisterBenchmark("SizeText/1048576", SizeTextBench, std::int64_t{1'048'576});
  benchmark::RegisterBenchmark("SizeText/5000000000", SizeTextBench, std::int64_t{5'000'000'000});
  benchmark::RegisterBenchmark("TimeText/1.234 s", TimeTextBench);
  return true;
}();

}  // namespace
