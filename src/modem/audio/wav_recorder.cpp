// Recording the transmit audio with libsndfile.
#include "modem/audio/wav_recorder.h"

#include <sndfile.h>

WavRecorder::~WavRecorder() { close(); }

bool WavRecorder::open(const std::string& path, int rateHz, std::string* error) {
  close();
  SF_INFO info{};
  info.samplerate = rateHz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  m_file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (m_file == nullptr) {
    if (error) *error = sf_strerror(nullptr);
    return false;
  }
  sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_command(m_file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return true;
}

void WavRecorder::write(const float* samples, std::size_t n) {
  if (m_file != nullptr && n > 0) sf_write_float(m_file, samples, static_cast<sf_count_t>(n));
}

void WavRecorder::close() {
  if (m_file != nullptr) {
    sf_close(m_file);
    m_file = nullptr;
  }
}
