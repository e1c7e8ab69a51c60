// The few routines the compiler may call on its own in freestanding code.
// There is no C library on this target; string instructions do the work
// (ES = DS in the tiny model, the direction flag is clear).
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, size_t count) {
    void* dst = to;
    asm volatile("rep movsb" : "+D"(dst), "+S"(from), "+c"(count) : : "memory");
    return to;
}

void* memmove(void* to, const void* from, size_t count) {
    auto* d = static_cast<uint8_t*>(to);
    const auto* s = static_cast<const uint8_t*>(from);
    if (d <= s || d >= s + count) {
        return memcpy(to, from, count);
    }
    // Overlapping with the destination above: copy from the end down.
    d += count - 1;
    s += count - 1;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(count) : : "memory");
    return to;
}

void* memset(void* to, int value, size_t count) {
    void* dst = to;
    asm volatile("rep stosb" : "+D"(dst), "+c"(count) : "a"(value) : "memory");
    return to;
}

int memcmp(const void* a, const void* b, size_t count) {
    const auto* p = static_cast<const uint8_t*>(a);
    const auto* q = static_cast<const uint8_t*>(b);
    for (size_t i = 0; i < count; ++i) {
        if (p[i] != q[i]) {
            return p[i] < q[i] ? -1 : 1;
        }
    }
    return 0;
}

void* memchr(const void* where, int value, size_t count) {
    const auto* p = static_cast<const uint8_t*>(where);
    for (size_t i = 0; i < count; ++i) {
        if (p[i] == static_cast<uint8_t>(value)) {
            return const_cast<uint8_t*>(p + i);
        }
    }
    return nullptr;
}

// A string_view made from a C string measures it with strlen (clang calls
// it where g++ inlines the loop).
size_t strlen(const char* text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

// A pure virtual function called through a half-built object: nothing can
// be reported safely, so the program ends with status 255.
void __cxa_pure_virtual() {
    asm volatile("movw $0x4cff, %%ax\n\tint $0x21" : : : "ax");
    for (;;) {
    }
}

} // extern "C"
