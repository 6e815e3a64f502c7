// Closing the station while the spectrum view's menu waits for a choice: the window, wired as the
// program wires it, closes without deleting itself under the menu's feet, and "Stop" goes out once.
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <csignal>

#include "link/ptt_link.h"
#include "shell/main_window.h"
#include "shell/signal_bridge.h"
#include "support/recording_modem.h"
#include "support/sdr_peer.h"
#include "support/wire_bytes.h"

class PopupCloseTest : public QObject {
  Q_OBJECT

 private slots:
  void closeWithTheMenuOpen_data();
  void closeWithTheMenuOpen();
};

void PopupCloseTest::closeWithTheMenuOpen_data() {
  QTest::addColumn<int>("signalNumber");  // 0: the window's own close, as its close button does
  QTest::newRow("close button") << 0;
  QTest::newRow("SIGTERM") << int(SIGTERM);
  QTest::newRow("SIGINT (Ctrl-C)") << int(SIGINT);
}

void PopupCloseTest::closeWithTheMenuOpen() {
  QFETCH(int, signalNumber);
  SdrPeer sdr(PttLink::kFirstSdrPort, true);
  if (!sdr.bound) QSKIP("port 8062 is in use on this machine");
  // The signal's own action, whatever this test inherited, until the bridge takes it.
  struct sigaction dfl {
  }, before{};
  dfl.sa_handler = SIG_DFL;
  if (signalNumber != 0) ::sigaction(signalNumber, &dfl, &before);

  auto* modem = new RecordingModem;
  QPointer<MainWindow> window = new MainWindow(modem, new PttLink());
  window->setAttribute(Qt::WA_DeleteOnClose);
  bool clickReturned = false;
  bool deletedInsideTheMenu = false;
  connect(window, &QObject::destroyed, this, [&] { deletedInsideTheMenu = !clickReturned; });
  {
    SignalBridge bridge;
    bridge.guard(window);
    window->Form_Load();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kStart), 5000);
    emit modem->OnTxState(1);  // transmitting
    QTRY_VERIFY_WITH_TIMEOUT(sdr.heard.contains(wire::kPttTrue), 2000);

    // Once the menu is open (the click is inside its loop by then), the close comes.
    bool menuWasOpen = false;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      closer.stop();
      menuWasOpen = true;
      if (signalNumber == 0) window->close();
      else ::raise(signalNumber);
    });
    closer.start(20);
    QTimer giveUp;  // a fault must not leave the test waiting in the menu
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, this, [] {
      if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    giveUp.start(5000);
    const QPoint at(window->XMMVView_->width() / 2, window->XMMVView_->height() / 2);
    QTest::mouseClick(window->XMMVView_, Qt::LeftButton, {}, at);  // opens the menu and waits in it
    clickReturned = true;
    QVERIFY(menuWasOpen);
    QVERIFY(!deletedInsideTheMenu);
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 2000);  // deleted after all, once the menu was gone
  }
  if (signalNumber != 0) ::sigaction(signalNumber, &before, nullptr);

  const QList<QByteArray> heard = sdr.receive(300);
  QCOMPARE(heard.count(wire::kStop), 1);
  QCOMPARE(heard.last(), wire::kStop);
}

QTEST_MAIN(PopupCloseTest)
#include "popup_close_test.moc"
