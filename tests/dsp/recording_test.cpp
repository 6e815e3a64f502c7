// Another program's PSK31 and QPSK31 recordings near the decoding limit: the over's first line
// (the calling station's call sign) prints from its first characters.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dsp/dsp_test_util.h"
#include "dsp/recording_files.h"

namespace {

std::string readText(const std::string& path) { return dsptest::readTextFile(path); }

std::vector<float> readSound(const std::string& path) {
  std::string why;
  return dsptest::readSoundFile(path, dsptest::kRate, &why);
}

// White noise at `snrDb` in 2500 Hz against the file's mean power, as keyline-modem decode
// --snr adds it.
void addNoise(std::vector<float>& a, double snrDb, std::uint32_t seed) {
  double power = 0.0;
  for (float v : a) power += static_cast<double>(v) * v;
  power /= static_cast<double>(a.size());
  const double sigma = std::sqrt(power / std::pow(10.0, snrDb / 10.0) * (dsptest::kRate / 2.0) / 2500.0);
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0.0f, static_cast<float>(sigma));
  for (float& v : a) v += g(rng);
}

// The receiver tuned `offHz` below the signal (at 1000 Hz), AFC on.
std::string decode(const std::vector<float>& a, dsp::Mode mode, double offHz) {
  dsp::RxEngine rx(dsptest::kRate);
  rx.setMode(mode);
  dsptest::TextSink sink;
  rx.setListener(&sink);
  rx.setCarrier(1000.0 - offHz);
  rx.setAfc(true);
  for (std::size_t i = 0; i < a.size(); i += 1024) rx.process(a.data() + i, std::min<std::size_t>(1024, a.size() - i));
  const std::vector<float> tail(4000, 0.0f);
  rx.process(tail.data(), tail.size());
  std::string text;
  for (char c : sink.text)
    if (c != '\r') text.push_back(c);
  return text;
}

struct Case {
  const char* file;
  dsp::Mode mode;
  std::uint32_t seed;
  double offHz;  // the receiver this far below the signal
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.file << " seed " << c.seed << ", " << c.offHz << " Hz off"; }

class FirstLine : public ::testing::TestWithParam<Case> {};

// Seeds on which the receiver used to drop the over's first characters: on the carrier, the start
// it found for the signal lay inside the text (a noise-like stretch or one faint symbol of the
// signal's own, near the limit) and the characters before it were taken for noise; 15 Hz off,
// the AFC found the signal after more than the 1.5 s it went back over (BPSK), or its pull onto
// the carrier cost the QPSK demodulator a few characters in a row. Seeds 12, 30 and 81 on the
// carrier: the squelch opened 0.5 to 2 s after the preamble, and the look-back did not reach it.
TEST_P(FirstLine, PrintsFromItsFirstCharactersAtMinus13Db) {
  const Case& c = GetParam();
  const std::string base = std::string(KEYLINE_RECORDINGS_DIR) + "/" + c.file;
  const std::string sent = readText(base + ".txt");
  std::vector<float> audio = readSound(base + ".flac");
  ASSERT_FALSE(sent.empty());
  ASSERT_FALSE(audio.empty());
  addNoise(audio, -13.0, c.seed);
  const std::string got = decode(audio, c.mode, c.offHz);
  const std::string firstLine = sent.substr(0, sent.find('\n'));  // "CQ TEST DE OH8XYZ/P OH8XYZ/P K"
  // The call "CQ" and the line as a whole, but for what the noise takes of any line at this S/N
  // (a character or two).
  const std::size_t at = got.find("CQ");
  ASSERT_NE(at, std::string::npos) << got.substr(0, 80);
  EXPECT_LE(at, 2u) << got.substr(0, 80);
  const std::string printed = got.substr(at, std::min(got.find('\n', at), got.size()) - at);
  EXPECT_LE(dsptest::editDistance(firstLine, printed), 3u) << printed;
}

INSTANTIATE_TEST_SUITE_P(Recordings, FirstLine,
                         ::testing::Values(Case{"bpsk31_1000_other_program", dsp::Mode::Bpsk, 0, 0.0},
                                           Case{"bpsk31_1000_other_program", dsp::Mode::Bpsk, 4, 0.0},
                                           Case{"bpsk31_1000_other_program", dsp::Mode::Bpsk, 9, 0.0},
                                           Case{"bpsk31_1000_other_program", dsp::Mode::Bpsk, 12, 0.0},
                                           Case{"bpsk31_1000_other_program", dsp::Mode::Bpsk, 30, 0.0},
                                           Case{"bpsk31_1000_other_program", dsp::Mode::Bpsk, 81, 0.0},
                                           Case{"bpsk31_1000_other_program", dsp::Mode::Bpsk, 0, 15.0},
                                           Case{"bpsk31_1000_other_program", dsp::Mode::Bpsk, 1, 15.0},
                                           Case{"qpsk31_1000_other_program", dsp::Mode::Qpsk, 21, 0.0},
                                           Case{"qpsk31_1000_other_program", dsp::Mode::Qpsk, 24, 0.0},
                                           Case{"qpsk31_1000_other_program", dsp::Mode::Qpsk, 2, 15.0},
                                           Case{"qpsk31_1000_other_program", dsp::Mode::Qpsk, 27, 15.0}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.mode == dsp::Mode::Qpsk ? "Qpsk31" : "Bpsk31") + "Seed" +
                                  std::to_string(info.param.seed) + (info.param.offHz > 0.0 ? "Off15Hz" : "");
                         });

// Found 15 Hz off at a moderate S/N, the AFC's jump to the signal leaves no step in the channel
// signal after the look-back: the first line prints whole. (The step, at the chunk the mixer
// moved on, made the QPSK demodulator lose the carrier for a second and the squelch close on the
// words after the preamble: 12 of 30 overs lost some of the first line at -6 dB.)
TEST(FirstLineFoundOff, PrintsWholeAtMinus6Db) {
  const std::string base = std::string(KEYLINE_RECORDINGS_DIR) + "/qpsk31_1000_other_program";
  const std::string sent = readText(base + ".txt");
  const std::vector<float> audio = readSound(base + ".flac");
  ASSERT_FALSE(sent.empty());
  ASSERT_FALSE(audio.empty());
  const std::string firstLine = sent.substr(0, sent.find('\n'));
  for (std::uint32_t seed : {8u, 16u, 20u}) {
    std::vector<float> a = audio;
    addNoise(a, -6.0, seed);
    const std::string got = decode(a, dsp::Mode::Qpsk, 15.0);
    EXPECT_EQ(got.rfind(firstLine, 0), 0u) << "seed " << seed << ": " << got.substr(0, 80);
  }
}

}  // namespace
