// Every signal on the band decoded at once: the signal finder, and a channel receiver on each signal it lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dsp/browse/signal_finder.h"
#include "dsp/mode.h"

namespace dsp {

class ChannelReceiver;
class FftPower;

/// One signal as its receiver has it.
struct SkimmedSignal {
  std::uint32_t id = 0;      ///< the finder's id (FoundSignal::id)
  double frequencyHz = 0.0;  ///< the receiver's carrier, moved by its AFC [Hz]
  Mode mode = Mode::Bpsk;    ///< the receiver's, once it decided; the finder's guess before
  double baud = 31.25;       ///< ...likewise [Bd]
  double snrDb = 0.0;        ///< the receiver's S/N once it decided; the finder's before [dB]
  bool decided = false;      ///< the receiver told the mode and speed from the text it decoded
};

/// Text a signal sent since it was last taken.
struct SkimmedText {
  std::uint32_t id = 0;
  double timeS = 0.0;  ///< audio time of its first character [s since the skimmer started]
  std::string text;    ///< Latin-1, as the receiver printed it (CR, LF and backspace included)
};

/// A mode with its speed as operators name it: the mode table's name and the speed's whole
/// number ("BPSK31", "QPSK63", "RTTY45").
std::string signalModeName(Mode mode, double baud);

/// The signal browser's receivers and the command line's skimmer: the finder lists the signals
/// (SignalFinder), and each gets receivers of its own (ChannelReceiver, AFC on, the squelch
/// automatic) over one shared band stage: the finder's spectrum, from which the receivers read
/// their S/N (it is the main receiver's: 4 Hz bins, 16 frames a second).
///
/// Mode and speed: the finder's guess cannot tell a QPSK signal idling from BPSK, and on a weak
/// signal its speed may be wrong. A new PSK signal therefore gets two candidates, BPSK and QPSK
/// at the finder's speed, joined by two at the other speed (31.25 or 62.5 Bd) when none has
/// decided after kOtherSpeedS. Each one's text is scored: the letters and figures of words of
/// three and more count for it, control codes and Latin-1's signs twice against it (a receiver
/// of the wrong mode or speed makes those and single letters, or nothing). The first to reach
/// kDecideScore, kDecideLead ahead of the others, is kept and the others go; what it decoded
/// while they ran comes out then. An RTTY signal gets one receiver.
///
/// Each new receiver first goes back over the band's past from 7 s before its signal was listed
/// (the finder lists a signal up to 5 s after it began; the band's last 12 s are kept), so a
/// signal's first words print too, from the other speed's candidates as well. Before the other
/// speed has had its try, a candidate needs twice kDecideScore. A receiver's AFC reaches 7 Hz
/// either side; a decided one that strays 15 Hz from where the finder has its signal is set there
/// again, an undecided one starts afresh there (over the same past). A receiver goes with its signal when the finder
/// forgets it; PSK entries on an RTTY signal's tones, and entries 40 dB under the band's strongest (a transmitter's own
/// images, seen when there is no noise), get none. Not thread-safe; allocates as signals come and go (not for the audio
/// thread).
class BandSkimmer {
 public:
  /// Score a candidate needs to be chosen, and its lead over the next.
  static constexpr int kDecideScore = 12;
  static constexpr int kDecideLead = 8;
  /// ...or, while none of the candidates is decoding (a short over has ended), the score and
  /// lead both of kQuietScore.
  static constexpr int kQuietScore = 6;
  /// [s] (see the class's comment).
  static constexpr double kOtherSpeedS = 5.0;

  explicit BandSkimmer(double sampleRateHz = 8000.0);
  ~BandSkimmer();
  BandSkimmer(const BandSkimmer&) = delete;
  BandSkimmer& operator=(const BandSkimmer&) = delete;

  /// Feeds n samples of band audio.
  void process(const float* in, std::size_t n);
  /// The signals listed now, by frequency (not `signals`: Qt takes that word).
  const std::vector<SkimmedSignal>& listed() const { return m_signals; }
  /// Moves the text decided since the last call into `out` (appended), one entry a signal.
  void takeText(std::vector<SkimmedText>& out);
  /// Audio time [s] since the skimmer started.
  double timeS() const { return static_cast<double>(m_samples) / m_rateHz; }
  /// Starts afresh: no signal, no receiver (ids go on counting).
  void reset();
  /// Receivers running now (candidates included).
  std::size_t receivers() const;

  /// How a candidate's character counts for it: 1 a letter or figure, 0 a space, punctuation or
  /// an accented letter, -2 a control code or a sign of Latin-1's (see the class's comment).
  static int characterScore(std::uint8_t c);

 private:
  struct Candidate;
  struct Channel;
  void follow();
  void decide(Channel& c);
  bool leash(Channel& ch, Candidate& c);
  void lookBack(ChannelReceiver& rx, double fromS);
  void addCandidate(Channel& ch, Mode mode, double baud);
  std::unique_ptr<Candidate> makeCandidate(const Channel& ch, Mode mode, double baud);
  // The time a receiver's character came at: in its look-back, where it was.
  double clockS() const { return m_lookBackS >= 0.0 ? m_lookBackS : timeS(); }

  double m_rateHz;
  std::uint64_t m_samples = 0;
  SignalFinder m_finder;
  std::uint64_t m_frameSerial = 0;  // the finder's spectrum frames handed on so far
  unsigned m_chunksSinceFollow = 0;
  std::vector<std::unique_ptr<Channel>> m_channels;
  std::vector<SkimmedSignal> m_signals;
  std::vector<SkimmedText> m_leftText;  // of signals gone before it was taken
  // The band's recent past for a new receiver's look-back: whole chunks, and the frames due
  // after them.
  struct Frame {
    std::uint64_t chunk = 0;  // due after this chunk
    std::vector<float> power;
  };
  std::size_t m_ringChunks;
  std::vector<float> m_ring;
  std::vector<float> m_staged;  // the chunk being filled
  std::vector<Frame> m_frames;
  std::size_t m_frameCount = 0;
  double m_lookBackS = -1.0;
};

}  // namespace dsp
