// The resident's table on arbitrary calls, against a plain model of its
// rules: records in table order, a trigger already held replaced in place,
// a record refused (and the table left as it was) when its text is not
// well formed or it does not fit, removal, reset. Input: two bytes of table
// size (little-endian), then calls: the function (80h to 87h by its low
// three bits), CX (two bytes), a fill byte, a count n and n text bytes; the
// buffer is the n bytes followed by the fill byte.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "enhancer/enhancer.h"
#include "resident/table.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

struct ModelRecord {
    uint16_t trigger;
    std::vector<uint8_t> text; // up to and with the terminator
};

// Bytes of a well-formed text up to and with its terminator; empty when
// the text is not well formed.
[[nodiscard]] std::vector<uint8_t> well_formed_text(const TextBuffer& buffer) {
    size_t at = 0;
    while (at < sizeof buffer.bytes) {
        if (buffer.bytes[at] == 0) {
            return {buffer.bytes, buffer.bytes + at + 1};
        }
        at += buffer.bytes[at] == 0xFF ? 2 : 1;
    }
    return {};
}

[[nodiscard]] size_t space_of(const std::vector<ModelRecord>& records) {
    size_t used = 0;
    for (const ModelRecord& r : records) {
        used += 5 + r.text.size() - 1;
    }
    return used;
}

class Model {
public:
    explicit Model(uint16_t size) : size_(size) {}

    // True when the model accepts the record (and stores it).
    bool define(uint16_t trigger, const TextBuffer& buffer) {
        const std::vector<uint8_t> text = well_formed_text(buffer);
        if (text.empty() || trigger == enh_no_record) {
            return false;
        }
        auto held = std::find_if(records_.begin(), records_.end(),
                                 [&](const ModelRecord& r) { return r.trigger == trigger; });
        const size_t freed = held == records_.end() ? 0 : 5 + held->text.size() - 1;
        if (space_of(records_) - freed + 5 + text.size() - 1 > size_) {
            return false;
        }
        if (held != records_.end()) {
            held->text = text;
        } else {
            records_.push_back({trigger, text});
        }
        return true;
    }
    bool remove(uint16_t trigger) {
        auto held = std::find_if(records_.begin(), records_.end(),
                                 [&](const ModelRecord& r) { return r.trigger == trigger; });
        if (held == records_.end()) {
            return false;
        }
        records_.erase(held);
        return true;
    }
    void reset() { records_.clear(); }
    [[nodiscard]] const std::vector<ModelRecord>& records() const { return records_; }

private:
    uint16_t size_;
    std::vector<ModelRecord> records_;
};

// The table and the model hold the same records in the same order.
void check_same(ResidentTable& table, const Model& model) {
    const std::vector<ModelRecord>& records = model.records();
    FUZZ_CHECK(table.used() == space_of(records));
    for (size_t n = 0; n <= records.size(); ++n) {
        TextBuffer buffer;
        std::memset(buffer.bytes, 0xAA, sizeof buffer.bytes);
        const uint16_t trigger = table.answer(enh_fn_fetch, static_cast<uint16_t>(n), buffer);
        if (n == records.size()) {
            FUZZ_CHECK(trigger == enh_no_record);
            break;
        }
        FUZZ_CHECK(trigger == records[n].trigger);
        FUZZ_CHECK(std::memcmp(buffer.bytes, records[n].text.data(), records[n].text.size()) == 0);
        const uint8_t* held = table.macro_text(trigger);
        FUZZ_CHECK(held != nullptr);
        FUZZ_CHECK(std::memcmp(held, records[n].text.data(), records[n].text.size()) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    uint16_t table_size = static_cast<uint16_t>(data[0] | data[1] << 8);
    table_size = std::clamp<uint16_t>(table_size, 1, 65534);
    // Exactly the table's size, so that a write past it is caught.
    std::vector<uint8_t> storage(table_size);
    ResidentTable table;
    table.init(storage.data(), table_size);
    Model model(table_size);

    for (size_t at = 2; at + 5 <= size;) {
        const auto function = static_cast<uint8_t>(0x80 | (data[at] & 7));
        const auto cx = static_cast<uint16_t>(data[at + 1] | data[at + 2] << 8);
        TextBuffer buffer;
        std::memset(buffer.bytes, data[at + 3], sizeof buffer.bytes);
        const size_t n = std::min<size_t>(data[at + 4], size - at - 5);
        std::memcpy(buffer.bytes, data + at + 5, n);
        at += 5 + n;

        const TextBuffer sent = buffer;
        const uint16_t ax = table.answer(function, cx, buffer);
        switch (function) {
        case enh_fn_reset:
            model.reset();
            break;
        case enh_fn_define:
            FUZZ_CHECK((ax == 0) == model.define(cx, sent));
            break;
        case enh_fn_84:
            FUZZ_CHECK((ax == 0) == model.remove(cx));
            break;
        case enh_fn_table_size:
            FUZZ_CHECK(ax == table_size);
            break;
        case enh_fn_check:
            FUZZ_CHECK(ax == enh_signature);
            break;
        default:
            break;
        }
        if (function != enh_fn_fetch) {
            FUZZ_CHECK(std::memcmp(buffer.bytes, sent.bytes, sizeof buffer.bytes) == 0);
        }
        check_same(table, model);
    }
    return 0;
}
