// Turns SIGINT and SIGTERM into a normal close of the main window.
#include "shell/signal_bridge.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_fds[2] = {-1, -1};

extern "C" void onSignal(int number) {
  const unsigned char b = static_cast<unsigned char>(number);
  // Only async-signal-safe work here: one byte into the pipe.
  [[maybe_unused]] ssize_t r = ::write(g_fds[0], &b, 1);
}
}  // namespace

SignalBridge::SignalBridge(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) return;
  m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &SignalBridge::readSignal);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

SignalBridge::~SignalBridge() {
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  if (g_fds[0] >= 0) ::close(g_fds[0]);
  if (g_fds[1] >= 0) ::close(g_fds[1]);
  g_fds[0] = g_fds[1] = -1;
}

void SignalBridge::readSignal() {
  unsigned char b = 0;
  if (::read(g_fds[1], &b, 1) == 1) emit terminationRequested(b);
}
