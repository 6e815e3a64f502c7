// Makes the display controls' screenshots from our modem on the simulated band: each kind of
// the view on its own, and the whole window. Usage: controls_screenshots [--realtime] [OUTPUT_DIR]
// (default docs/screenshots). By default the modem runs synchronously, so the pictures are the
// same each time and take a second or two to make; with --realtime it runs on its worker as in
// the program (about forty seconds). QT_SCALE_FACTOR=2 shows a high-density screen.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <random>
#include <vector>

#include "dsp/tx_engine.h"

#include "link/ptt_link.h"
#include "modem/controls/xmmv_lvl.h"
#include "modem/controls/xmmv_view.h"
#include "modem/keyline_modem.h"
#include "shell/main_window.h"

namespace {

constexpr std::size_t kBlock = 80;  // 10 ms at the modem's rate
bool g_realtime = false;

// Lets `seconds` of the simulated band through the modem; its events arrive as it runs.
void run(KeylineModem& modem, double seconds) {
  if (g_realtime) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    return;
  }
  static std::vector<float> tx(kBlock);
  const int blocks = int(seconds * KeylineModem::sampleRateHz() / double(kBlock));
  for (int i = 0; i < blocks; ++i) {
    modem.processBlock(nullptr, tx.data(), kBlock);
    QCoreApplication::processEvents();
  }
}

bool save(const QImage& image, const QString& dir, const char* name) {
  const QString path = QDir(dir).filePath(QString::fromLatin1(name));
  if (!image.save(path)) {
    std::fprintf(stderr, "controls_screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s (%dx%d)\n", qPrintable(path), image.width(), image.height());
  return true;
}

ModemOptions simulated() {
  ModemOptions o;
  o.simulate = true;
  o.synchronous = !g_realtime;
  return o;
}

// The view, the level meter and the AFC display side by side as in the window.
bool controls(const QString& dir) {
  KeylineModem modem(simulated());
  std::int32_t handle = modem.DisplayHandle();
  QWidget panel;
  panel.resize(29 + 13 + 387 + 10, 97);
  XMMVView afc(&panel), view(&panel);
  XMMVLvl level(&panel);
  afc.setGeometry(0, 72, 29, 11);
  level.setGeometry(32, 0, 13, 97);
  view.setGeometry(48, 0, 387, 97);
  QObject::connect(&modem, &Modem::OnRefreshAll, &view, [&] {
    view.Draw(handle);
    level.DrawLevel(handle, 0);
    afc.DrawAfcLevel(handle, 0);
  });
  QObject::connect(&modem, &Modem::OnRefreshView, &view, [&] { view.DrawAlt(handle); });
  panel.show();
  modem.setRunning(true);
  modem.setMode(0, modem.ModeName(0));
  modem.setSpeed(0, 31.25);
  modem.setAfc(0, true);
  modem.setRxCarrier(0, 1500);
  modem.setTxCarrier(qint16(1500));
  modem.AddNotch(2400);

  bool ok = true;
  view.setViewType(1);
  run(modem, 9.0);  // the waterfall's whole height and then some
  ok &= save(view.grab().toImage(), dir, "view_waterfall.png");
  view.setViewType(0);
  run(modem, 0.5);
  ok &= save(view.grab().toImage(), dir, "view_fft.png");
  view.setViewType(2);
  modem.setViewSelect(1);
  run(modem, 1.0);
  ok &= save(view.grab().toImage(), dir, "view_syn.png");
  modem.setViewSelect(2);
  run(modem, 0.5);
  ok &= save(view.grab().toImage(), dir, "view_wav.png");
  view.setViewType(1);
  view.setViewScale(1000);
  run(modem, 4.0);
  ok &= save(view.grab().toImage(), QDir::tempPath(), "view_waterfall_1000.png");
  ok &= save(panel.grab().toImage(), QDir::tempPath(), "view_panel.png");
  return ok;
}

// A weak PSK31 signal alone on a noisy band (about 3 dB S/N in 31 Hz), in the waterfall:
// what the colours are for. The modem hears audio made here rather than its simulated band.
bool weakSignal(const QString& dir, float signalGain, const char* name) {
  ModemOptions o;
  o.synchronous = true;
  KeylineModem modem(o);
  std::int32_t handle = modem.DisplayHandle();
  XMMVView view;
  view.resize(387, 97);
  view.setViewType(1);
  QObject::connect(&modem, &Modem::OnRefreshAll, &view, [&] { view.Draw(handle); });
  view.show();
  modem.setRunning(true);
  modem.setAfc(0, true);
  modem.setRxCarrier(0, 1200);
  modem.setTxCarrier(qint16(1200));

  const double fs = KeylineModem::sampleRateHz();
  dsp::TxEngine station(fs);
  station.setCarrier(1210.0);
  station.setLevelDb(-20.0);
  station.setTxOn(true);
  for (char c : std::string("CQ CQ CQ de KEYLINE KEYLINE pse k  ")) station.sendChar(std::uint8_t(c));
  // Band noise of 0.03 RMS is -51.5 dB in 31.25 Hz; the station's -20 dBFS peak, less 28 dB,
  // puts it about 3 dB above that.
  constexpr float kNoiseRms = 0.03f;
  std::mt19937 rng(7);
  std::normal_distribution<float> gauss(0.0f, kNoiseRms);
  std::vector<float> rx(kBlock), sig(kBlock), tx(kBlock);
  for (int i = 0; i < int(9.0 * fs / kBlock); ++i) {
    station.process(sig.data(), kBlock);
    for (std::size_t k = 0; k < kBlock; ++k) rx[k] = gauss(rng) + signalGain * sig[k];
    modem.processBlock(rx.data(), tx.data(), kBlock);
    QCoreApplication::processEvents();
  }
  std::printf("weak signal: S/N reading %.1f dB\n", modem.SignalNoise(0));
  return save(view.grab().toImage(), dir, name);
}

// The whole window after twenty seconds of receiving, on the waterfall.
bool window(const QString& dir) {
  auto* modem = new KeylineModem(simulated());
  MainWindow w(modem, new PttLink());
  w.Form_Load();
  w.show();
  QTest::mouseClick(w.BtnFFT[1], Qt::LeftButton);
  run(*modem, 20.0);
  return save(w.grab().toImage(), dir, "window.png");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString dir = QStringLiteral("docs/screenshots");
  for (int i = 1; i < argc; ++i) {
    if (QByteArray(argv[i]) == "--realtime") g_realtime = true;
    else dir = QString::fromLocal8Bit(argv[i]);
  }
  QDir().mkpath(dir);
  const bool ok = controls(dir) && weakSignal(dir, 0.07f, "view_waterfall_weak.png") &&
                  weakSignal(QDir::tempPath(), 0.04f, "view_waterfall_weaker.png") && window(dir);
  return ok ? 0 : 1;
}
