// The worker thread's loop: choose the audio ends, pace the chain, follow devices that come and go.
#include "modem/audio/audio_worker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dsp/resampler.h"
#include "modem/chain/modem_chain.h"
#include "modem/audio/pulse_audio.h"
#include "modem/chain/file_input.h"
#include "modem/chain/wav_recorder.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kRateHz = ModemChain::kSampleRateHz;
// The loop wakes this often; the sound server hands capture audio over in ~40 ms fragments.
constexpr milliseconds kTick(10);
// A capture stream that delivers nothing for this long is treated as silent, and an output that
// takes nothing for this long no longer paces the chain: the modem runs on the clock, so that the
// transmitter keeps its pace and the window's commands (TXOFF, the return to receive) act when a
// device stalls without failing (a sound server that froze, say).
constexpr milliseconds kStallAfter(300);
// A device stalled this long is handled as lost: one line for the operator, and its stream is
// closed and opened afresh, so that the device is tried again as after a loss.
constexpr milliseconds kLostAfter(1000);
// After the thread was held up (a suspended machine), catch up by at most this much.
constexpr double kMaxCatchUpSeconds = 0.25;
constexpr milliseconds kSettleWait(1500);
constexpr double kOutputMargin = 32.0;  // [device samples]
// While the capture is the clock, the transmit audio waiting for the output (in the stream's
// buffer and in the worker) is brought back to the stream's buffer size whenever the
// transmitter is silent, by adding or leaving out silence; within this much it is left alone [s].
constexpr double kOutputLeadSlackSeconds = 0.01;
// Transmit audio the worker holds for the stream at most [s]; only an output that stops
// taking audio without failing gets there.
constexpr double kMaxOutputQueueSeconds = 2.0;

void notice(ModemChain* chain, const std::string& line) {
  std::fprintf(stderr, "keyline: %s\n", line.c_str());
  std::fflush(stderr);
  chain->postNotice(line);
}

// How the operator's notices name a device: `audio input "NAME"`, or `the default audio input`.
std::string deviceLabel(const std::string& name, const char* kind) {
  return name.empty() ? std::string("the default ") + kind : std::string(kind) + " \"" + name + "\"";
}

// One direction's converter between the device's rate and the internal rate.
struct Converter {
  std::unique_ptr<dsp::Resampler> resampler;
  double fromHz = 0.0;
  double toHz = 0.0;
  std::vector<float> out;

  // Converts and returns the result in `out`.
  const std::vector<float>& run(const float* in, std::size_t n, double from, double to) {
    if (!resampler || from != fromHz || to != toHz) {
      resampler = std::make_unique<dsp::Resampler>(from, to);
      fromHz = from;
      toHz = to;
    }
    out.resize(resampler->maxOutput(n));
    out.resize(resampler->process(in, out.data(), n));
    return out;
  }
};

// A duration for the operator: "1 s", "0.3 s".
std::string seconds(milliseconds d) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", static_cast<double>(d.count()) / 1000.0);
  return text;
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
  enum class Input { Device, File, Simulated, Silence };
  Input input = Input::Silence;
  std::unique_ptr<PulseAudio> pulse;
  FileInput player(kRateHz);
  WavRecorder recorder;
  std::string error;

  const std::string inName = m_options.audioIn.toStdString();
  const std::string outName = m_options.audioOut.toStdString();
  const std::string playPath = m_options.playFile.toStdString();

  if (!m_options.recordFile.isEmpty() &&
      !recorder.open(m_options.recordFile.toStdString(), static_cast<int>(kRateHz), &error))
    notice(m_chain, "cannot record to " + m_options.recordFile.toStdString() + ": " + error);

  // The receiver's input.
  AudioDeviceList server;
  bool probed = false;
  bool serverAnnounced = false;
  auto probe = [&] {
    if (probed) return;
    probed = true;
    if (!pulse) pulse = std::make_unique<PulseAudio>();
    server = pulse->devices(kSettleWait);
  };
  if (!playPath.empty()) {
    if (player.open(playPath, &error)) {
      input = Input::File;
    } else {
      notice(m_chain, "cannot play " + playPath + ": " + error + "; the receiver hears silence");
    }
  } else if (m_options.simulate) {
    input = Input::Simulated;
  } else if (!inName.empty()) {
    pulse = std::make_unique<PulseAudio>();
    pulse->wantCapture(inName);
    input = Input::Device;
  } else {
    probe();
    bool haveInput = false;
    for (const AudioDeviceInfo& d : server.inputs)
      if (d.name == server.defaultInput && !d.monitor) haveInput = true;
    if (!server.reachable) {
      notice(m_chain, "no sound server reachable (" + server.error +
                          "): the receiver hears the simulated band and the transmitter writes nowhere");
      serverAnnounced = true;
      input = Input::Simulated;
    } else if (!haveInput) {
      notice(m_chain, "no audio input: the receiver hears the simulated band");
      input = Input::Simulated;
    } else {
      pulse->wantCapture(std::string());
      input = Input::Device;
    }
  }
  m_chain->setSimulatedInput(input == Input::Simulated);

  // The transmitter's output.
  if (!outName.empty()) {
    if (!pulse) pulse = std::make_unique<PulseAudio>();
    pulse->wantPlayback(outName);
  } else {
    probe();
    if (server.reachable && !server.defaultOutput.empty()) {
      pulse->wantPlayback(std::string());
    } else if (server.reachable) {
      notice(m_chain, "no audio output: the transmitter writes nowhere");
    } else if (!serverAnnounced) {
      notice(m_chain, "no sound server reachable (" + server.error + "): the transmitter writes nowhere");
    }
  }

  const std::string inLabel = deviceLabel(inName, "audio input");
  const std::string outLabel = deviceLabel(outName, "audio output");
  bool inWanted = input == Input::Device;
  bool outWanted = pulse && (!outName.empty() || (server.reachable && !server.defaultOutput.empty()));
  if (!inWanted && !outWanted) pulse.reset();  // nothing to follow: no client thread either
  bool inUp = false, outUp = false;
  bool inAnnounced = false, outAnnounced = false;  // a loss was reported and not yet its return
  if (pulse && (inWanted || outWanted)) {
    pulse->waitUntilSettled(kSettleWait);
    inUp = pulse->captureLink() == PulseAudio::Link::Ready;
    outUp = pulse->playbackLink() == PulseAudio::Link::Ready;
    if (inWanted && !inUp) {
      notice(m_chain, inLabel + " is not available (" + pulse->lastError() +
                          "): the receiver hears silence until it is");
      inAnnounced = true;
    }
    if (outWanted && !outUp) {
      notice(m_chain, outLabel + " is not available (" + pulse->lastError() +
                          "): the transmitter writes nowhere until it is");
      outAnnounced = true;
    }
  }

  Converter capture, playback;
  std::vector<float> deviceIn, in, tx;
  // Transmit audio [device rate] that the playback stream has not taken yet. When the capture
  // paces the chain, the output's demand differs from tick to tick (and by the two devices'
  // clocks): audio that does not fit now waits here instead of being lost.
  std::vector<float> outQueue;
  in.reserve(4096);
  tx.reserve(4096);
  auto t0 = Clock::now();
  std::int64_t clockSamples = 0;  // produced on the clock since t0
  auto lastCapture = Clock::now();
  auto lastOutputRoom = Clock::now();  // the output last had room: the server took audio
  bool fileEndAnnounced = false;

  while (!m_stop.load()) {
    const auto now = Clock::now();

    // Devices that come and go.
    if (pulse && (inWanted || outWanted)) {
      pulse->service();
      const bool inNow = inWanted && pulse->captureLink() == PulseAudio::Link::Ready;
      const bool outNow = outWanted && pulse->playbackLink() == PulseAudio::Link::Ready;
      if (inUp && !inNow) {
        notice(m_chain, inLabel + " was lost (" + pulse->lastError() +
                            "): the receiver hears silence until it returns");
        inAnnounced = true;
        // The converter still holds the last instant before the loss: it must not come out
        // ahead of the returning device's audio as a blip of the old signal.
        capture.resampler.reset();
      } else if (!inUp && inNow) {
        if (inAnnounced) notice(m_chain, inLabel + " is back");
        inAnnounced = false;
        lastCapture = now;
      }
      if (outUp && !outNow) {
        notice(m_chain, outLabel + " was lost (" + pulse->lastError() +
                            "): the transmitter writes nowhere until it returns");
        outAnnounced = true;
        playback.resampler.reset();  // likewise the transmission cut off by the loss
      } else if (!outUp && outNow) {
        if (outAnnounced) notice(m_chain, outLabel + " is back");
        outAnnounced = false;
        lastOutputRoom = now;
      }
      inUp = inNow;
      outUp = outNow;

      // Devices that stall without failing: the server answers nothing and the stream stays
      // open. Given up like a lost device, and tried again on a stream of their own.
      if (inUp && now - lastCapture >= kLostAfter) {
        notice(m_chain, inLabel + " stalled (nothing came for " + seconds(kLostAfter) +
                            "): the receiver hears silence until it returns");
        inAnnounced = true;
        pulse->reopenCapture();
        capture.resampler.reset();
        inUp = false;
      }
      if (outUp && pulse->writable() > 0) lastOutputRoom = now;
      if (outUp && now - lastOutputRoom >= kLostAfter) {
        notice(m_chain, outLabel + " stalled (it took no audio for " + seconds(kLostAfter) +
                            "): the transmitter writes nowhere until it returns");
        outAnnounced = true;
        pulse->reopenPlayback();
        playback.resampler.reset();
        outUp = false;
      }
    }
    // An output that takes nothing paces nothing; what the transmitter makes meanwhile is lost,
    // as with a lost output.
    const bool outLive = outUp && now - lastOutputRoom < kStallAfter;

    // The receive audio of this tick, and how much of it.
    in.clear();
    bool live = false;
    if (inUp) {
      deviceIn.clear();
      if (pulse->read(deviceIn) > 0) {
        lastCapture = now;
        const auto& conv = capture.run(deviceIn.data(), deviceIn.size(), pulse->captureRateHz(), kRateHz);
        in.assign(conv.begin(), conv.end());
      }
      live = now - lastCapture < kStallAfter;
    }
    std::size_t n;
    const float* rx = nullptr;
    if (live) {
      // The sound card's capture is the clock; the others take over from here if it stops.
      t0 = now;
      clockSamples = 0;
      n = in.size();
      rx = in.data();
    } else {
      std::int64_t due;
      if (outLive) {
        // The output's demand is the clock: what it takes now keeps its buffer full without
        // ever dropping transmit audio or running dry (the system clock drifts from the card's).
        // (A few device samples short, for what the converter holds back and lets out later.)
        const double room = std::max(0.0, static_cast<double>(pulse->writable()) -
                                              static_cast<double>(outQueue.size()) - kOutputMargin);
        due = static_cast<std::int64_t>(room * kRateHz / pulse->playbackRateHz());
        t0 = now;
        clockSamples = 0;
      } else {
        const auto target = static_cast<std::int64_t>(
            std::chrono::duration<double>(now - t0).count() * kRateHz);
        due = target - clockSamples;
        const auto maxDue = static_cast<std::int64_t>(kMaxCatchUpSeconds * kRateHz);
        if (due > maxDue) {
          clockSamples = target - maxDue;
          due = maxDue;
        }
        if (due < 0) due = 0;
        clockSamples += due;
      }
      n = static_cast<std::size_t>(due);
      if (input == Input::File) {
        player.read(n, in);
        if (player.atEnd() && !fileEndAnnounced) {
          notice(m_chain, "reached the end of " + playPath + ": the receiver hears silence");
          fileEndAnnounced = true;
        }
        rx = in.data();
      }
      // Otherwise rx stays nullptr: the chain makes the simulated band, or silence.
    }

    if (n > 0) {
      tx.resize(n);
      m_chain->process(rx, tx.data(), n);
      recorder.write(tx.data(), n);
      if (outLive) {
        const auto& conv = playback.run(tx.data(), n, kRateHz, pulse->playbackRateHz());
        outQueue.insert(outQueue.end(), conv.begin(), conv.end());
      }
    }
    if (outLive) {
      const double deviceHz = pulse->playbackRateHz();
      const std::size_t buffer = pulse->playbackBuffer();
      const std::size_t room = pulse->writable();
      if (live && !m_chain->transmitting() &&
          std::all_of(outQueue.begin(), outQueue.end(), [](float v) { return v == 0.0f; })) {
        // Nothing but silence waits (the converter has let out a transmission's last samples):
        // bring what waits back to a full stream buffer. A transmission then starts with the
        // whole buffer to ride over late ticks, and a burst of capture (at the start, after a
        // device returns) does not add its length to the delay for good.
        const double queued = static_cast<double>(buffer > room ? buffer - room : 0) +
                              static_cast<double>(outQueue.size());
        const auto target = static_cast<double>(buffer);
        const double slack = kOutputLeadSlackSeconds * deviceHz;
        if (queued > target + slack) {
          const auto extra = static_cast<std::size_t>(queued - target);
          outQueue.resize(outQueue.size() - std::min(extra, outQueue.size()));
        } else if (queued < target - slack) {
          outQueue.resize(outQueue.size() + static_cast<std::size_t>(target - queued), 0.0f);
        }
      }
      const std::size_t took = pulse->write(outQueue.data(), outQueue.size());
      outQueue.erase(outQueue.begin(), outQueue.begin() + static_cast<std::ptrdiff_t>(took));
      const auto cap = static_cast<std::size_t>(kMaxOutputQueueSeconds * deviceHz);
      if (outQueue.size() > cap)
        outQueue.erase(outQueue.begin(), outQueue.end() - static_cast<std::ptrdiff_t>(cap));
    } else {
      outQueue.clear();  // a lost or stalled output takes what was on its way with it
    }

    QThread::msleep(static_cast<unsigned long>(kTick.count()));
  }
}
