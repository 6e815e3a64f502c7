// The modem's modes: names, text coding, and the demodulator and modulator of each.
#pragma once

#include <memory>

#include "dsp/demodulator.h"
#include "dsp/mode.h"
#include "dsp/modulator.h"

namespace dsp {

struct RxPlan;

/// One row of the mode list.
struct ModeInfo {
  Mode mode;
  const char* name;      ///< as the modem's ModeName gives it
  const char* langName;  ///< the text coding, as LangName gives it
  std::unique_ptr<Demodulator> (*makeDemodulator)(const RxPlan& plan);
  std::unique_ptr<Modulator> (*makeModulator)();
};

/// The modes in the order of the modem's mode list.
int modeCount();
/// Row `index`, 0 to modeCount() - 1; nullptr outside.
const ModeInfo* modeAt(int index);
/// The row of `mode` (every Mode has one).
const ModeInfo& modeInfo(Mode mode);

}  // namespace dsp
