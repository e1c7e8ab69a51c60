// lptrender: shows what a dot-matrix printer would print for a byte stream.
#include "programs/lptrender/layout.h"
#include "programs/lptrender/page.h"
#include "programs/lptrender/render.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int status_failure = 1;
constexpr int status_usage = 2;
constexpr int default_dpi = 150;
constexpr long long default_max_input = 10LL << 20;
constexpr std::size_t block_size = 65536;

constexpr const char* usage_text =
    "usage: lptrender [-o OUT] [-p letter|a4|fit] [-r DPI] [--one-per-page]\n"
    "                 [--max-input=SIZE] [INPUT]\n"
    "Renders a printer byte stream (INPUT, or standard input) as a dot-matrix\n"
    "printer would print it. OUT ending in .pdf, .png or .svg chooses the format;\n"
    "without -o a PDF goes to standard output. Pages are US Letter unless -p says\n"
    "otherwise; PNG previews are 150 dpi unless -r says otherwise.\n"
    "  -o, --output=OUT      the file to write\n"
    "  -p, --page=SIZE       letter, a4, or fit (pages as large as the print,\n"
    "                        at most 200 inches tall)\n"
    "  -r, --resolution=DPI  PNG pixels an inch, 10 to 600\n"
    "      --one-per-page    each copy of the label overlay on a page of its own\n"
    "      --max-input=SIZE  refuse an input larger than SIZE bytes (K or M for\n"
    "                        KiB or MiB; 10M unless given)\n"
    "  -h, --help            this text\n"
    "      --version         the version\n";

constexpr const char* help_hint = "Try 'lptrender --help' for more information.\n";

enum LongOnly : int { opt_one_per_page = 0x100, opt_max_input, opt_version };

constexpr option long_options[] = {
    {"output", required_argument, nullptr, 'o'},
    {"page", required_argument, nullptr, 'p'},
    {"resolution", required_argument, nullptr, 'r'},
    {"help", no_argument, nullptr, 'h'},
    {"one-per-page", no_argument, nullptr, opt_one_per_page},
    {"max-input", required_argument, nullptr, opt_max_input},
    {"version", no_argument, nullptr, opt_version},
    {nullptr, 0, nullptr, 0},
};

struct Options {
    const char* input = nullptr;  // standard input if none
    const char* output = nullptr; // standard output if none
    lpt::OutputFormat format = lpt::OutputFormat::pdf;
    lpt::PageSize page = lpt::PageSize::letter;
    int dpi = default_dpi;
    bool one_per_page = false;
    long long max_input = default_max_input;
    bool done = false; // --help or --version: nothing more to do
};

void complain(const std::string& message) {
    std::fprintf(stderr, "lptrender: %s\n", message.c_str());
}

// A usage error: what is wrong, then where to look.
bool usage_error(const std::string& message) {
    complain(message);
    std::fputs(help_hint, stderr);
    return false;
}

bool parse_dpi(const char* text, int& dpi) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < lpt::min_dpi || value > lpt::max_dpi) {
        return false;
    }
    dpi = static_cast<int>(value);
    return true;
}

// A byte count, with K or M for KiB or MiB; at least 1, at most 1 GiB.
bool parse_size(const char* text, long long& size) {
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || value < 1) {
        return false;
    }
    if (*end == 'K' || *end == 'k') {
        value <<= 10;
        ++end;
    } else if (*end == 'M' || *end == 'm') {
        value <<= 20;
        ++end;
    }
    if (*end != '\0' || value > (1LL << 30)) {
        return false;
    }
    size = value;
    return true;
}

// What getopt_long did not understand; typed is the word it stopped at.
std::string not_understood(int option, const char* typed) {
    const bool long_option = std::strncmp(typed, "--", 2) == 0;
    const std::string name =
        long_option ? std::string(typed) : std::string("-") + static_cast<char>(optopt);
    return option == ':' ? "option '" + name + "' needs an argument"
                         : "option '" + name + "' is not understood";
}

bool take_option(int option, Options& options) {
    switch (option) {
    case 'o':
        options.output = optarg;
        return true;
    case 'p':
        if (const auto page = lpt::page_size_named(optarg)) {
            options.page = *page;
            return true;
        }
        return usage_error(std::string("unknown page size '") + optarg + "' (letter, a4 or fit)");
    case 'r':
        if (parse_dpi(optarg, options.dpi)) {
            return true;
        }
        return usage_error(std::string("resolution '") + optarg + "' is not a number of dpi from " +
                           std::to_string(lpt::min_dpi) + " to " + std::to_string(lpt::max_dpi));
    case opt_one_per_page:
        options.one_per_page = true;
        return true;
    case opt_max_input:
        if (parse_size(optarg, options.max_input)) {
            return true;
        }
        return usage_error(std::string("input limit '") + optarg +
                           "' is not a size from 1 byte to 1024M");
    case 'h':
        std::fputs(usage_text, stdout);
        options.done = true;
        return true;
    case opt_version:
        std::puts("lptrender (vorn kit) " KIT_VERSION);
        options.done = true;
        return true;
    default:
        break;
    }
    return false;
}

// Fills options from the command line; false after saying what is wrong.
bool parse_options(int argc, char** argv, Options& options) {
    int option;
    opterr = 0;
    while ((option = getopt_long(argc, argv, ":o:p:r:h", long_options, nullptr)) != -1) {
        if (option == '?' || option == ':') {
            return usage_error(not_understood(option, argv[optind - 1]));
        }
        if (!take_option(option, options)) {
            return false;
        }
        if (options.done) {
            return true;
        }
    }
    if (argc - optind > 1) {
        return usage_error("only one input file is read");
    }
    if (optind < argc && std::strcmp(argv[optind], "-") != 0) {
        options.input = argv[optind];
    }
    if (options.output != nullptr) {
        const auto format = lpt::format_of_path(options.output);
        if (!format) {
            return usage_error(std::string("cannot tell the format of '") + options.output +
                               "': name it .pdf, .png or .svg");
        }
        options.format = *format;
    }
    return true;
}

// The input, read twice: once to learn how many pages it makes, once to draw
// them. A file is read again from its start; anything else (a pipe) is kept
// in a temporary file as it is read the first time.
class Input {
public:
    explicit Input(const Options& options)
        : name_(options.input != nullptr ? options.input : "standard input"),
          limit_(options.max_input) {}
    ~Input() {
        if (file_ != nullptr && file_ != stdin) {
            std::fclose(file_);
        }
        if (copy_ != nullptr) {
            std::fclose(copy_);
        }
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The first reading; false after saying what is wrong.
    template <typename Take> bool read_first(const char* path, Take take) {
        file_ = path != nullptr ? std::fopen(path, "rb") : stdin;
        if (file_ == nullptr) {
            return fail_reading(errno);
        }
        struct stat st {};
        if (fstat(fileno(file_), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            copy_ = std::tmpfile();
            if (copy_ == nullptr) {
                complain(std::string("cannot keep a copy of ") + name_ + ": " +
                         std::strerror(errno));
                return false;
            }
        }
        return read_all(file_, take, true);
    }

    // The second reading, of exactly the bytes the first one read.
    template <typename Take> bool read_again(Take take) {
        std::FILE* again = copy_ != nullptr ? copy_ : file_;
        if (std::fseek(again, 0, SEEK_SET) != 0) {
            return fail_reading(errno);
        }
        return read_all(again, take, false);
    }

    [[nodiscard]] long long size() const { return size_; }

private:
    template <typename Take> bool read_all(std::FILE* from, Take take, bool first) {
        unsigned char block[block_size];
        long long left = first ? limit_ + 1 : size_;
        while (left > 0) {
            const std::size_t want = static_cast<std::size_t>(
                std::min<long long>(left, static_cast<long long>(sizeof block)));
            const std::size_t got = std::fread(block, 1, want, from);
            if (got == 0) {
                break;
            }
            left -= static_cast<long long>(got);
            if (first && (size_ += static_cast<long long>(got)) > limit_) {
                complain(std::string(name_) + " is larger than the input limit of " +
                         std::to_string(limit_) + " bytes (--max-input sets it)");
                return false;
            }
            if (copy_ != nullptr && first && std::fwrite(block, 1, got, copy_) != got) {
                complain(std::string("cannot keep a copy of ") + name_ + ": " +
                         std::strerror(errno));
                return false;
            }
            for (std::size_t i = 0; i < got; ++i) {
                take(block[i]);
            }
        }
        if (std::ferror(from) != 0) {
            return fail_reading(errno);
        }
        return true;
    }

    bool fail_reading(int error) {
        complain(std::string("cannot read ") + name_ + ": " + std::strerror(error));
        return false;
    }

    const char* name_;
    long long limit_;
    std::FILE* file_ = nullptr;
    std::FILE* copy_ = nullptr;
    long long size_ = 0;
};

// The first reading: how the stream comes out on its pages.
bool measure(Input& input, const Options& options, lpt::StreamExtent& extent) {
    lpt::PagedPrinter printer(lpt::lines_per_page(options.page), options.one_per_page);
    if (!input.read_first(options.input, [&](uint8_t byte) { (void)printer.feed(byte); })) {
        return false;
    }
    extent = printer.extent();
    const char* name = options.input != nullptr ? options.input : "standard input";
    if (input.size() == 0) {
        complain(std::string(name) + " is empty: there is nothing to render");
        return false;
    }
    if (extent.lines == 0) {
        complain(std::string(name) + " holds nothing a printer would print");
        return false;
    }
    return true;
}

// The second reading: every printed cell drawn as it comes. Returns an empty
// string or what went wrong with the output.
std::string draw(Input& input, const Options& options, const lpt::PageGeometry& geometry,
                 std::FILE* file, bool& read_failed) {
    lpt::OutputStream out(file);
    std::string error;
    std::unique_ptr<lpt::Renderer> renderer =
        lpt::make_renderer(options.format, geometry, options.dpi, out, error);
    if (renderer == nullptr) {
        return error;
    }
    lpt::PagedPrinter printer(lpt::lines_per_page(options.page), options.one_per_page);
    read_failed = !input.read_again([&](uint8_t byte) {
        const std::optional<lpt::PagedGlyph> cell = printer.feed(byte);
        // A file that changed under the second reading gets no pages more.
        if (cell && cell->page < geometry.pages) {
            renderer->draw(*cell);
        }
    });
    error = renderer->finish();
    renderer.reset();
    if (std::fflush(file) != 0 && out.error() == 0) {
        return std::strerror(errno);
    }
    // The system's reason for a failed write says more than cairo's.
    return out.error() != 0 ? std::strerror(out.error()) : error;
}

// Renders into the output file, which is removed again if anything fails.
int write_file(Input& input, const Options& options, const lpt::PageGeometry& geometry) {
    std::FILE* out = std::fopen(options.output, "wb");
    if (out == nullptr) {
        complain(std::string("cannot write ") + options.output + ": " + std::strerror(errno));
        return status_failure;
    }
    bool read_failed = false;
    std::string error = draw(input, options, geometry, out, read_failed);
    if (std::fclose(out) != 0 && error.empty()) {
        error = std::strerror(errno);
    }
    if (read_failed || !error.empty()) {
        if (!error.empty()) {
            complain(std::string("cannot write ") + options.output + ": " + error);
        }
        std::remove(options.output);
        return status_failure;
    }
    return EXIT_SUCCESS;
}

int write_standard_output(Input& input, const Options& options, const lpt::PageGeometry& geometry) {
    bool read_failed = false;
    const std::string error = draw(input, options, geometry, stdout, read_failed);
    if (!error.empty()) {
        complain("cannot write standard output: " + error);
    }
    return read_failed || !error.empty() ? status_failure : EXIT_SUCCESS;
}

// Every PDF page is compressed with a fresh deflate state of about 256 KiB,
// freed when the page is written. By default that memory goes back to the
// system at once and is asked for again for the next page: a page then costs
// a trim, a TLB flush and a quarter megabyte of page faults. Keeping freed
// memory (up to a bound) makes each page reuse the last one's.
void keep_freed_memory() {
#ifdef M_TRIM_THRESHOLD
    constexpr int keep_bytes = 64 << 20;
    mallopt(M_TRIM_THRESHOLD, keep_bytes);
#endif
}

} // namespace

int main(int argc, char** argv) {
    keep_freed_memory();
    Options options;
    if (!parse_options(argc, argv, options)) {
        return status_usage;
    }
    if (options.done) {
        return std::fflush(stdout) == 0 ? EXIT_SUCCESS : status_failure;
    }
    if (options.output == nullptr && isatty(STDOUT_FILENO)) {
        usage_error("will not write a PDF to a terminal: give -o OUT or redirect the output");
        return status_usage;
    }
    Input input(options);
    lpt::StreamExtent extent;
    if (!measure(input, options, extent)) {
        return status_failure;
    }
    const lpt::PageGeometry geometry = lpt::page_geometry(options.page, extent);
    return options.output != nullptr ? write_file(input, options, geometry)
                                     : write_standard_output(input, options, geometry);
}
