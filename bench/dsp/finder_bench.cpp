// The signal finder's speed and yield: 40 BPSK31 stations in 3 kHz, and the simulated band.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "dsp/browse/signal_finder.h"
#include "dsp/dsp_test_util.h"
#include "dsp/modes.h"
#include "dsp/sim_band.h"

namespace {

using dsptest::kRate;

// Runs the finder over `band` in 10 ms blocks; prints the time it took against the audio's.
void timeFinder(const char* what, const std::vector<float>& band, const std::vector<double>& stationsHz) {
  dsp::SignalFinder finder(kRate);
  std::vector<std::uint32_t> ids;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < band.size(); i += 80) {
    finder.process(band.data() + i, std::min<std::size_t>(80, band.size() - i));
    for (const dsp::FoundSignal& f : finder.found())
      if (std::find(ids.begin(), ids.end(), f.id) == ids.end()) ids.push_back(f.id);
  }
  const double cpu = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double audio = static_cast<double>(band.size()) / kRate;
  int matched = 0;
  for (double hz : stationsHz)
    for (const dsp::FoundSignal& f : finder.found())
      if (std::abs(f.frequencyHz - hz) < 8.0) {
        ++matched;
        break;
      }
  for (const dsp::FoundSignal& f : finder.found())
    if (std::none_of(stationsHz.begin(), stationsHz.end(),
                     [&](double hz) { return std::abs(f.frequencyHz - hz) < 8.0; }))
      std::printf("  listed on no station: %.1f Hz %s %.2f Bd, %.1f dB\n", f.frequencyHz, dsp::modeInfo(f.mode).name,
                  f.baud, f.snrDb);
  std::printf(
      "%s: %.0f s of audio in %.2f s (%.0f times real time, %.1f %% of a core); %zu listed now, %d of %zu "
      "stations, %zu ids in all\n",
      what, audio, cpu, audio / cpu, 100.0 * cpu / audio, finder.found().size(), matched, stationsHz.size(),
      ids.size());
}

}  // namespace

int main() {
  // 40 BPSK31 stations, 300 to 3300 Hz (75 Hz apart), 0 to +10 dB in 2500 Hz, sending all along.
  const double seconds = 60.0;
  std::vector<float> band(static_cast<std::size_t>(seconds * kRate), 0.0f);
  std::vector<double> hz;
  std::mt19937 rng(40);
  const double noiseRms = 0.01;
  for (int i = 0; i < 40; ++i) {
    hz.push_back(300.0 + 75.0 * i + std::uniform_real_distribution<double>(-5.0, 5.0)(rng));
    std::string text;
    while (text.size() < 400) text += "CQ CQ de DQ9XKL pse K the quick brown fox 0123456789 ";
    const std::vector<float> sig = dsptest::transmit(text, 31.25, hz.back());
    const double p = dsptest::activePower(sig);
    const double snrDb = std::uniform_real_distribution<double>(0.0, 10.0)(rng);
    const double gain = std::sqrt(noiseRms * noiseRms * 2500.0 / 4000.0 * std::pow(10.0, snrDb / 10.0) / p);
    for (std::size_t k = 0; k < sig.size() && k < band.size(); ++k) band[k] += static_cast<float>(gain * sig[k]);
  }
  std::normal_distribution<float> g(0.0f, static_cast<float>(noiseRms));
  for (float& v : band) v += g(rng);
  timeFinder("40 BPSK31 stations in 3 kHz", band, hz);

  // Ten minutes of the simulated band.
  dsp::SimBand sim(kRate, 1);
  std::vector<float> simAudio(static_cast<std::size_t>(600.0 * kRate));
  for (std::size_t i = 0; i < simAudio.size(); i += 800) sim.process(nullptr, simAudio.data() + i, 800);
  timeFinder("the simulated band", simAudio, {380.0, 620.0, 900.0, 1500.0, 1700.0, 1950.0, 2350.0, 2700.0, 3300.0});
  return 0;
}
