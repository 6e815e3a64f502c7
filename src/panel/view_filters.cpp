// Front-panel handlers (placeholder until the unit is written).
#include "panel/view_filters.h"

#include "shell/main_window.h"

ViewFilters::ViewFilters(MainWindow& window) : w(window) {}
