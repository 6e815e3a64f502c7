// The mode list: one row per mode.
#include "dsp/modes.h"

#include <iterator>

#include "dsp/bpsk_demodulator.h"
#include "dsp/bpsk_modulator.h"
#include "dsp/qpsk_demodulator.h"
#include "dsp/qpsk_modulator.h"

namespace dsp {
namespace {

template <typename T>
std::unique_ptr<Demodulator> demodulator(const RxPlan& plan) {
  return std::make_unique<T>(plan);
}

template <typename T>
std::unique_ptr<Modulator> modulator() {
  return std::make_unique<T>();
}

const ModeInfo kModes[] = {
    {Mode::Bpsk, "BPSK", "Varicode", demodulator<BpskDemodulator>, modulator<BpskModulator>},
    {Mode::Qpsk, "QPSK", "Varicode", demodulator<QpskDemodulator>, modulator<QpskModulator>},
};

}  // namespace

int modeCount() { return static_cast<int>(std::size(kModes)); }

const ModeInfo* modeAt(int index) { return index >= 0 && index < modeCount() ? &kModes[index] : nullptr; }

const ModeInfo& modeInfo(Mode mode) {
  for (const ModeInfo& m : kModes)
    if (m.mode == mode) return m;
  return kModes[0];
}

}  // namespace dsp
