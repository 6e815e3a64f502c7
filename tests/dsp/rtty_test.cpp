// RTTY: the Baudot code both ways, the transmitter's signal, and text through transmitter and
// receiver, against signals and a decoder made here from the ITA2 table.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "dsp/modes.h"
#include "dsp/rtty/rtty_code.h"
#include "dsp_test_util.h"

using namespace dsptest;

namespace {
constexpr dsp::Mode kRtty = dsp::Mode::Rtty;
constexpr int kNone = -1;
constexpr int kLtrs = 31, kFigs = 27;

// ITA2 with the US-TTY figures case, by code (bit 0 the first data bit on the air), transcribed
// from the ITA2 table: what each code prints in letters and in figures, kNone for NUL and the
// shift codes.
struct Ita2Row {
  int letter, figure;
};
const Ita2Row kIta2[32] = {
    {kNone, kNone}, {'E', '3'}, {10, 10},   {'A', '-'},     {' ', ' '}, {'S', 7},   {'I', '8'}, {'U', '7'},
    {13, 13},       {'D', '$'}, {'R', '4'}, {'J', '\''},    {'N', ','}, {'F', '!'}, {'C', ':'}, {'K', '('},
    {'T', '5'},     {'Z', '"'}, {'L', ')'}, {'W', '2'},     {'H', '#'}, {'Y', '6'}, {'P', '0'}, {'Q', '1'},
    {'O', '9'},     {'B', '?'}, {'G', '&'}, {kNone, kNone}, {'M', '.'}, {'X', '/'}, {'V', ';'}, {kNone, kNone}};

// When a sender says its case: once more after a space when figures follow (for receivers that
// unshift on space), only when the case changes (it keeps its case over a space), or after
// every space whatever follows.
enum class Shifts { AgainAfterSpace, OnChangeOnly, AfterEverySpace };

// The codes another program sends for `text` (already upper case, all of it in the table): the
// case at the start, whenever it changes, and after a space as `shifts` says.
std::vector<int> referenceCodes(const std::string& text, Shifts shifts = Shifts::AgainAfterSpace) {
  std::vector<int> codes;
  int shift = 0;  // 0 unknown, 1 letters, 2 figures
  for (char ch : text) {
    const int c = static_cast<unsigned char>(ch);
    int code = kNone, need = 0;
    for (int k = 0; k < 32 && code < 0; ++k) {
      if (kIta2[k].letter == c && kIta2[k].figure == c) code = k;
      else if (kIta2[k].letter == c) code = k, need = 1;
    }
    for (int k = 0; k < 32 && code < 0; ++k)
      if (kIta2[k].figure == c) code = k, need = 2;
    if (code < 0) continue;
    if (need != 0 && need != shift) {
      codes.push_back(need == 2 ? kFigs : kLtrs);
      shift = need;
    }
    codes.push_back(code);
    if (code == 4 && shifts == Shifts::AgainAfterSpace && shift == 2) shift = 0;
    if (code == 4 && shifts == Shifts::AfterEverySpace) shift = 0;
  }
  return codes;
}

struct Keying {
  double baud = 45.45;
  double centreHz = 1000.0;
  double leadBits = 4.0;  // mark before the first character
  double stopBits = 1.5;
  double ratio = 1.0;      // the sender's clock: samples per bit times this
  bool hardKeyed = false;  // two free-running oscillators, switched (phase jumps)
  double shapeBits = 0.0;  // continuous phase, the frequency swept over this much of a bit
  double idleBits = 0.0;   // up to this much mark between characters (a typist slower than the line)
  bool swapped = false;    // mark below space: upside down
  double amplitude = 0.5;
  double startPhase = 0.3;
  int lostStartBit = -1;     // this character's start bit sent as mark
  int pauseAt = -1;          // before this character the sender idles...
  int pauseChars = 0;        // ...this many characters' time...
  bool pauseDiddle = false;  // ...sending LTRS (the diddle), or steady mark
};

// RTTY as another program sends it, from the table: whole bits, mark 85 Hz above the centre
// (below it when swapped), 1 start bit, the 5 data bits first bit first, the stop bits.
std::vector<float> referenceRtty(const std::vector<int>& codes, const Keying& k) {
  std::vector<std::pair<int, double>> levels;  // +1 mark, -1 space; bits
  levels.push_back({1, k.leadBits});
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> idle(0.0, k.idleBits);
  auto character = [&](int code, bool lostStart) {
    levels.push_back({lostStart ? 1 : -1, 1.0});
    for (int b = 0; b < 5; ++b) levels.push_back({(code >> b) & 1 ? 1 : -1, 1.0});
    levels.push_back({1, k.stopBits});
  };
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (static_cast<int>(i) == k.pauseAt) {
      for (int p = 0; p < k.pauseChars; ++p) {
        if (k.pauseDiddle) character(kLtrs, false);
        else levels.push_back({1, 6.0 + k.stopBits});
      }
    }
    character(codes[i], static_cast<int>(i) == k.lostStartBit);
    if (k.idleBits > 0.0) levels.push_back({1, idle(rng)});
  }
  levels.push_back({1, 2.0});
  const double sps = kRate / k.baud * k.ratio;
  std::vector<float> out;
  double phase = k.startPhase, phaseMark = k.startPhase, phaseSpace = 1.7;
  double end = 0.0, from = 1.0, to = 1.0, since = 0.0;
  for (const auto& [level, bits] : levels) {
    end += bits * sps;
    const int tone = k.swapped ? -level : level;
    if (tone != to) {
      from = k.shapeBits > 0.0 && since < k.shapeBits * sps
                 ? from + (to - from) * (0.5 - 0.5 * std::cos(M_PI * since / (k.shapeBits * sps)))
                 : to;
      to = tone;
      since = 0.0;
    }
    while (static_cast<double>(out.size()) < end) {
      const double sweep = k.shapeBits > 0.0 && since < k.shapeBits * sps
                               ? 0.5 - 0.5 * std::cos(M_PI * since / (k.shapeBits * sps))
                               : 1.0;
      const double f = k.centreHz + 85.0 * (from + (to - from) * sweep);
      since += 1.0;
      phase += 2.0 * M_PI * f / kRate;
      phaseMark += 2.0 * M_PI * (k.centreHz + 85.0) / kRate;
      phaseSpace += 2.0 * M_PI * (k.centreHz - 85.0) / kRate;
      const double p = k.hardKeyed ? (tone > 0 ? phaseMark : phaseSpace) : phase;
      out.push_back(static_cast<float>(k.amplitude * std::cos(p)));
    }
  }
  return out;
}

// A plain RTTY decoder from the table, independent of the receiver: the energy of each tone over
// the last bit, a start where mark turns to space, the bits read in their middles, a start bit
// that is space and a stop bit that is mark, letters and figures with unshift on space.
std::string referenceDecode(const std::vector<float>& a, double baud, double centreHz,
                            std::vector<int>* codes = nullptr) {
  const int t = static_cast<int>(std::lround(kRate / baud));
  std::vector<float> d(a.size(), 0.0f);
  std::complex<double> m = 0.0, s = 0.0;
  std::vector<std::complex<double>> xm(a.size()), xs(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    xm[i] =
        static_cast<double>(a[i]) * std::polar(1.0, -2.0 * M_PI * (centreHz + 85.0) * static_cast<double>(i) / kRate);
    xs[i] =
        static_cast<double>(a[i]) * std::polar(1.0, -2.0 * M_PI * (centreHz - 85.0) * static_cast<double>(i) / kRate);
    m += xm[i];
    s += xs[i];
    if (i >= static_cast<std::size_t>(t)) {
      m -= xm[i - static_cast<std::size_t>(t)];
      s -= xs[i - static_cast<std::size_t>(t)];
    }
    d[i] = static_cast<float>(std::abs(m) - std::abs(s));
  }
  std::string text;
  bool figs = false;
  std::size_t i = static_cast<std::size_t>(t) + 1;
  while (i + 8 * static_cast<std::size_t>(t) < a.size()) {
    if (!(d[i - 1] > 0.0f && d[i] <= 0.0f)) {
      ++i;
      continue;
    }
    auto bit = [&](int k) { return d[i + static_cast<std::size_t>((k + 0.5) * t)] > 0.0f; };
    if (bit(0) || !bit(6)) {
      ++i;
      continue;
    }
    int code = 0;
    for (int k = 1; k <= 5; ++k) code |= (bit(k) ? 1 : 0) << (k - 1);
    if (codes) codes->push_back(code);
    if (code == kLtrs) figs = false;
    else if (code == kFigs) figs = true;
    else {
      const int c = figs ? kIta2[code].figure : kIta2[code].letter;
      if (c != kNone) text.push_back(static_cast<char>(c));
      if (code == 4) figs = false;
    }
    i += static_cast<std::size_t>(6.5 * t);
  }
  return text;
}

// What the far end should print of `text`.
std::string onAir(const std::string& text) { return dsptest::onAir(kRtty, text); }

std::vector<float> transmitRtty(const std::string& text, double baud = 45.45, double hz = 1000.0, double fs = kRate) {
  return transmit(text, baud, hz, fs, 512, kRtty);
}

struct Rx {
  dsp::RxEngine rx{kRate};
  TextSink sink;
  explicit Rx(double baud = 45.45, double hz = 1000.0, bool afc = false) {
    rx.setMode(kRtty);
    rx.setListener(&sink);
    rx.setSpeed(baud);
    rx.setCarrier(hz);
    rx.setAfc(afc);
  }
  const std::string& run(const std::vector<float>& audio, std::size_t block = 1024) {
    for (std::size_t i = 0; i < audio.size(); i += block)
      rx.process(audio.data() + i, std::min(block, audio.size() - i));
    return sink.text;
  }
};

std::string receiveRtty(const std::vector<float>& audio, double baud = 45.45, double hz = 1000.0, bool afc = false) {
  Rx r(baud, hz, afc);
  return r.run(audio);
}

const std::string kText = "RYRY CQ CQ de DQ9XKL: the quick brown fox jumps over the lazy dog 0123456789. 73!\r\n";
}  // namespace

// --- The code --------------------------------------------------------------------------------

// Every code in both cases: the modem's table prints what the ITA2 table says, sends each
// character with that code, and the whole set goes through transmitter and receiver.
TEST(dspBaudot, EveryCodeInBothCasesRoundTrips) {
  std::string text;
  for (int code = 0; code < 32; ++code) {
    for (bool figs : {false, true}) {
      const int want = figs ? kIta2[code].figure : kIta2[code].letter;
      EXPECT_EQ(dsp::Baudot::character(code, figs), want) << code << (figs ? " figures" : " letters");
      if (want == kNone) continue;
      const dsp::Baudot::Send s = dsp::Baudot::encode(static_cast<std::uint8_t>(want));
      EXPECT_EQ(s.code, code) << want;
      EXPECT_EQ(dsp::Baudot::character(s.code, s.shift == 2), want) << want;
      if (want != 10 && want != 13) text.push_back(static_cast<char>(want));
    }
  }
  text += "\r\n";
  EXPECT_EQ(receiveRtty(padded(transmitRtty(text), 0.5)), text);
  EXPECT_EQ(referenceDecode(padded(transmitRtty(text), 0.5), 45.45, 1000.0), text);
}

// What the window shows for a typed character: lower case goes out as upper case, what Baudot
// has no code for is left out; the PSK modes send every byte as it is.
TEST(dspBaudot, AirCharacterForTheWindow) {
  const std::pair<int, int> cases[] = {{'a', 'A'},   {'z', 'Z'},   {'Q', 'Q'},   {'1', '1'},   {'?', '?'},
                                       {'\'', '\''}, {'\r', 13},   {'\n', 10},   {7, 7},       {'@', kNone},
                                       {'*', kNone}, {'+', kNone}, {'=', kNone}, {'%', kNone}, {0xE9, kNone},
                                       {8, kNone},   {0, kNone},   {'\t', kNone}};
  for (const auto& [c, want] : cases) EXPECT_EQ(dsp::airCharacter(kRtty, static_cast<std::uint8_t>(c)), want) << c;
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(dsp::airCharacter(dsp::Mode::Bpsk, static_cast<std::uint8_t>(c)), c);
    EXPECT_EQ(dsp::airCharacter(dsp::Mode::Qpsk, static_cast<std::uint8_t>(c)), c);
  }
}

// The shift codes the transmitter sends: the case at the start of an over and when it changes,
// figures again after a space, the case again after a line break; nothing for what Baudot
// cannot send.
TEST(dspBaudot, EncoderSendsTheShiftsAReceiverNeeds) {
  struct Step {
    char c;
    std::vector<int> codes;
  };
  const Step steps[] = {{'a', {kLtrs, 3}}, {'B', {25}},        {'1', {kFigs, 23}}, {'2', {19}}, {' ', {4}},
                        {'3', {kFigs, 1}}, {'C', {kLtrs, 14}}, {' ', {4}},         {'D', {9}},  {'\r', {8}},
                        {'\n', {2}},       {'E', {kLtrs, 1}},  {'@', {}},          {'F', {13}}};
  dsp::BaudotEncoder e;
  e.reset();
  for (const Step& s : steps) {
    int out[2] = {-9, -9};
    const int cost = e.cost(static_cast<std::uint8_t>(s.c));
    const int n = e.encode(static_cast<std::uint8_t>(s.c), out);
    EXPECT_EQ(std::vector<int>(out, out + n), s.codes) << "'" << s.c << "'";
    EXPECT_EQ(cost, n) << "'" << s.c << "'";
  }
}

// After a space the letters case again (unshift on space, on by default), unless switched off.
TEST(dspBaudot, UnshiftOnSpace) {
  const int codes[] = {kFigs, 23, 4, 19, kFigs, 19, 4, kLtrs, 19};  // FIGS 1 SP W FIGS 2 SP LTRS W
  for (bool usos : {true, false}) {
    dsp::BaudotDecoder d;
    EXPECT_TRUE(d.unshiftOnSpace());
    d.setUnshiftOnSpace(usos);
    std::string s;
    for (int c : codes) {
      const int ch = d.step(c);
      if (ch >= 0) s.push_back(static_cast<char>(ch));
    }
    EXPECT_EQ(s, usos ? "1 W2 W" : "1 22 W");
  }
  // Through the receiver, from a sender that does not repeat FIGS after the space.
  const std::vector<float> a =
      padded(referenceRtty(referenceCodes("TU 73 73 DE DQ9XKL\r\n", Shifts::OnChangeOnly), Keying{}), 0.5);
  EXPECT_EQ(receiveRtty(a), "TU 73 UE DE DQ9XKL\r\n");
}

// A case shift decided with doubt is read both ways, and the likelier text wins: the decisions
// as the demodulator made them (one doubtful, its runner-up of the other kind and how much less
// likely it was), the text that prints. A doubt too large for the text to outweigh stands.
TEST(dspBaudot, DoubtfulShiftReadBothWays) {
  struct Case {
    const char* what;
    std::vector<int> codes;  // the decisions
    std::size_t at;          // the doubtful one
    int alt;
    double margin;
    const char* want;
  };
  // Sent: O H FIGS 8 LTRS X Y Z; T E S T; FIGS 5 9 9; FIGS ( LTRS G U S T S.
  const Case cases[] = {
      {"FIGS lost in a call", {24, 20, 19, 6, kLtrs, 29, 21, 17, 4}, 2, kFigs, 3.0, "OH8XYZ "},
      {"a false FIGS in a word", {16, kFigs, 5, 16, 4}, 1, 1, 3.0, "TEST "},
      {"a FIGS in doubt that stands", {kFigs, 16, 24, 24, 4}, 0, 16, 3.0, "599 "},
      {"LTRS lost after a sign", {kFigs, 15, 30, 26, 7, 5, 16, 5, 4}, 2, kLtrs, 3.0, "(GUSTS "},
      {"a large doubt stands", {24, 20, 19, 6, kLtrs, 29, 21, 17, 4}, 2, kFigs, 20.0, "OHWIXYZ "},
  };
  for (const Case& c : cases) {
    dsp::BaudotReader r;
    std::string s;
    for (std::size_t k = 0; k < c.codes.size(); ++k) {
      r.step(c.codes[k], k == c.at ? c.alt : -1, k == c.at ? c.margin : 0.0, 0);
      dsp::BaudotReader::Out out[dsp::BaudotReader::kMaxHeld + 1];
      const int n = r.take(out);
      for (int j = 0; j < n; ++j) s.push_back(static_cast<char>(out[j].c));
    }
    EXPECT_FALSE(r.holding()) << c.what;
    EXPECT_EQ(s, c.want) << c.what;
  }
}

// A doubt still open when the text stops is decided with what there is, nothing held back.
TEST(dspBaudot, DoubtDecidedWhenTheTextStops) {
  dsp::BaudotReader r;
  const int codes[] = {16, kFigs, 5, 16};  // T FIGS(doubtful, E) S T
  for (std::size_t k = 0; k < 4; ++k) r.step(codes[k], k == 1 ? 1 : -1, k == 1 ? 3.0 : 0.0, 0);
  dsp::BaudotReader::Out out[dsp::BaudotReader::kMaxHeld + 1];
  EXPECT_EQ(r.take(out), 1);  // the T before the doubt
  EXPECT_TRUE(r.holding());
  r.flush();
  std::string s;
  const int n = r.take(out);
  for (int j = 0; j < n; ++j) s.push_back(static_cast<char>(out[j].c));
  EXPECT_EQ(s, "EST");
  EXPECT_FALSE(r.holding());
}

// --- Text through transmitter and receiver ----------------------------------------------------

class dspRttyRoundTrip : public ::testing::TestWithParam<double> {};

// At each speed our signal decodes exactly in our receiver and in the reference decoder: upper
// case, the characters Baudot cannot send left out.
TEST_P(dspRttyRoundTrip, CleanSignalGivesExactlyTheText) {
  const double baud = GetParam();
  const std::string text = kText + "Caf\xe9 @ 50% + tax = 12*3\r\n";
  const std::vector<float> a = padded(transmitRtty(text, baud, 1500.0), 0.5);
  EXPECT_EQ(receiveRtty(a, baud, 1500.0), onAir(text));
  EXPECT_EQ(referenceDecode(a, baud, 1500.0), onAir(text));
}

INSTANTIATE_TEST_SUITE_P(Speeds, dspRttyRoundTrip, ::testing::Values(45.45, 50.0, 75.0));

// Tuned by hand a few hertz off, AFC off, in noise: the characters' bits are decided together,
// and the tones' phase turns from bit to bit by the mistuning; the receiver follows that turn
// (summed without it, a run of five bits of one tone 8 Hz off cancels itself out).
TEST(dspRttyRoundTrip, MistunedWithoutAfcStillDecodes) {
  for (double off : {-8.0, 4.0, 8.0}) {
    std::vector<float> a = padded(transmitRtty(kText + kText, 45.45, 1000.0 + off), 0.5);
    addNoise(a, activePower(a), 0.0, 2500.0, 21);
    EXPECT_LE(editDistance(receiveRtty(a, 45.45, 1000.0, false), onAir(kText + kText)), 1u) << off << " Hz off";
  }
}

// Another program's RTTY, made from the table: hard keyed or continuous phase, 1, 1.5 or 2 stop
// bits, an odd centre, a low level, a clock 0.1 % off (300 ppm the other way with 1 stop bit), in
// some noise.
TEST(dspRttyInterop, OtherProgramsSignalsDecode) {
  struct Case {
    const char* name;
    Keying k;
  };
  auto keying = [](double stop, bool hard, double ratio, double hz, double amp) {
    Keying k;
    k.stopBits = stop;
    k.hardKeyed = hard;
    k.ratio = ratio;
    k.centreHz = hz;
    k.amplitude = amp;
    return k;
  };
  const Case cases[] = {{"continuous 1.5 stop", keying(1.5, false, 1.0, 1000.0, 0.5)},
                        {"hard keyed", keying(1.5, true, 1.0, 1234.5, 0.05)},
                        {"clock 0.1 % slow", keying(1.5, false, 1.001, 2125.0, 0.3)},
                        {"1 stop bit", keying(1.0, true, 0.9997, 1000.0, 0.5)},
                        {"2 stop bits", keying(2.0, false, 1.0, 800.0, 0.5)}};
  const std::string text = onAir(kText + kText);
  for (const Case& c : cases) {
    std::vector<float> a = padded(referenceRtty(referenceCodes(text), c.k), 0.7);
    addNoise(a, c.k.amplitude * c.k.amplitude / 2.0, 5.0, 2500.0, 11);
    EXPECT_EQ(receiveRtty(a, 45.45, c.k.centreHz), text) << c.name;
  }
}

// Senders as they differ on the air, made from the table, each variation alone and all of
// them together, at 45.45, 50 and 75 Bd: clean, the text exactly; at -6 dB in 2500 Hz at
// 45.45 Bd (as much more at the faster speeds as their bits are shorter), two seeds, at most
// 6 % of it lost (the text is thick with figures: a lost FIGS takes a group with it), 15 % from
// a sender idling between characters (each character timed on its own crossings alone). A
// sender that keeps its case over a space is known by its LTRS after number groups (the first
// line teaches it: "599 TU 73 TU 5 UP"), so for it the check starts at the second line.
// (The receiver before this table failed 1.25 and 1.8 stop bits, the idle mark, the case only
// on change, the clocks 0.5 % off and all at once; it passed the others.)
struct Sender {
  const char* name;
  Keying k;
  Shifts shifts = Shifts::AgainAfterSpace;
  double lossPercent = 6.0;  // at -6 dB
};

class dspRttySenders : public ::testing::TestWithParam<double> {};

TEST_P(dspRttySenders, EachVariationAloneAndCombinedCopies) {
  const double baud = GetParam();
  const std::string first = "CQ CQ DE DQ9XKL RST 599 TU 73 TU 5 UP K\r\n";
  const std::string rest =
      "GX9QRP DE DQ9XKL: UR 599 599 IN LAKESIDE, NAME HANNA. QSO NR 0123 AT 21:07 UTC ON 14.085 MHZ.\r\n"
      "RIG 100 W, ANT 3-EL YAGI AT 18 M. WX 12C (GUSTS 9). HW? GX9QRP DE DQ9XKL K\r\n";
  const std::string text = first + rest;
  auto sender = [&](const char* name, auto change, Shifts shifts = Shifts::AgainAfterSpace) {
    Sender c{name, Keying{}, shifts};
    c.k.idleBits = 0.0;
    c.k.baud = baud;
    c.k.centreHz = 1500.0;
    change(c.k);
    if (c.k.idleBits > 0.0) c.lossPercent = 15.0;
    return c;
  };
  const Sender senders[] = {
      sender("as the table: 1.5 stop bits, continuous phase", [](Keying&) {}),
      sender("1 stop bit", [](Keying& k) { k.stopBits = 1.0; }),
      sender("2 stop bits", [](Keying& k) { k.stopBits = 2.0; }),
      sender("1.25 stop bits", [](Keying& k) { k.stopBits = 1.25; }),
      sender("1.8 stop bits", [](Keying& k) { k.stopBits = 1.8; }),
      sender("hard keyed, phase jumps", [](Keying& k) { k.hardKeyed = true; }),
      sender("shaped over half a bit", [](Keying& k) { k.shapeBits = 0.5; }),
      sender("idle mark between characters", [](Keying& k) { k.idleBits = 2.0; }),
      sender(
          "case only when it changes", [](Keying&) {}, Shifts::OnChangeOnly),
      sender(
          "case after every space", [](Keying&) {}, Shifts::AfterEverySpace),
      sender("idles with the diddle", [](Keying& k) { k.pauseAt = 60, k.pauseChars = 12, k.pauseDiddle = true; }),
      sender("idles on steady mark", [](Keying& k) { k.pauseAt = 60, k.pauseChars = 12; }),
      sender("clock 0.5 % slow", [](Keying& k) { k.ratio = 1.005; }),
      sender("clock 0.5 % fast", [](Keying& k) { k.ratio = 0.995; }),
      sender(
          "all at once",
          [](Keying& k) {
            k.stopBits = 1.8, k.hardKeyed = true, k.idleBits = 1.0, k.ratio = 1.005, k.pauseAt = 60, k.pauseChars = 12,
            k.pauseDiddle = true;
          },
          Shifts::OnChangeOnly),
  };
  for (const Sender& c : senders) {
    const std::vector<float> clean = padded(referenceRtty(referenceCodes(text, c.shifts), c.k), 0.5);
    const std::string got = receiveRtty(clean, baud, 1500.0, true);
    if (c.shifts == Shifts::OnChangeOnly) {
      ASSERT_GE(got.size(), rest.size()) << c.name << ": " << got;
      EXPECT_EQ(got.substr(got.size() - rest.size()), rest) << c.name;
    } else {
      EXPECT_EQ(got, text) << c.name;
    }
    std::size_t errors = 0;
    std::string noisy;
    for (std::uint32_t seed : {1u, 2u}) {
      std::vector<float> a = clean;
      addNoise(a, c.k.amplitude * c.k.amplitude / 2.0, -6.0 + 10.0 * std::log10(baud / 45.45), 2500.0, seed);
      noisy += receiveRtty(a, baud, 1500.0, true) + "|";
      errors += editDistance(noisy.substr(noisy.rfind('|', noisy.size() - 2) + 1), text + "|");
    }
    EXPECT_LE(static_cast<double>(errors), 2.0 * c.lossPercent / 100.0 * static_cast<double>(text.size()))
        << c.name << " at -6 dB: " << noisy;
  }
}

INSTANTIATE_TEST_SUITE_P(Speeds, dspRttySenders, ::testing::Values(45.45, 50.0, 75.0));

// Another program's recording (45.45 Bd, 170 Hz, centre 1500 Hz, no noise: its bits 1.1 % long,
// hard keyed through a steep filter, LTRS before every space, keyed up on space) copies with
// at most 0.3 % of its text lost (Baudot has one case: the text compared upper-cased).
TEST(dspRttyInterop, OtherProgramsRecordingCopies) {
  const std::string base = KEYLINE_RECORDINGS "/rtty45_1500_other_program";
  SF_INFO info{};
  SNDFILE* f = sf_open((base + ".flac").c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr) << base;
  ASSERT_EQ(info.samplerate, 8000);
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  ASSERT_EQ(sf_readf_float(f, frames.data(), info.frames), info.frames);
  sf_close(f);
  std::vector<float> audio(static_cast<std::size_t>(info.frames));
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = frames[i * static_cast<std::size_t>(info.channels)];
  std::ifstream in(base + ".txt");
  const std::string sent((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(sent.empty());
  auto plain = [](const std::string& t) {
    std::string o;
    for (char c : t)
      if (c != '\r' && c != '\n') o.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return o;
  };
  for (bool afc : {true, false}) {
    const std::string got = receiveRtty(padded(audio, 0.5), 45.45, 1500.0, afc);
    EXPECT_LE(1000 * editDistance(plain(sent), plain(got)), 3 * plain(sent).size()) << "AFC " << afc << ": " << got;
  }
}

// Upside down (mark and space swapped: the other station on the other sideband): turned over
// by itself within two lines of text, at -6 dB and clean, from each sender's stop bits; the
// rest of the over prints right (at -6 dB, but for what the noise takes). The same signals the
// right way up are never turned over (they print whole).
TEST(dspRttyInterop, UpsideDownIsTurnedOverWithinTwoLines) {
  const std::string line = "VK0ZZT DE GX9QRP: THE RIG IS 50 W INTO A DIPOLE AT 12 M. HW CPY?\r\n";
  const std::string text = line + line + line + line;
  for (double stop : {1.0, 1.5, 2.0}) {
    for (double snr : {99.0, -6.0}) {
      Keying k;
      k.stopBits = stop;
      k.swapped = true;
      std::vector<float> a = padded(referenceRtty(referenceCodes(text), k), 0.5);
      if (snr < 90.0) addNoise(a, k.amplitude * k.amplitude / 2.0, snr, 2500.0, 3);
      const std::string got = receiveRtty(a);
      const std::string tail = line + line;
      ASSERT_GE(got.size(), tail.size()) << stop << " stop bits, " << snr << " dB: " << got;
      EXPECT_LE(editDistance(got.substr(got.size() - tail.size()), tail), snr < 90.0 ? tail.size() / 10 : 0u)
          << stop << " stop bits, " << snr << " dB: " << got;
      k.swapped = false;
      std::vector<float> b = padded(referenceRtty(referenceCodes(text), k), 0.5);
      if (snr < 90.0) addNoise(b, k.amplitude * k.amplitude / 2.0, snr, 2500.0, 3);
      EXPECT_LE(editDistance(receiveRtty(b), text), snr < 90.0 ? text.size() / 50 : 0u)
          << stop << " stop bits, " << snr << " dB";
    }
  }
}

// --- Framing ---------------------------------------------------------------------------------

// A start bit lost in continuous text (no mark between characters to fall back on): the
// characters before print, and within three characters the framer is back in step.
TEST(dspRttyFraming, RecoversAfterALostStartBit) {
  const std::string text =
      "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG RYRYRYRY THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG";
  const std::vector<int> codes = referenceCodes(text);
  for (int lost : {12, 30, 51}) {
    Keying k;
    k.lostStartBit = lost + 1;  // the first code is LTRS
    const std::string got = receiveRtty(padded(referenceRtty(codes, k), 0.5));
    EXPECT_EQ(got.substr(0, static_cast<std::size_t>(lost)), text.substr(0, static_cast<std::size_t>(lost))) << lost;
    const std::string tail = text.substr(static_cast<std::size_t>(lost + 4));
    ASSERT_GE(got.size(), tail.size());
    EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << lost << ": " << got;
  }
}

// Bursts of strong noise in the middle of continuous text: what lies between them prints whole.
TEST(dspRttyFraming, RecoversAfterNoiseBursts) {
  std::string text;
  for (int i = 0; i < 3; ++i) text += "VK0ZZT DE GX9QRP THE RIG IS 50 W INTO A DIPOLE AT 12 M. ";
  std::vector<float> a = padded(transmitRtty(text), 0.5);
  const double charSamples = 7.5 * kRate / 45.45;
  const double first = 0.5 * kRate + 8.0 * kRate / 45.45;  // after the lead-in
  std::mt19937 rng(5);
  std::normal_distribution<float> g(0.0f, 1.5f);
  const int bursts[] = {40, 90, 130};  // at these characters, 0.2 s each
  for (int b : bursts) {
    const auto at = static_cast<std::size_t>(first + b * charSamples);
    for (std::size_t i = at; i < at + static_cast<std::size_t>(0.2 * kRate); ++i) a[i] += g(rng);
  }
  const std::string got = receiveRtty(a);
  EXPECT_EQ(got.substr(0, 40), text.substr(0, 40));
  // 0.2 s is 1.2 characters: each burst may take three with it while the framer finds its feet.
  for (std::size_t k = 0; k + 1 < std::size(bursts); ++k) {
    const std::string between =
        text.substr(static_cast<std::size_t>(bursts[k] + 5), static_cast<std::size_t>(bursts[k + 1] - bursts[k] - 6));
    EXPECT_NE(got.find(between), std::string::npos) << "[" << between << "] in [" << got << "]";
  }
  const std::string tail = text.substr(static_cast<std::size_t>(bursts[2] + 5));
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
  EXPECT_LE(editDistance(text, got), 15u) << got;
}

// --- The receiver's shared parts ---------------------------------------------------------------

class dspRttyAfc : public ::testing::TestWithParam<double> {};

// A signal up to 100 Hz off the carrier: AFC moves the carrier onto its centre and the text
// prints (all but what came before the carrier got there).
TEST_P(dspRttyAfc, PullsOntoTheCentre) {
  const double off = GetParam();
  std::vector<float> a = padded(transmitRtty(kText + kText + kText, 45.45, 1000.0 + off), 1.0);
  addNoise(a, 0.125, 0.0, 2500.0, 3);
  Rx r(45.45, 1000.0, true);
  const std::string got = r.run(a);
  const std::string tail = onAir(kText + kText);
  ASSERT_GE(got.size(), tail.size()) << got;
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
  // What printed is the end of what was sent, nothing of it twice (what was framed at the old
  // frequency came again after the search found the signal, and printed twice): at most a
  // character or two off as the signal is caught, by the edit distance to the best ending.
  const std::string all = onAir(kText + kText + kText);
  std::vector<std::size_t> row(all.size() + 1, 0), next(all.size() + 1);  // any start in `all` is free
  for (std::size_t i = 1; i <= got.size(); ++i) {
    next[0] = i;
    for (std::size_t j = 1; j <= all.size(); ++j)
      next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (got[i - 1] == all[j - 1] ? 0u : 1u)});
    row.swap(next);
  }
  EXPECT_LE(row[all.size()], 2u) << got;
  EXPECT_NEAR(r.rx.carrier(), 1000.0 + off, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Offsets, dspRttyAfc, ::testing::Values(30.0, -30.0, 90.0, -95.0));

// Pure noise prints at most a few characters a minute, AFC off and on.
TEST(dspRttySquelch, PureNoisePrintsAlmostNothing) {
  std::size_t total = 0;
  for (std::uint32_t seed : {1u, 2u}) {
    for (bool afc : {false, true}) {
      std::vector<float> a(static_cast<std::size_t>(60.0 * kRate), 0.0f);
      addNoise(a, 1e-3, 0.0, 2500.0, seed);
      total += receiveRtty(a, 45.45, 1000.0, afc).size();
    }
  }
  // Four minutes: a guard against a squelch that lets noise through (the figure itself, under
  // one a minute over 30 minutes, is the benchmark's).
  EXPECT_LE(total, 12u);
}

// Two overs with noise between: both print whole and the noise between them prints nothing.
TEST(dspRttySquelch, OverAfterOverPrintsNothingBetween) {
  const std::string one = "FIRST OVER DE DQ9XKL K\r\n", two = "SECOND OVER DE GX9QRP K\r\n";
  std::vector<float> a = padded(transmitRtty(one), 1.0);
  const std::vector<float> b = padded(transmitRtty(two), 1.0);
  a.resize(a.size() + static_cast<std::size_t>(3.0 * kRate), 0.0f);
  a.insert(a.end(), b.begin(), b.end());
  addNoise(a, 0.125, 10.0, 2500.0, 9);
  EXPECT_EQ(receiveRtty(a), one + two);
}

// The S/N meter reads the signal in a bandwidth equal to the speed, both tones counted, within
// 2 dB from 5 to 25 dB, over several seeds.
TEST(dspRttySignalNoise, WithinTwoDecibels) {
  const std::vector<float> tx = transmitRtty(kText + kText + kText);
  for (double trueDb : {5.0, 15.0, 25.0}) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      std::vector<float> a = tx;
      addNoise(a, activePower(tx), trueDb - 10.0 * std::log10(2500.0 / 45.45), 2500.0, seed);
      Rx r;
      r.run(a);
      EXPECT_NEAR(r.rx.signalNoiseDb(), trueDb, 2.0) << trueDb << " dB, seed " << seed;
    }
  }
}

// A sender whose sound card runs 100 ppm fast or slow: the text decodes and the clock report
// settles on the offset (flag 0), timing offsets (flag 1) before it.
TEST(dspRttyTiming, ClockOffsetIsReported) {
  std::string text;
  for (int i = 0; i < 6; ++i) text += kText;
  for (double ppm : {100.0, -100.0}) {
    const std::vector<float> a = padded(transmitRtty(text, 45.45, 1000.0, kRate / (1.0 + ppm * 1e-6)), 0.5);
    Rx r;
    EXPECT_EQ(r.run(a), onAir(text)) << ppm;
    ASSERT_FALSE(r.sink.reports.empty());
    EXPECT_EQ(r.sink.reports.front().second, 1);
    EXPECT_EQ(r.sink.reports.back().second, 0) << ppm;
    EXPECT_NEAR(r.sink.reports.back().first, ppm, 20.0);
  }
}

// Another station's RTTY heard in a PSK mode, and PSK heard in RTTY: after the change in the
// middle of the over the rest of it prints.
TEST(dspRttyModeSwitch, FromAndToPskMidReception) {
  const std::string line = "VK0ZZT DE GX9QRP: THE RIG IS 50 W INTO A DIPOLE.\r\n";
  const std::string text = line + line + line + line;
  const std::pair<dsp::Mode, dsp::Mode> cases[] = {
      {dsp::Mode::Bpsk, kRtty}, {dsp::Mode::Qpsk, kRtty}, {kRtty, dsp::Mode::Bpsk}, {kRtty, dsp::Mode::Qpsk}};
  for (const auto& [from, to] : cases) {
    const double baud = to == kRtty ? 45.45 : 31.25;
    const std::vector<float> a = padded(transmit(text, baud, 1200.0, kRate, 512, to), 0.5);
    dsp::RxEngine rx(kRate);
    TextSink sink;
    rx.setListener(&sink);
    rx.setMode(from);
    rx.setSpeed(from == kRtty ? 45.45 : 31.25);
    rx.setCarrier(1200.0);
    const std::size_t half = a.size() * 3 / 10;  // into the second line
    rx.process(a.data(), half);
    rx.setMode(to);
    rx.setSpeed(baud);
    rx.process(a.data() + half, a.size() - half);
    EXPECT_NE(sink.text.find(line + line), std::string::npos)
        << static_cast<int>(from) << " to " << static_cast<int>(to) << ": " << sink.text;
    EXPECT_EQ(sink.text.substr(sink.text.size() - line.size()), line);
  }
}

// One large block or many random-sized ones: the same text, reports, carrier and display.
TEST(dspRttyBlocks, RandomBlockSizesGiveIdenticalOutput) {
  std::vector<float> a = padded(transmitRtty(kText + kText, 45.45, 1020.0), 1.0);
  addNoise(a, activePower(a), 0.0, 2500.0, 5);
  auto run = [&](bool random) {
    Rx r(45.45, 1000.0, true);
    std::mt19937 rng(3);
    for (std::size_t i = 0; i < a.size();) {
      const std::size_t n = std::min<std::size_t>(random ? 1 + rng() % 700 : a.size(), a.size() - i);
      r.rx.process(a.data() + i, n);
      i += n;
    }
    dsp::RxDisplay d;
    r.rx.display(d);
    return std::make_tuple(r.sink.text, r.sink.reports, r.rx.carrier(), d.symbols);
  };
  const auto one = run(false);
  EXPECT_EQ(run(true), one);
  // AFC found it 20 Hz off in the lead-in: at most its first character is lost.
  EXPECT_LE(editDistance(std::get<0>(one), onAir(kText + kText)), 1u) << std::get<0>(one);
}

// SYN for RTTY is the tuning cross: in steady mark the points lie along the mark (real) axis,
// in text both axes fill.
TEST(dspRttyDisplay, TuningCrossShowsBothTones) {
  dsp::RxEngine rx(kRate);
  rx.setMode(kRtty);
  rx.setCarrier(1000.0);
  Keying k;
  k.leadBits = 120.0;  // 2.6 s of mark
  const std::vector<float> a = referenceRtty(referenceCodes("RYRYRYRYRYRYRYRYRYRYRYRYRY"), k);
  auto spread = [](const std::vector<std::complex<float>>& s, bool imag) {
    double sum = 0.0;
    for (const auto& z : s) sum += imag ? std::abs(z.imag()) : std::abs(z.real());
    return sum / static_cast<double>(s.size());
  };
  dsp::RxDisplay d;
  const std::size_t markEnd = static_cast<std::size_t>(100.0 * kRate / 45.45);
  rx.process(a.data(), markEnd);
  rx.display(d);
  EXPECT_GT(spread(d.symbols, false), 0.3);
  EXPECT_LT(spread(d.symbols, true), 0.1 * spread(d.symbols, false));
  rx.process(a.data() + markEnd, a.size() - markEnd - static_cast<std::size_t>(kRate / 45.45 * 8));
  rx.display(d);
  EXPECT_GT(spread(d.symbols, true), 0.2);
  EXPECT_GT(spread(d.symbols, false), 0.2);
}

// --- The transmitter -------------------------------------------------------------------------

// A transmission: state 1, a mark lead-in, the text, back to receive (2, then 0) right after the
// last character; continuous phase (no jumps between samples beyond the tone's own step).
TEST(dspRttyTransmitter, LeadInTextAndBackToReceive) {
  dsp::TxEngine tx(kRate);
  const std::string text = "RYRY DE DQ9XKL";
  TextFeeder feeder(tx, text);
  tx.setMode(kRtty);
  tx.setSpeed(45.45);
  tx.setCarrier(1000.0);
  tx.setTxOn(true);
  std::vector<std::complex<float>> z, buf(512);
  for (int i = 0; i < 4000 && (feeder.states.empty() || feeder.states.back() != 0); ++i) {
    tx.processAnalytic(buf.data(), buf.size());
    z.insert(z.end(), buf.begin(), buf.end());
  }
  EXPECT_EQ(feeder.states, (std::vector<int>{1, 2, 0}));
  // Frequency of each sample step, relative to the carrier.
  std::vector<double> f;
  for (std::size_t i = 1; i < z.size(); ++i) {
    if (std::abs(z[i]) < 0.3f || std::abs(z[i - 1]) < 0.3f) {
      f.push_back(0.0);
      continue;
    }
    f.push_back(std::arg(z[i] * std::conj(z[i - 1])) * kRate / (2.0 * M_PI) - 1000.0);
  }
  const double bit = kRate / 45.45;
  // The lead-in: 8 bits of mark, 85 Hz above the carrier.
  for (std::size_t i = static_cast<std::size_t>(0.5 * bit); i < static_cast<std::size_t>(7.5 * bit); ++i)
    ASSERT_NEAR(f[i], 85.0, 1.0) << i;
  // Never beyond the two tones: the phase runs on through every change of tone.
  for (double v : f) ASSERT_LE(std::abs(v), 85.5);
  // LTRS, 14 characters, FIGS and LTRS around the 9: 17 characters of 7.5 bits, the lead-in,
  // 2 bits of tail and the quarter-bit fade.
  const double expected = (8.0 + 17 * 7.5 + 2.0 + 0.25) * bit;
  EXPECT_NEAR(static_cast<double>(z.size()), expected, 512.0 + 0.5 * bit);
  // The reference decoder reads it.
  std::vector<float> audio(z.size());
  for (std::size_t i = 0; i < z.size(); ++i) audio[i] = z[i].real();
  EXPECT_EQ(referenceDecode(padded(audio, 0.3), 45.45, 1000.0), text);
}

// With nothing to send the idle is the LTRS diddle: characters that print nothing.
TEST(dspRttyTransmitter, IdleIsTheLtrsDiddle) {
  dsp::TxEngine tx(kRate);
  TextFeeder feeder(tx, "");
  feeder.finishWhenDone = false;
  tx.setMode(kRtty);
  tx.setSpeed(45.45);
  tx.setCarrier(1000.0);
  tx.setTxOn(true);
  std::vector<float> a(static_cast<std::size_t>(3.0 * kRate));
  tx.process(a.data(), a.size());
  std::vector<int> codes;
  EXPECT_EQ(referenceDecode(a, 45.45, 1000.0, &codes), "");
  EXPECT_GE(codes.size(), 15u);
  for (int c : codes) EXPECT_EQ(c, kLtrs);
}

// The occupied bandwidth of text: 99 % of the power within 240 Hz at 45.45 Bd, and nothing
// above -40 dB of the tones' level beyond 210 Hz from the centre (no key clicks).
TEST(dspRttyTransmitter, OccupiedBandwidth) {
  std::string text;
  for (int i = 0; i < 4; ++i) text += kText;
  const std::vector<float> a = transmitRtty(text, 45.45, 1500.0);
  const int size = 8192;
  const std::vector<double> acc = dsptest::welchPower(a, size);
  const double bin = kRate / size;
  double total = 0.0, inside = 0.0, top = 0.0, outside = 0.0;
  for (std::size_t k = 0; k < acc.size(); ++k) {
    const double off = std::abs(k * bin - 1500.0);
    total += acc[k];
    top = std::max(top, acc[k]);
    if (off <= 120.0) inside += acc[k];
    if (off > 210.0) outside = std::max(outside, acc[k]);
  }
  EXPECT_GT(inside / total, 0.99);
  EXPECT_LT(10.0 * std::log10(outside / top), -40.0);
}

// CW and the tuning tone in RTTY as in every mode: states 1, 3, 0 and 1, 4, 0.
TEST(dspRttyTransmitter, CwAndToneAsInEveryMode) {
  for (dsp::TxState kind : {dsp::TxState::Cw, dsp::TxState::Tone}) {
    dsp::TxEngine tx(kRate);
    TextFeeder feeder(tx);
    tx.setMode(kRtty);
    tx.setSpeed(45.45);
    if (kind == dsp::TxState::Cw) tx.sendCw("73");
    tx.txStart(kind);
    std::vector<float> buf(800);
    for (int i = 0; i < 400 && (feeder.states.empty() || feeder.states.back() != 0); ++i) {
      tx.process(buf.data(), buf.size());
      if (kind == dsp::TxState::Tone && i == 20) tx.rxRequest();
    }
    EXPECT_EQ(feeder.states, (std::vector<int>{1, static_cast<int>(kind), 0}));
  }
}
