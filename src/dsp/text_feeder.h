// A fixed text handed to the transmitter, character by character, as a typist would.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dsp/tx_engine.h"

namespace dsp {

/// Answers each character request of a transmitter with the next character of a text and, once
/// the text is out, asks it back to receive (once), so that a whole transmission runs from its
/// preamble to its postamble. Registers itself as the transmitter's listener.
class TextFeeder : public TxListener {
 public:
  explicit TextFeeder(TxEngine& tx, std::string text = {});

  void txState(int state) override;
  void txCharRequest() override;

  /// When false, the text runs out into idle and the caller ends the transmission.
  bool finishWhenDone = true;

  /// The last state the transmitter reported (0 before any report).
  int state() const { return states.empty() ? 0 : states.back(); }
  /// True once the transmission has left receive and come back to it.
  bool finished() const { return m_started && state() == 0; }
  /// True once every character has been handed over.
  bool textOut() const { return m_pos == m_text.size(); }

  std::vector<int> states;  ///< every state reported, in order
  int requests = 0;         ///< character requests so far

 private:
  TxEngine& m_tx;
  std::string m_text;
  std::size_t m_pos = 0;
  bool m_asked = false;
  bool m_started = false;
};

}  // namespace dsp
