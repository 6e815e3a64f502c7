// Front-panel handlers (placeholder until the unit is written).
#include "panel/modem_settings.h"

#include "shell/main_window.h"

ModemSettings::ModemSettings(MainWindow& window) : w(window) {}
