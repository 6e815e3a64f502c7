// Another program's recordings and their texts (tests/data/recordings), read for tests and benches.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "modem/chain/wav_player.h"

namespace dsptest {

/// The whole of a text file, as it is (empty if it cannot be read).
inline std::string readTextFile(const std::string& path) {
  std::string s;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return s;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

/// A sound file's samples (its first channel) if it is at `rateHz`; else empty, with why in `why`.
inline std::vector<float> readSoundFile(const std::string& path, double rateHz, std::string* why) {
  WavPlayer p;
  std::vector<float> a;
  if (!p.open(path, why)) return a;
  if (p.rateHz() != static_cast<int>(rateHz)) {
    *why = "it is not at " + std::to_string(static_cast<int>(rateHz)) + " Hz";
    return a;
  }
  while (p.read(4096, a) > 0) {
  }
  return a;
}

}  // namespace dsptest
