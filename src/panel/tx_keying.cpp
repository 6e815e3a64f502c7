// Front-panel handlers (placeholder until the unit is written).
#include "panel/tx_keying.h"

#include "shell/main_window.h"

TxKeying::TxKeying(MainWindow& window) : w(window) {}
