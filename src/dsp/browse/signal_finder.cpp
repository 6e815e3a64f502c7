// The signal finder: spectrum places, one probe each, and the tests that tell a signal from the rest.
#include "dsp/browse/signal_finder.h"

#include <algorithm>
#include <cmath>

#include <fftw3.h>

#include "dsp/blocks/fft_power.h"
#include "dsp/blocks/fir_filter.h"
#include "dsp/blocks/nco.h"

namespace dsp {
namespace {

constexpr double kStage1Hz = 1000.0;  // after the first decimation (by 8 from 8000 Hz)
constexpr double kProbeHz = 500.0;    // after the second
constexpr std::size_t kLook = 512;    // the probe's look: about a second at kProbeHz
constexpr std::size_t kStep = 125;    // a look every quarter second
constexpr double kSpectrumFps = 16.0;
constexpr double kAverageS = 1.5;  // the band's spectrum is averaged over about this long
// The band's audio kept for a new probe: its look, and the time its filters take to fill [s].
constexpr double kHistoryS = 1.3;
constexpr double kRttyShiftHz = 170.0;
constexpr double kRttyBaud = 45.45;
// A place is a local maximum of the spectrum summed over 9 bins (35 Hz) that holds at least
// this many times the noise there.
constexpr int kPlaceHalf = 4;
constexpr double kPlaceRatio = 1.8;
// ...and is the largest of the sums within this many bins either side (20 Hz). (At 8 Hz a weak
// signal on a stronger one's skirt was found sooner, but so was the midpoint of two signals
// 47 Hz apart, where squaring them makes a line, and the simulated band's entries came and went.)
constexpr long kPeakHalf = 5;
// Places on a stronger signal's skirt: peaks of sums over 3 bins (12 Hz), within kSkirtHz of a
// place and at least kSkirtFromPlaceHz from it (see lookForPlaces).
constexpr long kSkirtHalf = 1;
constexpr double kSkirtHz = 90.0;
constexpr double kSkirtFromPlaceHz = 30.0;
constexpr double kSkirtOfListedHz = 10.0;  // ...of a place this near a listed PSK signal
constexpr std::size_t kMaxProbes = 64;
// Two PSK signals found closer than this are one signal and its idle tone [Hz].
constexpr double kHalfBaudClashHz = 36.0;
constexpr double kOffCentreHz = 4.0;   // a probe's power centred further off is not on a carrier
constexpr double kGapShareMax = 0.33;  // share of a look with almost no power: above it, keyed CW
// An overdriven PSK transmitter's splatter: copies of its signal at multiples of half its
// symbol rate either side, at least this far below it [dB].
constexpr double kSplatterBelowDb = 25.0;
// Any other signal's spurs and clicks: anything within about 400 Hz of a signal at least this
// far below it [dB].
constexpr double kSpurBelowDb = 30.0;
constexpr double kPullHz = 8.0;  // a probe finds its signal this far from where it stands
// ...a 62.5 Bd one, in the wide branch, further: a probe may start on one of its idle tones or
// between one and the carrier, up to 31 Hz off it [Hz].
constexpr double kFastPullHz = 20.0;
// Line tests: the line over the mean of the bins around it, spectra averaged over a few looks.
// Noise alone shows 2 to 7 (and lists nothing in half an hour of it, with the other tests);
// BPSK31 at -10 dB in 2500 Hz shows 15 and more in the square. The envelope's line at the
// symbol rate, which tells the speed, is strong in idle and preambles and weak (2 to 5) in text.
constexpr double kLineMin = 9.0;
constexpr double kEnvMin = 6.0;
// A probe whose strongest 5 bins (within 30 Hz) hold this share of its power holds a carrier.
constexpr double kCarrierMax = 0.6;
constexpr double kAverageNew = 0.35;  // weight of a new look in the averaged spectra
// RTTY: the changes of the tones' powers over 10 ms steps move against each other at least
// this much (a keyed signal: -0.6 to -0.8; two carriers with noise scatter to about -0.3).
constexpr double kRttyCorrMax = -0.45;
constexpr std::size_t kRttySteps = 100;  // a second of 10 ms steps
constexpr int kPassesToList = 2;
constexpr double kUnlistedLifeS = 6.0;  // a probe that lists nothing by then goes
constexpr int kMissesToDrop = 6;        // ...or that finds nothing in this many looks in a row
constexpr int kRttyMissesToDrop = 3;
constexpr double kRttyRejectS = 30.0;

// a·b as std::complex's operator* has it where neither is NaN, without its test for NaN (a tenth
// of the finder's time went to it).
std::complex<float> times(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

std::size_t wrap(long k, std::size_t n) {
  const long m = static_cast<long>(n);
  return static_cast<std::size_t>(((k % m) + m) % m);
}

// Strongest line within ±`range` bins of bin 0 (wrapping) over the mean of the bins 3 to 10
// away from it on either side: a line stands out of its neighbours, the smooth spectrum of a
// signal's modulation (or of part of a neighbour's) does not. `*where` gets the line's place
// [bins, fractional].
double lineNearZero(const std::vector<float>& a, long range, double* where) {
  const std::size_t n = a.size();
  long best = 0;
  for (long k = -range; k <= range; ++k)
    if (a[wrap(k, n)] > a[wrap(best, n)]) best = k;
  double sum = 0.0;
  int count = 0;
  for (long d = 3; d <= 10; ++d) {
    sum += a[wrap(best - d, n)] + a[wrap(best + d, n)];
    count += 2;
  }
  const double mean = sum / count;
  const double y0 = a[wrap(best - 1, n)], y1 = a[wrap(best, n)], y2 = a[wrap(best + 1, n)];
  const double den = y0 - 2.0 * y1 + y2;
  *where = static_cast<double>(best) + (den < 0.0 ? 0.5 * (y0 - y2) / den : 0.0);
  return mean > 0.0 ? y1 / mean : 0.0;
}

// Line at bin `at` (±1) over the mean of [lo, hi] with the line's bins left out.
double lineAt(const std::vector<float>& a, long at, long lo, long hi) {
  double peak = 0.0, sum = 0.0;
  int count = 0;
  for (long k = lo; k <= hi; ++k) {
    const double v = a[static_cast<std::size_t>(k)];
    if (std::labs(k - at) <= 1) {
      peak = std::max(peak, v);
    } else if (std::labs(k - at) > 2) {
      sum += v;
      ++count;
    }
  }
  return sum > 0.0 ? peak / (sum / count) : 0.0;
}

// Share of the power within ±`range` bins of 0 that its strongest 5 bins hold.
double concentration(const std::vector<float>& a, long range) {
  const std::size_t n = a.size();
  long best = 0;
  double total = 0.0;
  for (long k = -range; k <= range; ++k) {
    total += a[wrap(k, n)];
    if (a[wrap(k, n)] > a[wrap(best, n)]) best = k;
  }
  double top = 0.0;
  for (long k = best - 2; k <= best + 2; ++k) top += a[wrap(k, n)];
  return total > 0.0 ? top / total : 0.0;
}

// The power's centre within ±`range` bins of 0 [bins].
double centroid(const std::vector<float>& a, long range) {
  const std::size_t n = a.size();
  double w = 0.0, c = 0.0;
  for (long k = -range; k <= range; ++k) {
    w += a[wrap(k, n)];
    c += a[wrap(k, n)] * static_cast<double>(k);
  }
  return w > 0.0 ? c / w : 0.0;
}

// A low-pass branch at kStage1Hz decimating by 2, with its last kLook outputs.
struct Branch {
  Branch(double cutoffHz, double transitionHz, double shiftHz)
      : filter(kStage1Hz, 2, cutoffHz, transitionHz, 50.0), nco(kStage1Hz, -shiftHz), ring(kLook) {}
  void feed(const std::complex<float>* in, std::size_t n, std::vector<std::complex<float>>& scratch) {
    scratch.resize(n);
    for (std::size_t i = 0; i < n; ++i) scratch[i] = times(in[i], nco.step());
    out.resize(n / 2 + 1);
    const std::size_t m = filter.process(scratch.data(), out.data(), n);
    for (std::size_t i = 0; i < m; ++i) {
      ring[pos] = out[i];
      pos = (pos + 1) % kLook;
    }
    filled += m;
  }
  // The ring in time order.
  std::complex<float> at(std::size_t i) const { return ring[(pos + i) % kLook]; }
  FirDecimator filter;
  Nco nco;
  std::vector<std::complex<float>> ring;
  std::vector<std::complex<float>> out;
  std::size_t pos = 0;
  std::uint64_t filled = 0;
};

}  // namespace

struct SignalFinder::Probe {
  Probe(double fs, double hz, bool rttyProbe, double nowS)
      : rtty(rttyProbe),
        nco(fs, -hz),
        stage1(fs, static_cast<unsigned>(std::lround(fs / kStage1Hz)), 150.0, 100.0, 50.0),
        createdS(nowS),
        frequencyHz(hz) {
    if (rtty) {
      // Mark above the carrier, space below; each tone's filter keeps its keying (±25 Hz).
      narrow = std::make_unique<Branch>(28.0, 20.0, kRttyShiftHz / 2.0);
      wide = std::make_unique<Branch>(28.0, 20.0, -kRttyShiftHz / 2.0);
    } else {
      narrow = std::make_unique<Branch>(22.0, 12.0, 0.0);
      wide = std::make_unique<Branch>(50.0, 25.0, 0.0);
    }
    for (auto* v : {&sq, &quad, &env31, &env62, &plain, &sqWide}) v->assign(kLook, 0.0f);
  }

  void retune(double hz) {
    frequencyHz = hz;
    nco.setFrequency(-hz);
  }

  // Takes n samples of band audio: mixed down, decimated, into both branches' rings.
  void take(const float* x, std::size_t n) {
    mixed.resize(n);
    for (std::size_t i = 0; i < n; ++i) mixed[i] = x[i] * nco.step();
    dec.resize(n / stage1.factor() + 1);
    const std::size_t k = stage1.process(mixed.data(), dec.data(), n);
    const std::uint64_t before = narrow->filled;
    narrow->feed(dec.data(), k, scratch);
    wide->feed(dec.data(), k, scratch);
    sinceLook += static_cast<std::size_t>(narrow->filled - before);
  }

  bool rtty;
  Nco nco;
  FirDecimator stage1;
  std::unique_ptr<Branch> narrow, wide;  // RTTY: mark, space
  std::vector<std::complex<float>> mixed, dec, scratch;
  std::size_t sinceLook = 0;
  // Averaged spectra of the looks: square, fourth power, envelopes (narrow and wide branch).
  std::vector<float> sq, quad, env31, env62, plain;
  // ...and the wide branch's square: a 62.5 Bd signal's line, where the narrow branch holds
  // only part of its spectrum (one of its idle tones, 31 Hz off its carrier).
  std::vector<float> sqWide;
  int looks = 0;
  double createdS;
  double frequencyHz;
  int earlierLooks = 0;  // before the last retune
  int sinceRetune = 0;
  int totalLooks() const { return earlierLooks + looks; }
  int passes = 0;  // in a row
  int misses = 0;  // in a row
  bool listed = false;
  bool splattered = false;                  // a listed probe found on a stronger signal's splatter
  double bpskVotes = 0.0, fastVotes = 0.0;  // running votes: > 0 for BPSK, for 62.5 Bd
  FoundSignal entry;
};

SignalFinder::SignalFinder(double sampleRateHz)
    : m_rateHz(sampleRateHz),
      m_fft(std::make_unique<FftPower>(sampleRateHz, 4.0, kSpectrumFps)),
      m_history(static_cast<std::size_t>(std::lround(kHistoryS * sampleRateHz)), 0.0f) {
  m_avg.assign(m_fft->bins(), 0.0f);
  m_n = kLook;
  m_hann.resize(m_n);
  for (std::size_t i = 0; i < m_n; ++i)
    m_hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (static_cast<double>(i) + 0.5) / m_n));
  lockFftwPlanner();
  m_buf = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(m_n));
  m_plan = fftwf_plan_dft_1d(static_cast<int>(m_n), reinterpret_cast<fftwf_complex*>(m_buf),
                             reinterpret_cast<fftwf_complex*>(m_buf), FFTW_FORWARD, FFTW_ESTIMATE);
  unlockFftwPlanner();
}

SignalFinder::~SignalFinder() {
  lockFftwPlanner();
  fftwf_destroy_plan(m_plan);
  fftwf_free(m_buf);
  unlockFftwPlanner();
}

void SignalFinder::reset() {
  m_fft->reset();
  std::fill(m_avg.begin(), m_avg.end(), 0.0f);
  m_avgFrames = 0.0;
  m_noiseBin = 0.0;
  m_framesSinceLook = 0;
  m_probes.clear();
  m_rttyRejects.clear();
  m_list.clear();
  std::fill(m_history.begin(), m_history.end(), 0.0f);
  m_historyPos = 0;
  m_samples = 0;
}

void SignalFinder::process(const float* in, std::size_t n) {
  // In pieces of at most a look's step, so each probe is judged on time.
  constexpr std::size_t kPiece = 1000;
  for (std::size_t done = 0; done < n;) {
    const std::size_t m = std::min(kPiece, n - done);
    const float* x = in + done;
    if (m_fft->process(x, m) > 0) onSpectrum();
    for (auto& pp : m_probes) pp->take(x, m);
    for (std::size_t i = 0; i < m; ++i) {
      m_history[m_historyPos] = x[i];
      m_historyPos = (m_historyPos + 1) % m_history.size();
    }
    m_samples += m;
    done += m;
    bool changed = false;
    for (auto& pp : m_probes) {
      if (pp->sinceLook < kStep || pp->narrow->filled < kLook) continue;
      pp->sinceLook = 0;
      judge(*pp);
      changed = true;
    }
    if (changed) rebuildList();
  }
}

void SignalFinder::onSpectrum() {
  const std::vector<float>& f = m_fft->framePower();
  const double frames = kAverageS * kSpectrumFps;
  m_avgFrames = std::min(m_avgFrames + 1.0, frames);
  const float a = static_cast<float>(1.0 / m_avgFrames);
  for (std::size_t k = 0; k < m_avg.size(); ++k) m_avg[k] += a * (f[k] - m_avg[k]);
  // The noise floor: a low quantile of the passband's bins (signals fill less than half of
  // even a crowded band), scaled to the mean of noise-only bins (measured on noise).
  const double bin = m_fft->binHz();
  const std::size_t lo = static_cast<std::size_t>(kLowHz / bin), hi = static_cast<std::size_t>(kHighHz / bin);
  m_sorted.assign(m_avg.begin() + static_cast<long>(lo), m_avg.begin() + static_cast<long>(hi));
  const std::size_t q = m_sorted.size() / 5;
  std::nth_element(m_sorted.begin(), m_sorted.begin() + static_cast<long>(q), m_sorted.end());
  m_noiseBin = m_sorted[q] * 1.25;
  if (++m_framesSinceLook >= 8 && m_avgFrames >= frames / 2) {
    m_framesSinceLook = 0;
    lookForPlaces();
  }
}

void SignalFinder::lookForPlaces() {
  const double bin = m_fft->binHz();
  const long lo = static_cast<long>(std::ceil(kLowHz / bin)) + kPlaceHalf;
  const long hi = static_cast<long>(kHighHz / bin) - kPlaceHalf;
  std::vector<double> sums(m_avg.size(), 0.0);
  for (long k = lo - kPeakHalf; k <= hi + kPeakHalf; ++k) {
    if (k < kPlaceHalf || k + kPlaceHalf >= static_cast<long>(m_avg.size())) continue;
    double s = 0.0;
    for (long j = -kPlaceHalf; j <= kPlaceHalf; ++j) s += m_avg[static_cast<std::size_t>(k + j)];
    sums[static_cast<std::size_t>(k)] = s;
  }
  const double need = kPlaceRatio * (2 * kPlaceHalf + 1) * m_noiseBin;
  std::vector<double> places;
  for (long k = lo; k <= hi; ++k) {
    const double s = sums[static_cast<std::size_t>(k)];
    if (s < need) continue;
    bool peak = true;
    for (long j = -kPeakHalf; j <= kPeakHalf && peak; ++j)
      if (j != 0 && sums[static_cast<std::size_t>(k + j)] > s) peak = false;
    if (!peak) continue;
    // The power's centre over the 9 bins, above the noise.
    double w = 0.0, c = 0.0;
    for (long j = -kPlaceHalf; j <= kPlaceHalf; ++j) {
      const double v = std::max(0.0, m_avg[static_cast<std::size_t>(k + j)] - m_noiseBin);
      w += v;
      c += v * static_cast<double>(k + j);
    }
    places.push_back((w > 0.0 ? c / w : static_cast<double>(k)) * bin);
  }
  // A weaker signal on a stronger one's skirt (a BPSK31 station 46 Hz from a BPSK63 one 4 dB
  // stronger, or 43 Hz from a BPSK31 one 18 dB stronger) makes no peak of the 35 Hz sums, only
  // a shoulder. A PSK signal's spectrum is even about its carrier: what the 12 Hz sums hold on
  // one side of a place beyond what they hold as far on the other side is another signal's.
  // Its peaks within kSkirtHz of a listed PSK signal's place, and away from it, are places for PSK probes too (not
  // for RTTY's pairs).
  std::vector<double> skirts;
  const double needNarrow = kPlaceRatio * (2 * kSkirtHalf + 1) * m_noiseBin;
  const long last = static_cast<long>(m_avg.size()) - 1 - kSkirtHalf;
  auto narrowSum = [&](long k) {
    if (k < kSkirtHalf || k > last) return 0.0;
    double s = 0.0;
    for (long j = -kSkirtHalf; j <= kSkirtHalf; ++j) s += m_avg[static_cast<std::size_t>(k + j)];
    return s;
  };
  auto excess = [&](long k, long at) { return narrowSum(k) - narrowSum(2 * at - k); };
  for (double p : places) {
    // Only a listed PSK signal's spectrum is known to be even about its place.
    if (std::none_of(m_probes.begin(), m_probes.end(), [&](const std::unique_ptr<Probe>& q) {
          return !q->rtty && q->listed && std::abs(q->frequencyHz - p) < kSkirtOfListedHz;
        }))
      continue;
    const long at = std::lround(p / bin);
    const long reach = std::lround(kSkirtHz / bin), from = std::lround(kSkirtFromPlaceHz / bin);
    for (long side : {-1L, 1L})
      for (long d = from; d <= reach; ++d) {
        const long k = at + side * d;
        if (k < lo || k > hi) continue;
        const double e = excess(k, at);
        if (e < needNarrow) continue;
        bool peak = true;
        for (long j = -kPeakHalf; j <= kPeakHalf && peak; ++j)
          if (j != 0 && excess(k + j, at) > e) peak = false;
        const double hz = static_cast<double>(k) * bin;
        for (double q : places) peak = peak && std::abs(q - hz) >= kSkirtFromPlaceHz;
        // Between an RTTY signal's tones and beside them its keying's spectrum is no PSK signal.
        for (const auto& r : m_probes)
          peak = peak && !(r->rtty && (r->listed || r->passes > 0) &&
                           std::abs(hz - r->frequencyHz) < kRttyShiftHz / 2.0 + kSkirtFromPlaceHz);
        if (peak) skirts.push_back(hz);
      }
  }
  auto near = [this](double hz, double within, bool rtty) {
    for (const auto& p : m_probes) {
      if (p->rtty != rtty) {
        // A PSK probe never opens on a listed RTTY signal's tones.
        if (!rtty && p->listed &&
            std::min(std::abs(hz - p->frequencyHz - kRttyShiftHz / 2),
                     std::abs(hz - p->frequencyHz + kRttyShiftHz / 2)) < 30.0)
          return true;
        continue;
      }
      // A probe that finds nothing where it stands does not keep a new one off (it may sit on
      // an idle tone beside the carrier that now shows).
      if (std::abs(p->frequencyHz - hz) < within && (p->listed || p->passes > 0 || p->looks == 0)) return true;
    }
    return false;
  };
  for (const std::vector<double>* list : {&places, &skirts})
    for (double hz : *list) {
      if (m_probes.size() >= kMaxProbes) break;
      if (!near(hz, 20.0, false)) startProbe(hz, false);
    }
  // RTTY: two places 170 Hz apart.
  for (std::size_t i = 0; i < places.size(); ++i)
    for (std::size_t j = i + 1; j < places.size(); ++j) {
      const double d = places[j] - places[i];
      if (std::abs(d - kRttyShiftHz) > 12.0 || m_probes.size() >= kMaxProbes) continue;
      const double mid = 0.5 * (places[i] + places[j]);
      bool rejected = false;
      for (const RttyReject& r : m_rttyRejects) rejected = rejected || std::abs(r.hz - mid) < 10.0;
      if (!rejected && !near(mid, 20.0, true)) startProbe(mid, true);
    }
}

void SignalFinder::startProbe(double hz, bool rtty) {
  m_probes.push_back(std::make_unique<Probe>(m_rateHz, hz, rtty, timeS()));
  Probe& p = *m_probes.back();
  // Its first look is at once, over the band's last second and more: a signal the spectrum
  // shows has been on for that long already.
  const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(m_samples, m_history.size()));
  const std::size_t from = (m_historyPos + m_history.size() - have) % m_history.size();
  const std::size_t first = std::min(have, m_history.size() - from);
  p.take(m_history.data() + from, first);
  p.take(m_history.data(), have - first);
  p.sinceLook = kStep;
}

double SignalFinder::snrDb(double hz, double halfWidthHz, double baud) const {
  // Bins summed over the signal's width, less the noise there; both carry the window's noise
  // bandwidth alike, so the ratio to the noise in `baud` Hz is sum·binHz / (noiseBin·baud).
  const double bin = m_fft->binHz();
  const long a = std::max(0L, static_cast<long>(std::lround((hz - halfWidthHz) / bin)));
  const long b =
      std::min(static_cast<long>(m_avg.size()) - 1, static_cast<long>(std::lround((hz + halfWidthHz) / bin)));
  double s = 0.0;
  for (long k = a; k <= b; ++k) s += m_avg[static_cast<std::size_t>(k)] - m_noiseBin;
  if (m_noiseBin <= 0.0) return 60.0;
  const double ratio = std::max(s, 1e-3 * m_noiseBin) * bin / (m_noiseBin * baud);
  return std::clamp(10.0 * std::log10(ratio), -20.0, 60.0);
}

void SignalFinder::judge(Probe& p) {
  const std::size_t n = m_n;
  const double now = timeS();
  auto average = [&](std::vector<float>& acc) {
    fftwf_execute(m_plan);
    const float w = p.looks == 0 ? 1.0f : static_cast<float>(kAverageNew);
    for (std::size_t k = 0; k < n; ++k) acc[k] += w * (std::norm(m_buf[k]) - acc[k]);
  };
  bool pass = false;
  if (p.rtty) {
    // Power of each tone over 10 ms steps, over the last second.
    constexpr std::size_t kPer = kLook / kRttySteps;
    double pm[kRttySteps], ps[kRttySteps];
    double mm = 0.0, ms = 0.0;
    for (std::size_t s = 0; s < kRttySteps; ++s) {
      double a = 0.0, b = 0.0;
      for (std::size_t i = 0; i < kPer; ++i) {
        const std::size_t at = kLook - kRttySteps * kPer + s * kPer + i;
        a += std::norm(p.narrow->at(at));
        b += std::norm(p.wide->at(at));
      }
      pm[s] = a;
      ps[s] = b;
      mm += a;
      ms += b;
    }
    mm /= kRttySteps;
    ms /= kRttySteps;
    // The steps' changes: keying moves one tone up as the other goes down, from one step to
    // the next; a fade moves both slowly, and is left out.
    double cov = 0.0, vm = 0.0, vs = 0.0;
    for (std::size_t s = 1; s < kRttySteps; ++s) {
      const double dm = pm[s] - pm[s - 1], ds = ps[s] - ps[s - 1];
      cov += dm * ds;
      vm += dm * dm;
      vs += ds * ds;
    }
    const double r = vm > 0.0 && vs > 0.0 ? cov / std::sqrt(vm * vs) : 0.0;
    const double balance = mm > 0.0 && ms > 0.0 ? std::abs(10.0 * std::log10(mm / ms)) : 99.0;
    ++p.looks;
    pass = r <= kRttyCorrMax && balance < 15.0;
    if (pass) {
      // Drift: where the two tones' power sits in the band's spectrum.
      const double bin = m_fft->binHz();
      double off = 0.0;
      int found = 0;
      for (double tone : {p.frequencyHz + kRttyShiftHz / 2, p.frequencyHz - kRttyShiftHz / 2}) {
        double w = 0.0, c = 0.0;
        for (long k = std::lround((tone - 20.0) / bin); k <= std::lround((tone + 20.0) / bin); ++k) {
          if (k < 0 || k >= static_cast<long>(m_avg.size())) continue;
          const double v = std::max(0.0, m_avg[static_cast<std::size_t>(k)] - m_noiseBin);
          w += v;
          c += v * static_cast<double>(k) * bin;
        }
        if (w > 0.0) {
          off += c / w - tone;
          ++found;
        }
      }
      if (found == 2) p.retune(p.frequencyHz + 0.3 * std::clamp(off / 2.0, -10.0, 10.0));
      p.entry.mode = Mode::Rtty;
      p.entry.baud = kRttyBaud;
      p.entry.snrDb =
          snrDb(p.frequencyHz + kRttyShiftHz / 2, 25.0, kRttyBaud);  // the tones take turns: one tone's worth
    }
  } else {
    const Branch& b = *p.narrow;
    double mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) mean += std::norm(b.at(i));
    mean /= static_cast<double>(n);
    const float g = mean > 0.0 ? static_cast<float>(1.0 / mean) : 1.0f;
    for (std::size_t i = 0; i < n; ++i) {
      const std::complex<float> x = b.at(i);
      m_buf[i] = times(m_hann[i] * g * x, x);
    }
    average(p.sq);
    for (std::size_t i = 0; i < n; ++i) {
      const std::complex<float> x = b.at(i) * std::sqrt(g);
      const std::complex<float> x2 = times(x, x);
      m_buf[i] = times(m_hann[i] * x2, x2);
    }
    average(p.quad);
    for (std::size_t i = 0; i < n; ++i) m_buf[i] = m_hann[i] * (g * std::norm(b.at(i)) - 1.0f);
    average(p.env31);
    const Branch& w = *p.wide;
    double meanW = 0.0;
    for (std::size_t i = 0; i < n; ++i) meanW += std::norm(w.at(i));
    meanW /= static_cast<double>(n);
    const float gw = meanW > 0.0 ? static_cast<float>(1.0 / meanW) : 1.0f;
    for (std::size_t i = 0; i < n; ++i) m_buf[i] = m_hann[i] * (gw * std::norm(w.at(i)) - 1.0f);
    average(p.env62);
    for (std::size_t i = 0; i < n; ++i) {
      const std::complex<float> x = w.at(i);
      m_buf[i] = times(m_hann[i] * gw * x, x);
    }
    average(p.sqWide);
    for (std::size_t i = 0; i < n; ++i) m_buf[i] = m_hann[i] * b.at(i);
    average(p.plain);
    ++p.looks;
    ++p.sinceRetune;
    const double binHz = kProbeHz / static_cast<double>(n);
    double at2 = 0.0, at4 = 0.0;
    // The probe starts within 8 Hz of the carrier: the square's line within 16 Hz, the fourth
    // power's within 32 Hz.
    const double s2 = lineNearZero(p.sq, std::lround(2.0 * kPullHz / binHz), &at2);
    const double s4 = lineNearZero(p.quad, std::lround(4.0 * kPullHz / binHz), &at4);
    double at2w = 0.0;
    const double s2w = lineNearZero(p.sqWide, std::lround(2.0 * kFastPullHz / binHz), &at2w);
    const long b31 = std::lround(31.25 / binHz), b62 = std::lround(62.5 / binHz);
    const double e31 = lineAt(p.env31, b31, b31 / 2, b31 + b31 / 2);
    const double e62 = lineAt(p.env62, b62, b62 - b31 / 2, b62 + b31 / 2);
    // A steady carrier keeps its power in a few bins; PSK spreads it over the symbol rate (or,
    // idling, into two lines).
    const double conc = concentration(p.plain, std::lround(30.0 / binHz));
    const bool bpsk = s2 >= kLineMin;
    const bool line = bpsk || s4 >= kLineMin;
    // Where the probe's power sits: a PSK signal's spectrum is even about its carrier. A probe
    // half a symbol rate off a carrier (on an idle tone) sees the square's line too (the
    // modulation's, at twice the carrier plus the symbol rate), but the signal's power off to
    // one side: it moves that way, onto the carrier.
    const double centreHz = centroid(p.plain, std::lround(22.0 / binHz)) * binHz;
    // Keyed CW is a carrier that is off for long stretches; PSK's power dips only at phase
    // changes, for a fraction of a symbol.
    int gaps = 0;
    for (std::size_t i = 0; i < n; ++i) gaps += g * std::norm(b.at(i)) < 0.1f ? 1 : 0;
    const double gapShare = static_cast<double>(gaps) / static_cast<double>(n);
    pass = p.totalLooks() >= 2 && line && conc < kCarrierMax && std::abs(centreHz) <= kOffCentreHz &&
           gapShare < kGapShareMax;
    // A 62.5 Bd BPSK signal (its envelope's line says so, now or in the votes so far) whose
    // carrier the wide branch's square puts off the probe: the narrow branch holds only part of
    // its spectrum, and what it says of the centre is not to be trusted. The probe moves onto the
    // carrier first, and lists nothing until it is there. (Its first look is whole: it went
    // over the band's past at once.)
    const bool fastHere = (p.fastVotes > 0.0 || (e62 >= kEnvMin && e62 > e31)) && p.bpskVotes >= 0.0;
    const double wideOffHz = at2w * binHz / 2.0;
    const bool wholeLook = p.sinceRetune >= 4 || p.earlierLooks == 0;
    if (fastHere && s2w >= kLineMin && conc < kCarrierMax && std::abs(wideOffHz) > kOffCentreHz) {
      pass = false;
      if (wholeLook) {
        p.retune(p.frequencyHz + std::clamp(wideOffHz, -kFastPullHz, kFastPullHz));
        p.earlierLooks += p.looks;
        p.looks = 0;
        p.sinceRetune = 0;
      }
    } else if (line && conc < kCarrierMax && !pass && std::abs(centreHz) > kOffCentreHz && p.sinceRetune >= 4) {
      p.retune(p.frequencyHz + centreHz);
      p.earlierLooks += p.looks;
      p.looks = 0;
      p.sinceRetune = 0;
    }
    if (pass) {
      p.bpskVotes = 0.8 * p.bpskVotes + (bpsk ? 1.0 : -1.0);
      // The envelope's line at the symbol rate, where there is one, tells the speed.
      if (std::max(e31, e62) >= kEnvMin) p.fastVotes = 0.8 * p.fastVotes + (e62 > e31 ? 1.0 : -1.0);
      p.entry.mode = p.bpskVotes >= 0.0 ? Mode::Bpsk : Mode::Qpsk;
      p.entry.baud = p.fastVotes > 0.0 ? 62.5 : 31.25;
      // A 62.5 Bd BPSK signal's carrier: from the wide branch's square, which holds all of it.
      const bool fastBpsk = p.fastVotes > 0.0 && p.bpskVotes >= 0.0 && s2w >= kLineMin;
      const double offHz = fastBpsk ? at2w * binHz / 2.0 : bpsk ? at2 * binHz / 2.0 : at4 * binHz / 4.0;
      const double pullHz = fastBpsk ? kFastPullHz : kPullHz;
      // Moved only when the whole look was taken at the present frequency, and then afresh.
      if (p.sinceRetune >= 4 && std::abs(offHz) > 0.25) {
        p.retune(p.frequencyHz + std::clamp(offHz, -pullHz, pullHz));
        p.earlierLooks += p.looks;
        p.looks = 0;
        p.sinceRetune = 0;
      }
      p.entry.snrDb = snrDb(p.frequencyHz, 0.8 * p.entry.baud, p.entry.baud);
    }
  }
  p.passes = pass ? p.passes + 1 : 0;
  p.misses = pass ? 0 : p.misses + 1;
  if (pass) {
    p.entry.frequencyHz = p.frequencyHz;
    p.entry.lastSeenS = now;
    if (!p.listed && p.passes >= kPassesToList && !rttyTone(p) && !splatter(p)) {
      p.listed = true;
      p.entry.id = m_nextId++;
      p.entry.firstSeenS = now;
    }
  }
}

bool SignalFinder::splatter(const Probe& p) const {
  const double mine = p.rtty ? std::max(snrDb(p.frequencyHz + kRttyShiftHz / 2, 12.0, 31.25),
                                        snrDb(p.frequencyHz - kRttyShiftHz / 2, 12.0, 31.25))
                             : snrDb(p.frequencyHz, 12.0, 31.25);
  // Spurs: the strongest place within the span (but away from the probe's own signal), be it
  // a PSK signal, a CW station or a carrier.
  {
    const double bin = m_fft->binHz();
    const double span = 24.0 * 31.25 / 2.0 + (p.rtty ? kRttyShiftHz : 0.0);
    std::size_t best = 0;
    for (long k = std::lround((p.frequencyHz - span) / bin); k <= std::lround((p.frequencyHz + span) / bin); ++k) {
      if (k < 0 || k >= static_cast<long>(m_avg.size())) continue;
      const double hz = static_cast<double>(k) * bin;
      if (std::abs(hz - p.frequencyHz) < 40.0 + (p.rtty ? kRttyShiftHz / 2 : 0.0)) continue;
      if (best == 0 || m_avg[static_cast<std::size_t>(k)] > m_avg[best]) best = static_cast<std::size_t>(k);
    }
    if (best > 0 && snrDb(static_cast<double>(best) * bin, 12.0, 31.25) - mine >= kSpurBelowDb) return true;
  }
  for (const auto& q : m_probes) {
    if ((!q->listed && q->passes == 0) || q->rtty || q.get() == &p) continue;
    const double half = 31.25 / 2.0;  // multiples of it hold those of 62.5 / 2 (and the speed may still be a guess)
    const double steps = (p.frequencyHz - q->frequencyHz) / half;
    const double away = std::abs(steps - std::round(steps)) * half;
    const bool onMultiple = p.rtty || (away < 2.0 && std::abs(steps) <= 48.0);
    if (onMultiple && std::abs(p.frequencyHz - q->frequencyHz) < 48.0 * half + kRttyShiftHz &&
        snrDb(q->frequencyHz, 12.0, 31.25) - mine >= kSplatterBelowDb)
      return true;
  }
  return false;
}

bool SignalFinder::rttyTone(const Probe& p) const {
  // A keyed RTTY tone passes for PSK by itself: a PSK probe on one is not listed while an
  // RTTY probe has found its signal there. (Both probes start together and the RTTY one
  // decides at its first look, the PSK one lists at its third at the earliest.)
  for (const auto& q : m_probes) {
    if (!q->rtty || (!q->listed && q->passes == 0)) continue;
    const double d = std::min(std::abs(p.frequencyHz - q->frequencyHz - kRttyShiftHz / 2),
                              std::abs(p.frequencyHz - q->frequencyHz + kRttyShiftHz / 2));
    if (d < 30.0) return true;
  }
  return false;
}

void SignalFinder::rebuildList() {
  const double now = timeS();
  // Probes that found nothing in time, listed signals gone quiet, and probes that drifted
  // onto another one's signal (the older one stays).
  for (auto& p : m_probes) p->splattered = p->listed && !p->rtty && splatter(*p);
  auto gone = [&](const std::unique_ptr<Probe>& p) {
    // A listed one that turns out to be a stronger signal's splatter goes too.
    if (p->listed) return now - p->entry.lastSeenS > kForgetS || p->splattered;
    if (now - p->createdS > kUnlistedLifeS || p->misses >= (p->rtty ? kRttyMissesToDrop : kMissesToDrop)) {
      // Two places 170 Hz apart that are no RTTY signal stay so for a while: not looked at
      // again soon (a PSK probe on either waits while an RTTY probe looks).
      if (p->rtty) m_rttyRejects.push_back({p->frequencyHz, now + kRttyRejectS});
      return true;
    }
    return false;
  };
  m_probes.erase(std::remove_if(m_probes.begin(), m_probes.end(), gone), m_probes.end());
  m_rttyRejects.erase(
      std::remove_if(m_rttyRejects.begin(), m_rttyRejects.end(), [now](const RttyReject& r) { return r.untilS < now; }),
      m_rttyRejects.end());
  for (std::size_t i = 0; i < m_probes.size(); ++i)
    for (std::size_t j = 0; j < m_probes.size(); ++j) {
      if (i == j || !m_probes[i] || !m_probes[j]) continue;
      Probe& a = *m_probes[i];
      Probe& b = *m_probes[j];
      bool clash = false;
      const double apart = std::abs(a.frequencyHz - b.frequencyHz);
      if (a.rtty == b.rtty && apart >= 10.0 && apart < kHalfBaudClashHz && !a.rtty && now - a.entry.lastSeenS < 1.0 &&
          now - b.entry.lastSeenS < 1.0 && snrDb(a.frequencyHz, 12.0, 31.25) >= snrDb(b.frequencyHz, 12.0, 31.25)) {
        // Half a symbol rate off a PSK signal's carrier (on one of its idle tones) the square
        // shows a line too (the modulation's, at twice the carrier plus the symbol rate), but
        // the carrier's own probe holds more of the signal. The weaker of two such goes; if
        // only it was listed, the other takes over its entry.
        if (b.listed && !a.listed && !splatter(a)) {
          a.listed = true;
          a.entry.id = b.entry.id;
          a.entry.firstSeenS = b.entry.firstSeenS;
        }
        m_probes[j].reset();
        continue;
      }
      if (a.rtty == b.rtty) {
        clash = apart < 10.0;
      } else if (a.rtty && a.listed) {
        // A PSK probe on one of a listed RTTY signal's tones.
        clash = std::min(std::abs(b.frequencyHz - a.frequencyHz - kRttyShiftHz / 2),
                         std::abs(b.frequencyHz - a.frequencyHz + kRttyShiftHz / 2)) < 30.0;
      }
      if (!clash) continue;
      // Keep a's probe if it is listed and b's is not, or both alike and a is older.
      const bool keepA = a.rtty != b.rtty || (a.listed && !b.listed) ||
                         (a.listed == b.listed && (a.createdS < b.createdS || (a.createdS == b.createdS && i < j)));
      if (keepA) m_probes[j].reset();
    }
  m_probes.erase(std::remove(m_probes.begin(), m_probes.end(), nullptr), m_probes.end());
  m_list.clear();
  for (const auto& p : m_probes)
    if (p->listed) m_list.push_back(p->entry);
  std::sort(m_list.begin(), m_list.end(),
            [](const FoundSignal& a, const FoundSignal& b) { return a.frequencyHz < b.frequencyHz; });
}

}  // namespace dsp
