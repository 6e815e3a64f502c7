// RTTY figures: CER against S/N next to the ideal non-coherent FSK detector, in white noise and
// with one tone fading independently of the other, squelch on pure noise, occupied bandwidth of
// the transmitter, decoding speed.
//
// Also another program's recording (tests/data/recordings) with seeded noise added as
// keyline-modem's --snr adds it.
//
//   dsp_rtty_bench [cer|recording|rectext|reverse|flips|fading|noise|tx|speed|all|where|point|peers] [--quick]
//                  [--seeds N] [--snr DB]
//
// "rectext": what printed of the recording at --snr for each seed that lost anything.
// "peers": senders keyed as that program keys (hard, its phase jumping from tone to tone, its
// bits long and on a coarse grid), each factor alone, against ours at --snr.
#include <sndfile.h>

#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "bench_signals.h"
#include "dsp/modes.h"
#include "dsp/rtty/rtty_code.h"

using namespace dspbench;

namespace {

bool g_quick = false;
int g_seeds = 10;
double g_snr = -8.0;  // for "where"
constexpr dsp::Mode kRtty = dsp::Mode::Rtty;
constexpr double kBaud = 45.45;

// What the far end should print of `text`.
std::string onAir(const std::string& text) { return dsptest::onAir(kRtty, text); }

// The analytic transmit signal (for the fading channel), real part = the audio.
std::vector<std::complex<float>> transmitAnalytic(const std::string& text, double baud, double hz) {
  dsp::TxEngine tx(kRate);
  tx.setMode(kRtty);
  dsp::TextFeeder f(tx, text);
  tx.setSpeed(baud);
  tx.setCarrier(hz);
  tx.setRequestLead(0.0);
  tx.setTxOn(true);
  std::vector<std::complex<float>> z, buf(1024);
  while (!f.finished()) {
    tx.processAnalytic(buf.data(), buf.size());
    z.insert(z.end(), buf.begin(), buf.end());
  }
  return z;
}

// Selective fading: the mark and the space tone each through a Rayleigh channel of their own
// (complex Gaussian gains with a Gaussian Doppler spectrum of `spreadHz`, mean power 1), split
// from the analytic signal by its instantaneous frequency (above or below the carrier).
std::vector<float> selectiveFade(const std::vector<std::complex<float>>& z, double carrierHz, double spreadHz,
                                 std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> g(0.0, 1.0);
  // Gains at 100 Hz, filtered white noise, linearly interpolated.
  const double gainRate = 100.0;
  const std::size_t n = z.size() / static_cast<std::size_t>(kRate / gainRate) + 4;
  const double sigma = spreadHz / gainRate;  // Gaussian filter's width in gain samples
  const int half = static_cast<int>(std::ceil(4.0 * 0.5 / (M_PI * sigma)));
  std::vector<double> taps(static_cast<std::size_t>(2 * half + 1));
  double e = 0.0;
  for (int i = -half; i <= half; ++i) {
    // Impulse response of a Gaussian Doppler spectrum with standard deviation spreadHz / 2.
    const double t = i / gainRate;
    const double v = std::exp(-2.0 * M_PI * M_PI * (spreadHz / 2.0) * (spreadHz / 2.0) * t * t);
    taps[static_cast<std::size_t>(i + half)] = v;
    e += v * v;
  }
  for (double& t : taps) t /= std::sqrt(e);
  auto gains = [&]() {
    std::vector<std::complex<double>> w(n + taps.size());
    for (auto& v : w) v = {g(rng) / std::sqrt(2.0), g(rng) / std::sqrt(2.0)};
    std::vector<std::complex<double>> out(n);
    for (std::size_t k = 0; k < n; ++k)
      for (std::size_t j = 0; j < taps.size(); ++j) out[k] += taps[j] * w[k + j];
    return out;
  };
  const std::vector<std::complex<double>> gm = gains(), gs = gains();
  std::vector<float> a(z.size());
  const std::complex<double> down = std::polar(1.0, -2.0 * M_PI * carrierHz / kRate);
  std::complex<double> lo(1.0, 0.0), prev(0.0, 0.0);
  for (std::size_t i = 0; i < z.size(); ++i) {
    const std::complex<double> b = std::complex<double>(z[i]) * lo;  // baseband
    lo *= down;
    if ((i & 1023) == 0) lo /= std::abs(lo);
    const bool mark = std::arg(b * std::conj(prev)) >= 0.0;  // above the carrier
    prev = b;
    const double pos = static_cast<double>(i) * gainRate / kRate;
    const std::size_t k = static_cast<std::size_t>(pos);
    const double f = pos - static_cast<double>(k);
    const std::vector<std::complex<double>>& gg = mark ? gm : gs;
    const std::complex<double> gain = (1.0 - f) * gg[k] + f * gg[k + 1];
    a[i] = static_cast<float>((std::complex<double>(z[i]) * gain).real());
  }
  return a;
}

double idealCer(double snrDb, double baud) {
  const double ebn0 = std::pow(10.0, (snrDb + 10.0 * std::log10(2500.0 / baud)) / 10.0);
  const double pb = 0.5 * std::exp(-ebn0 / 2.0);
  return 1.0 - std::pow(1.0 - pb, 6.0);  // start bit and 5 data bits
}

// Non-coherent FSK whose tones fade (Rayleigh) with a mean Eb/N0: Pb = 1 / (2 + Eb/N0), bits
// taken as independent (a slow fade makes the errors come in bursts, fewer characters lost).
double idealRayleighCer(double snrDb, double baud) {
  const double ebn0 = std::pow(10.0, (snrDb + 10.0 * std::log10(2500.0 / baud)) / 10.0);
  return 1.0 - std::pow(1.0 - 1.0 / (2.0 + ebn0), 6.0);
}

// CER over the seeds at one S/N; `spread` > 0: selective fading.
double cerAt(double snr, std::size_t chars, double spread, bool afc, double offHz) {
  std::size_t errors = 0, total = 0;
  for (int seed = 0; seed < g_seeds; ++seed) {
    const std::string text = qsoText(chars, 300 + static_cast<std::uint32_t>(seed));
    const std::string sent = onAir(text);
    std::vector<float> a;
    if (spread > 0.0) {
      a = selectiveFade(transmitAnalytic(text, kBaud, 1000.0 + offHz), 1000.0 + offHz, spread, 50 + seed);
    } else {
      a = transmit(text, kBaud, 1000.0 + offHz, kRate, kRtty);
    }
    const double p = meanPower(a);
    a.insert(a.begin(), 8000, 0.0f);
    addNoise(a, p, snr, 1000 + static_cast<std::uint32_t>(seed) * 17 + static_cast<std::uint32_t>(-snr * 10));
    const std::string got = decode(a, kBaud, 1000.0, afc, 1, kRate, kRtty);
    errors += editDistance(sent, got);
    total += sent.size();
  }
  return total ? static_cast<double>(errors) / static_cast<double>(total) : 0.0;
}

// Where the characters are lost: the errors of an alignment of what printed with what was sent,
// counted by their place in the sent text (the first 20 characters, the rest).
std::vector<std::size_t> errorPlaces(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::uint32_t>> d(n + 1, std::vector<std::uint32_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<std::uint32_t>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<std::uint32_t>(j);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j)
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1] ? 1u : 0u)});
  std::vector<std::size_t> places;
  std::size_t i = n, j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && d[i][j] == d[i - 1][j - 1] + (a[i - 1] != b[j - 1] ? 1u : 0u)) {
      if (a[i - 1] != b[j - 1]) places.push_back(i - 1);
      --i;
      --j;
    } else if (i > 0 && d[i][j] == d[i - 1][j] + 1) {
      places.push_back(--i);
    } else {
      places.push_back(i > 0 ? i - 1 : 0);
      --j;
    }
  }
  return places;
}

// Case-blind: each character as its Baudot code, so a lost LTRS or FIGS costs only itself.
std::string codes(const std::string& t) {
  std::string c;
  for (char ch : t) c.push_back(static_cast<char>('A' + dsp::Baudot::encode(static_cast<std::uint8_t>(ch)).code));
  return c;
}

void where(double snr) {
  const std::size_t chars = g_quick ? 300 : 1000;
  std::printf("\nRTTY 45.45 Bd at %.1f dB: errors by place in the text, %d seeds x %zu characters\n", snr, g_seeds,
              chars);
  std::printf("   case                     CER      first 20   after    case-blind\n");
  struct Case {
    const char* name;
    bool afc;
    double off, set;  // the signal's offset from 1000 Hz, the carrier set [Hz]
  };
  const Case cases[] = {{"AFC on, 30 Hz off", true, 30.0, 1000.0},  {"AFC off, on carrier", false, 0.0, 1000.0},
                        {"AFC on, on carrier", true, 0.0, 1000.0},  {"AFC off, carrier 1030", false, 30.0, 1030.0},
                        {"AFC off, 2 Hz off", false, 2.0, 1000.0},  {"AFC off, 5 Hz off", false, 5.0, 1000.0},
                        {"AFC off, 10 Hz off", false, 10.0, 1000.0}};
  for (const Case& cs : cases) {
    std::size_t early = 0, late = 0, total = 0, blind = 0;
    for (int seed = 0; seed < g_seeds; ++seed) {
      const std::string text = qsoText(chars, 300 + static_cast<std::uint32_t>(seed));
      const std::string sent = onAir(text);
      std::vector<float> a = transmit(text, kBaud, 1000.0 + cs.off, kRate, kRtty);
      const double p = meanPower(a);
      a.insert(a.begin(), 8000, 0.0f);
      addNoise(a, p, snr, 1000 + static_cast<std::uint32_t>(seed) * 17 + static_cast<std::uint32_t>(-snr * 10));
      const std::string got = decode(a, kBaud, cs.set, cs.afc, 1, kRate, kRtty);
      for (std::size_t k : errorPlaces(sent, got)) (k < 20 ? early : late)++;
      blind += editDistance(codes(sent), codes(got));
      total += sent.size();
    }
    std::printf("   %-22s %6.2f%%   %6zu    %6zu   %6.2f%%\n", cs.name,
                100.0 * static_cast<double>(early + late) / static_cast<double>(total), early, late,
                100.0 * static_cast<double>(blind) / static_cast<double>(total));
  }
}

void cerCurve(bool fading) {
  const std::size_t chars = g_quick ? 300 : 1000;
  if (!fading) {
    std::printf(
        "\nRTTY 45.45 Bd, 170 Hz: CER vs S/N in 2500 Hz; AFC on, signal 30 Hz off the set carrier; %d seeds x %zu "
        "characters\n",
        g_seeds, chars);
    std::printf("   S/N dB   Eb/N0 dB   ideal FSK   measured   (AFC off, on the carrier)\n");
  } else {
    std::printf(
        "\nRTTY 45.45 Bd: selective fading (each tone its own Rayleigh path), AFC on, 30 Hz off; %d seeds x %zu "
        "characters\n",
        g_seeds, chars);
    std::printf("   S/N dB   spread 0.5 Hz   spread 1 Hz   spread 2 Hz   Rayleigh, ideal, independent bits\n");
  }
  for (double snr = -4.0; snr >= -10.0; snr -= 1.0) {
    if (!fading) {
      std::printf("   %6.1f   %8.2f   %8.2f%%   %7.2f%%   %7.2f%%\n", snr, snr + 10.0 * std::log10(2500.0 / kBaud),
                  100.0 * idealCer(snr, kBaud), 100.0 * cerAt(snr, chars, 0.0, true, 30.0),
                  100.0 * cerAt(snr, chars, 0.0, false, 0.0));
    } else {
      std::printf("   %6.1f", snr);
      for (double spread : {0.5, 1.0, 2.0}) std::printf("   %10.2f%%", 100.0 * cerAt(snr, chars, spread, true, 30.0));
      std::printf("   %10.2f%%\n", 100.0 * idealRayleighCer(snr, kBaud));
    }
    std::fflush(stdout);
  }
}

// The other program's RTTY recording (its first channel) and the text it sent; false, with a
// line said, when it cannot be read at 8000 Hz.
bool readRecording(std::vector<float>* audio, std::string* text) {
  const std::string base = KEYLINE_RECORDINGS "/rtty45_1500_other_program";
  SF_INFO info{};
  SNDFILE* f = sf_open((base + ".flac").c_str(), SFM_READ, &info);
  if (!f || info.samplerate != 8000) {
    std::printf("recording %s.flac: cannot read it at 8000 Hz\n", base.c_str());
    if (f) sf_close(f);
    return false;
  }
  std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
  sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  audio->resize(static_cast<std::size_t>(info.frames));
  for (std::size_t i = 0; i < audio->size(); ++i) (*audio)[i] = frames[i * static_cast<std::size_t>(info.channels)];
  std::ifstream in(base + ".txt");
  std::stringstream t;
  t << in.rdbuf();
  *text = t.str();
  return true;
}

// Baudot is upper case: the text upper-cased, line breaks left out.
std::string plainRtty(const std::string& t) {
  std::string o;
  for (char c : t)
    if (c != '\r' && c != '\n') o.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return o;
}

// Another program's RTTY (45.45 Bd, 170 Hz, centre 1500 Hz, no noise), with white noise for
// each S/N in 2500 Hz over the whole file as keyline-modem's --snr adds it (seeds 1 to N),
// decoded with AFC on; the text compared upper-cased, line breaks left out.
void recording() {
  std::vector<float> audio;
  std::string sentText;
  if (!readRecording(&audio, &sentText)) return;
  const std::string sent = plainRtty(sentText);
  // Our own signal of the same text, with as much silence before and after it.
  std::string crlf;
  for (char c : sentText) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  std::vector<float> ours = transmit(crlf, kBaud, 1500.0, kRate, kRtty);
  ours.insert(ours.begin(), 4800, 0.0f);
  ours.resize(ours.size() + 4000, 0.0f);
  std::printf("\nAnother program's RTTY 45.45 Bd recording (%zu characters), AFC on at 1500 Hz, %d seeds;\n",
              sent.size(), g_seeds);
  std::printf("our own signal of the same text beside it\n");
  std::printf("   S/N dB   recording: mean   worst seed   ours: mean   worst seed\n");
  std::printf("   clean    %14.2f%%   %23.2f%%\n",
              100.0 * cer(sent, plainRtty(decode(audio, kBaud, 1500.0, true, 1, kRate, kRtty))),
              100.0 * cer(sent, plainRtty(decode(ours, kBaud, 1500.0, true, 1, kRate, kRtty))));
  for (double snr = -4.0; snr >= -10.0; snr -= 1.0) {
    std::printf("   %6.1f", snr);
    for (const std::vector<float>* signal : {&audio, &ours}) {
      const double p = meanPower(*signal);
      std::size_t errors = 0;
      double worst = 0.0;
      for (int seed = 1; seed <= g_seeds; ++seed) {
        std::vector<float> a = *signal;
        addNoise(a, p, snr, static_cast<std::uint32_t>(seed));
        const std::string got = plainRtty(decode(a, kBaud, 1500.0, true, 1, kRate, kRtty));
        errors += editDistance(sent, got);
        worst = std::max(worst, cer(sent, got));
      }
      std::printf(
          "   %14.2f%%   %9.2f%%",
          100.0 * static_cast<double>(errors) / static_cast<double>(sent.size() * static_cast<std::size_t>(g_seeds)),
          100.0 * worst);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
}

// The recording at --snr, seeds 1 to N: what printed for each seed that lost anything.
void recordingShow(double snr) {
  std::vector<float> audio;
  std::string sentText;
  if (!readRecording(&audio, &sentText)) return;
  const std::string sent = plainRtty(sentText);
  const double p = meanPower(audio);
  std::printf("sent    %s\n", sent.c_str());
  for (int seed = 1; seed <= g_seeds; ++seed) {
    std::vector<float> a = audio;
    addNoise(a, p, snr, static_cast<std::uint32_t>(seed));
    const std::string got = plainRtty(decode(a, kBaud, 1500.0, true, 1, kRate, kRtty));
    const std::size_t e = editDistance(sent, got);
    if (e > 0) std::printf("%2d %3zu  %s\n", seed, e, got.c_str());
  }
}

void noiseOnly(double minutes);

// RTTY as a sender of `stop` stop bits keys it: continuous phase, the codes our encoder makes.
std::vector<float> peerRtty(const std::string& text, double stop, double hz, std::uint32_t seed) {
  dsp::BaudotEncoder e;
  e.reset();
  std::vector<int> levels(8, 1);  // half bits: a lead-in of mark
  const int stopHalves = static_cast<int>(std::lround(2.0 * stop));
  for (char c : text) {
    int codes[2];
    const int n = e.encode(static_cast<std::uint8_t>(c), codes);
    for (int i = 0; i < n; ++i) {
      levels.insert(levels.end(), 2, -1);
      for (int b = 0; b < 5; ++b) levels.insert(levels.end(), 2, (codes[i] >> b) & 1 ? 1 : -1);
      levels.insert(levels.end(), static_cast<std::size_t>(stopHalves), 1);
    }
  }
  levels.insert(levels.end(), 4, 1);
  std::vector<float> out;
  const double half = kRate / kBaud / 2.0;
  double phase = 0.1 * seed, end = 0.0;
  for (int level : levels) {
    end += half;
    while (static_cast<double>(out.size()) < end) {
      phase += 2.0 * M_PI * (hz + 85.0 * level) / kRate;
      out.push_back(static_cast<float>(0.5 * std::cos(phase)));
    }
  }
  return out;
}

// A sender keyed the way another program keys it: two free-running oscillators switched hard
// (the phase jumps at each change of tone), its bit `bit` samples long, and each change of tone
// on a grid of `grid` samples (timed in blocks of audio: a bit then takes 9 or 10 blocks), or
// continuous phase on an exact grid (`jumps` false, `grid` 0).
std::vector<float> gridRtty(const std::string& text, double bit, double grid, bool jumps, std::uint32_t seed) {
  dsp::BaudotEncoder e;
  e.reset();
  std::vector<int> levels(16, 1);  // half bits: a lead-in of mark
  for (char c : text) {
    int codes[2];
    const int n = e.encode(static_cast<std::uint8_t>(c), codes);
    for (int i = 0; i < n; ++i) {
      levels.insert(levels.end(), 2, -1);
      for (int b = 0; b < 5; ++b) levels.insert(levels.end(), 2, (codes[i] >> b) & 1 ? 1 : -1);
      levels.insert(levels.end(), 3, 1);
    }
  }
  levels.insert(levels.end(), 4, 1);
  std::vector<float> out;
  double phase = 0.3 * seed, pm = 0.7 * seed, ps = 1.9 * seed, end = 0.0;
  for (int level : levels) {
    end += bit / 2.0;
    const double to = grid > 0.0 ? std::ceil(end / grid) * grid : end;
    while (static_cast<double>(out.size()) < to) {
      phase += 2.0 * M_PI * (1500.0 + 85.0 * level) / kRate;
      pm += 2.0 * M_PI * 1585.0 / kRate;
      ps += 2.0 * M_PI * 1415.0 / kRate;
      out.push_back(static_cast<float>(0.5 * std::cos(jumps ? (level > 0 ? pm : ps) : phase)));
    }
  }
  return out;
}

// That program's keying factor by factor against ours, with the same texts and noise.
void peers() {
  const std::size_t chars = g_quick ? 300 : 1000;
  std::printf("\nRTTY 45.45 Bd senders at %.1f dB, AFC on at 1500 Hz, %d seeds x %zu characters\n", g_snr, g_seeds,
              chars);
  struct Case {
    const char* name;
    double bit, grid;
    bool jumps;
  };
  const double nominal = kRate / kBaud;
  const Case cases[] = {{"ours", 0.0, 0.0, false},
                        {"hard, continuous phase", nominal, 0.0, false},
                        {"hard, phase jumps", nominal, 0.0, true},
                        {"hard, bit 1.4 % long", nominal * 1.014, 0.0, false},
                        {"hard, 18.14-sample grid", nominal, 18.14, false},
                        {"jumps, bit 1.4 % long", nominal * 1.014, 0.0, true},
                        {"jumps, 18.14-sample grid", nominal, 18.14, true},
                        {"jumps, long, grid", nominal * 1.014, 18.14, true}};
  for (const Case& cs : cases) {
    std::size_t errors = 0, total = 0;
    for (int seed = 0; seed < g_seeds; ++seed) {
      const std::string text = qsoText(chars, 300 + static_cast<std::uint32_t>(seed));
      const std::string sent = onAir(text);
      std::vector<float> a = cs.bit == 0.0
                                 ? transmit(text, kBaud, 1500.0, kRate, kRtty)
                                 : gridRtty(sent, cs.bit, cs.grid, cs.jumps, static_cast<std::uint32_t>(seed));
      const double p = meanPower(a);
      a.insert(a.begin(), 8000, 0.0f);
      addNoise(a, p, g_snr, 1000 + static_cast<std::uint32_t>(seed) * 17);
      const std::string got = decode(a, kBaud, 1500.0, true, 1, kRate, kRtty);
      errors += editDistance(sent, got);
      total += sent.size();
    }
    std::printf("   %-26s %6.2f%%\n", cs.name, 100.0 * static_cast<double>(errors) / static_cast<double>(total));
    std::fflush(stdout);
  }
}

// The same signal upside down: mirrored about `hz` (its mark below its space); the image the
// mixing leaves lies far outside the receiver's band.
std::vector<float> upsideDown(const std::vector<float>& a, double hz) {
  std::vector<float> b(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    b[i] = static_cast<float>(2.0 * a[i] * std::cos(2.0 * M_PI * 2.0 * hz * static_cast<double>(i) / kRate));
  return b;
}

// Upside-down signals (ours, and senders of 1 and 2 stop bits): from which line of text on
// the copy is right (at most 5 % of the rest lost), over the seeds, at each S/N.
void reverse() {
  const int seeds = std::max(g_seeds, 20);
  std::printf("\nRTTY 45.45 Bd upside down, AFC on: the line from which the rest copies (0 = the first),\n");
  std::printf("%d seeds x 6 lines of about 60 characters; mean, worst seed, seeds after line 2\n", seeds);
  std::printf("   sender          S/N dB   mean    worst   late\n");
  const char* names[] = {"ours, 1.5 stop", "1 stop bit", "2 stop bits"};
  for (int kind = 0; kind < 3; ++kind) {
    for (double snr : {20.0, -4.0, -6.0}) {
      double sum = 0.0;
      int worst = 0, late = 0;
      for (int seed = 0; seed < seeds; ++seed) {
        std::vector<std::string> lines;
        std::string text;
        for (int l = 0; l < 6; ++l) {
          std::string line = qsoText(58, 700 + static_cast<std::uint32_t>(seed * 6 + l));
          for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          line = onAir(line + "\r\n");
          lines.push_back(line);
          text += line;
        }
        std::vector<float> a = kind == 0
                                   ? transmit(text, kBaud, 1500.0, kRate, kRtty)
                                   : peerRtty(text, kind == 1 ? 1.0 : 2.0, 1500.0, static_cast<std::uint32_t>(seed));
        const double p = meanPower(a);  // the mirror's power (the image beside it is out of band)
        a = upsideDown(a, 1500.0);
        a.insert(a.begin(), 4000, 0.0f);
        addNoise(a, p, snr, 2000 + static_cast<std::uint32_t>(seed));
        const std::string got = decode(a, kBaud, 1500.0, true, 1, kRate, kRtty);
        int from = 6;
        std::string rest;
        for (int l = 5; l >= 0; --l) {
          rest = lines[static_cast<std::size_t>(l)] + rest;
          if (lostInside(rest, got) <= 0.05) from = l;
        }
        sum += from;
        worst = std::max(worst, from);
        if (from > 2) ++late;
      }
      std::printf("   %-15s %6.1f   %5.2f   %5d   %4d\n", names[kind], snr, sum / seeds, worst, late);
      std::fflush(stdout);
    }
  }
}

// Signals the right way up for an hour each (ours, and senders of 1 and 2 stop bits, -6 dB):
// any turn-over garbles a line or more, so stretches of 100 characters that lose more than
// 30 % are counted (an upper bound on the false turn-overs); and an hour of noise.
void flips() {
  const double minutes = g_quick ? 10.0 : 60.0;
  std::printf("\nRTTY 45.45 Bd right way up, %.0f minutes each at -6 dB, AFC on: stretches of 100 characters\n",
              minutes);
  std::printf("losing more than 30 %% (a false turn-over garbles a line), and the CER\n");
  const char* names[] = {"ours, 1.5 stop", "1 stop bit", "2 stop bits"};
  for (int kind = 0; kind < 3; ++kind) {
    std::string text = qsoText(static_cast<std::size_t>(minutes * 60.0 * 6.0), 900 + static_cast<std::uint32_t>(kind));
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string sent = onAir(text);
    std::vector<float> a =
        kind == 0 ? transmit(text, kBaud, 1500.0, kRate, kRtty) : peerRtty(text, kind == 1 ? 1.0 : 2.0, 1500.0, 1);
    const double p = meanPower(a);
    addNoise(a, p, -6.0, 77 + static_cast<std::uint32_t>(kind));
    const std::string got = decode(a, kBaud, 1500.0, true, 1, kRate, kRtty);
    int bad = 0;
    const double scale = static_cast<double>(got.size()) / static_cast<double>(std::max<std::size_t>(sent.size(), 1));
    for (std::size_t k = 0; k + 100 <= sent.size(); k += 100) {
      const auto lo = static_cast<std::size_t>(std::max(0.0, static_cast<double>(k) * scale - 150.0));
      const std::string window = got.substr(std::min(lo, got.size()), 400);
      if (lostInside(sent.substr(k, 100), window) > 0.3) ++bad;
    }
    std::printf("   %-15s %zu characters: %d stretches garbled, CER %.2f%%\n", names[kind], sent.size(), bad,
                100.0 * cer(sent, got));
    std::fflush(stdout);
  }
  noiseOnly(minutes);
}

void noiseOnly(double minutes) {
  std::vector<float> a(static_cast<std::size_t>(minutes * 60.0 * kRate));
  addNoise(a, 1e-3, 0.0, 4243);
  for (bool afc : {false, true}) {
    const std::string got = decode(a, kBaud, 1000.0, afc, 1, kRate, kRtty);
    std::printf("RTTY 45.45, AFC %s: %zu characters from %.0f minutes of pure noise (%.2f per minute)\n",
                afc ? "on " : "off", got.size(), minutes, got.size() / minutes);
  }
}

// Occupied bandwidth (99 % of the power) and the -26 dB and -40 dB widths of a text transmission.
void txFigures() {
  std::printf("\nRTTY transmitter: occupied bandwidth of text (99 %% of the power), -26 dB and -40 dB widths\n");
  for (double baud : {45.45, 50.0, 75.0}) {
    const std::vector<float> a = transmit(qsoText(g_quick ? 200 : 600, 5), baud, 1500.0, kRate, kRtty);
    const int size = 8192;  // ~1 Hz bins
    const std::vector<double> acc = dsptest::welchPower(a, size);
    const double bin = kRate / size;
    double total = 0.0, top = 0.0;
    for (double v : acc) {
      total += v;
      top = std::max(top, v);
    }
    // 99 %: 0.5 % of the power left out on either side.
    double cum = 0.0;
    std::size_t lo = 0, hi = acc.size() - 1;
    for (std::size_t k = 0; k < acc.size(); ++k) {
      cum += acc[k];
      if (cum >= 0.005 * total) {
        lo = k;
        break;
      }
    }
    cum = 0.0;
    for (std::size_t k = acc.size(); k-- > 0;) {
      cum += acc[k];
      if (cum >= 0.005 * total) {
        hi = k;
        break;
      }
    }
    auto width = [&](double db) {
      const double floor = top * std::pow(10.0, -db / 10.0);
      std::size_t a0 = 0, a1 = 0;
      bool any = false;
      for (std::size_t k = 0; k < acc.size(); ++k)
        if (acc[k] >= floor) {
          if (!any) a0 = k;
          a1 = k;
          any = true;
        }
      return (static_cast<double>(a1) - static_cast<double>(a0) + 1.0) * bin;
    };
    float peak = 0.0f;
    for (float v : a) peak = std::max(peak, std::abs(v));
    std::printf("RTTY %-5.4g Bd: 99 %% bandwidth %6.1f Hz   -26 dB %6.1f Hz   -40 dB %6.1f Hz   peak %5.2f dBFS\n",
                baud, (static_cast<double>(hi) - static_cast<double>(lo) + 1.0) * bin, width(26.0), width(40.0),
                20.0 * std::log10(peak));
  }
}

void speed() {
  std::printf("\nRTTY decoding speed (one core, AFC on, signal in noise at 0 dB)\n");
  for (double baud : {45.45, 75.0}) {
    std::vector<float> a = transmit(qsoText(g_quick ? 300 : 1000, 3), baud, 1000.0, kRate, kRtty);
    addNoise(a, meanPower(a), 0.0, 5);
    const auto t0 = std::chrono::steady_clock::now();
    decode(a, baud, 1000.0, true, 1, kRate, kRtty);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("RTTY %-5.4g %.0f s of audio in %.3f s: %.0fx real time\n", baud, a.size() / kRate, s,
                a.size() / kRate / s);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string what = "all";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      g_quick = true;
    } else if (std::strcmp(argv[i], "--snr") == 0 && i + 1 < argc) {
      g_snr = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--seeds") == 0 && i + 1 < argc) {
      g_seeds = std::max(1, std::atoi(argv[++i]));
    } else {
      what = argv[i];
    }
  }
  if (what == "where") where(g_snr);
  // One point of the curve (our signal, AFC on, 30 Hz off) at --snr: for comparing changes.
  if (what == "point")
    std::printf("RTTY at %.1f dB, AFC on, 30 Hz off, %d seeds: %.2f%%\n", g_snr, g_seeds,
                100.0 * cerAt(g_snr, g_quick ? 300 : 1000, 0.0, true, 30.0));
  if (what == "cer" || what == "all") cerCurve(false);
  if (what == "recording" || what == "all") recording();
  if (what == "rectext") recordingShow(g_snr);
  if (what == "reverse" || what == "all") reverse();
  if (what == "flips") flips();
  if (what == "peers") peers();
  if (what == "fading" || what == "all") cerCurve(true);
  if (what == "noise" || what == "all") noiseOnly(g_quick ? 5.0 : 30.0);
  if (what == "tx" || what == "all") txFigures();
  if (what == "speed" || what == "all") speed();
  return 0;
}
