// One signal's receiver: mixer, decimator, filters, the mode's demodulator, AFC, squelch, text.
//
// Internal rate. The modem runs at 8000 Hz. It holds every standard PSK speed at a whole number
// of samples per symbol (256 at 31.25 Bd) and the whole 3 kHz passband of an SSB receiver with
// room to spare; at 12000 Hz the same chain decodes the same (see bench/dsp) at 1.5 times the
// cost, because everything ahead of the decimator runs per input sample.
#include "dsp/channel_receiver.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "dsp/blocks/carrier.h"
#include "dsp/rx/channel_replay.h"
#include "dsp/rx/clock_fit.h"
#include "dsp/demodulator.h"
#include "dsp/blocks/fft_power.h"
#include "dsp/blocks/fir_filter.h"
#include "dsp/blocks/nco.h"
#include "dsp/rx/held_text.h"
#include "dsp/rx/hump_search.h"
#include "dsp/rx/line_acquisition.h"
#include "dsp/modes.h"
#include "dsp/rx/psk_squelch.h"
#include "dsp/rx_plan.h"
#include "dsp/rx/signal_start.h"
#include "dsp/rx/snr_meter.h"
#include "dsp/rx/symbol_history.h"
#include "dsp/text_decoder.h"

namespace dsp {
namespace {
constexpr double kMinBaud = 10.0;
constexpr double kMaxBaud = 300.0;
constexpr std::size_t kSymbolHistory = 64;
constexpr std::size_t kWaveHistory = 512;
constexpr double kFramesPerSecond = 16.0;  // the band spectrum's frames a second (RxFrontEnd)

// Characters wait kHoldSymbols before they print, so that the close at the end of a signal can
// take back what the detector made of its last edge.
constexpr std::uint64_t kHoldSymbols = 4;
// Characters decoded while the squelch is still closed wait kLookbackSymbols: when it opens, the
// ones that made it open print too (a weak signal's first words are not lost to the squelch)...
constexpr std::uint64_t kLookbackSymbols = 32;
// Silence after a BPSK signal (kHoldSymbols in a row under PskSquelch::silence(): a transmitter
// stopped short; a fade keeps the noise in it) ends the signal: the squelch closes, and the next
// signal opens afresh. A held character ending on a symbol already under kTailRatio of the level,
// with that silence after it, was finished by the filters' tail: it does not print.
constexpr float kTailRatio = 0.3f;
// Characters begun before the signal do not print when the squelch opens (see SignalStart).
// Symbols after a reset before the decisions count (the symbol timing is still finding its way).
constexpr unsigned kSettleSymbols = 8;
// After an AFC jump the receiver goes back over at least this much of the channel signal at the new
// frequency, so the preamble and first characters of a signal found off the carrier decode: the
// search holds a line over three estimates of a second each before it moves, and near the
// decoding limit it finds the signal 2 to 4 s after it began (with 1.5 s, 14 % of BPSK31 overs
// 15 Hz off at -12 dB lost the first line's start, 26 of 30 at -13 dB).
// When the squelch opens on an uncoded mode's signal (BPSK), the receiver goes back to the
// signal's start as well, kOpenLeadSymbols before it (the demodulator gives its symbols out
// that much late and more), so its first words are decoded as the rest: with the demodulator
// knowing the noise on the signal (measured on the signal's own symbols) from the start,
// instead of from the noise before it. The squelch opens up to 3 s after the start there.
constexpr double kReplaySymbols = 160.0;
constexpr double kOpenLeadSymbols = 32.0;
// A BPSK31 signal 15 Hz off at -13 dB, though, the search finds 3 to 10 s after it began (of 30
// overs, 3 after more than 6 s: they lost the whole first line): after an AFC jump the receiver
// goes back this far (as far as a coded mode goes back anyway, see Demodulator::lookBackSymbols).
constexpr double kJumpReplaySymbols = 320.0;
// A smaller jump finds a signal the demodulator was already decoding (the squelch closed in a
// fade or a weak stretch): the replay goes back no further than the last character printed, or
// it would print again what printed already (one over in 100 at -13 dB doubled 20 characters).
constexpr double kSmallJumpHz = 6.0;
// Near the decoding limit the squelch opens on a weak BPSK31 signal up to 3 s after its preamble
// (of 100 overs at -13 dB, 9 lost the call that opens them): the look-back looks that far for it,
// as far as a replay from there can reach (kReplaySymbols less the lead).
constexpr double kPreambleSearchSeconds = 4.0;
// A mode that frames its own characters (RTTY, one symbol a bit): held about two characters,
// more than its squelch takes to close after a signal ends; looked back as far as it takes to
// open near the decoding limit (its doubtful characters, noise-like, are left out of that).
constexpr std::uint64_t kFramedHoldSymbols = 16;
constexpr std::uint64_t kFramedLookbackSymbols = 120;
// ...and when its squelch closes on a strong signal's end (eight symbols after it, about as soon
// as the noise after it could make a character), those decoded this long before still print.
constexpr std::uint64_t kFramedEndSymbols = 4;

// AFC.
constexpr double kAfcTransfer = 0.05;  // share of the detector's rotation moved to the mixer per symbol
// The share moved per symbol for a coded mode (QPSK), whose demodulator follows the signal's
// rotation by itself: every move reaches it as a small step in phase, and pulling a signal found
// 15 Hz off onto the carrier at kAfcTransfer cost it a few characters in a row near the decoding
// limit (of 90 overs at -13 dB, 28 lost three of the first line's characters in a row, now 6;
// 24 overs of 2500 characters 20 Hz off: CER 1.37 -> 1.06 %).
constexpr double kCodedAfcTransfer = 0.01;
}  // namespace

struct ChannelReceiver::Impl {
  Impl(double fs, const FftPower& bandSpectrum) : sampleRateHz(fs), spectrum(bandSpectrum), mixer(fs, 1000.0) {
    configure();
  }

  double sampleRateHz;
  RxListener* listener = nullptr;
  Mode mode = modeAt(0)->mode;  // the first of the mode list
  double baud = 31.25;
  double carrierHz = 1000.0;
  bool afcOn = false;
  int bpfIndex = 1;
  double afcLimitHz = 0.0;  // > 0: the AFC's capture range at most this either side [Hz]

  const FftPower& spectrum;                 // the band's, after the notches
  Nco mixer;                                // to baseband at the carrier
  std::unique_ptr<FirDecimator> decimator;  // ...and to the channel rate
  std::uint64_t sampleCount = 0;            // band samples taken
  std::complex<float> mixed[kChunk];
  std::complex<float> baseband[kChunk];
  RxPlan plan;
  std::unique_ptr<FirFilter> bpf;
  std::unique_ptr<Demodulator> demod;     // the mode's: symbol timing, detection, decoding
  LineAcquisition line{spectrum.bins()};  // the AFC's line search and its rules
  std::unique_ptr<TextDecoder> text;      // the mode's text code (none where the demodulator frames text)

  // Squelch and lock.
  PskSquelch pskSquelch;  // the squelch's averages and the fade rules (a mode without its own squelch)
  std::uint64_t wordBegun = 0;
  std::uint64_t signalStart = 0;  // first symbol of the signal the squelch last opened on
  unsigned symbolsSinceReset = 0;
  HeldText held;          // characters waiting to print (see kHoldSymbols)
  SymbolHistory history;  // the last symbols, for the look-back, the fade rules and the replay
  ChannelReplay channel;  // the last channel samples, for the look-back
  bool replaying = false;
  std::uint64_t replayFirstSymbol = 0;  // the first symbol a replay decoded
  bool openReplayDue = false;           // replayOpen() after this sample
  std::uint64_t channelCount = 0;       // channel samples taken
  std::uint64_t demodAt = 0;            // ...of which the demodulator is at this one (live or replayed)
  bool replayHeard = false;             // ...after the squelch opened on what it holds
  std::uint64_t symbolCount = 0;
  bool open = false;
  std::uint64_t lastPrintSample = 0;  // input sample at which a character last printed...
  bool printedSinceReset = false;     // ...if one has since the last reset
  bool lookBackDue = false;
  bool squelchOn = true;
  bool coded = false;          // the mode's bits come out of a decoder, some symbols late
  std::uint64_t bitDelay = 0;  // ...this many [symbols]
  HumpSearch hump;             // QPSK: which multiple of baud/4 off the signal is

  // S/N from the spectrum.
  SnrMeter snr{spectrum.bins(), spectrum.binHz(), kFramesPerSecond, sampleRateHz};
  double wanderHz = -1.0;  // >= 0: the meter keeps its averages near the carrier (keepNearCarrier)
  double noiseFloorBin = 0.0;
  double snrDb = 0.0;

  ClockFit clock;  // the timing report while the squelch is open

  // A jump of the carrier (the AFC found a signal off it) reaches the mixer only at the next
  // chunk, and the channel signal the decimator's delay (some 10 ms) after that: the channel
  // samples still to come at the old frequency are moved here, in the channel, and all after them
  // keep the phase the move left them at, so that they go on from the moved ring without a step
  // in frequency or phase (the demodulator's carrier loop would take a second to come back from
  // one, the squelch closing meanwhile: with AFC on, 12 of 30 overs of another program's QPSK31
  // found 15 Hz off lost words of their first line at -6 dB, AFC off none).
  std::complex<double> bridge{1.0, 0.0};      // the channel samples' phase against the ring's
  std::complex<double> bridgeStep{1.0, 0.0};  // ...turning this much a sample until the mixer moves
  bool bridged = false;                       // bridge is not 1
  bool bridging = false;                      // ...and still turning
  unsigned bridgeLeft = 0;                    // ...for this many channel samples more (0: until the next chunk)

  // Display.
  std::complex<float> symbolRing[kSymbolHistory];
  std::size_t symbolPos = 0;
  float waveRing[kWaveHistory];
  std::size_t wavePos = 0;
  std::complex<float> referencePhasor{1.0f, 0.0f};  // carrier phase of the signal, per symbol
  float afcErrorHz = 0.0f;

  void configure() {
    plan = modeInfo(mode).makePlan(sampleRateHz, baud, bpfIndex);
    if (afcLimitHz > 0.0) plan.afcRangeHz = std::min(plan.afcRangeHz, afcLimitHz);
    decimator = std::make_unique<FirDecimator>(sampleRateHz, plan.decimation, plan.decimatorCutoffHz,
                                               plan.decimatorTransitionHz, 70.0);
    bpf = std::make_unique<FirFilter>(plan.bpfTaps);
    demod = modeInfo(mode).makeDemodulator(plan);
    text = modeInfo(mode).makeTextDecoder();
    demod->setAfc(afcOn);
    // The search squares the signal: BPSK shows its line all the time, QPSK on the reversals of
    // its preamble and idle (its fourth power would show one on text too, but far too weak to
    // find near the decoding limit).
    line.configure(plan.channelRateHz, plan.afcRangeHz, baud);
    const double replaySymbols = std::max(kJumpReplaySymbols, demod->lookBackSymbols());
    channel.configure(static_cast<std::size_t>(std::ceil(replaySymbols * plan.channelRateHz / baud)) + 1);
    hump.configure(baud, spectrum.binHz(), kFramesPerSecond);
    keepSnrNear();
    resetDemod();
  }

  // The S/N meter's averages around the carrier (see keepNearCarrier), as far as the QPSK hump
  // reads its short average too: the AFC's range and the hump's reach (HumpSearch).
  void keepSnrNear() {
    if (wanderHz < 0.0) return;
    const double humpHz = demod->humpSearch() ? plan.afcRangeHz + 1.5 * baud + 2.0 * spectrum.binHz() : 0.0;
    snr.keepNear(wanderHz, humpHz);
  }

  void configureBpf() {
    const RxPlan p = modeInfo(mode).makePlan(sampleRateHz, baud, bpfIndex);
    plan.bpfIndex = p.bpfIndex;
    plan.bpfWidthHz = p.bpfWidthHz;
    plan.bpfTaps = p.bpfTaps;
    plan.equaliserTaps = p.equaliserTaps;
    bpf = std::make_unique<FirFilter>(plan.bpfTaps);
    demod->setEqualiser(plan.equaliserTaps);
    symbolsSinceReset = 0;
  }

  void resetDemod() {
    decimator->reset();
    bpf->reset();
    demod->reset();
    line.reset();
    resetText();
    symbolsSinceReset = 0;
    pskSquelch.reset();
    setOpen(false);
    hump.reset();
    printedSinceReset = false;
    lookBackDue = false;
    openReplayDue = false;
    replayFirstSymbol = 0;
    channel.clear();
    held.clear();
    history.clear();
    for (auto& s : symbolRing) s = {0.0f, 0.0f};
    for (auto& w : waveRing) w = 0.0f;
    afcErrorHz = 0.0f;
    bridge = bridgeStep = {1.0, 0.0};
    bridged = bridging = false;
    bridgeLeft = 0;
  }

  void resetText() {
    if (text) text->reset();
  }

  void setOpen(bool o) {
    if (!o && open) {
      resetText();  // a word cut off by the close must not print later
      held.clear();
      pskSquelch.closed();
    }
    if (o && !open) {
      pskSquelch.opened();
      clock.start(baud);
    }
    open = o;
  }

  void setCarrier(double hz) { carrierHz = clampCarrier(hz, sampleRateHz); }

  void moveCarrier(double deltaHz) {
    const double before = carrierHz;
    setCarrier(carrierHz + deltaHz);
    // What the clamp refused stays with the detector.
    const double moved = carrierHz - before;
    demod->shiftRotation(2.0 * M_PI * moved / baud);
  }

  void takeAudio(const float* audio, std::size_t n, bool chunkStart) {
    sampleCount += n;
    if (chunkStart) {
      mixer.setFrequency(carrierHz);
      // The decimator gives out what it took before the mixer moved for its delay more.
      if (bridging && bridgeLeft == 0)
        bridgeLeft =
            std::max(1u, static_cast<unsigned>(std::lround(0.5 * static_cast<double>(decimator->taps().size() - 1) /
                                                           static_cast<double>(plan.decimation))));
    }
    mixer.mixDown(audio, mixed, n);
    const std::size_t m = decimator->process(mixed, baseband, n);
    for (std::size_t i = 0; i < m; ++i) channelStep(baseband[i]);
  }

  void channelStep(std::complex<float> x) {
    if (bridged) {
      x *= std::complex<float>(bridge);
      if (bridging) {
        bridge *= bridgeStep;
        if (bridgeLeft > 0 && --bridgeLeft == 0) bridging = false;
      }
    }
    channel.push(x);
    ++channelCount;
    if (demod->lineSearch() && line.step(x)) searchStep();
    demodAt = channelCount;
    demodStep(x);
    if (openReplayDue) {
      openReplayDue = false;
      replayOpen();
    }
    if (lookBackDue) {
      // The squelch opened on a signal the demodulator took a while to pull in to: go over
      // what it missed again, at the frequency found. The carrier stays (the AFC follows as
      // usual): moved at once, it would reach the channel signal only at the next block, and
      // the jump in phase between would cost a coherent demodulator a second of copy.
      lookBackDue = false;
      replay(0.0, demod->rotation(), true);
    }
  }

  // Goes over the recent channel signal again as if the carrier had been `deltaHz` higher (the
  // demodulator starting from `rotationRad`). `heard`: the squelch has just opened on it. Near
  // the decoding limit the squelch's averages, started afresh, may not open again within the
  // replay; the characters it decoded wait to the end, and if the replay holds the signal's
  // preamble the squelch opens there and they print from it.
  void replay(double deltaHz, double rotationRad = 0.0, bool heard = false) {
    replayLast(channel.fill(), deltaHz, rotationRad, heard);
  }

  // The squelch has just opened on an uncoded mode's signal (see kReplaySymbols): back to
  // the signal's start, the demodulator told the noise share across the decided phase on it.
  void replayOpen() {
    const std::uint64_t first = SymbolHistory::oldest(signalStart, symbolCount);
    const double lead = kOpenLeadSymbols * plan.channelRateHz / baud;
    const std::uint64_t from = history.channelSample(first);
    const std::size_t n = std::min<std::size_t>(
        channel.fill(),
        static_cast<std::size_t>(channelCount - std::min(from, channelCount) + static_cast<std::uint64_t>(lead)));
    // The share of the signal's symbols' power across their phase: the detector's scale is still
    // the noise's before the signal, so over the power in the same terms.
    double across = 0.0, norm = 0.0;
    for (std::uint64_t k = first; k <= symbolCount; ++k) {
      across += history.across(k);
      norm += history.norm(k);
    }
    const float share = norm > 0.0 ? static_cast<float>(across / norm) : 1.0f;
    const double rotation = demod->rotation();
    replayLast(n, 0.0, rotation, true, share);
  }

  // Goes over the last `n` channel samples again (see replay()); `noiseShare` >= 0: the
  // demodulator starts knowing that much noise on the signal (Demodulator::restart).
  void replayLast(std::size_t n, double deltaHz, double rotationRad, bool heard, float noiseShareHint = -1.0f) {
    bpf->reset();
    if (noiseShareHint >= 0.0f) demod->restart(noiseShareHint);
    else demod->reset();
    if (rotationRad != 0.0) demod->setRotation(rotationRad);
    resetText();
    symbolsSinceReset = 0;
    setOpen(false);
    pskSquelch.restartAverages();
    held.clear();
    channel.shift(n, deltaHz, plan.channelRateHz);
    replaying = true;
    replayHeard = heard;
    const std::uint64_t firstSymbol = symbolCount + 1;
    replayFirstSymbol = firstSymbol;
    for (std::size_t i = 0; i < n; ++i) {
      demodAt = channelCount - n + i + 1;
      demodStep(channel.last(n, i));
    }
    demodAt = channelCount;
    replaying = false;
    replayHeard = false;
    if (heard && !open && symbolCount >= firstSymbol) {
      // An uncoded mode's squelch opened on what it made of the signal as it came, and stays
      // open on what it makes of it now.
      if (dropBeforeSignal(symbolCount + 1 - firstSymbol, true) || (!coded && dropBeforeSignal())) {
        setOpen(true);
        if (!coded) pskSquelch.restartNoise(history, signalStart, symbolCount);
        releaseHeld();
      } else {
        held.clear();
      }
    }
  }

  void demodStep(std::complex<float> x) {
    const std::complex<float> y = bpf->step(x);
    // Baseband is half the audio amplitude: scale back to the input's level.
    waveRing[wavePos] = 2.0f * (y * std::conj(referencePhasor)).real();
    wavePos = (wavePos + 1) % kWaveHistory;
    DemodSymbol s;
    if (demod->step(y, &s)) symbolStep(s);
  }

  void searchStep() {
    const LineAcquisition::Action a = line.decide(open, afcOn, demod->rotation(), demod->order(), demod->lineOnText(),
                                                  carrierHz, spectrum.binHz(), noiseFloorBin);
    if (!open) afcErrorHz = a.found ? static_cast<float>(a.offHz) : 0.0f;
    if (a.kind == LineAcquisition::Action::MoveCarrier) {
      const double before = carrierHz;
      moveCarrier(a.offHz);
      // The rest of this chunk, as the moved ring (ChannelReplay::shift) goes on.
      bridgeStep = std::polar(1.0, -2.0 * M_PI * (carrierHz - before) / plan.channelRateHz);
      bridged = bridging = true;
      bridgeLeft = 0;
      line.reset();
      // Over what came after the last character printed, after a small jump (kSmallJumpHz).
      std::size_t n = channel.fill();
      if (printedSinceReset && std::abs(a.offHz) < kSmallJumpHz)
        n = std::min<std::size_t>(n, static_cast<std::size_t>((sampleCount - lastPrintSample) / plan.decimation));
      channel.shift(channel.fill(), a.offHz, plan.channelRateHz);
      replayLast(n, 0.0, 0.0, false);
    } else if (a.kind == LineAcquisition::Action::SetRotation) {
      demod->setRotation(2.0 * M_PI * a.offHz / baud);
      if (a.closeSquelch) setOpen(false);
    }
  }

  // QPSK's text squares to no line: its spectrum's hump tells which multiple of baud/4 off the
  // signal is (see HumpSearch).
  void humpStep() {
    // Open: the squelch trusts what the demodulator decodes (and the search costs nothing then).
    if (!demod->humpSearch() || noiseFloorBin <= 0.0 || replaying || open) return;
    double rotation = 0.0;
    if (hump.step(snr.shortPower(), spectrum.binHz(), noiseFloorBin, carrierHz, plan.afcRangeHz, baud, demod->order(),
                  demod->rotation(), &rotation))
      demod->setRotation(rotation);
  }

  // A mode that frames its own characters (RTTY): its squelch decides what prints, and its
  // characters wait kFramedHoldSymbols, so that the close at the end of a signal takes back what
  // the noise after it made; those decoded up to kFramedLookbackSymbols before it opens print
  // too (its first characters made it open). With AFC on the carrier follows the demodulator:
  // at once to a signal it found while closed, smoothly while decoding.
  void framedSymbolStep(const DemodSymbol& d) {
    const auto print = [&](const HeldText::Held& h) {
      if (listener) listener->rxChar(h.c);
    };
    if (d.restarted) held.clear();  // they come again from the demodulator's replay
    symbolRing[symbolPos] = d.phasor;
    symbolPos = (symbolPos + 1) % kSymbolHistory;
    ++symbolCount;
    history.putPower(symbolCount, d.power);
    const bool o = demod->squelchOpen();
    if (!o && open) {
      // Closing: what was decoded before the signal ended prints, the rest is dropped.
      held.releaseWhile([&](const HeldText::Held& h) { return h.symbol + kFramedEndSymbols <= symbolCount; }, print);
    }
    const bool opening = o && !open;
    if (o != open) setOpen(o);  // closing drops what is still held
    if (opening) dropBeforeFramedSignal();
    const double offsetHz = demod->rotation() * baud / (2.0 * M_PI);
    afcErrorHz = static_cast<float>(offsetHz);
    if (afcOn) moveCarrier(open ? kAfcTransfer * offsetHz : offsetHz);
    if (d.character >= 0 && !squelchOn) {
      if (listener) listener->rxChar(static_cast<std::uint8_t>(d.character));
    } else if (d.character >= 0 && !d.doubtful) {
      // Begun some 7.5 symbols (a character) before it came out.
      held.push(static_cast<std::uint8_t>(d.character), symbolCount, symbolCount > 8 ? symbolCount - 8 : 0);
    }
    if (open) {
      held.releaseWhile([&](const HeldText::Held& h) { return h.symbol + kFramedHoldSymbols <= symbolCount; }, print);
      timingStep();
    } else {
      held.dropWhile([&](const HeldText::Held& h) { return h.symbol + kFramedLookbackSymbols < symbolCount; });
    }
  }
  // A framed mode's squelch has just opened (dropBeforeSignal() does it for the others).
  void dropBeforeFramedSignal() {
    // What began before the signal is noise: the signal began after the last two symbols in a
    // row far below its level (its mean over the last 8), as far back as the look-back reaches.
    const std::uint64_t span = std::min<std::uint64_t>(kFramedLookbackSymbols, symbolCount - 1);
    float level = 0.0f;
    for (std::uint64_t k = symbolCount; k > symbolCount - std::min<std::uint64_t>(8, span); --k)
      level += history.power(k) / 8.0f;
    std::uint64_t start = 0;
    for (std::uint64_t k = symbolCount; k > symbolCount - span; --k) {
      if (history.power(k) < SignalStart::kQuietRatio * level &&
          history.power(k - 1) < SignalStart::kQuietRatio * level) {
        start = k + 1;
        break;
      }
    }
    held.dropWhile(
        [&](const HeldText::Held& h) { return h.begun < start || h.symbol + kFramedLookbackSymbols < symbolCount; });
  }

  void symbolStep(const DemodSymbol& d) {
    if (demod->framesText()) {
      framedSymbolStep(d);
      return;
    }
    referencePhasor = demod->referencePhasor();
    if (d.bit >= 0) {
      coded = d.bitAge > 0;
      bitDelay = d.bitAge;
    }
    symbolRing[symbolPos] = d.phasor;
    symbolPos = (symbolPos + 1) % kSymbolHistory;

    // The squelch's averages, and the fades of an uncoded mode's signal (see PskSquelch).
    const PskSquelch::Taken taken = pskSquelch.take(d, open, !coded, clock.symbols());
    ++symbolCount;
    history.put(symbolCount, {d.quality, d.power, d.line == LinePattern::Reversal, taken.across, d.sureness,
                              std::norm(d.phasor), demodAt});
    openOrClose(d);

    const double offsetHz = demod->rotation() * baud / (2.0 * M_PI);
    if (open) {
      afcErrorHz = static_cast<float>(offsetHz);
      if (afcOn && !replaying && !lookBackDue && !taken.faded)
        moveCarrier((coded ? kCodedAfcTransfer : kAfcTransfer) * offsetHz);
    }

    const int c = decode(d, taken.watched);
    take(c);
    if (open) timingStep();
  }
  // The squelch opens on the symbol just taken (and the look-back starts), or the signal ends.
  void openOrClose(const DemodSymbol& d) {
    if (!open && pskSquelch.opens()) {
      setOpen(true);
      dropBeforeSignal();
      if (!coded) pskSquelch.restartNoise(history, signalStart, symbolCount);
      // A coded mode goes back over what it missed while it pulled in (see channelStep), if
      // nothing of that has printed yet (with the squelch off, all of it has); an uncoded one
      // to the signal's start (see kReplaySymbols).
      const double lookBack = demod->lookBackSymbols() * sampleRateHz / baud;
      const double openBack = kReplaySymbols * sampleRateHz / baud;
      const auto quiet = [&](double span) {
        return !printedSinceReset || static_cast<double>(sampleCount - lastPrintSample) > span;
      };
      if (lookBack > 0.0 && squelchOn && !replaying && quiet(lookBack)) lookBackDue = true;
      else if (!coded && squelchOn && !replaying && quiet(openBack)) openReplayDue = true;
    } else if (open) {
      const bool ended = pskSquelch.ends(d);
      // Silence (not a fade: a fade has the noise in it) after a transmitter stopped short ends the
      // signal too; the next one opens afresh.
      const bool silent = !coded && symbolCount > kHoldSymbols && vanishedAfter(symbolCount - kHoldSymbols);
      if (ended || silent) setOpen(false);
    }
  }

  // The character that the symbol's bit completes, if it is text; else -1. `fadesWatched`: the
  // fade rules are on (PskSquelch::Taken::watched).
  int decode(const DemodSymbol& d, bool fadesWatched) {
    // The symbol timing needs a few symbols after a reset before its decisions mean anything;
    // until then the decoder waits (it starts again at the next "00").
    if (++symbolsSinceReset <= kSettleSymbols) resetText();
    int c = -1;
    if (d.bit >= 0) {
      // A coded mode's bits come out of its decoder some symbols after their own.
      const std::uint64_t bitSymbol = symbolCount - std::min<std::uint64_t>(d.bitAge, symbolCount);
      c = text->step(d.bit);
      if (text->wordBegan()) wordBegun = bitSymbol;
      // A coded mode's character with silence among its symbols was cut by a transmitter that
      // stopped short: its decoder finished it from the silence.
      const PskSquelch& q = pskSquelch;
      if (c >= 0 && d.bitAge > 0 &&
          (q.faint(history, wordBegun, bitSymbol) || q.silentWithin(history, wordBegun, bitSymbol)))
        c = -1;
      // An uncoded one's character made of the noise in a fade, or ended or cut by silence.
      if (c >= 0 && d.bitAge == 0 && open &&
          (q.endedBySilence(history, bitSymbol) || q.silentWithin(history, wordBegun, bitSymbol) ||
           q.noiseLike(history, wordBegun, bitSymbol) || (fadesWatched && q.unsure(history, wordBegun, bitSymbol))))
        c = -1;
    }
    // A word begun before the signal is what its first symbols made with what came before them
    // (noise, or the fading tail of a transmission that has just ended), decoded here only after
    // the squelch opened: not text either.
    if (c >= 0 && squelchOn && open && wordBegun < signalStart) c = -1;
    return c;
  }

  // Prints character `c` (-1: none) at once, with the squelch off, or holds it; then prints what
  // has waited long enough, or drops what is too old for the look-back.
  void take(int c) {
    if (c >= 0 && !squelchOn) {
      if (listener) listener->rxChar(static_cast<std::uint8_t>(c));
    } else if (c >= 0) {
      held.push(static_cast<std::uint8_t>(c), symbolCount, wordBegun);
    }
    if (open) {
      // What a replay due after this sample decodes again waits for it.
      if (!lookBackDue && !openReplayDue) releaseHeld();
    } else {
      if (!replayHeard)
        held.dropWhile([&](const HeldText::Held& h) { return h.symbol + kLookbackSymbols < symbolCount; });
    }
  }

  // On opening: held characters begun before the signal began are noise. The signal began at
  // its preamble, where the look-back holds one; otherwise after the noise or the silence before
  // it (SignalStart::find).
  // `spanSymbols` (0: lookbackSymbols()) is how far back to look; `needPreamble`: only a
  // preamble found there is a start (returns false, dropping nothing, when there is none).
  bool dropBeforeSignal(std::uint64_t spanSymbols = 0, bool needPreamble = false) {
    const std::uint64_t now = symbolCount;  // index of the symbol just taken
    const std::uint64_t span = std::min<std::uint64_t>(spanSymbols > 0 ? spanSymbols : lookbackSymbols(),
                                                       std::min<std::uint64_t>(now, SymbolHistory::kSymbols - 1));
    SignalStart found = SignalStart::find(history, now, span, kLookbackSymbols, coded, pskSquelch.fastPower());
    if (!found.preamble && spanSymbols == 0) {
      // A squelch that opened late, on a weak signal, opened after its preamble: further back
      // (see kPreambleSearchSeconds), over what this pass of the demodulator made (a replay's
      // symbols, not those it went over again).
      std::uint64_t far = std::min<std::uint64_t>(static_cast<std::uint64_t>(kPreambleSearchSeconds * baud),
                                                  static_cast<std::uint64_t>(kReplaySymbols - kOpenLeadSymbols));
      far = std::min<std::uint64_t>(far, std::min<std::uint64_t>(now, SymbolHistory::kSymbols - 1));
      if (replayFirstSymbol > 0 && replayFirstSymbol <= now)
        far = std::min<std::uint64_t>(far, now + 1 - replayFirstSymbol);
      if (far > span) {
        const SignalStart earlier = SignalStart::findEarlierPreamble(history, now, far, pskSquelch.fastPower());
        if (earlier.preamble) found = earlier;
      }
    }
    if (needPreamble && !found.preamble) return false;
    const std::uint64_t start = found.symbol;
    signalStart = start;
    held.dropWhile([&](const HeldText::Held& h) { return h.begun < start; });
    return true;
  }

  // How far back the oldest character still held may have begun [symbols]: it waits
  // kLookbackSymbols after it came out, the text code's longest word after its first bit, and a
  // coded mode's its decoder's delay more.
  std::uint64_t lookbackSymbols() const { return kLookbackSymbols + text->longestWordBits() + (coded ? bitDelay : 0); }

  // Prints the held characters that are old enough.
  void releaseHeld() {
    held.releaseWhile([&](const HeldText::Held& h) { return h.symbol + kHoldSymbols <= symbolCount; },
                      [&](const HeldText::Held& h) {
                        const bool tail = !coded && history.power(h.symbol) < kTailRatio * pskSquelch.openPower() &&
                                          vanishedAfter(h.symbol);
                        if (tail) return;
                        if (listener) listener->rxChar(h.c);
                        lastPrintSample = sampleCount;
                        printedSinceReset = true;
                      });
  }

  // BPSK: the signal vanished right after symbol `k` (every symbol of the hold since under
  // PskSquelch::silence()): the character that ended there was finished by the filters' tail
  // of a transmitter cut off short.
  bool vanishedAfter(std::uint64_t k) const { return pskSquelch.vanishedAfter(history, k, kHoldSymbols, symbolCount); }

  void timingStep() {
    std::int32_t value = 0;
    int flag = 0;
    if (clock.step(demod->unwrappedTiming(), demod->timing(), demod->samplesPerSymbol(), plan.channelRateHz, &value,
                   &flag) &&
        listener)
      listener->timingReport(value, flag);
  }

  // The S/N meter takes each spectrum frame; its short average also gives the AFC its noise
  // floor and the QPSK hump its spectrum.
  void updateSnr(const std::vector<float>& p) {
    line.takeSpectrum(p);
    if (!snr.update(p, carrierHz, baud, demod->toneSpreadHz())) return;
    noiseFloorBin = snr.noiseBin();
    humpStep();
    snrDb = snr.db();
  }
};

constexpr std::size_t ChannelReceiver::kChunk;

ChannelReceiver::ChannelReceiver(double sampleRateHz, const FftPower& spectrum)
    : m_impl(new Impl(sampleRateHz, spectrum)) {}

ChannelReceiver::~ChannelReceiver() { delete m_impl; }

void ChannelReceiver::setListener(RxListener* listener) { m_impl->listener = listener; }

void ChannelReceiver::setMode(Mode mode) {
  if (mode == m_impl->mode) return;
  m_impl->mode = mode;
  m_impl->configure();  // a new demodulator; what the old one was decoding is dropped
}

Mode ChannelReceiver::mode() const { return m_impl->mode; }

bool ChannelReceiver::setSpeed(double baud) {
  if (!(baud >= kMinBaud && baud <= kMaxBaud)) return false;
  if (baud != m_impl->baud) {
    m_impl->baud = baud;
    m_impl->configure();
  }
  return true;
}

double ChannelReceiver::speed() const { return m_impl->baud; }

void ChannelReceiver::setCarrier(double hz) {
  const double before = m_impl->carrierHz;
  m_impl->setCarrier(hz);
  // A new carrier is a new signal; the same one again (a settings refresh) changes nothing.
  if (m_impl->carrierHz != before) m_impl->resetDemod();
}

double ChannelReceiver::carrier() const { return m_impl->carrierHz; }

void ChannelReceiver::setAfc(bool on) {
  m_impl->afcOn = on;
  m_impl->demod->setAfc(on);
}

bool ChannelReceiver::afc() const { return m_impl->afcOn; }

void ChannelReceiver::setAfcLimit(double hz) {
  if (hz == m_impl->afcLimitHz) return;
  m_impl->afcLimitHz = hz;
  m_impl->configure();
}

void ChannelReceiver::keepNearCarrier(double wanderHz) {
  m_impl->wanderHz = std::max(0.0, wanderHz);
  m_impl->keepSnrNear();
}

void ChannelReceiver::setBpf(int index) {
  if (index < 0 || index > 3 || index == m_impl->bpfIndex) return;
  m_impl->bpfIndex = index;
  m_impl->configureBpf();
}

int ChannelReceiver::bpf() const { return m_impl->bpfIndex; }

void ChannelReceiver::setSquelch(bool automatic) { m_impl->squelchOn = automatic; }

bool ChannelReceiver::squelch() const { return m_impl->squelchOn; }

bool ChannelReceiver::locked() const { return m_impl->open; }

double ChannelReceiver::signalNoiseDb() const { return m_impl->snrDb; }

void ChannelReceiver::takeAudio(const float* audio, std::size_t n, bool chunkStart) {
  m_impl->takeAudio(audio, n, chunkStart);
}

void ChannelReceiver::takeFrame(const std::vector<float>& framePower) { m_impl->updateSnr(framePower); }

void ChannelReceiver::display(RxDisplay& out) const {
  const Impl& d = *m_impl;
  out.symbols.resize(kSymbolHistory);
  for (std::size_t i = 0; i < kSymbolHistory; ++i) out.symbols[i] = d.symbolRing[(d.symbolPos + i) % kSymbolHistory];
  out.waveform.resize(kWaveHistory);
  for (std::size_t i = 0; i < kWaveHistory; ++i) out.waveform[i] = d.waveRing[(d.wavePos + i) % kWaveHistory];
  out.afcErrorHz = d.afcErrorHz;
  out.afcRangeHz = static_cast<float>(d.plan.afcRangeHz);
  out.bpfWidthHz = d.plan.bpfWidthHz;
  out.locked = d.open;
}

}  // namespace dsp
