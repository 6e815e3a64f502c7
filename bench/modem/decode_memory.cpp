// Peak memory of `keyline-modem decode` on a long recording (12 hours by default), streamed to it.
//
// The recording is made on the fly and never touches the disk: a minute of BPSK31 text in noise,
// repeated, goes as a 16-bit 8000 Hz WAV stream into the decoder's standard input, whose header
// counts the whole length. The decoder's peak resident memory comes from the kernel's account of
// the child (wait4); the decoded text is counted so that the figure belongs to a decoder that
// really read to the end.
//
//   modem_decode_memory [--hours H] [--tool PATH-TO-keyline-modem]
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dsp/text_feeder.h"
#include "dsp/tx_engine.h"

namespace {

constexpr int kRateHz = 8000;
constexpr int kBlockSeconds = 60;
const char* const kText = "CQ CQ de DQ9XKL DQ9XKL pse K\r\n";
const char* const kMarker = "pse K";

// One minute at 8000 Hz: the text in BPSK31 at 1000 Hz, then idle, with white noise for
// 10 dB S/N in 2500 Hz, as 16-bit little-endian samples.
std::vector<std::uint8_t> minuteOfSignal() {
  dsp::TxEngine tx(kRateHz);
  dsp::TextFeeder feed(tx, kText);
  tx.setCarrier(1000.0);
  tx.setLevelDb(-6.0);
  tx.setRequestLead(0.0);
  tx.setTxOn(true);
  std::vector<float> audio(static_cast<std::size_t>(kRateHz) * kBlockSeconds, 0.0f);
  std::size_t at = kRateHz;  // a second of noise before the signal
  std::vector<float> block(80);
  while (!feed.finished() && at + block.size() <= audio.size() - kRateHz) {
    tx.process(block.data(), block.size());
    std::copy(block.begin(), block.end(), audio.begin() + static_cast<std::ptrdiff_t>(at));
    at += block.size();
  }
  double power = 0.0;
  for (float s : audio) power += static_cast<double>(s) * s;
  power /= static_cast<double>(at - kRateHz);
  const double sigma = std::sqrt(power / 10.0 * (kRateHz / 2.0) / 2500.0);
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, sigma);
  std::vector<std::uint8_t> bytes(audio.size() * 2);
  for (std::size_t i = 0; i < audio.size(); ++i) {
    const double v = std::clamp(static_cast<double>(audio[i]) + noise(rng), -1.0, 1.0);
    const auto s = static_cast<std::int16_t>(std::lround(v * 32767.0));
    bytes[2 * i] = static_cast<std::uint8_t>(s & 0xff);
    bytes[2 * i + 1] = static_cast<std::uint8_t>((s >> 8) & 0xff);
  }
  return bytes;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::vector<std::uint8_t> wavHeader(std::uint32_t dataBytes) {
  std::vector<std::uint8_t> h;
  const char* riff = "RIFF";
  h.insert(h.end(), riff, riff + 4);
  put32(h, 36 + dataBytes);
  const char* wavefmt = "WAVEfmt ";
  h.insert(h.end(), wavefmt, wavefmt + 8);
  put32(h, 16);
  put16(h, 1);  // PCM
  put16(h, 1);  // mono
  put32(h, kRateHz);
  put32(h, kRateHz * 2);
  put16(h, 2);
  put16(h, 16);
  const char* data = "data";
  h.insert(h.end(), data, data + 4);
  put32(h, dataBytes);
  return h;
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double hours = 12.0;
  std::string tool = KEYLINE_MODEM_TOOL;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--hours") == 0) hours = std::atof(argv[i + 1]);
    else if (std::strcmp(argv[i], "--tool") == 0) tool = argv[i + 1];
  }
  const auto minutes = static_cast<std::uint32_t>(std::lround(hours * 60.0));
  const std::uint64_t dataBytes = static_cast<std::uint64_t>(minutes) * kBlockSeconds * kRateHz * 2;
  if (minutes == 0 || dataBytes > 0xFFFFFFFFull - 36) {
    std::fprintf(stderr, "--hours: from 1/60 to 74 (a WAV header counts 4 GiB)\n");
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::uint8_t> minute = minuteOfSignal();
  const std::vector<std::uint8_t> header = wavHeader(static_cast<std::uint32_t>(dataBytes));

  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return 1;
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]);
    ::close(in[1]);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(tool.c_str(), tool.c_str(), "decode", "/dev/stdin", static_cast<char*>(nullptr));
    std::perror(tool.c_str());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::string text;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  });
  bool fed = writeAll(in[1], header.data(), header.size());
  for (std::uint32_t m = 0; fed && m < minutes; ++m) fed = writeAll(in[1], minute.data(), minute.size());
  ::close(in[1]);
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  reader.join();
  ::close(out[0]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::size_t found = 0;
  for (std::size_t at = text.find(kMarker); at != std::string::npos; at = text.find(kMarker, at + 1)) ++found;
  std::printf("keyline-modem decode, %.2f h of BPSK31 in noise (16-bit, 8000 Hz, %.0f MB), streamed:\n", hours,
              static_cast<double>(dataBytes) / 1e6);
  std::printf("  peak RSS %.1f MB, %.1f s (%.0f x real time), texts decoded %zu of %u, exit status %d\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0, seconds, hours * 3600.0 / seconds, found, minutes,
              WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  const bool ok = fed && WIFEXITED(status) && WEXITSTATUS(status) == 0 && found + minutes / 100 >= minutes;
  if (!ok) std::printf("  FAILED: the decoder did not read the whole stream, or lost text\n");
  return ok ? 0 : 1;
}
