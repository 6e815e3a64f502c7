// Plays the rig for tests: a real rigctld with hamlib's dummy rig on a free port of 127.0.0.1, read
// back with rigctl, a listener that accepts and never answers, and a relay that answers late.
#pragma once

#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

/// A free TCP port of 127.0.0.1 (free a moment ago: the system picked it for a socket now closed).
inline quint16 freeTcpPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

/// rigctld with the dummy rig (model 1), listening on 127.0.0.1 only. `pttByRig` passes -P RIG,
/// without which the dummy rig refuses to set PTT. Killed with the object.
class RigctldPeer {
 public:
  explicit RigctldPeer(quint16 port = freeTcpPort(), bool pttByRig = true) : m_port(port), m_pttByRig(pttByRig) {}
  ~RigctldPeer() { stop(); }

  quint16 port() const { return m_port; }
  QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

  /// Starts it and waits until it accepts connections; false if it did not within 5 s.
  bool start() {
    QStringList args{"-m", "1", "-T", "127.0.0.1", "-t", QString::number(m_port)};
    if (m_pttByRig)
      args << "-P"
           << "RIG";
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(QStringLiteral("rigctld"), args);
    if (!m_process.waitForStarted(5000)) return false;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && m_process.state() == QProcess::Running) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, m_port);
      if (probe.waitForConnected(200)) return true;
      QTest::qWait(20);
    }
    return false;
  }
  /// Ends it at once (SIGKILL), as a crash or a pulled plug would.
  void stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished(5000);
  }

  /// Freezes it (SIGSTOP), as a machine that hangs would, or lets it run again (SIGCONT).
  bool freeze() { return signal(SIGSTOP); }
  bool thaw() { return signal(SIGCONT); }

  /// PTT as rigctld reports it to a client of its own (rigctl): 0 or 1, -1 when it did not answer.
  int ptt() const {
    QProcess rigctl;
    rigctl.start(QStringLiteral("rigctl"), {"-m", "2", "-r", address(), "t"});
    if (!rigctl.waitForFinished(5000) || rigctl.exitStatus() != QProcess::NormalExit || rigctl.exitCode() != 0) {
      rigctl.kill();
      rigctl.waitForFinished(1000);
      return -1;
    }
    bool ok = false;
    const int value = QString::fromLatin1(rigctl.readAllStandardOutput()).trimmed().toInt(&ok);
    return ok ? value : -1;
  }

 private:
  bool signal(int number) {
    const qint64 pid = m_process.processId();
    return m_process.state() == QProcess::Running && pid > 0 && ::kill(pid_t(pid), number) == 0;
  }

  quint16 m_port;
  bool m_pttByRig;
  QProcess m_process;
};

/// A "rigctld" that accepts connections on 127.0.0.1 and never says a word: the kernel completes
/// every connection (the backlog is large) whether or not the event loop turns.
class SilentRigctld {
 public:
  SilentRigctld() {
    m_server.setMaxPendingConnections(64);
    listening = m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
      while (QTcpSocket* s = m_server.nextPendingConnection()) s->setParent(&m_server);  // held open, silent
    });
  }
  quint16 port() const { return m_server.serverPort(); }
  bool listening = false;

 private:
  QTcpServer m_server;
};

/// A rigctld far away: relays every connection to a real rigctld on `upstreamPort` and hands each of
/// its answers back `delayMs` late, as a rig over a slow network link would. It runs on a thread of
/// its own, so it answers while the test waits (in a shutdown, say).
class SlowRigctld {
 public:
  SlowRigctld(quint16 upstreamPort, int delayMs) {
    m_context.moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(
        &m_context,
        [this, upstreamPort, delayMs] {
          m_relay = new Relay(upstreamPort, delayMs);
          listening = m_relay->listen(QHostAddress::LocalHost, 0);
          m_port = m_relay->serverPort();
        },
        Qt::BlockingQueuedConnection);
  }
  ~SlowRigctld() {
    QMetaObject::invokeMethod(
        &m_context, [this] { delete m_relay; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
  }
  quint16 port() const { return m_port; }
  bool listening = false;

 private:
  class Relay : public QTcpServer {
   public:
    Relay(quint16 upstream, int delayMs) : m_upstream(upstream), m_delayMs(delayMs) {
      QObject::connect(this, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* near = nextPendingConnection()) relay(near);
      });
    }

   private:
    void relay(QTcpSocket* near) {
      auto* far = new QTcpSocket(near);
      far->connectToHost(QHostAddress::LocalHost, m_upstream);
      // Questions go on at once (the socket holds them until the far side is connected).
      QObject::connect(near, &QTcpSocket::readyRead, far, [near, far] { far->write(near->readAll()); });
      QObject::connect(far, &QTcpSocket::readyRead, near, [this, near, far] {
        const QByteArray answer = far->readAll();
        QTimer::singleShot(m_delayMs, near, [near, answer] { near->write(answer); });
      });
      QObject::connect(near, &QTcpSocket::disconnected, near, &QObject::deleteLater);
    }
    quint16 m_upstream;
    int m_delayMs;
  };

  QThread m_thread;
  QObject m_context;  // on the relay's thread: what runs there is queued to it
  Relay* m_relay = nullptr;
  quint16 m_port = 0;
};
