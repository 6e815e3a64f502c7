// The modem with its worker thread: events on the window's thread, simulated band, WAV play and record.
#include <QtTest>

#include <QTemporaryDir>

#include <memory>

#include "modem/keyline_modem.h"
#include "modem/modem_probe.h"
#include "modem/wav_fixture.h"

namespace {
// Bounded waits: real-time audio, so a few seconds each.
constexpr int kTextWaitMs = 12000;
}  // namespace

// Runs the modem against a simulated band, a WAV file and two devices that do not exist, and
// checks what it reports back. A test fills in ModemOptions, and start() builds the modem,
// attaches a probe and sets the modem running. From then on the probe gathers events while the
// QTRY waits turn this thread's event loop, so an expectation placed ahead of such a wait could
// look at an empty probe. The transmitting tests share one order: feed in place, transmitter on,
// text taken, return to receive requested, state 0 awaited.
class KeylineModemThreadedTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir;

  std::unique_ptr<KeylineModem> start(ModemOptions o, std::unique_ptr<ModemProbe>* probe) {
    // The probe is attached before setRunning(true), so the first events of the run already have a
    // listener. The caller owns both objects, and the probe keeps a raw pointer to the modem.
    auto modem = std::make_unique<KeylineModem>(o);
    *probe = std::make_unique<ModemProbe>(modem.get());
    modem->setRunning(true);
    return modem;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    // CTest points PULSE_SERVER nowhere: the simulated band and the files are the audio.
    QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"), "run through CTest, which sets PULSE_SERVER");
  }

  void simulatedBandOnTheWindowThread();
  void transmissionIsRecordedAndDecodes();
  void playedFileDecodes_data();
  void playedFileDecodes();
  void missingDeviceKeepsTheStationRunning();
  void destroyedWhileTransmitting();
};

void KeylineModemThreadedTest::simulatedBandOnTheWindowThread() {
  ModemOptions o;
  o.simulate = true;
  std::unique_ptr<ModemProbe> probe;
  auto modem = start(o, &probe);
  modem->setRxCarrier(0, 905);
  modem->setAfc(0, true);
  QTRY_VERIFY_WITH_TIMEOUT(probe->refreshAll > 0, 2000);
  QElapsedTimer t;
  t.start();
  // The rate is a difference over measured time, not over the nominal 2000 ms, because qWait can
  // overrun on a loaded machine. For example 30 refreshes in 2000 ms give 15.0 per second, and the
  // limits of 9 and 21 allow about 18 to 42.
  const int before = probe->refreshAll;
  QTest::qWait(2000);
  const double perSecond = (probe->refreshAll - before) * 1000.0 / static_cast<double>(t.elapsed());
  QVERIFY2(perSecond >= 9.0 && perSecond <= 21.0, qPrintable(QString::number(perSecond)));
  // Only letters count, so digits, punctuation and spaces printed from noise do not help to reach
  // the eight. The wait below calls it again on each try, as rxText grows.
  auto letters = [&] {
    int n = 0;
    for (QChar c : probe->rxText) n += c.isLetter() ? 1 : 0;
    return n;
  };
  QTRY_VERIFY_WITH_TIMEOUT(letters() >= 8, kTextWaitMs);
  QVERIFY(!probe->offThread);
  QVERIFY(!probe->rxNotSingle);
  // The whole list is compared: a second report of the same mode or speed would fail just like a
  // wrong value.
  QCOMPARE(probe->modes, QVector<int>({0}));
  QCOMPARE(probe->speeds, QVector<double>({31.25}));
  DisplaySnapshot s;
  modem->snapshot(s);
  QVERIFY(!s.spectrumDb.empty());
  QVERIFY(s.frameSerial > 0);
}

void KeylineModemThreadedTest::transmissionIsRecordedAndDecodes() {
  const QString wav = dir.filePath(QStringLiteral("tx.wav"));
  ModemOptions o;
  o.simulate = true;
  o.recordFile = wav;
  std::unique_ptr<ModemProbe> probe;
  auto modem = start(o, &probe);
  modem->setSpeed(0, 125.0);
  modem->setTxCarrier(qint16(1700));
  const QString text = QStringLiteral("keyline test 73\r\n");
  // The feed exists before the transmitter is switched on, so the text is on hand from the first
  // request for a character.
  TxFeed feed(modem.get(), text);
  modem->setTxOn(true);
  QVERIFY(modem->TxOn());
  QTRY_VERIFY_WITH_TIMEOUT(feed.sent == text.size(), kTextWaitMs);
  // Receive is requested only after the feed has handed over all 17 characters. State 0 then marks
  // the end of the transmission, and the isEmpty() test keeps last() off an empty vector.
  modem->setRxRequest(true);
  QTRY_VERIFY_WITH_TIMEOUT(!probe->states.isEmpty() && probe->states.last() == 0, kTextWaitMs);
  QCOMPARE(probe->states, QVector<int>({1, 2, 0}));
  // Entry by entry this pairs with the states above: TxOn() still held at states 1 and 2 and had
  // already dropped when state 0 was reported.
  QCOMPARE(probe->txOnAtState, QVector<bool>({true, true, false}));
  QVERIFY(!modem->TxOn());
  QVERIFY(!probe->offThread);
  modem.reset();  // closes the file

  int rate = 0, channels = 0;
  const std::string decoded = wavfixture::decodeWav(wav.toStdString(), 125.0, 1700.0, &rate, &channels);
  QCOMPARE(rate, 8000);
  QCOMPARE(channels, 1);
  // The recording holds the whole transmission; what the receiver makes of its first instant
  // is the synchronous loop test's concern.
  QVERIFY2(QString::fromLatin1(decoded.c_str()).endsWith(text), decoded.c_str());
}

void KeylineModemThreadedTest::playedFileDecodes_data() {
  QTest::addColumn<int>("rate");
  QTest::addColumn<int>("channels");
  QTest::newRow("48000 Hz stereo") << 48000 << 2;
  QTest::newRow("22050 Hz mono") << 22050 << 1;
  QTest::newRow("11025 Hz mono") << 11025 << 1;
}

void KeylineModemThreadedTest::playedFileDecodes() {
  QFETCH(int, rate);
  QFETCH(int, channels);
  // Rate and channel count go into the name, as in play_48000_2.wav, so the rows do not share a
  // file in the common folder.
  const QString wav = dir.filePath(QStringLiteral("play_%1_%2.wav").arg(rate).arg(channels));
  const std::string text = "CQ de KEYLINE\r\n";
  QVERIFY(wavfixture::writeWav(wav.toStdString(), wavfixture::pskAudio(text, 125.0, 1300.0), rate, channels));
  // The fixture itself: the left channel carries the text.
  QCOMPARE(wavfixture::decodeWav(wav.toStdString(), 125.0, 1300.0), text);

  ModemOptions o;
  o.playFile = wav;
  std::unique_ptr<ModemProbe> probe;
  auto modem = start(o, &probe);
  // Speed and carrier must match the 125 baud and 1300 Hz the fixture was written with.
  modem->setSpeed(0, 125.0);
  modem->setRxCarrier(0, 1300);
  QElapsedTimer t;
  t.start();
  // An exact match, unlike the simulated band: one stray or lost character keeps the wait from
  // succeeding.
  QTRY_COMPARE_WITH_TIMEOUT(probe->rxText, QString::fromStdString(text), kTextWaitMs);
  // At its real pace: the text ends ~1.9 s into the file, not at once.
  QVERIFY2(t.elapsed() > 1200, qPrintable(QString::number(t.elapsed())));
  QTRY_VERIFY_WITH_TIMEOUT(!probe->notices.filter(QStringLiteral("end of")).isEmpty(), 5000);
  QVERIFY(!probe->offThread);
}

void KeylineModemThreadedTest::missingDeviceKeepsTheStationRunning() {
  ModemOptions o;
  o.audioIn = QStringLiteral("keyline_no_such_input");
  o.audioOut = QStringLiteral("keyline_no_such_output");
  std::unique_ptr<ModemProbe> probe;
  auto modem = start(o, &probe);
  // Both notices are awaited before indexing; the input is reported first and the output second.
  QTRY_VERIFY_WITH_TIMEOUT(probe->notices.size() >= 2, 5000);
  QVERIFY(probe->notices.at(0).contains(QStringLiteral("keyline_no_such_input")));
  QVERIFY(probe->notices.at(1).contains(QStringLiteral("keyline_no_such_output")));
  for (const QString& line : probe->notices) QVERIFY(!line.contains(QLatin1Char('\n')));
  // Frames keep coming (silence), and a transmission runs its course and ends with state 0.
  QTRY_VERIFY_WITH_TIMEOUT(probe->refreshAll >= 5, 3000);
  modem->setSpeed(0, 250.0);
  TxFeed feed(modem.get(), QStringLiteral("gone"));
  modem->setTxOn(true);
  // Four is the length of "gone", so the feed is empty before receive is requested.
  QTRY_VERIFY_WITH_TIMEOUT(feed.sent == 4, kTextWaitMs);
  modem->setRxRequest(true);
  QTRY_VERIFY_WITH_TIMEOUT(!probe->states.isEmpty() && probe->states.last() == 0, kTextWaitMs);
  QCOMPARE(probe->states, QVector<int>({1, 2, 0}));
  QVERIFY(probe->rxText.isEmpty());  // the receiver heard silence
}

void KeylineModemThreadedTest::destroyedWhileTransmitting() {
  ModemOptions o;
  o.simulate = true;
  std::unique_ptr<ModemProbe> probe;
  auto modem = start(o, &probe);
  modem->TxStart(4);
  QTRY_COMPARE_WITH_TIMEOUT(probe->states, QVector<int>({1, 4}), 3000);
  QElapsedTimer t;
  t.start();
  // The clock is already running, so the limit covers both teardowns. The probe goes first, while
  // the modem its pointer refers to still exists.
  probe.reset();
  modem.reset();
  QVERIFY(t.elapsed() < 2000);  // the worker ends its block and goes; nothing hangs
}

// The guiless main supplies a QCoreApplication, whose event loop the waits need, without requiring
// a display.
QTEST_GUILESS_MAIN(KeylineModemThreadedTest)
#include "keyline_modem_threaded_test.moc"
