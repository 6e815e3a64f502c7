// Keyline's entry point: the modem's options, the main window, start-up, and the event loop.
#include <QApplication>
#include <cstdio>

#include "link/ptt_link.h"
#include "modem/offline_modem.h"
#include "shell/main_window.h"
#include "shell/signal_bridge.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("keyline"));

  auto* window = new MainWindow(new OfflineModem(), new PttLink());
  window->setAttribute(Qt::WA_DeleteOnClose);
  SignalBridge signals_;
  QObject::connect(&signals_, &SignalBridge::terminationRequested, window, [window] { window->close(); });
  window->Form_Load();
  window->show();
  return app.exec();
}
