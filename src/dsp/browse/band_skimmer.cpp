// Every signal on the band decoded at once: the finder's list, a receiver a signal, the choice of mode.
#include "dsp/browse/band_skimmer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/blocks/fft_power.h"
#include "dsp/channel_receiver.h"
#include "dsp/modes.h"
#include "dsp/rx_engine.h"

namespace dsp {
namespace {
constexpr std::size_t kChunk = ChannelReceiver::kChunk;
constexpr double kFramesPerSecond = 16.0;  // the finder's spectrum's
// The receivers follow the finder's list every kFollowChunks chunks (a quarter second at
// 8000 Hz: the finder looks as often).
constexpr unsigned kFollowChunks = 8;
// A signal this far below the strongest on the band is a product of that one (a transmitter's
// image or harmonic, 50 dB and more below it, seen when there is no noise to hide it) and gets no
// receiver: a station 40 dB under another is not worth the risk [dB].
constexpr double kBelowStrongestDb = 40.0;
// RTTY's shift, and how near one of its tones a PSK entry is taken for it [Hz].
constexpr double kRttyShiftHz = 170.0;
constexpr double kToneHz = 20.0;
// The band-pass the operator starts with (RxEngine's).
constexpr int kBpfIndex = 1;
// A new receiver goes back over the band's last kLookBackS first: the finder lists a signal up
// to 5 s after it began, and its first words are worth as much as the rest.
constexpr double kLookBackS = 7.0;
// ...from when its signal was listed: a candidate that comes later (the other speed, or one
// started again where the finder moved its signal) goes back that far too, as long as the
// band's past kept reaches (kLookBackS and the time until the other speed is tried) [s].
constexpr double kKeptS = kLookBackS + BandSkimmer::kOtherSpeedS;
// A receiver's AFC, its squelch closed, may jump to a stronger signal nearby (at 62.5 Bd one
// 240 Hz off was seen): one further than kLeashHz from where the finder has its signal starts
// again there, and a candidate's text so far counts for nothing.
constexpr double kLeashHz = 15.0;
// ...and its AFC looks no further than this either side (the finder has a signal to about 2 Hz;
// the AFC follows its drift from there). At 10 Hz, a weak BPSK31 station's receiver jumped to a
// line the search found 9 Hz off, 78 Hz from a BPSK63 neighbour, and decoded noise until the
// leash took it back; at 5 Hz a BPSK63 one's lost its signal.
constexpr double kAfcLimitHz = 7.0;
// A receiver's S/N averages are kept over the bins it reads with its carrier this far either
// side of where it began [Hz]: the leash and the AFC keep it nearer (further, as a signal drifts
// far, they are placed afresh around it). The whole band's took a tenth of a receiver's time.
constexpr double kWanderHz = 40.0;
}  // namespace

std::string signalModeName(Mode mode, double baud) {
  const std::string name = modeInfo(mode).name;
  // A mode of one speed has it in its name already (MFSK16).
  if (!name.empty() && name.back() >= '0' && name.back() <= '9') return name;
  return name + std::to_string(static_cast<long>(std::lround(baud)));
}

constexpr int BandSkimmer::kDecideScore;
constexpr int BandSkimmer::kDecideLead;
constexpr int BandSkimmer::kQuietScore;
constexpr double BandSkimmer::kOtherSpeedS;

struct BandSkimmer::Candidate : RxListener {
  std::unique_ptr<ChannelReceiver> rx;
  std::string text;  // printed since last taken (before the choice: all of it)
  double firstS = 0.0;
  int score = 0;
  const BandSkimmer* owner = nullptr;

  void rxChar(std::uint8_t c) override {
    if (text.empty()) firstS = owner->clockS();
    text.push_back(static_cast<char>(c));
    // A letter or figure counts once it is the third of a word: what a receiver of the wrong
    // mode or speed makes of a signal is mostly single short-coded letters between spaces.
    const int v = characterScore(c);
    if (v <= 0) {
      score += v;
      word = 0;
    } else if (++word == 3) {
      score += 3;
    } else if (word > 3) {
      score += 1;
    }
  }
  int word = 0;  // letters and figures in a row
  void timingReport(std::int32_t, int) override {}
};

struct BandSkimmer::Channel {
  std::uint32_t id = 0;
  std::vector<std::unique_ptr<Candidate>> candidates;  // one once decided
  bool decided = false;
  FoundSignal found;    // the finder's last word on it
  double sinceS = 0.0;  // when its candidates started [s]
};

BandSkimmer::BandSkimmer(double sampleRateHz)
    : m_rateHz(sampleRateHz),
      m_finder(sampleRateHz),
      m_ringChunks(static_cast<std::size_t>(std::ceil(kKeptS * sampleRateHz / static_cast<double>(kChunk)))),
      m_ring(m_ringChunks * kChunk, 0.0f),
      m_staged(kChunk, 0.0f),
      m_frames(static_cast<std::size_t>(std::ceil(kKeptS * kFramesPerSecond)) + 2) {
  for (Frame& f : m_frames) f.power.assign(m_finder.spectrum().bins(), 0.0f);
}

BandSkimmer::~BandSkimmer() = default;

int BandSkimmer::characterScore(std::uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 1;
  // Spaces, line breaks, tabs and backspaces, the rest of printable ASCII and Latin-1's letters;
  // control codes and Latin-1's signs are rare in text.
  if (c == '\r' || c == '\n' || c == '\t' || c == '\b' || (c >= 0x20 && c < 0x7f) || c >= 0xc0) return 0;
  return -2;
}

void BandSkimmer::process(const float* in, std::size_t n) {
  for (std::size_t done = 0; done < n;) {
    const bool chunkStart = m_samples % kChunk == 0;
    const std::size_t m = std::min(kChunk - static_cast<std::size_t>(m_samples % kChunk), n - done);
    const float* audio = in + done;
    std::copy(audio, audio + m, m_staged.begin() + static_cast<std::ptrdiff_t>(m_samples % kChunk));
    m_samples += m;
    done += m;
    m_finder.process(audio, m);
    for (auto& ch : m_channels)
      for (auto& cand : ch->candidates) cand->rx->takeAudio(audio, m, chunkStart);
    if (m_samples % kChunk != 0) continue;
    // The chunk (and its frame) for the look-back of receivers still to come.
    const std::uint64_t chunk = m_samples / kChunk - 1;
    std::copy(m_staged.begin(), m_staged.end(),
              m_ring.begin() + static_cast<std::ptrdiff_t>((chunk % m_ringChunks) * kChunk));
    const FftPower& spectrum = m_finder.spectrum();
    if (spectrum.frameCount() != m_frameSerial) {
      m_frameSerial = spectrum.frameCount();
      Frame& f = m_frames[m_frameCount++ % m_frames.size()];
      f.chunk = chunk;
      f.power.assign(spectrum.framePower().begin(), spectrum.framePower().end());
      for (auto& ch : m_channels)
        for (auto& cand : ch->candidates) cand->rx->takeFrame(f.power);
    }
    for (auto& ch : m_channels)
      if (!ch->decided) decide(*ch);
    if (++m_chunksSinceFollow >= kFollowChunks) {
      m_chunksSinceFollow = 0;
      follow();
    }
  }
}

// Receivers for the signals the finder lists now; away with those of the signals it forgot.
void BandSkimmer::follow() {
  const std::vector<FoundSignal>& found = m_finder.found();
  double strongestDb = -1e9;
  for (const FoundSignal& f : found) strongestDb = std::max(strongestDb, f.snrDb);
  // A PSK entry on one of an RTTY signal's tones is that signal's (its idle tone looks like a
  // carrier with a little keying on it).
  const auto onRttyTone = [&](const FoundSignal& f) {
    if (f.mode == Mode::Rtty) return false;
    return std::any_of(found.begin(), found.end(), [&](const FoundSignal& r) {
      return r.mode == Mode::Rtty && std::abs(std::abs(f.frequencyHz - r.frequencyHz) - kRttyShiftHz / 2.0) < kToneHz;
    });
  };
  for (auto& ch : m_channels) {
    const bool listed =
        std::any_of(found.begin(), found.end(), [&](const FoundSignal& f) { return f.id == ch->id && !onRttyTone(f); });
    if (listed) continue;
    // Its text not taken yet is kept for takeText.
    Candidate& c = *ch->candidates.front();
    if (ch->decided && !c.text.empty()) m_leftText.push_back({ch->id, c.firstS, std::move(c.text)});
    ch.reset();
  }
  m_channels.erase(std::remove(m_channels.begin(), m_channels.end(), nullptr), m_channels.end());
  for (const FoundSignal& f : found) {
    auto it = std::find_if(m_channels.begin(), m_channels.end(),
                           [&](const std::unique_ptr<Channel>& ch) { return ch->id == f.id; });
    if (it != m_channels.end()) {
      (*it)->found = f;
      if ((*it)->decided) leash(**it, *(*it)->candidates.front());
      continue;
    }
    if (f.snrDb < strongestDb - kBelowStrongestDb || onRttyTone(f)) continue;
    auto ch = std::make_unique<Channel>();
    ch->id = f.id;
    ch->found = f;
    ch->sinceS = timeS();
    if (f.mode == Mode::Bpsk || f.mode == Mode::Qpsk) {
      // The finder's speed first, both modes (the finder's guess first: on a tie it is kept).
      addCandidate(*ch, f.mode, f.baud);
      addCandidate(*ch, f.mode == Mode::Bpsk ? Mode::Qpsk : Mode::Bpsk, f.baud);
    } else {
      addCandidate(*ch, f.mode, f.baud);
      ch->decided = true;
    }
    m_channels.push_back(std::move(ch));
  }
  std::sort(m_channels.begin(), m_channels.end(),
            [](const std::unique_ptr<Channel>& a, const std::unique_ptr<Channel>& b) {
              return a->found.frequencyHz < b->found.frequencyHz;
            });
  m_signals.clear();
  for (const auto& ch : m_channels) {
    SkimmedSignal s;
    s.id = ch->id;
    s.decided = ch->decided;
    if (ch->decided) {
      const ChannelReceiver& rx = *ch->candidates.front()->rx;
      s.frequencyHz = rx.carrier();
      s.mode = rx.mode();
      s.baud = rx.speed();
      s.snrDb = rx.signalNoiseDb();
    } else {
      s.frequencyHz = ch->found.frequencyHz;
      s.mode = ch->found.mode;
      s.baud = ch->found.baud;
      s.snrDb = ch->found.snrDb;
    }
    m_signals.push_back(s);
  }
}

// Runs a new receiver over the band's past since `fromS`, as far as it is kept, chunk by chunk
// with the frames due after each.
void BandSkimmer::lookBack(ChannelReceiver& rx, double fromS) {
  const std::uint64_t chunks = m_samples / kChunk;
  const double wantedS = std::max(0.0, timeS() - fromS);
  const std::uint64_t wanted = static_cast<std::uint64_t>(std::ceil(wantedS * m_rateHz / static_cast<double>(kChunk)));
  const std::uint64_t first = chunks - std::min<std::uint64_t>({chunks, m_ringChunks, wanted});
  std::size_t frame = m_frameCount - std::min<std::size_t>(m_frameCount, m_frames.size());
  for (std::uint64_t k = first; k < chunks; ++k) {
    m_lookBackS = static_cast<double>((k + 1) * kChunk) / m_rateHz;
    rx.takeAudio(&m_ring[(k % m_ringChunks) * kChunk], kChunk, true);
    while (frame < m_frameCount && m_frames[frame % m_frames.size()].chunk < k) ++frame;
    while (frame < m_frameCount && m_frames[frame % m_frames.size()].chunk == k)
      rx.takeFrame(m_frames[frame++ % m_frames.size()].power);
  }
  m_lookBackS = -1.0;
}

// A receiver strayed from its signal (see kLeashHz) starts again on it; true if it did.
bool BandSkimmer::leash(Channel& ch, Candidate& c) {
  if (std::abs(c.rx->carrier() - ch.found.frequencyHz) <= kLeashHz) return false;
  c.rx->setCarrier(ch.found.frequencyHz);
  return true;
}

void BandSkimmer::addCandidate(Channel& ch, Mode mode, double baud) {
  ch.candidates.push_back(makeCandidate(ch, mode, baud));
}

std::unique_ptr<BandSkimmer::Candidate> BandSkimmer::makeCandidate(const Channel& ch, Mode mode, double baud) {
  auto c = std::make_unique<Candidate>();
  c->owner = this;
  c->rx = std::make_unique<ChannelReceiver>(m_rateHz, m_finder.spectrum());
  c->rx->setMode(mode);
  c->rx->setSpeed(baud);
  c->rx->setBpf(kBpfIndex);
  c->rx->setAfc(true);
  if (mode != Mode::Rtty) c->rx->setAfcLimit(kAfcLimitHz);
  c->rx->keepNearCarrier(kWanderHz);
  c->rx->setCarrier(ch.found.frequencyHz);
  c->rx->setListener(c.get());
  // Over the past BPSK's AFC stays off: before the signal began, it would wander off in the noise
  // (QPSK's pulls in by its own rules, and needs it).
  c->rx->setAfc(mode != Mode::Bpsk);
  lookBack(*c->rx, ch.sinceS - kLookBackS);
  c->rx->setAfc(true);
  return c;
}

void BandSkimmer::decide(Channel& ch) {
  // The finder's speed made no text worth the name: the other speed too.
  if (ch.candidates.size() == 2 &&
      (timeS() - ch.sinceS >= kOtherSpeedS || ch.found.baud != ch.candidates[0]->rx->speed())) {
    // (The candidates' speed: the finder's guess may have changed since they started.)
    const double other = ch.candidates[0]->rx->speed() < 45.0 ? 62.5 : 31.25;
    addCandidate(ch, ch.candidates[0]->rx->mode(), other);
    addCandidate(ch, ch.candidates[1]->rx->mode(), other);
  }
  // A candidate strayed from its signal (or whose signal the finder has moved) starts again
  // where the finder has it, over the band's past from the signal's start: what it printed
  // where it stood counts for nothing, and the signal's first words are not lost.
  for (auto& c : ch.candidates) {
    if (std::abs(c->rx->carrier() - ch.found.frequencyHz) <= kLeashHz) continue;
    c = makeCandidate(ch, c->rx->mode(), c->rx->speed());
  }
  std::size_t best = 0;
  int second = std::numeric_limits<int>::min() / 2;
  for (std::size_t i = 1; i < ch.candidates.size(); ++i) {
    if (ch.candidates[i]->score > ch.candidates[best]->score) best = i;
  }
  for (std::size_t i = 0; i < ch.candidates.size(); ++i)
    if (i != best) second = std::max(second, ch.candidates[i]->score);
  const int top = ch.candidates[best]->score;
  // A short over may end before any candidate reaches kDecideScore: once none of them is
  // decoding, a smaller lead of the best one does; but only once both speeds have had their
  // try (a receiver at the wrong speed decodes nothing either, and its noise makes words).
  const bool quiet =
      ch.candidates.size() == 4 && std::none_of(ch.candidates.begin(), ch.candidates.end(),
                                                [](const std::unique_ptr<Candidate>& c) { return c->rx->locked(); });
  // Before the other speed has had its try, twice the score: a receiver at 31.25 Bd on a weak
  // 62.5 Bd signal makes long words of noise ("niooobb rtBsF" made 12).
  const int needed = ch.candidates.size() == 4 ? kDecideScore : 2 * kDecideScore;
  const bool enough =
      quiet ? top >= kQuietScore && top >= second + kQuietScore : top >= needed && top >= second + kDecideLead;
  if (!enough) return;
  std::unique_ptr<Candidate> kept = std::move(ch.candidates[best]);
  ch.candidates.clear();
  ch.candidates.push_back(std::move(kept));
  ch.decided = true;
}

void BandSkimmer::takeText(std::vector<SkimmedText>& out) {
  for (SkimmedText& t : m_leftText) out.push_back(std::move(t));
  m_leftText.clear();
  for (auto& ch : m_channels) {
    if (!ch->decided) continue;
    Candidate& c = *ch->candidates.front();
    if (c.text.empty()) continue;
    SkimmedText t;
    t.id = ch->id;
    t.timeS = c.firstS;
    t.text.swap(c.text);
    out.push_back(std::move(t));
  }
}

void BandSkimmer::reset() {
  m_finder.reset();
  m_channels.clear();
  m_signals.clear();
  m_leftText.clear();
  m_frameSerial = m_finder.spectrum().frameCount();
  m_chunksSinceFollow = 0;
  m_frameCount = 0;
  m_samples -= m_samples % kChunk;  // a partly staged chunk is dropped
  std::fill(m_ring.begin(), m_ring.end(), 0.0f);
}

std::size_t BandSkimmer::receivers() const {
  std::size_t n = 0;
  for (const auto& ch : m_channels) n += ch->candidates.size();
  return n;
}

}  // namespace dsp
