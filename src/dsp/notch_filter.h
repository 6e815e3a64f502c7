// Notches in the receive audio: each three second-order sections around the chosen frequency.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace dsp {

/// A bank of up to kMaxNotches notches, run in cascade on real audio.
///
/// Each notch is three biquad notch sections with their zeros on the chosen frequency and 1.3 Hz
/// either side: one section alone is deep only exactly on its frequency, and a carrier the
/// operator clicked on (the view has bins of about 4 Hz) is rarely exactly there. The three are
/// more than 30 dB deep within ±2 Hz of the frequency and about 20 Hz wide at -3 dB.
class NotchBank {
 public:
  static constexpr std::size_t kMaxNotches = 32;

  explicit NotchBank(double sampleRateHz);

  /// [Hz], inside (0, fs/2). @return false when the bank is full or hz is outside the band
  bool add(double hz);
  /// Removes notch `index`; -1 removes all; other values do nothing.
  void remove(int index);
  const std::vector<double>& frequencies() const { return m_frequencies; }
  void reset();
  /// In-place allowed. @return n
  std::size_t process(const float* in, float* out, std::size_t n);

 private:
  struct Section {
    double b1, a1, a2, gain;  // b0 = b2 = gain, b1 scaled by gain
    double s1 = 0.0, s2 = 0.0;
  };
  void rebuild();

  double m_sampleRateHz;
  std::vector<double> m_frequencies;
  static constexpr std::size_t kSections = 3;
  std::array<Section, kSections * kMaxNotches> m_sections{};
  std::size_t m_count = 0;
};

}  // namespace dsp
