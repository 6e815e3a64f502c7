// FIR filters for complex baseband with real taps: a plain filter and a decimator.
#pragma once

#include <complex>
#include <cstddef>
#include <vector>

// liquid-dsp's filter object (its header stays out of ours).
struct firfilt_crcf_s;

namespace dsp {

/// Filter design helpers (Kaiser-window low-pass via liquid-dsp).
namespace firdesign {
/// Low-pass taps with the -6 dB point at `cutoffHz`, a transition band `transitionHz` wide
/// (centred on the cutoff) and `stopDb` of stop-band rejection. Taps sum to 1 (unity DC gain).
std::vector<float> lowpass(double sampleRateHz, double cutoffHz, double transitionHz, double stopDb);
/// |H(f)| of taps `h` at `hz` [linear].
double magnitude(const std::vector<float>& h, double sampleRateHz, double hz);
}  // namespace firdesign

/// FIR filter on complex samples with real taps.
///
/// The dot product is our own: liquid-dsp's portable one was the largest single cost of the
/// receive chain (a fifth of it at 250 Bd). Here the taps are stored twice over (for the real and
/// the imaginary part) against a doubled history, so the inner loop is one straight
/// multiply-add over floats that the compiler vectorises.
class FirFilter {
 public:
  explicit FirFilter(const std::vector<float>& taps);
  /// Low-pass (see firdesign::lowpass): [Hz], [Hz], [dB].
  FirFilter(double sampleRateHz, double cutoffHz, double transitionHz, double stopDb);
  ~FirFilter();
  FirFilter(const FirFilter&) = delete;
  FirFilter& operator=(const FirFilter&) = delete;

  void reset();
  std::complex<float> step(std::complex<float> x);
  /// @return n
  std::size_t process(const std::complex<float>* in, std::complex<float>* out, std::size_t n);
  const std::vector<float>& taps() const { return m_taps; }

 private:
  std::vector<float> m_taps;
  std::vector<float> m_taps2;    // reversed, each twice (re, im), padded to a multiple of 8
  std::vector<float> m_history;  // interleaved re/im, two copies back to back
  std::size_t m_length = 0;      // padded tap count
  std::size_t m_pos = 0;
};

/// FIR low-pass and decimation by an integer factor on complex samples.
///
/// Each output is the filter over the input up to the first sample of its group of `factor`,
/// given out once the group is complete. The dot product is our own (liquid-dsp's was the
/// largest single cost of the skimmer, whose finder and receivers each decimate the band at
/// 8000 Hz): taken in the same order as liquid-dsp's (oldest sample first, one running sum),
/// so it gives the same outputs to the bit, but over several outputs at once, which keeps the
/// processor's adders busy where one running sum would wait on itself.
class FirDecimator {
 public:
  /// @param factor >= 1 (1: plain filter); other parameters as firdesign::lowpass
  FirDecimator(double sampleRateHz, unsigned factor, double cutoffHz, double transitionHz, double stopDb);
  ~FirDecimator();
  FirDecimator(const FirDecimator&) = delete;
  FirDecimator& operator=(const FirDecimator&) = delete;

  void reset();
  unsigned factor() const { return m_factor; }
  /// Feeds n input samples; writes one output per `factor` inputs.
  /// @return the count written to `out` (at most n / factor + 1)
  std::size_t process(const std::complex<float>* in, std::complex<float>* out, std::size_t n);
  const std::vector<float>& taps() const { return m_taps; }

 private:
  // Outputs `count` groups, the first starting at m_history's sample `first`.
  void outputs(std::size_t first, std::size_t count, std::complex<float>* out) const;

  unsigned m_factor;
  std::vector<float> m_taps;
  std::vector<float> m_reversed;  // the taps oldest sample first
  // Interleaved re/im: the samples from the window of the group begun last on (the taps' length
  // less one before its first sample; zeros after a reset), room for a chunk after them.
  std::vector<float> m_history;
  std::size_t m_held = 0;                // samples in m_history
  unsigned m_fill = 0;                   // samples of the group begun last (0: none begun)
  ::firfilt_crcf_s* m_filter = nullptr;  // factor 1
};

}  // namespace dsp
