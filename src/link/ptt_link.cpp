// The PTT link: keys the SDR program's transmitter over a small UDP text protocol on loopback.
#include "link/ptt_link.h"

#include <QLabel>
#include <QMetaObject>
#include <QNetworkDatagram>
#include <QNetworkProxy>

#include <cstdio>
#include <string_view>

#include "link/ptt_codec.h"

#ifdef __linux__
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#endif

namespace {

/// Replies handled in one go before the event loop gets its turn again; the rest follow at once.
constexpr int kMaxRepliesPerArrival = 256;

QByteArray toBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

std::string_view view(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray payloadOf(std::string_view command) { return toBytes(ptt_codec::commandPayload(command)); }

}  // namespace

PttLink::PttLink(PttLinkTiming timing, QObject* parent) : QObject(parent) {
  // Both timers wait until LinkStart; their first tick then comes one full period after it.
  Ack_timer.setInterval(timing.ackIntervalMs);
  // The SDR program sees both spacings. Qt's default (coarse) timer may fire up to 5 % early or
  // late, which would put the first PING anywhere from 9.5 to 10.5 s after the answer.
  Ack_timer.setTimerType(Qt::PreciseTimer);
  keepalive.setInterval(timing.keepaliveIntervalMs);
  keepalive.setTimerType(Qt::PreciseTimer);
  connect(&Ack_timer, &QTimer::timeout, this, &PttLink::Ack_timer_Timer);
  connect(&keepalive, &QTimer::timeout, this, &PttLink::keepalive_Timer);
  connect(&Winsock1, &QUdpSocket::readyRead, this, &PttLink::Winsock1_DataArrival);
  connect(&Winsock1, &QUdpSocket::errorOccurred, this, &PttLink::raiseSocketError);
}

PttLink::~PttLink() = default;

void PttLink::setLabels(QLabel* Label1, QLabel* Label2, QLabel* Label6) {
  m_label1 = Label1;
  m_label2 = Label2;
  m_label6 = Label6;
  // Label2 shows whatever the network delivers: never let it be read as markup.
  for (QLabel* label : {Label1, Label2, Label6}) {
    if (label) label->setTextFormat(Qt::PlainText);
  }
}

void PttLink::SendTracked(const QString& text) {
  m_is_data = payloadOf(view(text.toLatin1()));
  send(m_is_data);
  // Restarting a running timer gives the new command a full period before its first resend.
  Ack_timer.start();
}

void PttLink::claimSdr(int n) {
  if (m_claim.claim(n)) {
    m_sharedSdrWarning.clear();
    return;
  }
  m_sharedSdrWarning =
      QStringLiteral(
          "another Keyline station is on SDR number %1 (port %2): the SDR program would take the PTT of both, "
          "and one's \"PTT False\" would end the other's over; pick another SDR number in this station's window")
          .arg(n)
          .arg(kFirstSdrPort + n - 1);
  std::fprintf(stderr, "keyline: %s\n", qPrintable(m_sharedSdrWarning));
  std::fflush(stderr);
}

void PttLink::LinkStart() {
  m_shutDown = false;
  claimSdr(1);
  keepalive.stop();
  m_remoteHost = QHostAddress(QHostAddress::LocalHost);
  m_remotePort = kFirstSdrPort;
  SendTracked(QString::fromLatin1(ptt_codec::kStart.data(), ptt_codec::kStart.size()));
}

void PttLink::LinkSelectSdr(int n) {
  // After shutdown a click on an SDR number must not start a session the window no longer ends.
  if (m_shutDown || n < 1 || n > 4) return;
  Ack_timer.stop();
  keepalive.stop();
  m_is_data = payloadOf(ptt_codec::kStop);
  send(m_is_data);  // still to the SDR program selected before
  Winsock1.close();
  listen();
  m_remoteHost = QHostAddress(QHostAddress::LocalHost);
  m_remotePort = static_cast<quint16>(kFirstSdrPort + (n - 1));
  claimSdr(n);
  SendTracked(QString::fromLatin1(ptt_codec::kStart.data(), ptt_codec::kStart.size()));
}

void PttLink::LinkShutdown() {
  if (m_shutDown) return;  // "Stop" goes out once
  m_is_data = payloadOf(ptt_codec::kStop);
  send(m_is_data);
  // From here on send() refuses, so nothing that is still on its way (the modem's last transmit
  // report as it winds down, a tick or socket error already queued) can reach the SDR program
  // after the "Stop" or open the socket again.
  m_shutDown = true;
  m_claim.release();
  Winsock1.close();
  Ack_timer.stop();
  keepalive.stop();
  m_is_data.clear();
  m_counter = 0;
}

void PttLink::ReportPtt(bool on) {
  // A transmit report the modem raised while the window closed may come after the shutdown: the
  // "Stop" has ended the session, and the SDR program has heard the station's last word.
  if (m_shutDown) return;
  // Every step runs even when the send before it failed: the retry timer and Label6 still follow.
  if (on) {
    SendTracked(QString::fromLatin1(ptt_codec::kPttTrue.data(), ptt_codec::kPttTrue.size()));
    setLabel(m_label6, QStringLiteral("PTT True"));
    // "PTT True" goes out once; the ticks still count the run so that an answer is awaited.
    m_is_data.clear();
  } else {
    SendTracked(QString::fromLatin1(ptt_codec::kPttFalse.data(), ptt_codec::kPttFalse.size()));
    setLabel(m_label6, QStringLiteral("PTT False"));
  }
}

void PttLink::Ack_timer_Timer() {
  if (m_shutDown) return;
  m_counter = static_cast<qint16>(m_counter + 1);
  setLabel(m_label1, QString::number(m_counter));
  if (m_counter >= kTicksPerRun) {
    Ack_timer.stop();
    m_counter = 0;
  }
  // The ticks after "PTT True" have nothing to send; an empty datagram would only be noise.
  if (!m_is_data.isEmpty()) send(m_is_data);
}

void PttLink::keepalive_Timer() {
  if (m_shutDown) return;
  send(payloadOf(ptt_codec::kPing));
  setLabel(m_label6, QStringLiteral("PING"));
}

void PttLink::Winsock1_DataArrival() {
  int handled = 0;
  while (handled < kMaxRepliesPerArrival && Winsock1.state() == QAbstractSocket::BoundState &&
         Winsock1.hasPendingDatagrams()) {
    ++handled;
    const QNetworkDatagram datagram = Winsock1.receiveDatagram();
    if (!datagram.isValid()) {
      // A read that fails yields an empty reply; the socket's own error event follows separately.
      handleReply(QByteArray());
      break;
    }
    // Bound to 127.0.0.1, the socket only hears this computer; of it, only 127.0.0.1 may answer.
    // The port is not checked: the SDR program may answer from any port of its own.
    if (datagram.senderAddress() != QHostAddress(QHostAddress::LocalHost)) continue;
    handleReply(datagram.data());
  }
  // An SDR program that does not listen shows up as an ICMP report, not as a datagram.
  if (takeIcmpErrors()) raiseSocketError();
}

void PttLink::handleReply(const QByteArray& payload) {
  const std::u16string text = ptt_codec::labelText(view(payload));
  setLabel(m_label2, QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
  if (!ptt_codec::isAcknowledgement(view(payload))) return;
  Ack_timer.stop();
  // Once alive, the keep-alive keeps its rhythm: a chatty SDR program must not postpone the PING.
  if (!keepalive.isActive()) keepalive.start();
  m_counter = 0;
  m_is_data.clear();
}

void PttLink::Winsock1_Error() {
  m_errorQueued = false;
  // A report that was on its way when the link shut down must not open the socket again.
  if (m_shutDown) return;
  Winsock1.close();
  listen();
  setLabel(m_label2, QStringLiteral("Listening..."));
}

void PttLink::raiseSocketError() {
  // The error is its own event: it never runs inside the send or read that found it, and a burst of
  // reports (or a failing bind inside the handler) gives one run, not a loop.
  if (m_binding || m_errorQueued) return;
  m_errorQueued = true;
  QMetaObject::invokeMethod(this, &PttLink::Winsock1_Error, Qt::QueuedConnection);
}

bool PttLink::listen() {
  if (Winsock1.state() == QAbstractSocket::BoundState) return true;
  m_binding = true;
  Winsock1.close();
  // The SDR program is on this computer: no proxy of the program or the desktop may carry the
  // datagrams (a SOCKS proxy would swallow them), and none is looked up.
  Winsock1.setProxy(QNetworkProxy::NoProxy);
  const bool bound = Winsock1.bind(QHostAddress(QHostAddress::LocalHost), 0);
#ifdef __linux__
  if (bound) {
    // Linux tells an unconnected UDP socket about ICMP errors only when asked to; without this the
    // link could never notice that no SDR program listens.
    int on = 1;
    ::setsockopt(static_cast<int>(Winsock1.socketDescriptor()), IPPROTO_IP, IP_RECVERR, &on, sizeof on);
  }
#endif
  m_binding = false;
  return bound;
}

bool PttLink::takeIcmpErrors() {
  bool any = false;
#ifdef __linux__
  const auto fd = static_cast<int>(Winsock1.socketDescriptor());
  if (fd < 0) return false;
  // Bounded: the queue holds at most what the receive buffer allows, and we close the socket anyway.
  for (int i = 0; i < kMaxRepliesPerArrival; ++i) {
    char data[64];
    char control[512];
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) break;
    any = true;
  }
#endif
  return any;
}

bool PttLink::send(const QByteArray& payload) {
  if (m_shutDown) return false;
  return sendDatagram(payload);
}

bool PttLink::sendDatagram(const QByteArray& payload) {
  if (m_remotePort == 0) return false;  // no SDR program selected yet
  // Never let the socket bind itself on a send: that would bind every address of the host.
  if (!listen()) return false;
  return Winsock1.writeDatagram(payload, m_remoteHost, m_remotePort) == payload.size();
}

void PttLink::setLabel(const QPointer<QLabel>& label, const QString& text) {
  if (label) label->setText(text);
}
