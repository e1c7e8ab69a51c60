#pragma once
#include <cstdint>

// Where a load reports what it finds, besides the DOS messages on standard
// output: a place in the macro file, a kind, plain words and the token they
// are about. Linux writes each as one line on standard error; DOS passes
// none, and its output stays the format's own.

// The .COM programs pass no sink and are built without the code that
// feeds one (KIT_NO_DIAGNOSTICS), so that they stay as small as they were.
#ifdef KIT_NO_DIAGNOSTICS
inline constexpr bool kit_diagnostics = false;
#else
inline constexpr bool kit_diagnostics = true;
#endif

enum class Severity : uint8_t { error, warning };

// A place in the macro file: lines and columns counted from 1, columns in
// characters as the load reads them.
struct Place {
    uint32_t line;
    uint16_t column;
};

class Diagnostics {
public:
    // One finding; `token` (length `token_length`, may be 0) is shown quoted.
    virtual void report(Severity severity, Place place, const char* words, const uint8_t* token,
                        uint16_t token_length) = 0;
    // A definition with `trigger` was handed to the resident, its key
    // reference at `place`.
    virtual void defined(uint16_t trigger, Place place) = 0;
    // The resident enhancer is not installed.
    virtual void no_resident() = 0;
    // The command line was refused, after its message on the console:
    // `word` is the word that is no option, or null for too many words.
    virtual void command_line_refused(const char*) {}
    // Where the characters the file could not give (the platform tells the
    // sink of each as it is read) stood, told once they are all read: in a
    // definition, which is then not installed; in the remark after a
    // definition's text; in a line the load ignores.
    enum class Fate : uint8_t { definition_dropped, remark, ignored_line };
    virtual void rejections_settled(Fate) {}
    // Does the sink want every error of the file? A check goes on after an
    // error, its output to the console ended there, where a load stops.
    [[nodiscard]] virtual bool every_error() const { return false; }

protected:
    ~Diagnostics() = default;
};
