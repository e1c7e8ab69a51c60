#pragma once
#include "labelmaker/labels.h"
#include "labelmaker/step.h"
#include "labelmaker/teletype.h"
#include "platform/printer.h"

// Sends the 28 lines of the label overlay to LPT1, testing the printer's
// status after every byte and at the end of the job; a fault (or no LPT1 at
// all) stops the program with its message on the screen.
[[nodiscard]] Step print_overlay(const LabelSet& labels, PrinterPorts& printers, Teletype& tty);
