// The choice of the audio ends at the worker's start, and the lines that tell what is missing.
#include "modem/audio/audio_plan.h"

#include <optional>

namespace {

// The receiver's input; `server` is the probe's list once it was asked.
AudioPlan::Input chooseInput(const AudioRequest& request, const std::function<bool(std::string*)>& openFile,
                             const std::function<AudioDeviceList()>& probe,
                             const std::function<void(const std::string&)>& notice,
                             std::optional<AudioDeviceList>& server, bool& serverAnnounced) {
  // The order of these tests is the precedence: a file beats the simulated band, and one that
  // fails to open gives silence instead of falling through to the choices below.
  if (!request.playPath.empty()) {
    std::string error;
    if (openFile(&error)) return AudioPlan::Input::File;
    notice("cannot play " + request.playPath + ": " + error + "; the receiver hears silence");
    return AudioPlan::Input::Silence;
  }
  if (request.simulate) return AudioPlan::Input::Simulated;
  if (!request.inName.empty()) return AudioPlan::Input::Device;
  // Kept in the caller's optional so that planAudio reuses this list for the output; the returns
  // above leave it empty.
  server = probe();
  bool haveInput = false;
  // The default must match a listed input that is not a monitor; a default naming a monitor counts
  // as no input.
  for (const AudioDeviceInfo& d : server->inputs)
    if (d.name == server->defaultInput && !d.monitor) haveInput = true;
  if (!server->reachable) {
    notice("no sound server reachable (" + server->error +
           "): the receiver hears the simulated band and the transmitter writes nowhere");
    // The line just told covers the transmitter too, so planAudio must not announce the
    // unreachable server again.
    serverAnnounced = true;
    return AudioPlan::Input::Simulated;
  }
  if (!haveInput) {
    notice("no audio input: the receiver hears the simulated band");
    return AudioPlan::Input::Simulated;
  }
  return AudioPlan::Input::Device;
}

}  // namespace

AudioPlan planAudio(const AudioRequest& request, const std::function<bool(std::string*)>& openFile,
                    const std::function<AudioDeviceList()>& probe,
                    const std::function<void(const std::string&)>& notice) {
  AudioPlan plan;
  std::optional<AudioDeviceList> server;
  bool serverAnnounced = false;
  plan.input = chooseInput(request, openFile, probe, notice, server, serverAnnounced);

  // A named output is planned without a lookup; with a named input as well, probe is never called.
  if (!request.outName.empty()) {
    plan.playback = true;
    return plan;
  }
  // Still empty when a file, the simulated band or a named input settled the receiver; this is
  // then the only probe.
  if (!server) server = probe();
  plan.playback = server->reachable && !server->defaultOutput.empty();
  if (server->reachable && !plan.playback) notice("no audio output: the transmitter writes nowhere");
  else if (!server->reachable && !serverAnnounced)
    notice("no sound server reachable (" + server->error + "): the transmitter writes nowhere");
  return plan;
}
