/*
 * Formats printf-style text onto a ConsoleOut one byte at a time, sending every byte through
 * console_put_char so that each line feed goes out as CR LF. console_print copies plain bytes and
 * hands each "%" to parse_conversion for its flags and width. It then skips any h or l letters,
 * and put_conversion takes the matching argument. Numbers are built by put_number, and every field
 * ends in put_field, which adds the padding. A Writer counts each byte it puts, so the returned
 * count holds a line feed once even though two bytes reach the output.
 */
#include "enhancer/console_output.h"

#include <cstdarg>

namespace {

// Flags and width of one conversion; console_print makes a fresh one for each "%", so nothing
// carries over to the next conversion.
struct Conversion {
    bool left = false;
    bool zero = false;
    char sign = 0; // '+', ' ' or 0
    int width = 0;
};

// Counts what it writes, so console_print can answer the formatted length.
struct Writer {
    ConsoleOut& out;
    int count = 0;

    void put(uint8_t byte) {
        console_put_char(out, byte);
        ++count;
    }
    void pad(char fill, int n) {
        for (; n > 0; --n) {
            put(static_cast<uint8_t>(fill));
        }
    }
};

int string_length(const char* text) {
    int n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

// Writes `body` of `length` bytes with an optional sign in front, padded
// to the field width as the flags ask.
void put_field(Writer& w, const Conversion& conv, char sign, const char* body, int length) {
    // Example: "%5d" with -42 gives body "42", length 2, sign '-', used 3, fill 2, so the output
    // is "  -42"; "%05d" gives "-0042" and "%-5d" gives "-42  ".
    const int used = length + (sign != 0 ? 1 : 0);
    const int fill = conv.width > used ? conv.width - used : 0;
    if (!conv.left && !conv.zero) {
        w.pad(' ', fill);
    }
    if (sign != 0) {
        w.put(static_cast<uint8_t>(sign));
    }
    if (!conv.left && conv.zero) {
        w.pad('0', fill);
    }
    for (int i = 0; i < length; ++i) {
        w.put(static_cast<uint8_t>(body[i]));
    }
    if (conv.left) {
        w.pad(' ', fill);
    }
}

// 32-bit division only: the 16-bit target has no helper for wider ones.
void put_number(Writer& w, const Conversion& conv, uint32_t magnitude, bool negative, uint32_t base,
                bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Twelve bytes hold any 32-bit magnitude: at most 10 decimal or 8 hexadecimal digits.
    constexpr int body_size = 12;
    char body[body_size];
    int first = body_size; // the digits are written from the last one back
    // A do-while, so that a magnitude of 0 still writes the single digit "0".
    do {
        body[--first] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    put_field(w, conv, negative ? '-' : conv.sign, body + first, body_size - first);
}

// Reads flags from just past the "%" in any order and repeated, then the width, and returns the
// first byte after them. A '+' wins over ' ' whichever comes first, because ' ' is taken only
// while no sign is set.
const char* parse_conversion(const char* p, Conversion& conv, va_list& args) {
    for (;; ++p) {
        if (*p == '-') {
            conv.left = true;
        } else if (*p == '0') {
            conv.zero = true;
        } else if (*p == '+') {
            conv.sign = '+';
        } else if (*p == ' ' && conv.sign == 0) {
            conv.sign = ' ';
        } else if (*p != ' ') {
            break;
        }
    }
    // A negative width from "*" means left-justified with its magnitude, as in printf.
    if (*p == '*') {
        conv.width = va_arg(args, int);
        if (conv.width < 0) {
            conv.left = true;
            conv.width = -conv.width;
        }
        ++p;
    }
    while (*p >= '0' && *p <= '9') {
        conv.width = conv.width * 10 + (*p++ - '0');
    }
    // Zero padding on the right would change the number, so '-' cancels '0'.
    if (conv.left) {
        conv.zero = false;
    }
    return p;
}

// Formats the next argument as `letter` (d, i, u, x, X, c, s or %) asks;
// an unknown conversion goes out as written.
void put_conversion(Writer& w, Conversion& conv, char letter, bool is_long, va_list& args) {
    switch (letter) {
    case 'd':
    case 'i': {
        const int32_t v = is_long ? static_cast<int32_t>(va_arg(args, long))
                                  : static_cast<int32_t>(va_arg(args, int));
        // Negating in unsigned arithmetic also covers the most negative value: -2147483648 gives
        // 2147483648, which fits in uint32_t.
        const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        put_number(w, conv, magnitude, v < 0, 10, false);
        break;
    }
    case 'u':
    case 'x':
    case 'X': {
        const uint32_t v = is_long ? static_cast<uint32_t>(va_arg(args, unsigned long))
                                   : static_cast<uint32_t>(va_arg(args, unsigned));
        // The '+' and ' ' flags have no effect on unsigned conversions.
        conv.sign = 0;
        put_number(w, conv, v, false, letter == 'u' ? 10 : 16, letter == 'X');
        break;
    }
    case 'c': {
        const char c = static_cast<char>(va_arg(args, int));
        // Zero padding applies only to numbers; a character or string is padded with spaces.
        conv.zero = false;
        put_field(w, conv, 0, &c, 1);
        break;
    }
    case 's': {
        const char* s = va_arg(args, const char*);
        if (s == nullptr) {
            s = "(null)";
        }
        conv.zero = false;
        put_field(w, conv, 0, s, string_length(s));
        break;
    }
    case '%':
        w.put('%');
        break;
    // No argument is taken here, and flags and width are dropped: "%5q" prints "%q".
    default:
        w.put('%');
        w.put(static_cast<uint8_t>(letter));
        break;
    }
}

} // namespace

uint8_t console_put_char(ConsoleOut& out, uint8_t byte) {
    // The carriage return goes first, so that a line feed leaves the output as CR LF.
    if (byte == '\n') {
        out.write_byte('\r');
    }
    out.write_byte(byte);
    return byte;
}

void console_put_string(ConsoleOut& out, const char* text) {
    for (; *text != 0; ++text) {
        console_put_char(out, static_cast<uint8_t>(*text));
    }
}

int console_print(ConsoleOut& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Writer w{out};
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') {
            w.put(static_cast<uint8_t>(*p));
            continue;
        }
        Conversion conv;
        p = parse_conversion(p + 1, conv, args);
        bool is_long = false;
        while (*p == 'h' || *p == 'l') {
            is_long = is_long || *p == 'l';
            ++p;
        }
        if (*p == 0) {
            break; // a lone "%" at the end: nothing more to format
        }
        put_conversion(w, conv, *p, is_long, args);
    }
    va_end(args);
    return w.count;
}
