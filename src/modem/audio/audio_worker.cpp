// The worker thread's loop: choose the audio ends, pace the chain, follow devices that come and go.
#include "modem/audio/audio_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "modem/audio/audio_plan.h"
#include "modem/audio/capture_input.h"
#include "modem/audio/device_watch.h"
#include "modem/audio/output_queue.h"
#include "modem/audio/pacing_clock.h"
#include "modem/audio/pulse_audio.h"
#include "modem/chain/file_input.h"
#include "modem/chain/modem_chain.h"
#include "modem/chain/wav_recorder.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kRateHz = ModemChain::kSampleRateHz;
// The loop wakes this often; the sound server hands capture audio over in ~40 ms fragments.
constexpr milliseconds kTick(10);
// After the thread was held up (a suspended machine), catch up by at most this much.
constexpr double kMaxCatchUpSeconds = 0.25;
constexpr milliseconds kSettleWait(1500);

void notice(ModemChain* chain, const std::string& line) {
  std::fprintf(stderr, "keyline: %s\n", line.c_str());
  std::fflush(stderr);
  chain->postNotice(line);
}

/// The worker's audio ends and the state its ticks carry from one to the next.
///
/// Each tick follows the devices, takes the receive audio (the capture's, which then paces the
/// chain; else as much as the output's demand or the clock asks for, from the file, the
/// simulated band or silence), runs the chain, and hands the transmit audio to the recorder and
/// the output.
class AudioLoop {
 public:
  AudioLoop(const ModemOptions& options, ModemChain* chain);
  void tick(Clock::time_point now);

 private:
  void say(const std::string& line) { notice(m_chain, line); }
  DeviceWatch::Notice sayer() {
    return [this](const std::string& line) { say(line); };
  }
  AudioPlan chooseEnds(const ModemOptions& options);
  void openDevices();
  void watchDevices(Clock::time_point now);
  bool readCapture(Clock::time_point now);
  std::size_t samplesDue(Clock::time_point now, bool outLive);
  const float* readFile(std::size_t n);

  ModemChain* m_chain;
  const std::string m_inName;
  const std::string m_outName;
  const std::string m_playPath;
  std::unique_ptr<PulseAudio> m_pulse;  // none when no device is wanted
  FileInput m_player{kRateHz};
  WavRecorder m_recorder;
  const AudioPlan m_plan;  // made once the three above are
  bool m_fileEndAnnounced = false;
  DeviceWatch m_inWatch;
  DeviceWatch m_outWatch;
  CaptureInput m_capture{kRateHz};
  OutputQueue m_output{kRateHz};
  PacingClock m_clock{kRateHz, kMaxCatchUpSeconds, Clock::now()};
  std::vector<float> m_in;  // the receive audio of a tick
  std::vector<float> m_tx;  // the transmit audio of a tick
  // Room [device samples] the playback stream had after this loop last wrote to it (0 when it is
  // not up): more room since then means the server took audio.
  std::size_t m_roomAfterSend = 0;
};

AudioLoop::AudioLoop(const ModemOptions& options, ModemChain* chain)
    : m_chain(chain),
      m_inName(options.audioIn.toStdString()),
      m_outName(options.audioOut.toStdString()),
      m_playPath(options.playFile.toStdString()),
      m_plan(chooseEnds(options)),
      m_inWatch(DeviceWatch::capture(m_inName, m_plan.input == AudioPlan::Input::Device, sayer())),
      m_outWatch(DeviceWatch::playback(m_outName, m_plan.playback, sayer())) {
  m_chain->setSimulatedInput(m_plan.input == AudioPlan::Input::Simulated);
  openDevices();
  m_in.reserve(4096);
  m_tx.reserve(4096);
  m_clock.restart(Clock::now());  // the clock counts from the first tick, not from the set-up's waits
}

// Starts the recording (told when it cannot), then chooses the audio ends.
AudioPlan AudioLoop::chooseEnds(const ModemOptions& options) {
  if (!options.recordFile.isEmpty()) {
    std::string error;
    if (!m_recorder.open(options.recordFile.toStdString(), static_cast<int>(kRateHz), &error))
      say("cannot record to " + options.recordFile.toStdString() + ": " + error);
  }
  AudioRequest request;
  request.playPath = m_playPath;
  request.simulate = options.simulate;
  request.inName = m_inName;
  request.outName = m_outName;
  return planAudio(
      request, [&](std::string* error) { return m_player.open(m_playPath, error); },
      [&] {
        if (!m_pulse) m_pulse = std::make_unique<PulseAudio>();
        return m_pulse->devices(kSettleWait);
      },
      sayer());
}

// Asks the sound server for the streams the plan wants and waits (a bounded time) for them.
void AudioLoop::openDevices() {
  if (!m_inWatch.wanted() && !m_outWatch.wanted()) {
    m_pulse.reset();  // nothing to follow: no client thread either
    return;
  }
  if (!m_pulse) m_pulse = std::make_unique<PulseAudio>();
  if (m_inWatch.wanted()) m_pulse->wantCapture(m_inName);
  if (m_outWatch.wanted()) m_pulse->wantPlayback(m_outName);
  m_pulse->waitUntilSettled(kSettleWait);
  const auto now = Clock::now();
  m_inWatch.start(m_pulse->captureLink() == PulseAudio::Link::Ready, m_pulse->lastError(), now);
  m_outWatch.start(m_pulse->playbackLink() == PulseAudio::Link::Ready, m_pulse->lastError(), now);
}

void AudioLoop::tick(Clock::time_point now) {
  if (m_pulse) watchDevices(now);
  // An output that takes nothing paces nothing; what the transmitter makes meanwhile is lost,
  // as with a lost output.
  const bool outLive = m_outWatch.live(now);

  // The receive audio of this tick, and how much of it. The sound card's capture is the clock;
  // the others take over from here if it stops.
  const bool captureLive = readCapture(now);
  std::size_t n;
  const float* rx = nullptr;  // nullptr: the chain makes the simulated band, or silence
  if (captureLive) {
    m_clock.restart(now);
    n = m_in.size();
    rx = m_in.data();
  } else {
    n = samplesDue(now, outLive);
    rx = readFile(n);
  }

  if (n > 0) {
    m_tx.resize(n);
    m_chain->process(rx, m_tx.data(), n);
    m_recorder.write(m_tx.data(), n);
    if (outLive) m_output.push(m_tx.data(), n, m_pulse->playbackRateHz());
  }
  if (outLive) {
    m_output.send(*m_pulse, captureLive && !m_chain->transmitting());
    m_roomAfterSend = m_pulse->writable();
  } else {
    m_output.clear();  // a lost or stalled output takes what was on its way with it
  }
}

// Devices that come and go, and devices that stall without failing: the server answers nothing
// and the stream stays open. Those are given up like a lost device, and tried again on a stream
// of their own.
void AudioLoop::watchDevices(Clock::time_point now) {
  m_pulse->service();
  const bool inReady = m_pulse->captureLink() == PulseAudio::Link::Ready;
  if (m_inWatch.follow(inReady, m_pulse->lastError(), now) == DeviceWatch::Change::Lost) m_capture.deviceLost();
  const bool outReady = m_pulse->playbackLink() == PulseAudio::Link::Ready;
  if (m_outWatch.follow(outReady, m_pulse->lastError(), now) == DeviceWatch::Change::Lost) m_output.deviceLost();
  if (m_inWatch.stalled(now)) {
    m_pulse->reopenCapture();
    m_capture.deviceLost();
  }
  // The playback moves audio when the server asks for more: its room grew since the last send.
  // Room alone is no sign of life, since the output's demand leaves some of it unused on purpose,
  // and a frozen server leaves that room as it was for good.
  const std::size_t room = outReady ? m_pulse->writable() : 0;
  if (m_outWatch.up() && room > m_roomAfterSend) m_outWatch.active(now);
  m_roomAfterSend = std::min(m_roomAfterSend, room);
  if (m_outWatch.stalled(now)) {
    m_pulse->reopenPlayback();
    m_output.deviceLost();
  }
}

// The capture's audio of this tick into m_in; true while the capture paces the chain.
bool AudioLoop::readCapture(Clock::time_point now) {
  m_in.clear();
  if (!m_inWatch.up()) return false;
  if (m_capture.read(*m_pulse, m_in) > 0) m_inWatch.active(now);
  return m_inWatch.live(now);
}

// Samples the chain is to run when the capture does not pace it.
std::size_t AudioLoop::samplesDue(Clock::time_point now, bool outLive) {
  if (!outLive) return m_clock.due(now);
  // The output's demand is the clock: what it takes now keeps its buffer full without ever
  // dropping transmit audio or running dry (the system clock drifts from the card's).
  m_clock.restart(now);
  return m_output.demand(m_pulse->writable(), m_pulse->playbackRateHz());
}

// The next `n` samples of the file into m_in when the receiver hears one; else nullptr.
const float* AudioLoop::readFile(std::size_t n) {
  if (m_plan.input != AudioPlan::Input::File) return nullptr;
  m_player.read(n, m_in);
  if (m_player.atEnd() && !m_fileEndAnnounced) {
    say("reached the end of " + m_playPath + ": the receiver hears silence");
    m_fileEndAnnounced = true;
  }
  return m_in.data();
}

}  // namespace

AudioWorker::AudioWorker(const ModemOptions& options, ModemChain* chain, QObject* parent)
    : QThread(parent), m_options(options), m_chain(chain) {
  setObjectName(QStringLiteral("keyline modem"));
}

AudioWorker::~AudioWorker() {
  requestStop();
  wait();
}

void AudioWorker::run() {
  AudioLoop loop(m_options, m_chain);
  while (!m_stop.load()) {
    loop.tick(Clock::now());
    QThread::msleep(static_cast<unsigned long>(kTick.count()));
  }
}
