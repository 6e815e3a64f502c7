// RTTY's demodulator: two tone filters, the optimal decision under selective fading, character
// framing, Baudot text, its own squelch and AFC search.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/demodulator.h"
#include "dsp/rtty/rtty_code.h"
#include "dsp/rtty/rtty_rhythm.h"

struct fftwf_plan_s;

namespace dsp {

struct RxPlan;

/// The receive chain's design for RTTY (called by RxPlan::make): the channel rate of the PSK
/// modes (about 16 samples per bit), a decimator and band-pass wide enough for both tones and
/// the AFC's ±100 Hz, no matched filter or equaliser (the tone filters are the matched filters).
RxPlan rttyPlan(double sampleRateHz, double baud, int bpfIndex);

/// From the band-passed baseband (carrier = centre between the tones) to characters.
///
/// Detection: each tone is mixed to 0 Hz and summed over one bit (the matched filter of a keyed
/// tone). While the tones are within 6 dB of each other the decision compares their envelopes;
/// beyond that it is the likelihood ratio of mark against space for Rician envelopes with each
/// tone's own amplitude and the noise, estimated from the decisions (decision-directed "ATC"):
/// with one tone faded it compares the other against half its own level. The character's data
/// bits are then decided together: a tone held over several bits is one longer tone, so the
/// filter outputs at the middles of a run of bits add up in phase (after the tones' turn from bit
/// to bit, the rest of the frequency error, is taken out), and of the 32 codes between the start
/// and the stop bit the one whose runs are the most likely is taken, about 1 dB better than bit
/// by bit at the decoding limit. A tone's runs either side of a gap of the other tone add up
/// as well where the sender's phase across such a gap is known (learnt from the decisions: none
/// for a sender switching between two oscillators, a fixed turn for one that keeps its phase),
/// so a lone bit between two of the other tone is told by the whole frame, not by its runs
/// alone. A sender switching between two free-running oscillators keeps each tone's phase for
/// the whole over: each tone's decided bits make a phase reference (a sum, followed in phase and
/// frequency from character to character), and where it has foretold the tone's bits (and the
/// tone keeps its phase across gaps of the other), the frame's bits of that tone are taken
/// against it as well. Until the turn is known (a new signal, a signal far off the filters) the
/// bit-by-bit decision stands.
///
/// Framing: a character starts where the decision crosses from mark to space; the start bit must
/// be space at its middle; the crossings of the data bits refine the timing; in a run of text the
/// characters' own rhythm (7.5 bits, or 7 or 8 from senders with other stop bits) holds the
/// timing as a second-order flywheel that learns the sender's clock. A stop bit that is not mark
/// outside that rhythm means a false start (a lost start bit, a noise burst): the framer goes
/// back and looks for the next start after the false one, in the samples it already has, so it
/// falls back into step within a character or two.
///
/// Squelch: the mean of a per-bit quality (1 on a clean signal, 0 on noise: see qualityAt()),
/// fast and slow, with their own thresholds, and the end of a strong signal from its power; the
/// receiver holds characters long enough that the close at the end of a signal takes back what
/// the noise after it made.
///
/// AFC: with AFC on and the squelch closed, the averaged spectrum of the channel is searched for
/// two tones 170 Hz apart within ±100 Hz; a find held over three frames moves the tone filters,
/// which go over the last two seconds again. While decoding, the phase of the tone that is on
/// tracks the frequency.
///
/// The symbols it gives are ticks of its own clock, one per bit time; a tick carries the
/// characters framed since the last, the squelch's view and a point of the tuning display: the
/// mark filter's output across, the space filter's up (a clean signal draws a cross, one bar
/// per tone; a mistuned or faded tone a short bar).
class RttyDemodulator : public Demodulator {
 public:
  explicit RttyDemodulator(const RxPlan& plan);
  ~RttyDemodulator() override;
  RttyDemodulator(const RttyDemodulator&) = delete;
  RttyDemodulator& operator=(const RttyDemodulator&) = delete;

  static constexpr double kShiftHz = 170.0;
  static constexpr double kAfcRangeHz = 100.0;

  void reset() override;
  bool step(std::complex<float> x, DemodSymbol* s) override;
  /// No constellation: the receiver's squaring search does not apply (this one searches itself).
  int order() const override { return 0; }
  void setEqualiser(const std::vector<float>&) override {}
  double rotation() const override;
  void shiftRotation(double rad) override;
  void setRotation(double rad) override;
  std::complex<float> referencePhasor() const override { return {1.0f, 0.0f}; }
  double timing() const override;
  double unwrappedTiming() const override { return m_unwrapped; }
  double samplesPerSymbol() const override { return m_sps; }
  bool framesText() const override { return true; }
  bool squelchOpen() const override { return m_open; }
  void setAfc(bool on) override { m_afc = on; }
  double toneSpreadHz() const override { return kShiftHz / 2.0; }

  void setUnshiftOnSpace(bool on) { m_text.setUnshiftOnSpace(on); }
  /// The signal is upside down (mark the lower tone): found by itself, back to upright when
  /// the squelch has been closed for 3 seconds.
  bool reversed() const { return m_reversed; }
  /// Offset of the signal's centre from the carrier that the tone filters are on [Hz].
  double offsetHz() const { return m_offHz; }

 private:
  static constexpr int kRing = 1024;  // samples of history: over 50 bits at 16 per bit
  double m_fc, m_baud, m_sps;
  int m_len;  // tone filter length [samples]
  bool m_afc = false;
  double m_offHz = 0.0;

  // Tone filters.
  double m_phaseM = 0.0, m_phaseS = 0.0;
  std::vector<std::complex<float>> m_inM, m_inS;  // the last m_len mixed samples
  std::complex<double> m_sumM, m_sumS;
  int m_inPos = 0;

  // History, by absolute sample index.
  std::uint64_t m_n = 0;  // samples taken
  std::complex<float> m_zm[kRing], m_zs[kRing];
  float m_llr[kRing];
  float m_audM[kRing], m_audS[kRing];  // the filters' outputs as audio (display)

  // Tone levels and noise (powers of the filter outputs).
  double m_onM = 0.0, m_onS = 0.0, m_noise = 0.0;
  bool m_levelsPrimed = false;
  // The tones' phase from one bit to the next (the frequency error), the power of the bits it
  // was measured on, and on how many pairs of them.
  std::complex<double> m_turn;
  double m_turnPower = 0.0;
  int m_turnCount = 0;
  // A tone's phase from the last bit of one run to the first of its next, across n bits of the
  // other tone (the turn taken out): the sender's own (none for a sender switching between two
  // oscillators; 2 pi times the shift over the baud rate, the other way for the other tone, and
  // what its shaping adds, for one keeping its phase), for each tone (0 space, 1 mark) and n = 1
  // to 5, with the bits' power and the number of measurements.
  std::complex<double> m_gap[2][6];
  double m_gapPower[2][6] = {};
  int m_gapCount[2][6] = {};
  // Each tone's own phase reference, carried from character to character (a sender switching
  // between two free-running oscillators keeps each tone's phase for the whole over): the sum of
  // the tone's decided bits so far, scaled as the likelihood's argument (2 times its amplitude
  // over the noise, so its length is how sure its phase is), at sample m_refAt, turning by
  // m_refFreq [rad per sample]; and how well it foretold the next character's bits of that
  // tone, on how many (0 space, 1 mark).
  std::complex<double> m_ref[2];
  double m_refAt[2] = {};
  double m_refFreq[2] = {};
  bool m_refSet[2] = {};
  double m_refCorr[2] = {}, m_refPower[2] = {};
  int m_refCount[2] = {};
  // ...and whether a tone keeps its phase across a gap of the other tone in a character at all
  // (a sender switching between two oscillators, or one whose shift is a whole number of baud):
  // one that turns it can look as if it kept it from character to character in a run of the
  // same character (an idle diddle).
  double m_keepCorr[2] = {}, m_keepPower[2] = {};
  int m_keepCount[2] = {};
  void followReferences(const std::complex<double> zr[2][7], const std::complex<double> ref0[2], int code, int hard,
                        double start, double am, double as);
  void resetGaps();
  void measureGaps(const std::complex<double>* zm, const std::complex<double>* zs, int hard);

  // Framer.
  std::uint64_t m_hunt = 1;  // next sample to look at for a start crossing
  bool m_haveCandidate = false;
  bool m_restarted = false;       // a replay since the last tick
  std::uint64_t m_candidate = 0;  // first sample at or below 0 of a possible start
  double m_candidateStart = 0.0;  // ...and where the crossing lies [samples]
  bool m_prevValid = false;       // in a run of text: the next start is due 7.5 bits after m_prevStart
  int m_rhythmMisses = 0;
  int m_rhythmHeld = 0;  // characters in a row that came in the rhythm
  // The sender's bit [samples]: its clock may run a percent or so off ours; learnt from where
  // the crossings between data bits fall.
  double m_bit = 0.0;
  double m_bitVar = 0.0;  // ...and how well it is known [samples squared]
  // Start to start in a run of text: 7 to 8 of its bits (stop bits of 1 to 2 bits and anything
  // between), learnt from the starts.
  RttyRhythm m_rhythm;
  double m_prevStart = 0.0;  // crossing of the last good character's start bit [samples]
  double m_lastStart = 0.0;
  double m_unwrapped = 0.0;
  BaudotReader m_text;
  // The last character decision's runner-up of the other kind (see BaudotReader::step): -1
  // while the decision is bit by bit.
  int m_alt = -1;
  double m_altMargin = 0.0;
  double m_lastFrameEnd = 0.0;  // where the last frame taken ended [samples]
  void takeText();
  static constexpr int kPending = 32;  // characters framed, for the next ticks (a replay makes several)
  int m_pending[kPending];
  bool m_pendingDoubtful[kPending];
  int m_pendingCount = 0;
  static constexpr int kQualityQueue = 16;
  float m_qualities[kQualityQueue];  // framed bits' quality, for the ticks
  int m_qualityHead = 0, m_qualityCount = 0;
  float m_lastQuality = 0.0f;

  // Ticks, squelch.
  double m_nextTick = 0.0;
  float m_fastQ = 0.0f, m_slowQ = 0.0f;
  bool m_open = false;
  double m_level = 0.0;  // the signal's level while open
  int m_endTicks = 0;
  int m_settle = 0;

  // AFC search: spectrum of the channel signal.
  int m_fftSize = 256;
  float* m_fftIn = nullptr;
  void* m_fftOut = nullptr;
  fftwf_plan_s* m_plan = nullptr;
  std::vector<std::complex<float>> m_fftRing;
  std::vector<float> m_window, m_power;
  int m_fftPos = 0, m_fftFill = 0, m_hop = 0, m_sinceFrame = 0;
  int m_frames = 0;
  double m_lastFound = 1e9, m_lastFound2 = 1e9;
  double m_movedHz = 0.0;  // carrier moves since the spectrum average began

  // Which way up: the tones turned over, and the two plain framers that tell (see
  // watchOrientation()): where each hunts, its last frame, the last frames' scores and which
  // way each was read, and the sums for each way.
  bool m_reversed = false;
  int m_closedTicks = 0;  // ticks since the squelch closed on a signal upside down
  static constexpr int kOrientEvents = 96;
  std::uint64_t m_orientHunt[2] = {};
  double m_orientLast[2] = {};
  double m_orientEvents[kOrientEvents] = {};
  int m_orientWay[kOrientEvents] = {};
  int m_orientCount = 0, m_orientHead = 0;
  double m_orientScore[2] = {};

  std::vector<std::complex<float>> m_raw;  // the last seconds of input, for a replay
  std::size_t m_rawPos = 0, m_rawFill = 0;

  void filter(std::complex<float> x);
  void moveFilters(double offHz);
  double llr(double em, double es) const;
  float llrAt(double t) const;
  bool markFrom(double t) const;
  int bestCode(double start, int hard, bool learn, double* metric);
  double fineOffset(double start, int hard);
  float qualityAt(std::uint64_t i) const;
  void updateLevels(bool mark, std::uint64_t i);
  bool frame();
  bool findCandidate();
  double refineStart(double tc, int* count) const;
  void followRhythm(int count, double* start, bool* flywheel, double* nominal, double* own);
  double alignment(double start) const;
  void learnBit(double start);
  void newSender();
  bool faint(double start) const;
  bool endedInside(double from, double to) const;
  bool beganInside(double start) const;
  bool keyedUpOnSpace(double start) const;
  float takeBits(const bool b[7], double start);
  void searchFrame();
  void replay();
  void watchOrientation();
  void resetOrientation();
  void resetSearch();
  void resetFramer();
};

}  // namespace dsp
