// Cost of the modem's signal chain per 10 ms block (receive, transmit, simulated band) and of the
// window's display snapshot.
#include <benchmark/benchmark.h>

#include <vector>

#include "modem/chain/modem_chain.h"

namespace {

constexpr std::size_t kBlock = 80;  // 10 ms at 8000 Hz

// Receiving the simulated band while transmitting idle: the heaviest steady load.
void BM_ChainBlockSimulatedWhileTransmitting(benchmark::State& state) {
  ModemChain chain;
  chain.setSimulatedInput(true);
  ModemCommand start;
  start.kind = ModemCommand::Kind::Start;
  chain.post(start);
  ModemCommand on;
  on.kind = ModemCommand::Kind::TxOn;
  on.number = 1;
  chain.post(on);
  std::vector<float> tx(kBlock);
  ModemEvent e;
  for (int i = 0; i < 200; ++i) chain.process(nullptr, tx.data(), kBlock);
  for (auto _ : state) {
    chain.process(nullptr, tx.data(), kBlock);
    while (chain.takeEvent(&e)) {
      if (e.kind == ModemEvent::Kind::RefreshAll) chain.refreshAllDelivered();
      if (e.kind == ModemEvent::Kind::TxCharRequest) chain.charRequestDelivered();
    }
    benchmark::DoNotOptimize(tx.data());
  }
  // Seconds of audio per second of work.
  state.counters["realtime_x"] = benchmark::Counter(
      static_cast<double>(kBlock) / ModemChain::kSampleRateHz * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChainBlockSimulatedWhileTransmitting);

// What the window pays for one picture of the display data.
void BM_Snapshot(benchmark::State& state) {
  ModemChain chain;
  chain.setSimulatedInput(true);
  std::vector<float> tx(kBlock);
  for (int i = 0; i < 200; ++i) chain.process(nullptr, tx.data(), kBlock);
  DisplaySnapshot s;
  for (auto _ : state) {
    chain.snapshot(s);
    benchmark::DoNotOptimize(s.spectrumDb.data());
  }
  state.counters["bins"] = static_cast<double>(s.spectrumDb.size());
}
BENCHMARK(BM_Snapshot);

}  // namespace
