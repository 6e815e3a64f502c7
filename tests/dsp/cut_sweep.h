// A transmitter stopped short (TXOFF) anywhere in its text, our receiver as the far end: what it
// prints against what the transmitter counts as aired (TxEngine::airedTag()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "dsp/rx_engine.h"
#include "dsp/tx_engine.h"

namespace cutsweep {

constexpr double kRate = 8000.0;

/// Answers the transmitter's requests with a text, each character tagged with its index + 1.
class TaggedFeeder : public dsp::TxListener {
 public:
  TaggedFeeder(dsp::TxEngine& tx, const std::string& text) : m_tx(tx), m_text(text) {}
  void txState(int state) override { last = state; }
  void txCharRequest() override {
    if (pos < m_text.size()) {
      m_tx.sendChar(static_cast<std::uint8_t>(m_text[pos]), pos + 1);
      ++pos;
    } else if (finishWhenDone && !asked) {
      asked = true;
      m_tx.rxRequest();
    }
  }
  std::size_t pos = 0;  // next character to hand over
  int last = 0;
  bool finishWhenDone = false;
  bool asked = false;

 private:
  dsp::TxEngine& m_tx;
  const std::string& m_text;
};

class Sink : public dsp::RxListener {
 public:
  void rxChar(std::uint8_t c) override { text.push_back(static_cast<char>(c)); }
  void timingReport(std::int32_t, int) override {}
  std::string text;
};

struct Result {
  std::string printed;   // what the far end printed
  std::string expected;  // what it should have printed
};

/// One over of `text` stopped at sample `stopAt`; with `gapMs` >= 0 the operator keys again after
/// that much silence and the rest (from the first character not aired) goes out in a second over
/// that ends normally. The engines' FFT plans are made under `setup` (FFTW's planner is not
/// thread-safe), when given.
inline Result run(dsp::Mode mode, double baud, const std::string& text, std::size_t stopAt, double gapMs = -1.0,
                  std::mutex* setup = nullptr) {
  std::unique_lock<std::mutex> planning;
  if (setup) planning = std::unique_lock<std::mutex>(*setup);
  dsp::TxEngine tx(kRate);
  tx.setMode(mode);
  tx.setSpeed(baud);
  tx.setCarrier(1500.0);
  TaggedFeeder feeder(tx, text);
  tx.setListener(&feeder);
  dsp::RxEngine rx(kRate);
  rx.setMode(mode);
  rx.setSpeed(baud);
  rx.setCarrier(1500.0);
  rx.setAfc(false);
  Sink sink;
  rx.setListener(&sink);
  if (planning.owns_lock()) planning.unlock();
  std::vector<float> buf(256);
  const auto pump = [&](std::size_t n) {
    while (n > 0) {
      const std::size_t k = std::min(n, buf.size());
      tx.process(buf.data(), k);
      rx.process(buf.data(), k);
      n -= k;
    }
  };
  tx.setTxOn(true);
  pump(stopAt);
  tx.setTxOn(false);
  for (int i = 0; i < 400 && feeder.last != 0; ++i) pump(16);  // the stop ramp
  const std::size_t aired = static_cast<std::size_t>(tx.airedTag());
  Result r;
  r.expected = text.substr(0, aired);
  if (gapMs < 0.0) {
    pump(static_cast<std::size_t>(1.5 * kRate));
  } else {
    pump(static_cast<std::size_t>(gapMs * kRate / 1000.0));
    feeder.pos = aired;
    feeder.finishWhenDone = true;
    tx.setTxOn(true);
    // Bounded: the rest of the text, its postamble and some.
    for (int i = 0; i < 4000 && !(feeder.asked && feeder.last == 0); ++i) pump(256);
    pump(static_cast<std::size_t>(1.5 * kRate));
    r.expected = text;
  }
  r.printed = sink.text;
  return r;
}

}  // namespace cutsweep
