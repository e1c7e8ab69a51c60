#pragma once
// Fakes of vorn's platform interfaces for tests: a console that collects
// bytes, a macro file held in memory, and a resident that keeps a small
// macro table and records every call it receives.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "enhancer/enhancer.h"
#include "platform/byte_source.h"
#include "platform/console.h"
#include "platform/resident_port.h"

namespace vorn_test {

// Collects every byte written, as the user would see it.
class FakeConsole final : public ConsoleOut {
public:
    void write_byte(uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }
    std::string bytes;
};

// A macro file in memory. Reads hand out at most `chunk` bytes, so block
// boundaries can fall anywhere; `fail_at` makes the read that would pass
// that offset fail.
class MemorySource final : public ByteSource {
public:
    MemorySource() = default;
    explicit MemorySource(std::string content) : data(std::move(content)) {}

    bool open(const char* name) override {
        opened.emplace_back(name);
        position = 0;
        return openable;
    }
    int32_t read_block(const uint8_t*& into) override {
        ++reads;
        size_t n = std::min<size_t>(chunk, data.size() - position);
        if (fail_at != npos && position + n > fail_at) {
            if (position >= fail_at) {
                return read_error;
            }
            n = fail_at - position;
        }
        block.assign(data.begin() + static_cast<std::ptrdiff_t>(position),
                     data.begin() + static_cast<std::ptrdiff_t>(position + n));
        into = block.data();
        position += n;
        return static_cast<int32_t>(n);
    }

    bool names_file(const char* word) override {
        return std::find(existing.begin(), existing.end(), word) != existing.end();
    }

    static constexpr size_t npos = static_cast<size_t>(-1);
    std::string data;
    std::vector<std::string> existing; // the names names_file answers true for
    bool openable = true;
    size_t chunk = 512;
    size_t fail_at = npos;
    size_t position = 0;
    int reads = 0;
    std::vector<std::string> opened;
    std::vector<uint8_t> block;
};

// One call as the resident received it; `text` holds the buffer up to and
// with its terminator for function 83h.
struct ResidentCall {
    uint8_t function;
    uint16_t cx;
    std::vector<uint8_t> text;
};

// A record as the fake holds it: its trigger and the 256 bytes it hands
// back to function 85h (which need not be a well-formed text).
struct FakeRecord {
    uint16_t trigger;
    TextBuffer text;
};

// Builds a record whose text is `bytes` followed by zeros.
inline FakeRecord make_record(uint16_t trigger, const std::vector<uint8_t>& bytes) {
    FakeRecord record{trigger, {}};
    std::memset(record.text.bytes, 0, sizeof(record.text.bytes));
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 256), record.text.bytes);
    return record;
}

// Bytes of a text before its terminator, walked as the reading rule walks
// it (FFh takes the next byte along, even 00h), at most the 256 bytes.
inline std::vector<uint8_t> text_bytes(const TextBuffer& buffer) {
    size_t n = 0;
    while (n < sizeof(buffer.bytes) && buffer.bytes[n] != 0) {
        n += buffer.bytes[n] == 0xFF ? 2 : 1;
    }
    n = std::min(n, sizeof(buffer.bytes));
    return {buffer.bytes, buffer.bytes + n};
}

// A resident enhancer with a table of `table_size` bytes, counted as the
// listing counts them: 5 per record plus its text bytes. A trigger already
// held is replaced in place; a record that does not fit is refused.
class FakeResident final : public ResidentPort {
public:
    explicit FakeResident(uint16_t size = 1000) : table_size(size) {}

    uint16_t call(uint8_t function, uint16_t cx, TextBuffer& buffer) override {
        calls.push_back({function, cx, {}});
        if (!installed) {
            return static_cast<uint16_t>(function << 8 | 0xFF);
        }
        switch (function) {
        case enh_fn_check:
            return enh_signature;
        case enh_fn_table_size:
            return size_answer_override ? size_answer : table_size;
        case enh_fn_reset:
            records.clear();
            return 0;
        case enh_fn_define:
            calls.back().text = text_bytes(buffer);
            calls.back().text.push_back(0);
            return define(cx, buffer);
        case enh_fn_fetch:
            if (cx >= records.size()) {
                return enh_no_record;
            }
            // Only the text and its terminator are written, as a resident
            // would: what the buffer held past them stays.
            std::memcpy(buffer.bytes, records[cx].text.bytes,
                        std::min<size_t>(text_bytes(records[cx].text).size() + 1, 256));
            return records[cx].trigger;
        default:
            return 0;
        }
    }

    // Space in use, counted as the listing counts it.
    [[nodiscard]] uint16_t used() const {
        uint16_t sum = 0;
        for (const FakeRecord& r : records) {
            sum = static_cast<uint16_t>(sum + 5 + text_bytes(r.text).size());
        }
        return sum;
    }
    // The function numbers received, in order.
    [[nodiscard]] std::vector<uint8_t> functions() const {
        std::vector<uint8_t> out;
        for (const ResidentCall& c : calls) {
            out.push_back(c.function);
        }
        return out;
    }
    // The calls of one function, in order.
    [[nodiscard]] std::vector<ResidentCall> calls_of(uint8_t function) const {
        std::vector<ResidentCall> out;
        for (const ResidentCall& c : calls) {
            if (c.function == function) {
                out.push_back(c);
            }
        }
        return out;
    }

    bool installed = true;
    uint16_t table_size;
    bool size_answer_override = false;
    uint16_t size_answer = 0;
    int refuse_from = -1; // refuse the define calls from this index on (0-based)
    int defines_seen = 0;
    std::vector<FakeRecord> records;
    std::vector<ResidentCall> calls;

private:
    uint16_t define(uint16_t trigger, const TextBuffer& buffer) {
        const int index = defines_seen++;
        if (refuse_from >= 0 && index >= refuse_from) {
            return 1;
        }
        FakeRecord record{trigger, {}};
        std::memset(record.text.bytes, 0, sizeof(record.text.bytes));
        const std::vector<uint8_t> text = text_bytes(buffer);
        std::copy(text.begin(), text.end(), record.text.bytes);
        auto held = std::find_if(records.begin(), records.end(),
                                 [&](const FakeRecord& r) { return r.trigger == trigger; });
        const uint16_t freed = held == records.end() ? 0 : 5 + text_bytes(held->text).size();
        if (used() - freed + 5 + text.size() > table_size) {
            return 2;
        }
        if (held != records.end()) {
            *held = record;
        } else {
            records.push_back(record);
        }
        return 0;
    }
};

} // namespace vorn_test
