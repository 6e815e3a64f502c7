// Soft-decision Varicode decoding: the most likely split of a stream of bit soft values into
// Varicode words (BPSK's demodulator settles its bits with it).
#pragma once

#include <cstdint>
#include <vector>

namespace dsp {

/// Decodes PSK31 text from bit soft values rather than bits. A character is a run of bits with
/// no "00" in it, ended by "00"; in running text the next character follows at once, so a third
/// zero (idle) is rare inside text and a word longer than the table's longest, or of 11 or 12
/// bits but not in the table, cannot be. A Viterbi search over the words of the table (a trie
/// of every word and its "00") finds the bit sequence that fits the soft values best under
/// these rules, each idle run and each impossible word paying a penalty, and gives its
/// decisions `delay` bits late. Where the bits are sure it prints what the plain decoder prints;
/// where one is doubtful and the plain reading breaks the rules, the rules decide.
class SoftVaricodeDecoder {
 public:
  /// @param delay decision delay [bits]; @param idlePenalty cost of a run of idle zeros
  /// between characters [log-likelihood]; @param junkPenalty cost of a word not in the table
  explicit SoftVaricodeDecoder(int delay = 24, float idlePenalty = 3.0f, float junkPenalty = 12.0f);

  void reset();
  /// Feeds one bit's soft value (log-likelihood ratio, > 0 for 1). @return the bit decided
  /// `delay()` bits back (-1 until that many have come), and in `*c` the character it
  /// completed on the best path (-1 for none).
  int step(float llr, int* c);
  int delay() const { return m_delay; }

 private:
  struct Node {
    std::int32_t next[2] = {-1, -1};  // state after a 0 / a 1
    std::int16_t emit[2] = {-1, -1};  // character completed by that bit
  };
  void build();
  int m_delay;
  float m_idle, m_junk;
  std::vector<Node> m_nodes;  // 0: between characters; then idle, junk, junk + 0, the trie
  int m_states = 0;
  std::vector<float> m_metric, m_next;
  std::vector<std::int32_t> m_from;  // [step][state]: the state before
  std::vector<std::int16_t> m_char;  // [step][state]: the character the step into it completed
  std::vector<std::uint8_t> m_bit;   // [step][state]: the bit of that step
  std::uint64_t m_steps = 0;
};

}  // namespace dsp
