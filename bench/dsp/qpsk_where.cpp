// Where a receiver loses characters: at the start of an over (pull-in, squelch opening), while
// the squelch is shut during one, or in copy with it open. QPSK31 by default; AFC on, the signal
// `offset` Hz off the set carrier and a 50 ppm clock (offset 0: on the carrier, AFC off), one
// over of `chars` characters per seed. Per seed: CER, when the squelch first opened, how often
// and how long it shut during the over, and the characters lost in the first 30 s, later while
// shut, and later while open. --trace S adds, per 2 s of the first S seconds, the carrier, the
// time open and the characters sent in that time that came through.
//
//   dsp_qpsk_where [snr dB] [seeds] [chars] [offset Hz] [qpsk|bpsk] [first seed] [--trace S]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_signals.h"

using namespace dspbench;

namespace {
struct TimedSink : dsp::RxListener {
  void rxChar(std::uint8_t c) override { text.push_back(static_cast<char>(c)); }
  void timingReport(std::int32_t, int) override {}
  std::string text;
};

// For each sent character: was it received as itself (Levenshtein alignment)?
std::vector<bool> matched(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j)
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
  std::vector<bool> ok(n, false);
  std::size_t i = n, j = m;
  while (i > 0 && j > 0) {
    if (d[i][j] == d[i - 1][j - 1] + (a[i - 1] != b[j - 1])) {
      ok[i - 1] = a[i - 1] == b[j - 1];
      --i, --j;
    } else if (d[i][j] == d[i - 1][j] + 1) {
      --i;
    } else {
      --j;
    }
  }
  return ok;
}
}  // namespace

int main(int argc, char** argv) {
  double traceSeconds = 0.0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--trace") {
      traceSeconds = std::atof(argv[i + 1]);
      for (int j = i; j + 2 < argc; ++j) argv[j] = argv[j + 2];
      argc -= 2;
      break;
    }
  }
  const double snr = argc > 1 ? std::atof(argv[1]) : -12.5;
  const int seeds = argc > 2 ? std::atoi(argv[2]) : 8;
  const std::size_t chars = argc > 3 ? static_cast<std::size_t>(std::atoi(argv[3])) : 2500;
  const double offHz = argc > 4 ? std::atof(argv[4]) : 20.0;
  const dsp::Mode mode = argc > 5 && std::string(argv[5]) == "bpsk" ? dsp::Mode::Bpsk : dsp::Mode::Qpsk;
  const double baud = 31.25;
  double totalErr = 0, totalChars = 0;
  std::printf("seed  CER%%   open@s  closes  shut-s  err<30s  err-shut  err-open   edits\n");
  const int first = argc > 6 ? std::atoi(argv[6]) : 0;
  for (int seed = first; seed < first + seeds; ++seed) {
    const std::string text = qsoText(chars, 7000 + static_cast<std::uint32_t>(seed));
    std::vector<float> a = transmit(text, baud, 1000.0 + offHz, kRate, mode);
    if (offHz != 0.0) a = clockOffset(a, 50.0);
    const double p = meanPower(a);
    a.insert(a.begin(), 8000, 0.0f);
    addNoise(a, p, snr, 90000 + static_cast<std::uint32_t>(seed));
    dsp::RxEngine rx(kRate);
    rx.setMode(mode);
    TimedSink s;
    rx.setListener(&s);
    rx.setSpeed(baud);
    rx.setCarrier(1000.0);
    rx.setAfc(offHz != 0.0);
    rx.setBpf(1);
    std::vector<char> lockedAt;  // per 1024-sample block
    std::vector<double> carrierAt;
    for (std::size_t i = 0; i < a.size(); i += 1024) {
      rx.process(a.data() + i, std::min<std::size_t>(1024, a.size() - i));
      lockedAt.push_back(rx.locked());
      carrierAt.push_back(rx.carrier());
    }
    std::vector<float> tail(4000, 0.0f);
    rx.process(tail.data(), tail.size());
    // When each character was sent: after 1 s of silence and the 32-symbol preamble, its air bits.
    std::vector<double> sentAt;
    double t = 1.0 + 32.0 / baud;
    for (char c : text) {
      t += (dsp::Varicode::encode(static_cast<std::uint8_t>(c)).length + 2) / baud;
      sentAt.push_back(t);
    }
    const std::vector<bool> ok = matched(text, s.text);
    const double blockS = 1024.0 / kRate;
    double firstOpen = -1;
    int closes = 0;
    double shut = 0;
    const double end = t;
    for (std::size_t b = 0; b < lockedAt.size(); ++b) {
      const double bt = b * blockS;
      if (lockedAt[b] && firstOpen < 0) firstOpen = bt;
      if (b > 0 && lockedAt[b - 1] && !lockedAt[b] && bt < end - 1.0) ++closes;
      if (firstOpen >= 0 && !lockedAt[b] && bt < end) shut += blockS;
    }
    int errEarly = 0, errShut = 0, errOpen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (ok[i]) continue;
      const std::size_t b = std::min(lockedAt.size() - 1, static_cast<std::size_t>(sentAt[i] / blockS));
      if (sentAt[i] < 30.0) ++errEarly;
      else if (!lockedAt[b]) ++errShut;
      else ++errOpen;
    }
    if (traceSeconds > 0.0) {
      for (double w = 0; w < traceSeconds; w += 2.0) {
        int n = 0, good = 0;
        for (std::size_t i = 0; i < text.size(); ++i)
          if (sentAt[i] >= w && sentAt[i] < w + 2.0) ++n, good += ok[i];
        const std::size_t b = static_cast<std::size_t>(w / blockS);
        int lk = 0, nb = 0;
        for (std::size_t k = b; k < lockedAt.size() && k * blockS < w + 2.0; ++k) ++nb, lk += lockedAt[k];
        std::printf("    t %5.0f  carrier %7.2f  open %3d%%  ok %d/%d\n", w,
                    carrierAt[std::min(b, carrierAt.size() - 1)], nb ? 100 * lk / nb : 0, good, n);
      }
    }
    const double c = cer(text, s.text);
    totalErr += c * text.size();
    totalChars += text.size();
    std::printf("%4d  %5.2f  %6.1f  %6d  %6.1f  %7d  %8d  %8d  %6zu\n", seed, 100 * c, firstOpen, closes, shut,
                errEarly, errShut, errOpen, dsptest::editDistance(text, s.text));
    std::fflush(stdout);
  }
  std::printf("mean CER %.2f%% over %d seeds (%d to %d) of %zu characters at %.1f dB\n", 100 * totalErr / totalChars,
              seeds, first, first + seeds - 1, chars, snr);
  return 0;
}
