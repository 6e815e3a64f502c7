// Plays the SDR program for tests: a UDP socket on one of its ports of 127.0.0.1.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QUdpSocket>

/// Listens on `port` of 127.0.0.1 and collects every datagram it hears, in order. If `answers`,
/// it replies "ACK" plus a carriage return to each one, as an SDR program that keys its
/// transmitter does.
class SdrPeer {
 public:
  explicit SdrPeer(quint16 port, bool answers = false) : m_answers(answers) {
    socket.setProxy(QNetworkProxy::NoProxy);  // like the link itself: loopback, never a proxy
    bound = socket.bind(QHostAddress::LocalHost, port);
    QObject::connect(&socket, &QUdpSocket::readyRead, &socket, [this] {
      while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket.receiveDatagram();
        heard << d.data();
        if (m_answers) socket.writeDatagram("ACK\r", d.senderAddress(), quint16(d.senderPort()));
      }
    });
  }

  /// Runs the event loop for `waitMs` and returns what was heard since the last call.
  QList<QByteArray> receive(int waitMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < waitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QList<QByteArray> out;
    out.swap(heard);
    return out;
  }

  QUdpSocket socket;
  bool bound = false;
  QList<QByteArray> heard;  ///< everything heard since the last receive()

 private:
  bool m_answers;
};
