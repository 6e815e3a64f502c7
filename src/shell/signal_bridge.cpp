// Turns the terminal's signals and SIGTERM into a normal close of the main window, and has the PTT
// link say "Stop" on every other way out of the program.
#include "shell/signal_bridge.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "link/ptt_codec.h"
#include "link/ptt_link.h"
#include "shell/main_window.h"
#include "shell/window_watch.h"

namespace {

struct Caught {
  int number;
  bool keepIgnored;  ///< left alone when the program was started with it ignored
};

constexpr std::array<Caught, 4> kCaught{{{SIGHUP, true}, {SIGINT, true}, {SIGQUIT, true}, {SIGTERM, false}}};

int g_fds[2] = {-1, -1};
struct sigaction g_previous[kCaught.size()];
bool g_installed[kCaught.size()] = {};

// Signals whose default action ends the program and that are not turned into a close: faults,
// abort() (an uncaught exception, a failed check), and those nobody here sends but anyone may.
// The real-time signals join them at run time.
constexpr int kFatal[] = {SIGABRT, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGTRAP, SIGSYS, SIGPIPE, SIGALRM,
                          SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,  SIGPWR,  SIGSTKFLT};
struct sigaction g_fatalPrevious[NSIG];
bool g_fatalInstalled[NSIG] = {};

// The handlers run on the stack of their own, so that a stack overflow still gets its last word.
alignas(16) char g_altStack[64 * 1024];
stack_t g_previousAltStack{};
bool g_altStackInstalled = false;

// The guarded link, with its lowest bit set once the guard has sent its "Stop" (a PttLink is
// aligned far beyond one byte). One word, so that the guard and the link's own shutdown can never
// both speak.
std::atomic<std::uintptr_t> g_guarded{0};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free, "used from signal handlers");
constexpr std::uintptr_t kSpoken = 1;

char g_stopPayload[16];
std::size_t g_stopBytes = 0;

std::uintptr_t word(const PttLink* link) { return reinterpret_cast<std::uintptr_t>(link); }

/// Sends the guarded link's "Stop" once, from any thread, inside a signal handler too: only
/// async-signal-safe calls, nothing of Qt, a socket of its own. The link's own socket belongs to
/// the Qt thread, and the Qt thread may be the one that just crashed.
void sayStop() {
  std::uintptr_t guarded = g_guarded.load();
  do {
    if (guarded == 0 || (guarded & kSpoken) != 0) return;
  } while (!g_guarded.compare_exchange_weak(guarded, guarded | kSpoken));
  // Read while the link is alive: it clears the guard in its own destruction.
  const quint16 port = reinterpret_cast<const PttLink*>(guarded)->remotePort();
  if (port == 0) return;  // never started: the SDR program has heard nothing to stop
  const int saved = errno;
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    // Like the link: from 127.0.0.1, to 127.0.0.1, never any other address.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in to = from;
    to.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0)
      ::sendto(fd, g_stopPayload, g_stopBytes, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
  }
  errno = saved;
}

extern "C" void onSignal(int number) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(number);
  // Only async-signal-safe work here: one byte into the socket pair, never blocking (a full
  // buffer already holds a request to close).
  [[maybe_unused]] ssize_t r = ::write(g_fds[0], &b, 1);
  errno = saved;
}

extern "C" void onFatalSignal(int number) {
  sayStop();
  // SA_RESETHAND has put the default action back: raised again, the signal ends the program as
  // it would have (a core dump included) as soon as this handler returns.
  ::raise(number);
}

extern "C" void onExit() { sayStop(); }

void installFatal(int number) {
  if (number <= 0 || number >= NSIG || g_fatalInstalled[number]) return;
  struct sigaction before {};
  if (::sigaction(number, nullptr, &before) != 0) return;
  // Someone else's handler, or a signal ignored at start, stays as it is.
  if ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL) return;
  struct sigaction sa {};
  sa.sa_handler = onFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  g_fatalInstalled[number] = ::sigaction(number, &sa, &g_fatalPrevious[number]) == 0;
}

}  // namespace

SignalBridge::SignalBridge(QObject* parent) : QObject(parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) == 0) {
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

  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    g_altStackInstalled = ::sigaltstack(&ss, &g_previousAltStack) == 0;
  }
  for (int number : kFatal) installFatal(number);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) installFatal(number);
}

SignalBridge::~SignalBridge() {
  g_guarded.store(0);
  for (int number = 1; number < NSIG; ++number) {
    if (g_fatalInstalled[number]) ::sigaction(number, &g_fatalPrevious[number], nullptr);
    g_fatalInstalled[number] = false;
  }
  if (g_altStackInstalled) ::sigaltstack(&g_previousAltStack, nullptr);
  g_altStackInstalled = false;
  for (std::size_t i = 0; i < kCaught.size(); ++i) {
    if (g_installed[i]) ::sigaction(kCaught[i].number, &g_previous[i], nullptr);
    g_installed[i] = false;
  }
  if (g_fds[0] >= 0) ::close(g_fds[0]);
  if (g_fds[1] >= 0) ::close(g_fds[1]);
  g_fds[0] = g_fds[1] = -1;
}

void SignalBridge::guard(MainWindow* window) {
  connect(this, &SignalBridge::terminationRequested, window, [window] { window->close(); });
  // Another program destroying the window on the X server closes it too.
  auto* watch = new WindowWatch(window);
  connect(window, &QObject::destroyed, this, [watch] { delete watch; });
  // A quit that closes no window (the desktop session ending, say) still shuts the link down
  // the normal way, before the application object goes.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, window, [window] { window->Form_Unload(); });

  const std::string stop = ptt_codec::commandPayload(ptt_codec::kStop);
  g_stopBytes = std::min(stop.size(), sizeof g_stopPayload);
  std::memcpy(g_stopPayload, stop.data(), g_stopBytes);
  const PttLink* link = &window->link();
  g_guarded.store(word(link));
  connect(link, &QObject::destroyed, this, [link] {
    for (std::uintptr_t w : {word(link), word(link) | kSpoken}) {
      std::uintptr_t expected = w;
      g_guarded.compare_exchange_strong(expected, 0);
    }
  });
  static std::once_flag registered;
  std::call_once(registered, [] {
    std::atexit(onExit);
    std::at_quick_exit(onExit);
  });
}

bool SignalBridge::takeLastWord(const PttLink* link) {
  std::uintptr_t expected = word(link);
  if (g_guarded.compare_exchange_strong(expected, 0)) return true;
  return expected != (word(link) | kSpoken);
}

void SignalBridge::readSignal() {
  unsigned char b = 0;
  if (::read(g_fds[1], &b, 1) == 1) emit terminationRequested(b);
}
