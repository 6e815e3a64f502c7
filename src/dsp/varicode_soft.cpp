// Soft-decision Varicode decoding.
#include "dsp/varicode_soft.h"

#include <algorithm>
#include <limits>

#include "dsp/varicode.h"

namespace dsp {
namespace {
constexpr int kGap = 0;       // between characters (after "00")
constexpr int kIdle = 1;      // in a run of idle zeros
constexpr int kJunk = 2;      // in a word that is not in the table
constexpr int kJunkZero = 3;  // ...after one zero
constexpr int kFirstTrie = 4;
constexpr float kNone = -std::numeric_limits<float>::infinity();
}  // namespace

SoftVaricodeDecoder::SoftVaricodeDecoder(int delay, float idlePenalty, float junkPenalty)
    : m_delay(std::max(1, delay)), m_idle(idlePenalty), m_junk(junkPenalty) {
  build();
  m_metric.assign(static_cast<std::size_t>(m_states), kNone);
  m_next.assign(static_cast<std::size_t>(m_states), kNone);
  const std::size_t hist = static_cast<std::size_t>(m_delay + 1) * static_cast<std::size_t>(m_states);
  m_from.assign(hist, 0);
  m_char.assign(hist, -1);
  m_bit.assign(hist, 0);
  reset();
}

void SoftVaricodeDecoder::build() {
  // The trie of every word followed by "00"; the node reached by the whole word and its first
  // zero goes, on the second zero, back to the gap, completing the character.
  m_nodes.assign(kFirstTrie, Node{});
  auto child = [&](int from, int bit) {
    if (m_nodes[static_cast<std::size_t>(from)].next[bit] < kFirstTrie) {
      m_nodes.push_back(Node{});
      m_nodes[static_cast<std::size_t>(from)].next[bit] = static_cast<std::int32_t>(m_nodes.size() - 1);
    }
    return static_cast<int>(m_nodes[static_cast<std::size_t>(from)].next[bit]);
  };
  // Placeholders: -1 until a word needs the branch.
  for (auto& n : m_nodes) n.next[0] = n.next[1] = -1;
  for (int c = 0; c < 256; ++c) {
    const VaricodeWord w = Varicode::encode(static_cast<std::uint8_t>(c));
    int at = kGap;
    for (int i = w.length - 1; i >= 0; --i) at = child(at, (w.bits >> i) & 1);
    at = child(at, 0);
    Node& last = m_nodes[static_cast<std::size_t>(at)];
    last.next[0] = kGap;
    last.emit[0] = static_cast<std::int16_t>(c);
  }
  m_nodes[kGap].next[0] = kIdle;
  m_nodes[kIdle].next[0] = kIdle;
  m_nodes[kIdle].next[1] = m_nodes[kGap].next[1];
  m_nodes[kJunk].next[0] = kJunkZero;
  m_nodes[kJunk].next[1] = kJunk;
  m_nodes[kJunkZero].next[0] = kGap;
  m_nodes[kJunkZero].next[1] = kJunk;
  m_states = static_cast<int>(m_nodes.size());
}

void SoftVaricodeDecoder::reset() {
  // Not knowing where a word starts: every state alike.
  std::fill(m_metric.begin(), m_metric.end(), 0.0f);
  m_steps = 0;
}

int SoftVaricodeDecoder::step(float llr, int* c) {
  *c = -1;
  std::fill(m_next.begin(), m_next.end(), kNone);
  const std::size_t row =
      static_cast<std::size_t>(m_steps % static_cast<std::uint64_t>(m_delay + 1)) * static_cast<std::size_t>(m_states);
  const float gain[2] = {-0.5f * llr, 0.5f * llr};
  auto offer = [&](int to, float metric, int from, int bit, int ch) {
    if (metric > m_next[static_cast<std::size_t>(to)]) {
      m_next[static_cast<std::size_t>(to)] = metric;
      m_from[row + static_cast<std::size_t>(to)] = from;
      m_char[row + static_cast<std::size_t>(to)] = static_cast<std::int16_t>(ch);
      m_bit[row + static_cast<std::size_t>(to)] = static_cast<std::uint8_t>(bit);
    }
  };
  for (int s = 0; s < m_states; ++s) {
    const float m = m_metric[static_cast<std::size_t>(s)];
    if (m == kNone) continue;
    const Node& n = m_nodes[static_cast<std::size_t>(s)];
    for (int b = 0; b < 2; ++b) {
      float cost = 0.0f;
      int to = n.next[b];
      if (s == kGap && b == 0) cost = m_idle;  // a run of idle zeros begins
      if (to < 0) {
        to = kJunk;  // no word goes on so: a word not in the table
        cost = m_junk;
      }
      offer(to, m + gain[b] - cost, s, b, n.emit[b]);
    }
  }
  std::swap(m_metric, m_next);
  // Keep the metrics near 0.
  const float best = *std::max_element(m_metric.begin(), m_metric.end());
  int bestState = static_cast<int>(std::max_element(m_metric.begin(), m_metric.end()) - m_metric.begin());
  for (float& v : m_metric) v -= best;
  ++m_steps;
  if (m_steps <= static_cast<std::uint64_t>(m_delay)) return -1;
  // Back along the best path to the step `delay` bits ago.
  int state = bestState;
  std::uint64_t k = m_steps - 1;
  for (int i = 0; i < m_delay; ++i, --k) {
    const std::size_t r =
        static_cast<std::size_t>(k % static_cast<std::uint64_t>(m_delay + 1)) * static_cast<std::size_t>(m_states);
    state = m_from[r + static_cast<std::size_t>(state)];
  }
  const std::size_t r =
      static_cast<std::size_t>(k % static_cast<std::uint64_t>(m_delay + 1)) * static_cast<std::size_t>(m_states);
  *c = m_char[r + static_cast<std::size_t>(state)];
  return m_bit[r + static_cast<std::size_t>(state)];
}

}  // namespace dsp
