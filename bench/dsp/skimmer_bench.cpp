// The skimmer's speed and memory: `keyline-modem browse` on 40 BPSK31 signals in 3 kHz, and half an
// hour each of noise and of steady carriers through the same receivers (no signal may be listed).
// Usage: dsp_skimmer_bench [SECONDS_OF_BAND (default 600)] [MINUTES_QUIET (default 30)] [BAND.wav]
// (BAND.wav: the band is kept there, to run `keyline-modem browse` on it again or to profile it)
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "dsp/band_test_util.h"
#include "dsp/browse/band_skimmer.h"
#include "dsp/tx_engine.h"
#include "dsp/text_feeder.h"

namespace {

constexpr double kRate = 8000.0;

std::vector<float> transmit(const std::string& text, double hz) {
  dsp::TxEngine tx(kRate);
  dsp::TextFeeder feeder(tx, text);
  tx.setSpeed(31.25);
  tx.setCarrier(hz);
  tx.setTxOn(true);
  std::vector<float> audio;
  std::vector<float> buf(512);
  for (int i = 0; i < 40000 && !feeder.finished(); ++i) {
    tx.process(buf.data(), buf.size());
    audio.insert(audio.end(), buf.begin(), buf.end());
  }
  return audio;
}

// 40 BPSK31 stations 300 to 3225 Hz, 75 Hz apart, 0 to +10 dB in 2500 Hz, each sending all along.
std::vector<float> crowdedBand(double seconds) {
  const std::size_t n = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> band(n, 0.0f);
  const double noiseRms = 0.01;
  const double noise2500 = noiseRms * noiseRms * 2500.0 / (kRate / 2.0);
  std::mt19937 rng(40);
  for (int k = 0; k < 40; ++k) {
    std::string text;
    while (text.size() < seconds * 5.0) text += "CQ CQ CQ de DQ9XKL DQ9XKL pse K  GX9QRP de DQ9XKL UR 579 73 ";
    const std::vector<float> sig = transmit(text, 300.0 + 75.0 * k);
    double p = 0.0;
    for (float v : sig) p += double(v) * v;
    p /= static_cast<double>(sig.size());
    const double snrDb = std::uniform_real_distribution<double>(0.0, 10.0)(rng);
    const double gain = std::sqrt(noise2500 * std::pow(10.0, snrDb / 10.0) / p);
    const std::size_t at = static_cast<std::size_t>(std::uniform_real_distribution<double>(0.0, 2.0)(rng) * kRate);
    for (std::size_t i = 0; at + i < n && i < sig.size(); ++i) band[at + i] += static_cast<float>(gain * sig[i]);
  }
  std::normal_distribution<float> g(0.0f, static_cast<float>(noiseRms));
  for (float& v : band) v += g(rng);
  return band;
}

bool writeWav(const std::string& path, const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(kRate);
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return false;
  const bool ok = sf_write_float(f, samples.data(), static_cast<sf_count_t>(samples.size())) ==
                  static_cast<sf_count_t>(samples.size());
  sf_close(f);
  return ok;
}

// Half an hour (or `minutes`) of white noise, or of steady carriers drifting and fading slowly,
// through the skimmer: the signals it ever listed.
std::size_t quietBand(double minutes, bool carriers, double* speed) {
  dsp::BandSkimmer skimmer(kRate);
  bandtest::QuietBand band(carriers);
  std::vector<std::uint32_t> ever;
  const std::size_t blocks = static_cast<std::size_t>(minutes * 60.0);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::vector<float>& block = band.next();
    skimmer.process(block.data(), block.size());
    for (const dsp::SkimmedSignal& s : skimmer.listed()) {
      bool known = false;
      for (std::uint32_t id : ever) known = known || id == s.id;
      if (!known) {
        ever.push_back(s.id);
        std::printf("  listed at %.1f s: %.1f Hz %s\n", skimmer.timeS(), s.frequencyHz,
                    dsp::signalModeName(s.mode, s.baud).c_str());
      }
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *speed = minutes * 60.0 / secs;
  return ever.size();
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
  const double minutes = argc > 2 ? std::atof(argv[2]) : 30.0;
  char dir[] = "/tmp/keyline_skim_XXXXXX";
  if (!::mkdtemp(dir)) return 1;
  const std::string wav = std::string(dir) + "/band.wav";
  std::vector<float> band = crowdedBand(seconds);
  if (!writeWav(wav, band)) return 1;
  {
    // How many receivers run (two or four candidates a signal until it is decided, then one).
    dsp::BandSkimmer skimmer(kRate);
    std::printf("receivers running:");
    for (std::size_t i = 0; i < band.size(); i += 8000) {
      skimmer.process(&band[i], std::min<std::size_t>(8000, band.size() - i));
      if ((i / 8000) % 60 == 59) {
        long pages = 0, resident = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
          std::fclose(f);
        }
        std::printf(" %.0f s: %zu for %zu signals (resident %.1f MB);", skimmer.timeS(), skimmer.receivers(),
                    skimmer.listed().size(), static_cast<double>(resident) * 4096.0 / 1e6);
      }
    }
    std::printf("\n");
  }
  // The child starts as a copy of this process: without the band, its peak memory is the tool's.
  std::vector<float>().swap(band);

  // The tool as a user runs it, its output thrown away; CPU and peak memory from the kernel.
  const auto start = std::chrono::steady_clock::now();
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) ::_exit(126);
    ::execl(KEYLINE_MODEM_TOOL, KEYLINE_MODEM_TOOL, "browse", wav.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage use{};
  ::wait4(child, &status, 0, &use);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu =
      double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) * 1e-6;
  if (argc > 3) {
    // Copied, not renamed: the folder asked for may be on another file system.
    std::FILE* from = std::fopen(wav.c_str(), "rb");
    std::FILE* to = std::fopen(argv[3], "wb");
    char buf[65536];
    std::size_t got = 0;
    bool copied = from && to;
    while (copied && (got = std::fread(buf, 1, sizeof buf, from)) > 0) copied = std::fwrite(buf, 1, got, to) == got;
    if (from) std::fclose(from);
    if (to) copied = std::fclose(to) == 0 && copied;
    if (!copied) std::fprintf(stderr, "could not keep the band in %s\n", argv[3]);
  }
  std::remove(wav.c_str());
  ::rmdir(dir);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "keyline-modem browse failed\n");
    return 1;
  }
  std::printf(
      "keyline-modem browse, 40 BPSK31 signals in 3 kHz, %.0f s: %.0f x real time on CPU (%.0f x on the "
      "clock), peak memory %.1f MB\n",
      seconds, seconds / cpu, seconds / wall, static_cast<double>(use.ru_maxrss) / 1024.0);

  for (bool carriers : {false, true}) {
    double speed = 0.0;
    const std::size_t listed = quietBand(minutes, carriers, &speed);
    std::printf("%.0f min of %s: %zu signals listed (%.0f x real time)\n", minutes,
                carriers ? "12 steady carriers in noise" : "white noise", listed, speed);
  }
  return 0;
}
