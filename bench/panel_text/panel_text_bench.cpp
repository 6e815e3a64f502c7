// Times long sessions of the text windows: a million received characters, a long typed transmission.
//
// Usage: panel_text_bench [received-chars [typed-chars [long-line-chars]]]
// Prints the total time of each run and the cost per character early and late in it: a cost that
// grows with the text already in the window would show as a late figure above the early one.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

#include "link/ptt_link.h"
#include "shell/main_window.h"
#include "support/recording_modem.h"

namespace {

struct Run {
  double totalS = 0;
  double firstUs = 0;  // per character over the first tenth of the run
  double lastUs = 0;   // per character over the last tenth
};

void print(const char* what, int chars, const Run& r) {
  std::printf("%-58s %8d chars  %7.3f s  %7.2f us/char  (first tenth %.2f, last tenth %.2f us/char)\n", what, chars,
              r.totalS, r.totalS * 1e6 / chars, r.firstUs, r.lastUs);
  std::fflush(stdout);
}

/// The window as the operator has it: shown, on a modem that only records.
struct Station {
  RecordingModem* modem = new RecordingModem;
  MainWindow w{modem, new PttLink({100, 10000})};
  Station() { w.show(); }
};

/// Received text one OnRxText event per character, as the modem decodes it: lines of `lineLength`
/// letters, each ended by CR and LF as two events (`lineLength` 0: one endless line). The event
/// loop runs every `passEvery` characters, so the window repaints and scrolls along; on the air
/// (a few characters a second) every character has a pass of its own.
Run receive(int total, int lineLength, int passEvery = 1024) {
  Station s;
  const int tenth = total / 10;
  const QString letters = QStringLiteral("CQ CQ DE KEYLINE PSE K 0123456789 the quick brown fox ");
  const QString cr(QChar(13)), lf(QChar(10));
  QElapsedTimer t, slice;
  Run r;
  t.start();
  slice.start();
  int inLine = 0;
  for (int i = 0; i < total;) {
    if (lineLength > 0 && inLine == lineLength) {
      emit s.modem->OnRxText(0, cr, 0);
      emit s.modem->OnRxText(0, lf, 0);
      inLine = 0;
      i += 2;  // a line break is two characters of the window
    } else {
      emit s.modem->OnRxText(0, QString(letters[i % letters.size()]), 0);
      ++inLine;
      ++i;
    }
    if (i % passEvery == 0) QCoreApplication::processEvents();
    if (i == tenth) r.firstUs = double(slice.nsecsElapsed()) * 1e-3 / tenth;
    if (i == total - tenth) slice.restart();
  }
  r.lastUs = double(slice.nsecsElapsed()) * 1e-3 / tenth;
  r.totalS = double(t.nsecsElapsed()) * 1e-9;
  if (s.w.RxWindow->length() < total) {
    std::fprintf(stderr, "receive: window holds %d characters, expected %d\n", s.w.RxWindow->length(), total);
    std::exit(1);
  }
  return r;
}

/// A typed text of `total` characters (lines of 62 letters and CR LF) handed to the modem one
/// OnTxCharRequest at a time, the operator's caret at the end of the text.
Run feed(int total) {
  Station s;
  const int tenth = total / 10;
  QString text;
  text.reserve(total);
  for (int i = 0; i < total; ++i)
    text.append(i % 64 == 62 ? QChar(13) : i % 64 == 63 ? QChar(10) : QChar('a' + i % 26));
  s.w.TxWindow->setText(text);
  s.modem->txOn = true;
  s.w.tx_sent = 0;
  QElapsedTimer t, slice;
  Run r;
  t.start();
  slice.start();
  for (int i = 1; i <= total; ++i) {
    emit s.modem->OnTxCharRequest(0);
    if (s.modem->calls.size() >= 4096) s.modem->calls.clear();  // what the modem records is not timed
    if (i == tenth) r.firstUs = double(slice.nsecsElapsed()) * 1e-3 / tenth;
    if (i == total - tenth) slice.restart();
  }
  r.lastUs = double(slice.nsecsElapsed()) * 1e-3 / tenth;
  r.totalS = double(t.nsecsElapsed()) * 1e-9;
  if (s.w.tx_sent != total) {
    std::fprintf(stderr, "feed: tx_sent %d, expected %d\n", s.w.tx_sent, total);
    std::exit(1);
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int received = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int typed = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int longLine = argc > 3 ? std::atoi(argv[3]) : 5000;
  if (received < 100 || typed < 100 || (longLine != 0 && longLine < 100)) {
    std::fprintf(stderr, "each count must be at least 100 (long line: 0 to skip)\n");
    return 2;
  }
  print("transmit feed, one request per character", typed, feed(typed));
  print("receive, lines of 62 letters + CR, LF, one event per char", received, receive(received, 62));
  // A station that never ends its line: each character costs the text box a layout of the whole line.
  if (longLine > 0) {
    print("receive, one line without any line break", longLine, receive(longLine, 0));
    print("the same, the event loop after every character", longLine, receive(longLine, 0, 1));
  }
  return 0;
}
