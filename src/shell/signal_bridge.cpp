// Turns the terminal's signals and SIGTERM into a normal close of the main window.
#include "shell/signal_bridge.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

namespace {

struct Caught {
  int number;
  bool keepIgnored;  ///< left alone when the program was started with it ignored
};

constexpr std::array<Caught, 4> kCaught{{{SIGHUP, true}, {SIGINT, true}, {SIGQUIT, true}, {SIGTERM, false}}};

int g_fds[2] = {-1, -1};
struct sigaction g_previous[kCaught.size()];
bool g_installed[kCaught.size()] = {};

extern "C" void onSignal(int number) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(number);
  // Only async-signal-safe work here: one byte into the socket pair, never blocking (a full
  // buffer already holds a request to close).
  [[maybe_unused]] ssize_t r = ::write(g_fds[0], &b, 1);
  errno = saved;
}

}  // namespace

SignalBridge::SignalBridge(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) return;
  ::fcntl(g_fds[0], F_SETFL, ::fcntl(g_fds[0], F_GETFL) | O_NONBLOCK);
  m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &SignalBridge::readSignal);
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kCaught.size(); ++i) {
    struct sigaction before {};
    if (::sigaction(kCaught[i].number, nullptr, &before) != 0) continue;
    if (kCaught[i].keepIgnored && before.sa_handler == SIG_IGN) continue;
    g_installed[i] = ::sigaction(kCaught[i].number, &sa, &g_previous[i]) == 0;
  }
}

SignalBridge::~SignalBridge() {
  for (std::size_t i = 0; i < kCaught.size(); ++i) {
    if (g_installed[i]) ::sigaction(kCaught[i].number, &g_previous[i], nullptr);
    g_installed[i] = false;
  }
  if (g_fds[0] >= 0) ::close(g_fds[0]);
  if (g_fds[1] >= 0) ::close(g_fds[1]);
  g_fds[0] = g_fds[1] = -1;
}

void SignalBridge::readSignal() {
  unsigned char b = 0;
  if (::read(g_fds[1], &b, 1) == 1) emit terminationRequested(b);
}
