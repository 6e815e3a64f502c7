// Tests of the panel button: its look follows Value and the pointer, and clicks act by kind.
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include "modem/controls/xmmv_btn.h"

namespace {
// Mean colour of the button's face away from its caption and edges.
QColor faceColour(const QImage& image) {
  // Samples columns 3 to 7 and leaves out three rows at top and bottom; a 69 x 21 image gives 5 x
  // 15 = 75 pixels. The image must be more than 6 pixels high, or n stays 0 and the division
  // fails.
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = 3; y < image.height() - 3; ++y)
    for (int x = 3; x < 8; ++x, ++n) {
      r += qRed(image.pixel(x, y));
      g += qGreen(image.pixel(x, y));
      b += qBlue(image.pixel(x, y));
    }
  return QColor(int(r / n), int(g / n), int(b / n));
}
bool looksPressed(const QImage& image) {
  // A pressed face is told by its blue tint: a neutral grey gives a difference near 0, well under
  // the 40 needed.
  const QColor c = faceColour(image);
  return c.blue() - c.red() > 40;
}
}  // namespace

class XMMVBtnTest : public QObject {
  Q_OBJECT

 private slots:
  void valueShowsPressed_data();
  void valueShowsPressed();
  void captionAndBoldAreDrawn();
  void latchingFlipsBeforeClick();
  void pushHeldDownLooksPressed();
};

void XMMVBtnTest::valueShowsPressed_data() {
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<double>("scale");
  QTest::newRow("TX size") << 69 << 21 << 1.0;
  QTest::newRow("view button size") << 29 << 17 << 1.0;
  QTest::newRow("view button, double density") << 29 << 17 << 2.0;
}

void XMMVBtnTest::valueShowsPressed() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(double, scale);
  XMMVBtn b(XMMVBtn::Kind::Latching);
  b.setCaption(QStringLiteral("FFT"));
  b.resize(width, height);
  // Draws at the row's pixel density, then shrinks to logical size so that faceColour's fixed
  // offsets fit: 29 x 17 at 2.0 is painted as 58 x 34 and scaled back. The transparent fill gives
  // each image the same defined background, which the exact comparisons rely on.
  auto render = [&] {
    QImage image(QSize(width, height) * scale, QImage::Format_ARGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    b.render(&image);
    return image.scaled(width, height);  // back to logical pixels for the colour checks
  };
  const QImage released = render();
  b.setValue(1);
  const QImage pressed = render();
  QVERIFY(pressed != released);
  QVERIFY(!looksPressed(released));
  QVERIFY(looksPressed(pressed));
  // Any non-zero value is pressed; 0 releases it again.
  b.setValue(-1);
  QVERIFY(looksPressed(render()));
  b.setValue(0);
  QCOMPARE(render(), released);
}

void XMMVBtnTest::captionAndBoldAreDrawn() {
  XMMVBtn b(XMMVBtn::Kind::Push);
  b.resize(69, 21);
  const QImage blank = b.grab().toImage();
  b.setCaption(QStringLiteral("TXOFF"));
  const QImage regular = b.grab().toImage();
  b.setBold(true);
  QVERIFY(b.font().bold());
  const QImage bold = b.grab().toImage();
  QVERIFY(regular != blank);
  QVERIFY(bold != regular);
  // Bold strokes darken more pixels.
  auto darkPixels = [](const QImage& image) {
    // Four columns at each side are left out so that dark edges there don't count as strokes.
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 4; x < image.width() - 4; ++x) n += qGray(image.pixel(x, y)) < 100 ? 1 : 0;
    return n;
  };
  QVERIFY2(darkPixels(bold) > darkPixels(regular),
           qPrintable(QStringLiteral("%1 %2").arg(darkPixels(bold)).arg(darkPixels(regular))));
}

void XMMVBtnTest::latchingFlipsBeforeClick() {
  XMMVBtn b(XMMVBtn::Kind::Latching);
  b.resize(69, 21);
  // Starts at a value neither click should give, so a Click that never came fails the first
  // comparison.
  int valueAtClick = -1;
  // Value is read while the signal is being delivered, so a flip made only after Click would be
  // caught.
  connect(&b, &XMMVBtn::Click, &b, [&] { valueAtClick = b.Value(); });
  QSignalSpy alt(&b, &XMMVBtn::AltClick);
  QTest::mouseClick(&b, Qt::LeftButton);
  QCOMPARE(valueAtClick, 1);
  QVERIFY(looksPressed(b.grab().toImage()));
  QTest::mouseClick(&b, Qt::LeftButton);
  QCOMPARE(valueAtClick, 0);
  QVERIFY(!looksPressed(b.grab().toImage()));
  // The right button must raise AltClick once without flipping the value the second left click
  // left at 0.
  QTest::mouseClick(&b, Qt::RightButton);
  QCOMPARE(alt.size(), 1);
  QCOMPARE(b.Value(), 0);
}

void XMMVBtnTest::pushHeldDownLooksPressed() {
  XMMVBtn b(XMMVBtn::Kind::Push);
  b.resize(69, 21);
  QSignalSpy click(&b, &XMMVBtn::Click);
  // Press and release are sent separately so the held state can be checked in between; both land
  // on the same point inside the button, as a click needs.
  QTest::mousePress(&b, Qt::LeftButton, {}, QPoint(30, 10));
  QVERIFY(b.isDown());
  QVERIFY(looksPressed(b.grab().toImage()));
  QCOMPARE(click.size(), 0);
  QTest::mouseRelease(&b, Qt::LeftButton, {}, QPoint(30, 10));
  QCOMPARE(click.size(), 1);
  QCOMPARE(b.Value(), 0);
  QVERIFY(!looksPressed(b.grab().toImage()));
}

QTEST_MAIN(XMMVBtnTest)
#include "xmmv_btn_test.moc"
