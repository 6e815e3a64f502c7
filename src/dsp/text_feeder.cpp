// Handing a fixed text to the transmitter.
#include "dsp/text_feeder.h"

#include <cstdint>
#include <utility>

namespace dsp {

TextFeeder::TextFeeder(TxEngine& tx, std::string text) : m_tx(tx), m_text(std::move(text)) { m_tx.setListener(this); }

void TextFeeder::txState(int state) {
  states.push_back(state);
  if (state != 0) m_started = true;
}

void TextFeeder::txCharRequest() {
  ++requests;
  if (m_pos < m_text.size()) {
    m_tx.sendChar(static_cast<std::uint8_t>(m_text[m_pos++]));
  } else if (finishWhenDone && !m_asked) {
    m_asked = true;
    m_tx.rxRequest();
  }
}

}  // namespace dsp
