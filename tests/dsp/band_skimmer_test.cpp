// The skimmer on a seeded crowded band: each station's text as good as the main receiver's on it
// alone, each listed within 5 s; noise and steady carriers: no signal.
#include "dsp/browse/band_skimmer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dsp/band_test_util.h"
#include "dsp/dsp_test_util.h"
#include "dsp/recording_files.h"

namespace {

using dsp::Mode;
using dsptest::kRate;

using bandtest::addStation;
using bandtest::addWhiteNoise;
using bandtest::modeName;
using bandtest::qsoText;
using bandtest::Station;

double cer(const std::string& sent, const std::string& got) {
  return 100.0 * static_cast<double>(dsptest::editDistance(sent, got)) / static_cast<double>(sent.size());
}

// What the skimmer made of a band: each signal's text, where it was, and when it was first listed.
struct Skim {
  struct Signal {
    double hz = 0.0;
    Mode mode = Mode::Bpsk;
    double baud = 0.0;
    double firstS = -1.0;
    std::string text;
  };
  std::map<std::uint32_t, Signal> signals;
};

Skim skim(const std::vector<float>& band, std::size_t block = 80) {
  dsp::BandSkimmer skimmer(kRate);
  Skim out;
  std::vector<dsp::SkimmedText> text;
  for (std::size_t i = 0; i < band.size(); i += block) {
    skimmer.process(band.data() + i, std::min(block, band.size() - i));
    for (const dsp::SkimmedSignal& s : skimmer.listed()) {
      Skim::Signal& o = out.signals[s.id];
      if (o.firstS < 0.0) o.firstS = skimmer.timeS();
      o.hz = s.frequencyHz;
      o.mode = s.mode;
      o.baud = s.baud;
    }
    text.clear();
    skimmer.takeText(text);
    for (const dsp::SkimmedText& t : text) out.signals[t.id].text += t.text;
  }
  return out;
}

// What a seeded crowded band came to: the stations from -8 dB up whose text is worse than the
// main receiver's by more than half a point of CER, and those listed later than 5 s or never.
struct CrowdedBandResult {
  int beyond = 0;
  int late = 0;
};

// 20 stations 300 to 2700 Hz at least 40 Hz apart, +10 to -10 dB in 2500 Hz, four at 62.5 Bd and
// four QPSK31, starting and stopping at random, with another program's RTTY at 1500 Hz among them.
CrowdedBandResult crowdedBand(std::uint32_t seed) {
  CrowdedBandResult result;
  std::mt19937 rng(seed);
  std::vector<Station> stations;
  while (stations.size() < 20) {
    const double hz = std::round(300.0 + std::uniform_real_distribution<double>(0.0, 2400.0)(rng));
    const std::size_t i = stations.size();
    const double snrDb = 10.0 - 20.0 * static_cast<double>(i) / 19.0;
    // Clear of the RTTY's tones (1415 and 1585 Hz, 170 Hz shift) by 60 Hz. A station may sit in
    // a much stronger one's skirt (40 Hz from one 15 dB stronger).
    bool free = std::abs(hz - 1500.0) > 145.0;
    for (const Station& s : stations) free = free && std::abs(s.hz - hz) >= 40.0;
    if (!free) continue;
    const Mode mode = i % 5 == 3 ? Mode::Qpsk : Mode::Bpsk;
    const double baud = i % 5 == 1 ? 62.5 : 31.25;
    const double startS = std::uniform_real_distribution<double>(0.0, 20.0)(rng);
    const std::size_t chars = 60 + rng() % 100;
    stations.push_back({mode, baud, hz, snrDb, startS, qsoText(100 + static_cast<std::uint32_t>(i), chars)});
  }
  std::string why;
  const std::string rttyBase = std::string(KEYLINE_RECORDINGS_DIR) + "/rtty45_1500_other_program";
  std::vector<float> rtty = dsptest::readSoundFile(rttyBase + ".flac", kRate, &why);
  EXPECT_FALSE(rtty.empty()) << why;
  if (rtty.empty()) return result;
  const double seconds = 60.0;
  const std::size_t length = static_cast<std::size_t>(seconds * kRate);
  rtty.resize(length, 0.0f);
  {
    // At +6 dB in 2500 Hz, as a station among the strong ones.
    const double noise2500 = 0.02 * 0.02 * 2500.0 / (kRate / 2.0);
    const double gain = std::sqrt(noise2500 * std::pow(10.0, 0.6) / dsptest::activePower(rtty));
    for (float& v : rtty) v = static_cast<float>(v * gain);
  }

  const double noiseRms = 0.02;
  std::vector<float> noise(length, 0.0f);
  addWhiteNoise(noise, noiseRms, 7);
  std::vector<float> band = noise;
  for (const Station& s : stations) addStation(band, s, noiseRms);
  for (std::size_t i = 0; i < length; ++i) band[i] += rtty[i];

  const Skim got = skim(band);
  // Each signal's text goes to the station nearest it.
  std::vector<std::string> heard(stations.size());
  std::vector<double> listedS(stations.size(), -1.0);
  std::string rttyHeard;
  for (const auto& [id, s] : got.signals) {
    if (s.mode == Mode::Rtty && std::abs(s.hz - 1500.0) < 20.0) {
      rttyHeard += s.text;
      continue;
    }
    std::size_t best = 0;
    for (std::size_t k = 1; k < stations.size(); ++k)
      if (std::abs(stations[k].hz - s.hz) < std::abs(stations[best].hz - s.hz)) best = k;
    if (std::abs(stations[best].hz - s.hz) > 15.0) {
      EXPECT_TRUE(s.text.empty()) << "text from no station at " << s.hz << " Hz: " << s.text;
      continue;
    }
    heard[best] += s.text;
    if (listedS[best] < 0.0 || s.firstS < listedS[best]) listedS[best] = s.firstS;
  }

  constexpr double kOverlapHz = 80.0;
  for (std::size_t k = 0; k < stations.size(); ++k) {
    const Station& s = stations[k];
    std::vector<float> alone = noise;
    addStation(alone, s, noiseRms);
    const std::string main = dsptest::receive(alone, s.baud, s.hz, true, 1, kRate, 1024, s.mode);
    const double mainCer = cer(s.text, main);
    const double skimCer = cer(s.text, heard[k]);
    std::printf(
        "%7.1f Hz %s %5.2f %+6.1f dB from %5.2f s: listed after %5.2f s, CER %6.2f %% (main receiver %6.2f %%)\n", s.hz,
        modeName(s.mode), s.baud, s.snrDb, s.startS, listedS[k] < 0.0 ? -1.0 : listedS[k] - s.startS, skimCer, mainCer);
    // The finder lists every station within 5 s of its start.
    if (listedS[k] < 0.0 || listedS[k] - s.startS > 5.0) {
      ++result.late;
      ADD_FAILURE() << s.hz << " Hz " << (listedS[k] < 0.0 ? "never listed" : "listed late");
    }
    // Where another station's spectrum reaches into this one's (closer than kOverlapHz), the
    // receiver hears some of it, as the main receiver tuned there on the same band does, and
    // did not on the station alone: it is held to that one.
    bool overlapped = false;
    for (const Station& o : stations) overlapped = overlapped || (&o != &s && std::abs(o.hz - s.hz) < kOverlapHz);
    // ...tuned there as an operator would, with AFC or without, whichever copies better.
    const double onBandCer =
        overlapped ? std::min(cer(s.text, dsptest::receive(band, s.baud, s.hz, true, 1, kRate, 1024, s.mode)),
                              cer(s.text, dsptest::receive(band, s.baud, s.hz, false, 1, kRate, 1024, s.mode)))
                   : mainCer;
    std::printf("          %s: the main receiver on the band %6.2f %%\n", overlapped ? "overlapped" : "clear",
                onBandCer);
    // Within half a point of the main receiver's CER for every station from -8 dB up.
    if (s.snrDb >= -8.0 && skimCer > std::max(mainCer, onBandCer) + 0.5) {
      ++result.beyond;
      ADD_FAILURE() << s.hz << " Hz: CER " << skimCer << " % beyond the main receiver's: [" << heard[k] << "]";
    }
  }
  // The RTTY: as the main receiver has it alone in the same noise.
  std::vector<float> rttyAlone = noise;
  for (std::size_t i = 0; i < length; ++i) rttyAlone[i] += rtty[i];
  const std::string rttyMain = dsptest::receive(rttyAlone, 45.45, 1500.0, true, 1, kRate, 1024, Mode::Rtty);
  std::printf("RTTY: %zu characters (main receiver %zu), %zu apart\n", rttyHeard.size(), rttyMain.size(),
              dsptest::editDistance(rttyMain, rttyHeard));
  EXPECT_GE(rttyHeard.size(), rttyMain.size() * 9 / 10);
  EXPECT_LE(dsptest::editDistance(rttyMain, rttyHeard), rttyMain.size() / 20 + 2);
  std::printf("seed %u: %d beyond the main receiver, %d listed late or never\n", seed, result.beyond, result.late);
  return result;
}

class dspBandSkimmerCrowded : public ::testing::TestWithParam<std::uint32_t> {};

}  // namespace

// Each seed is another band: other places, strengths, neighbours and starts.
TEST_P(dspBandSkimmerCrowded, AsTheMainReceiverHasEachStationAlone) { crowdedBand(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Seeds, dspBandSkimmerCrowded, ::testing::Values(6u, 11u, 2525u));

namespace {

// The skimmer over `seconds` of white noise, or of steady carriers (weak to strong, drifting
// and fading slowly, at least 60 Hz apart, two of them 170 Hz apart as RTTY's tones are): the
// signals it ever listed.
std::vector<dsp::SkimmedSignal> quietBand(double seconds, bool carriers) {
  dsp::BandSkimmer skimmer(kRate);
  bandtest::QuietBand band(carriers);
  std::vector<dsp::SkimmedSignal> ever;
  std::vector<dsp::SkimmedText> text;
  for (int b = 0; b < static_cast<int>(seconds); ++b) {
    const std::vector<float>& block = band.next();
    skimmer.process(block.data(), block.size());
    for (const dsp::SkimmedSignal& s : skimmer.listed())
      if (std::none_of(ever.begin(), ever.end(), [&](const dsp::SkimmedSignal& e) { return e.id == s.id; }))
        ever.push_back(s);
    skimmer.takeText(text);
  }
  EXPECT_TRUE(text.empty()) << text.front().text;
  return ever;
}

}  // namespace

// Noise alone, and a band of steady carriers: no signal, no text (half an hour of each is in
// dsp_skimmer_bench).
TEST(dspBandSkimmer, NoiseAndSteadyCarriersMakeNoSignal) {
  for (bool carriers : {false, true}) {
    for (const dsp::SkimmedSignal& s : quietBand(carriers ? 60.0 : 300.0, carriers))
      ADD_FAILURE() << (carriers ? "carriers: " : "noise: ") << s.frequencyHz << " Hz "
                    << dsp::signalModeName(s.mode, s.baud);
  }
}

// The name a row shows: the mode table's name and the speed's whole number, unless the name
// already carries the mode's one speed.
TEST(dspBandSkimmer, ModeNames) {
  EXPECT_EQ(dsp::signalModeName(Mode::Bpsk, 31.25), "BPSK31");
  EXPECT_EQ(dsp::signalModeName(Mode::Qpsk, 62.5), "QPSK63");
  EXPECT_EQ(dsp::signalModeName(Mode::Rtty, 45.45), "RTTY45");
  EXPECT_EQ(dsp::signalModeName(Mode::Mfsk16, 15.625), "MFSK16");
}
