// Tests of the spectrum view: its frequency mapping, clicks on notches, the mark, the waterfall's
// scrolling and colours, the modem displays, the AFC level display, and drawing only on request.
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/rx_plan.h"
#include "modem/controls/xmmv_view.h"
#include "modem/controls/fake_display_source.h"
#include "modem/keyline_modem.h"
#include "modem/modem_probe.h"

namespace {

constexpr int kViewWidth = 387;  // the window's view, 5805 x 1455 twips
constexpr int kViewHeight = 97;

bool isWhite(QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; }
int brightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

// Mean brightness of the waterfall's rows 0..rows-1 over columns [x0, x1].
double meanBrightness(const QImage& image, int x0, int x1, int rows) {
  double sum = 0;
  int n = 0;
  for (int y = 0; y < rows; ++y)
    for (int x = x0; x <= x1; ++x, ++n) sum += brightness(image.pixel(x, y));
  return sum / n;
}

}  // namespace

// The control under test with its source.
struct Fixture {
  FakeDisplaySource source;
  XMMVView view;
  Fixture() {
    view.resize(kViewWidth, kViewHeight);
    source.flatSpectrum(-90.0f);
    source.data.rxCarrierHz = 1500;
    source.data.txCarrierHz = 1500;
  }
  void draw() { view.Draw(source.handle); }
  void drawAlt() { view.DrawAlt(source.handle); }
  void frame() {
    ++source.data.frameSerial;
    draw();
  }
  QImage grab() { return view.grab().toImage(); }
};

class XMMVViewTest : public QObject {
  Q_OBJECT

 private slots:
  void mappingRoundTrip_data();
  void mappingRoundTrip();
  void scaleIsClamped();
  void notchHit_data();
  void notchHit();
  void markFreqZeroRemovesMark_data();
  void markFreqZeroRemovesMark();
  void waterfallScrollsOneLinePerFrame();
  void waterfallKeepsHistoryAtItsFrequency();
  void waterfallShowsWeakTraceAtAnyGain();
  void phaseScopeShowsSymbolPhases();
  void waveformFillsToItsPeak();
  void afcLevelShowsErrorAndLock_data();
  void afcLevelShowsErrorAndLock();
  void drawsOnlyWhenAsked();
  void silentAndBrokenFramesAreSafe();
  void snapshotKeepsItsCapacity();
  void ticksOnTheirPixels_data();
  void ticksOnTheirPixels();
  void columnsShowTheBinsAClickNames_data();
  void columnsShowTheBinsAClickNames();
  void rightClickTunesTheReceiver_data();
  void rightClickTunesTheReceiver();
  void rightClickCopiesAStationOffTheList();
  void clicksThatDoNothing();
  void notchSetByAClickRemovesTheCarrierUnderThePixel_data();
  void notchSetByAClickRemovesTheCarrierUnderThePixel();
  void filterLinesFollowTheBandPassFilter_data();
  void filterLinesFollowTheBandPassFilter();
  void modemDisplaysHaveNoFrequencyAxis_data();
  void modemDisplaysHaveNoFrequencyAxis();
};

void XMMVViewTest::mappingRoundTrip_data() {
  QTest::addColumn<int>("scale");
  QTest::addColumn<double>("carrier");
  QTest::addColumn<double>("expectedLow");  // < 0: centred on the carrier
  QTest::newRow("3000 whole band") << 3000 << 1500.0 << 0.0;
  QTest::newRow("3000 carrier low") << 3000 << 150.0 << 0.0;
  QTest::newRow("2000 centred") << 2000 << 1500.0 << -1.0;
  QTest::newRow("1000 centred") << 1000 << 1500.0 << -1.0;
  QTest::newRow("1000 off centre") << 1000 << 1234.0 << -1.0;
  QTest::newRow("1500 between steps") << 1500 << 1100.0 << -1.0;
  QTest::newRow("2700 between steps") << 2700 << 1600.0 << -1.0;
  QTest::newRow("1000 carrier near 0") << 1000 << 100.0 << 0.0;
  QTest::newRow("1000 carrier at 0") << 1000 << 0.0 << 0.0;
  QTest::newRow("2000 carrier near 0") << 2000 << 400.0 << 0.0;
  QTest::newRow("1000 carrier near 3000") << 1000 << 2900.0 << 2000.0;
  QTest::newRow("2000 carrier near 3000") << 2000 << 2600.0 << 1000.0;
  QTest::newRow("1000 carrier above band") << 1000 << 3900.0 << 2000.0;
}

void XMMVViewTest::mappingRoundTrip() {
  QFETCH(int, scale);
  QFETCH(double, carrier);
  QFETCH(double, expectedLow);
  Fixture f;
  f.source.data.rxCarrierHz = carrier;
  f.view.setViewScale(scale);
  f.draw();
  XMMVView& v = f.view;
  const double hzPerPixel = double(scale) / (kViewWidth - 1);

  QCOMPARE(v.highHz() - v.lowHz(), double(scale));
  QVERIFY(v.lowHz() >= 0.0);
  QVERIFY(v.highHz() <= 3000.0);
  if (expectedLow >= 0) {
    QCOMPARE(v.lowHz(), expectedLow);
  } else {
    // Centred on the carrier to within half a pixel.
    QVERIFY2(std::abs((v.lowHz() + v.highHz()) / 2 - carrier) <= hzPerPixel / 2 + 1e-9,
             qPrintable(QStringLiteral("low %1 high %2").arg(v.lowHz()).arg(v.highHz())));
  }
  // The edges of the window fall on the first and last columns.
  QCOMPARE(v.xToHz(0), v.lowHz());
  QVERIFY(std::abs(v.xToHz(kViewWidth - 1) - v.highHz()) < 1e-9);
  QVERIFY(std::abs(v.hzToX(v.highHz()) - (kViewWidth - 1)) < 1e-9);
  // Pixel -> frequency -> pixel, and frequency -> pixel -> frequency, across the window.
  for (int x = 0; x < kViewWidth; x += 17)
    QVERIFY2(std::abs(v.hzToX(v.xToHz(x)) - x) < 1e-9, qPrintable(QString::number(x)));
  for (double hz = v.lowHz(); hz <= v.highHz(); hz += 97.3)
    QVERIFY2(std::abs(v.xToHz(v.hzToX(hz)) - hz) < 1e-9, qPrintable(QString::number(hz)));
  // One pixel is the expected number of hertz.
  QVERIFY(std::abs(v.xToHz(11) - v.xToHz(10) - hzPerPixel) < 1e-9);
  // A click on a column reports that column's frequency, rounded to whole hertz.
  QSignalSpy spy(&v, &XMMVView::OnClickFreq);
  for (int x : {0, 100, 193, kViewWidth - 1}) {
    QTest::mouseClick(&v, Qt::LeftButton, {}, QPoint(x, 40));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(int(spy.takeFirst().at(0).value<std::int16_t>()), int(std::lround(v.xToHz(x))));
  }
}

void XMMVViewTest::scaleIsClamped() {
  XMMVView v;
  v.setViewScale(500);
  QCOMPARE(v.ViewScale(), 1000);
  v.setViewScale(5000);
  QCOMPARE(v.ViewScale(), 3000);
  v.setViewScale(1750);
  QCOMPARE(v.ViewScale(), 1750);
}

void XMMVViewTest::notchHit_data() {
  QTest::addColumn<int>("scale");
  QTest::addColumn<double>("clickHz");       // where the pointer is, as a frequency
  QTest::addColumn<double>("offsetPixels");  // and how far from there, in pixels
  QTest::addColumn<int>("expectedHit");
  // Notches at 700, 1000, 1030 and 2000 Hz (1 px = 7.75 Hz at 3000, 2.6 Hz at 1000).
  QTest::newRow("on the first") << 3000 << 700.0 << 0.0 << 1;
  QTest::newRow("on the last") << 3000 << 2000.0 << 0.0 << 4;
  QTest::newRow("3 px right of one") << 3000 << 2000.0 << 3.0 << 4;
  QTest::newRow("3 px left of one") << 3000 << 2000.0 << -3.4 << 4;
  QTest::newRow("6 px from one") << 3000 << 2000.0 << 6.0 << 0;
  QTest::newRow("between far notches") << 3000 << 1500.0 << 0.0 << 0;
  QTest::newRow("close pair, on the second") << 3000 << 1030.0 << 0.0 << 3;
  QTest::newRow("close pair, nearer the first") << 3000 << 1000.0 << -1.0 << 2;
  QTest::newRow("close pair, between, nearer the second") << 3000 << 1000.0 << 2.4 << 3;
  QTest::newRow("zoomed, 8 Hz away") << 1000 << 1992.0 << 0.0 << 4;
  QTest::newRow("zoomed, 20 Hz away") << 1000 << 1980.0 << 0.0 << 0;
  QTest::newRow("zoomed, between the pair") << 1000 << 1015.0 << 0.0 << 0;
}

void XMMVViewTest::notchHit() {
  QFETCH(int, scale);
  QFETCH(double, clickHz);
  QFETCH(double, offsetPixels);
  QFETCH(int, expectedHit);
  Fixture f;
  f.source.data.notchesHz = {700, 1000, 1030, 2000};
  f.source.data.rxCarrierHz = clickHz;  // zoomed in around the click
  f.view.setViewScale(scale);
  f.draw();
  const int x = int(std::lround(f.view.hzToX(clickHz) + offsetPixels));
  int hitWhenRaised = -1;
  connect(&f.view, &XMMVView::OnClickFreq, &f.view, [&](std::int16_t) { hitWhenRaised = f.view.NotchHit(); });
  QSignalSpy spy(&f.view, &XMMVView::OnClickFreq);
  QTest::mouseClick(&f.view, Qt::LeftButton, {}, QPoint(x, 30));
  QCOMPARE(spy.size(), 1);
  QCOMPARE(hitWhenRaised, expectedHit);
  QCOMPARE(f.view.NotchHit(), expectedHit);
  QCOMPARE(int(spy.at(0).at(0).value<std::int16_t>()), int(std::lround(f.view.xToHz(x))));
}

void XMMVViewTest::markFreqZeroRemovesMark_data() {
  QTest::addColumn<int>("viewType");
  QTest::newRow("FFT") << 0;
  QTest::newRow("W.F.") << 1;
  QTest::newRow("SYN") << 2;
}

void XMMVViewTest::markFreqZeroRemovesMark() {
  QFETCH(int, viewType);
  Fixture f;
  f.source.data.viewSelect = 1;
  f.view.setViewType(viewType);
  f.frame();
  const QImage unmarked = f.grab();
  f.view.setMarkFreq(1200);
  const QImage marked = f.grab();
  const int x = int(std::lround(f.view.hzToX(1200)));
  int white = 0;
  for (int y = 0; y < kViewHeight; ++y) white += isWhite(marked.pixel(x, y)) ? 1 : 0;
  // The phase scope shows no frequency, so it marks none.
  if (viewType == 2) QCOMPARE(marked, unmarked);
  else QVERIFY2(white > kViewHeight * 3 / 4, qPrintable(QString::number(white)));
  QVERIFY(!isWhite(unmarked.pixel(x, 40)));
  f.view.setMarkFreq(0);
  QCOMPARE(f.view.MarkFreq(), 0);
  QCOMPARE(f.grab(), unmarked);
}

void XMMVViewTest::waterfallScrollsOneLinePerFrame() {
  Fixture f;
  f.view.setViewType(1);
  // A quiet band with one strong carrier at 1000 Hz in the first frame only.
  f.source.data.spectrumDb[250] = -30.0f;
  f.frame();
  const int x = int(std::lround(f.view.hzToX(1000)));
  QCOMPARE(f.view.waterfallLines(), std::uint64_t(1));
  QImage image = f.grab();
  QVERIFY(brightness(image.pixel(x, 0)) > 400);
  QVERIFY(brightness(image.pixel(x, 1)) < 200);

  // The same frame again, by Draw or DrawAlt: no new line.
  f.draw();
  f.drawAlt();
  QCOMPARE(f.view.waterfallLines(), std::uint64_t(1));
  QCOMPARE(f.grab(), image);

  // A new frame seen first by DrawAlt still gives exactly one line at the next Draw.
  f.source.data.spectrumDb[250] = -90.0f;
  ++f.source.data.frameSerial;
  f.drawAlt();
  QCOMPARE(f.view.waterfallLines(), std::uint64_t(1));
  f.draw();
  f.draw();
  QCOMPARE(f.view.waterfallLines(), std::uint64_t(2));
  image = f.grab();
  QVERIFY(brightness(image.pixel(x, 0)) < 200);
  QVERIFY(brightness(image.pixel(x, 1)) > 400);
  QVERIFY(brightness(image.pixel(x, 2)) < 200);

  // Many frames: the line walks down one row per frame, also past the ring's wrap.
  const int rows = kViewHeight - XMMVView::kAxisHeight;
  for (int i = 0; i < rows + 5; ++i) f.frame();
  f.source.data.spectrumDb[250] = -30.0f;
  f.frame();
  f.source.data.spectrumDb[250] = -90.0f;
  for (int i = 0; i < 10; ++i) f.frame();
  image = f.grab();
  QVERIFY(brightness(image.pixel(x, 10)) > 400);
  QVERIFY(brightness(image.pixel(x, 9)) < 200);
  QVERIFY(brightness(image.pixel(x, 11)) < 200);
}

void XMMVViewTest::waterfallKeepsHistoryAtItsFrequency() {
  Fixture f;
  f.view.setViewType(1);
  f.source.data.spectrumDb[250] = -30.0f;  // 1000 Hz
  for (int i = 0; i < 5; ++i) f.frame();
  // Zoom in around 1500 Hz: the old lines' carrier moves to where 1000 Hz is now.
  f.source.data.rxCarrierHz = 1300;
  f.view.setViewScale(1000);
  f.drawAlt();
  QImage image = f.grab();
  const int x = int(std::lround(f.view.hzToX(1000)));
  QVERIFY(x > 5 && x < 100);
  for (int y = 0; y < 5; ++y) {
    int best = 0;
    for (int dx = -2; dx <= 2; ++dx) best = std::max(best, brightness(image.pixel(x + dx, y)));
    QVERIFY2(best > 400, qPrintable(QStringLiteral("row %1").arg(y)));
  }
  QVERIFY(brightness(image.pixel(int(f.view.hzToX(1200)), 2)) < 200);
}

void XMMVViewTest::waterfallShowsWeakTraceAtAnyGain() {
  // A PSK31 signal 6 dB over the noise per 4-Hz bin (about 0 dB S/N in 31 Hz), at two receiver
  // gains 50 dB apart: once the floor is found, both pictures look alike.
  double contrast[2], noise[2];
  const float floors[2] = {-95.0f, -45.0f};
  for (int g = 0; g < 2; ++g) {
    Fixture f;
    f.view.setViewType(1);
    for (int i = 0; i < 120; ++i) {
      f.source.noisySpectrum(floors[g], 1500.0, 6.0f);
      f.frame();
    }
    const QImage image = f.grab();
    const int x = int(std::lround(f.view.hzToX(1500)));
    double trace = 0;  // the brighter of the two tones' columns
    for (int dx = -4; dx <= 4; ++dx)
      if (std::abs(dx) >= 2) trace = std::max(trace, meanBrightness(image, x + dx, x + dx, 60));
    noise[g] = meanBrightness(image, 40, 140, 60);
    contrast[g] = trace / std::max(1.0, noise[g]);
    QVERIFY2(std::abs(f.view.noiseFloorDb() - (floors[g] - 1.6f)) < 2.0f,
             qPrintable(QString::number(f.view.noiseFloorDb())));
  }
  for (int g = 0; g < 2; ++g) {
    QVERIFY2(contrast[g] > 3.0, qPrintable(QStringLiteral("contrast %1").arg(contrast[g])));
    QVERIFY2(noise[g] > 20 && noise[g] < 250, qPrintable(QStringLiteral("noise %1").arg(noise[g])));
  }
  QVERIFY(std::abs(noise[0] - noise[1]) < 0.2 * noise[0]);
}

void XMMVViewTest::phaseScopeShowsSymbolPhases() {
  Fixture f;
  f.view.setViewType(2);
  f.source.data.viewSelect = 1;
  // BPSK: every symbol at 0 or 180 degrees.
  for (int i = 0; i < 32; ++i) f.source.data.symbols.push_back(std::complex<float>(i % 3 ? 1.0f : -1.0f, 0.0f));
  f.frame();
  const QImage image = f.grab();
  const int ph = kViewHeight;  // no frequency axis under a modem display
  const QPoint c(kViewWidth / 2, ph / 2);
  auto lit = [&](int x, int y) { return qGreen(image.pixel(x, y)) > 150; };
  // Lit along the 0-180 degree line on both sides of the centre, dark up and down the 90-270 one.
  auto litAlong = [&](int dx, int dy) {
    int n = 0;
    for (int d = ph / 6; d < ph / 2; ++d) n += lit(c.x() + dx * d, c.y() + dy * d) ? 1 : 0;
    return n;
  };
  QVERIFY(litAlong(1, 0) >= 2);
  QVERIFY(litAlong(-1, 0) >= 2);
  QCOMPARE(litAlong(0, -1), 0);
  QCOMPARE(litAlong(0, 1), 0);

  // ViewSelect 2 in the same view type: the waveform, no dots at the scope's places.
  f.source.data.viewSelect = 2;
  f.source.data.waveform.assign(2000, 0.0f);
  f.frame();
  const QImage wave = f.grab();
  QVERIFY(qGreen(wave.pixel(c.x() + ph / 3, c.y() - 20)) < 100);
}

void XMMVViewTest::waveformFillsToItsPeak() {
  Fixture f;
  f.view.setViewType(2);
  f.source.data.viewSelect = 2;
  f.source.data.sampleRateHz = 8000;
  for (int i = 0; i < 4000; ++i)
    f.source.data.waveform.push_back(0.01f * float(std::sin(2 * M_PI * 1500 * i / 8000.0)));
  f.frame();
  const QImage image = f.grab();
  const int ph = kViewHeight;  // no frequency axis under a modem display
  const int mid = ph / 2;
  int reaching = 0;
  for (int x = 0; x < kViewWidth; ++x) {
    const bool top = qGreen(image.pixel(x, mid - int(ph * 0.4))) > 150;
    const bool bottom = qGreen(image.pixel(x, mid + int(ph * 0.4))) > 150;
    reaching += (top && bottom) ? 1 : 0;
    QVERIFY(qGreen(image.pixel(x, 1)) < 100);  // never beyond the peak
  }
  QVERIFY2(reaching > kViewWidth * 9 / 10, qPrintable(QString::number(reaching)));
}

void XMMVViewTest::afcLevelShowsErrorAndLock_data() {
  QTest::addColumn<float>("errorHz");
  QTest::addColumn<bool>("locked");
  QTest::addColumn<int>("side");  // -1 left of centre, 0 at it, 1 right
  QTest::newRow("locked, high") << 25.0f << true << 1;
  QTest::newRow("locked, low") << -25.0f << true << -1;
  QTest::newRow("locked, on") << 0.0f << true << 0;
  QTest::newRow("searching, high") << 40.0f << false << 1;
  QTest::newRow("beyond the range") << 400.0f << true << 1;
}

void XMMVViewTest::afcLevelShowsErrorAndLock() {
  QFETCH(float, errorHz);
  QFETCH(bool, locked);
  QFETCH(int, side);
  FakeDisplaySource source;
  source.data.afcErrorHz = errorHz;
  source.data.afcRangeHz = 50.0f;
  source.data.afcLocked = locked;
  XMMVView afc;
  afc.resize(29, 11);  // the window's AFCLvl, 435 x 165 twips
  afc.DrawAfcLevel(source.handle, 0);
  const QImage image = afc.grab().toImage();
  const double f = std::clamp(errorHz / 50.0, -1.0, 1.0);
  const int x = int(std::floor(14.5 + f * (29 / 2.0 - 2.0)));
  const QRgb marker = image.pixel(x, 5);
  if (locked) {
    QVERIFY(qGreen(marker) > 180 && qRed(marker) < 120);
  } else {
    QVERIFY(qGreen(marker) > 100 && std::abs(qGreen(marker) - qRed(marker)) < 30);  // grey
  }
  // The far side of the centre stays dark.
  if (side != 0) {
    const int far = 14 - side * 8;
    QVERIFY(brightness(image.pixel(far, 5)) < 150);
  }
}

void XMMVViewTest::drawsOnlyWhenAsked() {
  Fixture f;
  f.view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&f.view));
  f.frame();
  const QImage before = f.grab();
  // The source moves on, but nobody asks the view to draw: it shows what it had.
  f.source.data.spectrumDb.assign(1001, -40.0f);
  f.source.data.rxCarrierHz = 800;
  ++f.source.data.frameSerial;
  QTest::qWait(150);
  QCOMPARE(f.grab(), before);
  QCOMPARE(f.view.waterfallLines(), std::uint64_t(1));
  f.draw();
  QVERIFY(f.grab() != before);
  // A handle nobody registered changes nothing.
  std::int32_t unknown = 0;
  const QImage after = f.grab();
  f.view.Draw(unknown);
  f.view.DrawAlt(unknown);
  QCOMPARE(f.grab(), after);
}

void XMMVViewTest::silentAndBrokenFramesAreSafe() {
  Fixture f;
  f.source.data.txCarrierHz = 0;     // no transmit mark
  f.source.data.rxCarrierHz = 2950;  // the receive mark at the far right
  f.view.setViewType(1);
  for (int i = 0; i < 10; ++i) f.frame();
  QVERIFY(std::abs(f.view.noiseFloorDb() - -90.0f) < 0.01f);
  // Silence: every bin -inf. The floor of the last sound stays, the new line is black.
  f.source.data.spectrumDb.assign(1001, -std::numeric_limits<float>::infinity());
  f.frame();
  QVERIFY(std::abs(f.view.noiseFloorDb() - -90.0f) < 0.01f);
  QImage image = f.grab();
  for (int x = 0; x < kViewWidth - 20; x += 13) QVERIFY(brightness(image.pixel(x, 0)) < 30);
  // Bins that are not numbers, and an AFC error that is not one.
  for (std::size_t i = 0; i < 1001; i += 2) f.source.data.spectrumDb[i] = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = 1; i < 1001; i += 2) f.source.data.spectrumDb[i] = -80.0f;
  f.source.data.afcErrorHz = std::numeric_limits<float>::quiet_NaN();
  for (int type : {0, 1}) {
    f.view.setViewType(type);
    f.frame();
    QVERIFY(std::isfinite(f.view.noiseFloorDb()));
    QVERIFY(!f.grab().isNull());
  }
  XMMVView afc;
  afc.resize(29, 11);
  afc.DrawAfcLevel(f.source.handle, 0);
  QVERIFY(!afc.grab().isNull());
}

void XMMVViewTest::snapshotKeepsItsCapacity() {
  Fixture f;
  f.source.data.waveform.assign(1000, 0.1f);
  f.frame();
  const float* spectrum = f.view.snapshotForTest().spectrumDb.data();
  const float* waveform = f.view.snapshotForTest().waveform.data();
  for (int i = 0; i < 5; ++i) f.frame();
  QCOMPARE(f.view.snapshotForTest().spectrumDb.data(), spectrum);
  QCOMPARE(f.view.snapshotForTest().waveform.data(), waveform);
}

void XMMVViewTest::ticksOnTheirPixels_data() {
  QTest::addColumn<int>("scale");
  QTest::addColumn<double>("carrier");
  QTest::newRow("3000") << 3000 << 1500.0;
  QTest::newRow("2000") << 2000 << 1600.0;
  QTest::newRow("1000") << 1000 << 1234.0;
  QTest::newRow("1500, low end") << 1500 << 300.0;
}

// Every tick of the frequency axis is one pixel wide, on the pixel a click gives its frequency
// for: within half a pixel, as near as a pixel can be.
void XMMVViewTest::ticksOnTheirPixels() {
  QFETCH(int, scale);
  QFETCH(double, carrier);
  Fixture f;
  f.source.data.rxCarrierHz = carrier;
  f.source.data.txCarrierHz = 0;
  f.view.setViewScale(scale);
  f.frame();
  const QImage image = f.grab();
  const double halfPixelHz = scale / (kViewWidth - 1.0) / 2.0;
  const int ph = kViewHeight - XMMVView::kAxisHeight;
  // The minor ticks reach ph + 2, the labelled ones ph + 4; the labels start below.
  auto tickAt = [&](int x, int y) {
    const QRgb c = image.pixel(x, y);
    return qRed(c) > 100 && std::abs(qRed(c) - qBlue(c)) < 30 && std::abs(qRed(c) - qGreen(c)) < 30;
  };
  std::vector<int> ticks, labelled;
  for (int x = 0; x < kViewWidth; ++x) {
    if (!tickAt(x, ph + 1)) continue;
    QVERIFY2(x + 1 == kViewWidth || !tickAt(x + 1, ph + 1), qPrintable(QStringLiteral("two pixels wide at %1").arg(x)));
    ticks.push_back(x);
    if (tickAt(x, ph + 3)) labelled.push_back(x);
  }
  QVERIFY2(labelled.size() >= 4, qPrintable(QString::number(labelled.size())));
  // The labels' step, from the view's own choice; the ticks between them are a fifth of it.
  double spacing = 1e9;
  for (std::size_t i = 1; i < labelled.size(); ++i)
    spacing = std::min(spacing, f.view.xToHz(labelled[i]) - f.view.xToHz(labelled[i - 1]));
  double step = 0;
  for (double s : {100.0, 200.0, 250.0, 500.0, 1000.0})
    if (std::abs(s - spacing) < 0.1 * s) step = s;
  QVERIFY2(step > 0, qPrintable(QString::number(spacing)));
  // Every multiple of the fifth has its tick on the nearest pixel (but where the point of the
  // receive carrier's mark covers it), labelled on multiples of the step.
  std::vector<int> expectedTicks, expectedLabelled;
  const double rx = f.view.hzToX(carrier);
  for (double hz = std::ceil(f.view.lowHz() / (step / 5) - 1e-9) * (step / 5); hz <= f.view.highHz() + 1e-6;
       hz += step / 5) {
    const int x = int(std::lround(f.view.hzToX(hz)));
    if (std::abs(x - rx) <= 1.5) continue;
    expectedTicks.push_back(x);
    if (std::abs(std::remainder(hz, step)) < 1e-6) expectedLabelled.push_back(x);
  }
  QCOMPARE(ticks, expectedTicks);
  QCOMPARE(labelled, expectedLabelled);
  // ...and a click there gives the tick's frequency to within half a pixel.
  QSignalSpy spy(&f.view, &XMMVView::OnClickFreq);
  for (int x : ticks) {
    const double hz = f.view.xToHz(x);
    const double nearest = std::round(hz / (step / 5)) * (step / 5);
    QVERIFY2(std::abs(hz - nearest) <= halfPixelHz + 1e-9,
             qPrintable(QStringLiteral("tick at x=%1 means %2 Hz").arg(x).arg(hz)));
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, QPoint(x, 40));
    QCOMPARE(spy.size(), 1);
    QVERIFY(std::abs(spy.takeFirst().at(0).value<std::int16_t>() - nearest) <= halfPixelHz + 0.5);
  }
}

void XMMVViewTest::columnsShowTheBinsAClickNames_data() {
  QTest::addColumn<int>("viewType");
  QTest::addColumn<int>("scale");
  QTest::addColumn<double>("carrier");
  QTest::newRow("FFT 3000") << 0 << 3000 << 1500.0;
  QTest::newRow("W.F. 3000") << 1 << 3000 << 1500.0;
  QTest::newRow("FFT 1000") << 0 << 1000 << 1234.0;
  QTest::newRow("W.F. 1000") << 1 << 1000 << 1234.0;
}

// A single strong bin shows in the column whose click names the bin's frequency (to within half
// a pixel), and a mark or notch set there is drawn on that same column.
void XMMVViewTest::columnsShowTheBinsAClickNames() {
  QFETCH(int, viewType);
  QFETCH(int, scale);
  QFETCH(double, carrier);
  const double halfPixelHz = scale / (kViewWidth - 1.0) / 2.0;
  for (int bin : {188, 250, 251, 333, 379, 401}) {  // 752 to 1604 Hz: inside every window here
    Fixture f;
    f.source.data.rxCarrierHz = carrier;
    f.source.data.txCarrierHz = 0;
    f.source.data.spectrumDb[std::size_t(bin)] = -30.0f;
    f.view.setViewType(viewType);
    f.view.setViewScale(scale);
    f.frame();
    const QImage image = f.grab();
    auto level = [&](int x) { return viewType == 0 ? qGreen(image.pixel(x, 3)) : brightness(image.pixel(x, 0)); };
    int bestLevel = -1;
    for (int x = 0; x < kViewWidth; ++x) bestLevel = std::max(bestLevel, level(x));
    // Zoomed in, a bin is wider than a pixel and shows in every column it is the nearest to.
    const double binHz = bin * f.source.data.binHz;
    const double within = std::max(halfPixelHz, f.source.data.binHz / 2.0) + 1e-9;
    int best = -1;
    for (int x = 0; x < kViewWidth; ++x) {
      if (level(x) < bestLevel) continue;
      QVERIFY2(
          std::abs(f.view.xToHz(x) - binHz) <= within,
          qPrintable(QStringLiteral("%1 Hz shown at x=%2, which means %3 Hz").arg(binHz).arg(x).arg(f.view.xToHz(x))));
      if (best < 0 || std::abs(f.view.xToHz(x) - binHz) < std::abs(f.view.xToHz(best) - binHz)) best = x;
    }
    QSignalSpy spy(&f.view, &XMMVView::OnClickFreq);
    QTest::mouseClick(&f.view, Qt::LeftButton, {}, QPoint(best, 40));
    QCOMPARE(spy.size(), 1);
    const int clicked = spy.at(0).at(0).value<std::int16_t>();
    QVERIFY(std::abs(clicked - binHz) <= within + 0.5);
    // A notch set at the clicked frequency is marked on the clicked column.
    f.source.data.notchesHz = {double(clicked)};
    f.drawAlt();
    const QImage marked = f.grab();
    const QRgb notch = marked.pixel(best, kViewHeight - XMMVView::kAxisHeight + 4);
    QVERIFY2(qRed(notch) > 200 && qGreen(notch) > 100 && qBlue(notch) < 60,
             qPrintable(QStringLiteral("x=%1: %2").arg(best).arg(notch, 0, 16)));
  }
}

void XMMVViewTest::rightClickTunesTheReceiver_data() {
  QTest::addColumn<int>("scale");
  QTest::addColumn<double>("hz");
  QTest::addColumn<int>("expected");  // -1: the clicked pixel's frequency
  QTest::newRow("900 Hz, off the carrier list") << 3000 << 900.0 << -1;
  QTest::newRow("2345 Hz") << 3000 << 2345.0 << -1;
  QTest::newRow("zoomed, 1310 Hz") << 1000 << 1310.0 << -1;
  QTest::newRow("below the lowest carrier") << 3000 << 30.0 << 100;
}

// A right click is the view's own: it tunes its modem there (a real one, run synchronously),
// the modem reports the new carrier as it reports any, and the window hears no click.
void XMMVViewTest::rightClickTunesTheReceiver() {
  QFETCH(int, scale);
  QFETCH(double, hz);
  QFETCH(int, expected);
  ModemOptions o;
  o.synchronous = true;
  KeylineModem modem(o);
  ModemProbe probe(&modem);
  SyncLoop loop(&modem, &probe);
  loop.loopback = false;
  modem.setRunning(true);
  loop.run(0.05);
  XMMVView view;
  view.resize(kViewWidth, kViewHeight);
  view.setViewScale(scale);
  std::int32_t handle = modem.DisplayHandle();
  view.Draw(handle);
  QSignalSpy clicked(&view, &XMMVView::OnClickFreq);
  probe.clear();

  const int x = int(std::lround(view.hzToX(hz)));
  const double pixelHz = view.xToHz(x);
  QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(x, 40));
  loop.run(0.3);  // carrier reports come at most four times a second
  QCOMPARE(clicked.size(), 0);
  QCOMPARE(probe.rxCarriers.size(), 1);
  if (expected < 0) {
    QVERIFY2(std::abs(probe.rxCarriers[0] - pixelHz) <= 0.5, qPrintable(QString::number(probe.rxCarriers[0])));
    QVERIFY(std::abs(probe.rxCarriers[0] - hz) <= scale / (kViewWidth - 1.0) / 2.0 + 0.5);
  } else {
    QCOMPARE(probe.rxCarriers[0], expected);
  }
  view.DrawAlt(handle);
  QCOMPARE(view.snapshotForTest().rxCarrierHz, double(probe.rxCarriers[0]));

  // The left click stays the window's: it raises OnClickFreq and tunes nothing.
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(x, 40));
  loop.run(0.3);
  QCOMPARE(clicked.size(), 1);
  QCOMPARE(probe.rxCarriers.size(), 1);
}

// The strongest simulated station calls on 900 Hz, which is on none of the window's carriers: a
// right click on its trace tunes the receiver there, and its text prints.
void XMMVViewTest::rightClickCopiesAStationOffTheList() {
  ModemOptions o;
  o.synchronous = true;
  o.simulate = true;
  KeylineModem modem(o);
  ModemProbe probe(&modem);
  SyncLoop loop(&modem, &probe);
  loop.noInput = true;
  modem.setRunning(true);
  loop.run(0.5);
  XMMVView view;
  view.resize(kViewWidth, kViewHeight);
  std::int32_t handle = modem.DisplayHandle();
  view.Draw(handle);
  QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(int(std::lround(view.hzToX(900))), 40));
  loop.run(15.0);
  QVERIFY2(probe.rxText.contains(QStringLiteral("DQ9XKL")), qPrintable(probe.rxText));
}

// The AFC level display takes no clicks; a view that has drawn nothing yet has no one to tune;
// the middle button does nothing.
void XMMVViewTest::clicksThatDoNothing() {
  FakeDisplaySource source;
  XMMVView afc;
  afc.resize(29, 11);
  afc.DrawAfcLevel(source.handle, 0);
  QSignalSpy afcClicked(&afc, &XMMVView::OnClickFreq);
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) QTest::mouseClick(&afc, b, {}, QPoint(10, 5));
  QCOMPARE(afcClicked.size(), 0);
  QVERIFY(source.tuned.empty());

  XMMVView fresh;
  fresh.resize(kViewWidth, kViewHeight);
  QTest::mouseClick(&fresh, Qt::RightButton, {}, QPoint(100, 40));
  QVERIFY(source.tuned.empty());

  Fixture f;
  f.draw();
  QSignalSpy clicked(&f.view, &XMMVView::OnClickFreq);
  QTest::mouseClick(&f.view, Qt::MiddleButton, {}, QPoint(100, 40));
  QCOMPARE(clicked.size(), 0);
  QVERIFY(f.source.tuned.empty());
  QTest::mouseClick(&f.view, Qt::RightButton, {}, QPoint(100, 40));
  QCOMPARE(clicked.size(), 0);
  QCOMPARE(f.source.tuned.size(), std::size_t(1));
  QCOMPARE(f.source.tuned[0], f.view.xToHz(100));
}

void XMMVViewTest::notchSetByAClickRemovesTheCarrierUnderThePixel_data() {
  QTest::addColumn<int>("scale");
  QTest::addColumn<double>("near");  // the carrier is somewhere in the pixel of this frequency
  QTest::newRow("whole band, 523 Hz") << 3000 << 523.0;
  QTest::newRow("whole band, 1000 Hz") << 3000 << 1000.0;
  QTest::newRow("whole band, 1777 Hz") << 3000 << 1777.0;
  QTest::newRow("whole band, 2811 Hz") << 3000 << 2811.0;
  QTest::newRow("zoomed, 1412 Hz") << 1000 << 1412.0;
}

// A steady carrier anywhere within the pixel that shows it: a click there and the notch the
// window then sets at the clicked frequency (AddNotch, whole hertz) take it down by 30 dB or
// more in what the receiver hears, and leave it where it was once deleted.
void XMMVViewTest::notchSetByAClickRemovesTheCarrierUnderThePixel() {
  QFETCH(int, scale);
  QFETCH(double, near);
  ModemOptions o;
  o.synchronous = true;
  KeylineModem modem(o);
  ModemProbe probe(&modem);
  SyncLoop loop(&modem, &probe);
  loop.loopback = false;
  modem.setRunning(true);
  modem.setRxCarrier(0, 1500);  // the zoomed window's centre
  loop.run(0.1);
  XMMVView view;
  view.resize(kViewWidth, kViewHeight);
  view.setViewScale(scale);
  std::int32_t handle = modem.DisplayHandle();
  view.Draw(handle);
  connect(&view, &XMMVView::OnClickFreq, &modem, [&](std::int16_t hz) { modem.AddNotch(hz); });
  DisplaySnapshot s;
  auto levelAt = [&](double hz) {
    modem.snapshot(s);
    const auto bin = std::size_t(std::lround(hz / s.binHz));
    float peak = -1000.0f;
    for (std::size_t b = bin - 3; b <= bin + 3; ++b) peak = std::max(peak, s.spectrumDb.at(b));
    return peak;
  };
  const int x = int(std::lround(view.hzToX(near)));
  const double pixelHz = view.xToHz(x + 1) - view.xToHz(x);
  for (double within : {-0.49, -0.3, 0.0, 0.2, 0.49}) {
    const double carrier = view.xToHz(x) + within * pixelHz;
    QCOMPARE(int(std::lround(view.hzToX(carrier))), x);  // shown in that pixel
    loop.extra = [carrier](long long i) {
      return 0.3f * float(std::sin(2.0 * M_PI * carrier * double(i) / KeylineModem::sampleRateHz()));
    };
    loop.run(1.0);
    const float before = levelAt(carrier);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(x, 40));
    QCOMPARE(modem.NotchCount(), 1);
    loop.run(1.5);
    const float after = levelAt(carrier);
    const double notchHz = s.notchesHz.at(0);
    QVERIFY2(before - after >= 30.0f, qPrintable(QStringLiteral("carrier %1 Hz, notch %2 Hz: %3 -> %4 dB")
                                                     .arg(carrier)
                                                     .arg(notchHz)
                                                     .arg(before)
                                                     .arg(after)));
    modem.DeleteNotch(-1);
    loop.run(1.0);
    QVERIFY(std::abs(levelAt(carrier) - before) < 1.0f);
  }
}

void XMMVViewTest::filterLinesFollowTheBandPassFilter_data() {
  QTest::addColumn<QString>("mode");
  QTest::addColumn<double>("baud");
  QTest::addColumn<int>("bpf");
  QTest::addColumn<int>("scale");
  for (int bpf = 0; bpf < 4; ++bpf) {
    QTest::addRow("BPSK 31.25 BPF%d", bpf + 1) << "BPSK" << 31.25 << bpf << 3000;
    QTest::addRow("BPSK 31.25 BPF%d zoomed", bpf + 1) << "BPSK" << 31.25 << bpf << 1000;
    QTest::addRow("RTTY 45.45 BPF%d", bpf + 1) << "RTTY" << 45.45 << bpf << 3000;
  }
  QTest::newRow("QPSK 125 BPF2") << "QPSK" << 125.0 << 1 << 3000;
  QTest::newRow("RTTY 75 BPF4 zoomed") << "RTTY" << 75.0 << 3 << 1000;
}

// The two lines about the receive carrier stand where the band-pass filter in force (a real
// modem's, run block by block) lets through half the signal; in RTTY they hold both tones.
void XMMVViewTest::filterLinesFollowTheBandPassFilter() {
  QFETCH(QString, mode);
  QFETCH(double, baud);
  QFETCH(int, bpf);
  QFETCH(int, scale);
  ModemOptions o;
  o.synchronous = true;
  KeylineModem modem(o);
  ModemProbe probe(&modem);
  SyncLoop loop(&modem, &probe);
  loop.loopback = false;
  modem.setRunning(true);
  modem.setMode(0, mode);
  modem.setSpeed(0, baud);
  modem.setRxCarrier(0, 1500);
  modem.setBpfIndex(bpf);
  loop.run(0.3);
  XMMVView view;
  view.resize(kViewWidth, kViewHeight);
  view.setViewScale(scale);
  std::int32_t handle = modem.DisplayHandle();
  view.Draw(handle);
  QCOMPARE(view.snapshotForTest().rxCarrierHz, 1500.0);
  const dsp::Mode m = mode == "RTTY" ? dsp::Mode::Rtty : mode == "QPSK" ? dsp::Mode::Qpsk : dsp::Mode::Bpsk;
  const double widthHz = dsp::RxPlan::make(KeylineModem::sampleRateHz(), baud, bpf, m).bpfWidthHz;
  QVERIFY(widthHz > 0);
  const QImage image = view.grab().toImage();
  auto yellow = [&](int x) {
    const QColor c = image.pixelColor(x, 30);
    return c.red() > 120 && c.green() > 100 && c.blue() < 70;
  };
  const double rx = view.hzToX(1500);
  QList<int> lines;
  for (int x = 0; x < kViewWidth; ++x)
    if (yellow(x)) lines << x;
  QCOMPARE(lines.size(), 2);
  const double left = view.hzToX(1500 - widthHz / 2), right = view.hzToX(1500 + widthHz / 2);
  QVERIFY2(std::abs(lines[0] - left) <= 1.0 && std::abs(lines[1] - right) <= 1.0,
           qPrintable(QStringLiteral("lines at %1 and %2, filter %3 Hz wide: %4 .. %5")
                          .arg(lines[0])
                          .arg(lines[1])
                          .arg(widthHz)
                          .arg(left)
                          .arg(right)));
  QVERIFY(lines[0] < rx && lines[1] > rx);
  if (mode == "RTTY") {  // mark and space, 170 Hz apart about the carrier, inside
    QVERIFY(lines[0] < view.hzToX(1500 - 85) && lines[1] > view.hzToX(1500 + 85));
  }
}

void XMMVViewTest::modemDisplaysHaveNoFrequencyAxis_data() {
  QTest::addColumn<int>("viewSelect");
  QTest::newRow("SYN") << 1;
  QTest::newRow("WAV") << 2;
}

// The phase scope and the waveform show no frequency: no Hz axis under them, no carrier, notch
// or click mark, and a click there means no frequency (no menu, no tuning).
void XMMVViewTest::modemDisplaysHaveNoFrequencyAxis() {
  QFETCH(int, viewSelect);
  Fixture f;
  f.source.data.notchesHz = {1000.0, 2200.0};
  f.source.data.viewSelect = viewSelect;
  for (int i = 0; i < 32; ++i) f.source.data.symbols.push_back(std::complex<float>(i % 3 ? 1.0f : -1.0f, 0.0f));
  for (int i = 0; i < 2000; ++i) f.source.data.waveform.push_back(0.01f * float(std::sin(i * 0.3)));
  f.view.setViewType(2);
  f.view.setMarkFreq(1200);
  f.frame();
  const QImage image = f.grab();
  const int axisTop = kViewHeight - XMMVView::kAxisHeight;
  int axisPixels = 0, marks = 0;
  for (int y = 0; y < kViewHeight; ++y)
    for (int x = 0; x < kViewWidth; ++x) {
      const QColor c = image.pixelColor(x, y);
      if (y >= axisTop && c == QColor(28, 32, 38)) ++axisPixels;  // the axis's own background
      const bool yellowOrRed = c.red() > 200 && c.blue() < 90;    // carriers, notches
      if (yellowOrRed || isWhite(c.rgb())) ++marks;
    }
  QCOMPARE(axisPixels, 0);
  QCOMPARE(marks, 0);
  // The picture takes the whole height: the scope's circle and the waveform reach below where
  // the axis would be.
  int lowPicture = 0;
  for (int x = 0; x < kViewWidth; ++x)
    lowPicture += image.pixelColor(x, kViewHeight - 6) != image.pixelColor(0, kViewHeight - 6) ? 1 : 0;
  QVERIFY(lowPicture > 0);

  QSignalSpy clicked(&f.view, &XMMVView::OnClickFreq);
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) QTest::mouseClick(&f.view, b, {}, QPoint(100, 40));
  QCOMPARE(clicked.size(), 0);
  QVERIFY(f.source.tuned.empty());
  // Back to the spectrum, the axis and the marks are there again.
  f.view.setViewType(0);
  const QImage spectrum = f.grab();
  QCOMPARE(spectrum.pixelColor(kViewWidth / 2, kViewHeight - 2), QColor(28, 32, 38));
}

QTEST_MAIN(XMMVViewTest)
#include "xmmv_view_test.moc"
