// A main window on a recording modem and a link that records what it would send, for the text-side tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QTest>
#include <functional>
#include <stdexcept>

#include "link/ptt_link.h"
#include "shell/main_window.h"
#include "support/recording_modem.h"

/// A PTT link whose datagrams are recorded instead of sent. `fail` makes every send report failure,
/// as when the network refuses; `raise` makes it throw, as a step of the link that breaks outright.
/// `onSend` runs at the moment of each send, to look at the window then.
class RecordingLink : public PttLink {
 public:
  /// The retry timer is slow enough that no resend comes while a test runs.
  RecordingLink() : PttLink(PttLinkTiming{5000, 60000}) {}

  enum class Mode { Send, Fail, Raise };
  Mode mode = Mode::Send;
  QList<QByteArray> sent;
  std::function<void(const QByteArray&)> onSend;

 protected:
  bool sendDatagram(const QByteArray& payload) override {
    if (onSend) onSend(payload);
    if (mode == Mode::Raise) throw std::runtime_error("the network is gone");
    if (mode == Mode::Fail) return false;
    sent.append(payload);
    return true;
  }
};

/// The window the operator sees, with the recording modem and link behind it. Shown (offscreen), so
/// that mouse clicks and key presses take the real way through the widgets.
struct Station {
  RecordingModem* modem = new RecordingModem;
  RecordingLink* link = new RecordingLink;
  MainWindow w{modem, link};

  Station() {
    w.show();
    if (!QTest::qWaitForWindowExposed(&w)) qWarning("main window not exposed");
  }

  /// Types `keys` into the transmit window: '\r' is Enter, '\b' backspace, anything else a letter.
  void type(const QString& keys) {
    for (const QChar c : keys) {
      if (c == QChar('\r')) QTest::keyClick(w.TxWindow, Qt::Key_Return);
      else if (c == QChar('\b')) QTest::keyClick(w.TxWindow, Qt::Key_Backspace);
      else QTest::keyClicks(w.TxWindow, QString(c));
    }
  }

  /// Raises `n` character requests of the modem, then returns every character the modem has been
  /// handed since the last call, backspaces from the keyboard included, as the modem records them
  /// ("A", "#13", "#8").
  QStringList request(int n = 1) {
    for (int i = 0; i < n; ++i) emit modem->OnTxCharRequest(0);
    QStringList chars;
    for (const QString& c : modem->callsStartingWith(QStringLiteral("SendChar("))) chars << c.mid(9, c.size() - 10);
    modem->calls.clear();
    return chars;
  }
};
