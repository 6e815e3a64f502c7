// Reading the receiver's input from a sound file with libsndfile.
#include "modem/chain/wav_player.h"

#include <sndfile.h>

#include <algorithm>
#include <string>

WavPlayer::~WavPlayer() {
  if (m_file != nullptr) sf_close(m_file);
}

bool WavPlayer::open(const std::string& path, std::string* error) {
  if (m_file != nullptr) sf_close(m_file);
  SF_INFO info{};
  m_file = sf_open(path.c_str(), SFM_READ, &info);
  if (m_file == nullptr) {
    if (error) *error = std::string("not a sound file (") + sf_strerror(nullptr) + ")";
    return false;
  }
  if (!acceptable(info.samplerate, info.channels, info.frames, error)) {
    sf_close(m_file);
    m_file = nullptr;
    return false;
  }
  m_rateHz = info.samplerate;
  m_channels = info.channels;
  m_framesInFile = info.frames;
  m_atEnd = false;
  return true;
}

bool WavPlayer::acceptable(int rateHz, int channels, std::int64_t frames, std::string* error) {
  if (channels < 1 || frames <= 0) {
    if (error) *error = "the file holds no audio";
    return false;
  }
  if (rateHz < kMinRateHz || rateHz > kMaxRateHz) {
    if (error)
      *error = "sample rate " + std::to_string(rateHz) + " Hz is not supported (" + std::to_string(kMinRateHz) +
               " to " + std::to_string(kMaxRateHz) + " Hz)";
    return false;
  }
  return true;
}

std::size_t WavPlayer::read(std::size_t frames, std::vector<float>& out) {
  if (m_file == nullptr || m_atEnd || frames == 0) return 0;
  const std::size_t ch = static_cast<std::size_t>(m_channels);
  m_frames.resize(frames * ch);
  const sf_count_t got = sf_readf_float(m_file, m_frames.data(), static_cast<sf_count_t>(frames));
  const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (n < frames) m_atEnd = true;
  const std::size_t at = out.size();
  out.resize(at + n);
  for (std::size_t i = 0; i < n; ++i) out[at + i] = m_frames[i * ch];
  return n;
}

bool WavPlayer::check(const std::string& path, std::string* error) {
  WavPlayer p;
  return p.open(path, error);
}
