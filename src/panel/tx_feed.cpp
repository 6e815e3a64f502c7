// Front-panel handlers (placeholder until the unit is written).
#include "panel/tx_feed.h"

#include "shell/main_window.h"

TxFeed::TxFeed(MainWindow& window) : w(window) {}
