// Seeded test bands for the signal finder and the skimmer: stations of our own transmitter at a
// given S/N, plain QSO text, white noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/dsp_test_util.h"
#include "dsp/modes.h"

namespace bandtest {

struct Station {
  dsp::Mode mode;
  double baud;
  double hz;
  double snrDb;  // in 2500 Hz
  double startS;
  std::string text = {};
};

inline const char* modeName(dsp::Mode m) { return dsp::modeInfo(m).name; }

// Plain QSO text, a different mix for each seed.
inline std::string qsoText(std::uint32_t seed, std::size_t length = 400) {
  static const char* const kLines[] = {
      "CQ CQ CQ de DQ9XKL DQ9XKL DQ9XKL pse K ",
      "GX9QRP de DQ9XKL good evening and thanks for the call. ",
      "Your RST is 579 579 with some QSB. Name here is Hanna. ",
      "The rig is running 40 watts into an end fed wire. ",
      "How copy? GX9QRP de DQ9XKL KN ",
      "Thanks for the nice QSO, 73 and good DX. ",
  };
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < length) s += kLines[rng() % (sizeof kLines / sizeof kLines[0])];
  s.resize(length);
  return s;
}

// Noise for the band: white, RMS `rms`.
inline void addWhiteNoise(std::vector<float>& band, double rms, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, static_cast<float>(rms));
  for (float& v : band) v += g(rng);
}

// A station's whole transmission of its text (our own transmitter), scaled to `snrDb` in 2500 Hz
// against noise of RMS `noiseRms` over the band to 4000 Hz, added into `band` from its start.
inline void addStation(std::vector<float>& band, const Station& s, double noiseRms) {
  std::vector<float> sig = dsptest::transmit(s.text, s.baud, s.hz, dsptest::kRate, 512, s.mode);
  const double p = dsptest::activePower(sig);
  const double noise2500 = noiseRms * noiseRms * 2500.0 / (dsptest::kRate / 2.0);
  const double gain = std::sqrt(noise2500 * std::pow(10.0, s.snrDb / 10.0) / p);
  const std::size_t at = static_cast<std::size_t>(s.startS * dsptest::kRate);
  for (std::size_t i = 0; i < sig.size() && at + i < band.size(); ++i)
    band[at + i] += static_cast<float>(gain * sig[i]);
}

/// A quiet band, one second at a time: white noise (rms 0.02), or the same with 12 steady
/// carriers over it (weak to strong, at least 60 Hz apart, two of them 170 Hz apart as RTTY's
/// tones are), each drifting 3 Hz over minutes and fading by a quarter over tens of seconds,
/// both held for the second. Nothing on it is a signal to list.
class QuietBand {
 public:
  explicit QuietBand(bool carriers) : m_rng(carriers ? 3 : 11) {
    if (!carriers) return;
    m_freqs = {1000.0, 1170.0};
    while (m_freqs.size() < 12) {
      const double hz = std::uniform_real_distribution<double>(200.0, 3800.0)(m_rng);
      bool free = true;
      for (double f : m_freqs) free = free && std::abs(f - hz) >= 60.0;
      if (free) m_freqs.push_back(hz);
    }
    m_phases.assign(m_freqs.size(), 0.0);
  }

  /// The next second of the band (dsptest::kRate samples).
  const std::vector<float>& next() {
    m_block.resize(static_cast<std::size_t>(dsptest::kRate));
    for (float& v : m_block) v = m_noise(m_rng);
    const double tS = static_cast<double>(m_second++);
    for (std::size_t c = 0; c < m_freqs.size(); ++c) {
      const double hz = m_freqs[c] + 3.0 * std::sin(2.0 * M_PI * tS / (300.0 + 40.0 * c));
      const double amp = 0.02 * std::pow(10.0, (5.0 + 3.0 * c) / 20.0) * (0.75 + 0.25 * std::sin(tS / (20.0 + c)));
      for (float& v : m_block) {
        m_phases[c] = std::fmod(m_phases[c] + 2.0 * M_PI * hz / dsptest::kRate, 2.0 * M_PI);
        v += static_cast<float>(amp * std::sin(m_phases[c]));
      }
    }
    return m_block;
  }

 private:
  std::mt19937 m_rng;
  std::normal_distribution<float> m_noise{0.0f, 0.02f};
  std::vector<double> m_freqs, m_phases;
  std::vector<float> m_block;
  std::uint64_t m_second = 0;
};

}  // namespace bandtest
