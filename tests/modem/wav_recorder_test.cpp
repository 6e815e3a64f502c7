// Recording the transmit audio: what reaches the file, headers past 4 GiB, a full disk, paths
// that cannot take a recording, and a recorder that never waits for a reader.
#include "modem/chain/wav_recorder.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string temp(const std::string& name) { return ::testing::TempDir() + "keyline_recorder_" + name; }

std::vector<char> bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::uint32_t le32(const char* p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

std::uint64_t le64(const char* p) { return le32(p) | (static_cast<std::uint64_t>(le32(p + 4)) << 32); }

// Where the data chunk's samples start, and the size its header gives (0: no data chunk).
struct DataChunk {
  std::size_t offset = 0;
  std::uint32_t size = 0;
};

DataChunk dataChunk(const std::vector<char>& file) {
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const std::uint32_t size = le32(&file[at + 4]);
    if (std::memcmp(&file[at], "data", 4) == 0) return {at + 8, size};
    at += 8 + size + (size & 1);
  }
  return {};
}

std::vector<float> readAll(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) return {};
  std::vector<float> out(static_cast<std::size_t>(info.frames));
  out.resize(static_cast<std::size_t>(sf_read_float(f, out.data(), info.frames)));
  sf_close(f);
  return out;
}

std::vector<float> tone(std::size_t n) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = 0.5f * static_cast<float>(std::sin(0.3 * static_cast<double>(i)));
  return s;
}

}  // namespace

// Blocks of any size come out as one stream, as a plain WAV file (RIFF) while it is small.
TEST(WavRecorder, RecordsEverySampleAsAPlainWavFile) {
  const std::string path = temp("blocks.wav");
  const std::vector<float> audio = tone(50000);
  {
    WavRecorder rec;
    std::string error;
    ASSERT_TRUE(rec.open(path, 8000, &error)) << error;
    std::mt19937 rng(7);
    for (std::size_t at = 0; at < audio.size();) {
      const std::size_t n = std::min<std::size_t>(rng() % 700, audio.size() - at);
      rec.write(audio.data() + at, n);
      at += n;
    }
  }
  const std::vector<char> file = bytesOf(path);
  ASSERT_GT(file.size(), 44u);
  EXPECT_EQ(std::string(file.data(), 4), "RIFF");
  EXPECT_EQ(std::string(file.data() + 8, 4), "WAVE");
  // ... with the room that the 64-bit sizes take should it grow past 4 GiB.
  EXPECT_EQ(std::string(file.data() + 12, 4), "JUNK");
  EXPECT_GE(le32(&file[16]), 24u);
  const std::vector<float> back = readAll(path);
  ASSERT_EQ(back.size(), audio.size());
  for (std::size_t i = 0; i < audio.size(); ++i) ASSERT_NEAR(back[i], audio[i], 1.0 / 32768.0) << i;
  std::remove(path.c_str());
}

// A file that keeps only its first bytes and counts the rest: gigabytes go through in no time.
struct CountingFile {
  std::vector<char> head = std::vector<char>(4096, 0);
  sf_count_t length = 0;
  sf_count_t position = 0;

  static SF_VIRTUAL_IO io() {
    SF_VIRTUAL_IO v{};
    v.get_filelen = [](void* u) { return static_cast<CountingFile*>(u)->length; };
    v.seek = [](sf_count_t offset, int whence, void* u) {
      auto* f = static_cast<CountingFile*>(u);
      const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : f->length;
      f->position = base + offset;
      return f->position;
    };
    v.read = [](void*, sf_count_t, void*) -> sf_count_t { return 0; };
    v.write = [](const void* p, sf_count_t n, void* u) {
      auto* f = static_cast<CountingFile*>(u);
      for (sf_count_t i = 0; i < n && f->position + i < static_cast<sf_count_t>(f->head.size()); ++i)
        f->head[static_cast<std::size_t>(f->position + i)] = static_cast<const char*>(p)[i];
      f->position += n;
      f->length = std::max(f->length, f->position);
      return n;
    };
    v.tell = [](void* u) { return static_cast<CountingFile*>(u)->position; };
    return v;
  }
};

// Past 4 GiB (75 hours at 8000 Hz) a WAV header's 32-bit sizes would wrap; the recorder's format
// counts the whole recording. Nothing like 4 GiB is stored: the file above keeps its header only.
TEST(WavRecorder, AFilePastFourGibKeepsItsTrueSize) {
  CountingFile file;
  SF_VIRTUAL_IO io = CountingFile::io();
  std::string error;
  SNDFILE* f = openWavWriter(&io, &file, 8000, 1, true, &error);
  ASSERT_NE(f, nullptr) << error;
  const std::vector<char> block(64 << 20, 0);  // 64 MiB of 16-bit silence
  constexpr int kBlocks = 70;                  // 4.375 GiB
  for (int i = 0; i < kBlocks; ++i)
    ASSERT_EQ(sf_write_raw(f, block.data(), static_cast<sf_count_t>(block.size())),
              static_cast<sf_count_t>(block.size()));
  sf_close(f);
  const auto audioBytes = static_cast<std::uint64_t>(kBlocks) * block.size();

  const std::vector<char>& head = file.head;
  ASSERT_EQ(std::string(head.data(), 4), "RF64");
  ASSERT_EQ(std::string(head.data() + 12, 4), "ds64");
  EXPECT_EQ(le64(&head[20]), static_cast<std::uint64_t>(file.length) - 8);  // RIFF size
  EXPECT_EQ(le64(&head[28]), audioBytes);                                   // data size
  EXPECT_EQ(le64(&head[36]), audioBytes / 2);                               // frames
  const DataChunk data = dataChunk(head);
  ASSERT_GT(data.offset, 0u);
  EXPECT_EQ(data.size, 0xFFFFFFFFu);  // "see ds64"
  EXPECT_EQ(data.offset + audioBytes, static_cast<std::uint64_t>(file.length));
}

// A disk that fills: one line on standard error, and a valid WAV file of what reached it.
TEST(WavRecorder, AFullDiskLeavesAValidFileAndSaysSoOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs root";
  std::string dir = temp("full_disk_XXXXXX");
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") != 0) {
    ::rmdir(dir.c_str());
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  struct Unmount {  // whatever happens below: a failed check must not leave a disk mounted
    std::string dir;
    ~Unmount() {
      ::umount(dir.c_str());
      ::rmdir(dir.c_str());
    }
  } unmount{dir};
  const std::string path = dir + "/rec.wav";
  const std::vector<float> audio = tone(400000);  // 800 kB of 16-bit samples, on 256 kB
  ::testing::internal::CaptureStderr();
  {
    WavRecorder rec;
    std::string error;
    ASSERT_TRUE(rec.open(path, 8000, &error)) << error;
    for (std::size_t at = 0; at < audio.size(); at += 800) {
      rec.write(audio.data() + at, 800);
      // At the modem's pace the disk keeps up; here it must, so that nothing is left out early.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::vector<char> file = bytesOf(path);
  const std::vector<float> back = readAll(path);

  EXPECT_NE(said.find("recording to " + path + " stopped"), std::string::npos) << said;
  EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line, not [" << said << "]";
  const DataChunk data = dataChunk(file);
  ASSERT_GT(data.offset, 0u);
  EXPECT_EQ(data.offset + data.size, file.size()) << "the header counts exactly what the file holds";
  ASSERT_GT(back.size(), 50000u);
  EXPECT_EQ(back.size() * 2, data.size);
  for (std::size_t i = 0; i < back.size(); ++i) ASSERT_NEAR(back[i], audio[i], 1.0 / 32768.0) << i;
}

// A FIFO with no reader would hold an ordinary open() for good; the recorder says no at once.
TEST(WavRecorder, APipeNeverHoldsTheRecorder) {
  const std::string path = temp("pipe");
  std::remove(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  auto opened = std::async(std::launch::async, [&] {
    WavRecorder rec;
    std::string error;
    return rec.open(path, 8000, &error);
  });
  const bool answered = opened.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!answered) {
    // Let the stuck open go (a reader appears), so that the test ends and reports.
    const int fd = ::open(path.c_str(), O_RDONLY);
    opened.wait();
    ::close(fd);
  }
  std::remove(path.c_str());
  ASSERT_TRUE(answered) << "open() waited for a reader";
  EXPECT_FALSE(opened.get());
}

struct PathCase {
  const char* name;
  std::string path;
  bool accepted;
  const char* mentions;  // in the reason when refused
};

// The files the cases name are made for the suite and taken away after it (the cases' table is
// built whenever the program starts, listing its tests included, so it only names them).
class WavRecorderCheck : public ::testing::TestWithParam<PathCase> {
 public:
  // Every test program (CTest runs one a case, several at once) makes and removes its own.
  static std::string mine(const char* name) { return temp(std::to_string(::getpid()) + "_" + name); }
  static std::string kept() { return mine("kept.wav"); }
  static std::string folder() { return mine("folder"); }
  static std::string fifo() { return mine("fifo.wav"); }
  static std::string linkToNew() { return mine("link-to-new.wav"); }
  static std::string linkToNowhere() { return mine("link-to-nowhere.wav"); }
  static void SetUpTestSuite() {
    { std::ofstream(kept()) << "an earlier recording"; }
    ::mkdir(folder().c_str(), 0755);
    ::mkfifo(fifo().c_str(), 0600);
    // Relative to its folder.
    ::symlink(("keyline_recorder_" + std::to_string(::getpid()) + "_link-target.wav").c_str(), linkToNew().c_str());
    ::symlink(temp("no/such/folder/x.wav").c_str(), linkToNowhere().c_str());
  }
  static void TearDownTestSuite() {
    std::remove(kept().c_str());
    ::rmdir(folder().c_str());
    std::remove(fifo().c_str());
    std::remove(linkToNew().c_str());
    std::remove(linkToNowhere().c_str());
  }
};

TEST_P(WavRecorderCheck, TakesOnlyWhatCanHoldARecording) {
  const PathCase& c = GetParam();
  struct stat before {};
  const bool existed = ::stat(c.path.c_str(), &before) == 0;
  std::string error;
  const bool ok = WavRecorder::check(c.path, &error);
  EXPECT_EQ(ok, c.accepted) << c.path << ": " << error;
  if (!c.accepted) {
    EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  // The check changes nothing: a new file is not left behind, an old one keeps its content.
  struct stat after {};
  const bool exists = ::stat(c.path.c_str(), &after) == 0;
  EXPECT_EQ(exists, existed);
  if (existed && S_ISREG(before.st_mode)) {
    EXPECT_EQ(after.st_size, before.st_size);
  }
}

namespace {

std::vector<PathCase> pathCases() {
  return {
      {"LinkToAFileStillToBeMade", WavRecorderCheck::linkToNew(), true, ""},
      {"LinkIntoAMissingFolder", WavRecorderCheck::linkToNowhere(), false, "No such file"},
      {"NewFile", temp("new.wav"), true, ""},
      {"ExistingFile", WavRecorderCheck::kept(), true, ""},
      {"DevNull", "/dev/null", true, ""},
      {"Folder", WavRecorderCheck::folder(), false, "folder"},
      {"Fifo", WavRecorderCheck::fifo(), false, "pipe"},
      {"MissingFolder", temp("no/such/folder.wav"), false, "No such file"},
      {"DevFull", "/dev/full", false, "No space left"},
      {"ProcFile", "/proc/version", false, "/proc"},
      {"NewFileInProc", "/proc/keyline.wav", false, "/proc"},
      {"SysFile", "/sys/kernel/mm/transparent_hugepage/enabled", false, "/sys"},
  };
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Paths, WavRecorderCheck, ::testing::ValuesIn(pathCases()),
                         [](const ::testing::TestParamInfo<PathCase>& p) { return std::string(p.param.name); });

// Two stations with one recording file: the second is refused, before it starts (check) and
// when it opens, and the first one's recording is left whole; other files, or the same one
// after the first has finished, are taken.
struct SharedCase {
  const char* name;
  const char* second;   // the second station's file, in the temporary folder
  bool firstStillOpen;  // the first recording has not ended yet
  bool accepted;
};

class WavRecorderShared : public ::testing::TestWithParam<SharedCase> {};

TEST_P(WavRecorderShared, ASecondRecorderLeavesTheFirstOnesFileAlone) {
  const SharedCase& c = GetParam();
  const std::string mine = std::to_string(::getpid()) + "_";
  const std::string first = temp(mine + "shared-first.wav");
  const std::string link = temp(mine + "shared-link.wav");
  ::symlink(first.c_str(), link.c_str());
  const std::string second = temp(mine + c.second);
  const std::vector<float> audio = tone(8000);
  {
    WavRecorder a;
    std::string error;
    ASSERT_TRUE(a.open(first, 8000, &error)) << error;
    a.write(audio.data(), audio.size());
    if (!c.firstStillOpen) a.close();

    std::string why;
    EXPECT_EQ(WavRecorder::check(second, &why), c.accepted) << why;
    WavRecorder b;
    std::string whyOpen;
    EXPECT_EQ(b.open(second, 8000, &whyOpen), c.accepted) << whyOpen;
    if (!c.accepted) {
      EXPECT_NE(why.find("another station is recording to it"), std::string::npos) << why;
      EXPECT_NE(whyOpen.find("another station is recording to it"), std::string::npos) << whyOpen;
    }
    b.close();
    a.close();
  }
  if (!c.accepted) {
    // The first recording is all there.
    EXPECT_EQ(readAll(first).size(), audio.size());
  }
  for (const std::string& p : {first, link, second}) ::remove(p.c_str());
}

INSTANTIATE_TEST_SUITE_P(Stations, WavRecorderShared,
                         ::testing::Values(SharedCase{"SameFile", "shared-first.wav", true, false},
                                           SharedCase{"ThroughASymbolicLink", "shared-link.wav", true, false},
                                           SharedCase{"AnotherFile", "shared-second.wav", true, true},
                                           SharedCase{"SameFileAfterTheFirstEnded", "shared-first.wav", false, true}),
                         [](const ::testing::TestParamInfo<SharedCase>& p) { return std::string(p.param.name); });
