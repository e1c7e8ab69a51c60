// Checks, inside DOS, the assumptions the kit's .COM programs are built on:
// type sizes, 16-bit wrap-around, virtual calls, static construction, a
// cleared .bss, the stack, and the string routines of the start-up runtime.
// Prints PASS, or FAIL and the name of every check that failed.
#include <cstdint>
#include <cstring>

#include "platform/dos/dos.h"

namespace {

// All checks run in a fixed order from dos_main, and each one reports through check, which prints
// its name and sets the shared failed flag rather than stopping. PASS is printed only when no
// check failed, and the exit status is 1 or 0 to match. The Shape classes, Constructed, cleared
// and initialised exist only as test material for check_objects.
class Shape {
public:
    [[nodiscard]] virtual int corners() const = 0;

protected:
    // Objects are never deleted through a Shape pointer, so the destructor is protected and needs
    // no virtual slot.
    ~Shape() = default;
};

class Square final : public Shape {
public:
    [[nodiscard]] int corners() const override { return 4; }
};

class Triangle final : public Shape {
public:
    [[nodiscard]] int corners() const override { return 3; }
};

int constructed_value = 0;

struct Constructed {
    Constructed() { constructed_value = 1234; }
};

// Its constructor sets constructed_value before dos_main only if the start-up runtime runs static
// constructors; otherwise the value stays 0.
Constructed constructed;
uint8_t cleared[300];
int initialised = 77;

bool failed = false;

void check(bool ok, const char* what) {
    if (!ok) {
        dos::print("FAIL ");
        dos::print(what);
        dos::print("\r\n");
        failed = true;
    }
}

[[nodiscard]] int count_corners(const Shape& a, const Shape& b) {
    // Square then Triangle gives 4 * 10 + 3 = 43; swapped dispatch would give 34.
    return a.corners() * 10 + b.corners();
}

// Recursion that needs a few kilobytes of stack; returns the sum of its frames.
[[nodiscard]] uint32_t deep(uint16_t level) {
    volatile uint8_t frame[200];
    for (uint16_t i = 0; i < sizeof frame; ++i) {
        frame[i] = static_cast<uint8_t>(level + i);
    }
    uint32_t below = level == 0 ? 0 : deep(static_cast<uint16_t>(level - 1));
    // Level L adds L + (L + 199), so levels 0 to 20 sum to 21 * 199 + 2 * 210 = 4599, using over
    // 4200 bytes of frames.
    return below + frame[0] + frame[199];
}

[[nodiscard]] bool stack_in_segment() {
    uint32_t esp = 0;
    asm volatile("movl %%esp, %0" : "=r"(esp));
    // Above 8000h and below 10000h means ESP lies in the upper half of a 64 KiB segment.
    return esp < 0x10000 && esp > 0x8000;
}

void check_sizes() {
    check(sizeof(int) == 4, "sizeof(int) == 4");
    check(sizeof(void*) == 4, "sizeof(void*) == 4");
    check(sizeof(short) == 2, "sizeof(short) == 2");
    check(sizeof(long long) == 8, "sizeof(long long) == 8");
    volatile uint16_t wrap = 0xFFFF;
    // FFFFh + 2 wraps to 1.
    wrap = static_cast<uint16_t>(wrap + 2);
    check(wrap == 1, "uint16_t wraps at 65536");
    volatile int16_t negative = 0x7FFF;
    negative = static_cast<int16_t>(negative + 1);
    check(negative == -32768, "int16_t wraps to -32768");
    volatile uint32_t big = 100000;
    check(big / 7 == 14285 && big % 7 == 5, "32-bit division");
    check(reinterpret_cast<uintptr_t>(&initialised) < 0x10000, "data addresses fit 16 bits");
}

void check_objects() {
    const Square square;
    const Triangle triangle;
    check(count_corners(square, triangle) == 43, "virtual calls");
    check(constructed_value == 1234, "static constructor ran");
    check(initialised == 77, "initialised data");
    bool all_zero = true;
    for (uint8_t byte : cleared) {
        all_zero = all_zero && byte == 0;
    }
    check(all_zero, ".bss cleared");
}

void check_stack() {
    check(stack_in_segment(), "stack pointer in the segment's top half");
    check(deep(20) == 21 * 199 + 2 * 210, "20 frames of 200 bytes");
}

void check_strings() {
    char text[16] = "abcdefgh";
    char copy[16] = {};
    std::memcpy(copy, text, 9);
    check(std::memcmp(copy, "abcdefgh", 9) == 0, "memcpy");
    // The copy overlaps: "abcdefgh" becomes "ababcdef", then moving back down gives "abcdefef".
    std::memmove(text + 2, text, 6);
    check(std::memcmp(text, "ababcdef", 8) == 0, "memmove upwards");
    std::memmove(text, text + 2, 6);
    check(std::memcmp(text, "abcdefef", 8) == 0, "memmove downwards");
    std::memset(copy, 'x', 4);
    check(std::memcmp(copy, "xxxxefgh", 8) == 0, "memset");
    check(std::memcmp("abc", "abd", 3) < 0 && std::memcmp("b", "a", 1) > 0, "memcmp order");
    // text is "abcdefef" here, so 'd' sits at index 3.
    check(std::memchr(text, 'd', 8) == text + 3 && std::memchr(text, 'z', 8) == nullptr, "memchr");
}

} // namespace

extern "C" int dos_main() {
    check_sizes();
    check_objects();
    check_stack();
    check_strings();
    if (!failed) {
        dos::print("PASS\r\n");
    }
    return failed ? 1 : 0;
}
