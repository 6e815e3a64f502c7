// Recording the transmit audio with libsndfile, from a thread that alone waits for the disk.
#include "modem/chain/wav_recorder.h"

#include "modem/chain/wav_player.h"

#include <sndfile.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void say(const std::string& line) {
  std::fprintf(stderr, "keyline: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

namespace {

SF_INFO writerInfo(int rateHz, int channels, bool mayPass4GiB) {
  SF_INFO info{};
  info.samplerate = rateHz;
  info.channels = channels;
  info.format = (mayPass4GiB ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  return info;
}

SNDFILE* setUpWriter(SNDFILE* file, bool mayPass4GiB, std::string* error) {
  if (file == nullptr) {
    if (error) *error = plainSoundFileError(sf_strerror(nullptr));
    return nullptr;
  }
  // Before the first sample: a file that ends below 4 GiB is then an ordinary WAV file.
  if (mayPass4GiB) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  sf_command(file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
  return file;
}

}  // namespace

SNDFILE* openWavWriter(int fd, int rateHz, int channels, bool mayPass4GiB, std::string* error) {
  SF_INFO info = writerInfo(rateHz, channels, mayPass4GiB);
  // libsndfile closes the descriptor it is given when it cannot start the file, even when told
  // not to: it gets a copy of its own, and `fd` stays the caller's either way.
  const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  return setUpWriter(sf_open_fd(copy, SFM_WRITE, &info, SF_TRUE), mayPass4GiB, error);
}

SNDFILE* openWavWriter(SF_VIRTUAL_IO* io, void* user, int rateHz, int channels, bool mayPass4GiB, std::string* error) {
  SF_INFO info = writerInfo(rateHz, channels, mayPass4GiB);
  return setUpWriter(sf_open_virtual(io, SFM_WRITE, &info, user), mayPass4GiB, error);
}

struct WavRecorder::Shared {
  std::string path;
  int fd = -1;
  SNDFILE* file = nullptr;

  std::mutex mutex;
  std::condition_variable wake;      // samples queued, or closing
  std::condition_variable finished;  // the file is complete
  std::vector<float> queue;
  bool closing = false;
  bool done = false;
  bool failed = false;  // writing stopped; the caller's samples are dropped
  bool overflowSaid = false;

  ~Shared() {
    if (file != nullptr) sf_close(file);
    if (fd >= 0) ::close(fd);
  }

  void run() {
    std::vector<float> block;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return closing || !queue.empty(); });
      if (queue.empty() && closing) break;
      block.swap(queue);
      queue.clear();
      const bool stopped = failed;
      lock.unlock();
      if (!stopped) writeBlock(block);
      lock.lock();
    }
    lock.unlock();
    // sf_close writes the header a last time from the file's real length, so after a full disk
    // it counts exactly the audio that reached the file.
    const int closed = sf_close(file);
    file = nullptr;
    const int fdClosed = ::close(fd);
    fd = -1;
    lock.lock();
    if ((closed != 0 || fdClosed != 0) && !failed) say("finishing the recording " + path + " failed");
    done = true;
    finished.notify_all();
  }

  void writeBlock(const std::vector<float>& block) {
    const auto n = static_cast<sf_count_t>(block.size());
    if (sf_write_float(file, block.data(), n) == n) return;
    const std::string why = plainSoundFileError(sf_strerror(file));
    std::lock_guard<std::mutex> lock(mutex);
    failed = true;
    say("recording to " + path + " stopped: " + why + "; the file keeps what was written");
  }
};

WavRecorder::~WavRecorder() { close(); }

bool WavRecorder::check(const std::string& path, std::string* error) { return checkPath(path, error, 0); }

bool WavRecorder::checkPath(const std::string& path, std::string* error, int depth) {
  auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  struct stat link {};
  if (!exists && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    // A symbolic link to a file still to be made: the recording creates it there, as a shell's
    // "> link" would; the check looks at that place.
    constexpr int kMaxLinks = 16;
    char target[4096];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0 || depth >= kMaxLinks) return refuse("is a symbolic link that leads nowhere");
    target[n] = '\0';
    const std::string to = target[0] == '/' ? std::string(target) : folderOf(path) + "/" + target;
    std::string why;
    if (!checkPath(to, &why, depth + 1)) return refuse("is a symbolic link to " + to + ", which " + why);
    return true;
  }
  if (exists) {
    if (S_ISDIR(st.st_mode)) return refuse("is a folder");
    // libsndfile writes a WAV file only where it can go back to complete the header.
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return refuse("is a pipe; a recording needs a file");
  }
  struct statfs fs {};
  if (::statfs(exists ? path.c_str() : folderOf(path).c_str(), &fs) == 0 &&
      (fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC))
    return refuse("is in /proc or /sys, not a place for a recording");
  // O_NONBLOCK: a device that would wait (a terminal line, a FIFO made since) does not hold us.
  const int flags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | (exists ? 0 : O_CREAT | O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return refuse(std::strerror(errno));
  std::string why;
  // A write of nothing: /dev/full and most of /proc answer it with their error, a file keeps
  // what it holds.
  if (::write(fd, "", 0) < 0) why = std::strerror(errno);
  // Another station holds the file while it records to it (see open()).
  if (why.empty() && exists && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    why = "another station is recording to it";
  struct statvfs vfs {};
  if (why.empty() && S_ISREG(exists ? st.st_mode : S_IFREG) && ::fstatvfs(fd, &vfs) == 0 && vfs.f_bavail == 0)
    why = "its disk is full";
  ::close(fd);
  if (!exists) ::unlink(path.c_str());
  if (!why.empty()) return refuse(why);
  return true;
}

bool WavRecorder::open(const std::string& path, int rateHz, std::string* error) {
  close();
  // O_NONBLOCK: should the path have become a FIFO, opening it does not wait for a reader.
  // Not truncated on opening: a file that another station records to must stay as it is.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // An advisory lock for as long as the recording lasts (the kernel drops it with the
    // descriptor, however the station ends): a second station's check() and open() see it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      if (error) *error = "another station is recording to it";
      return false;
    }
    if (::ftruncate(fd, 0) != 0) {
      if (error) *error = std::strerror(errno);
      ::close(fd);
      return false;
    }
  }
  SNDFILE* file = openWavWriter(fd, rateHz, 1, true, error);
  if (file == nullptr) {
    ::close(fd);
    return false;
  }
  auto shared = std::make_shared<Shared>();
  shared->path = path;
  shared->fd = fd;
  shared->file = file;
  shared->queue.reserve(kMaxQueued);
  m_thread = std::thread([shared] { shared->run(); });
  m_shared = std::move(shared);
  return true;
}

void WavRecorder::write(const float* samples, std::size_t n) {
  if (!m_shared || n == 0) return;
  Shared& s = *m_shared;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.failed || s.closing) return;
    if (s.queue.size() + n > kMaxQueued) {
      if (!s.overflowSaid) say("recording to " + s.path + " falls behind the disk: some audio is left out");
      s.overflowSaid = true;
      return;
    }
    s.queue.insert(s.queue.end(), samples, samples + n);
  }
  s.wake.notify_one();
}

void WavRecorder::close() {
  if (!m_shared) return;
  std::shared_ptr<Shared> s = std::move(m_shared);
  bool finished;
  {
    std::unique_lock<std::mutex> lock(s->mutex);
    s->closing = true;
    s->wake.notify_one();
    finished = s->finished.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), [&] { return s->done; });
  }
  if (finished) {
    m_thread.join();
  } else {
    // The disk does not answer: the thread keeps its share and finishes (or not) on its own;
    // the station does not wait for it.
    say("the disk of " + s->path + " does not answer; the recording may be left unfinished");
    m_thread.detach();
  }
}
