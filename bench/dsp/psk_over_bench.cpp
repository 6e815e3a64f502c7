// PSK overs near the decoding limit: another program's QPSK31 and BPSK31 recordings and our own
// transmitter's signal of the same text, with seeded white noise, AFC on and off; per S/N the
// mean CER, the worst seed, and how many seeds lose any character of the over's first line (the
// call sign's line, the worst place to lose text).
//
//   dsp_psk_over_bench [--seeds N | --seed S] [--threads N] [--snr dB[,dB...]] [--offset Hz] [--show]
//                      [--every] [--signal qpsk-rec|qpsk-own|bpsk-rec|bpsk-own]
//   dsp_psk_over_bench --noise MINUTES [--seeds N] [--threads N]
//
// The noise is added as keyline-modem decode --snr does it: the S/N is in 2500 Hz against the
// mean power of the whole file (the recordings hold 0.66 s of silence before the signal, 0.08 dB).
// Seed s is keyline-modem's --seed s. --offset tunes the receiver that far below the signal
// (the AFC then pulls in; off, the carrier stays there). Our own signal has the recording's
// silence in front of it and its CR LF line ends.
//
// --noise: what the squelch prints of pure noise instead (the look-back goes back over it each
// time the squelch opens): BPSK and QPSK at 31.25 and 62.5 Bd, AFC on and off, N seeds of that
// many minutes each (3 unless told).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_signals.h"
#include "dsp/recording_files.h"

using namespace dspbench;

namespace {

int g_seeds = 30;
int g_firstSeed = 0;  // --seed: that one alone
unsigned g_threads = 6;
bool g_show = false;   // the first line of each seed that lost some of it, or over 3 %
bool g_every = false;  // every seed's CER
double g_offsetHz = 0.0;
double g_noiseMinutes = 0.0;  // --noise
std::vector<double> g_snrs = {-12.0, -13.0};
std::string g_only;

struct Signal {
  std::string name;
  dsp::Mode mode;
  std::vector<float> audio;
  std::string text;  // as sent, LF line ends
};

std::string readFile(const std::string& path) { return dsptest::readTextFile(path); }

std::vector<float> readSound(const std::string& path) {
  std::string why;
  std::vector<float> a = dsptest::readSoundFile(path, kRate, &why);
  if (a.empty()) std::fprintf(stderr, "cannot read %s at %.0f Hz: %s\n", path.c_str(), kRate, why.c_str());
  return a;
}

// What printed, with CR LF taken as the text's LF.
std::string withoutCr(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != '\r') out.push_back(c);
  return out;
}

// For each character of sent[0, firstEnd): lost (did not come through as itself in the best
// alignment of the whole text with what printed).
std::vector<bool> lostOfFirstLine(const std::string& a, const std::string& b, std::size_t firstEnd) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j)
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
  std::size_t i = n, j = m;
  std::vector<bool> lost(firstEnd, false);
  while (i > 0) {
    if (j > 0 && d[i][j] == d[i - 1][j - 1] + (a[i - 1] != b[j - 1])) {
      if (a[i - 1] != b[j - 1] && i - 1 < firstEnd) lost[i - 1] = true;
      --i, --j;
    } else if (d[i][j] == d[i - 1][j] + 1) {
      if (i - 1 < firstEnd) lost[i - 1] = true;
      --i;
    } else {
      --j;
    }
  }
  return lost;
}

// Runs jobs 0..n-1 on g_threads threads.
void parallel(std::size_t n, const std::function<void(std::size_t)>& job) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(1u, g_threads); ++t)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < n;) job(i);
    });
  for (auto& t : pool) t.join();
}

struct Trial {
  double cer = 0.0;
  std::size_t firstLost = 0;  // characters of the first line lost
  bool startLost = false;     // ...among them one of its first three ("CQ ")
  bool runLost = false;       // ...or three in a row (more than the noise takes at random)
  std::string got;
};

Trial trial(const Signal& s, double snrDb, bool afc, std::uint32_t seed) {
  std::vector<float> a = s.audio;
  addNoise(a, meanPower(a), snrDb, seed);
  Trial t;
  t.got = withoutCr(decode(a, 31.25, 1000.0 - g_offsetHz, afc, 1, kRate, s.mode));
  t.cer = cer(s.text, t.got);
  const std::vector<bool> lost = lostOfFirstLine(s.text, t.got, s.text.find('\n'));
  std::size_t run = 0;
  for (std::size_t k = 0; k < lost.size(); ++k) {
    run = lost[k] ? run + 1 : 0;
    if (lost[k]) ++t.firstLost;
    if (lost[k] && k < 3) t.startLost = true;
    if (run >= 3) t.runLost = true;
  }
  return t;
}

void run(const std::vector<Signal>& signals) {
  std::printf("PSK overs of %zu characters (first line %zu), %d seeds, receiver %.3g Hz below the signal\n",
              signals.empty() ? 0 : signals[0].text.size(), signals.empty() ? 0 : signals[0].text.find('\n'), g_seeds,
              g_offsetHz);
  std::printf(
      "                                                          seeds losing of the first line\n"
      "   signal                  AFC   S/N dB   mean CER   worst seed    any   its start   3 in a row   chars lost\n");
  for (const Signal& s : signals)
    for (bool afc : {true, false})
      for (double snr : g_snrs) {
        std::vector<Trial> t(static_cast<std::size_t>(g_seeds));
        parallel(t.size(), [&](std::size_t k) {
          t[k] = trial(s, snr, afc, static_cast<std::uint32_t>(static_cast<std::size_t>(g_firstSeed) + k));
        });
        double sum = 0.0, worst = 0.0;
        int worstSeed = 0, losing = 0, start = 0, runs = 0;
        std::size_t lostChars = 0;
        for (std::size_t k = 0; k < t.size(); ++k) {
          sum += t[k].cer;
          if (t[k].cer > worst) worst = t[k].cer, worstSeed = g_firstSeed + static_cast<int>(k);
          if (t[k].firstLost > 0) ++losing;
          if (t[k].startLost) ++start;
          if (t[k].runLost) ++runs;
          lostChars += t[k].firstLost;
          if (g_every) std::printf("      seed %zu: CER %.2f%%\n", g_firstSeed + k, 100.0 * t[k].cer);
          if (g_show && (t[k].firstLost > 0 || t[k].cer > 0.03))
            std::printf("      seed %zu: CER %.1f%%, first line lost %zu: %s\n", g_firstSeed + k, 100.0 * t[k].cer,
                        t[k].firstLost, t[k].got.substr(0, t[k].got.find('\n')).c_str());
        }
        std::printf("   %-22s  %-3s   %6.1f   %7.2f%%   %6.2f%% (%2d)   %3d   %9d   %10d   %10zu\n", s.name.c_str(),
                    afc ? "on" : "off", snr, 100.0 * sum / g_seeds, 100.0 * worst, worstSeed, losing, start, runs,
                    lostChars);
        std::fflush(stdout);
      }
}

void noiseRun(int seeds) {
  std::printf("Pure noise through the squelch: characters printed, %d seeds of %.0f minutes each\n", seeds,
              g_noiseMinutes);
  std::printf("   mode    Bd      AFC   characters   per hour\n");
  for (dsp::Mode mode : {dsp::Mode::Bpsk, dsp::Mode::Qpsk})
    for (double baud : {31.25, 62.5})
      for (bool afc : {false, true}) {
        std::vector<std::size_t> got(static_cast<std::size_t>(seeds));
        parallel(got.size(), [&](std::size_t k) {
          std::vector<float> a(static_cast<std::size_t>(g_noiseMinutes * 60.0 * kRate));
          addNoise(a, 1e-3, 0.0, static_cast<std::uint32_t>(9000 + k));
          got[k] = decode(a, baud, 1000.0, afc, 1, kRate, mode).size();
        });
        std::size_t sum = 0;
        for (std::size_t n : got) sum += n;
        std::printf("   %-5s  %5.2f   %-3s   %10zu   %8.2f\n", mode == dsp::Mode::Qpsk ? "QPSK" : "BPSK", baud,
                    afc ? "on" : "off", sum, static_cast<double>(sum) * 60.0 / (g_noiseMinutes * seeds));
        std::fflush(stdout);
      }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
      g_seeds = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      g_firstSeed = std::max(0, std::atoi(argv[++i]));
      g_seeds = 1;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      g_threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else if (std::strcmp(argv[i], "--offset") == 0 && i + 1 < argc) {
      g_offsetHz = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--snr") == 0 && i + 1 < argc) {
      g_snrs.clear();
      std::stringstream list(argv[++i]);
      for (std::string v; std::getline(list, v, ',');) g_snrs.push_back(std::atof(v.c_str()));
    } else if (std::strcmp(argv[i], "--signal") == 0 && i + 1 < argc) {
      g_only = argv[++i];
    } else if (std::strcmp(argv[i], "--noise") == 0 && i + 1 < argc) {
      g_noiseMinutes = std::max(1.0, std::atof(argv[++i]));
    } else if (std::strcmp(argv[i], "--show") == 0) {
      g_show = true;
    } else if (std::strcmp(argv[i], "--every") == 0) {
      g_every = true;
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (g_noiseMinutes > 0.0) {
    bool seedsGiven = false;
    for (int i = 1; i < argc; ++i) seedsGiven = seedsGiven || std::strcmp(argv[i], "--seeds") == 0;
    noiseRun(seedsGiven ? g_seeds : 3);
    return 0;
  }
  const std::string dir = KEYLINE_RECORDINGS_DIR;
  std::vector<Signal> signals;
  for (const auto& [prefix, mode] : {std::pair{"qpsk", dsp::Mode::Qpsk}, std::pair{"bpsk", dsp::Mode::Bpsk}}) {
    const std::string base = dir + "/" + prefix + "31_1000_other_program";
    const std::string text = readFile(base + ".txt");
    std::vector<float> rec = readSound(base + ".flac");
    if (text.empty() || rec.empty()) return 1;
    // Our own signal of the same text: the recording's silence in front, its CR LF line ends.
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf.push_back('\r');
      crlf.push_back(c);
    }
    std::size_t lead = 0;
    while (lead < rec.size() && std::abs(rec[lead]) < 1e-3f) ++lead;
    std::vector<float> own(lead, 0.0f);
    const std::vector<float> tx = transmit(crlf, 31.25, 1000.0, kRate, mode);
    own.insert(own.end(), tx.begin(), tx.end());
    const std::string upper = prefix == std::string("qpsk") ? "QPSK31" : "BPSK31";
    signals.push_back({upper + " recording", mode, std::move(rec), text});
    signals.push_back({upper + " ours", mode, std::move(own), text});
  }
  if (!g_only.empty()) {
    std::vector<Signal> kept;
    for (Signal& s : signals) {
      const bool rec = s.name.find("recording") != std::string::npos;
      const std::string key = std::string(s.mode == dsp::Mode::Qpsk ? "qpsk" : "bpsk") + (rec ? "-rec" : "-own");
      if (key == g_only) kept.push_back(std::move(s));
    }
    signals = std::move(kept);
  }
  run(signals);
  return 0;
}
