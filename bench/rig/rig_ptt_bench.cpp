// Timing of the rig PTT path: from the modem's transmit report to rigctld reporting PTT on, beside
// the time from the same report to "PTT True" reaching the SDR program over the PTT link.
//
// Usage: rig_bench [reports]   (default 500; needs rigctld, started here on a free port of 127.0.0.1)
// A watcher thread holds its own hamlib connection to the same rigctld (NET rigctl) and reads PTT
// back-to-back; the moment it first reads "on" is the rig's. A listener thread on 127.0.0.1:8062
// stamps the link's datagram as it arrives. Both include the loopback path and a thread wake-up.
#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <arpa/inet.h>
#include <hamlib/rig.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "link/ptt_codec.h"
#include "link/ptt_link.h"
#include "rig/rig_ptt.h"

namespace {

using Clock = std::chrono::steady_clock;

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void summary(const char* what, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%-44s no samples\n", what);
    return;
  }
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))]; };
  std::printf("%-44s median %8.1f us   p99 %8.1f us   max %8.1f us   (n = %zu)\n", what, at(0.5), at(0.99), v.back(),
              v.size());
}

/// Reads PTT from rigctld back-to-back on a connection of its own and stamps each change.
class Watcher {
 public:
  bool open(const std::string& address) {
    m_rig = rig_init(RIG_MODEL_NETRIGCTL);
    if (!m_rig) return false;
    rig_set_conf(m_rig, rig_token_lookup(m_rig, "rig_pathname"), address.c_str());
    rig_set_cache_timeout_ms(m_rig, HAMLIB_CACHE_ALL, 0);
    if (rig_open(m_rig) != RIG_OK) return false;
    m_thread = std::thread([this] { run(); });
    return true;
  }
  ~Watcher() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_rig) {
      rig_close(m_rig);
      rig_cleanup(m_rig);
    }
  }
  /// Waits until the watcher reads `on`; the moment it first did, or nothing after `timeoutMs`.
  bool waitFor(bool on, Clock::time_point* at, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
      if (m_state.load() == on) {
        *at = Clock::time_point(Clock::duration(m_changedAt.load()));
        return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

 private:
  void run() {
    while (!m_stop) {
      ptt_t ptt = RIG_PTT_OFF;
      if (rig_get_ptt(m_rig, RIG_VFO_CURR, &ptt) != RIG_OK) continue;
      const bool on = ptt != RIG_PTT_OFF;
      if (on != m_state.load()) {
        m_changedAt.store(Clock::now().time_since_epoch().count());
        m_state.store(on);
      }
    }
  }
  RIG* m_rig = nullptr;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_state{false};
  std::atomic<Clock::rep> m_changedAt{0};
};

/// The SDR program: stamps each datagram from the link as it arrives on 127.0.0.1:8062.
class Listener {
 public:
  bool open() {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(PttLink::kFirstSdrPort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{0, 50000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    m_thread = std::thread([this] { run(); });
    return true;
  }
  ~Listener() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
  }
  /// Waits for the next "PTT True"; the moment it arrived.
  bool waitForTrue(Clock::time_point* at, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
      const Clock::rep t = m_trueAt.exchange(0);
      if (t != 0) {
        *at = Clock::time_point(Clock::duration(t));
        return true;
      }
      std::this_thread::yield();
    }
    return false;
  }

 private:
  void run() {
    char buf[64];
    while (!m_stop) {
      const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
      if (n <= 0) continue;
      const Clock::rep now = Clock::now().time_since_epoch().count();
      if (std::string(buf, std::size_t(n)) == m_pttTrue) m_trueAt.store(now);
    }
  }
  const std::string m_pttTrue = ptt_codec::commandPayload(ptt_codec::kPttTrue);  // as on the wire
  int m_fd = -1;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<Clock::rep> m_trueAt{0};
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int reports = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  rig_set_debug(RIG_DEBUG_NONE);

  quint16 port = 0;
  {
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, 0)) port = probe.serverPort();
  }
  QProcess rigctld;
  rigctld.start(QStringLiteral("rigctld"), {"-m", "1", "-P", "RIG", "-T", "127.0.0.1", "-t", QString::number(port)});
  if (!rigctld.waitForStarted(5000)) {
    std::fprintf(stderr, "rig_bench: rigctld did not start\n");
    return 1;
  }
  for (int i = 0; i < 100; ++i) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (s.waitForConnected(100)) break;
    QThread::msleep(20);
  }
  const std::string address = "127.0.0.1:" + std::to_string(port);

  Watcher watcher;
  if (!watcher.open(address)) {
    std::fprintf(stderr, "rig_bench: cannot reach rigctld at %s\n", address.c_str());
    return 1;
  }
  Listener listener;
  const bool linkToo = listener.open();
  if (!linkToo) std::fprintf(stderr, "rig_bench: port 8062 is in use: the link's figures are left out\n");

  RigTarget target;
  target.kind = RigTarget::Kind::Rigctld;
  target.host = "127.0.0.1";
  target.port = port;
  RigPtt rig(target);
  PttLink link;
  link.LinkStart();
  while (!rig.status().connected) QThread::msleep(5);

  std::vector<double> rigOn, rigConfirmed, rigOff, linkTrue;
  for (int i = 0; i < reports; ++i) {
    // As the window does on the modem's report of state 1: the link first, then the rig.
    const Clock::time_point report = Clock::now();
    link.ReportPtt(true);
    rig.reportTxState(1);
    Clock::time_point at;
    if (watcher.waitFor(true, &at, 2000)) rigOn.push_back(us(at - report));
    while (!rig.status().confirmed) std::this_thread::yield();
    rigConfirmed.push_back(us(Clock::now() - report));
    if (linkToo && listener.waitForTrue(&at, 2000)) linkTrue.push_back(us(at - report));

    const Clock::time_point release = Clock::now();
    rig.reportTxState(0);
    if (watcher.waitFor(false, &at, 2000)) rigOff.push_back(us(at - release));
    while (!rig.status().confirmed) std::this_thread::yield();
    link.ReportPtt(false);
    QCoreApplication::processEvents();  // the link's acknowledgements and timers
  }
  link.LinkShutdown();
  rig.shutdown();

  std::printf("%d reports of transmit and receive, rigctld (dummy rig) at %s\n", reports, address.c_str());
  summary("report -> rigctld reports PTT on", rigOn);
  summary("report -> PTT on set and read back (Keyline)", rigConfirmed);
  summary("report -> rigctld reports PTT off", rigOff);
  if (linkToo) summary("report -> \"PTT True\" at the SDR program", linkTrue);
  rigctld.kill();
  rigctld.waitForFinished(2000);
  return 0;
}
