// lptrender: shows what a dot-matrix printer would print for a byte stream.
#include "programs/lptrender/layout.h"
#include "programs/lptrender/page.h"
#include "programs/lptrender/render.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int status_failure = 1;
constexpr int status_usage = 2;
constexpr int default_dpi = 150;
constexpr int min_dpi = 10;
constexpr int max_dpi = 600;

constexpr const char* usage_text =
    "usage: lptrender [-o OUT] [-p letter|a4|fit] [-r DPI] [INPUT]\n"
    "Renders a printer byte stream (INPUT, or standard input) as a dot-matrix\n"
    "printer would print it. OUT ending in .pdf, .png or .svg chooses the format;\n"
    "without -o a PDF goes to standard output. Pages are US Letter unless -p says\n"
    "otherwise; PNG previews are 150 dpi unless -r says otherwise.\n";

struct Options {
    const char* input = nullptr;  // standard input if none
    const char* output = nullptr; // standard output if none
    lpt::OutputFormat format = lpt::OutputFormat::pdf;
    lpt::PageSize page = lpt::PageSize::letter;
    int dpi = default_dpi;
    bool help_only = false; // -h: the usage text is all there is to do
};

void complain(const std::string& message) {
    std::fprintf(stderr, "lptrender: %s\n", message.c_str());
}

bool parse_dpi(const char* text, int& dpi) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < min_dpi || value > max_dpi) {
        return false;
    }
    dpi = static_cast<int>(value);
    return true;
}

// Fills options from the command line; false after saying what is wrong.
bool parse_options(int argc, char** argv, Options& options) {
    int option;
    while ((option = getopt(argc, argv, "o:p:r:h")) != -1) {
        switch (option) {
        case 'o':
            options.output = optarg;
            break;
        case 'p': {
            const auto page = lpt::page_size_named(optarg);
            if (!page) {
                complain(std::string("unknown page size '") + optarg + "' (letter, a4 or fit)");
                return false;
            }
            options.page = *page;
            break;
        }
        case 'r':
            if (!parse_dpi(optarg, options.dpi)) {
                complain(std::string("resolution '") + optarg + "' is not a number of dpi from " +
                         std::to_string(min_dpi) + " to " + std::to_string(max_dpi));
                return false;
            }
            break;
        case 'h':
            std::fputs(usage_text, stdout);
            options.help_only = true;
            return true;
        default:
            std::fputs(usage_text, stderr);
            return false;
        }
    }
    if (argc - optind > 1) {
        complain("only one input file is read");
        std::fputs(usage_text, stderr);
        return false;
    }
    if (optind < argc && std::strcmp(argv[optind], "-") != 0) {
        options.input = argv[optind];
    }
    if (options.output != nullptr) {
        const auto format = lpt::format_of_path(options.output);
        if (!format) {
            complain(std::string("cannot tell the format of '") + options.output +
                     "': name it .pdf, .png or .svg");
            return false;
        }
        options.format = *format;
    }
    return true;
}

// Reads the whole input; false after saying why it could not.
bool read_input(const char* path, std::vector<uint8_t>& bytes) {
    std::FILE* file = path != nullptr ? std::fopen(path, "rb") : stdin;
    const char* name = path != nullptr ? path : "standard input";
    if (file == nullptr) {
        complain(std::string("cannot read ") + name + ": " + std::strerror(errno));
        return false;
    }
    uint8_t block[65536];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    if (path != nullptr) {
        std::fclose(file);
    }
    if (failed) {
        complain(std::string("cannot read ") + name + ": " + std::strerror(error));
        return false;
    }
    return true;
}

// Renders into the output file, which is removed again if anything fails.
int write_file(const Options& options, const lpt::Layout& layout,
               const lpt::PageGeometry& geometry) {
    std::FILE* out = std::fopen(options.output, "wb");
    if (out == nullptr) {
        complain(std::string("cannot write ") + options.output + ": " + std::strerror(errno));
        return status_failure;
    }
    std::string error = lpt::render(layout, geometry, options.format, options.dpi, out);
    const bool flushed = std::fflush(out) == 0 && std::ferror(out) == 0;
    const int flush_error = errno;
    if ((std::fclose(out) != 0 || !flushed) && error.empty()) {
        error = std::strerror(flushed ? errno : flush_error);
    }
    if (!error.empty()) {
        complain(std::string("cannot write ") + options.output + ": " + error);
        std::remove(options.output);
        return status_failure;
    }
    return EXIT_SUCCESS;
}

int write_standard_output(const Options& options, const lpt::Layout& layout,
                          const lpt::PageGeometry& geometry) {
    std::string error = lpt::render(layout, geometry, options.format, options.dpi, stdout);
    if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && error.empty()) {
        error = std::strerror(errno);
    }
    if (!error.empty()) {
        complain("cannot write standard output: " + error);
        return status_failure;
    }
    return EXIT_SUCCESS;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        return status_usage;
    }
    if (options.help_only) {
        return EXIT_SUCCESS;
    }
    if (options.output == nullptr && isatty(STDOUT_FILENO)) {
        complain("will not write a PDF to a terminal: give -o OUT or redirect the output");
        return status_usage;
    }
    std::vector<uint8_t> bytes;
    if (!read_input(options.input, bytes)) {
        return status_failure;
    }
    const lpt::Layout layout = lpt::layout_stream(bytes);
    const lpt::PageGeometry geometry = lpt::page_geometry(options.page, layout);
    return options.output != nullptr ? write_file(options, layout, geometry)
                                     : write_standard_output(options, layout, geometry);
}
