// Tests of the level meter: the bar's height, the overload mark and its hold, the falling peak.
#include <QImage>
#include <QTest>
#include <limits>

#include "modem/controls/xmmv_lvl.h"
#include "modem/controls/fake_display_source.h"

namespace {
constexpr int kWidth = 13;  // the window's meter, 195 x 1455 twips
constexpr int kHeight = 97;

// A segment row (segments are 2 px with 1-px gaps from the bottom) near y.
int segmentRowNear(int y) {
  for (int d = 0; d < 3; ++d)
    if ((kHeight - 2 - (y + d)) % 3 == 0) return y + d;
  return y;
}
bool litGreen(QRgb c) { return qGreen(c) > 150 && qRed(c) < 120; }
bool litRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 100; }
bool dark(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c) < 200; }
}  // namespace

// The control under test with its source.
struct Fixture {
  FakeDisplaySource source;
  XMMVLvl meter;
  Fixture() {
    meter.resize(kWidth, kHeight);
    source.data.overloadDb = -1.0f;
  }
  int yOf(float db) const { return meter.levelY(db); }
  void level(float db) {
    source.data.levelDb = db;
    meter.DrawLevel(source.handle, 0);
  }
  QImage grab() { return meter.grab().toImage(); }
};

class XMMVLvlTest : public QObject {
  Q_OBJECT

 private slots:
  void barFollowsLevel_data();
  void barFollowsLevel();
  void overloadLightsAndHolds();
  void peakFallsBackSlowly();
  void levelThatIsNotANumberShowsSilence();
};

void XMMVLvlTest::barFollowsLevel_data() {
  QTest::addColumn<float>("levelDb");
  QTest::newRow("-60") << -60.0f;
  QTest::newRow("-30") << -30.0f;
  QTest::newRow("-20") << -20.0f;
}

void XMMVLvlTest::barFollowsLevel() {
  QFETCH(float, levelDb);
  Fixture f;
  f.level(levelDb);
  QCOMPARE(f.meter.levelDb(), levelDb);
  const QImage image = f.grab();
  const int x = kWidth / 2;
  const int below = segmentRowNear(f.yOf(levelDb) + 4);
  const int above = segmentRowNear(f.yOf(levelDb) - 6);
  QVERIFY2(litGreen(image.pixel(x, below)), qPrintable(QString::number(below)));
  QVERIFY2(litGreen(image.pixel(x, segmentRowNear(kHeight - 4))), "bottom lit");
  QVERIFY(f.yOf(-80.0f) >= kHeight - 1 && f.yOf(0.0f) > XMMVLvl::kLampHeight);
  QVERIFY(f.yOf(-20.0f) < f.yOf(-30.0f));
  QVERIFY2(!litGreen(image.pixel(x, above)), qPrintable(QString::number(above)));
  QVERIFY(!f.meter.overloadShown());
  // The overload mark crosses the meter whatever the level.
  const int mark = f.yOf(-1.0f);
  QVERIFY(litRed(image.pixel(0, mark - 1)) || litRed(image.pixel(0, mark)));
  QVERIFY(litRed(image.pixel(kWidth - 1, mark - 1)) || litRed(image.pixel(kWidth - 1, mark)));
}

void XMMVLvlTest::overloadLightsAndHolds() {
  Fixture f;
  const int topSegment = XMMVLvl::kLampHeight / 2;  // the overload lamp
  const int x = kWidth / 2;
  f.level(-20.0f);
  QVERIFY(dark(f.grab().pixel(x, topSegment)));
  f.level(-0.5f);  // at the mark: overloaded
  QVERIFY(f.meter.overloadShown());
  QVERIFY(litRed(f.grab().pixel(x, topSegment)));
  // The zone above the mark stays lit for a while after the level drops, then goes dark.
  for (int i = 0; i < XMMVLvl::kOverloadHoldFrames - 1; ++i) f.level(-30.0f);
  QVERIFY(f.meter.overloadShown());
  QVERIFY(litRed(f.grab().pixel(x, topSegment)));
  f.level(-30.0f);
  QVERIFY(!f.meter.overloadShown());
  QVERIFY(dark(f.grab().pixel(x, topSegment)));
  // The level below the mark is never drawn red.
  QVERIFY(litGreen(f.grab().pixel(x, segmentRowNear(f.yOf(-30.0f) + 4))));
}

void XMMVLvlTest::peakFallsBackSlowly() {
  Fixture f;
  f.level(-10.0f);
  for (int i = 0; i < 10; ++i) f.level(-50.0f);
  QVERIFY(std::abs(f.meter.peakDb() - (-10.0f - 10 * XMMVLvl::kPeakFallDb)) < 1e-4f);
  const QImage image = f.grab();
  const int peakRow = f.yOf(f.meter.peakDb());
  QVERIFY(qBlue(image.pixel(kWidth / 2, peakRow)) > 200);  // the white peak line
  for (int i = 0; i < 100; ++i) f.level(-50.0f);
  QCOMPARE(f.meter.peakDb(), -50.0f);
}

void XMMVLvlTest::levelThatIsNotANumberShowsSilence() {
  Fixture f;
  f.source.data.overloadDb = std::numeric_limits<float>::quiet_NaN();
  f.level(std::numeric_limits<float>::quiet_NaN());
  QVERIFY(f.meter.levelDb() < XMMVLvl::kFloorDb);
  QVERIFY(!f.meter.overloadShown());
  QCOMPARE(f.meter.overloadDb(), XMMVLvl::kTopDb);
  const QImage image = f.grab();
  QVERIFY(dark(image.pixel(kWidth / 2, segmentRowNear(kHeight - 4))));
  f.level(-std::numeric_limits<float>::infinity());
  QVERIFY(f.meter.levelDb() < XMMVLvl::kFloorDb);
}

QTEST_MAIN(XMMVLvlTest)
#include "xmmv_lvl_test.moc"
