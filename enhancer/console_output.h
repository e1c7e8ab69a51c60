#pragma once
#include <cstdint>

#include "platform/console.h"

// Everything vorn prints goes through these three, so that every line feed
// reaches the output as carriage return and line feed.

// Writes one byte; a line feed goes out as CR LF. Returns the byte given.
uint8_t console_put_char(ConsoleOut& out, uint8_t byte);

// Writes a zero-terminated string byte by byte through console_put_char.
void console_put_string(ConsoleOut& out, const char* text);

// printf-style formatting through console_put_char, without allocating.
// Flags "-", "0", "+", " ", a width (digits or "*"), an optional "h" or "l",
// and the conversions d, i, u, x, X, c, s and %%. Returns the number of
// characters formatted (a line feed counts once).
int console_print(ConsoleOut& out, const char* format, ...);
