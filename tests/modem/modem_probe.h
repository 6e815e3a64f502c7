// Test helpers for the modem: an event recorder, a transmit feed like the window's, a sync loop.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QThread>
#include <QVector>

#include <cstddef>
#include <functional>
#include <random>
#include <vector>

#include "modem/keyline_modem.h"

/// Records every event of a modem, with the thread it came on.
class ModemProbe : public QObject {
 public:
  explicit ModemProbe(KeylineModem* modem) : m_modem(modem) {
    connect(modem, &Modem::OnTxState, this, [this](qint16 s) {
      note();
      states.push_back(s);
      txOnAtState.push_back(m_modem->TxOn());
    });
    connect(modem, &Modem::OnTxCharRequest, this, [this](int) {
      note();
      ++charRequests;
    });
    connect(modem, &Modem::OnRxText, this, [this](qint16 ch, const QString& t, int) {
      note();
      if (t.size() != 1) rxNotSingle = true;
      if (ch == 0) rxText += t;
    });
    connect(modem, &Modem::OnTimingReport, this, [this](qint16, qint32, qint16) {
      note();
      ++timingReports;
    });
    connect(modem, &Modem::OnSpeedChange, this, [this](qint16 ch, double baud) {
      note();
      if (ch == 0) speeds.push_back(baud);
    });
    connect(modem, &Modem::OnTxCarrierChange, this, [this](qint16 hz) {
      note();
      txCarriers.push_back(hz);
    });
    connect(modem, &Modem::OnRxCarrierChange, this, [this](qint16 ch, qint16 hz) {
      note();
      if (ch == 0) {
        rxCarriers.push_back(hz);
        rxCarrierAt.push_back(clock);
      }
    });
    connect(modem, &Modem::OnNetChange, this, [this](qint16 s) {
      note();
      nets.push_back(s);
    });
    connect(modem, &Modem::OnModeChange, this, [this](qint16 ch, qint16 mode, const QString& text) {
      note();
      if (ch == 0) {
        modes.push_back(mode);
        modeTexts.push_back(text);
      }
    });
    connect(modem, &Modem::OnRefreshAll, this, [this](int, int) {
      note();
      ++refreshAll;
    });
    connect(modem, &Modem::OnRefreshView, this, [this](int, int, int) {
      note();
      ++refreshView;
    });
    connect(modem, &KeylineModem::audioNotice, this, [this](const QString& line) {
      note();
      notices.push_back(line);
    });
  }

  /// Forgets what was recorded.
  void clear() {
    states.clear();
    txOnAtState.clear();
    rxText.clear();
    speeds.clear();
    txCarriers.clear();
    rxCarriers.clear();
    rxCarrierAt.clear();
    nets.clear();
    modes.clear();
    modeTexts.clear();
    notices.clear();
    charRequests = timingReports = refreshAll = refreshView = events = 0;
    rxNotSingle = false;
  }

  QVector<int> states;
  QVector<bool> txOnAtState;  // TxOn() as the state handler saw it
  QString rxText;
  bool rxNotSingle = false;  // some OnRxText carried other than one character
  QVector<double> speeds;
  QVector<int> txCarriers, rxCarriers, nets, modes;
  QVector<long long> rxCarrierAt;  // `clock` at each receive carrier report
  QStringList modeTexts, notices;
  int charRequests = 0, timingReports = 0, refreshAll = 0, refreshView = 0;
  int events = 0;
  bool offThread = false;  // an event came on a thread other than the application's
  long long clock = 0;     // set by the driver: samples processed so far

 private:
  void note() {
    ++events;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) offThread = true;
  }
  KeylineModem* m_modem;
};

/// Hands text to the modem the way the window's transmit feed does: one character per request,
/// nothing when the text is used up. Text can be added at any time.
class TxFeed : public QObject {
 public:
  TxFeed(KeylineModem* modem, const QString& initial = QString()) : m_modem(modem), text(initial) {
    connect(modem, &Modem::OnTxCharRequest, this, [this](int) {
      if (sent < text.size()) m_modem->SendChar(text.mid(sent++, 1));
      if (onRequest) onRequest();
    });
  }
  KeylineModem* m_modem;
  QString text;
  int sent = 0;
  std::function<void()> onRequest;
};

/// Runs a synchronous modem block by block, the receiver hearing the transmitter (one block
/// later) plus optional extra audio.
class SyncLoop {
 public:
  SyncLoop(KeylineModem* modem, ModemProbe* probe, std::size_t block = 160)
      : m_modem(modem), m_probe(probe), m_block(block), m_rx(block, 0.0f), m_tx(block, 0.0f) {}

  bool loopback = true;
  bool noInput = false;                   // hand the modem no receive audio (it makes the simulated band)
  std::function<float(long long)> extra;  // added to the receive audio at sample index
  std::vector<float> transmitted;         // everything the transmitter produced
  long long samples = 0;

  /// Runs `seconds` of audio, or until `stop` returns true (checked after each block).
  /// @return true if `stop` fired
  bool run(double seconds, const std::function<bool()>& stop = {}) {
    const auto n = static_cast<long long>(seconds * KeylineModem::sampleRateHz());
    for (long long done = 0; done < n; done += static_cast<long long>(m_block)) {
      for (std::size_t i = 0; i < m_block; ++i) {
        float v = loopback ? m_tx[i] : 0.0f;
        if (extra) v += extra(samples + static_cast<long long>(i));
        m_rx[i] = v;
      }
      if (m_probe) m_probe->clock = samples;
      m_modem->processBlock(noInput ? nullptr : m_rx.data(), m_tx.data(), m_block);
      transmitted.insert(transmitted.end(), m_tx.begin(), m_tx.end());
      samples += static_cast<long long>(m_block);
      if (stop && stop()) return true;
    }
    return false;
  }

 private:
  KeylineModem* m_modem;
  ModemProbe* m_probe;
  std::size_t m_block;
  std::vector<float> m_rx, m_tx;
};
