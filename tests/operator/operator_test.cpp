// A seeded random operator at the real window, on our modem run block by block, with a second
// station decoding the transmit audio: whatever the operator does (typing, backspace tapped and
// held, Ctrl+Backspace, Enter, paste, arrows, TX and TXOFF mid-text, TX during the return, typing
// during the postamble), the far end reads at every return to receive exactly what the window sent,
// and the window keeps what was never handed over.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "dsp/rx_engine.h"
#include "modem/keyline_modem.h"
#include "panel/text/text_panel_fixture.h"

namespace {

constexpr std::size_t kBlock = 80;  // 10 ms at the modem's rate
constexpr double kCarrierHz = 1500.0;

/// Our modem, with every character the window hands it recorded on the way.
class TappedModem : public KeylineModem {
 public:
  explicit TappedModem(const ModemOptions& o) : KeylineModem(o) {}
  void SendChar(const QString& c) override {
    handed += c;
    KeylineModem::SendChar(c);
  }
  QString handed;  // since the last take
};

/// The other station: our receiver on the transmit audio, collecting what it prints.
class FarEnd : public dsp::RxListener {
 public:
  FarEnd() : rx(KeylineModem::sampleRateHz()) {
    rx.setListener(this);
    rx.setCarrier(kCarrierHz);
    rx.setAfc(false);
  }
  void rxChar(std::uint8_t c) override { printed += QChar(c); }
  void timingReport(std::int32_t, int) override {}
  dsp::RxEngine rx;
  QString printed;
};

/// What a receive window shows of `stream`: a CR is a line break, an LF alone adds nothing, a
/// backspace takes the last character, or the whole line break.
QString screen(const QString& stream) {
  QString s;
  for (const QChar c : stream) {
    if (c == QChar(13)) s += "\r\n";
    else if (c == QChar(10)) continue;
    else if (c == QChar(8)) s.chop(s.endsWith('\n') ? 2 : qMin<qsizetype>(1, s.size()));
    else s += c;
  }
  return s;
}

QString visible(QString t) { return t.replace("\r", "\\r").replace("\n", "\\n").replace(QChar(8), "\\b"); }

class Session {
 public:
  explicit Session(unsigned seed, bool trace) : rng(seed), trace(trace) {
    ModemOptions o;
    o.synchronous = true;
    modem = new TappedModem(o);
    w = std::make_unique<MainWindow>(modem, new RecordingLink);
    w->Form_Load();
    w->show();
    modem->setNet(false);
    modem->setTxCarrier(qint16(kCarrierHz));
    w->TxWindow->setFocus();
    QObject::connect(modem, &Modem::OnTxState, w.get(), [this](qint16 s) { onState(s); });
    // After the window has answered a request (its handler runs first): the window as it is now.
    QObject::connect(modem, &Modem::OnTxCharRequest, w.get(), [this] { look(); });
  }

  /// Runs `overs` overs; returns an empty string, or what went wrong.
  QString run(int overs) {
    while (completed < overs && failure.isEmpty() && now < 3600.0) act();
    return failure;
  }

  int completed = 0;

 private:
  std::mt19937 rng;
  bool trace;
  TappedModem* modem;
  std::unique_ptr<MainWindow> w;
  FarEnd far;
  std::vector<float> audio = std::vector<float>(kBlock);
  double now = 0.0;
  int state = 0;
  bool stopped = false;    // this over ended with TXOFF
  bool afterStop = false;  // and the one before
  QString windowBefore;    // the window and its boundary just before the last block
  int sentBefore = 0;
  QString sentText;  // what the window held as sent when the over ended
  QString handedOver;  // what the modem had been handed when it ended (the next over's goes on in modem->handed)
  double checkAt = -1.0;
  QString failure;

  int pick(int n) { return int(rng() % unsigned(n)); }
  void note(const QString& what) {
    if (trace) qInfo("%8.2f s  %s", now, qPrintable(what));
  }

  void tick(double seconds) {
    for (double end = now + seconds; now < end && failure.isEmpty(); now += 0.01) {
      look();
      modem->processBlock(nullptr, audio.data(), kBlock);
      far.rx.process(audio.data(), kBlock);
      if (checkAt >= 0.0 && now >= checkAt) check();
      if (int(now * 100) % 10 == 0) QCoreApplication::processEvents();
    }
  }

  void look() {
    windowBefore = w->TxWindow->text();
    sentBefore = w->tx_sent;
  }

  void onState(qint16 s) {
    state = s;
    if (s != 0) return;
    // The window before this report: what went out leaves it, the rest must stay.
    int n = std::min(sentBefore, int(windowBefore.size()));
    if (n > 0 && windowBefore[n - 1] == QChar(13) && n < windowBefore.size() && windowBefore[n] == QChar(10)) ++n;
    if (w->TxWindow->text() != windowBefore.mid(n))
      failure = QStringLiteral("the window kept '%1' of '%2' (boundary %3)")
                    .arg(visible(w->TxWindow->text()), visible(windowBefore))
                    .arg(sentBefore);
    sentText = windowBefore.left(n);
    handedOver = modem->handed;
    modem->handed.clear();
    // The far end's last character comes out about half a second after its symbols; the
    // operator may be on the air again by then.
    checkAt = now + 0.9;
  }

  void check() {
    checkAt = -1.0;
    const QString heard = screen(far.printed);
    const QString handed = screen(handedOver);
    QString why;
    if (handed != sentText)
      why = QStringLiteral("handed over '%1' but the window sent '%2'").arg(visible(handed), visible(sentText));
    // A character cut by TXOFF can also print when the next over starts (its first bits and the
    // preamble's "00" make a word at the far end), and a preamble cut short can leave the far end's
    // decoder out of step for a character or two: up to three.
    bool ok = reads(heard);
    for (int junk = 1; !ok && afterStop && junk <= 3; ++junk) ok = reads(heard.mid(junk));
    if (!ok)
      why = QStringLiteral("%1far end read '%2', the window sent '%3'")
                .arg(stopped ? "stopped: " : "", visible(heard), visible(sentText));
    if (!why.isEmpty())
      failure = QStringLiteral("over %1: %2 (handed over '%3')").arg(completed + 1).arg(why, visible(handedOver));
    note(QStringLiteral("over %1 checked: '%2'").arg(completed + 1).arg(visible(heard)));
    far.printed.clear();
    afterStop = stopped;
    ++completed;
  }

  /// Whether the far end read what the window sent. TXOFF cuts the air at once: the far end then
  /// misses the last characters handed over (queued, or on the air), backspaces included,
  /// and may print a broken character or two as the carrier vanishes.
  bool reads(const QString& heard) const {
    if (!stopped) return heard == sentText;
    // Backspaces are handed over as they are typed, so a held one can queue many: TXOFF drops
    // them with the rest of the queue. And the far end settles a character from the symbols
    // after it too (half a second of them): the last one on the air can go with the carrier.
    const QString& raw = handedOver;
    const qsizetype queued = 5 + raw.right(40).count(QChar(8));
    for (qsizetype k = raw.size(); k >= 0 && k + queued >= raw.size(); --k) {
      const QString aired = screen(raw.left(k));
      if (heard.startsWith(aired) && heard.size() <= aired.size() + 2) return true;
    }
    return false;
  }

  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = QString(), bool repeat = false) {
    QKeyEvent press(QEvent::KeyPress, k, m, text, repeat);
    QApplication::sendEvent(w->TxWindow, &press);
    QKeyEvent release(QEvent::KeyRelease, k, m, text, repeat);
    QApplication::sendEvent(w->TxWindow, &release);
  }

  void typeText(const QString& t) {
    note("type '" + visible(t) + "'");
    for (const QChar c : t) {
      if (c == QChar(13)) key(Qt::Key_Return, Qt::NoModifier, "\r");
      else key(0, Qt::NoModifier, QString(c));
      tick(0.02 + 0.01 * pick(12));
    }
  }

  QString randomWord() {
    static const QString letters = QString::fromUtf8("ETAOINSHRDLUCMWFGYPBVKJXQZ0123456789/?.,éü");
    QString s;
    for (int i = 1 + pick(5); i > 0; --i) s += letters[pick(int(letters.size()))];
    if (pick(30) == 0) s += QString::fromUtf8("€");  // goes as "?", and the window shows it so
    return s + " ";
  }

  void click(XMMVBtn* b, const char* what) {
    note(what);
    QTest::mouseClick(b, Qt::LeftButton);
  }

  void act() {
    const int r = pick(100);
    if (state == 0 && checkAt < 0.0) {
      // In receive: type ahead, then key up.
      if (w->TxWindow->length() < 4 || r < 50) typeText(randomWord());
      else {
        stopped = false;
        click(w->BtnTX, "TX");
        tick(0.05);
      }
      return;
    }
    if (state == 0) {
      tick(0.1);
      return;
    }
    if (state == 2) {
      if (r < 10 && w->BtnTX->Value() != 0) {
        // Changed their mind: back on the air with the same over.
        click(w->BtnTX, "TX during the return (release)");
        tick(0.02 * pick(5));
        click(w->BtnTX, "TX during the return (press)");
      } else if (r < 40) {
        typeText(randomWord());  // typed during the postamble: it waits for the next over
      } else {
        tick(0.1 + 0.05 * pick(6));
      }
      return;
    }
    if (state != 1) {
      tick(0.1);
      return;
    }
    // A real operator types about as fast as the text goes out, with bursts ahead of it.
    const int pending = w->TxWindow->length() - w->tx_sent;
    if (r < 40) {
      if (pending < 12) typeText(randomWord());
      else tick(0.2);
    } else if (r < 50) {
      note("backspace");
      key(Qt::Key_Backspace, Qt::NoModifier, "\b");
      tick(0.01 * pick(30));
    } else if (r < 56) {
      const int n = 2 + pick(8);
      note(QStringLiteral("backspace held for %1").arg(n));
      for (int i = 0; i < n; ++i) {
        key(Qt::Key_Backspace, Qt::NoModifier, "\b", i > 0);
        tick(0.033);
      }
    } else if (r < 60) {
      note("ctrl+backspace");
      key(Qt::Key_Backspace, Qt::ControlModifier);
    } else if (r < 64) typeText("\r");
    else if (r < 68) {
      QString t = randomWord() + (pick(2) ? "\n" : "\r\n") + randomWord();
      note("paste '" + visible(t) + "'");
      QApplication::clipboard()->setText(t);
      key(Qt::Key_V, Qt::ControlModifier);
    } else if (r < 76) {
      static const struct {
        int k;
        Qt::KeyboardModifiers m;
        const char* name;
      } moves[] = {{Qt::Key_Left, Qt::NoModifier, "left"},
                   {Qt::Key_Left, Qt::ShiftModifier, "shift+left"},
                   {Qt::Key_Left, Qt::ControlModifier, "ctrl+left"},
                   {Qt::Key_Right, Qt::NoModifier, "right"},
                   {Qt::Key_Up, Qt::NoModifier, "up"},
                   {Qt::Key_Home, Qt::NoModifier, "home"},
                   {Qt::Key_End, Qt::NoModifier, "end"}};
      const auto& m = moves[pick(7)];
      note(m.name);
      key(m.k, m.m);
    } else if (r < 77) {
      stopped = true;
      click(w->BtnTXOFF, "TXOFF");
      tick(0.05);
    } else if (r < 80 || (r < 90 && pending < 3)) {
      click(w->BtnTX, "RX");  // back to receive once the text has gone
      tick(0.05);
    } else {
      tick(0.05 + 0.05 * pick(8));
    }
  }
};

}  // namespace

class OperatorTest : public QObject {
  Q_OBJECT

 private slots:
  void farEndReadsWhatTheWindowSent();
};

void OperatorTest::farEndReadsWhatTheWindowSent() {
  // KEYLINE_OPERATOR_SEED=n replays one session with a trace of every action.
  const QByteArray replay = qgetenv("KEYLINE_OPERATOR_SEED");
  const unsigned first = replay.isEmpty() ? 1u : replay.toUInt();
  const unsigned last = replay.isEmpty() ? 20u : first;
  int overs = 0;
  for (unsigned seed = first; seed <= last; ++seed) {
    Session s(seed, !replay.isEmpty());
    const QString failure = s.run(10);
    QVERIFY2(failure.isEmpty(),
             qPrintable(QStringLiteral("seed %1, %2 (replay: KEYLINE_OPERATOR_SEED=%1)").arg(seed).arg(failure)));
    QCOMPARE(s.completed, 10);
    overs += s.completed;
  }
  qInfo("%d overs", overs);
}

QTEST_MAIN(OperatorTest)
#include "operator_test.moc"
