// RTTY's demodulator.
#include "dsp/rtty/rtty_demodulator.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>

#include "dsp/blocks/fft_power.h"
#include "dsp/blocks/fir_filter.h"
#include "dsp/rx_plan.h"

namespace dsp {
namespace {

constexpr double kSpreadHz = RttyDemodulator::kShiftHz / 2.0;
// Tone levels follow the decisions bit by bit (a selective fade at 1 Hz spread takes a few
// bits); the noise changes slowly.
constexpr double kToneAlpha = 1.0 / 3.0;
constexpr double kNoiseAlpha = 1.0 / 32.0;
// A start's measurement is taken this much less sure than the noise makes it (the crossings of
// one frame are not quite independent).
constexpr double kMeasureScale = 2.0;
// The sender's bit: a frame whose bits have this mean quality or more says where its crossings
// lie; within kBitRange of ours (a sender's clock 2.5 % off).
constexpr float kBitQuality = 0.8f;
constexpr double kBitRange = 0.025;
// The sender's bit is known to kBitPrior of ours before it shows its own; its tone changes
// scatter by kBitScatter of a bit about its grid (senders that time their bits in blocks of
// audio); its clock drifts by kBitDrift of a bit per frame.
constexpr double kBitPrior = 0.01;
constexpr double kBitScatter = 0.03;
constexpr double kBitDrift = 0.0005;
// The character decision (see bestCode): the tones' turn from bit to bit is followed with this
// share of each measurement, and taken out once its correlation over the bits is above
// kTurnFloor (noise gives near 0, a signal at the decoding limit about 0.9). (No code is favoured
// for the case it is in: the text weighs a doubtful shift, see BaudotReader.)
constexpr double kTurnAlpha = 0.1;
constexpr double kTurnFloor = 0.5;
constexpr int kTurnCount = 32;  // ...measured on this many pairs of bits at least
// The character decision also looks for the frame's best place within this many steps of
// kFineStepBits either side of the start framing gave it: the sender's tone changes scatter
// about its grid (timed in blocks of audio), and the crossings tell a start only to a tenth of a
// bit or so at the decoding limit.
constexpr int kFineSteps = 2;
constexpr double kFineStepBits = 0.04;
constexpr double kFineStartShare = 0.5;
constexpr double kFinePeriodShare = 0.1;
// A tone's phase across a gap of the other tone: followed with this share of each measurement,
// known once its correlation is above kGapFloor of the bits' power less the noise's, over
// kGapCount measurements at least. Only a phase that holds from gap to gap is worth adding in:
// a sender that keeps its phase but moves its tone changes about (timed in blocks of audio)
// turns it by 2 pi times the shift times the move, a radian or two.
constexpr double kGapAlpha = 0.1;
constexpr double kGapFloor = 0.9;
constexpr int kGapCount = 16;
// A tone's own reference (see m_ref): its phase wanders by this much from bit to bit [rad]; its
// frequency follows this share of what it missed by; it is taken once it has foretold the
// tone's bits to kRefFloor of their length (noise gives near 0), over kRefCount characters.
constexpr double kRefWander = 0.05;
constexpr double kRefFreqGain = 0.1;
constexpr double kRefAlpha = 0.1;
constexpr double kRefFloor = 0.7;
constexpr int kRefCount = 8;
// NUL, the blank code, is not sent in amateur text: one bit from the space (its lone mark bit,
// the one a keyed sender's filtering blurs most), it is that much less likely a priori.
constexpr double kNulPenalty = 3.0;
// Squelch on the mean of the tick quality (see qualityAt).
constexpr float kFastAlpha = 1.0f / 12.0f;
constexpr float kSlowAlpha = 1.0f / 64.0f;
constexpr float kFastOpen = 0.70f, kSlowOpen = 0.32f;
constexpr float kFastClose = 0.15f, kSlowClose = 0.20f;
// A character framed while the squelch is closed whose bits' mean quality is below this is
// doubtful: the look-back when the squelch opens leaves it out (noise before the signal).
constexpr float kDoubtfulQuality = 0.4f;
constexpr int kSettleTicks = 8;
// RTTY ends without a postamble: a strong signal of which neither tone has come within this
// of its level for kEndTicks ticks has ended (a weak one closes on the quality, later; under
// selective fading one tone is faded, not both).
constexpr double kEndRatio = 0.1;
// A frame whose bits hold less than this of the signal's level is no character.
constexpr double kFrameFloor = 0.05;
constexpr int kEndTicks = 8;
// ...and a frame whose stop bit and the bits after it, to this many bits from its start, hold
// less than that is one the sender keyed off inside.
constexpr double kEndLookBits = 9.5;
// ...where neither filter holds this many times the noise of one either, or this share of the
// signal's level where that is less (near the decoding limit the signal itself dips below three
// times the noise): a weak signal's end, which the level alone does not tell from the noise after
// it.
constexpr double kEndedNoise = 3.0;
constexpr double kEndedShare = 0.25;
constexpr double kEndFromBits = 7.0;
// A frame began before the signal when its later bits hold this much more power than the noise
// and than its start bit, on the mean.
constexpr double kBeganNoise = 4.0;
constexpr double kBeganStart = 6.0;
// A frame with no more power than this many times the noise of one filter is noise.
constexpr double kEndNoise = 2.5;
// AFC search: both tones over the noise in the averaged spectrum, held over three frames.
constexpr double kSearchBinHz = 3.0;
constexpr double kSearchAlpha = 0.3;
constexpr double kToneOverNoise = 2.5;
// Frequency tracking while a signal is decoded: share of each bit's measurement.
constexpr double kTrackGain = 1.0 / 32.0;
// Which way up (see watchOrientation): how much likelier than chance text makes each code
// (natural log; amateur text: letters as in English, a space in six, some figures, shifts and
// line breaks), and by how much the other way up must score better to turn the tones over.
constexpr double kTextCodes[32] = {0.00,  1.05,  -0.84, 0.50,  1.59,  0.24,  0.53,  -0.16, -0.84, -0.14, 0.41,
                                   -3.50, 0.30,  -0.81, -0.43, -1.82, 0.75,  -4.26, -0.21, -0.26, 0.21,  -0.37,
                                   -0.40, -1.17, 0.59,  -1.20, -0.91, -0.14, -0.73, -2.15, -1.24, 0.00};
constexpr int kOrientDecide = 64;
constexpr int kOrientHoldTicks = 136;    // 3 s at 45.45 Bd
constexpr double kOrientBadStop = -1.0;  // a frame with a start bit but no stop bit
constexpr double kOrientMargin = 24.0;
// After the AFC search moves the filters, they go over this much of the signal again.
constexpr double kReplaySeconds = 2.0;

// ln I0(x), x >= 0 (Abramowitz and Stegun 9.8.1, 9.8.2).
double lnI0(double x) {
  if (x < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return std::log(
        1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
  }
  const double t = 3.75 / x;
  const double p =
      0.39894228 +
      t * (0.01328592 +
           t * (0.00225319 +
                t * (-0.00157565 +
                     t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))));
  return x - 0.5 * std::log(x) + std::log(p);
}

double wrap(double phase) {
  if (phase > M_PI) return phase - 2.0 * M_PI;
  if (phase < -M_PI) return phase + 2.0 * M_PI;
  return phase;
}

}  // namespace

RxPlan rttyPlan(double fs, double baud, int bpfIndex) {
  RxPlan p;
  p.baud = baud;
  p.bpfIndex = std::clamp(bpfIndex, 0, 3);
  p.afcRangeHz = RttyDemodulator::kAfcRangeHz;
  // Both tones anywhere in the AFC's range, with their keying sidebands.
  const double pass = kSpreadHz + p.afcRangeHz + 1.5 * baud;
  const double d = std::min(std::floor(fs / (16.0 * baud)), std::floor(fs / (2.2 * pass)));
  p.decimation = static_cast<unsigned>(std::max(1.0, d));
  p.channelRateHz = fs / p.decimation;
  const double stop = std::max(pass + 0.5 * baud, p.channelRateHz - pass);
  p.decimatorCutoffHz = 0.5 * (pass + stop);
  p.decimatorTransitionHz = 0.8 * (stop - pass);
  // Band-pass: 0 and 1 keep the AFC's whole range, 2 and 3 only the tones (the AFC then reaches
  // as far as they leave room).
  const double halfWidth[4] = {kSpreadHz + p.afcRangeHz + 2.0 * baud, kSpreadHz + p.afcRangeHz + 1.0 * baud,
                               kSpreadHz + 2.0 * baud, kSpreadHz + 1.2 * baud};
  const double half = std::min(halfWidth[p.bpfIndex], 0.45 * p.channelRateHz);
  p.bpfWidthHz = 2.0 * half;
  p.bpfTaps = firdesign::lowpass(p.channelRateHz, half, 0.8 * baud, 60.0);
  return p;
}

RttyDemodulator::RttyDemodulator(const RxPlan& plan)
    : m_fc(plan.channelRateHz), m_baud(plan.baud), m_sps(plan.channelRateHz / plan.baud) {
  m_len = std::max(2, static_cast<int>(std::lround(m_sps)));
  m_inM.assign(static_cast<std::size_t>(m_len), {0.0f, 0.0f});
  m_inS.assign(static_cast<std::size_t>(m_len), {0.0f, 0.0f});
  m_fftSize = 16;
  while (m_fc / m_fftSize > kSearchBinHz) m_fftSize *= 2;
  m_hop = m_fftSize / 2;
  // FFTW's planner is not safe on two threads at once (receivers made side by side).
  lockFftwPlanner();
  m_fftIn = reinterpret_cast<float*>(fftwf_alloc_complex(static_cast<std::size_t>(m_fftSize)));
  m_fftOut = fftwf_alloc_complex(static_cast<std::size_t>(m_fftSize));
  m_plan = fftwf_plan_dft_1d(m_fftSize, reinterpret_cast<fftwf_complex*>(m_fftIn),
                             static_cast<fftwf_complex*>(m_fftOut), FFTW_FORWARD, FFTW_ESTIMATE);
  unlockFftwPlanner();
  m_fftRing.assign(static_cast<std::size_t>(m_fftSize), {0.0f, 0.0f});
  m_raw.assign(static_cast<std::size_t>(std::ceil(kReplaySeconds * m_fc)), {0.0f, 0.0f});
  m_window.resize(static_cast<std::size_t>(m_fftSize));
  for (int i = 0; i < m_fftSize; ++i)
    m_window[static_cast<std::size_t>(i)] =
        static_cast<float>(0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / m_fftSize));
  m_power.assign(static_cast<std::size_t>(m_fftSize), 0.0f);
  reset();
}

RttyDemodulator::~RttyDemodulator() {
  lockFftwPlanner();
  fftwf_destroy_plan(m_plan);
  fftwf_free(m_fftIn);
  fftwf_free(m_fftOut);
  unlockFftwPlanner();
}

void RttyDemodulator::reset() {
  m_offHz = 0.0;
  m_phaseM = m_phaseS = 0.0;
  m_n = 0;
  m_rawPos = m_rawFill = 0;
  m_reversed = false;
  resetFramer();
  resetSearch();
  resetOrientation();
  m_nextTick = m_sps;
  m_unwrapped = 0.0;
  m_lastStart = 0.0;
}

void RttyDemodulator::resetFramer() {
  std::fill(m_inM.begin(), m_inM.end(), std::complex<float>(0.0f, 0.0f));
  std::fill(m_inS.begin(), m_inS.end(), std::complex<float>(0.0f, 0.0f));
  m_sumM = m_sumS = 0.0;
  m_inPos = 0;
  for (int i = 0; i < kRing; ++i) {
    m_zm[i] = m_zs[i] = {0.0f, 0.0f};
    m_llr[i] = 0.0f;
    m_audM[i] = m_audS[i] = 0.0f;
  }
  m_onM = m_onS = m_noise = 0.0;
  m_levelsPrimed = false;
  m_turn = 0.0;
  m_turnPower = 0.0;
  m_turnCount = 0;
  resetGaps();
  m_hunt = m_n + 1;
  m_haveCandidate = false;
  m_prevValid = false;
  m_rhythmMisses = 0;
  m_rhythmHeld = 0;
  newSender();
  m_text.reset();
  m_pendingCount = 0;
  m_restarted = false;
  m_qualityHead = m_qualityCount = 0;
  m_lastQuality = 0.0f;
  m_fastQ = m_slowQ = 0.0f;
  m_open = false;
  m_settle = 0;
}

void RttyDemodulator::resetSearch() {
  std::fill(m_power.begin(), m_power.end(), 0.0f);
  m_fftPos = m_fftFill = m_sinceFrame = 0;
  m_frames = 0;
  m_lastFound = m_lastFound2 = 1e9;
  m_movedHz = 0.0;
}

double RttyDemodulator::rotation() const { return 2.0 * M_PI * m_offHz / m_baud; }

void RttyDemodulator::shiftRotation(double rad) {
  const double hz = rad * m_baud / (2.0 * M_PI);
  m_offHz -= hz;
  // The spectrum the search averages moved with the carrier.
  m_movedHz += hz;
  if (std::abs(m_movedHz) > 0.5 * m_fc / m_fftSize) resetSearch();
}

void RttyDemodulator::setRotation(double rad) { moveFilters(rad * m_baud / (2.0 * M_PI)); }

// The tone filters onto another frequency: the tones' turn from bit to bit changes with it.
void RttyDemodulator::moveFilters(double offHz) {
  m_turn *= std::polar(1.0, -2.0 * M_PI * (offHz - m_offHz) / m_baud);
  // The tones' references: their frequency from now on, and what the filters' phase from the
  // reference's time to now, at the old frequency, did not turn.
  const double dw = 2.0 * M_PI * (offHz - m_offHz) / m_fc;
  for (int t = 0; t < 2; ++t) {
    m_refFreq[t] -= dw;
    if (m_refSet[t]) m_ref[t] *= std::polar(1.0, dw * (static_cast<double>(m_n) - m_refAt[t]));
  }
  m_offHz = offHz;
}

double RttyDemodulator::timing() const {
  const double t = std::fmod(m_lastStart + 0.5 * m_sps - m_nextTick, m_sps);
  return t < 0.0 ? t + m_sps : t;
}

double RttyDemodulator::llr(double em, double es) const {
  if (!m_levelsPrimed) return (em * em - es * es) / (em * em + es * es + 1e-30);
  const double n = std::max(m_noise, 1e-30);
  const double am = std::sqrt(std::max(m_onM - n, 0.05 * n));
  const double as = std::sqrt(std::max(m_onS - n, 0.05 * n));
  // Tones within 6 dB of each other: the plain comparison, which the likelihood ratio comes to
  // with equal tones, without the scatter of the level estimates (0.5 to 1 dB in white noise).
  if (am < 2.0 * as && as < 2.0 * am) return em - es;
  return lnI0(2.0 * am * em / n) - lnI0(2.0 * as * es / n) - (am * am - as * as) / n;
}

float RttyDemodulator::llrAt(double t) const {
  const double f0 = std::floor(t);
  const auto i = static_cast<std::uint64_t>(f0);
  const double f = t - f0;
  return static_cast<float>((1.0 - f) * m_llr[i % kRing] + f * m_llr[(i + 1) % kRing]);
}

// 1 when one tone holds all the power, 0 on average on noise (the share of two equal noises is
// uniform), about 0.5 on a signal whose other tone has faded away.
float RttyDemodulator::qualityAt(std::uint64_t i) const {
  const float pm = std::norm(m_zm[i % kRing]), ps = std::norm(m_zs[i % kRing]);
  if (!(pm + ps > 0.0f)) return 0.0f;  // digital silence says nothing either way
  return 2.0f * std::abs(pm - ps) / (pm + ps + 1e-30f) - 1.0f;
}

void RttyDemodulator::updateLevels(bool mark, std::uint64_t i) {
  const double pm = std::norm(m_zm[i % kRing]), ps = std::norm(m_zs[i % kRing]);
  if (!m_levelsPrimed) {
    m_levelsPrimed = true;
    m_onM = m_onS = std::max(pm, ps);
    m_noise = std::max(std::min(pm, ps), 1e-3 * std::max(pm, ps));
    return;
  }
  // A signal far stronger than the levels, which were those of noise (it has just begun; a tone
  // back from a fade is not that): start afresh from it, both tones taken as equal until the
  // other shows itself.
  const double on = mark ? pm : ps;
  if (on > 16.0 * std::max(m_onM, m_onS) && std::max(m_onM, m_onS) < 4.0 * m_noise) {
    m_onM = m_onS = on;
    m_turn = 0.0;
    m_turnPower = 0.0;
    m_turnCount = 0;
    resetGaps();
    // ...and what the framer made of the noise before it (a rhythm, a case) is no guide.
    m_prevValid = false;
    m_text.reset();
    newSender();
    return;
  }
  if (mark) {
    m_onM += kToneAlpha * (pm - m_onM);
    m_noise += kNoiseAlpha * (ps - m_noise);
  } else {
    m_onS += kToneAlpha * (ps - m_onS);
    m_noise += kNoiseAlpha * (pm - m_noise);
  }
}

// Chooses where the next character starts: where the rhythm of the text says, or at the next
// crossing to space. False while that cannot be told yet.
bool RttyDemodulator::findCandidate() {
  const double s = m_bit;
  if (m_prevValid && !m_rhythm.irregular()) {
    // In a run of text the next start is due one character after the last (7.5 bits, or what
    // this sender's stop bits make it): the crossing nearest to that, or, if noise blurred it,
    // the due time itself when the start bit is there. A dip of the noise early in the stop bit
    // is no start.
    const double due = m_prevStart + m_rhythm.period();
    const double w = RttyRhythm::kWindowBits * s;
    if (static_cast<double>(m_n) < due + 7.0 * s + 3.0) return false;
    double best = 1e9;
    std::uint64_t bestIndex = 0;
    const double reach = std::max(m_prevStart + 8.4 * s, due + w);
    for (auto j = static_cast<std::uint64_t>(std::ceil(m_prevStart + 6.6 * s)); static_cast<double>(j) <= reach; ++j) {
      const double a = m_llr[(j - 1) % kRing], c = m_llr[j % kRing];
      if (!(a > 0.0 && c <= 0.0)) continue;
      const double cross = static_cast<double>(j - 1) + a / (a - c);
      if (std::abs(cross - due) < std::abs(best - due)) {
        best = cross;
        bestIndex = j;
      }
    }
    // Once the rhythm has held for a few characters, a crossing far from it is noise.
    const bool far = bestIndex > 0 && std::abs(best - due) >= w && m_rhythmHeld >= 3;
    if (bestIndex > 0 && !far) {
      m_candidate = bestIndex;
      m_candidateStart = best;
      m_haveCandidate = true;
    } else if ((m_open || far) && !markFrom(due)) {
      // No clean crossing near the rhythm, but not steady mark either: a character whose start
      // noise blurred, or one that came after a pause shorter than a character (senders idle
      // on mark between characters when the typist is slower than the line). The frame that
      // fits the signal better wins: its start bit space, its stop bit mark, its data bits far
      // from the decision.
      double alt = far ? best : 0.0;
      std::uint64_t altIndex = far ? bestIndex : 0;
      if (altIndex == 0) {
        const double last = due + 6.5 * s;
        if (static_cast<double>(m_n) < last + 7.0 * s + 3.0) return false;  // its frame is not in yet
        for (auto j = static_cast<std::uint64_t>(std::ceil(reach)); static_cast<double>(j) <= last; ++j) {
          const double a = m_llr[(j - 1) % kRing], c = m_llr[j % kRing];
          if (!(a > 0.0 && c <= 0.0)) continue;
          alt = static_cast<double>(j - 1) + a / (a - c);
          altIndex = j;
          break;
        }
      }
      const bool later = altIndex > 0 && alignment(alt) > alignment(due);
      m_candidate = later ? altIndex : static_cast<std::uint64_t>(std::ceil(due));
      m_candidateStart = later ? alt : due;
      m_haveCandidate = true;
    } else {
      // Mark where a start was due: the text paused. Hunt again after the window.
      m_prevValid = false;
      m_hunt = static_cast<std::uint64_t>(std::ceil(due + w));
    }
  }
  if (!m_haveCandidate) {
    std::uint64_t i = std::max<std::uint64_t>(m_hunt, m_n + 2 > kRing ? m_n + 2 - kRing : 1);
    for (; i < m_n; ++i)
      if (m_llr[(i - 1) % kRing] > 0.0f && m_llr[i % kRing] <= 0.0f) break;
    if (i >= m_n) {
      m_hunt = m_n;
      return false;
    }
    const double l0 = m_llr[(i - 1) % kRing], l1 = m_llr[i % kRing];
    m_candidate = i;
    m_candidateStart = static_cast<double>(i - 1) + l0 / (l0 - l1);
    m_haveCandidate = true;
  }
  return true;
}

// The start of the frame that begins near `tc`, from the crossings between its data bits;
// `*count` is how many crossings (the start's own included) it was measured on.
double RttyDemodulator::refineStart(double tc, int* count) const {
  const double s = m_bit;
  // The crossings between data bits say where the bits really are.
  bool b[7];
  for (int k = 0; k < 7; ++k) b[k] = llrAt(tc + (k + 0.5) * s) > 0.0f;
  double sumErr = 0.0;
  int n = 1;  // the start crossing itself
  for (int k = 0; k < 6; ++k) {
    if (b[k] == b[k + 1]) continue;
    const double expect = tc + (k + 1) * s;
    const auto j0 = static_cast<std::uint64_t>(std::ceil(tc + (k + 0.5) * s));
    const auto j1 = static_cast<std::uint64_t>(std::floor(tc + (k + 1.5) * s));
    double best = 1e9;
    for (std::uint64_t j = j0 + 1; j <= j1; ++j) {
      const double a = m_llr[(j - 1) % kRing], c = m_llr[j % kRing];
      if ((a > 0.0) == (c > 0.0)) continue;
      const double cross = static_cast<double>(j - 1) + a / (a - c);
      if (std::abs(cross - expect) < std::abs(best - expect)) best = cross;
    }
    if (std::abs(best - expect) < 0.25 * s) {
      sumErr += best - expect;
      ++n;
    }
  }
  *count = n;
  return tc + sumErr / n;
}

// A signal from a sender not heard yet: our own bit and 1.5 stop bits until it shows its own.
void RttyDemodulator::newSender() {
  m_bit = m_sps;
  m_bitVar = kBitPrior * kBitPrior * m_sps * m_sps;
  m_rhythm.reset(m_sps);
}

// How well a frame starting at `t` fits the signal: its start bit space, its stop bit mark, its
// data bits far from the decision (a frame a bit or so off puts a transition on a middle).
double RttyDemodulator::alignment(double t) const {
  const double s = m_bit;
  double a = llrAt(t + 6.5 * s) - llrAt(t + 0.5 * s);
  for (int k = 1; k <= 5; ++k) a += std::abs(llrAt(t + (k + 0.5) * s));
  return a;
}

// The sender's bit length from a clean frame at `start`: the crossings between its bits fall
// a little later bit by bit when its clock is slow (the slope of a line through them).
void RttyDemodulator::learnBit(double start) {
  const double s = m_bit;
  double n = 0.0, sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  bool prev = false;  // the start bit
  for (int k = 1; k < 7; ++k) {
    const bool b = llrAt(start + (k + 0.5) * s) > 0.0f;
    if (b == prev) continue;
    prev = b;
    const double expect = start + k * s;
    double best = 1e9;
    const auto j0 = static_cast<std::uint64_t>(std::ceil(expect - 0.5 * s));
    const auto j1 = static_cast<std::uint64_t>(std::floor(expect + 0.5 * s));
    for (std::uint64_t j = j0 + 1; j <= j1; ++j) {
      const double a = m_llr[(j - 1) % kRing], c = m_llr[j % kRing];
      if ((a > 0.0) == (c > 0.0)) continue;
      const double cross = static_cast<double>(j - 1) + a / (a - c);
      if (std::abs(cross - expect) < std::abs(best - expect)) best = cross;
    }
    if (std::abs(best - expect) > 0.25 * s) continue;
    n += 1.0;
    sx += k;
    sy += best - expect;
    sxx += static_cast<double>(k) * k;
    sxy += k * (best - expect);
  }
  const double den = n * sxx - sx * sx;
  if (n < 2.0 || den < 1.0) return;
  const double slope = (n * sxy - sx * sy) / den;
  // A Kalman filter on the bit: the slope is measured to what the noise leaves of the crossings
  // and the sender's own scatter of them about its grid, divided over the crossings' spread.
  const double level = std::max({m_onM, m_onS, 1e-30});
  const double half = 0.5 * m_len;
  const double crossing =
      kMeasureScale * half * half * std::min(m_noise / level, 1.0) + kBitScatter * kBitScatter * s * s;
  const double r = crossing * n / den;
  const double gain = m_bitVar / (m_bitVar + r);
  m_bit = std::clamp(m_bit + gain * slope, (1.0 - kBitRange) * m_sps, (1.0 + kBitRange) * m_sps);
  m_bitVar = (1.0 - gain) * m_bitVar + kBitDrift * kBitDrift * s * s;
}

// In a run of text: the sender's stop bits (the rhythm) and its clock, learnt from the starts
// (see RttyRhythm); a start within the flywheel's window is pulled onto the rhythm
// (`*flywheel`), `*own` is the share of its own crossings in it, `*nominal` is the rhythm's
// length of a character.
void RttyDemodulator::followRhythm(int count, double* start, bool* flywheel, double* nominal, double* own) {
  if (!m_prevValid) return;
  *nominal = m_rhythm.nominal(m_bit, m_sps);
  // A start is measured to what the noise leaves of its crossings (the decision moves from one
  // tone's level to the other's over a filter length).
  const double level = std::max({m_onM, m_onS, 1e-30});
  const double half = 0.5 * m_len;
  const double measured = kMeasureScale * half * half * std::min(m_noise / level, 1.0) / std::max(count, 1);
  *flywheel = m_rhythm.follow(*start - m_prevStart, m_bit, count, measured, start, own);
}

// True when the frame at `start` lies far below the signal's level: what the end of the signal
// left in the filters.
bool RttyDemodulator::faint(double start) const {
  const double s = m_bit;
  double e = 0.0;
  for (int k = 0; k < 7; ++k) {
    const auto i = static_cast<std::uint64_t>(std::lround(start + (k + 0.5) * s));
    e += std::max(std::norm(m_zm[i % kRing]), std::norm(m_zs[i % kRing]));
  }
  // ...or no more than noise holds in the stronger of two filters (1.5 times one filter's on
  // average): the noise after a weak signal's end, or in a fade of both tones, is no character.
  return e < 7.0 * kFrameFloor * m_level || e < 7.0 * kEndNoise * m_noise;
}

// True when neither filter holds kFrameFloor of the signal's level (nor, for a weak signal,
// kEndedNoise times the noise) from `from` to `to`: the signal has ended (a fade takes one tone at a time, and the
// other comes back within a bit or two with the next start bit).
bool RttyDemodulator::endedInside(double from, double to) const {
  const double floor = std::max(kFrameFloor * m_level, std::min(kEndedNoise * m_noise, kEndedShare * m_level));
  for (double t = from; t <= to; t += 0.5 * m_bit) {
    const auto i = static_cast<std::uint64_t>(std::lround(t));
    if (std::max(std::norm(m_zm[i % kRing]), std::norm(m_zs[i % kRing])) >= floor) return false;
  }
  return true;
}

// True when the frame at `start` has a weak start bit and later bits of a signal far above the
// levels (with the squelch closed: those of noise): it began before that signal, its start bit
// was noise, and it is no character.
bool RttyDemodulator::beganInside(double start) const {
  const double s = m_bit;
  const auto i0 = static_cast<std::uint64_t>(std::lround(start + 0.5 * s));
  const double first = std::max(std::norm(m_zm[i0 % kRing]), std::norm(m_zs[i0 % kRing]));
  double mean = 0.0;
  for (int k = 1; k < 7; ++k) {
    const auto i = static_cast<std::uint64_t>(std::lround(start + (k + 0.5) * s));
    const double e = std::max(std::norm(m_zm[i % kRing]), std::norm(m_zs[i % kRing]));
    if (e > 16.0 * std::max(m_onM, m_onS) && e > 3.0 * first) return true;
    mean += e / 6.0;
  }
  return mean > kBeganNoise * m_noise && mean > kBeganStart * first;
}

// True when no mark comes before the start bit at `start` (less than a quarter of the frame's
// mean power in the bit before): a transmitter keyed up on space, as some do for a few bits
// before their mark lead-in; a first character comes after mark.
bool RttyDemodulator::keyedUpOnSpace(double start) const {
  const double before = std::round(start - 0.5 * m_bit);
  if (before < 0.0 || static_cast<double>(m_n) >= before + kRing) return false;
  double mean = 0.0;
  for (int k = 0; k < 7; ++k) {
    const auto i = static_cast<std::uint64_t>(std::lround(start + (k + 0.5) * m_bit));
    mean += std::max(std::norm(m_zm[i % kRing]), std::norm(m_zs[i % kRing])) / 7.0;
  }
  return std::norm(m_zm[static_cast<std::uint64_t>(before) % kRing]) < 0.25 * mean;
}

// Takes the frame's 7 bits `b` at `start` into the tone levels, the quality queue and the
// frequency tracking; returns the frame's summed quality.
float RttyDemodulator::takeBits(const bool b[7], double start) {
  const double s = m_bit;
  float q = 0.0f;
  for (int k = 0; k < 7; ++k) {
    const auto i = static_cast<std::uint64_t>(std::lround(start + (k + 0.5) * s));
    updateLevels(b[k], i);
    q += qualityAt(i);
    if (m_qualityCount < kQualityQueue) m_qualities[(m_qualityHead + m_qualityCount++) % kQualityQueue] = qualityAt(i);
    // The tone's phase moves by the frequency error: measured over the second half of each bit
    // that follows one of the same tone.
    if (m_afc && m_open && k > 0 && b[k] == b[k - 1]) {
      const int d = m_len / 2;
      const std::complex<float>* z = b[k] ? m_zm : m_zs;
      const std::complex<float> p = z[i % kRing] * std::conj(z[(i - static_cast<std::uint64_t>(d)) % kRing]);
      const double on = b[k] ? m_onM : m_onS;
      if (on > 4.0 * m_noise) moveFilters(m_offHz + kTrackGain * std::arg(p) * m_fc / (2.0 * M_PI * d));
    }
  }
  return q;
}

bool RttyDemodulator::frame() {
  const double s = m_bit;
  if (!m_haveCandidate && !findCandidate()) return false;
  const double tc = m_candidateStart;
  if (static_cast<double>(m_n) < tc + 7.0 * s + 3.0) return false;  // its stop bit is not in yet
  // A stop bit with neither tone in it: the sender keyed off inside the character, or a fade of
  // the mark tone. The bits after it tell (the signal goes on, with the next start bit at least).
  const bool deadStop = m_open && m_levelsPrimed && endedInside(tc + kEndFromBits * s, tc + kEndFromBits * s);
  if (deadStop && static_cast<double>(m_n) < tc + kEndLookBits * s + 3.0) return false;
  const bool ended = deadStop && endedInside(tc + kEndFromBits * s, tc + kEndLookBits * s);

  auto reject = [&]() {
    m_hunt = m_candidate + 1;
    m_haveCandidate = false;
    m_prevValid = false;
    return true;
  };
  // No start bit: a dip in the noise (in a run of text: a start bit noise hit, unless the
  // whole frame is mark).
  const bool due = m_prevValid;
  if (llrAt(tc + 0.5 * s) >= 0.0f && (!due || markFrom(tc))) return reject();

  int count = 0;
  double start = refineStart(tc, &count);
  bool flywheel = false;
  double nominal = 0.0;
  double own = 1.0;
  followRhythm(count, &start, &flywheel, &nominal, &own);
  if (!flywheel && llrAt(start + 0.5 * s) >= 0.0f) return reject();
  int code = 0;
  bool b[7];
  for (int k = 0; k < 7; ++k) b[k] = llrAt(start + (k + 0.5) * s) > 0.0f;
  for (int k = 1; k <= 5; ++k) code |= (b[k] ? 1 : 0) << (k - 1);
  const bool stop = b[6];
  if (m_levelsPrimed) {
    const double fine = fineOffset(start, code);
    code = bestCode(start + fine, code, true, nullptr);
    // In a steady run of text that place is a measure of the start too, surer at the decoding
    // limit than the crossings the rhythm followed: the start and the rhythm's period take a
    // share of it, as far as the start was taken from the rhythm rather than its own crossings
    // (those of a strong signal are sure, and a sender that keeps no rhythm has its own).
    if (flywheel && m_open && !m_rhythm.irregular()) {
      start += (1.0 - own) * kFineStartShare * fine;
      m_rhythm.nudge((1.0 - own) * kFinePeriodShare * fine, s);
    }
    for (int k = 1; k <= 5; ++k) b[k] = (code >> (k - 1)) & 1;
  }
  // A stop bit that is not mark: a false start, unless the character came in the rhythm of the
  // text before it (then noise hit the stop bit, and the character is more likely right).
  if (!stop && !flywheel) return reject();
  // A frame far below the signal's level is what the end of the signal left in the filters.
  if (m_open && faint(start)) return reject();

  if (ended) return reject();

  const bool began = !m_open && m_levelsPrimed && (beganInside(start) || keyedUpOnSpace(start));
  const float q = takeBits(b, start);
  if (flywheel && stop) m_unwrapped += (start - m_prevStart) - nominal;
  m_lastStart = start;
  // The rhythm survives one stop bit hit by noise, not two in a row.
  m_rhythmMisses = stop ? 0 : m_rhythmMisses + 1;
  m_rhythmHeld = flywheel ? m_rhythmHeld + 1 : 0;
  if (!flywheel) {
    // A fresh start: the next is due a period after it, as sure as this one was measured.
    m_rhythm.restart();
  }
  if (stop && count > 2 && q > 7.0f * kBitQuality) learnBit(start);
  m_prevValid = stop || (flywheel && m_rhythmMisses < 2);
  m_prevStart = start;
  // The tag: 1 doubtful, 2 not to print (the frame began before the signal).
  const int tag = began ? 2 : (!m_open && q < 7.0f * kDoubtfulQuality ? 1 : 0);
  m_text.step(code, m_levelsPrimed ? m_alt : -1, m_altMargin, tag);
  takeText();
  m_lastFrameEnd = start + 7.0 * s;
  m_hunt = static_cast<std::uint64_t>(std::ceil(start + 6.5 * s));
  m_haveCandidate = false;
  return true;
}

// The characters the text decided into the ticks' queue.
void RttyDemodulator::takeText() {
  BaudotReader::Out out[BaudotReader::kMaxHeld + 1];
  const int n = m_text.take(out);
  for (int k = 0; k < n; ++k) {
    if (out[k].tag == 2 || m_pendingCount >= kPending) continue;
    m_pending[m_pendingCount] = out[k].c;
    m_pendingDoubtful[m_pendingCount++] = out[k].tag == 1;
  }
}

// Where near `start` the frame fits best [samples from it]: the place, of kFineSteps either side,
// whose most likely code is the most likely of all (a joint choice of the place and the code);
// 0 while the character decision is still bit by bit.
double RttyDemodulator::fineOffset(double start, int hard) {
  double best = 0.0, bestMetric = -1e300;
  for (int j = -kFineSteps; j <= kFineSteps; ++j) {
    const double offset = j * kFineStepBits * m_bit;
    double metric = -1e300;
    bestCode(start + offset, hard, false, &metric);
    if (metric > bestMetric) {
      bestMetric = metric;
      best = offset;
    }
  }
  return best;
}

// The data bits as a whole: a tone that stays on for several bits is one longer tone, its
// filter outputs at the bits' middles add up in phase; and where the sender's phase across a
// gap of the other tone is known (see m_gap), the tone's runs either side of it add up too.
// Each of the 32 codes, between the start bit (space) and the stop bit (mark), is a set of such
// sums; its likelihood is that of each sum (Rician envelope of that tone's level), and the most
// likely code is taken; with it, for the text (see BaudotReader), the likeliest code of the other
// kind (a case shift or not) and how much less likely it was. `learn`: the frame's bits go into
// the turn, the gaps and the references (false while trying places for the frame); `*metric`, if given, is the chosen
// code's log likelihood (-1e300 while the turn is not known, and the bit-by-bit decision `hard` stands).
int RttyDemodulator::bestCode(double start, int hard, bool learn, double* metric) {
  std::complex<double> zm[7], zs[7], raw[2][7];
  // The tones' phase turns by the rest of the frequency error from bit to bit: taken out.
  // (Measured on noise it says nothing: only a measure well above the noise counts.)
  const bool known = m_turnCount >= kTurnCount && std::abs(m_turn) > kTurnFloor * m_turnPower;
  const std::complex<double> turn = known ? std::conj(m_turn) / std::abs(m_turn) : 1.0;
  std::complex<double> rot = 1.0;
  for (int k = 0; k < 7; ++k, rot *= turn) {
    const double t = start + (k + 0.5) * m_bit;
    const double f0 = std::floor(t);
    const auto i = static_cast<std::uint64_t>(f0);
    const double f = t - f0;
    raw[1][k] = (1.0 - f) * std::complex<double>(m_zm[i % kRing]) + f * std::complex<double>(m_zm[(i + 1) % kRing]);
    raw[0][k] = (1.0 - f) * std::complex<double>(m_zs[i % kRing]) + f * std::complex<double>(m_zs[(i + 1) % kRing]);
    zm[k] = raw[1][k] * rot;
    zs[k] = raw[0][k] * rot;
  }
  const double nz = std::max(m_noise, 1e-30);
  double am = std::sqrt(std::max(m_onM - nz, 0.05 * nz));
  double as = std::sqrt(std::max(m_onS - nz, 0.05 * nz));
  if (am < 2.0 * as && as < 2.0 * am) am = as = 0.5 * (am + as);
  // The gaps a tone's phase is known across, and its turn over each.
  bool gapKnown[2][6] = {};
  std::complex<double> gapTurn[2][6];
  for (int t = 0; t < 2; ++t)
    for (int g = 1; g < 6; ++g) {
      gapKnown[t][g] =
          m_gapCount[t][g] >= kGapCount && std::abs(m_gap[t][g]) > kGapFloor * (m_gapPower[t][g] - m_noise);
      gapTurn[t][g] = gapKnown[t][g] ? std::conj(m_gap[t][g]) / std::abs(m_gap[t][g]) : 1.0;
    }
  // Each tone's reference (see m_ref) brought to the frame's start, less sure the longer ago it
  // was made (its phase wanders by kRefWander from bit to bit), and the tone's bits turned by its
  // frequency; where it has foretold the tone's bits well, all of that tone's bits in the frame
  // are one sum, and the reference adds to it.
  bool refUse[2] = {};
  std::complex<double> ref0[2] = {0.0, 0.0};
  std::complex<double> zr[2][7];
  for (int t = 0; t < 2; ++t) {
    for (int k = 0; k < 7; ++k) zr[t][k] = raw[t][k] * std::polar(1.0, -m_refFreq[t] * (k + 0.5) * m_bit);
    if (!m_refSet[t]) continue;
    const double span = start - m_refAt[t];
    const double kappa = std::abs(m_ref[t]);
    if (kappa > 0.0) {
      const double kept = kappa / (1.0 + kappa * kRefWander * kRefWander * std::max(span, 0.0) / m_bit);
      ref0[t] = m_ref[t] * (kept / kappa) * std::polar(1.0, m_refFreq[t] * span);
    }
    // Only a sender whose tone keeps its phase across a gap of the other tone (it switches
    // between two oscillators, or its shift is a whole number of baud) keeps it from character to
    // character: in a run of the same character (an idle diddle) one that turns it looks the same.
    const bool keeps = m_keepCount[t] >= kRefCount && m_keepCorr[t] > kRefFloor * m_keepPower[t];
    refUse[t] = keeps && known && m_refCount[t] >= kRefCount && m_refCorr[t] > kRefFloor * m_refPower[t];
    if (refUse[t])
      for (int g = 1; g < 6; ++g) {
        gapKnown[t][g] = true;
        gapTurn[t][g] = 1.0;
      }
  }
  int best = hard;
  double bestMetric = -1e300;
  double metricOf[32];
  for (int code = 0; code < 32 && known; ++code) {
    bool tone[7];
    tone[0] = false;
    for (int k = 1; k < 7; ++k) tone[k] = k == 6 || ((code >> (k - 1)) & 1);
    double metric = 0.0;
    // Per tone (0 space, 1 mark): the sum being built, its length in bits, the last bit of its
    // last run, and the phase its next run is turned by.
    std::complex<double> sum[2] = {0.0, 0.0};
    double len[2] = {0.0, 0.0};
    int lastEnd[2] = {-1, -1};
    std::complex<double> phase[2] = {1.0, 1.0};
    auto close = [&](int t) {
      if (len[t] <= 0.0) return;
      const double a = t ? am : as;
      metric += lnI0(std::abs(2.0 * a * sum[t] / nz + (refUse[t] ? ref0[t] : 0.0))) - len[t] * a * a / nz;
      sum[t] = 0.0;
      len[t] = 0.0;
      phase[t] = 1.0;
    };
    for (int k0 = 0; k0 < 7;) {
      const int t = tone[k0] ? 1 : 0;
      if (lastEnd[t] >= 0) {
        const int g = k0 - lastEnd[t] - 1;
        if (gapKnown[t][g]) {
          phase[t] *= gapTurn[t][g];
        } else {
          close(t);
        }
      }
      int k1 = k0;
      for (; k1 < 7 && tone[k1] == tone[k0]; ++k1) {
        sum[t] += (refUse[t] ? zr[t][k1] : (t ? zm[k1] : zs[k1])) * phase[t];
        len[t] += 1.0;
      }
      lastEnd[t] = k1 - 1;
      k0 = k1;
    }
    close(0);
    close(1);
    if (code == Baudot::kNul) metric -= kNulPenalty;
    metricOf[code] = metric;
    if (metric > bestMetric) {
      bestMetric = metric;
      best = code;
    }
  }
  if (metric) *metric = bestMetric;
  if (!learn) return best;
  m_alt = -1;
  if (known) {
    // The runner-up of the other kind: the code that turns the case where the choice does not,
    // the likeliest of the others where it does.
    const int turning = m_text.turningShift();
    if (best == turning) {
      double second = -1e300;
      for (int code = 0; code < 32; ++code)
        if (code != turning && metricOf[code] > second) {
          second = metricOf[code];
          m_alt = code;
        }
    } else {
      m_alt = turning;
    }
    m_altMargin = bestMetric - metricOf[m_alt];
    measureGaps(zm, zs, hard);
    followReferences(zr, ref0, best, hard, start, am, as);
  }
  // The turn from bit to bit, measured on the bits of the bit-by-bit decision (the choice above
  // would find a turn in noise too) that follow one of the same tone, the turn taken out above
  // put back; against the power of those bits it is near 1 on a signal and near 0 on noise.
  const std::complex<double> back = std::conj(turn);
  for (int k = 1; k < 7; ++k) {
    const bool m0 = k - 1 == 0 ? false : ((hard >> (k - 2)) & 1), m1 = k == 6 || ((hard >> (k - 1)) & 1);
    if (m0 != m1) continue;
    const std::complex<double>* z = m1 ? zm : zs;
    m_turn += kTurnAlpha * (z[k] * std::conj(z[k - 1]) * back - m_turn);
    m_turnPower += kTurnAlpha * (0.5 * (std::norm(z[k]) + std::norm(z[k - 1])) - m_turnPower);
    ++m_turnCount;
  }
  return best;
}

// A tone's phase across each gap of the other tone in the frame's bit-by-bit decision `hard`,
// from the bits either side of it (`zm`, `zs`: the turn taken out).
void RttyDemodulator::measureGaps(const std::complex<double>* zm, const std::complex<double>* zs, int hard) {
  bool tone[7];
  tone[0] = false;
  for (int k = 1; k < 7; ++k) tone[k] = k == 6 || ((hard >> (k - 1)) & 1);
  int lastEnd[2] = {-1, -1};
  for (int k = 0; k < 7; ++k) {
    const int t = tone[k] ? 1 : 0;
    if (k > 0 && tone[k - 1] == tone[k]) {
      lastEnd[t] = k;
      continue;
    }
    if (lastEnd[t] >= 0) {
      const int g = k - lastEnd[t] - 1;
      const std::complex<double>* z = t ? zm : zs;
      if (g >= 1 && g <= 5) {
        m_gap[t][g] += kGapAlpha * (z[k] * std::conj(z[lastEnd[t]]) - m_gap[t][g]);
        m_gapPower[t][g] += kGapAlpha * (0.5 * (std::norm(z[k]) + std::norm(z[lastEnd[t]])) - m_gapPower[t][g]);
        ++m_gapCount[t][g];
      }
    }
    lastEnd[t] = k;
  }
}

// Each tone's reference after the frame at `start` (`zr`: its bits turned by the reference's
// frequency, `ref0`: the reference brought to the start): how well it foretold the bits of the
// bit-by-bit decision `hard` (the choice would find it in noise too), its frequency from what it
// missed by, and the bits of the chosen `code` added in.
void RttyDemodulator::followReferences(const std::complex<double> zr[2][7], const std::complex<double> ref0[2],
                                       int code, int hard, double start, double am, double as) {
  const double nz = std::max(m_noise, 1e-30);
  for (int t = 0; t < 2; ++t) {
    std::complex<double> chosen = 0.0, plain = 0.0;
    double centre = 0.0, n = 0.0;
    int last = -1;
    for (int k = 0; k < 7; ++k) {
      const bool mc = k == 6 || (k > 0 && ((code >> (k - 1)) & 1));
      const bool mh = k == 6 || (k > 0 && ((hard >> (k - 1)) & 1));
      if ((mc ? 1 : 0) == t) {
        chosen += zr[t][k];
        centre += (k + 0.5) * m_bit;
        n += 1.0;
      }
      if ((mh ? 1 : 0) == t) {
        plain += zr[t][k];
        // Across a gap of the other tone: the phase kept?
        if (last >= 0 && last < k - 1) {
          m_keepCorr[t] += kRefAlpha * ((zr[t][k] * std::conj(zr[t][last])).real() - m_keepCorr[t]);
          m_keepPower[t] += kRefAlpha * (0.5 * (std::norm(zr[t][k]) + std::norm(zr[t][last])) - m_keepPower[t]);
          ++m_keepCount[t];
        }
        last = k;
      }
    }
    const double r = std::abs(ref0[t]);
    if (!m_refSet[t]) {
      m_refFreq[t] = std::arg(m_turn) / m_bit;
    } else if (r > 0.0) {
      m_refCorr[t] += kRefAlpha * ((plain * std::conj(ref0[t])).real() / r - m_refCorr[t]);
      m_refPower[t] += kRefAlpha * (std::abs(plain) - m_refPower[t]);
      ++m_refCount[t];
      const double missed = std::arg(chosen * std::conj(ref0[t]));
      m_refFreq[t] += kRefFreqGain * missed / std::max(start + centre / n - m_refAt[t], m_bit);
    }
    m_ref[t] = ref0[t] + 2.0 * (t ? am : as) / nz * chosen;
    m_refAt[t] = start;
    m_refSet[t] = true;
  }
}

void RttyDemodulator::resetGaps() {
  for (int t = 0; t < 2; ++t) {
    m_ref[t] = 0.0;
    m_refAt[t] = 0.0;
    m_refFreq[t] = 0.0;
    m_refSet[t] = false;
    m_refCorr[t] = m_refPower[t] = 0.0;
    m_refCount[t] = 0;
    m_keepCorr[t] = m_keepPower[t] = 0.0;
    m_keepCount[t] = 0;
  }
  for (int t = 0; t < 2; ++t)
    for (int n = 0; n < 6; ++n) {
      m_gap[t][n] = 0.0;
      m_gapPower[t][n] = 0.0;
      m_gapCount[t][n] = 0;
    }
}

// Mark all through the frame that would start at `t`: steady mark, no character.
bool RttyDemodulator::markFrom(double t) const {
  for (int k = 0; k < 7; ++k)
    if (llrAt(t + (k + 0.5) * m_bit) < 0.0f) return false;
  return true;
}

void RttyDemodulator::searchFrame() {
  for (int i = 0; i < m_fftSize; ++i) {
    const std::complex<float> x =
        m_fftRing[static_cast<std::size_t>((m_fftPos + i) % m_fftSize)] * m_window[static_cast<std::size_t>(i)];
    m_fftIn[2 * i] = x.real();
    m_fftIn[2 * i + 1] = x.imag();
  }
  fftwf_execute(m_plan);
  const auto* out = static_cast<const fftwf_complex*>(m_fftOut);
  const float a = m_frames == 0 ? 1.0f : static_cast<float>(kSearchAlpha);
  for (int k = 0; k < m_fftSize; ++k) {
    const float p = out[k][0] * out[k][0] + out[k][1] * out[k][1];
    m_power[static_cast<std::size_t>(k)] += a * (p - m_power[static_cast<std::size_t>(k)]);
  }
  if (++m_frames < 3) return;
  const double bin = m_fc / m_fftSize;
  auto at = [&](long k) { return m_power[static_cast<std::size_t>(((k % m_fftSize) + m_fftSize) % m_fftSize)]; };
  // Noise: the median over the range both tones can be in.
  const long reach = std::lround((kSpreadHz + kAfcRangeHz) / bin);
  float scratch[2048];
  int n = 0;
  for (long k = -reach; k <= reach && n < 2048; ++k) scratch[n++] = at(k);
  std::nth_element(scratch, scratch + n / 2, scratch + n);
  const double noise = scratch[n / 2];
  if (!(noise > 0.0)) return;
  const long w = std::max(1L, std::lround(0.5 * m_baud / bin));
  auto window = [&](double hz) {
    const long c = std::lround(hz / bin);
    double sum = 0.0;
    for (long k = c - w; k <= c + w; ++k) sum += at(k);
    return sum;
  };
  const long range = static_cast<long>(std::ceil(kAfcRangeHz / bin));
  double bestScore = 0.0, bestOff = 0.0;
  double scores[2048];
  long best = 0;
  for (long j = -range; j <= range; ++j) {
    const double off = j * bin;
    const double m = window(kSpreadHz + off), sp = window(-kSpreadHz + off);
    const double floor = kToneOverNoise * (2 * w + 1) * noise;
    const double score = (m > floor && sp > floor) ? m + sp : 0.0;
    scores[j + range] = score;
    if (score > bestScore) {
      bestScore = score;
      bestOff = off;
      best = j;
    }
  }
  if (bestScore <= 0.0) {
    m_lastFound2 = m_lastFound;
    m_lastFound = 1e9;
    return;
  }
  if (best > -range && best < range) {
    const double l = scores[best - 1 + range], c = scores[best + range], r = scores[best + 1 + range];
    const double den = l - 2.0 * c + r;
    if (l > 0.0 && r > 0.0 && den < 0.0) bestOff += bin * std::clamp(0.5 * (l - r) / den, -0.5, 0.5);
  }
  const bool held = std::abs(bestOff - m_lastFound) <= 1.5 * bin && std::abs(bestOff - m_lastFound2) <= 1.5 * bin;
  m_lastFound2 = m_lastFound;
  m_lastFound = bestOff;
  if (!held || std::abs(bestOff - m_offHz) < 0.1 * m_baud) return;
  // A signal near where the filters are (a weak one the squelch let go for a moment): they move
  // onto it and go on; one further away is a new one, and what they made at the old frequency
  // is gone.
  const bool near = std::abs(bestOff - m_offHz) < 0.3 * m_baud;
  moveFilters(bestOff);
  if (near) return;
  // The filters go over the last seconds again at the new frequency, so a signal found off
  // the carrier copies from its start (its first characters came before the search was sure).
  replay();
}

// The filters and the framer go over the last seconds of input again (after a move of the
// filters or a turn of the tones): what they framed before is dropped (`restarted`).
void RttyDemodulator::replay() {
  resetFramer();
  for (std::size_t k = 0; k < m_rawFill; ++k) {
    filter(m_raw[(m_rawPos + m_raw.size() - m_rawFill + k) % m_raw.size()]);
    while (frame()) {
    }
  }
  m_restarted = true;
  m_nextTick = static_cast<double>(m_n) + m_sps;
  resetOrientation();
}

void RttyDemodulator::resetOrientation() {
  for (int p = 0; p < 2; ++p) {
    m_orientHunt[p] = m_n;
    m_orientLast[p] = -1e9;
  }
  m_orientCount = m_orientHead = 0;
  m_orientScore[0] = m_orientScore[1] = 0;
}

// Which way up the signal is: a plain framer for each way (mark the higher tone, and the
// lower) reads the frames that have a space start bit and a mark stop bit, and scores each
// code by how much likelier text makes it than chance (kTextCodes: NUL and LTRS, of which the
// wrong way up makes many, score nothing), one more when it came a character after the last;
// a frame with a start bit and no stop bit scores kOrientBadStop. Over the last kOrientEvents frames, the other way up
// scoring kOrientMargin more than this one turns the tones over: within a line of text, where
// the wrong way up reads codes no likelier than chance.
void RttyDemodulator::watchOrientation() {
  const double s = m_bit;
  for (int p = 0; p < 2; ++p) {
    const float sign = p == 0 ? 1.0f : -1.0f;  // 0: as the filters are, 1: turned over
    for (;;) {
      const std::uint64_t lo = std::max<std::uint64_t>(m_orientHunt[p], m_n + 2 > kRing ? m_n + 2 - kRing : 1);
      if (static_cast<double>(lo) + 7.0 * s + 2.0 >= static_cast<double>(m_n)) break;
      std::uint64_t i = lo;
      const auto last = static_cast<std::uint64_t>(static_cast<double>(m_n) - 7.0 * s - 2.0);
      for (; i < last; ++i)
        if (sign * m_llr[(i - 1) % kRing] > 0.0f && sign * m_llr[i % kRing] <= 0.0f) break;
      if (i >= last) {
        m_orientHunt[p] = last;
        break;
      }
      const double l0 = sign * m_llr[(i - 1) % kRing], l1 = sign * m_llr[i % kRing];
      const double c = static_cast<double>(i - 1) + l0 / (l0 - l1);
      auto bit = [&](int k) { return sign * llrAt(c + (k + 0.5) * s) > 0.0f; };
      if (bit(0)) {
        m_orientHunt[p] = i + 1;
        continue;
      }
      int code = 0;
      for (int k = 1; k <= 5; ++k) code |= (bit(k) ? 1 : 0) << (k - 1);
      if (!bit(6) || (code != Baudot::kNul && code != Baudot::kLtrs)) {
        const double gap = (c - m_orientLast[p]) / s;
        const double score = !bit(6) ? kOrientBadStop : (gap > 6.8 && gap < 8.6 ? 1.0 : 0.0) + kTextCodes[code];
        if (m_orientCount == kOrientEvents) {
          m_orientScore[m_orientWay[m_orientHead]] -= m_orientEvents[m_orientHead];
          m_orientHead = (m_orientHead + 1) % kOrientEvents;
          --m_orientCount;
        }
        const int at = (m_orientHead + m_orientCount++) % kOrientEvents;
        m_orientEvents[at] = score;
        m_orientWay[at] = p;
        m_orientScore[p] += score;
      }
      if (!bit(6)) {
        m_orientHunt[p] = i + 1;
        continue;
      }
      m_orientLast[p] = c;
      m_orientHunt[p] = static_cast<std::uint64_t>(std::ceil(c + 6.5 * s));
    }
  }
  if (m_open && m_orientCount >= kOrientDecide && m_orientScore[1] > m_orientScore[0] + kOrientMargin) {
    m_reversed = !m_reversed;
    replay();
  }
}

void RttyDemodulator::filter(std::complex<float> x) {
  // Upside down (the other station on the other sideband) the mark is the lower tone.
  const double mark = m_reversed ? -kSpreadHz : kSpreadHz;
  m_phaseM = wrap(m_phaseM + 2.0 * M_PI * (mark + m_offHz) / m_fc);
  m_phaseS = wrap(m_phaseS + 2.0 * M_PI * (-mark + m_offHz) / m_fc);
  const std::complex<float> rm = std::polar(1.0f, static_cast<float>(m_phaseM));
  const std::complex<float> rs = std::polar(1.0f, static_cast<float>(m_phaseS));
  const std::complex<float> xm = x * std::conj(rm), xs = x * std::conj(rs);
  const auto pos = static_cast<std::size_t>(m_inPos);
  m_sumM += std::complex<double>(xm) - std::complex<double>(m_inM[pos]);
  m_sumS += std::complex<double>(xs) - std::complex<double>(m_inS[pos]);
  m_inM[pos] = xm;
  m_inS[pos] = xs;
  m_inPos = (m_inPos + 1) % m_len;
  const std::size_t i = static_cast<std::size_t>(m_n % kRing);
  m_zm[i] = std::complex<float>(m_sumM / static_cast<double>(m_len));
  m_zs[i] = std::complex<float>(m_sumS / static_cast<double>(m_len));
  m_llr[i] = static_cast<float>(llr(std::abs(m_zm[i]), std::abs(m_zs[i])));
  m_audM[i] = (m_zm[i] * rm).real();
  m_audS[i] = (m_zs[i] * rs).real();
  ++m_n;
}

bool RttyDemodulator::step(std::complex<float> x, DemodSymbol* s) {
  m_raw[m_rawPos] = x;
  m_rawPos = (m_rawPos + 1) % m_raw.size();
  m_rawFill = std::min(m_rawFill + 1, m_raw.size());
  filter(x);

  if (m_afc && !m_open) {
    m_fftRing[static_cast<std::size_t>(m_fftPos)] = x;
    m_fftPos = (m_fftPos + 1) % m_fftSize;
    m_fftFill = std::min(m_fftFill + 1, m_fftSize);
    if (++m_sinceFrame >= m_hop && m_fftFill == m_fftSize) {
      m_sinceFrame = 0;
      searchFrame();
    }
  }

  while (frame()) {
  }
  watchOrientation();

  if (static_cast<double>(m_n) < m_nextTick) return false;
  m_nextTick += m_sps;
  const std::uint64_t now = m_n - 1;
  // A doubt about the case still open when the text stops (steady mark, or no frame where the
  // next was due): decided with what there is.
  if (m_text.holding() && static_cast<double>(m_n) > m_lastFrameEnd + (m_haveCandidate ? 9.0 : 2.0) * m_bit) {
    m_text.flush();
    takeText();
  }
  // A tick's quality: that of the next framed bit not yet counted (a character's bits come
  // all at once, at its stop bit); between characters, in steady mark, that of the moment; in
  // a character still being framed, the last one again.
  float q = m_lastQuality;
  if (m_qualityCount > 0) {
    q = m_qualities[m_qualityHead];
    m_qualityHead = (m_qualityHead + 1) % kQualityQueue;
    --m_qualityCount;
  } else if (!m_haveCandidate) {
    q = qualityAt(now);
    if (m_llr[now % kRing] > 0.0f) updateLevels(true, now);  // the mark tone's level
  }
  m_lastQuality = q;
  m_fastQ += kFastAlpha * (q - m_fastQ);
  m_slowQ += kSlowAlpha * (q - m_slowQ);
  // A signal gone for kOrientHoldTicks: the next is taken the right way up until it shows
  // otherwise (a squelch closing for a moment in a fade keeps the way it was).
  if (!m_open && m_reversed && ++m_closedTicks > kOrientHoldTicks) {
    m_reversed = false;
    resetOrientation();
  }
  if (m_settle < kSettleTicks) {
    ++m_settle;
  } else if (!m_open && (m_fastQ > kFastOpen || m_slowQ > kSlowOpen)) {
    m_open = true;
    m_level = std::max(m_onM, m_onS);
    m_endTicks = 0;
  } else if (m_open) {
    // The stronger tone's mean power since the last tick.
    double power = 0.0;
    const std::uint64_t span = std::min<std::uint64_t>(now + 1, static_cast<std::uint64_t>(m_len));
    for (std::uint64_t i = now + 1 - span; i <= now; ++i)
      power += std::max(std::norm(m_zm[i % kRing]), std::norm(m_zs[i % kRing])) / static_cast<double>(span);
    const double level = std::max(m_onM, m_onS);
    if (level > 0.5 * m_level) m_level += (level - m_level) / 32.0;
    m_endTicks = power < kEndRatio * m_level ? m_endTicks + 1 : 0;
    if ((m_fastQ < kFastClose && m_slowQ < kSlowClose) || m_endTicks >= kEndTicks) {
      m_text.flush();
      takeText();
      m_open = false;
      m_fastQ = m_slowQ = 0.0f;
      resetSearch();  // the spectrum still holds the signal that has just gone
      m_closedTicks = 0;
    }
  }
  s->quality = q;
  s->power = std::max(std::norm(m_zm[now % kRing]), std::norm(m_zs[now % kRing]));
  const float scale = m_levelsPrimed ? static_cast<float>(1.0 / std::sqrt(std::max({m_onM, m_onS, 1e-30}))) : 0.0f;
  s->phasor = {m_audM[now % kRing] * scale, m_audS[now % kRing] * scale};
  s->line = LinePattern::Other;
  s->bit = -1;
  s->bitAge = 0;
  s->character = -1;
  s->doubtful = false;
  s->restarted = m_restarted;
  m_restarted = false;
  if (m_pendingCount > 0) {
    s->character = m_pending[0];
    s->doubtful = m_pendingDoubtful[0];
    for (int k = 1; k < m_pendingCount; ++k) {
      m_pending[k - 1] = m_pending[k];
      m_pendingDoubtful[k - 1] = m_pendingDoubtful[k];
    }
    --m_pendingCount;
  }
  return true;
}

}  // namespace dsp
