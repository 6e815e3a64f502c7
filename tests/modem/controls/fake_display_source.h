// A display source for the controls' tests: whatever the test puts into `data`, registered under
// a handle for as long as it lives; it notes the frequencies a control tunes it to.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "modem/chain/display_data.h"

class FakeDisplaySource : public DisplaySource {
 public:
  FakeDisplaySource() : handle(DisplayRegistry::add(this)) {}
  ~FakeDisplaySource() override { DisplayRegistry::remove(handle); }
  FakeDisplaySource(const FakeDisplaySource&) = delete;
  FakeDisplaySource& operator=(const FakeDisplaySource&) = delete;

  void snapshot(DisplaySnapshot& out) const override { out = data; }
  void tuneReceiver(double hz) override { tuned.push_back(hz); }

  /// A flat spectrum 0..4000 Hz in 4-Hz bins at `db`.
  void flatSpectrum(float db) {
    data.binHz = 4.0;
    data.spectrumDb.assign(1001, db);
  }

  /// Noise the way an FFT shows it (power of complex Gaussian noise in dB, mean `floorDb`), with
  /// a PSK31 signal's two idle tones (carrier +/- 15.6 Hz) `aboveDb` over the noise per bin.
  void noisySpectrum(float floorDb, double carrierHz, float aboveDb) {
    flatSpectrum(floorDb);
    std::normal_distribution<float> g(0.0f, 1.0f);
    const float signal = std::pow(10.0f, aboveDb / 10.0f);
    for (std::size_t i = 0; i < data.spectrumDb.size(); ++i) {
      const double hz = double(i) * data.binHz;
      const float re = g(rng), im = g(rng);
      float power = 0.5f * (re * re + im * im);  // mean 1
      for (double tone : {carrierHz - 15.625, carrierHz + 15.625})
        if (std::abs(hz - tone) < 0.6 * data.binHz) power += signal;
      data.spectrumDb[i] = floorDb + 10.0f * std::log10(std::max(power, 1e-6f));
    }
  }

  DisplaySnapshot data;
  std::vector<double> tuned;  // every tuneReceiver() call
  std::int32_t handle;
  std::mt19937 rng{1234};
};
