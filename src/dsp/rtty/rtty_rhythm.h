// RTTY's character rhythm: where the next start is due in a run of text, and how far to trust it.
#pragma once

namespace dsp {

/// In a run of text a character starts a fixed time after the one before: 7.5 bits, or 7 or 8
/// from senders with other stop bits, at the sender's clock. The rhythm follows that period and
/// the next start with a two-state Kalman filter on the starts the framer measures, learns how
/// irregular the sender's starts are beyond what the noise makes of them, and pulls each start
/// onto the rhythm as far as its own measure is less sure. All times in channel samples.
class RttyRhythm {
 public:
  /// A start this near [bits] where the rhythm has it due is one of the rhythm.
  static constexpr double kWindowBits = 0.4;

  /// A sender not heard yet: 7.5 bits of `sps` samples from start to start.
  void reset(double sps);

  /// The start measured `gap` after the last good one, to variance `measuredVar` [samples
  /// squared] from `count` crossings, with the sender's bit `bit`. Within the flywheel's window
  /// of the rhythm: true, `*start` (the last start plus the gap, on input) is pulled onto the
  /// rhythm and `*own` is the share of its own measure in it. Outside: false, and two clean gaps
  /// in a row that agree become the new rhythm (another sender, other stop bits).
  bool follow(double gap, double bit, int count, double measuredVar, double* start, double* own);
  /// A start not taken from the rhythm: the next one is due a period after it, as sure as a
  /// start is measured.
  void restart();
  /// Moves the period by `samples` (another measure of the timing, see RttyDemodulator).
  void nudge(double samples, double bit);

  /// Start to start [samples].
  double period() const { return m_period; }
  /// The sender's starts keep no rhythm (idle mark between characters): frame each from its
  /// own start crossing.
  bool irregular() const { return m_irregular; }
  /// A character's length in this rhythm at the receiver's clock (`sps` samples a bit): 7, 7.5
  /// or 8 bits when the period is that near it in the sender's bits, else the period.
  double nominal(double bit, double sps) const;

 private:
  double m_period = 0.0;
  double m_periodVote = 0.0;  // a clean gap outside the rhythm, waiting for a second
  int m_periodVotes = 0;
  // Uncertainties [samples squared]: of the next start, of the period, and their covariance.
  double m_covTT = 0.0, m_covTP = 0.0, m_covPP = 0.0;
  // The residuals' mean square about the rhythm, fast and slow (see follow()).
  double m_timingVar = 0.0, m_timingVarSlow = 0.0;
  bool m_irregular = false;
};

}  // namespace dsp
