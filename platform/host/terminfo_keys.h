#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/key_decoder.h"

// The key sequences of the terminal in use, from its terminfo description
// (set up by the caller: newterm or setupterm), by PC key code. One table
// serves both ways: fkeylabel and vrterm decode what the user's terminal
// sends with it, and vrterm types a macro's keys into its child with it.

// Every key sequence of the description that begins with Esc, with the PC
// key it stands for.
[[nodiscard]] std::vector<KeySequence> described_key_sequences();

// The bytes the terminal sends for the key with no character whose scan
// code is `scan` (F1 is 3Bh): the description's sequence, else the one xterm
// sends. Empty for a scan code no terminal key gives.
[[nodiscard]] std::string key_sequence_for_scan(uint8_t scan);
