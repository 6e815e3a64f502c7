// Receivers made and dropped on several threads at once: FFTW's planner, which every receiver's
// FFTs go through, must be taken one thread at a time (a skimmer runs many receivers).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dsp/mode.h"
#include "dsp/rx_engine.h"

TEST(PlannerThreads, ReceiversOfEveryModeMadeSideBySide) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 40; ++i) {
        dsp::RxEngine rx(8000.0);
        rx.setMode(static_cast<dsp::Mode>((t + i) % 3));  // BPSK, QPSK, RTTY
        std::vector<float> silence(800, 0.0f);
        rx.process(silence.data(), silence.size());
      }
    });
  }
  for (std::thread& th : threads) th.join();
  SUCCEED();
}
