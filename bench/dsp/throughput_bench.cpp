// Google Benchmark: receive-chain and transmitter throughput per second of audio.
#include <benchmark/benchmark.h>

#include "bench_signals.h"

using namespace dspbench;

namespace {

void BM_Receive(benchmark::State& state) {
  const double baud = static_cast<double>(state.range(0)) / 100.0;
  std::vector<float> a = transmit(qsoText(200, 1), baud, 1000.0);
  addNoise(a, meanPower(a), 0.0, 1);
  dsp::RxEngine rx(kRate);
  dsptest::TextSink sink;
  rx.setListener(&sink);
  rx.setSpeed(baud);
  rx.setAfc(true);
  std::size_t pos = 0;
  for (auto _ : state) {
    if (pos + 1024 > a.size()) pos = 0;
    rx.process(a.data() + pos, 1024);
    pos += 1024;
  }
  state.counters["x_realtime"] = benchmark::Counter(1024.0 / kRate * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Receive)->Arg(1563)->Arg(3125)->Arg(6250)->Arg(12500)->Arg(25000);

void BM_Transmit(benchmark::State& state) {
  dsp::TxEngine tx(kRate);
  tx.setTxOn(true);
  std::vector<float> buf(1024);
  for (auto _ : state) {
    tx.process(buf.data(), buf.size());
    benchmark::DoNotOptimize(buf.data());
  }
  state.counters["x_realtime"] = benchmark::Counter(1024.0 / kRate * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Transmit);

}  // namespace
