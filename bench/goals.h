#pragma once
// Goals of a Google Benchmark program: each figure a run measures is printed
// beside its goal after the usual table, and the program exits 1 when a
// measured figure misses its goal (a figure that was not measured, because
// its benchmark was filtered out, is reported and does not fail; one whose
// benchmark stopped with an error, a refused plan or a device that did not
// answer, fails with the error's text).
//
//   int main(int argc, char** argv) {
//     tavix::bench::Goals goals;
//     goals.at_most("32 axes, random times", "BM_Random", "time", 1.0, "us");
//     return goals.run(argc, argv);
//   }
//
// A figure is "time" (the real time an iteration, in the unit asked for:
// "ns", "us", "ms" or "s") or the name of one of the benchmark's counters,
// taken as it is.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tavix::bench {

class Goals {
 public:
  // figure of `bench` at most `goal`.
  void at_most(std::string what, std::string bench, std::string figure, double goal, std::string unit = "") {
    goals_.push_back({std::move(what), std::move(bench), std::move(figure), {}, {}, goal, std::move(unit)});
  }
  // figure of `bench` divided by ref_figure of `ref_bench`, at most `goal`
  // (both "time" figures are taken in seconds).
  void ratio_at_most(std::string what, std::string bench, std::string figure, std::string ref_bench,
                     std::string ref_figure, double goal) {
    goals_.push_back({std::move(what), std::move(bench), std::move(figure), std::move(ref_bench), std::move(ref_figure),
                      goal, {}});
  }

  // Runs the benchmarks the command line selects, then prints every goal.
  // 0 when each measured figure meets its goal, 1 otherwise.
  int run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    Reporter reporter(runs_);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return report();
  }

  // The measured figure, if any (for programs that print more).
  bool figure(const std::string& bench, const std::string& figure, const std::string& unit, double& value) const {
    const auto it = runs_.find(bench);
    if (it == runs_.end() || it->second.error) return false;
    if (figure == "time") {
      value = it->second.seconds * scale(unit.empty() ? "s" : unit);
      return true;
    }
    const auto c = it->second.counters.find(figure);
    if (c == it->second.counters.end()) return false;
    value = c->second;
    return true;
  }

 private:
  struct Goal {
    std::string what, bench, figure, ref_bench, ref_figure;
    double goal;
    std::string unit;
  };
  struct Measured {
    double seconds = 0;  // real time an iteration
    std::map<std::string, double> counters;
    bool error = false;
    std::string error_text;
  };

  class Reporter : public benchmark::ConsoleReporter {
   public:
    explicit Reporter(std::map<std::string, Measured>& runs)
        : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), runs_(runs) {}
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        if (r.run_type != Run::RT_Iteration) continue;
        Measured m;
        m.error = r.error_occurred;
        m.error_text = r.error_message;
        m.seconds = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        for (const auto& [name, counter] : r.counters) m.counters[name] = counter.value;
        runs_[r.benchmark_name()] = std::move(m);
      }
    }

   private:
    std::map<std::string, Measured>& runs_;
  };

  static double scale(const std::string& unit) {
    if (unit == "ns") return 1e9;
    if (unit == "us") return 1e6;
    if (unit == "ms") return 1e3;
    return 1.0;
  }

  int report() const {
    bool met = true;
    std::printf("Goals:\n");
    for (const Goal& g : goals_) {
      double value = 0;
      bool measured = figure(g.bench, g.figure, g.unit, value);
      if (measured && !g.ref_bench.empty()) {
        double ref = 0;
        measured = figure(g.ref_bench, g.ref_figure, "s", ref) && ref > 0;
        if (measured) value /= ref;
      }
      if (!measured) {
        const std::string failed = error_of(g.bench).empty() ? error_of(g.ref_bench) : error_of(g.bench);
        if (!failed.empty()) {
          met = false;
          std::printf("  %-52s  failed: %s   goal <= %g%s   NOT MET\n", g.what.c_str(), failed.c_str(), g.goal,
                      unit_text(g.unit).c_str());
          continue;
        }
        std::printf("  %-52s  not measured   goal <= %g%s\n", g.what.c_str(), g.goal, unit_text(g.unit).c_str());
        continue;
      }
      const bool ok = value <= g.goal;
      met = met && ok;
      std::printf("  %-52s %10.3f%s   goal <= %g%s   %s\n", g.what.c_str(), value, unit_text(g.unit).c_str(), g.goal,
                  unit_text(g.unit).c_str(), ok ? "met" : "NOT MET");
    }
    return met ? 0 : 1;
  }

  // The error a benchmark stopped with ("" when it ran clean or did not run).
  std::string error_of(const std::string& bench) const {
    const auto it = runs_.find(bench);
    if (it == runs_.end() || !it->second.error) return {};
    return it->second.error_text.empty() ? std::string("error") : it->second.error_text;
  }

  static std::string unit_text(const std::string& unit) { return unit.empty() ? std::string() : " " + unit; }

  std::vector<Goal> goals_;
  std::map<std::string, Measured> runs_;
};

}  // namespace tavix::bench
