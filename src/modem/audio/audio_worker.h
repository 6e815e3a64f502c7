// The modem's worker thread: moves audio between the devices (or files, or the simulated band) and the chain.
#pragma once

#include <QThread>

#include <atomic>

#include "modem/audio/modem_options.h"

class ModemChain;

/// Runs the whole signal chain on its own thread, paced by the sound card's capture when one
/// is open, else by the output's demand, else by the clock (simulated band or WAV file without
/// a sound card, or devices that are gone).
///
/// The receiver hears, by the options: a WAV file (`--play`, at its real pace, then silence),
/// the simulated band (`--simulate`, or when there is no sound server or no input), or a sound
/// server source (the default, or `--audio-in`). The transmit audio goes to a sound server sink
/// (the default, or `--audio-out`) and, with `--record`, to a WAV file. A device that fails is
/// reported once, replaced by silence (input) or nothing (output), and reopened when it returns.
/// A device that stalls without failing (a sound server that froze) stops pacing the chain after
/// 0.3 s, so the modem runs on the clock and its commands still act; after 1 s it is reported
/// and handled as lost.
class AudioWorker : public QThread {
  Q_OBJECT

 public:
  /// @param chain outlives the worker; the worker is its only caller of process()
  AudioWorker(const ModemOptions& options, ModemChain* chain, QObject* parent = nullptr);
  ~AudioWorker() override;

  /// Asks the thread to end after its current block; wait() then returns promptly.
  void requestStop() { m_stop.store(true); }

 protected:
  void run() override;

 private:
  ModemOptions m_options;
  ModemChain* m_chain;
  std::atomic<bool> m_stop{false};
};
