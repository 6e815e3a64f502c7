// TXOFF anywhere in a text: does our receiver print exactly the characters the transmitter counts
// as aired (TxEngine::airedTag())? Stops every --step samples from 3 s to 7.5 s into an over of
// "THE QUICK BROWN FOX JUMPS OVER" at 1500 Hz, no noise, AFC off; per mode and speed the stops
// whose far end lost the last aired character, printed one more, or printed something else.
// Then quick returns: the operator keys again after 30, 100 and 300 ms of silence and the rest
// goes out; the far end must print the text once, whole.
//
//   dsp_cut_bench [--step N] [--return-step N] [--threads N] [--show N]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/cut_sweep.h"

namespace {

std::mutex g_setup;
const std::string kText = "THE QUICK BROWN FOX JUMPS OVER";

struct Case {
  const char* name;
  dsp::Mode mode;
  double baud;
};

struct Counts {
  int stops = 0, lost = 0, extra = 0, other = 0;
};

Counts sweep(const Case& c, std::size_t step, double gapMs, unsigned threads, int show) {
  const std::size_t from = static_cast<std::size_t>(3.0 * cutsweep::kRate);
  const std::size_t to = static_cast<std::size_t>(7.5 * cutsweep::kRate);
  std::atomic<std::size_t> next{from};
  std::mutex lock;
  Counts total;
  int shown = 0;
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (std::size_t at; (at = next.fetch_add(step)) < to;) {
        const cutsweep::Result r = cutsweep::run(c.mode, c.baud, kText, at, gapMs, &g_setup);
        std::lock_guard<std::mutex> g(lock);
        ++total.stops;
        if (r.printed == r.expected) continue;
        const bool lost =
            r.printed.size() < r.expected.size() && r.expected.compare(0, r.printed.size(), r.printed) == 0;
        const bool extra =
            r.printed.size() > r.expected.size() && r.printed.compare(0, r.expected.size(), r.expected) == 0;
        (lost ? total.lost : extra ? total.extra : total.other)++;
        if (shown < show) {
          ++shown;
          std::printf("    stop %zu: got \"%s\" want \"%s\"\n", at, r.printed.c_str(), r.expected.c_str());
        }
      }
    });
  for (auto& th : pool) th.join();
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t step = 3, returnStep = 37;
  unsigned threads = 6;
  int show = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--step")) step = std::strtoul(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--return-step")) returnStep = std::strtoul(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--threads"))
      threads = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (!std::strcmp(argv[i], "--show")) show = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: dsp_cut_bench [--step N] [--return-step N] [--threads N] [--show N]\n");
      return 2;
    }
  }
  if (step == 0 || returnStep == 0 || threads == 0) return 2;
  const Case cases[] = {{"BPSK31", dsp::Mode::Bpsk, 31.25},
                        {"BPSK63", dsp::Mode::Bpsk, 62.5},
                        {"QPSK31", dsp::Mode::Qpsk, 31.25},
                        {"QPSK63", dsp::Mode::Qpsk, 62.5},
                        {"RTTY45", dsp::Mode::Rtty, 45.45}};
  std::printf("stop and stay off (every %zu samples):\n", step);
  std::printf("  %-7s %6s %6s %6s %6s %8s\n", "mode", "stops", "lost", "extra", "other", "wrong %");
  for (const Case& c : cases) {
    const Counts n = sweep(c, step, -1.0, threads, show);
    std::printf("  %-7s %6d %6d %6d %6d %8.2f\n", c.name, n.stops, n.lost, n.extra, n.other,
                100.0 * (n.lost + n.extra + n.other) / n.stops);
    std::fflush(stdout);
  }
  std::printf("quick return (every %zu samples):\n", returnStep);
  std::printf("  %-7s %6s %6s %6s %6s %6s %8s\n", "mode", "gap ms", "stops", "lost", "extra", "other", "wrong %");
  for (const Case& c : cases)
    for (const double gap : {30.0, 100.0, 300.0}) {
      const Counts n = sweep(c, returnStep, gap, threads, show);
      std::printf("  %-7s %6.0f %6d %6d %6d %6d %8.2f\n", c.name, gap, n.stops, n.lost, n.extra, n.other,
                  100.0 * (n.lost + n.extra + n.other) / n.stops);
      std::fflush(stdout);
    }
  return 0;
}
