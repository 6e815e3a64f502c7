// Reading the receiver's input from a sound file with libsndfile.
#include "modem/chain/wav_player.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::uint32_t le(const unsigned char* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// What a WAV file's own header says is wrong with it, when libsndfile refuses it: its words
// ("SF_INFO struct incomplete") are about its own workings. Empty when the header gives no clue.
std::string wavHeaderFault(int fd) {
  unsigned char head[4096];
  const ssize_t got = ::pread(fd, head, sizeof head, 0);
  if (got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return {};
  const auto n = static_cast<std::size_t>(got);
  for (std::size_t at = 12; at + 8 <= n;) {
    const std::uint32_t size = le(head + at + 4, 4);
    if (std::memcmp(head + at, "fmt ", 4) == 0) {
      if (size < 16 || at + 8 + 16 > n) return "its header is cut short";
      const unsigned char* f = head + at + 8;
      const std::uint32_t channels = le(f + 2, 2);
      const std::uint32_t rate = le(f + 4, 4);
      const std::uint32_t bits = le(f + 14, 2);
      if (rate == 0) return "its header gives a sample rate of 0 Hz: the file is damaged";
      if (channels == 0) return "its header gives 0 channels: the file is damaged";
      if (bits == 0) return "its header gives 0 bits per sample: the file is damaged";
      return {};
    }
    at += 8 + size + (size & 1u);
  }
  return {};
}

}  // namespace

// libsndfile's message ("System error : No such file or directory.", "Error in WAV file. No
// 'data' chunk marker.") as the end of a sentence of ours.
std::string plainSoundFileError(const char* message) {
  std::string s = message ? message : "";
  const std::size_t colon = s.find(" : ");
  if (colon != std::string::npos) s.erase(0, colon + 3);
  while (!s.empty() && (s.back() == '.' || s.back() == ' ' || s.back() == '\n')) s.pop_back();
  for (char& c : s)
    if (c == '\n' || c == '\r') c = ' ';
  return s;
}

WavPlayer::~WavPlayer() { close(); }

void WavPlayer::close() {
  if (m_file != nullptr) sf_close(m_file);
  m_file = nullptr;
}

bool WavPlayer::open(const std::string& path, std::string* error) {
  close();
  auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    struct stat link {};
    if (e == ENOENT && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return refuse("is a symbolic link to a file that does not exist");
    return refuse(e == ENOENT ? "no such file" : std::strerror(e));
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    const char* why = nullptr;
    if (S_ISDIR(st.st_mode)) why = "is a folder, not a sound file";
    else if (S_ISREG(st.st_mode) && st.st_size == 0) why = "is empty: not a sound file";
    if (why) {
      ::close(fd);
      return refuse(why);
    }
  }
  // libsndfile closes the descriptor it is given when it refuses the file, even when told not
  // to: it gets a copy, and ours stays open to look into the header.
  SF_INFO info{};
  const int sfFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  m_file = sfFd >= 0 ? sf_open_fd(sfFd, SFM_READ, &info, SF_TRUE) : nullptr;
  if (m_file == nullptr) {
    const int code = sf_error(nullptr);
    std::string why = wavHeaderFault(fd);
    if (why.empty()) {
      why = code == SF_ERR_UNRECOGNISED_FORMAT
                ? "not a sound file (neither WAV nor any other kind that libsndfile reads)"
                : "a damaged sound file, or one of a kind that cannot be read (" +
                      plainSoundFileError(sf_strerror(nullptr)) + ")";
    }
    ::close(fd);
    return refuse(why);
  }
  ::close(fd);
  if (!acceptable(info.samplerate, info.channels, info.frames, error)) {
    close();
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
