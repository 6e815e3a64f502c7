// The choice of the audio ends from the options and what the sound server offers: what the
// receiver hears, whether the transmitter has an output, the lines that tell what is missing,
// and that the server is asked at most once and only to look up a default.
#include "modem/audio/audio_plan.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using Input = AudioPlan::Input;

// Sets only the error text; no devices or defaults are filled in. The expected notices quote
// "Connection refused" in parentheses, so the two must change together.
AudioDeviceList unreachable() {
  AudioDeviceList l;
  l.error = "Connection refused";
  return l;
}

// A server with the given defaults; the default input is a monitor when `monitorOnly`.
AudioDeviceList server(bool input, bool output, bool monitorOnly = false) {
  AudioDeviceList l;
  l.reachable = true;
  // The monitor is listed even when `input` is false, so `server(false, false)` offers an input
  // but no default one. NoDefaultsAtAll expects the simulated band there: a listed device alone is
  // not enough.
  l.inputs.push_back({"sink.monitor", "Monitor of Sink", 48000, 2, true});
  // With `monitorOnly` the microphone is left out, which makes the monitor both the sole input and
  // the default.
  if (input && !monitorOnly) l.inputs.push_back({"mic", "Microphone", 48000, 1, false});
  if (input) l.defaultInput = monitorOnly ? "sink.monitor" : "mic";
  if (output) {
    l.outputs.push_back({"sink", "Sink", 48000, 2, false});
    l.defaultOutput = "sink";
  }
  return l;
}

// One line covers both ends. Notices are compared as whole strings, so any change of wording in
// the planner has to be repeated here.
const char kNoServer[] =
    "no sound server reachable (Connection refused): the receiver hears the simulated band and the "
    "transmitter writes nowhere";

}  // namespace

struct PlanCase {
  const char* name;
  // Filled by position in the cases: file to play, simulate flag, named input, named output.
  AudioRequest request;
  // Matters only when the request has a file to play; in the other cases the opener must not be
  // called at all.
  bool fileOpens;
  AudioDeviceList offered;
  Input input;
  bool playback;
  // 0 when the options settle both ends, 1 as soon as either needs a default.
  int probes;  // how often the server is asked for its devices
  // Expected lines in the order they are reported, input before output.
  std::vector<std::string> notices;
};
// Names the case in the test list.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class AudioPlanCases : public ::testing::TestWithParam<PlanCase> {};

TEST_P(AudioPlanCases, EndsAndLines) {
  const PlanCase& c = GetParam();
  int opens = 0, probes = 0;
  std::vector<std::string> said;
  // The file, the server and the notices reach the planner only through these callbacks, so the
  // test needs no real audio and can count each call.
  const AudioPlan plan = planAudio(
      c.request,
      [&](std::string* error) {
        ++opens;
        // The message is set on failure only, and is expected to appear in the notice between the
        // file's path and what the receiver hears.
        if (!c.fileOpens) *error = "File contains data in an unknown format.";
        return c.fileOpens;
      },
      [&] {
        // Counting here catches a second lookup: DefaultsOnAFullServer needs both an input and an
        // output default, yet expects one probe.
        ++probes;
        return c.offered;
      },
      [&](const std::string& line) { said.push_back(line); });
  EXPECT_EQ(plan.input, c.input);
  EXPECT_EQ(plan.playback, c.playback);
  EXPECT_EQ(probes, c.probes);
  // A given file is opened exactly once, even when simulation is also requested, as in
  // FileComesBeforeSimulate.
  EXPECT_EQ(opens, c.request.playPath.empty() ? 0 : 1);
  EXPECT_EQ(said, c.notices);
}

// The final lambda uses each case's name as the test's suffix, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Options, AudioPlanCases,
    ::testing::Values(
        PlanCase{
            "FileAndNamedOutput", {"in.wav", false, "", "sink"}, true, server(true, true), Input::File, true, 0, {}},
        PlanCase{"FileThatCannotBeRead",
                 {"in.wav", false, "", ""},
                 false,
                 server(true, true),
                 Input::Silence,
                 true,
                 1,
                 {"cannot play in.wav: File contains data in an unknown format.; the receiver hears silence"}},
        PlanCase{"FileComesBeforeSimulate",
                 {"in.wav", true, "mic", "sink"},
                 true,
                 server(true, true),
                 Input::File,
                 true,
                 0,
                 {}},
        PlanCase{"SimulateComesBeforeANamedInput",
                 {"", true, "mic", "sink"},
                 true,
                 server(true, true),
                 Input::Simulated,
                 true,
                 0,
                 {}},
        PlanCase{
            "NamedEndsNeedNoServerList", {"", false, "mic", "sink"}, true, unreachable(), Input::Device, true, 0, {}},
        PlanCase{"DefaultsOnAFullServer", {"", false, "", ""}, true, server(true, true), Input::Device, true, 1, {}},
        PlanCase{"NoServerToldOnceForBoth",
                 {"", false, "", ""},
                 true,
                 unreachable(),
                 Input::Simulated,
                 false,
                 1,
                 {kNoServer}},
        PlanCase{"NoServerWithANamedOutput",
                 {"", false, "", "sink"},
                 true,
                 unreachable(),
                 Input::Simulated,
                 true,
                 1,
                 {kNoServer}},
        PlanCase{"SimulatedWithNoServer",
                 {"", true, "", ""},
                 true,
                 unreachable(),
                 Input::Simulated,
                 false,
                 1,
                 {"no sound server reachable (Connection refused): the transmitter writes nowhere"}},
        PlanCase{"DefaultInputIsAMonitor",
                 {"", false, "", ""},
                 true,
                 server(true, true, true),
                 Input::Simulated,
                 true,
                 1,
                 {"no audio input: the receiver hears the simulated band"}},
        PlanCase{"NoDefaultsAtAll",
                 {"", false, "", ""},
                 true,
                 server(false, false),
                 Input::Simulated,
                 false,
                 1,
                 {"no audio input: the receiver hears the simulated band",
                  "no audio output: the transmitter writes nowhere"}},
        PlanCase{"NamedInputNoDefaultOutput",
                 {"", false, "mic", ""},
                 true,
                 server(true, false),
                 Input::Device,
                 false,
                 1,
                 {"no audio output: the transmitter writes nowhere"}}),
    [](const auto& info) { return std::string(info.param.name); });
