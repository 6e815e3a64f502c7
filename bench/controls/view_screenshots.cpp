// Makes the display controls' screenshots from our modem on the simulated band: each kind of
// the view on its own, and the whole window. Usage: controls_screenshots [OUTPUT_DIR]
// (default docs/screenshots). Runs the modem synchronously, so the pictures are the same each
// time and take a second or two to make; QT_SCALE_FACTOR=2 shows a high-density screen.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>
#include <cstdio>
#include <vector>

#include "link/ptt_link.h"
#include "modem/controls/xmmv_lvl.h"
#include "modem/controls/xmmv_view.h"
#include "modem/keyline_modem.h"
#include "shell/main_window.h"

namespace {

constexpr std::size_t kBlock = 80;  // 10 ms at the modem's rate

// Feeds `seconds` of the simulated band through the modem; its events arrive as it runs.
void run(KeylineModem& modem, double seconds) {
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
  o.synchronous = true;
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

// The whole window after a few seconds of receiving, on the waterfall.
bool window(const QString& dir) {
  auto* modem = new KeylineModem(simulated());
  MainWindow w(modem, new PttLink());
  w.Form_Load();
  w.show();
  QTest::mouseClick(w.BtnFFT[1], Qt::LeftButton);
  run(*modem, 9.0);
  return save(w.grab().toImage(), dir, "window.png");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
  QDir().mkpath(dir);
  const bool ok = controls(dir) && window(dir);
  return ok ? 0 : 1;
}
