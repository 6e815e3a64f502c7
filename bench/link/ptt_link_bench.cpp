// Timing of the PTT link: how fast a PTT report reaches the SDR program, how even the resends are,
// and how exactly the keep-alive keeps its 10 s.
//
// Usage: link_bench [reports] [runs] [sessions] [pings]
//   defaults: 2000 reports, 10 unanswered runs of the real 100 ms, 3 answered sessions of 2 PINGs
//   each with the real 10 s (about a minute; sessions 0 leaves the keep-alive out)
// An "SDR program" thread listens on 127.0.0.1:8062 with a blocking socket and stamps each datagram
// as it arrives, so the figures include the kernel's loopback path and the thread wake-up.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/ptt_codec.h"
#include "link/ptt_link.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Arrival {
  Clock::time_point at;
  std::string data;
};

/// The SDR program: records the datagrams that come from the link's port, with the time they
/// arrived. Answers "Start" with "ACK" when told to, otherwise never. Other programs on this
/// computer may send to the same port; their datagrams are dropped.
class Listener {
 public:
  /// Only datagrams from this local port are recorded (0: none).
  void accept(quint16 port) { m_acceptPort = port; }
  /// Answer "Start" with "ACK" from now on; the answer is recorded as an arrival "(ACK sent)" at
  /// the moment it was sent.
  void answerStart(bool on) { m_answerStart = on; }

  bool open(quint16 port) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (m_fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{0, 50000};  // lets the thread notice the end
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
  std::vector<Arrival> take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<Arrival> out;
    out.swap(m_arrivals);
    return out;
  }
  /// Blocks until at least `n` datagrams are waiting or `timeoutMs` passed; false on time-out.
  bool waitFor(std::size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_arrivals.size() >= n; });
  }

 private:
  void run() {
    char buf[2048];
    while (!m_stop) {
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      const ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 0 || ntohs(from.sin_port) != m_acceptPort) continue;
      const auto at = Clock::now();
      std::string data(buf, static_cast<std::size_t>(n));
      const bool answer = m_answerStart && data == ptt_codec::commandPayload(ptt_codec::kStart);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrivals.push_back({at, std::move(data)});
      }
      if (answer) {
        const auto sentAt = Clock::now();
        ::sendto(m_fd, "ACK\r", 4, 0, reinterpret_cast<const sockaddr*>(&from), fromLen);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_arrivals.push_back({sentAt, "(ACK sent)"});
      }
      m_arrived.notify_one();
    }
  }
  int m_fd = -1;
  std::atomic<bool> m_stop{false};
  std::atomic<quint16> m_acceptPort{0};
  std::atomic<bool> m_answerStart{false};
  std::thread m_thread;
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<Arrival> m_arrivals;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p / 100.0 * (v.size() - 1) + 0.5));
  return v[i];
}

double mean(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

/// Runs the event loop for `ms` milliseconds, sleeping while nothing is due as the program does.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

double usBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int reports = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  const int sessions = argc > 3 ? std::max(0, std::atoi(argv[3])) : 3;
  const int pings = argc > 4 ? std::max(1, std::atoi(argv[4])) : 2;

  Listener sdr;
  if (!sdr.open(PttLink::kFirstSdrPort)) {
    std::fprintf(stderr, "UDP port %u on 127.0.0.1 is busy; close the SDR program or the test using it\n",
                 PttLink::kFirstSdrPort);
    return 2;
  }

  // 1. ReportPtt(true) to arrival. "PTT True" is sent once and its ticks send nothing, so every
  // datagram after the "Start" belongs to one report.
  std::vector<double> latencyUs;
  {
    PttLink link(PttLinkTiming{100, 1000000});
    link.LinkStart();  // binds the socket; its "Start" is not measured
    sdr.accept(link.localPort());
    spin(20);
    sdr.take();
    latencyUs.reserve(static_cast<std::size_t>(reports));
    for (int i = 0; i < reports; ++i) {
      const auto sent = Clock::now();
      link.ReportPtt(true);
      // The send is synchronous; the link's timers have nothing to send meanwhile.
      if (!sdr.waitFor(1, 1000)) {
        std::fprintf(stderr, "report %d never arrived\n", i);
        return 1;
      }
      const std::vector<Arrival> got = sdr.take();
      latencyUs.push_back(usBetween(sent, got.front().at));
      QCoreApplication::processEvents();  // the link's ticks, as between two reports in the program
    }
    link.LinkShutdown();
    spin(50);
    sdr.take();
  }

  // 2. Spacing of the resends of an unanswered "PTT False" with the real 100 ms timer, the event
  // loop otherwise idle.
  std::vector<double> spacingMs;
  {
    PttLink link;  // the real timing
    link.LinkStart();
    sdr.accept(link.localPort());
    spin(1300);  // let the "Start" run end
    sdr.take();
    for (int r = 0; r < runs; ++r) {
      link.ReportPtt(false);
      spin(1250);
      std::vector<Arrival> got = sdr.take();
      if (got.size() != 11) std::fprintf(stderr, "run %d: %zu datagrams, not 11\n", r, got.size());
      for (std::size_t i = 1; i < got.size(); ++i) spacingMs.push_back(usBetween(got[i - 1].at, got[i].at) / 1000.0);
    }
    link.LinkShutdown();
  }

  // 3. The keep-alive: from the SDR program's answer to the first PING, and between PINGs, with the
  // real 10 s timer and the event loop otherwise idle. Each session is a new link, so the answers
  // fall at different moments of the wall-clock second. A coarse timer put the first PING anywhere
  // in 9.5..10.5 s; a precise one still comes about 0.1 % late (10 ms), the slack Linux allows a
  // poll() of an ordinary thread, which the event loop sleeps in.
  std::vector<double> firstPingMs;  // ACK sent -> first PING arrived; one per session
  std::vector<double> pingGapMs;    // PING -> next PING
  sdr.answerStart(true);
  for (int k = 0; k < sessions; ++k) {
    PttLink link;
    sdr.accept(0);
    link.LinkStart();  // this first "Start" is not heard; its first resend (100 ms on) is answered
    sdr.accept(link.localPort());
    spin(100 + 10000 * pings + 500);
    Clock::time_point ack{};
    std::vector<Clock::time_point> pingAt;
    for (const Arrival& a : sdr.take()) {
      if (a.data == "(ACK sent)" && ack == Clock::time_point{}) ack = a.at;
      if (a.data == ptt_codec::commandPayload(ptt_codec::kPing)) pingAt.push_back(a.at);
    }
    link.LinkShutdown();
    spin(20);
    sdr.take();
    if (ack == Clock::time_point{} || pingAt.empty()) {
      std::fprintf(stderr, "keep-alive session %d: no answer or no PING\n", k);
      continue;
    }
    firstPingMs.push_back(usBetween(ack, pingAt.front()) / 1000.0);
    for (std::size_t i = 1; i < pingAt.size(); ++i) pingGapMs.push_back(usBetween(pingAt[i - 1], pingAt[i]) / 1000.0);
  }
  sdr.answerStart(false);

  std::printf("ReportPtt -> arrival at the SDR program's socket, %d reports:\n", reports);
  std::printf("  median %.1f us, p99 %.1f us, max %.1f us\n", percentile(latencyUs, 50), percentile(latencyUs, 99),
              *std::max_element(latencyUs.begin(), latencyUs.end()));
  if (!spacingMs.empty()) {
    std::printf("Resend spacing (interval 100 ms), %zu gaps in %d runs:\n", spacingMs.size(), runs);
    std::printf("  mean %.3f ms, min %.3f ms, p1 %.3f ms, max %.3f ms, p99 %.3f ms\n", mean(spacingMs),
                *std::min_element(spacingMs.begin(), spacingMs.end()), percentile(spacingMs, 1),
                *std::max_element(spacingMs.begin(), spacingMs.end()), percentile(spacingMs, 99));
  }
  if (!firstPingMs.empty()) {
    std::printf("Keep-alive (interval 10000 ms): answer -> first PING, %zu sessions:", firstPingMs.size());
    for (double v : firstPingMs) std::printf(" %.3f", v);
    std::printf(" ms\n");
  }
  if (!pingGapMs.empty()) {
    std::printf("  PING -> PING, %zu gaps:", pingGapMs.size());
    for (double v : pingGapMs) std::printf(" %.3f", v);
    std::printf(" ms\n");
  }
  return 0;
}
