#pragma once
#include "platform/console.h"
#include "platform/resident_port.h"

// Prints every record the resident holds in macro file syntax, then the
// table size and the space left. Changes nothing in the resident.
void list_macro_table(ConsoleOut& out, ResidentPort& port);
