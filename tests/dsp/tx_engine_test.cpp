// The transmitter: its state sequences, character requests, backspace, speeds, level and edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "dsp_test_util.h"

using namespace dsptest;

namespace {

// Records states and the sample time of each request; answers through a hook.
class Recorder : public dsp::TxListener {
 public:
  explicit Recorder(dsp::TxEngine& tx) : tx(tx) { tx.setListener(this); }
  void txState(int s) override { states.push_back(s); }
  void txCharRequest() override {
    requestTimes.push_back(now);
    if (onRequest) onRequest(static_cast<int>(requestTimes.size()));
  }
  // Runs the transmitter for `seconds` in blocks of `block`; keeps the audio. Requests made
  // inside a block are stamped with the block's start.
  void run(double seconds, std::size_t block = 80) {
    std::vector<float> buf(block);
    const std::size_t total = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t done = 0; done < total; done += block) {
      tx.process(buf.data(), block);
      audio.insert(audio.end(), buf.begin(), buf.end());
      now += block;
    }
  }
  // Runs until state 0 comes (bounded).
  void runToReceive(double maxSeconds = 60.0, std::size_t block = 80) {
    std::vector<float> buf(block);
    for (std::size_t done = 0; done < maxSeconds * kRate; done += block) {
      tx.process(buf.data(), block);
      audio.insert(audio.end(), buf.begin(), buf.end());
      now += block;
      if (!states.empty() && states.back() == 0) return;
    }
  }
  dsp::TxEngine& tx;
  std::vector<int> states;
  std::vector<std::size_t> requestTimes;
  std::function<void(int)> onRequest;
  std::vector<float> audio;
  std::size_t now = 0;
};

float peak(const std::vector<float>& a) {
  float p = 0.0f;
  for (float v : a) p = std::max(p, std::abs(v));
  return p;
}

// Largest step between neighbouring samples: a click shows as a step no carrier can make.
float largestStep(const std::vector<float>& a) {
  float m = 0.0f;
  for (std::size_t i = 1; i < a.size(); ++i) m = std::max(m, std::abs(a[i] - a[i - 1]));
  return m;
}

// Ceiling of |x[n] - x[n-1]| for a carrier of peak `amp` at `hz`.
float carrierStep(double hz, double amp = 0.708) { return static_cast<float>(2.0 * M_PI * hz / kRate * amp * 1.02); }

}  // namespace

TEST(dspTxStates, TextThenReturnToReceiveReportsOneTwoZero) {
  dsp::TxEngine tx(kRate);
  Recorder r(tx);
  EXPECT_FALSE(tx.txOn());
  tx.setTxOn(true);
  EXPECT_TRUE(tx.txOn());
  r.run(0.5);
  EXPECT_EQ(r.states, (std::vector<int>{1}));
  tx.rxRequest();
  r.run(0.1);
  EXPECT_EQ(r.states, (std::vector<int>{1, 2}));
  EXPECT_TRUE(tx.txOn());
  r.runToReceive();
  EXPECT_EQ(r.states, (std::vector<int>{1, 2, 0}));
  EXPECT_FALSE(tx.txOn());
  // The preamble (1.024 s), the postamble (1.024 s) and the fade (32 ms).
  EXPECT_NEAR(r.now / kRate, 1.024 + 1.024 + 0.032, 0.03);
}

TEST(dspTxStates, TxOffStopsAtOnceWithinOneBlockWithoutAClick) {
  dsp::TxEngine tx(kRate);
  Recorder r(tx);
  tx.setCarrier(1500.0);
  tx.setTxOn(true);
  r.run(1.5);
  tx.setTxOn(false);
  EXPECT_FALSE(tx.txOn());
  std::vector<float> block(160);  // one 20 ms block
  tx.process(block.data(), block.size());
  EXPECT_EQ(r.states, (std::vector<int>{1, 0}));
  EXPECT_EQ(tx.state(), dsp::TxState::Receive);
  // The ramp (5 ms) is in this block; after it, silence.
  for (std::size_t i = 60; i < block.size(); ++i) EXPECT_EQ(block[i], 0.0f);
  std::vector<float> all = r.audio;
  all.insert(all.end(), block.begin(), block.end());
  EXPECT_LE(largestStep(all), carrierStep(1500.0));
}

TEST(dspTxStates, CwFromReceiveReportsOneThreeZeroAndEndsByItself) {
  dsp::TxEngine tx(kRate);
  Recorder r(tx);
  tx.sendCw("73:");
  tx.txStart(dsp::TxState::Cw);
  r.runToReceive(20.0);
  EXPECT_EQ(r.states, (std::vector<int>{1, 3, 0}));
  // At 20 wpm: 7 = --... (13 units + 3 of gap), 3 = ...-- (13 + 3), : = ---... (17 + 3):
  // 52 units of 60 ms.
  EXPECT_NEAR(r.now / kRate, 52 * 0.060, 0.1);
  EXPECT_LE(largestStep(r.audio), carrierStep(1000.0));
  EXPECT_NEAR(peak(r.audio), 0.708, 0.01);
}

TEST(dspTxStates, ToneUntilTxOffOrReturnToReceive) {
  {
    dsp::TxEngine tx(kRate);
    Recorder r(tx);
    tx.txStart(dsp::TxState::Tone);
    r.run(3.0);
    EXPECT_EQ(r.states, (std::vector<int>{1, 4}));
    // A steady carrier: every cycle at the same level.
    const std::vector<float> late(r.audio.end() - 8000, r.audio.end());
    EXPECT_NEAR(peak(late), 0.708, 0.005);
    EXPECT_NEAR(std::sqrt(std::inner_product(late.begin(), late.end(), late.begin(), 0.0) / late.size()),
                0.708 / std::sqrt(2.0), 0.005);
    tx.setTxOn(false);
    r.run(0.1);
    EXPECT_EQ(r.states, (std::vector<int>{1, 4, 0}));
    EXPECT_LE(largestStep(r.audio), carrierStep(1000.0));
  }
  {
    dsp::TxEngine tx(kRate);
    Recorder r(tx);
    tx.txStart(dsp::TxState::Tone);
    r.run(0.5);
    tx.rxRequest();
    r.run(0.1);
    EXPECT_EQ(r.states, (std::vector<int>{1, 4, 0}));
  }
}

TEST(dspTxStates, TextThenCwThenReceive) {
  dsp::TxEngine tx(kRate);
  Recorder r(tx);
  r.onRequest = [&](int n) {
    if (n == 1) tx.sendChar('k');
  };
  tx.setTxOn(true);
  r.run(1.5);
  tx.sendCw("73:");
  tx.rxRequest();
  r.runToReceive();
  EXPECT_EQ(r.states, (std::vector<int>{1, 2, 3, 0}));
}

TEST(dspTxStates, RequestsInReceiveDoNothing) {
  dsp::TxEngine tx(kRate);
  Recorder r(tx);
  tx.rxRequest();
  tx.sendChar('a');
  r.run(0.5);
  EXPECT_TRUE(r.states.empty());
  EXPECT_TRUE(r.requestTimes.empty());
  EXPECT_EQ(peak(r.audio), 0.0f);
  // A second TxOn while transmitting starts nothing new.
  tx.setTxOn(true);
  r.run(0.2);
  tx.setTxOn(true);
  r.run(0.2);
  EXPECT_EQ(r.states, (std::vector<int>{1}));
}

// The first request comes the lead time before the preamble ends, no earlier; with nothing
// typed the transmitter idles and asks again at every slot, and a character typed during the
// idle goes out at the next slot.
TEST(dspTxRequests, AskedJustInTimeAndAgainAtEverySlot) {
  dsp::TxEngine tx(kRate);
  Recorder r(tx);
  tx.setRequestLead(0.1);
  tx.setTxOn(true);
  r.run(4.0, 8);
  ASSERT_FALSE(r.requestTimes.empty());
  const double preambleEnd = 32 * 256;  // 32 symbols: the rise from silence and 31 reversals
  EXPECT_NEAR(static_cast<double>(r.requestTimes[0]), preambleEnd - 0.1 * kRate, 9.0);
  // Idle from then on: one request at the start of each 32 ms symbol.
  EXPECT_NEAR(static_cast<double>(r.requestTimes.size()), 1.0 + (4.0 * kRate - preambleEnd) / 256.0, 1.0);
  for (std::size_t i = 1; i < r.requestTimes.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(r.requestTimes[i]), preambleEnd + 256.0 * (i - 1), 9.0);
  }
}

TEST(dspTxRequests, ManyShortCharactersAtHighSpeedNeverGap) {
  // At 250 Bd an "e" lasts 16 ms: with a 100 ms lead the transmitter must hold several.
  const std::string text = "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee";
  dsp::TxEngine tx(kRate);
  TextFeeder f(tx, text);
  tx.setSpeed(250.0);
  tx.setTxOn(true);
  std::vector<float> audio, buf(160);
  for (int i = 0; i < 500 && !(f.states.size() > 1 && f.states.back() == 0); ++i) {
    tx.process(buf.data(), buf.size());
    audio.insert(audio.end(), buf.begin(), buf.end());
  }
  // Preamble 256 symbols, 50 x 4 bits, postamble 256, fade: no idle symbol in between.
  const double expectSymbols = 1 + 256 + 50 * 4 + 256 + 1;
  EXPECT_NEAR(audio.size() / 32.0, expectSymbols, 6.0);
  EXPECT_EQ(receive(padded(audio, 0.5), 250.0, 1000.0), text);
}

TEST(dspTxBackspace, VanishesBeforeItStartsAndIsSentAfter) {
  struct Case {
    const char* name;
    bool eraseAtOnce;  // the backspace right after 'b' (not started) or at the next request
    std::string expect;
  };
  for (const Case& c : {Case{"before start", true, "ac"}, Case{"after start", false, "ab\bc"}}) {
    dsp::TxEngine tx(kRate);
    Recorder r(tx);
    r.onRequest = [&](int n) {
      if (n == 1) tx.sendChar('a');
      if (n == 2) {
        tx.sendChar('b');
        if (c.eraseAtOnce) tx.sendChar(8);
      }
      if (n == 3) {
        if (!c.eraseAtOnce) tx.sendChar(8);
        tx.sendChar('c');
      }
      if (n == 4) tx.rxRequest();
    };
    tx.setTxOn(true);
    r.runToReceive();
    EXPECT_EQ(receive(padded(r.audio, 0.5), 31.25, 1000.0), c.expect) << c.name;
  }
}

// Each backspace handed over erases one more character at the far end: a queued backspace is
// never taken back by the next one, and a line break is taken back whole.
TEST(dspTxBackspace, EachOneErasesOneCharacterAtTheFarEnd) {
  struct Case {
    const char* name;
    std::vector<std::string> perRequest;  // handed over at request 1, 2, ...; then the return
    std::string air;                      // what the far end decodes, backspaces and all
  };
  const std::vector<Case> cases = {
      // 'I' is on the air when the two backspaces come: both go out.
      {"two after a started character", {"ABC DEF GHI", "\b\b", "XY"}, "ABC DEF GHI\b\bXY"},
      {"three queued, one started", {"ABC DEF GHI", "\b\b\b", "XY"}, "ABC DEF GHI\b\b\bXY"},
      // Handed over and erased at once: neither goes.
      {"taken back before it starts", {"AB", "C\b", "D"}, "ABD"},
      {"backspace, character, backspace", {"AB", "\bC\b", "D"}, "AB\bD"},
      // A line break still queued whole goes whole.
      {"whole line break queued", {"AB", "\r\n\b", "C"}, "ABC"},
      // Its CR is out (the far end shows the break): the LF stays home, the backspace goes.
      {"LF queued, CR out", {"AB\r", "\n\b", "C"}, "AB\r\bC"},
      {"line break out", {"AB\r\n", "\b", "C"}, "AB\r\n\bC"},
  };
  for (const Case& c : cases) {
    dsp::TxEngine tx(kRate);
    Recorder r(tx);
    r.onRequest = [&](int n) {
      if (n <= static_cast<int>(c.perRequest.size())) {
        for (char ch : c.perRequest[n - 1]) tx.sendChar(static_cast<std::uint8_t>(ch));
      } else if (n == static_cast<int>(c.perRequest.size()) + 1) {
        tx.rxRequest();
      }
    };
    tx.setTxOn(true);
    r.runToReceive();
    EXPECT_EQ(receive(padded(r.audio, 0.5), 31.25, 1000.0), c.air) << c.name;
  }
}

// Transmit asked for again while returning to receive: the same over goes on, in text or from
// the postamble, and what was queued goes out once.
TEST(dspTxStates, TransmitDuringTheReturnCarriesOnTheOver) {
  // In text, a moment into the postamble (its steady carrier must not print), well into it.
  for (const double postambleSeconds : {0.0, 0.1, 0.6}) {
    const bool inPostamble = postambleSeconds > 0.0;
    dsp::TxEngine tx(kRate);
    Recorder r(tx);
    std::string toSend = "cq de k1abc";
    std::size_t next = 0;
    bool feed = true;
    r.onRequest = [&](int) {
      if (feed && next < toSend.size()) tx.sendChar(static_cast<std::uint8_t>(toSend[next++]));
    };
    tx.setTxOn(true);
    r.run(2.5);
    feed = !inPostamble;  // in the postamble case the text runs out: the postamble starts
    tx.rxRequest();
    r.run(inPostamble ? postambleSeconds : 0.3);
    EXPECT_EQ(r.states, (std::vector<int>{1, 2}));
    tx.setTxOn(true);
    r.run(0.1);
    EXPECT_EQ(r.states, (std::vector<int>{1, 2, 1}));
    feed = true;
    toSend += " pse k";
    r.run(4.0);
    tx.rxRequest();
    r.runToReceive();
    EXPECT_EQ(r.states, (std::vector<int>{1, 2, 1, 2, 0}));
    EXPECT_EQ(next, toSend.size());
    EXPECT_EQ(receive(padded(r.audio, 0.5), 31.25, 1000.0), toSend) << postambleSeconds;
  }
}

// A character handed over during the postamble (an answer that came late, a backspace) is not
// lost: it goes out, then the postamble again and the return to receive.
TEST(dspTxStates, TextHandedOverDuringThePostambleStillGoesOut) {
  dsp::TxEngine tx(kRate);
  Recorder r(tx);
  r.onRequest = [&](int n) {
    if (n == 1) tx.sendChar('a');
  };
  tx.setTxOn(true);
  r.run(1.5);
  tx.rxRequest();
  r.run(0.5);  // in the postamble now
  tx.sendChar(8);
  tx.sendChar('b');
  r.runToReceive();
  EXPECT_EQ(r.states, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(receive(padded(r.audio, 0.5), 31.25, 1000.0), "a\bb");
}

TEST(dspTxSpeed, OutOfRangeIsRefused) {
  dsp::TxEngine tx(kRate);
  dsp::RxEngine rx(kRate);
  for (double bad : {9.99, 300.01, 0.0, -31.25, 1000.0, std::nan("")}) {
    EXPECT_FALSE(tx.setSpeed(bad)) << bad;
    EXPECT_FALSE(rx.setSpeed(bad)) << bad;
  }
  EXPECT_EQ(tx.speed(), 31.25);
  EXPECT_EQ(rx.speed(), 31.25);
  for (double good : {10.0, 15.625, 62.5, 300.0}) {
    EXPECT_TRUE(tx.setSpeed(good));
    EXPECT_TRUE(rx.setSpeed(good));
    EXPECT_EQ(tx.speed(), good);
    EXPECT_EQ(rx.speed(), good);
  }
}

TEST(dspTxLevel, PeakMinusThreeDbfsAndNoClicksAtEitherEnd) {
  for (double baud : {31.25, 250.0}) {
    const std::vector<float> a = transmit("Level and edges of a whole transmission.", baud, 2000.0);
    EXPECT_NEAR(20.0 * std::log10(peak(a)), -3.0, 0.1) << baud;
    EXPECT_LE(largestStep(a), carrierStep(2000.0)) << baud;
    EXPECT_LT(std::abs(a.front()), 1e-3f);
    // The end fades over one symbol to silence.
    std::size_t last = a.size();
    while (last > 0 && a[last - 1] == 0.0f) --last;
    ASSERT_GT(last, 0u);
    EXPECT_LT(std::abs(a[last - 1]), 0.02f) << baud;
  }
}

TEST(dspTxCarrier, ClampedToTheBand) {
  dsp::TxEngine tx(kRate);
  tx.setCarrier(20.0);
  EXPECT_EQ(tx.carrier(), 100.0);
  tx.setCarrier(5000.0);
  EXPECT_EQ(tx.carrier(), 3900.0);
  tx.setCarrier(1234.5);
  EXPECT_EQ(tx.carrier(), 1234.5);
}

TEST(dspCw, ProsignIsOneSignAndUnknownBytesAreSkipped) {
  struct Case {
    const char* text;
    int units;
  };
  // <SK> = ...-.- without a letter gap (5 + 1 + 9 units, then the 3 of a character gap); "E*E"
  // is two Es: the asterisk has no sign.
  for (const Case& c : {Case{"<SK>", 18}, Case{"E*E", 8}, Case{"E E", 12}}) {
    dsp::TxEngine tx(kRate);
    Recorder r(tx);
    tx.sendCw(c.text);
    tx.txStart(dsp::TxState::Cw);
    r.runToReceive(10.0);
    EXPECT_NEAR(r.now / kRate, c.units * 0.060, 0.02) << c.text;
  }
}

TEST(dspCw, DotAndDashAtTwentyWordsPerMinute) {
  dsp::TxEngine tx(kRate);
  Recorder r(tx);
  tx.sendCw("ET");
  tx.txStart(dsp::TxState::Cw);
  r.runToReceive(10.0);
  // Key-down spans at half the peak.
  std::vector<double> spans;
  bool on = false;
  std::size_t start = 0;
  std::vector<float> env(r.audio.size());
  // Envelope: the peak over a 1 ms window (the carrier is 1000 Hz).
  for (std::size_t i = 0; i < r.audio.size(); ++i) {
    float m = 0.0f;
    for (std::size_t j = i >= 8 ? i - 8 : 0; j <= i; ++j) m = std::max(m, std::abs(r.audio[j]));
    const bool now = m > 0.354f;
    if (now && !on) start = i;
    if (!now && on) spans.push_back((i - start) / kRate);
    on = now;
  }
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_NEAR(spans[0], 0.060, 0.003);
  EXPECT_NEAR(spans[1], 0.180, 0.003);
}
