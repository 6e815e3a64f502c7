// Start-up and shutdown of the main window against a recording modem and a real UDP peer.
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetricsF>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include "link/ptt_link.h"
#include "shell/fit_label.h"
#include "shell/main_window.h"
#include "support/recording_modem.h"
#include "support/sdr_peer.h"
#include "support/wire_bytes.h"

// Runs a MainWindow against a RecordingModem and checks three things: the modem's call log, the
// state of the widgets, and the datagrams that reach an SdrPeer. Each test builds its own modem
// and window, so no state carries over between tests or data rows. A test sets the modem's answers
// first, then calls Form_Load or a single window method, then compares. Qt Test runs a _data slot
// before the slot it is named after and repeats that slot once per row. The two tests that listen
// on the UDP port skip themselves when it cannot be bound.
class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void startupCallsTheModemInOrder();
  void modeListFollowsModeCount_data();
  void modeListFollowsModeCount();
  void receiveCharsetIsReadBackFromTheWindow();
  void modeNamesShowInFull();
  void viewIndex_data();
  void viewIndex();
  void filterIndexOutOfRangeReleasesAll();
  void startSendsStartToFirstSdr();
  void closingWithCommandPendingSendsOneStop();
};

void StartupTest::startupCallsTheModemInOrder() {
  auto* modem = new RecordingModem;
  modem->modeNames = {"BPSK", "QPSK", "RTTY"};
  modem->bpfIndex = 2;
  MainWindow w(modem, new PttLink({20, 200}));
  // Drops whatever construction recorded, so the list below covers Form_Load alone.
  modem->calls.clear();
  w.Form_Load();
  // The comparison is exact in order and number, so even one extra harmless read fails it.
  // ViewSelect is absent, in line with the FFT row of viewIndex_data, where the index is found
  // without asking the modem.
  const QStringList expected{"DisplayHandle", "TextCharset", "TextCharset",    "ModeCount",   "ModeName(0)",
                             "ModeName(1)",   "ModeName(2)", "RxCharset(0)=0", "BpfIndex",    "BpfIndex",
                             "BpfIndex",      "BpfIndex",    "Net=true",       "Afc(0)=true", "Running=true"};
  QCOMPARE(modem->calls, expected);
  QCOMPARE(w.view_handle, 4711);
  QCOMPARE(w.CBMode->count(), 3);
  QCOMPARE(w.CBMode->itemText(0), QString("BPSK"));
  QCOMPARE(w.CBMode->itemText(2), QString("RTTY"));
  QCOMPARE(w.CBMode->currentIndex(), -1);  // start-up selects no mode row
  QCOMPARE(w.XMMVView_->ViewScale(), 3000);
  QVERIFY(!w.windowTitle().isEmpty());
  QVERIFY(w.windowTitle().contains("UDP"));
  // Exactly the view and filter buttons the view and the modem report.
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(w.BtnFFT[i]->Value(), i == 0 ? 1 : 0);
    QCOMPARE(w.BtnBPF[i]->Value(), i == 2 ? 1 : 0);
  }
  w.Form_Unload();
}

void StartupTest::modeListFollowsModeCount_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<int>("rows");
  QTest::newRow("three") << 3 << 3;
  QTest::newRow("zero") << 0 << 0;
  QTest::newRow("negative") << -2 << 0;
  // Tells holding from wrapping: cut to 16 bits, 70000 would become 70000 - 65536 = 4464 rows.
  QTest::newRow("beyond 16 bits is held at 32767, names run out") << 70000 << 32767;
}

void StartupTest::modeListFollowsModeCount() {
  QFETCH(int, count);
  QFETCH(int, rows);
  auto* modem = new RecordingModem;
  modem->modeNames = {"BPSK", "QPSK", "RTTY"};
  modem->modeCountOverride = count;
  MainWindow w(modem, new PttLink({20, 200}));
  w.Form_Load();
  QCOMPARE(w.CBMode->count(), rows);
  // One name is asked for per row, even past the three names the modem has. "ModeCount" does not
  // match this prefix, so it adds nothing to the count.
  QCOMPARE(modem->callsStartingWith("ModeName").size(), rows);
  QVERIFY(modem->calls.contains("Running=true"));  // start-up runs to its end
  w.Form_Unload();
}

void StartupTest::receiveCharsetIsReadBackFromTheWindow() {
  auto* modem = new RecordingModem;
  // Differs from the recording modem's default of 0, so a charset that was never passed on would
  // show.
  modem->textCharset = 2;
  MainWindow w(modem, new PttLink({20, 200}));
  w.Form_Load();
  QCOMPARE(w.RxWindow->charset(), 2);
  QCOMPARE(w.TxWindow->charset(), 2);
  QVERIFY(modem->calls.contains("RxCharset(0)=2"));
  w.Form_Unload();
}

void StartupTest::modeNamesShowInFull() {
  // The mode box is as wide as the layout makes it; the modem's longest name decides its font.
  struct Case {
    QStringList names;
    bool shrinks;
  };
  // The two lists differ only in "MFSK16", the name too wide for the box at the window's own font
  // size.
  for (const Case& c : {Case{{"BPSK", "QPSK", "RTTY"}, false}, Case{{"BPSK", "QPSK", "RTTY", "MFSK16"}, true}}) {
    auto* modem = new RecordingModem;
    modem->modeNames = c.names;
    MainWindow w(modem, new PttLink({20, 200}));
    // Taken before Form_Load, which may shrink the box's font; both later comparisons need the
    // original.
    const QFont own = w.CBMode->font();
    w.Form_Load();
    QStyleOptionComboBox opt;
    opt.initFrom(w.CBMode);
    // The style's edit field leaves out the frame and the arrow, so this is the width a name
    // really has.
    const int room =
        w.CBMode->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, w.CBMode).width();
    for (const QString& name : c.names)
      QVERIFY2(QFontMetricsF(w.CBMode->font()).horizontalAdvance(name) <= room,
               qPrintable(name + QStringLiteral(" at %1 pt").arg(w.CBMode->font().pointSizeF())));
    QCOMPARE(w.CBMode->font().pointSizeF() < own.pointSizeF(), c.shrinks);
    QVERIFY(w.CBMode->font().pointSizeF() >= FitLabel::kMinPoints);
    QCOMPARE(w.CBMode->view()->font(), own);  // the open list reads at the window's size
    w.Form_Unload();
  }
}

void StartupTest::viewIndex_data() {
  QTest::addColumn<int>("viewType");
  QTest::addColumn<int>("viewSelect");
  QTest::addColumn<int>("index");
  QTest::addColumn<bool>("readsViewSelect");
  // Select is 2 here and in the next row, so using it by mistake would give 2 + 1 = 3.
  QTest::newRow("FFT") << 0 << 2 << 0 << false;
  QTest::newRow("W.F.") << 1 << 2 << 1 << false;
  // From type 2 upwards the index is select + 1, here 0 + 1 = 1, the same button as W.F.
  QTest::newRow("type 2, select 0") << 2 << 0 << 1 << true;
  QTest::newRow("SYN") << 2 << 1 << 2 << true;
  QTest::newRow("WAV") << 2 << 2 << 3 << true;
  QTest::newRow("type 3 counts as 2") << 3 << 2 << 3 << true;
  QTest::newRow("negative type") << -1 << 0 << -1 << false;
  QTest::newRow("select out of range") << 2 << 7 << 8 << true;
  // 32767 + 1 does not fit in a signed 16-bit value, so the index stays at 32767.
  QTest::newRow("select at top of 16 bits") << 2 << 32767 << 32767 << true;
}

void StartupTest::viewIndex() {
  QFETCH(int, viewType);
  QFETCH(int, viewSelect);
  QFETCH(int, index);
  QFETCH(bool, readsViewSelect);
  auto* modem = new RecordingModem;
  modem->viewSelect = viewSelect;
  MainWindow w(modem, new PttLink({20, 200}));
  w.XMMVView_->setViewType(viewType);
  modem->calls.clear();
  QCOMPARE(int(w.GetViewIndex()), index);
  // Checked before UpdateGroupButtons, so that only reads made by GetViewIndex count.
  QCOMPARE(modem->calls.contains("ViewSelect"), readsViewSelect);
  w.UpdateGroupButtons();
  int pressed = 0;
  for (int i = 0; i < 4; ++i) {
    QCOMPARE(w.BtnFFT[i]->Value(), i == index ? 1 : 0);
    pressed += w.BtnFFT[i]->Value();
  }
  // An index of -1, 8 or 32767 belongs to no button, so none may be pressed.
  QCOMPARE(pressed, index >= 0 && index <= 3 ? 1 : 0);
}

void StartupTest::filterIndexOutOfRangeReleasesAll() {
  auto* modem = new RecordingModem;
  MainWindow w(modem, new PttLink({20, 200}));
  // Pressed beforehand, since buttons that were already up would pass without being released.
  for (XMMVBtn* b : w.BtnBPF) b->setValue(1);
  for (int bpf : {5, -1, 70000}) {
    modem->bpfIndex = bpf;
    w.UpdateGroupButtons();
    for (XMMVBtn* b : w.BtnBPF) QCOMPARE(b->Value(), 0);
  }
}

void StartupTest::startSendsStartToFirstSdr() {
  // Bound before Form_Load, or the first "Start" would be lost.
  SdrPeer peer(PttLink::kFirstSdrPort);
  if (!peer.bound) QSKIP("port 8062 is in use on this machine");
  auto* modem = new RecordingModem;
  MainWindow w(modem, new PttLink({20, 200}));
  w.Form_Load();
  const QList<QByteArray> got = peer.receive(400);
  // "Start" once from start-up and ten resends: the peer never answers.
  QCOMPARE(got.size(), 11);
  for (const QByteArray& d : got) QCOMPARE(d, wire::kStart);
  QCOMPARE(w.Label1->text(), QString("10"));
  w.Form_Unload();
}

void StartupTest::closingWithCommandPendingSendsOneStop() {
  SdrPeer peer(PttLink::kFirstSdrPort);
  if (!peer.bound) QSKIP("port 8062 is in use on this machine");
  auto* modem = new RecordingModem;
  // The long first interval keeps resends out of the short listening periods below, so the lists
  // can be compared exactly. The window is on the heap so that it can be deleted while the peer
  // still listens.
  auto* w = new MainWindow(modem, new PttLink({1000, 10000}));
  w->Form_Load();
  w->link().ReportPtt(false);  // "PTT False" now waits for an answer
  QCOMPARE(peer.receive(100), (QList<QByteArray>{wire::kStart, wire::kPttFalse}));
  w->show();
  w->close();
  w->close();  // a second close request sends nothing more
  // receive() empties the peer's list on each call, so only what followed the previous check is
  // compared here.
  QCOMPARE(peer.receive(300), QList<QByteArray>{wire::kStop});
  delete w;
  // 1200 ms outlasts the 1000 ms interval, so a resend that survived the window would be heard.
  QCOMPARE(peer.receive(1200), QList<QByteArray>{});
}

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
