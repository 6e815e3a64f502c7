// Finds every PSK and RTTY signal in the receive audio and follows each one's drift.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/mode.h"

struct fftwf_plan_s;

namespace dsp {

class FftPower;

/// One signal on the band, as the finder sees it.
struct FoundSignal {
  std::uint32_t id = 0;      ///< stays with the signal while it is followed; never reused
  double frequencyHz = 0.0;  ///< PSK: the carrier; RTTY: midway between mark and space [Hz]
  Mode mode = Mode::Bpsk;    ///< BPSK, QPSK or RTTY
  double baud = 31.25;       ///< 31.25 or 62.5 for PSK, 45.45 for RTTY [Bd]
  double snrDb = 0.0;        ///< signal over the noise in a bandwidth equal to the symbol rate [dB]
  double firstSeenS = 0.0;   ///< audio time when it was first listed [s since the finder started]
  double lastSeenS = 0.0;    ///< audio time when it was last confirmed [s]
};

/// Looks over the receive passband (100 to 3900 Hz) for PSK signals (BPSK or QPSK, 31.25 or
/// 62.5 Bd) and RTTY signals (45.45 Bd, 170 Hz shift), and follows each one's drift.
///
/// A long average of the band's spectrum points at places that stand above the noise, and
/// beside a listed PSK signal at what one side of its spectrum holds beyond the other (a weaker
/// signal on its skirt makes no peak of its own). Each one gets a probe: its own oscillator mixes it to 0 Hz, a
/// low-pass keeps about 22 Hz either side (a second one 45 Hz, for 62.5 Bd) and, once every quarter second, the last
/// second of it is put to these questions:
///  - squared, does it show a line near 0 Hz? Squaring takes the ±1 off BPSK; the fourth
///    power takes the quarter turns off QPSK. The line's place is twice (four times) the
///    probe's error, which is how each signal's drift is followed. Noise shows no line. A
///    62.5 Bd BPSK signal's error is read from the wider branch's square (the narrow one may
///    hold one of its idle tones only), and it is not listed until the probe is on its carrier.
///  - is its power spread (PSK's modulation, or the two lines of its idle) rather than held
///    in a few bins (a steady carrier), and even about the probe (a probe on one side of a
///    signal moves onto its carrier)?
///  - is it there all along, bar the dips of phase changes (keyed CW is off for long stretches)?
/// Splatter of an overdriven transmitter sits at multiples of half the symbol rate from its
/// carrier, 25 dB and more below it, and spurs and key clicks 30 dB and more below a signal
/// within about 400 Hz: neither makes an entry (nor, the price of it, does a real signal that
/// weak so near). The envelope's line at the symbol rate (PSK's power dips on a symbol clock)
/// tells 31.25 from 62.5 Bd.
/// RTTY shows as two places 170 Hz apart; its probe compares the power of the two tones over
/// 10 ms steps: a keyed signal has one tone or the other, so the two powers move against each
/// other (two carriers, or two PSK signals, do not).
///
/// The mode and speed are the finder's best guess from these statistics (BPSK from QPSK by which
/// power shows the line, 31.25 from 62.5 Bd by the envelope's line); on a weak or fading signal
/// the guess can be wrong, and the receiver that decodes the signal has the final word.
/// A signal is listed after two looks in a row that find it, and forgotten when it has not been
/// seen for `kForgetS` seconds. Time is the audio's: the finder counts the samples it was given.
class SignalFinder {
 public:
  /// @param sampleRateHz the audio's rate [Hz] (the modem's internal 8000)
  explicit SignalFinder(double sampleRateHz = 8000.0);
  ~SignalFinder();
  SignalFinder(const SignalFinder&) = delete;
  SignalFinder& operator=(const SignalFinder&) = delete;

  /// Feeds n samples of band audio.
  void process(const float* in, std::size_t n);
  /// The signals listed now, by frequency (not `signals`: Qt takes that word).
  const std::vector<FoundSignal>& found() const { return m_list; }
  /// The band's spectrum it looks at (4 Hz bins, 16 frames a second, as the receiver's front
  /// end makes it): the browser's receivers read theirs from it.
  const FftPower& spectrum() const { return *m_fft; }
  /// Audio time [s] since the finder started.
  double timeS() const { return static_cast<double>(m_samples) / m_rateHz; }
  /// Starts afresh (nothing listed, ids go on counting).
  void reset();

  static constexpr double kLowHz = 100.0;
  static constexpr double kHighHz = 3900.0;
  /// A listed signal not confirmed for this long goes from the list [s].
  static constexpr double kForgetS = 15.0;

 private:
  struct Probe;
  void onSpectrum();
  void lookForPlaces();
  void startProbe(double hz, bool rtty);
  void judge(Probe& p);
  bool rttyTone(const Probe& p) const;
  bool splatter(const Probe& p) const;
  double noiseBin() const { return m_noiseBin; }
  double snrDb(double hz, double halfWidthHz, double baud) const;
  void rebuildList();

  double m_rateHz;
  std::uint64_t m_samples = 0;
  std::unique_ptr<FftPower> m_fft;
  std::vector<float> m_avg;  // the band's spectrum averaged over about 1.5 s
  double m_avgFrames = 0.0;
  double m_noiseBin = 0.0;
  std::vector<float> m_sorted;  // scratch for the noise floor
  unsigned m_framesSinceLook = 0;
  std::vector<std::unique_ptr<Probe>> m_probes;
  // The band's last kHistoryS of audio, for a new probe's first look.
  std::vector<float> m_history;
  std::size_t m_historyPos = 0;
  struct RttyReject {
    double hz, untilS;
  };
  std::vector<RttyReject> m_rttyRejects;
  std::uint32_t m_nextId = 1;
  std::vector<FoundSignal> m_list;
  // FFT of one probe's second of baseband (shared by all probes: they take turns).
  std::size_t m_n = 0;
  std::complex<float>* m_buf = nullptr;
  ::fftwf_plan_s* m_plan = nullptr;
  std::vector<float> m_hann;
};

}  // namespace dsp
