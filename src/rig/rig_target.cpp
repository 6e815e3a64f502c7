// Which rig PTT path the operator chose, as notices name it, and the model check against hamlib.
#include "rig/rig_target.h"

#include <hamlib/rig.h>

#include <mutex>

// Puts a target into words for notices and into an address for hamlib; describe() builds on
// rigctldAddress(), so a notice names the same address that is tried.
std::string RigTarget::describe() const {
  switch (kind) {
    case Kind::None:
      return "no rig";
    case Kind::Rigctld:
      return "rigctld at " + rigctldAddress();
    case Kind::Model: {
      std::string s = "rig model " + std::to_string(model);
      if (!device.empty()) s += " on " + device;
      return s;
    }
    case Kind::PttRts:
      return "RTS of " + device;
    case Kind::PttDtr:
      return "DTR of " + device;
  }
  return "rig";
}

std::string RigTarget::rigctldAddress() const {
  // A colon in the host marks IPv6; without brackets its last group would run into the port.
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool rigModelKnown(int model) {
  static std::once_flag loaded;
  // The lookup below finds only loaded backends; loading them once serves every later call.
  std::call_once(loaded, [] {
    rig_set_debug(RIG_DEBUG_NONE);
    rig_load_all_backends();
  });
  return model > 0 && rig_get_caps(rig_model_t(model)) != nullptr;
}
