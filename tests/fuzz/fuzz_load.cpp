// The load loop on arbitrary macro files. Input: two bytes of table size
// (little-endian), one byte of options (bit 0: the M option; bits 1-3: how
// many bytes each read of the file hands out), then the macro file itself.
// The resident is the real table behind a checker that looks at every
// record it is handed. The load runs again with a diagnostics sink, which
// must change nothing on standard output and hear of exactly the errors.
#include <cstdint>
#include <cstring>
#include <string>

#include "enhancer/enhancer.h"
#include "loader/vorn.h"
#include "resident/table.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/vorn_fakes.h"

namespace {

// A text is well formed when its terminator comes within the 256 bytes and
// every FFh before it has its scan code after it.
[[nodiscard]] bool well_formed(const TextBuffer& text) {
    size_t at = 0;
    while (at < sizeof text.bytes) {
        if (text.bytes[at] == 0x00) {
            return true;
        }
        at += text.bytes[at] == 0xFF ? 2 : 1;
    }
    return false;
}

// The real table, with every record checked before it is stored and every
// text checked as it comes back.
class CheckingResident final : public ResidentPort {
public:
    explicit CheckingResident(uint16_t size) { table_.init(storage_, size); }

    uint16_t call(uint8_t function, uint16_t cx, TextBuffer& buffer) override {
        if (function == enh_fn_define) {
            FUZZ_CHECK((cx & 0x00FF) != 0x00FF);
            FUZZ_CHECK(well_formed(buffer));
        }
        const uint16_t ax = table_.answer(function, cx, buffer);
        if (function == enh_fn_define) {
            // A well-formed record is refused only for want of room.
            FUZZ_CHECK(ax == 0 || ax == ResidentTable::refused_no_room ||
                       ax == ResidentTable::refused_trigger);
        }
        if (function == enh_fn_fetch && ax != enh_no_record) {
            FUZZ_CHECK(well_formed(buffer));
        }
        return ax;
    }

    [[nodiscard]] const ResidentTable& table() const { return table_; }

private:
    static uint8_t storage_[65534];
    ResidentTable table_;
};
uint8_t CheckingResident::storage_[65534];

// Counts what the load reports and checks each place.
class CountingDiagnostics final : public Diagnostics {
public:
    void report(Severity severity, Place place, const char* words, const uint8_t* token,
                uint16_t token_length) override {
        FUZZ_CHECK(place.line >= 1);
        FUZZ_CHECK(words != nullptr && words[0] != 0);
        FUZZ_CHECK(token_length == 0 || token != nullptr);
        ++(severity == Severity::error ? errors : warnings);
    }
    void defined(uint16_t trigger, Place place) override {
        FUZZ_CHECK((trigger & 0x00FF) != 0x00FF);
        FUZZ_CHECK(place.line >= 1 && place.column >= 2);
    }
    void no_resident() override { FUZZ_CHECK(false); }
    [[nodiscard]] bool every_error() const override { return every; }

    bool every = false; // as vorn --check asks
    unsigned errors = 0;
    unsigned warnings = 0;
};

constexpr size_t chunk_sizes[8] = {512, 1, 2, 3, 7, 64, 255, 511};

// The number in the last "Remaining space =" line of a listing.
[[nodiscard]] long remaining_space_shown(const std::string& output) {
    const std::string label = "      Remaining space = ";
    const size_t at = output.rfind(label);
    FUZZ_CHECK(at != std::string::npos);
    return std::strtol(output.c_str() + at + label.size(), nullptr, 10);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    uint16_t table_size = static_cast<uint16_t>(data[0] | data[1] << 8);
    if (table_size == 0 || table_size == 0xFFFF) {
        table_size = 1;
    }
    const bool m_option = (data[2] & 1) != 0;
    vorn_test::MemorySource file(std::string(reinterpret_cast<const char*>(data + 3), size - 3));
    file.chunk = chunk_sizes[(data[2] >> 1) & 7];
    vorn_test::FakeConsole console;
    CheckingResident resident(table_size);

    const char* argv_m[] = {"vorn", "MACROS.MAC", "/M"};
    const char* argv_plain[] = {"vorn", "MACROS.MAC"};
    const int status = m_option ? vorn_main(3, argv_m, console, file, resident)
                                : vorn_main(2, argv_plain, console, file, resident);

    FUZZ_CHECK(status == 0 || status == 1);
    FUZZ_CHECK(file.position <= file.data.size());
    const bool listed = console.bytes.find("VORN macro table size = ") != std::string::npos;
    // A complete load ends with the listing; an error prints none.
    FUZZ_CHECK(listed == (status == 0));
    if (status == 0) {
        const std::string tail = " bytes\r\n";
        FUZZ_CHECK(console.bytes.size() >= tail.size());
        FUZZ_CHECK(console.bytes.compare(console.bytes.size() - tail.size(), tail.size(), tail) ==
                   0);
        // The listing counts the table's space as the table itself does.
        const long expected = static_cast<uint16_t>(table_size - resident.table().used());
        FUZZ_CHECK(remaining_space_shown(console.bytes) == expected);
    }

    vorn_test::FakeConsole diagnosed_console;
    CheckingResident fresh(table_size);
    CountingDiagnostics diagnostics;
    const int diagnosed_status =
        m_option ? vorn_main(3, argv_m, diagnosed_console, file, fresh, &diagnostics)
                 : vorn_main(2, argv_plain, diagnosed_console, file, fresh, &diagnostics);
    FUZZ_CHECK(diagnosed_status == status);
    FUZZ_CHECK(diagnosed_console.bytes == console.bytes);
    FUZZ_CHECK(diagnostics.errors == static_cast<unsigned>(status));

    // A check goes on past the first error, yet shows what the load shows
    // and ends as it does.
    vorn_test::FakeConsole checked_console;
    CheckingResident checked(table_size);
    CountingDiagnostics every;
    every.every = true;
    const int checked_status =
        m_option ? vorn_main(3, argv_m, checked_console, file, checked, &every)
                 : vorn_main(2, argv_plain, checked_console, file, checked, &every);
    FUZZ_CHECK(checked_status == status);
    FUZZ_CHECK(checked_console.bytes == console.bytes);
    FUZZ_CHECK((every.errors != 0) == (status != 0));
    FUZZ_CHECK(every.errors >= diagnostics.errors && every.warnings >= diagnostics.warnings);
    return 0;
}
