// Cost of the display controls' frames: one Draw of the view of each kind with and without its
// paint, one waterfall line, the level meter and the AFC display, with heap allocations counted.
// The data is a real frame of our modem on the simulated band, replayed with a new frame number
// each time. Run under QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "modem/controls/xmmv_lvl.h"
#include "modem/controls/xmmv_view.h"
#include "modem/keyline_modem.h"

extern "C" void* __libc_malloc(std::size_t);

namespace {

// Every heap allocation of the process, Qt's included, counted on its way to the C library.
std::atomic<long> g_allocations{0};

// One frame of the modem, captured once and served again with a new frame number.
class ReplaySource : public DisplaySource {
 public:
  ReplaySource() : handle(DisplayRegistry::add(this)) {}
  ~ReplaySource() override { DisplayRegistry::remove(handle); }
  void snapshot(DisplaySnapshot& out) const override {
    out = frame;
    out.frameSerial = serial;
  }
  DisplaySnapshot frame;
  std::uint64_t serial = 1;
  std::int32_t handle;
};

ReplaySource* g_source = nullptr;

// Three seconds of the simulated band through the modem, synchronously; its last frame.
void captureFrame() {
  ModemOptions o;
  o.simulate = true;
  o.synchronous = true;
  KeylineModem modem(o);
  modem.setRunning(true);
  modem.setRxCarrier(0, 1500);
  modem.setAfc(0, true);
  modem.AddNotch(2400);
  std::vector<float> tx(80);
  for (int i = 0; i < 300; ++i) modem.processBlock(nullptr, tx.data(), tx.size());
  modem.snapshot(g_source->frame);
}

struct Shown {
  explicit Shown(QWidget& w) : widget(w) {
    widget.show();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  QWidget& widget;
};

void reportAllocations(benchmark::State& state, long before) {
  state.counters["allocs/frame"] =
      benchmark::Counter(double(g_allocations.load() - before) / double(state.iterations()));
}

// The view's frame as the window runs it: Draw with a new frame, then the paint it asks for.
void BM_ViewFrame(benchmark::State& state) {
  XMMVView view;
  view.resize(387, 97);
  view.setViewType(state.range(0) >= 2 ? 2 : int(state.range(0)));
  g_source->frame.viewSelect = state.range(0) == 2 ? 1 : state.range(0) == 3 ? 2 : 0;
  Shown shown(view);
  for (int i = 0; i < 3; ++i) {  // settle the caches and the vectors' sizes
    ++g_source->serial;
    view.Draw(g_source->handle);
    view.repaint();
  }
  const long before = g_allocations.load();
  for (auto _ : state) {
    ++g_source->serial;
    view.Draw(g_source->handle);
    view.repaint();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_ViewFrame)->DenseRange(0, 3)->ArgName("kind")->Unit(benchmark::kMicrosecond);

// Draw alone (the snapshot, the columns, the floor and one waterfall line), no paint.
void BM_ViewDrawOnly(benchmark::State& state) {
  XMMVView view;
  view.resize(387, 97);
  view.setViewType(1);
  g_source->frame.viewSelect = 0;
  for (int i = 0; i < 3; ++i) {
    ++g_source->serial;
    view.Draw(g_source->handle);
  }
  const long before = g_allocations.load();
  for (auto _ : state) {
    ++g_source->serial;
    view.Draw(g_source->handle);
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_ViewDrawOnly)->Unit(benchmark::kMicrosecond);

// The part of a Draw that is the waterfall line: the same Draw with and without a new frame.
void BM_WaterfallLine(benchmark::State& state) {
  XMMVView view;
  view.resize(387, 97);
  view.setViewType(1);
  DisplaySnapshot copy;
  for (int i = 0; i < 3; ++i) {
    ++g_source->serial;
    view.Draw(g_source->handle);
  }
  const bool newFrame = state.range(0) != 0;
  for (auto _ : state) {
    if (newFrame) ++g_source->serial;
    view.Draw(g_source->handle);
  }
  state.SetLabel(newFrame ? "Draw, new frame (line added)" : "Draw, same frame (no line)");
}
BENCHMARK(BM_WaterfallLine)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LevelMeterFrame(benchmark::State& state) {
  XMMVLvl meter;
  meter.resize(13, 97);
  Shown shown(meter);
  meter.DrawLevel(g_source->handle, 0);
  meter.repaint();
  const long before = g_allocations.load();
  for (auto _ : state) {
    meter.DrawLevel(g_source->handle, 0);
    meter.repaint();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_LevelMeterFrame)->Unit(benchmark::kMicrosecond);

void BM_AfcLevelFrame(benchmark::State& state) {
  XMMVView afc;
  afc.resize(29, 11);
  Shown shown(afc);
  afc.DrawAfcLevel(g_source->handle, 0);
  afc.repaint();
  const long before = g_allocations.load();
  for (auto _ : state) {
    afc.DrawAfcLevel(g_source->handle, 0);
    afc.repaint();
  }
  reportAllocations(state, before);
}
BENCHMARK(BM_AfcLevelFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Counts, then hands over to the C library.
extern "C" void* malloc(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ReplaySource source;
  g_source = &source;
  captureFrame();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
