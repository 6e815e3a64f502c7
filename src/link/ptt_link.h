// The PTT link: keys the SDR program's transmitter over a small UDP text protocol on loopback.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUdpSocket>

#include "link/sdr_claim.h"

class QLabel;

/// Intervals of the link's two timers. The defaults are the ones the SDR program expects; tests
/// shorten them.
struct PttLinkTiming {
  int ackIntervalMs = 100;          ///< resend period of a pending command [ms], > 0
  int keepaliveIntervalMs = 10000;  ///< period of "PING" once the SDR program has answered [ms], > 0
};

/// The link to the SDR program that runs on this computer.
///
/// Commands ("Start", "Stop", "PTT True", "PTT False", "PING", each with a carriage return) go as
/// single datagrams to 127.0.0.1, port 8062 + (SDR number - 1). The pending command (`is_data`) is
/// resent on every `Ack_timer` tick until a reply containing "ACK" arrives or ten ticks have passed;
/// after the first reply a "PING" goes out on every `keepalive` tick.
///
/// The socket is only ever bound to 127.0.0.1 (port chosen by the system), so no other host can
/// acknowledge or read anything; replies count only when they come from 127.0.0.1, from any port.
/// Socket errors (on Linux also the ICMP "port unreachable" that a missing SDR program causes) close
/// the socket and bind it again; the retry run and the keep-alive go on.
///
/// Everything runs on the thread that owns the object (the window's thread).
class PttLink : public QObject {
  Q_OBJECT

 public:
  /// First UDP port of the SDR programs: SDR number n (1..4) listens on kFirstSdrPort + n - 1.
  static constexpr quint16 kFirstSdrPort = 8062;
  /// Ticks in one retry run: a command goes out once plus at most this many times.
  static constexpr qint16 kTicksPerRun = 10;

  explicit PttLink(PttLinkTiming timing = {}, QObject* parent = nullptr);
  ~PttLink() override;

  /// The window's three status labels (retry count, last datagram received, last command sent).
  /// Each is switched to plain text. Any may be null; a label deleted later is no longer written.
  void setLabels(QLabel* Label1, QLabel* Label2, QLabel* Label6);

  /// Opens the link to SDR number 1 (port 8062) and sends "Start"; the keep-alive is off until the
  /// SDR program answers. A retry run in progress keeps its count. When another station of this
  /// user is on the same SDR number (here or after LinkSelectSdr), one line on standard error
  /// says so; the link runs all the same.
  void LinkStart();
  /// Sends "Stop" to the SDR program selected so far, closes the socket, selects SDR number n and
  /// sends "Start" there. n = 1..4; any other value does nothing.
  void LinkSelectSdr(int n);
  /// Sends "Stop" once, closes the socket and stops both timers. Nothing is sent afterwards and the
  /// socket stays closed until the next LinkStart: ReportPtt, LinkSelectSdr, a timer tick or a
  /// socket error then do nothing, and a second LinkShutdown sends no second "Stop".
  void LinkShutdown();
  /// Tells the SDR program that the modem transmits (`on`) or receives. "PTT True" goes out once;
  /// "PTT False" is resent until acknowledged. A failed send still starts the retry timer and
  /// still shows the command. After LinkShutdown it does nothing.
  void ReportPtt(bool on);

  /// The pending command, carriage return included; empty when nothing waits for an answer.
  QByteArray is_data() const { return m_is_data; }
  /// Ticks of the current retry run, 0..9 between events.
  qint16 counter() const { return m_counter; }
  bool ackTimerActive() const { return Ack_timer.isActive(); }
  bool keepaliveActive() const { return keepalive.isActive(); }
  Qt::TimerType ackTimerType() const { return Ack_timer.timerType(); }
  Qt::TimerType keepaliveTimerType() const { return keepalive.timerType(); }
  /// Port of the selected SDR program; 0 before LinkStart.
  quint16 remotePort() const { return m_remotePort; }
  /// Local port of the socket; 0 when the socket is closed.
  quint16 localPort() const { return Winsock1.localPort(); }
  /// What the terminal was told when another station already held the SDR number selected
  /// last (LinkStart, LinkSelectSdr); empty when this station has it to itself.
  QString sharedSdrWarning() const { return m_sharedSdrWarning; }
  /// Local address of the socket (127.0.0.1 when bound; null when closed).
  QHostAddress localAddress() const { return Winsock1.localAddress(); }

 protected:
  /// Sends one datagram to the remote endpoint; false when the send failed. Tests override it to model
  /// a link that cannot send.
  virtual bool sendDatagram(const QByteArray& payload);

 private:
  void SendTracked(const QString& text);
  /// Claims SDR number n among this user's stations; one line on the terminal when another holds it.
  void claimSdr(int n);
  /// Every datagram goes through here: after LinkShutdown it sends nothing and returns false.
  bool send(const QByteArray& payload);
  void Ack_timer_Timer();
  void keepalive_Timer();
  void Winsock1_DataArrival();
  void Winsock1_Error();

  /// One datagram's payload, handled as the SDR program's reply.
  void handleReply(const QByteArray& payload);
  /// Binds the socket to 127.0.0.1 with a system-chosen port unless it is bound already.
  bool listen();
  /// Called for every error the socket reports; queues one run of Winsock1_Error.
  void raiseSocketError();
  /// Empties the socket's queue of ICMP error reports; true when there was one.
  bool takeIcmpErrors();
  void setLabel(const QPointer<QLabel>& label, const QString& text);

  QUdpSocket Winsock1;
  QTimer Ack_timer;
  QTimer keepalive;
  QByteArray m_is_data;
  qint16 m_counter = 0;
  QHostAddress m_remoteHost;
  quint16 m_remotePort = 0;
  QPointer<QLabel> m_label1;
  QPointer<QLabel> m_label2;
  QPointer<QLabel> m_label6;
  SdrClaim m_claim;
  QString m_sharedSdrWarning;
  bool m_shutDown = false;     ///< after LinkShutdown until the next LinkStart
  bool m_binding = false;      ///< errors of our own bind are not socket events
  bool m_errorQueued = false;  ///< a run of Winsock1_Error is on its way
};
