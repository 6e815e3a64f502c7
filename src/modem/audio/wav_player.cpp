// Reading the receiver's input from a sound file with libsndfile.
#include "modem/audio/wav_player.h"

#include <sndfile.h>

#include <algorithm>

WavPlayer::~WavPlayer() {
  if (m_file != nullptr) sf_close(m_file);
}

bool WavPlayer::open(const std::string& path, std::string* error) {
  if (m_file != nullptr) sf_close(m_file);
  SF_INFO info{};
  m_file = sf_open(path.c_str(), SFM_READ, &info);
  if (m_file == nullptr) {
    if (error) *error = sf_strerror(nullptr);
    return false;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(m_file);
    m_file = nullptr;
    if (error) *error = "the file holds no sound";
    return false;
  }
  m_rateHz = info.samplerate;
  m_channels = info.channels;
  m_atEnd = info.frames == 0;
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
