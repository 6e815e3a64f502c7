// Soft-decision Varicode decoding.
#include "dsp/psk/varicode_soft.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dsp/psk/varicode.h"

namespace dsp {
namespace {
constexpr int kGap = 0;       // between characters (after "00")
constexpr int kIdle = 1;      // in a run of idle zeros
constexpr int kJunk = 2;      // in a word that is not in the table
constexpr int kJunkZero = 3;  // ...after one zero
constexpr int kFirstTrie = 4;
constexpr float kNone = -std::numeric_limits<float>::infinity();
// Paths this far [log-likelihood] under the best are dropped: past a few sure symbols none of
// them comes back.
constexpr float kBeam = 30.0f;
}  // namespace

SoftVaricodeDecoder::SoftVaricodeDecoder(int delay, float idlePenalty, float junkPenalty)
    : m_delay(std::max(1, delay)), m_idle(idlePenalty), m_junk(junkPenalty) {
  build();
  m_metric.assign(static_cast<std::size_t>(m_states), kNone);
  m_next.assign(static_cast<std::size_t>(m_states), kNone);
  m_live.reserve(static_cast<std::size_t>(m_states));
  m_nextLive.reserve(static_cast<std::size_t>(m_states));
  const std::size_t hist = static_cast<std::size_t>(m_delay + 1) * static_cast<std::size_t>(m_states);
  m_from.assign(hist, 0);
  m_char.assign(hist, -1);
  m_bit.assign(hist, 0);
  reset();
}

float SoftVaricodeDecoder::characterCost(std::uint8_t c) {
  const bool control = (c < 32 && c != '\b' && c != '\t' && c != '\n' && c != '\r') || (c >= 127 && c < 160);
  if (control) return kControlCost;
  if (c >= 160) return kUpperHalfCost;  // (128 to 159 are control characters)
  if (std::strchr("\\^_`{|}~", c)) return kCodeCost;
  if (std::strchr("\"#$%&*+<=>@[]", c)) return kSignCost;
  return 0.0f;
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
    last.emitCost = characterCost(static_cast<std::uint8_t>(c));
  }
  m_nodes[kGap].next[0] = kIdle;
  m_nodes[kIdle].next[0] = kIdle;
  m_nodes[kIdle].next[1] = m_nodes[kGap].next[1];
  m_nodes[kJunk].next[0] = kJunkZero;
  m_nodes[kJunk].next[1] = kJunk;
  m_nodes[kJunkZero].next[0] = kGap;
  m_nodes[kJunkZero].next[1] = kJunk;
  m_states = 2 * static_cast<int>(m_nodes.size());
}

void SoftVaricodeDecoder::reset() {
  // Not knowing where a word starts nor the carrier's phase: every state alike.
  std::fill(m_metric.begin(), m_metric.end(), 0.0f);
  std::fill(m_next.begin(), m_next.end(), kNone);
  m_live.clear();
  for (int s = 0; s < m_states; ++s) m_live.push_back(s);
  m_steps = 0;
}

int SoftVaricodeDecoder::step(float llr, float slip, int* c, float bitLlr) {
  *c = -1;
  const std::size_t row =
      static_cast<std::size_t>(m_steps % static_cast<std::uint64_t>(m_delay + 1)) * static_cast<std::size_t>(m_states);
  // Log-likelihood of a symbol in the carrier's phase / in the opposite one, up to a constant.
  const float gain[2] = {-0.5f * llr, 0.5f * llr};
  // ...and of the bit, 0 or 1, by what else is known of it.
  const float bitGain[2] = {-0.5f * bitLlr, 0.5f * bitLlr};
  m_nextLive.clear();
  float best = kNone;
  int bestState = 0;
  auto offer = [&](int to, float metric, int from, int bit, int ch) {
    float& m = m_next[static_cast<std::size_t>(to)];
    if (m == kNone) m_nextLive.push_back(to);
    if (metric > m) {
      m = metric;
      m_from[row + static_cast<std::size_t>(to)] = from;
      m_char[row + static_cast<std::size_t>(to)] = static_cast<std::int16_t>(ch);
      m_bit[row + static_cast<std::size_t>(to)] = static_cast<std::uint8_t>(bit);
      if (metric > best) best = metric, bestState = to;
    }
  };
  for (const std::int32_t s : m_live) {
    const float m = m_metric[static_cast<std::size_t>(s)];
    const int node = s >> 1, phase = s & 1;
    const Node& n = m_nodes[static_cast<std::size_t>(node)];
    for (int b = 0; b < 2; ++b) {
      float cost = -bitGain[b];
      int to = n.next[b];
      if (node == kGap && b == 0) cost += m_idle;  // a run of idle zeros begins
      if (to < 0) {
        to = kJunk;  // no word goes on so: a word not in the table
        cost += m_junk;
      }
      const int p = b ? phase : 1 - phase;  // a 1 keeps the phase, a 0 turns it
      if (b == 0) cost += n.emitCost;
      offer(2 * to + p, m + gain[p] - cost, s, b, n.emit[b]);
      // ...unless the carrier's own phase turned over between the two symbols.
      if (slip < kBeam) offer(2 * to + (1 - p), m + gain[1 - p] - cost - slip, s, b, n.emit[b]);
    }
  }
  for (const std::int32_t s : m_live) m_metric[static_cast<std::size_t>(s)] = kNone;
  std::swap(m_metric, m_next);
  // Keep the metrics near 0, and only the paths within reach of the best.
  m_live.clear();
  for (const std::int32_t s : m_nextLive) {
    float& m = m_metric[static_cast<std::size_t>(s)];
    m -= best;
    if (m >= -kBeam) m_live.push_back(s);
    else m = kNone;
  }
  ++m_steps;
  if (m_steps <= static_cast<std::uint64_t>(m_delay)) return -1;
  // Back along the best path to the step `delay` symbols ago, from this step's row a row at a
  // time (the rows are a ring of delay + 1).
  int state = bestState;
  const std::size_t stride = static_cast<std::size_t>(m_states);
  const std::size_t ring = static_cast<std::size_t>(m_delay + 1) * stride;
  std::size_t r = row;
  for (int i = 0; i < m_delay; ++i) {
    state = m_from[r + static_cast<std::size_t>(state)];
    r = (r == 0 ? ring : r) - stride;
  }
  *c = m_char[r + static_cast<std::size_t>(state)];
  return m_bit[r + static_cast<std::size_t>(state)];
}

}  // namespace dsp
