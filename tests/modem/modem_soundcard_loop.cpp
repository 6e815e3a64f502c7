// Through a real sound server: transmit into a null sink, receive its monitor, lose the device and get it back.
//
// Run by pipewire_test.sh inside a private PipeWire daemon that has a null sink "keyline_test".
// Exit status 0 when every step passed, 1 otherwise (the failing step is printed).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

#include "modem/keyline_modem.h"
#include "modem/audio/modem_options.h"
#include "modem/modem_probe.h"

namespace {

// Drives real modems from a single event loop and judges them by the events they emit. A probe
// records those events, a feed answers the transmitter's character requests, and waitFor keeps the
// loop turning until the recorded state satisfies a condition. The pactl helpers load and unload
// the sink under the running modem. A failed check is counted and the run goes on, so later steps
// still report; the count decides the exit status.
const char* const kSink = "keyline_test";

// Runs the event loop until `done` holds or `ms` pass.
bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  // The condition is tested before the clock, so one that already holds succeeds at once, whatever
  // the limit.
  while (!done()) {
    if (t.elapsed() > ms) return false;
    // Events must be processed here: the test blocks the application's thread, and anything queued
    // for the probe or the feed is delivered only from this call.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

QString pactl(const QStringList& args) {
  QProcess p;
  p.start(QStringLiteral("pactl"), args);
  // Also false when pactl cannot be started. Either way the caller gets an empty string, the same
  // as from a command that prints nothing.
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(1000);
    return QString();
  }
  return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Returns the module index that pactl prints, which unload-module needs later; empty if loading
// failed.
QString loadSink() {
  return pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                QStringLiteral("sink_name=%1").arg(QLatin1String(kSink)), QStringLiteral("rate=48000"),
                QStringLiteral("channels=2")});
}

int failures = 0;
void check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok  " : "FAIL", what);
  std::fflush(stdout);
  if (!ok) ++failures;
}

int countContaining(const QStringList& lines, const char* a, const char* b) {
  int n = 0;
  for (const QString& l : lines) n += l.contains(QLatin1String(a)) && l.contains(QLatin1String(b)) ? 1 : 0;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The first argument is the index of an already loaded sink. Without it value(1) is empty and
  // the sink is loaded here.
  QString module = app.arguments().value(1);
  if (module.isEmpty()) module = loadSink();

  const QString list = listAudioDevices();
  std::printf("%s", qPrintable(list));
  // The trailing space matters: "keyline_test" alone would also match inside
  // "keyline_test.monitor", so a missing sink would go unnoticed.
  check(list.contains(QStringLiteral("keyline_test.monitor")) && list.contains(QStringLiteral("keyline_test ")),
        "--list-audio shows the null sink and its monitor");

  ModemOptions o;
  o.audioIn = QStringLiteral("keyline_test.monitor");
  o.audioOut = QString::fromLatin1(kSink);
  auto modem = std::make_unique<KeylineModem>(o);
  ModemProbe probe(modem.get());
  modem->setRunning(true);
  modem->setSpeed(0, 62.5);
  modem->setTxCarrier(qint16(1500));
  modem->setRxCarrier(0, 1500);
  check(waitFor([&] { return probe.refreshAll >= 10; }, 5000), "display frames from the sound card");
  check(probe.notices.isEmpty(), "both devices open without a word");

  // Clearing first makes the state comparison cover this transmission alone. The feed is connected
  // before the transmitter is switched on, so no character request is missed, and its connection
  // ends when the call returns.
  auto transmit = [&](const QString& text, const char* what, bool expectText) {
    probe.clear();
    TxFeed feed(modem.get(), text);
    modem->setTxOn(true);
    const bool sent = waitFor([&] { return feed.sent == text.size(); }, 15000);
    modem->setRxRequest(true);
    const bool back = waitFor([&] { return !probe.states.isEmpty() && probe.states.last() == 0; }, 15000);
    // The audio still has to pass through the sink and its monitor, so the last characters may
    // arrive after state 0.
    if (expectText) waitFor([&] { return probe.rxText.contains(text); }, 3000);
    check(sent && back && probe.states == QVector<int>({1, 2, 0}), what);
    if (expectText) {
      std::printf("      received: \"%s\"\n", qPrintable(probe.rxText.simplified()));
      check(probe.rxText.contains(text), "the text came back through the monitor");
    }
  };
  transmit(QStringLiteral("pipewire loop 1\r\n"), "first transmission: states 1, 2, 0", true);

  // The device goes away in the middle of a transmission.
  probe.clear();
  TxFeed feed(modem.get(), QStringLiteral("this text is cut off by the loss of the sink ..."));
  modem->setTxOn(true);
  // Five of the 48 characters are handed over, so text is still waiting when the sink goes.
  waitFor([&] { return feed.sent >= 5; }, 10000);
  pactl({QStringLiteral("unload-module"), module});
  // Two notices are expected because the monitor belongs to the sink: unloading one module takes
  // away both input and output.
  check(waitFor([&] { return countContaining(probe.notices, "lost", "") >= 2; }, 5000),
        "loss of input and output reported");
  for (const QString& l : probe.notices) std::printf("      notice: %s\n", qPrintable(l));
  modem->setRxRequest(true);
  check(waitFor([&] { return !probe.states.isEmpty() && probe.states.last() == 0; }, 20000),
        "the transmission in progress still ends with state 0");
  // The counter keeps running, so progress is measured from here: with 40 frames so far, the check
  // needs 50.
  const int framesBefore = probe.refreshAll;
  check(waitFor([&] { return probe.refreshAll >= framesBefore + 10; }, 3000), "frames keep coming without the device");

  // It comes back.
  probe.notices.clear();
  // The sink returns under the same name, the one the modem's options refer to, though its module
  // index may differ.
  module = loadSink();
  check(!module.isEmpty(), "null sink loaded again");
  check(waitFor([&] { return countContaining(probe.notices, "is back", "") >= 2; }, 8000), "input and output reopened");
  for (const QString& l : probe.notices) std::printf("      notice: %s\n", qPrintable(l));
  transmit(QStringLiteral("again 2\r\n"), "after the return: states 1, 2, 0", true);
  check(!probe.offThread, "every event on the application's thread");
  // The probe outlives the modem; destroying the modem disconnects it, but its modem pointer must
  // not be used afterwards.
  modem.reset();

  // The simulated band for the receiver and the sound card for the transmitter: now the
  // output's demand paces the transmitter. A second modem listens on the monitor.
  ModemOptions so;
  so.simulate = true;
  so.audioOut = QString::fromLatin1(kSink);
  KeylineModem sender(so);
  ModemProbe sent(&sender);
  // Reusing the earlier options puts this receiver on the sink's monitor; its speed and carrier
  // must match the sender's.
  KeylineModem listener(o);
  ModemProbe heard(&listener);
  sender.setRunning(true);
  listener.setRunning(true);
  sender.setSpeed(0, 62.5);
  listener.setSpeed(0, 62.5);
  sender.setTxCarrier(qint16(2200));
  listener.setRxCarrier(0, 2200);
  const QString paced = QStringLiteral("paced by the output\r\n");
  TxFeed pacedFeed(&sender, paced);
  sender.setTxOn(true);
  waitFor([&] { return pacedFeed.sent == paced.size(); }, 15000);
  sender.setRxRequest(true);
  waitFor([&] { return !sent.states.isEmpty() && sent.states.last() == 0; }, 15000);
  waitFor([&] { return heard.rxText.contains(paced); }, 3000);
  std::printf("      received: \"%s\"\n", qPrintable(heard.rxText.simplified()));
  // The waits above ignore their results, since a timeout in any of them shows up here as a wrong
  // state list or missing text.
  check(sent.states == QVector<int>({1, 2, 0}) && heard.rxText.contains(paced),
        "simulated receive, sound-card transmit: the text arrives whole");

  std::printf("%s\n", failures == 0 ? "PASS" : "FAILED");
  return failures == 0 ? 0 : 1;
}
