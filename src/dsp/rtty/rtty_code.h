// RTTY's text code: ITA2 (Baudot) with the US-TTY figures case, shift handling both ways.
#pragma once

#include <cstdint>

#include "dsp/text_coder.h"

namespace dsp {

/// ITA2 with the figures case most amateur RTTY programs use (US-TTY). Codes are 5-bit values
/// with bit 0 the first data bit on the air; 1 is mark.
class Baudot {
 public:
  static constexpr int kLtrs = 31;
  static constexpr int kFigs = 27;
  static constexpr int kSpace = 4;
  static constexpr int kCr = 8;
  static constexpr int kLf = 2;
  static constexpr int kNul = 0;

  /// What code `code` prints in the letters (figs = false) or figures case: a Latin-1 byte
  /// (CR, LF and BEL as 13, 10 and 7), or -1 for codes that print nothing (NUL, LTRS, FIGS).
  static int character(int code, bool figs);

  /// How a byte goes out. `code` is -1 when Baudot cannot send it; `shift` says which case it
  /// needs: 0 either (space, CR, LF), 1 letters, 2 figures.
  struct Send {
    int code;
    int shift;
  };
  static Send encode(std::uint8_t c);

  /// The byte the far end prints for `c` (lower case goes out as upper case), or -1 if Baudot
  /// cannot send it (it is left out of the air).
  static int airCharacter(std::uint8_t c);
};

/// Receive side: codes to text, with LTRS and FIGS, and unshift on space (after a space the
/// letters case again, as most senders expect) when switched on. Some senders keep the case
/// over a space instead (they send LTRS after a number group and nothing before the next one):
/// a sender that has three times sent LTRS after a space that unshifted us from figures, and never
/// FIGS there (which only a sender counting on the unshift sends; one that says its case after
/// every space sends both, and unshifting costs it nothing), keeps its case: its spaces no
/// longer unshift within 12 characters of a FIGS (a number group: "599 05 05"), until reset()
/// (a new signal).
class BaudotDecoder {
 public:
  void reset() {
    m_figs = m_keptFigs = m_spaceInFigures = false;
    m_ltrsAfterSpace = m_figsAfterSpace = 0;
    m_sinceFigs = 0;
  }
  void setUnshiftOnSpace(bool on) { m_usos = on; }
  bool unshiftOnSpace() const { return m_usos; }
  bool figures() const { return m_figs; }
  /// The sender keeps its case over a space (see the class note).
  bool senderKeepsCase() const { return m_figsAfterSpace == 0 && m_ltrsAfterSpace >= 3; }
  /// @return the byte code `code` (0 to 31) prints, or -1
  int step(int code);

 private:
  bool m_figs = false;
  bool m_keptFigs = false;        // the case as a sender that never unshifts on space has it
  bool m_spaceInFigures = false;  // ...and a space in it since its last shift code
  int m_sinceFigs = 0;            // characters since the last shift code
  static constexpr int kKeptFigures = 12;
  int m_ltrsAfterSpace = 0, m_figsAfterSpace = 0;
  bool m_usos = true;
};

/// Receive side with a second look at doubtful case shifts. One wrong shift code turns a run of
/// letters into figures or back until the next space or shift, so where the character decision
/// was close between a code that turns the case and one that does not (the demodulator says which
/// and by how much), both readings go on side by side for a few codes, and the one whose text is
/// likelier wins: its codes' likelihood from the demodulator plus how likely amateur text makes
/// each code in its case (letters as in English; in figures mostly digits and a few signs; a
/// shift code that changes nothing is rare, except after a space or a line break, where senders
/// say their case again). The text is held back while both readings go on: until they are in the
/// same case again or kMaxHeld codes later.
class BaudotReader {
 public:
  static constexpr int kMaxHeld = 8;
  /// A doubt larger than this [natural log] cannot be outweighed by the text of kMaxHeld codes.
  static constexpr double kDoubt = 15.0;
  /// The text's weight against the demodulator's likelihoods, which are surer than they should
  /// be (its levels and noise are estimates, its bits not quite independent); best on another
  /// program's recording with noise added.
  static constexpr double kTextWeight = 2.0;
  /// A character taken, with what the caller gave with its code.
  struct Out {
    int c;
    int tag;
  };
  void reset();
  void setUnshiftOnSpace(bool on);
  bool unshiftOnSpace() const { return m_main.text.unshiftOnSpace(); }
  /// The case the likelier reading is in now.
  bool figures() const { return m_main.text.figures(); }
  /// The code that would turn the case now: FIGS in letters, LTRS in figures.
  int turningShift() const { return m_main.text.figures() ? Baudot::kLtrs : Baudot::kFigs; }
  /// Takes `code`, and `alt` (-1 none), the likeliest code that turns the case where `code`
  /// does not, or does not where `code` does, `margin` less likely [natural log]. `tag` goes
  /// out with the character `code` prints.
  void step(int code, int alt, double margin, int tag);
  /// Decides a doubt now (the signal ended).
  void flush();
  bool holding() const { return m_forked; }
  /// Characters decided since the last call, into `out` (room for kMaxHeld + 1). @return count
  int take(Out* out);

  /// How likely amateur text makes `code` in the figures or letters case [natural log];
  /// `afterBreak`: after a space, a line break or at the start.
  static double prior(int code, bool figs, bool afterBreak);

 private:
  struct Path {
    BaudotDecoder text;
    double score = 0.0;
    bool afterBreak = true;
    double redundant = 0.0;  // the prior of the last code if it was a shift that changed nothing
    Out out[kMaxHeld + 1];
    int count = 0;
    void take(int code, int tag);
  };
  Path m_main, m_other;
  bool m_forked = false;
  int m_heldCodes = 0;
  Out m_ready[kMaxHeld + 1];
  int m_readyCount = 0;
  void decide(bool forOther);
};

/// Transmit side: bytes to codes, with the shift codes a receiver needs. The case is sent at
/// the start of an over (the far end's state is unknown), whenever it changes, again after a
/// line break, and for figures after a space (the far end may unshift on space). As a
/// transmitter's text code its words are the 5-bit codes (bit 0 first on the air), and its idle
/// is LTRS, which prints nothing.
class BaudotEncoder : public TextCoder {
 public:
  /// The start of an over: the far end's case is unknown.
  void reset() override {
    m_shift = 0;
    m_afterSpace = false;
  }
  /// Codes for `c` into `out` (room for 2), in sending order. @return their count, 0 when
  /// Baudot cannot send `c`
  int encode(std::uint8_t c, int out[2]);
  int encode(std::uint8_t c, Word out[kMaxWords]) override;
  int bitsOf(std::uint8_t c) const override { return 5 * cost(c); }
  /// LTRS, and the far end is in letters after it.
  int idle(Word out[kMaxWords]) override;
  int longestWord() const override { return 5; }
  /// The case the far end is in after what was encoded: 0 unknown, 1 letters, 2 figures.
  int shift() const { return m_shift; }
  /// Codes a character of `c` costs now (0 to 2), without encoding it.
  int cost(std::uint8_t c) const;
  /// An LTRS code sent on its own (the idle diddle) puts the far end in letters.
  void sentLtrs() { m_shift = 1; }

 private:
  int m_shift = 0;
  bool m_afterSpace = false;
};

}  // namespace dsp
