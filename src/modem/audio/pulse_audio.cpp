// The sound-server connection: libpulse's threaded main loop, one capture and one playback stream.
#include "modem/audio/pulse_audio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// A connection or stream the server has not answered in this long is given up and made afresh
// (a server that froze for long, a request that got lost): closing the connection drops
// whatever the server holds of ours, half-made streams included.
constexpr std::chrono::seconds kAnswerTimeout(5);

// Streams ask for the device's own rate and channels; these only fill the form until then.
constexpr pa_sample_spec kPlaceholderSpec{PA_SAMPLE_FLOAT32NE, 48000, 2};
// About 40 ms of capture per fragment at the placeholder format: without a fragment size the
// server may hold capture audio for seconds before it hands any over. Not much less: PipeWire
// runs its whole graph at the shortest period any stream asks for, and at 10 ms (5.3 ms
// periods) a busy machine made the servers miss periods, each a gap of silence in what the
// sink played (our transmission with holes in it).
constexpr std::uint32_t kFragmentBytes = 48000 * 40 / 1000 * 2 * sizeof(float);
// The playback stream asks for more audio in pieces of about 10 ms.
constexpr std::uint32_t kRequestBytes = 48000 / 100 * 2 * sizeof(float);
// Playback buffer of about 80 ms: enough to ride over the worker's ticks, short enough that
// the SDR program hears us soon after the PTT is keyed.
constexpr std::uint32_t kPlaybackBytes = 48000 * 80 / 1000 * 2 * sizeof(float);

int leftChannelOf(const pa_channel_map* map) {
  if (map == nullptr) return 0;
  for (int i = 0; i < map->channels; ++i) {
    const pa_channel_position_t p = map->map[i];
    if (p == PA_CHANNEL_POSITION_FRONT_LEFT || p == PA_CHANNEL_POSITION_MONO) return i;
  }
  return 0;
}

struct ListState {
  AudioDeviceList* list;
  int pending = 0;
};

void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
  auto* st = static_cast<ListState*>(user);
  if (info != nullptr) {
    st->list->serverName = info->server_name ? info->server_name : "";
    if (info->server_version) st->list->serverName += std::string(" ") + info->server_version;
    st->list->defaultInput = info->default_source_name ? info->default_source_name : "";
    st->list->defaultOutput = info->default_sink_name ? info->default_sink_name : "";
  }
  --st->pending;
}

void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* st = static_cast<ListState*>(user);
  if (eol != 0) {
    --st->pending;
    return;
  }
  if (info == nullptr) return;
  AudioDeviceInfo d;
  d.name = info->name ? info->name : "";
  d.description = info->description ? info->description : "";
  d.rateHz = static_cast<int>(info->sample_spec.rate);
  d.channels = info->sample_spec.channels;
  d.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
  st->list->inputs.push_back(d);
}

void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
  auto* st = static_cast<ListState*>(user);
  if (eol != 0) {
    --st->pending;
    return;
  }
  if (info == nullptr) return;
  AudioDeviceInfo d;
  d.name = info->name ? info->name : "";
  d.description = info->description ? info->description : "";
  d.rateHz = static_cast<int>(info->sample_spec.rate);
  d.channels = info->sample_spec.channels;
  st->list->outputs.push_back(d);
}

}  // namespace

PulseAudio::PulseAudio() {
  m_loop = pa_threaded_mainloop_new();
  if (m_loop != nullptr && pa_threaded_mainloop_start(m_loop) < 0) {
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
  }
  if (m_loop == nullptr) m_lastError = "cannot start the sound-server client";
}

PulseAudio::~PulseAudio() {
  if (m_loop == nullptr) return;
  lock();
  dropStream(m_capture);
  dropStream(m_playback);
  dropContext();
  unlock();
  pa_threaded_mainloop_stop(m_loop);
  pa_threaded_mainloop_free(m_loop);
}

void PulseAudio::lock() { pa_threaded_mainloop_lock(m_loop); }
void PulseAudio::unlock() { pa_threaded_mainloop_unlock(m_loop); }

void PulseAudio::dropStream(Direction& d) {
  if (d.stream != nullptr) {
    pa_stream_disconnect(d.stream);
    pa_stream_unref(d.stream);
    d.stream = nullptr;
  }
  d.rateHz = 0;
  d.channels = 0;
}

void PulseAudio::dropContext() {
  if (m_context != nullptr) {
    pa_context_disconnect(m_context);
    pa_context_unref(m_context);
    m_context = nullptr;
  }
  m_contextReady = false;
}

void PulseAudio::connect() {
  if (m_loop == nullptr) return;
  lock();
  if (m_context == nullptr) {
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Keyline");
    m_context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Keyline", props);
    pa_proplist_free(props);
    if (m_context != nullptr && pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      m_lastError = pa_strerror(pa_context_errno(m_context));
      dropContext();
    }
    m_nextConnect = Clock::now() + std::chrono::seconds(2);
    m_connectedAt = Clock::now();
  }
  unlock();
}

void PulseAudio::wantCapture(const std::string& device) {
  m_capture.wanted = true;
  m_capture.device = device;
  m_capture.nextTry = {};
}

void PulseAudio::wantPlayback(const std::string& device) {
  m_playback.wanted = true;
  m_playback.device = device;
  m_playback.nextTry = {};
}

void PulseAudio::reopenCapture() { reopen(m_capture); }
void PulseAudio::reopenPlayback() { reopen(m_playback); }

void PulseAudio::reopen(Direction& d) {
  if (m_loop == nullptr) return;
  lock();
  // Nothing here waits for the server: a frozen one gets the close and the new stream's request
  // when it runs again, and the new stream opens then (or fails on libpulse's own timeout and is
  // tried again).
  dropStream(d);
  d.link = Link::Lost;
  d.nextTry = {};
  unlock();
}

void PulseAudio::openStream(Direction& d, bool capture) {
  d.link = Link::Opening;
  d.openedAt = Clock::now();
  pa_stream* s = pa_stream_new(m_context, capture ? "Keyline receive" : "Keyline transmit", &kPlaceholderSpec, nullptr);
  if (s == nullptr) {
    m_lastError = pa_strerror(pa_context_errno(m_context));
    d.link = Link::Lost;
    return;
  }
  pa_buffer_attr attr;
  std::memset(&attr, 0xff, sizeof attr);  // (uint32_t)-1: the server's choice
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS | PA_STREAM_ADJUST_LATENCY);
  // A named device must not be swapped for another behind the operator's back: when it goes,
  // the stream fails and is reopened on that device when it returns.
  if (!d.device.empty()) flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
  const char* dev = d.device.empty() ? nullptr : d.device.c_str();
  int rc;
  if (capture) {
    attr.fragsize = kFragmentBytes;
    rc = pa_stream_connect_record(s, dev, &attr, flags);
  } else {
    attr.tlength = kPlaybackBytes;
    attr.minreq = kRequestBytes;
    rc = pa_stream_connect_playback(s, dev, &attr, flags, nullptr, nullptr);
  }
  if (rc < 0) {
    m_lastError = pa_strerror(pa_context_errno(m_context));
    pa_stream_unref(s);
    d.link = Link::Lost;
    return;
  }
  d.stream = s;
}

void PulseAudio::followStream(Direction& d) {
  if (d.stream == nullptr) return;
  switch (pa_stream_get_state(d.stream)) {
    case PA_STREAM_READY:
      if (d.link != Link::Ready) {
        const pa_sample_spec* ss = pa_stream_get_sample_spec(d.stream);
        d.rateHz = static_cast<int>(ss->rate);
        d.channels = ss->channels;
        d.leftIndex = leftChannelOf(pa_stream_get_channel_map(d.stream));
        d.link = Link::Ready;
      }
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      m_lastError = pa_strerror(pa_context_errno(m_context));
      dropStream(d);
      d.link = Link::Lost;
      break;
    default:
      break;
  }
}

void PulseAudio::service(std::chrono::milliseconds retry) {
  if (m_loop == nullptr) return;
  const auto now = Clock::now();
  lock();
  if (m_context == nullptr && (m_capture.wanted || m_playback.wanted) && now >= m_nextConnect) {
    unlock();
    connect();
    lock();
  }
  if (m_context != nullptr) {
    switch (pa_context_get_state(m_context)) {
      case PA_CONTEXT_READY:
        m_contextReady = true;
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        m_lastError = pa_strerror(pa_context_errno(m_context));
        dropStream(m_capture);
        dropStream(m_playback);
        dropContext();
        m_nextConnect = now + retry;
        break;
      default:
        break;
    }
  }
  if (m_context != nullptr) {
    bool unanswered = !m_contextReady && now - m_connectedAt >= kAnswerTimeout;
    for (const Direction* d : {&m_capture, &m_playback})
      if (d->stream != nullptr && d->link == Link::Opening && now - d->openedAt >= kAnswerTimeout) unanswered = true;
    if (unanswered) {
      m_lastError = "no answer from the sound server";
      dropStream(m_capture);
      dropStream(m_playback);
      dropContext();
      m_nextConnect = now;
    }
  }
  for (Direction* d : {&m_capture, &m_playback}) {
    if (m_context == nullptr) {
      if (d->wanted) d->link = Link::Lost;
      continue;
    }
    followStream(*d);
    if (m_contextReady && d->wanted && d->stream == nullptr && now >= d->nextTry) {
      openStream(*d, d == &m_capture);
      d->nextTry = now + retry;
    }
  }
  unlock();
}

void PulseAudio::waitUntilSettled(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    service();
    bool settled = m_context == nullptr || m_contextReady;
    for (const Direction* d : {&m_capture, &m_playback})
      if (d->wanted && (d->link == Link::Off || d->link == Link::Opening)) settled = false;
    if (settled || Clock::now() >= deadline) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

AudioDeviceList PulseAudio::devices(std::chrono::milliseconds timeout) {
  AudioDeviceList list;
  if (m_loop == nullptr) {
    list.error = m_lastError;
    return list;
  }
  const auto deadline = Clock::now() + timeout;
  connect();
  for (;;) {
    lock();
    const pa_context_state_t st = m_context ? pa_context_get_state(m_context) : PA_CONTEXT_FAILED;
    unlock();
    if (st == PA_CONTEXT_READY) break;
    if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) {
      lock();
      list.error = m_context ? pa_strerror(pa_context_errno(m_context)) : m_lastError;
      unlock();
      if (list.error.empty()) list.error = "connection refused";
      return list;
    }
    if (Clock::now() >= deadline) {
      list.error = "no answer from the sound server";
      return list;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  m_contextReady = true;
  list.reachable = true;
  ListState state{&list, 3};
  lock();
  pa_operation* ops[3] = {
      pa_context_get_server_info(m_context, &onServerInfo, &state),
      pa_context_get_source_info_list(m_context, &onSourceInfo, &state),
      pa_context_get_sink_info_list(m_context, &onSinkInfo, &state),
  };
  unlock();
  for (;;) {
    lock();
    const int pending = state.pending;
    unlock();
    if (pending <= 0 || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  lock();
  for (pa_operation* op : ops) {
    if (op == nullptr) continue;
    // Past the deadline the callbacks must not touch `state` any more.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  unlock();
  return list;
}

std::size_t PulseAudio::read(std::vector<float>& left) {
  if (m_capture.link != Link::Ready) return 0;
  std::size_t got = 0;
  lock();
  for (;;) {
    const void* data = nullptr;
    std::size_t bytes = 0;
    if (pa_stream_peek(m_capture.stream, &data, &bytes) < 0 || bytes == 0) break;
    const std::size_t ch = static_cast<std::size_t>(std::max(1, m_capture.channels));
    const std::size_t frames = bytes / (sizeof(float) * ch);
    const std::size_t at = left.size();
    if (data != nullptr) {
      const auto* f = static_cast<const float*>(data);
      left.resize(at + frames);
      for (std::size_t i = 0; i < frames; ++i) left[at + i] = f[i * ch + m_capture.leftIndex];
    } else {
      // A hole (audio the server lost) is as long as it says: silence keeps the receiver's
      // timing, where skipping it would splice the signal on either side together.
      left.resize(at + frames, 0.0f);
    }
    got += frames;
    pa_stream_drop(m_capture.stream);
  }
  unlock();
  return got;
}

std::size_t PulseAudio::writable() {
  if (m_playback.link != Link::Ready) return 0;
  lock();
  const std::size_t bytes = pa_stream_writable_size(m_playback.stream);
  unlock();
  if (bytes == static_cast<std::size_t>(-1)) return 0;
  return bytes / (sizeof(float) * static_cast<std::size_t>(std::max(1, m_playback.channels)));
}

std::size_t PulseAudio::playbackBuffer() {
  if (m_playback.link != Link::Ready) return 0;
  lock();
  const pa_buffer_attr* a = pa_stream_get_buffer_attr(m_playback.stream);
  const std::size_t bytes = a != nullptr ? a->tlength : 0;
  unlock();
  return bytes / (sizeof(float) * static_cast<std::size_t>(std::max(1, m_playback.channels)));
}

std::size_t PulseAudio::write(const float* mono, std::size_t n) {
  if (m_playback.link != Link::Ready || n == 0) return 0;
  const std::size_t ch = static_cast<std::size_t>(std::max(1, m_playback.channels));
  lock();
  std::size_t room = pa_stream_writable_size(m_playback.stream);
  if (room == static_cast<std::size_t>(-1)) room = 0;
  const std::size_t frames = std::min(n, room / (sizeof(float) * ch));
  if (frames > 0) {
    m_interleaved.resize(frames * ch);
    for (std::size_t i = 0; i < frames; ++i)
      for (std::size_t c = 0; c < ch; ++c) m_interleaved[i * ch + c] = mono[i];
    pa_stream_write(m_playback.stream, m_interleaved.data(), frames * ch * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
  }
  unlock();
  return frames;
}
