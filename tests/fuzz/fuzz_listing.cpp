// The listing on arbitrary texts from the resident, well formed or not.
// Input: two bytes of table size (little-endian), then records, each two
// bytes of trigger key (little-endian), a fill byte, a count n and n text
// bytes; the 256-byte buffer handed back is the n bytes followed by the
// fill byte, so a non-zero fill leaves the text without a terminator.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "enhancer/enhancer.h"
#include "lister/listing.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/vorn_fakes.h"

namespace {

struct Record {
    uint16_t trigger;
    TextBuffer text;
};

// Hands out the records as they are, and checks that the listing only reads.
class ReplayResident final : public ResidentPort {
public:
    ReplayResident(uint16_t size, std::vector<Record> records)
        : size_(size), records_(std::move(records)) {}

    uint16_t call(uint8_t function, uint16_t cx, TextBuffer& buffer) override {
        switch (function) {
        case enh_fn_check:
            return enh_signature;
        case enh_fn_table_size:
            return size_;
        case enh_fn_fetch:
            FUZZ_CHECK(cx == fetches_++);
            if (cx >= records_.size()) {
                return enh_no_record;
            }
            buffer = records_[cx].text;
            return records_[cx].trigger;
        default:
            FUZZ_CHECK(!"the listing changes nothing in the resident");
            return 0;
        }
    }

    [[nodiscard]] uint16_t fetches() const { return fetches_; }

private:
    uint16_t size_;
    std::vector<Record> records_;
    uint16_t fetches_ = 0;
};

// Table space of one text as the listing is to count it: 5, plus 1 per byte
// and 2 per scan-code pair up to the terminator, never past the 256 bytes;
// an FFh in the last byte has no scan code within the buffer and counts 1.
[[nodiscard]] uint16_t counted_space(const TextBuffer& text) {
    uint16_t space = 5;
    size_t at = 0;
    while (at < sizeof text.bytes && text.bytes[at] != 0) {
        const size_t step = text.bytes[at] == 0xFF && at + 1 < sizeof text.bytes ? 2 : 1;
        space = static_cast<uint16_t>(space + step);
        at += step;
    }
    return space;
}

[[nodiscard]] size_t count_of(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const auto table_size = static_cast<uint16_t>(data[0] | data[1] << 8);
    std::vector<Record> records;
    uint16_t counted = 0;
    for (size_t at = 2; at + 4 <= size;) {
        Record record{static_cast<uint16_t>(data[at] | data[at + 1] << 8), {}};
        if (record.trigger == enh_no_record) {
            break; // the resident's own end of the table
        }
        std::memset(record.text.bytes, data[at + 2], sizeof record.text.bytes);
        const size_t n = std::min<size_t>(data[at + 3], size - at - 4);
        std::memcpy(record.text.bytes, data + at + 4, n);
        at += 4 + n;
        counted = static_cast<uint16_t>(counted + counted_space(record.text));
        records.push_back(record);
    }

    vorn_test::FakeConsole console;
    ReplayResident resident(table_size, records);
    list_macro_table(console, resident);

    // One request per record and one for the end.
    FUZZ_CHECK(resident.fetches() == records.size() + 1);
    // Text bytes never reach the output as line ends: every CR LF is a
    // definition's own line feed or one of the four of the closing lines.
    FUZZ_CHECK(count_of(console.bytes, "\r\n") == records.size() + 4);
    FUZZ_CHECK(count_of(console.bytes, "\n") == records.size() + 4);
    char closing[128];
    std::snprintf(
        closing, sizeof closing,
        "\r\n\r\nVORN macro table size = %5u bytes\r\n      Remaining space = %5u bytes\r\n",
        table_size, static_cast<uint16_t>(table_size - counted));
    const std::string expected_end(closing);
    FUZZ_CHECK(console.bytes.size() >= expected_end.size());
    FUZZ_CHECK(console.bytes.compare(console.bytes.size() - expected_end.size(),
                                     expected_end.size(), expected_end) == 0);
    return 0;
}
