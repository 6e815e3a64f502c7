// ITA2 (Baudot), US-TTY figures: the table and the shift logic of both directions.
#include "dsp/rtty/rtty_code.h"

#include <cmath>

namespace dsp {
namespace {

constexpr int kNone = -1;
constexpr int kBel = 7;
constexpr int kLfChar = 10;
constexpr int kCrChar = 13;

// By code: the letters case and the US-TTY figures case.
constexpr int kLetters[32] = {kNone, 'E', kLfChar, 'A', ' ', 'S',   'I', 'U', kCrChar, 'D',  'R',
                              'J',   'N', 'F',     'C', 'K', 'T',   'Z', 'L', 'W',     'H',  'Y',
                              'P',   'Q', 'O',     'B', 'G', kNone, 'M', 'X', 'V',     kNone};
constexpr int kFigures[32] = {kNone, '3', kLfChar, '-', ' ', kBel,  '8', '7', kCrChar, '$',  '4',
                              '\'',  ',', '!',     ':', '(', '5',   '"', ')', '2',     '#',  '6',
                              '0',   '1', '9',     '?', '&', kNone, '.', '/', ';',     kNone};

}  // namespace

int Baudot::character(int code, bool figs) {
  if (code < 0 || code > 31) return kNone;
  return figs ? kFigures[code] : kLetters[code];
}

Baudot::Send Baudot::encode(std::uint8_t c) {
  int ch = c;
  if (ch >= 'a' && ch <= 'z') ch -= 'a' - 'A';
  for (int code = 0; code < 32; ++code) {
    if (kLetters[code] == kNone || kLetters[code] != ch) continue;
    return {code, kFigures[code] == ch ? 0 : 1};
  }
  for (int code = 0; code < 32; ++code)
    if (kFigures[code] != kNone && kFigures[code] == ch) return {code, 2};
  return {kNone, 0};
}

int Baudot::airCharacter(std::uint8_t c) {
  const Send s = encode(c);
  return s.code < 0 ? kNone : character(s.code, s.shift == 2);
}

int BaudotDecoder::step(int code) {
  code &= 31;
  if (code == Baudot::kLtrs || code == Baudot::kFigs) {
    const bool figs = code == Baudot::kFigs;
    // The sender's habit after a space in figures: a LTRS, which a sender that keeps the case
    // over a space needs, or a FIGS, which only one that counts on the unshift needs.
    if (m_spaceInFigures) ++(figs ? m_figsAfterSpace : m_ltrsAfterSpace);
    m_figs = m_keptFigs = figs;
    m_spaceInFigures = false;
    m_sinceFigs = 0;
    return kNone;
  }
  const int c = Baudot::character(code, m_figs);
  ++m_sinceFigs;
  // After a line break senders say their case again: what follows tells nothing.
  if (code == Baudot::kCr || code == Baudot::kLf) m_spaceInFigures = false;
  if (code == Baudot::kSpace) {
    if (m_keptFigs) m_spaceInFigures = true;
    // Kept over a space only within a number group's length of the FIGS (a LTRS lost in the
    // noise would keep the figures case for good).
    if (m_usos && !(senderKeepsCase() && m_sinceFigs <= kKeptFigures)) m_figs = false;
  }
  return c;
}

double BaudotReader::prior(int code, bool figs, bool afterBreak) {
  // Per thousand codes of each case, from amateur text (reports, calls, rig and weather).
  static constexpr double kLettersCase[32] = {0.5, 95, 10, 60, 150, 52, 52, 25, 10, 30, 50, 2,  52, 18, 28, 12,
                                              70,  3,  32, 18, 35,  16, 17, 5,  62, 13, 17, 25, 22, 6,  9,  3};
  static constexpr double kFiguresCase[32] = {0.5, 60, 10, 20, 120, 0.5, 60, 60, 10, 1,  60, 5, 20, 2,  10, 8,
                                              60,  2,  8,  60, 1,   60,  60, 60, 60, 20, 1,  3, 30, 30, 1,  90};
  code &= 31;
  double p = figs ? kFiguresCase[code] : kLettersCase[code];
  // A shift code that changes nothing: senders say their case after a space or a line break.
  const int same = figs ? Baudot::kFigs : Baudot::kLtrs;
  if (code == same && afterBreak) p = 30.0;
  return std::log(p / 1000.0);
}

void BaudotReader::Path::take(int code, int tag) {
  const bool figs = text.figures();
  // A shift code that changed nothing just before a space or a line break: that sender says its
  // case at the end of each word (some send LTRS before every space).
  if ((code == Baudot::kSpace || code == Baudot::kCr || code == Baudot::kLf) && redundant != 0.0)
    score += kTextWeight * (std::log(30.0 / 1000.0) - redundant);
  redundant = 0.0;
  const double p = prior(code, figs, afterBreak);
  if (code == (figs ? Baudot::kFigs : Baudot::kLtrs) && !afterBreak) redundant = p;
  score += kTextWeight * p;
  const int c = text.step(code);
  if (code != Baudot::kLtrs && code != Baudot::kFigs)
    afterBreak = code == Baudot::kSpace || code == Baudot::kCr || code == Baudot::kLf;
  if (c >= 0 && count <= kMaxHeld) out[count++] = {c, tag};
}

void BaudotReader::reset() {
  const bool usos = m_main.text.unshiftOnSpace();
  m_main = Path();
  m_main.text.setUnshiftOnSpace(usos);
  m_forked = false;
  m_heldCodes = 0;
  m_readyCount = 0;
}

void BaudotReader::setUnshiftOnSpace(bool on) {
  m_main.text.setUnshiftOnSpace(on);
  m_other.text.setUnshiftOnSpace(on);
}

void BaudotReader::step(int code, int alt, double margin, int tag) {
  code &= 31;
  if (!m_forked) {
    m_main.count = 0;
    m_main.score = 0.0;
    if (alt >= 0 && margin < kDoubt) {
      m_other = m_main;
      m_main.take(code, tag);
      m_other.take(alt & 31, tag);
      m_other.score -= margin;
      // Only a doubt about the case is worth the wait.
      if (m_main.text.figures() != m_other.text.figures()) {
        m_forked = true;
        m_heldCodes = 1;
        return;
      }
      m_other = Path();
    } else {
      m_main.take(code, tag);
    }
    for (int k = 0; k < m_main.count && m_readyCount <= kMaxHeld; ++k) m_ready[m_readyCount++] = m_main.out[k];
    m_main.count = 0;
    return;
  }
  m_main.take(code, tag);
  m_other.take(code, tag);
  ++m_heldCodes;
  if (m_main.text.figures() == m_other.text.figures() || m_heldCodes >= kMaxHeld) decide(m_other.score > m_main.score);
}

void BaudotReader::flush() {
  if (m_forked) decide(m_other.score > m_main.score);
}

void BaudotReader::decide(bool forOther) {
  if (forOther) m_main = m_other;
  m_forked = false;
  m_heldCodes = 0;
  for (int k = 0; k < m_main.count && m_readyCount <= kMaxHeld; ++k) m_ready[m_readyCount++] = m_main.out[k];
  m_main.count = 0;
  m_main.score = 0.0;
}

int BaudotReader::take(Out* out) {
  const int n = m_readyCount;
  for (int k = 0; k < n; ++k) out[k] = m_ready[k];
  m_readyCount = 0;
  return n;
}

int BaudotEncoder::cost(std::uint8_t c) const {
  const Baudot::Send s = Baudot::encode(c);
  if (s.code < 0) return 0;
  if (s.shift == 0) return 1;
  const bool again = s.shift != m_shift || (s.shift == 2 && m_afterSpace);
  return again ? 2 : 1;
}

int BaudotEncoder::encode(std::uint8_t c, int out[2]) {
  const Baudot::Send s = Baudot::encode(c);
  if (s.code < 0) return 0;
  int n = 0;
  if (s.shift != 0 && (s.shift != m_shift || (s.shift == 2 && m_afterSpace))) {
    out[n++] = s.shift == 2 ? Baudot::kFigs : Baudot::kLtrs;
    m_shift = s.shift;
  }
  out[n++] = s.code;
  m_afterSpace = s.code == Baudot::kSpace;
  // After a line break the next character says its case again: a receiver that lost the case
  // in a fade (or joined late) gets it back at the start of each line.
  if (s.code == Baudot::kCr || s.code == Baudot::kLf) m_shift = 0;
  return n;
}

int BaudotEncoder::encode(std::uint8_t c, Word out[kMaxWords]) {
  int codes[2];
  const int n = encode(c, codes);
  for (int i = 0; i < n; ++i) out[i] = {static_cast<std::uint32_t>(codes[i]), 5};
  return n;
}

int BaudotEncoder::idle(Word out[kMaxWords]) {
  out[0] = {static_cast<std::uint32_t>(Baudot::kLtrs), 5};
  sentLtrs();
  return 1;
}

}  // namespace dsp
