#pragma once
#include "platform/keyboard.h"
#include "platform/printer.h"
#include "platform/screen.h"

// Runs the label maker from its directions screen to QUIT or a stop.
// Returns the exit status for the platform to end the program with.
[[nodiscard]] int fkeylabel_main(Screen& screen, Keyboard& keyboard, PrinterPorts& printers);
