#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/diagnostics.h"

// vorn's findings on standard error, one line each, in the form editors
// jump to: FILE:LINE:COLUMN: error: plain words "token". It also notes what
// only a whole load shows: a trigger defined twice, a trigger that no
// keyboard can type.
class StderrDiagnostics final : public Diagnostics {
public:
    // `utf8`: tokens go out as UTF-8 (else as the file's bytes);
    // `socket_path`: where vorn looked for the resident; `file`: the name of
    // the file the places are in, as the source holds it.
    StderrDiagnostics(bool utf8, std::string socket_path, const std::string& file)
        : utf8_(utf8), socket_path_(std::move(socket_path)), file_(file) {}

    void report(Severity severity, Place place, const char* words, const uint8_t* token,
                uint16_t token_length) override;
    void defined(uint16_t trigger, Place place) override;
    void no_resident() override;
    // Did the load define any trigger?
    [[nodiscard]] bool any_defined() const { return !first_line_.empty(); }
    // Warns of a definition of the players' record key `key` (0000h:
    // none), which records rather than expands.
    void warn_of_record_key(uint16_t key);
    void command_line_refused(const char* word) override;
    [[nodiscard]] bool every_error() const override { return every_error_; }
    // A check wants every error; a load stops at the first.
    void set_every_error(bool every) { every_error_ = every; }
    // A character of the file that has no PC byte, at `place`: told once
    // the load says where it stood.
    void rejected(Place place, char32_t character);
    void rejections_settled(Fate fate) override;
    // The file is read as code page 437 for the byte at `place`, which is
    // no part of a UTF-8 character.
    void read_as_bytes(Place place, uint8_t byte);

    [[nodiscard]] unsigned errors() const { return errors_; }
    [[nodiscard]] unsigned warnings() const { return warnings_; }

private:
    void line(Severity severity, Place place, const std::string& words, const std::string& token);

    bool utf8_;
    bool every_error_ = false;
    std::string socket_path_;
    const std::string& file_;
    unsigned errors_ = 0;
    unsigned warnings_ = 0;
    std::map<uint16_t, Place> last_place_;               // trigger -> where it was last defined
    std::map<uint16_t, uint32_t> first_line_;            // trigger -> line it was defined on
    std::vector<std::pair<Place, char32_t>> rejections_; // not yet settled
};
