// MFSK16 test helpers: the Varicode table as published, read from its file, and an MFSK16
// generator written from the mode's description rather than from our transmitter; the CER of an over.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/dsp_test_util.h"

namespace mfsktest {

/// The words of the bytes 0..255 as "0"/"1" strings, from tests/data/mfsk_varicode.tsv (empty on
/// a read error).
inline std::vector<std::string> publishedVaricode(const std::string& path) {
  std::vector<std::string> words(256);
  std::ifstream in(path);
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("byte", 0) == 0) continue;
    std::istringstream f(line);
    std::string byte, name, bits;
    if (!std::getline(f, byte, '\t') || !std::getline(f, name, '\t') || !std::getline(f, bits)) return {};
    const int b = std::stoi(byte);
    if (b < 0 || b > 255) return {};
    words[static_cast<std::size_t>(b)] = bits;
    ++rows;
  }
  if (rows != 256) return {};
  return words;
}

/// One output bit of a convolutional code written as the textbook has it: octal generator `g`,
/// its highest of seven taps on the newest input bit; `u` holds the inputs, oldest first.
inline int textbookParity(unsigned octal, const std::vector<int>& u, std::size_t n) {
  // Octal digits to a 7-bit tap mask, highest bit = the input now, lowest = six bits ago.
  unsigned g = 0;
  for (unsigned o = octal, shift = 0; o; o /= 10, shift += 3) g |= (o % 10) << shift;
  int p = 0;
  for (int k = 0; k < 7; ++k)
    if ((g >> (6 - k)) & 1u) p ^= (n >= static_cast<std::size_t>(k) ? u[n - static_cast<std::size_t>(k)] : 0);
  return p;
}

/// MFSK16 as the mode's description defines it: the Varicode words back to back, the K = 7
/// code (133 octal first, then 171, as the other program sends), the interleaver as one linear
/// one whose four bits of a symbol lie 41 bit positions apart (bit i of a symbol comes from the
/// group of four 10 x i symbols earlier), four bits to a number (first bit highest), the tone
/// whose Gray code that number is. Idle is NUL. `preamble` symbols of the lowest tone first.
inline std::vector<int> referenceTones(const std::vector<std::string>& varicode, const std::string& text, int preamble,
                                       int leadIdle, int tailIdle) {
  std::vector<int> data;
  auto put = [&](std::uint8_t c) {
    for (char b : varicode[c]) data.push_back(b == '1');
  };
  for (int i = 0; i < leadIdle; ++i) put(0);
  for (char c : text) put(static_cast<std::uint8_t>(c));
  for (int i = 0; i < tailIdle; ++i) put(0);
  if (data.size() % 2) data.push_back(0);
  std::vector<int> coded;
  for (std::size_t n = 0; n < data.size(); ++n) {
    coded.push_back(textbookParity(133, data, n));
    coded.push_back(textbookParity(171, data, n));
  }
  const std::size_t symbols = coded.size() / 4;
  std::vector<int> tones(static_cast<std::size_t>(preamble), 0);
  for (std::size_t s = 0; s < symbols; ++s) {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const long from = static_cast<long>(s) - 10 * i;  // the group 10 x i symbols back
      const int bit = from >= 0 ? coded[static_cast<std::size_t>(from) * 4 + static_cast<std::size_t>(i)] : 0;
      v = (v << 1) | bit;
    }
    int t = 0;  // the tone whose Gray code t ^ (t >> 1) is v
    while ((t ^ (t >> 1)) != v) ++t;
    tones.push_back(t);
  }
  return tones;
}

/// Continuous-phase audio of `tones`, tone k at carrier + (k - 7.5) x 15.625 Hz, 512 samples a
/// symbol at 8000 Hz; `mirror` sends it on the other sideband (tone k below the carrier); the
/// carrier drifts by `driftHzPerSecond`.
inline std::vector<float> referenceAudio(const std::vector<int>& tones, double carrierHz, double amplitude,
                                         bool mirror = false, double driftHzPerSecond = 0.0, double fs = 8000.0) {
  std::vector<float> out;
  const int sps = static_cast<int>(std::lround(fs / 15.625));
  double phase = 0.0;
  for (int t : tones) {
    const double f0 = carrierHz + (mirror ? -1.0 : 1.0) * (t - 7.5) * 15.625;
    for (int n = 0; n < sps; ++n) {
      const double f = f0 + driftHzPerSecond * static_cast<double>(out.size()) / fs;
      out.push_back(static_cast<float>(amplitude * std::cos(phase)));
      phase = std::remainder(phase + 2.0 * M_PI * f / fs, 2.0 * M_PI);
    }
  }
  return out;
}

/// The text without the line breaks and spaces at either end (an over's framing).
inline std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  while (!s.empty() && (s.front() == '\n' || s.front() == ' ')) s.erase(s.begin());
  return s;
}

/// Character error rate of `got` against `sent`, both trimmed.
inline double cer(const std::string& sent, const std::string& got) {
  return static_cast<double>(dsptest::editDistance(trimmed(sent), trimmed(got))) /
         static_cast<double>(trimmed(sent).size());
}

}  // namespace mfsktest
