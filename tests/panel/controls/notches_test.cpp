// Clicking the spectrum view: deleting a notch, the popup menu and its three commands.
#include <QCursor>
#include <QDir>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "modem/modem_probe.h"
#include "panel_test_util.h"

namespace {

struct MenuSeen {
  bool opened = false;
  QPoint at;
  int markFreq = -1;
  qint16 popupFreq = 0;
  bool setNotchEnabled = false;
  bool delAllEnabled = false;
  bool txCarrierEnabled = false;
  QStringList callsAtOpening;
};

/// Notes what the open menu looks like, then sends `keys` to it one after another.
PopupDriver::Action lookThenPress(MainWindow& w, RecordingModem* modem, MenuSeen& seen, QList<int> keys) {
  return [&w, modem, &seen, keys](QMenu* menu) {
    seen.opened = menu == w.mnuPopup;
    seen.at = menu->pos();
    seen.markFreq = w.XMMVView_->MarkFreq();
    seen.popupFreq = w.popup_freq;
    seen.setNotchEnabled = w.mnuSetNotch->isEnabled();
    seen.delAllEnabled = w.mnuDelAllNotches->isEnabled();
    seen.txCarrierEnabled = w.mnuTxCarrier->isEnabled();
    seen.callsAtOpening = modem->calls;
    for (int key : keys) {
      if (!menu->isVisible()) break;
      if (key >= 'a' && key <= 'z') QTest::keyClick(menu, char(key));
      else QTest::keyClick(menu, Qt::Key(key));
    }
  };
}

/// A band with a few notches, so that clicks can hit one or miss them all.
struct NotchPanel : PanelWindow<> {
  FixedDisplay display;
  NotchPanel() {
    display.data.notchesHz = {800.0, 1200.0, 2000.0};
    window->view_handle = display.handle;
    emit modem->OnRefreshView(0, 0, 0);  // the view takes the notches
    modem->calls.clear();
  }
  /// The pixel of the view at `hz`, halfway down.
  QPoint viewPoint(double hz) const {
    return QPoint(int(std::lround(window->XMMVView_->hzToX(hz))), window->XMMVView_->height() / 2);
  }
  /// A click on the view with the pointer really there (the menu opens at the pointer).
  void clickView(QPoint at) {
    QCursor::setPos(window->XMMVView_->mapToGlobal(at));
    QTest::mouseClick(window->XMMVView_, Qt::LeftButton, {}, at);
  }
};

}  // namespace

class NotchesTest : public QObject {
  Q_OBJECT

 private slots:
  void clickOnANotchDeletesIt_data();
  void clickOnANotchDeletesIt();
  void clickAwayFromNotchesOpensTheMenu_data();
  void clickAwayFromNotchesOpensTheMenu();
  void deleteAllFollowsNotchCountAtEachOpening();
  void txCarrierFromTheMenuLeavesCBTXToTheModem();
  void windowDeletedWhileTheMenuIsOpen_data();
  void windowDeletedWhileTheMenuIsOpen();
  void rightClickOpensNoMenu_data();
  void rightClickOpensNoMenu();
  void popupMenuScreenshot();
  void notchOnEitherColumnOfACarrierRemovesIt_data();
  void notchOnEitherColumnOfACarrierRemovesIt();
};

void NotchesTest::clickOnANotchDeletesIt_data() {
  QTest::addColumn<double>("notchHz");
  QTest::addColumn<QString>("expected");
  QTest::newRow("first") << 800.0 << "DeleteNotch(0)";
  QTest::newRow("second, NotchHit 2") << 1200.0 << "DeleteNotch(1)";
  QTest::newRow("third") << 2000.0 << "DeleteNotch(2)";
}

void NotchesTest::clickOnANotchDeletesIt() {
  QFETCH(double, notchHz);
  QFETCH(QString, expected);
  NotchPanel p;
  p.w().popup_freq = 77;
  bool menuShown = false;
  PopupDriver driver(
      [&](QMenu* menu) {
        menuShown = true;
        menu->close();
      },
      300);
  p.clickView(p.viewPoint(notchHz) + QPoint(1, 0));  // a pixel off still hits
  QCOMPARE(p.modem->calls, QStringList{expected});
  QTest::qWait(30);  // time for the driver to see a menu, had one opened
  QVERIFY(!menuShown);
  QCOMPARE(p.w().popup_freq, qint16(77));
  QCOMPARE(p.w().XMMVView_->MarkFreq(), 0);
}

void NotchesTest::rightClickOpensNoMenu_data() {
  QTest::addColumn<double>("hz");
  QTest::newRow("away from the notches") << 1000.0;
  QTest::newRow("on a notch") << 1200.0;
}

// The right click is the view's own (it tunes the receiver through its display source): the
// panel hears no click, deletes no notch, and no menu opens, neither ours nor a context menu.
void NotchesTest::rightClickOpensNoMenu() {
  QFETCH(double, hz);
  NotchPanel p;
  p.w().popup_freq = 77;
  QSignalSpy clicked(p.w().XMMVView_, &XMMVView::OnClickFreq);
  bool menuShown = false;
  PopupDriver driver(
      [&](QMenu* menu) {
        menuShown = true;
        menu->close();
      },
      300);
  const QPoint at = p.viewPoint(hz);
  QCursor::setPos(p.w().XMMVView_->mapToGlobal(at));
  QTest::mouseClick(p.w().XMMVView_, Qt::RightButton, {}, at);
  QTest::qWait(60);  // time for the driver to see a menu, had one opened
  QVERIFY(!menuShown);
  QCOMPARE(clicked.size(), 0);
  QCOMPARE(p.modem->calls, QStringList{});
  QCOMPARE(p.w().popup_freq, qint16(77));
  QCOMPARE(p.w().XMMVView_->MarkFreq(), 0);
}

void NotchesTest::clickAwayFromNotchesOpensTheMenu_data() {
  QTest::addColumn<int>("notchCount");
  QTest::addColumn<QList<int>>("keys");
  QTest::addColumn<QString>("command");  // with %1 for the clicked frequency; empty for none
  QTest::newRow("S: set notch") << 0 << QList<int>{'s'} << "AddNotch(%1)";
  QTest::newRow("D: delete all") << 3 << QList<int>{'d'} << "DeleteNotch(-1)";
  QTest::newRow("T: TX carrier") << 0 << QList<int>{'t'} << "TxCarrier=%1";
  QTest::newRow("Escape dismisses") << 3 << QList<int>{Qt::Key_Escape} << "";
  QTest::newRow("arrows and Return") << 0 << QList<int>{Qt::Key_Down, Qt::Key_Return} << "AddNotch(%1)";
}

void NotchesTest::clickAwayFromNotchesOpensTheMenu() {
  QFETCH(int, notchCount);
  QFETCH(QList<int>, keys);
  QFETCH(QString, command);
  NotchPanel p;
  MainWindow& w = p.w();
  p.modem->notchCount = notchCount;
  QSignalSpy clicked(w.XMMVView_, &XMMVView::OnClickFreq);
  MenuSeen seen;
  PopupDriver driver(lookThenPress(w, p.modem, seen, keys));
  const QPoint at = p.viewPoint(1000);
  p.clickView(at);  // returns only once the menu has closed

  QVERIFY(driver.acted());
  QVERIFY(!driver.leftOpen());
  QCOMPARE(clicked.size(), 1);
  const qint16 hz = clicked.first().first().value<std::int16_t>();
  QVERIFY(std::abs(hz - 1000) <= 8);  // one pixel is about 8 Hz wide
  QVERIFY(seen.opened);
  QCOMPARE(seen.at, w.XMMVView_->mapToGlobal(at));  // at the pointer
  QCOMPARE(seen.markFreq, int(hz));
  QCOMPARE(seen.popupFreq, hz);
  QCOMPARE(seen.callsAtOpening, QStringList{"NotchCount"});
  QVERIFY(seen.setNotchEnabled);
  QCOMPARE(seen.delAllEnabled, notchCount != 0);
  QVERIFY(seen.txCarrierEnabled);

  QStringList expected{"NotchCount"};
  if (!command.isEmpty()) expected << (command.contains("%1") ? command.arg(hz) : command);
  QCOMPARE(p.modem->calls, expected);
  QCOMPARE(w.XMMVView_->MarkFreq(), 0);
  QCOMPARE(w.popup_freq, hz);  // kept, also when the menu was dismissed
}

void NotchesTest::deleteAllFollowsNotchCountAtEachOpening() {
  NotchPanel p;
  MainWindow& w = p.w();
  // NotchCount is read as a 16-bit number at each opening (a wild count is held at the top of the
  // range, not wrapped to 0); the menu remembers nothing from the last time.
  const std::pair<int, bool> openings[] = {{0, false}, {1, true}, {0, false}, {65536, true}, {2, true}};
  for (const auto& o : openings) {
    p.modem->notchCount = o.first;
    p.modem->calls.clear();
    MenuSeen seen;
    // With the entry disabled its key does nothing and the menu stays open; Escape closes it.
    PopupDriver driver(lookThenPress(w, p.modem, seen, {o.second ? int(Qt::Key_Escape) : 'd', Qt::Key_Escape}));
    emit w.XMMVView_->OnClickFreq(1500);
    QVERIFY(driver.acted());
    QVERIFY(!driver.leftOpen());
    QCOMPARE(seen.delAllEnabled, o.second);
    QCOMPARE(w.mnuDelAllNotches->isEnabled(), o.second);
    QCOMPARE(p.modem->calls, QStringList{"NotchCount"});
  }
}

void NotchesTest::txCarrierFromTheMenuLeavesCBTXToTheModem() {
  NotchPanel p;
  MainWindow& w = p.w();
  emit p.modem->OnTxCarrierChange(1200);
  p.modem->calls.clear();
  MenuSeen seen;
  PopupDriver driver(lookThenPress(w, p.modem, seen, {'t'}));
  emit w.XMMVView_->OnClickFreq(1500);  // as the view raises it for a click at 1500 Hz
  QVERIFY(driver.acted());
  QCOMPARE(seen.popupFreq, qint16(1500));
  QCOMPARE(seen.markFreq, 1500);
  // A number, not the text form CBTX uses.
  QCOMPARE(p.modem->calls, (QStringList{"NotchCount", "TxCarrier=1500"}));
  QCOMPARE(w.CBTX->currentText(), QStringLiteral("1200"));
  emit p.modem->OnTxCarrierChange(1500);
  QCOMPARE(w.CBTX->currentText(), QStringLiteral("1500"));
}

void NotchesTest::windowDeletedWhileTheMenuIsOpen_data() {
  QTest::addColumn<bool>("byClose");
  QTest::newRow("closed, deleted on close") << true;
  QTest::newRow("deleteLater") << false;
}

void NotchesTest::windowDeletedWhileTheMenuIsOpen() {
  // The window goes while the menu waits (its close button, the terminal's SIGTERM). It must not
  // be deleted inside the menu's loop: the menu, the view and the panel unit are still running
  // there. The menu closes, and the window is deleted once the click has returned.
  QFETCH(bool, byClose);
  NotchPanel p;
  const QPoint at = p.viewPoint(1500);
  QPointer<MainWindow> window = p.window.release();
  window->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<XMMVView> view = window->XMMVView_;
  bool clickReturned = false;
  bool deletedInside = false;
  connect(window, &QObject::destroyed, this, [&] { deletedInside = !clickReturned; });
  PopupDriver driver([&](QMenu* menu) {
    if (byClose) {
      window->close();
    } else {
      window->deleteLater();
      QTest::keyClick(menu, Qt::Key_Escape);  // and the operator dismisses the menu
    }
  });
  QCursor::setPos(view->mapToGlobal(at));
  QTest::mouseClick(view, Qt::LeftButton, {}, at);
  clickReturned = true;
  QVERIFY(driver.acted());
  QVERIFY(!driver.leftOpen());  // a close takes the menu with it
  QVERIFY(!deletedInside);
  QTRY_VERIFY(window.isNull());
  QVERIFY(view.isNull());
}

void NotchesTest::popupMenuScreenshot() {
  NotchPanel p;
  MainWindow& w = p.w();
  // A band an operator might see: noise, a strong and a weak PSK signal, one notched carrier.
  DisplaySnapshot& d = p.display.data;
  d.binHz = 8000.0 / 2048;
  d.spectrumDb.resize(1024);
  d.rxCarrierHz = 1500;
  d.txCarrierHz = 1500;
  d.notchesHz = {2000.0};
  d.levelDb = -18;
  d.afcErrorHz = 3;
  d.afcLocked = true;
  std::uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1u << 24);
  };
  auto hump = [](double f, double centre, double width, double db) {
    const double x = (f - centre) / width;
    return db * std::exp(-x * x);
  };
  w.CBMode->addItems({"BPSK", "QPSK", "RTTY"});
  emit p.modem->OnModeChange(0, 0, "BPSK");
  emit p.modem->OnSpeedChange(0, 31.25);
  emit p.modem->OnRxCarrierChange(0, 1500);
  emit p.modem->OnTxCarrierChange(1500);
  emit p.modem->OnTimingReport(0, 1234, 1);
  p.modem->signalNoise = 17.4;
  p.modem->notchCount = 1;                         // the one at 2000 Hz
  QTest::mouseClick(w.BtnFFT[1], Qt::LeftButton);  // the waterfall
  for (int frame = 1; frame <= 120; ++frame) {
    for (std::size_t i = 0; i < d.spectrumDb.size(); ++i) {
      const double f = double(i) * d.binHz;
      const double shape = 300 < f && f < 2800 ? 8.0 : 0.0;  // the radio's audio pass band
      double db = -95 + shape + 6 * noise();
      db += hump(f, 1500, 20, 45) + hump(f, 1040, 18, 25 + 5 * std::sin(frame / 7.0));
      if (std::abs(f - 2000) < 15) db -= 10;
      d.spectrumDb[i] = float(db);
    }
    d.frameSerial = std::uint64_t(frame);
    emit p.modem->OnRefreshAll(0, 0);
  }
  QCOMPARE(w.Label->text(), QStringLiteral("S/N=17dB"));

  QImage shot;
  QRect menuRect;
  PopupDriver driver([&](QMenu* menu) {
    QTest::qWait(50);  // let the menu paint itself once
    const QPoint origin = w.mapToGlobal(QPoint(0, 0));
    menuRect = QRect(menu->pos() - origin, menu->size());
    const QRect all = QRect(QPoint(0, 0), w.size()).united(menuRect);
    shot = QImage(all.size(), QImage::Format_RGB32);
    shot.fill(Qt::white);
    QPainter painter(&shot);
    painter.drawPixmap(0, 0, w.grab());
    painter.drawPixmap(menuRect.topLeft(), menu->grab());
    painter.end();
    QTest::keyClick(menu, Qt::Key_Escape);
  });
  p.clickView(p.viewPoint(1040));  // on the weak signal, to answer it
  QVERIFY(driver.acted());
  QVERIFY(!shot.isNull());
  // The menu opened over the view, at the click, and lies wholly inside the window.
  const QRect viewRect(w.XMMVView_->mapTo(&w, QPoint(0, 0)), w.XMMVView_->size());
  QVERIFY(viewRect.contains(menuRect.topLeft()));
  QVERIFY(QRect(QPoint(0, 0), w.size()).contains(menuRect));
  QCOMPARE(p.modem->calls.filter("Notch"), QStringList{"NotchCount"});
  const QString dir = qEnvironmentVariable("KEYLINE_SCREENSHOT_DIR", QDir::currentPath());
  const QString file = QDir(dir).filePath(QStringLiteral("popup_menu.png"));
  QVERIFY2(shot.save(file), qPrintable(file));
  qInfo("screenshot: %s", qPrintable(file));
}

void NotchesTest::notchOnEitherColumnOfACarrierRemovesIt_data() {
  QTest::addColumn<int>("column");
  QTest::addColumn<double>("within");  // where in that column the carrier is, in pixels from its centre
  QTest::newRow("x 60, centre") << 60 << 0.0;
  QTest::newRow("x 101, +0.25") << 101 << 0.25;
  QTest::newRow("x 140, +0.45") << 140 << 0.45;
  QTest::newRow("x 181, -0.45") << 181 << -0.45;
  QTest::newRow("x 222, +0.35") << 222 << 0.35;
  QTest::newRow("x 260, -0.2") << 260 << -0.2;
  QTest::newRow("x 303, +0.49") << 303 << 0.49;
  QTest::newRow("x 344, -0.33") << 344 << -0.33;
}

// At the widest span a pixel column is 7.8 Hz wide and a steady carrier is drawn in two of them
// (the trace rises to its peak across the column next to it). A click on either, and "Set notch
// on here", take it down by 30 dB or more in what the receiver hears (a real modem, run block by
// block, the window's own units between).
void NotchesTest::notchOnEitherColumnOfACarrierRemovesIt() {
  QFETCH(int, column);
  QFETCH(double, within);
  ModemOptions o;
  o.synchronous = true;
  auto* modem = new KeylineModem(o);
  ModemProbe probe(modem);
  SyncLoop loop(modem, &probe);
  loop.loopback = false;
  MainWindow w(modem, new PttLink({20, 200}));
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  w.view_handle = modem->DisplayHandle();
  XMMVView* view = w.XMMVView_;
  QCOMPARE(view->ViewScale(), 3000);
  modem->setRunning(true);
  loop.run(0.1);
  const double carrier = view->xToHz(column + within);
  std::uint32_t seed = 12345;
  loop.extra = [carrier, &seed](long long i) {
    seed = seed * 1664525u + 1013904223u;  // a little noise, as a band has
    const float noise = 0.002f * (float(seed >> 8) / float(1 << 24) - 0.5f);
    return noise + 0.3f * float(std::sin(2.0 * M_PI * carrier * double(i) / KeylineModem::sampleRateHz()));
  };
  loop.run(1.0);
  DisplaySnapshot s;
  auto levelAt = [&](double hz) {
    modem->snapshot(s);
    const auto bin = std::size_t(std::lround(hz / s.binHz));
    float peak = -1000.0f;
    for (std::size_t b = bin - 3; b <= bin + 3; ++b) peak = std::max(peak, s.spectrumDb.at(b));
    return peak;
  };
  // The two columns the spectrum shows the carrier in, each with the strongest bin under it as
  // the view draws it: the one it peaks in, and its stronger neighbour.
  modem->snapshot(s);
  auto shown = [&](int x) {
    const auto first = std::size_t(std::ceil(view->xToHz(x - 0.5) / s.binHz));
    const auto last = std::size_t(std::floor(view->xToHz(x + 0.5) / s.binHz));
    float db = -1000.0f;
    for (std::size_t b = first; b <= last; ++b) db = std::max(db, s.spectrumDb.at(b));
    return db;
  };
  int peak = column - 3;
  for (int x = column - 3; x <= column + 3; ++x)
    if (shown(x) > shown(peak)) peak = x;
  QVERIFY(std::abs(peak - column) <= 1);  // at the edge of a column it may peak next door
  const int neighbour = shown(peak - 1) > shown(peak + 1) ? peak - 1 : peak + 1;
  QVERIFY(shown(neighbour) > shown(peak) - 12.0f);  // bright as a carrier too
  const float before = levelAt(carrier);
  for (int x : {peak, neighbour}) {
    PopupDriver driver([](QMenu* menu) { QTest::keyClick(menu, Qt::Key_S); });
    const QPoint at(x, view->height() / 2);
    QCursor::setPos(view->mapToGlobal(at));
    QTest::mouseClick(view, Qt::LeftButton, {}, at);
    QVERIFY(driver.acted());
    QCOMPARE(modem->NotchCount(), 1);
    loop.run(1.5);
    const float after = levelAt(carrier);
    QVERIFY2(before - after >= 30.0f, qPrintable(QStringLiteral("carrier %1 Hz, clicked x=%2 (%3 Hz), notch %4 Hz: "
                                                                "%5 -> %6 dB")
                                                     .arg(carrier)
                                                     .arg(x)
                                                     .arg(view->xToHz(x))
                                                     .arg(s.notchesHz.at(0))
                                                     .arg(before)
                                                     .arg(after)));
    modem->DeleteNotch(-1);
    loop.run(1.0);
    QVERIFY(std::abs(levelAt(carrier) - before) < 1.0f);
  }
}

QTEST_MAIN(NotchesTest)
#include "notches_test.moc"
