// The resident table's walks on a full table of 13,000 records (5 bytes
// each, 65,000 of 65,534 bytes): listing every record in order, as the
// loader's listing does, and redefining 1,000 keys spread over the table,
// once with a text of the same length (replaced in place) and once with a
// longer text and back (the rest of the table moved).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "enhancer/enhancer.h"
#include "resident/table.h"

namespace {

constexpr uint16_t table_size = 65534;
constexpr uint16_t record_count = 13000;
constexpr uint16_t redefined = 1000;

uint8_t storage[table_size];

[[nodiscard]] uint16_t trigger_of(uint16_t n) {
    return static_cast<uint16_t>(0x0100 + n);
}

// A table of `record_count` empty texts.
void fill(ResidentTable& table) {
    table.init(storage, table_size);
    TextBuffer empty{};
    for (uint16_t n = 0; n < record_count; ++n) {
        if (table.answer(enh_fn_define, trigger_of(n), empty) != 0) {
            std::abort();
        }
    }
}

void BM_ListFullTable(benchmark::State& state) {
    ResidentTable table;
    fill(table);
    TextBuffer buffer{};
    for (auto _ : state) {
        uint16_t n = 0;
        while (table.answer(enh_fn_fetch, n, buffer) != enh_no_record) {
            ++n;
        }
        benchmark::DoNotOptimize(n);
    }
    state.counters["records"] = record_count;
}
BENCHMARK(BM_ListFullTable)->Unit(benchmark::kMillisecond);

void BM_RedefineSameLength(benchmark::State& state) {
    ResidentTable table;
    fill(table);
    TextBuffer empty{};
    for (auto _ : state) {
        for (uint16_t k = 0; k < redefined; ++k) {
            benchmark::DoNotOptimize(
                table.answer(enh_fn_define, trigger_of(static_cast<uint16_t>(k * 13)), empty));
        }
    }
}
BENCHMARK(BM_RedefineSameLength)->Unit(benchmark::kMillisecond);

void BM_RedefineOtherLength(benchmark::State& state) {
    ResidentTable table;
    fill(table);
    TextBuffer longer{};
    longer.bytes[0] = 'x';
    TextBuffer empty{};
    for (auto _ : state) {
        for (uint16_t k = 0; k < redefined; ++k) {
            const uint16_t trigger = trigger_of(static_cast<uint16_t>(k * 13));
            benchmark::DoNotOptimize(table.answer(enh_fn_define, trigger, longer));
            benchmark::DoNotOptimize(table.answer(enh_fn_define, trigger, empty));
        }
    }
}
BENCHMARK(BM_RedefineOtherLength)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
