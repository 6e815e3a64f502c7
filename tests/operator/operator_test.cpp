// A seeded random operator at the real window, on our modem run block by block, with a second
// station decoding the transmit audio. Whatever the operator does (typing, backspace tapped and
// held, Ctrl+Backspace, Enter, paste, arrows; overs ended by TX, by TXOFF and by 73; TX and TXOFF
// clicked in bursts 20 to 500 ms apart; TX during the return; typing during the postamble), after
// every over the far end shows exactly what left the window, the window keeps what never went,
// and the button, the modem and the PTT link agree; a click that asks for receive ends the over.
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "dsp/rx_engine.h"
#include "modem/keyline_modem.h"
#include "panel/text/text_panel_fixture.h"
#include "support/wire_bytes.h"

namespace {

constexpr std::size_t kBlock = 80;  // 10 ms at the modem's rate
constexpr double kCarrierHz = 1500.0;

/// Our modem, with every character the window hands it recorded on the way.
class TappedModem : public KeylineModem {
 public:
  explicit TappedModem(const ModemOptions& o) : KeylineModem(o) {}
  void SendChar(const QString& c) override {
    if (trace)
      qInfo("           handed '%s' (window)", c == QChar(8)    ? "\\b"
                                               : c == QChar(13) ? "\\r"
                                               : c == QChar(10) ? "\\n"
                                                                : qPrintable(c));
    handed += c;
    KeylineModem::SendChar(c);
  }
  QString handed;
  bool trace = false;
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

/// The window's text as the far end shows it (an LF after a CR adds nothing there).
QString shown(const QString& window) { return screen(window); }

QString visible(QString t) { return t.replace("\r", "\\r").replace("\n", "\\n").replace(QChar(8), "\\b"); }

class Session {
 public:
  explicit Session(unsigned seed, bool trace) : rng(seed), trace(trace) {
    ModemOptions o;
    o.synchronous = true;
    modem = new TappedModem(o);
    modem->trace = trace;
    link = new RecordingLink;
    w = std::make_unique<MainWindow>(modem, link);
    w->Form_Load();
    w->show();
    modem->setNet(false);
    modem->setTxCarrier(qint16(kCarrierHz));
    w->TxWindow->setFocus();
    QObject::connect(modem, &Modem::OnTxState, w.get(), [this](qint16 s) { onState(s); });
  }

  /// Runs `overs` overs; returns an empty string, or what went wrong.
  QString run(int overs) {
    while (completed < overs && failure.isEmpty() && now < 3600.0) act();
    if (failure.isEmpty() && completed < overs) failure = QStringLiteral("only %1 overs in an hour").arg(completed);
    return failure;
  }

  int completed = 0;
  int stoppedOvers = 0;

 private:
  std::mt19937 rng;
  bool trace;
  TappedModem* modem;
  RecordingLink* link;
  std::unique_ptr<MainWindow> w;
  FarEnd far;
  std::vector<float> audio = std::vector<float>(kBlock);
  std::vector<float> heardAudio = std::vector<float>(kBlock);
  double now = 0.0;
  int state = 0;
  bool stopped = false;              // TXOFF was clicked in this over
  double cutAt = -1.0;               // the last TXOFF on the air
  std::vector<double> quickReturns;  // when an over was keyed again soon after a TXOFF
  double lastCheck = 0.0;
  QString windowBefore;  // the window just before the report of receive
  QString left;          // everything that has left the window so far, as the far end shows it
  double checkAt = -1.0;
  int owedAtReport = 0;
  // The operator's last word on the transmit button: asked for receive (a release or TXOFF) at
  // this time, or -1 after a press.
  double receiveAskedAt = -1.0;
  QString failure;

  int pick(int n) { return int(rng() % unsigned(n)); }
  void note(const QString& what) {
    if (trace) qInfo("%8.2f s  %s", now, qPrintable(what));
  }
  void fail(const QString& why) {
    if (failure.isEmpty())
      failure = QStringLiteral("at %1 s, over %2: %3").arg(now, 0, 'f', 2).arg(completed + 1).arg(why);
  }

  void tick(double seconds) {
    for (double end = now + seconds; now < end && failure.isEmpty(); now += 0.01) {
      windowBefore = w->TxWindow->text();
      const qsizetype handedBefore = modem->handed.size();
      modem->processBlock(nullptr, audio.data(), kBlock);
      // The far end's PSK receiver does not read the 73 in CW: it hears nothing then.
      if (state == 3) std::fill(heardAudio.begin(), heardAudio.end(), 0.0f);
      else heardAudio = audio;
      const qsizetype printedBefore = far.printed.size();
      far.rx.process(heardAudio.data(), kBlock);
      if (trace && modem->handed.size() > handedBefore)
        note("  handed '" + visible(modem->handed.mid(handedBefore)) + "'");
      if (trace && far.printed.size() > printedBefore)
        note("  far end '" + visible(far.printed.mid(printedBefore)) + "'");
      if (checkAt >= 0.0 && now >= checkAt) check();
      watch();
      if (int(now * 100) % 10 == 0) QCoreApplication::processEvents();
    }
  }

  /// The button, the modem and the PTT link tell the same story, and the modem obeys the button.
  void watch() {
    static const char* captions[] = {"TX", "RX", "ReqRX", "Wait", "Tone"};
    if (w->BtnTX->Caption() != QLatin1String(captions[std::clamp(state, 0, 4)]))
      fail(QStringLiteral("state %1 but the button reads '%2'").arg(state).arg(w->BtnTX->Caption()));
    const QByteArray lastPtt = [&] {
      for (qsizetype i = link->sent.size() - 1; i >= 0; --i)
        if (link->sent[i].startsWith("PTT")) return link->sent[i];
      return QByteArray();
    }();
    if (state != 0 && lastPtt != wire::kPttTrue)
      fail(QStringLiteral("on the air, but the SDR program was told '%1'").arg(QString::fromLatin1(lastPtt).trimmed()));
    if (state == 0 && !lastPtt.isEmpty() && lastPtt != wire::kPttFalse)
      fail("in receive, but the SDR program is still keyed");
    // Whatever waits in the window goes out at about 4 characters a second, then the closing
    // carrier (1 s) and the 73 in CW (4 s).
    if (receiveAskedAt >= 0.0 && state != 0) {
      const double allowed = 2.0 + 5.0 + 0.4 * (w->TxWindow->length() - w->tx_sent + 12);
      if (now - receiveAskedAt > allowed)
        fail(QStringLiteral("asked for receive %1 s ago, still in state %2")
                 .arg(now - receiveAskedAt, 0, 'f', 1)
                 .arg(state));
    }
  }

  void onState(qint16 s) {
    note(QStringLiteral("state %1").arg(s));
    if (s == 1 && cutAt >= 0.0 && now - cutAt < 0.5) quickReturns.push_back(now);
    if (s == 0 && stopped) cutAt = now;
    state = s;
    if (s == 1 && !w->BtnTX->Value()) fail("transmitting, the button released");
    if (s != 0) return;
    // The window before this report: what left it is a start of it; what stays is the rest.
    const QString after = w->TxWindow->text();
    if (!windowBefore.endsWith(after))
      fail(QStringLiteral("the window kept '%1' of '%2'").arg(visible(after), visible(windowBefore)));
    left += windowBefore.left(windowBefore.size() - after.size());
    owedAtReport = modem->owedBackspaces();
    // The far end's last character comes out about half a second after its symbols; the
    // operator may be on the air again by then.
    checkAt = now + 0.9;
  }

  void check() {
    checkAt = -1.0;
    // What left the window, less what the operator erased in it, is what the far end shows; where
    // TXOFF cut off the backspaces, it still shows the characters they erase, until the next over.
    const QString heard = screen(far.printed);
    const QString sent = shown(left);
    // As the report of receive left them: the next over may be sending them already.
    const int owed = owedAtReport;
    // TXOFF leaves the first bits of the character it cut in the far end's decoder. Keyed again
    // within half a second, the next over's first symbols can finish them into a character there,
    // and the far end, which settles each character from the symbols after it, can read the one
    // before the cut otherwise: a character more and one less for each such quick return. Nothing
    // else may differ.
    // The far end once the backspaces it is owed have come (each takes a character or a line break).
    const QString settled = screen(far.printed + QString(owed, QChar(8)));
    const QString erased = heard.mid(settled.size());
    const bool exact = settled == sent && heard.startsWith(settled);
    // What such a return does shows within a second or two of it, perhaps after the next check.
    const int allowed =
        int(std::count_if(quickReturns.begin(), quickReturns.end(), [&](double t) { return t > lastCheck - 3.0; }));
    lastCheck = now;
    if (!exact && !withinEdits(settled, sent, 2 * allowed))
      fail(QStringLiteral("%1far end shows '%2', the window sent '%3' (%4 backspaces owed; handed over '%5')")
               .arg(stopped ? "stopped: " : "", visible(heard.right(60)), visible(sent.right(60)))
               .arg(owed)
               .arg(visible(modem->handed.right(60))));
    note(QStringLiteral("over %1 checked: '%2'").arg(completed + 1).arg(visible(heard.right(40))));
    // From here the far end counts as showing what was sent: the next over is held to it exactly.
    if (!exact && failure.isEmpty()) {
      far.printed = sent + erased;
      left = sent;
    }
    if (stopped) ++stoppedOvers;
    stopped = false;
    ++completed;
  }

  /// Whether `a` becomes `b` with at most `edits` characters put in or taken out.
  static bool withinEdits(const QString& a, const QString& b, int edits) {
    if (edits <= 0) return a == b;
    qsizetype p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
    const QString x = a.mid(p), y = b.mid(p);
    if (std::abs(x.size() - y.size()) > edits || x.size() > 400 || y.size() > 400) return false;
    std::vector<int> d(std::size_t(y.size() + 1)), next(d.size());
    for (qsizetype j = 0; j <= y.size(); ++j) d[std::size_t(j)] = int(j);
    for (qsizetype i = 1; i <= x.size(); ++i) {
      next[0] = int(i);
      for (qsizetype j = 1; j <= y.size(); ++j) {
        const std::size_t u = std::size_t(j);
        next[u] = std::min(d[u], next[u - 1]) + 1;
        if (x[i - 1] == y[j - 1]) next[u] = std::min(next[u], d[u - 1]);
      }
      std::swap(d, next);
    }
    return d.back() <= edits;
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
    note(QStringLiteral("%1 (button %2 '%3', state %4)")
             .arg(what)
             .arg(w->BtnTX->Value())
             .arg(w->BtnTX->Caption())
             .arg(state));
    QTest::mouseClick(b, Qt::LeftButton);
    if (b == w->BtnTXOFF) {
      stopped = true;
      receiveAskedAt = now;
    } else if (b == w->BtnTX) {
      if (w->BtnTX->Value() == 0) {
        if (receiveAskedAt < 0.0) receiveAskedAt = now;
      } else {
        receiveAskedAt = -1.0;
      }
    } else if (b == w->BtnCW && receiveAskedAt < 0.0) {
      receiveAskedAt = now;
    }
  }

  /// Quick hands: TX and TXOFF clicked 20 to 500 ms apart.
  void burst() {
    const int n = 2 + pick(5);
    note(QStringLiteral("burst of %1 clicks").arg(n));
    for (int i = 0; i < n && failure.isEmpty(); ++i) {
      if (pick(4) == 0) click(w->BtnTXOFF, "TXOFF (quick)");
      else click(w->BtnTX, "TX (quick)");
      tick(0.02 + 0.001 * pick(481));
    }
  }

  /// The over ends as the operator chooses: TX (back to receive), TXOFF or 73, in equal shares.
  void endOver() {
    switch (pick(3)) {
      case 0:
        click(w->BtnTX, "RX");
        break;
      case 1:
        click(w->BtnTXOFF, "TXOFF");
        break;
      default:
        click(w->BtnCW, "73");
        break;
    }
    tick(0.05);
  }

  void act() {
    const int r = pick(100);
    if (state == 0 && checkAt < 0.0) {
      // In receive: type ahead, then key up.
      if (w->TxWindow->length() < 4 || r < 45) {
        typeText(randomWord());
      } else if (r < 55) {
        burst();
      } else {
        click(w->BtnTX, "TX");
        tick(0.05);
      }
      return;
    }
    if (state == 0 || state == 3 || state == 4) {
      if (r < 5) burst();
      else tick(0.1);
      return;
    }
    if (state == 2) {
      if (r < 10 && w->BtnTX->Value() != 0) {
        // Changed their mind: back on the air with the same over.
        click(w->BtnTX, "TX during the return (release)");
        tick(0.02 * pick(5));
        click(w->BtnTX, "TX during the return (press)");
      } else if (r < 15) {
        burst();
      } else if (r < 40) {
        typeText(randomWord());  // typed during the postamble: it waits for the next over
      } else {
        tick(0.1 + 0.05 * pick(6));
      }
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
    } else if (r < 64) {
      typeText("\r");
    } else if (r < 68) {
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
    } else if (r < 79) {
      burst();
    } else if (r < 85 || (r < 92 && pending < 3)) {
      endOver();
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
  void quickClicksOnTxEndTheOver_data();
  void quickClicksOnTxEndTheOver();
};

void OperatorTest::quickClicksOnTxEndTheOver_data() {
  QTest::addColumn<QList<double>>("clicks");  // [s] after the over is under way
  QTest::newRow("four in 0.4 s") << QList<double>{0, 0.15, 0.30, 0.40};
  QTest::newRow("three return-and-carry-on pairs") << QList<double>{0, .40, .66, 1.06, 1.47, 1.72, 2.12, 2.53, 2.78};
  QTest::newRow("double click") << QList<double>{0, 0.03};
  QTest::newRow("five quick") << QList<double>{0, 0.05, 0.1, 0.15, 0.2};
  QTest::newRow("late carry-on, then receive") << QList<double>{0, 0.5, 0.9, 0.98, 1.02};
}

void OperatorTest::quickClicksOnTxEndTheOver() {
  // Transmitting with an empty transmit window, the operator clicks TX in quick succession. After
  // the last click the modem does what the button then says: released, it returns to receive
  // ("PTT False"); pressed, it goes on transmitting. Caption and button agree with the modem.
  QFETCH(QList<double>, clicks);
  ModemOptions o;
  o.synchronous = true;
  auto* modem = new KeylineModem(o);
  auto* link = new RecordingLink;
  MainWindow w(modem, link);
  w.Form_Load();
  w.show();
  std::vector<float> audio(kBlock);
  double now = 0.0;
  auto run = [&](double until) {
    for (; now < until; now += 0.01) modem->processBlock(nullptr, audio.data(), kBlock);
  };
  QTest::mouseClick(w.BtnTX, Qt::LeftButton);
  run(1.5);
  QCOMPARE(w.BtnTX->Caption(), QString("RX"));
  int wanted = 1;
  for (double t : clicks) {
    run(1.5 + t);
    QTest::mouseClick(w.BtnTX, Qt::LeftButton);
    wanted = w.BtnTX->Value() != 0;
  }
  run(now + 4.0);  // the closing carrier is 1 s
  const QByteArray last = link->sent.isEmpty() ? QByteArray() : link->sent.last();
  if (wanted) {
    QCOMPARE(w.BtnTX->Caption(), QString("RX"));
    QCOMPARE(w.BtnTX->Value(), 1);
    QCOMPARE(last, wire::kPttTrue);
    // ...and the next click still ends it.
    QTest::mouseClick(w.BtnTX, Qt::LeftButton);
    run(now + 4.0);
  }
  QCOMPARE(w.BtnTX->Caption(), QString("TX"));
  QCOMPARE(w.BtnTX->Value(), 0);
  QCOMPARE(link->sent.isEmpty() ? QByteArray() : link->sent.last(), wire::kPttFalse);
}

void OperatorTest::farEndReadsWhatTheWindowSent() {
  // KEYLINE_OPERATOR_SEED=n replays one session with a trace of every action;
  // KEYLINE_OPERATOR_SEEDS=a-b runs another range.
  const QByteArray replay = qgetenv("KEYLINE_OPERATOR_SEED");
  unsigned first = 1u, last = 20u;
  const QByteArray range = qgetenv("KEYLINE_OPERATOR_SEEDS");
  if (!replay.isEmpty()) {
    first = last = replay.toUInt();
  } else if (range.contains('-')) {
    first = range.split('-')[0].toUInt();
    last = range.split('-')[1].toUInt();
  }
  int overs = 0, stopped = 0;
  for (unsigned seed = first; seed <= last; ++seed) {
    Session s(seed, !replay.isEmpty());
    const QString failure = s.run(10);
    QVERIFY2(failure.isEmpty(),
             qPrintable(QStringLiteral("seed %1, %2 (replay: KEYLINE_OPERATOR_SEED=%1)").arg(seed).arg(failure)));
    overs += s.completed;
    stopped += s.stoppedOvers;
  }
  qInfo("%d overs, %d of them with TXOFF", overs, stopped);
}

QTEST_MAIN(OperatorTest)
#include "operator_test.moc"
