// A station wired as the program wires it, which keys the transmitter and then leaves by the way
// named on its command line: for the test of the ways out that pass no close of the window.
//
// Usage: last_word_station WAY. It sends "Start" and, 300 ms later, "PTT True" (its modem reports
// the transmitter keyed); 300 ms after that it leaves by WAY. Each way ends the program as it
// would end without the bridge (its exit status, or its signal).
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

#include "link/ptt_link.h"
#include "shell/main_window.h"
#include "shell/signal_bridge.h"
#include "support/recording_modem.h"

namespace {

// Deeper than any stack (4 TB); volatile so that the compiler keeps every frame.
volatile int g_maxDepth = 1 << 30;
int overflow(int depth) {
  volatile char frame[4096];
  frame[0] = char(depth);
  if (depth >= g_maxDepth) return 0;
  return overflow(depth + 1) + frame[0];
}

const std::map<std::string, std::function<void(MainWindow*)>>& ways() {
  static const std::map<std::string, std::function<void(MainWindow*)>> table{
      // Qt's X plugin does this on the Qt thread when the X connection breaks.
      {"exit", [](MainWindow*) { std::exit(3); }},
      // A library thread calls exit() while the Qt thread waits for it.
      {"exit-other-thread", [](MainWindow*) { std::thread([] { std::exit(3); }).join(); }},
      {"quick_exit", [](MainWindow*) { std::quick_exit(4); }},
      // Out through the event loop: nothing catches it, so std::terminate and then abort().
      {"uncaught-exception", [](MainWindow*) { throw std::runtime_error("nobody catches this"); }},
      {"abort", [](MainWindow*) { std::abort(); }},
      {"segfault",
       [](MainWindow*) {
         static int* volatile nowhere = nullptr;
         *nowhere = 1;
       }},
      {"stack-overflow", [](MainWindow*) { std::printf("%d\n", overflow(0)); }},
      {"sigusr1", [](MainWindow*) { ::raise(SIGUSR1); }},
      // A write into a pipe that nobody reads any more (a closed `| tee`).
      {"broken-pipe",
       [](MainWindow*) {
         int fds[2];
         if (::pipe(fds) != 0) return;
         ::close(fds[0]);
         [[maybe_unused]] ssize_t r = ::write(fds[1], "x", 1);
       }},
      // The application quits with the window still open (the desktop session ending).
      {"quit", [](MainWindow*) { QCoreApplication::quit(); }},
      {"close", [](MainWindow* window) { window->close(); }},
  };
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string way = argc > 1 ? argv[1] : "";
  const auto it = ways().find(way);
  if (it == ways().end()) {
    std::fprintf(stderr, "last_word_station: unknown way out \"%s\"\n", way.c_str());
    return 2;
  }
  auto* modem = new RecordingModem;
  auto* window = new MainWindow(modem, new PttLink());
  window->setAttribute(Qt::WA_DeleteOnClose);
  SignalBridge bridge;
  bridge.guard(window);
  window->Form_Load();
  window->show();
  QTimer::singleShot(300, modem, [modem] { emit modem->OnTxState(1); });
  QTimer::singleShot(600, window, [window, &leave = it->second] { leave(window); });
  return app.exec();
}
