#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <sys/types.h>

#include "channel/vr_client.h"
#include "channel/vr_watch.h"
#include "platform/host/key_decoder.h"
#include "resident/term/cursor_key_mode.h"
#include "resident/term/macro_typing.h"
#include "resident/term/recording.h"
#include "resident/term/terminal_queries.h"

// How a relay ended: the child's exit status, or a signal that vrterm
// itself is to end by (SIGHUP when the user's terminal has gone).
struct RelayEnd {
    int status = 0;
    int die_of_signal = 0;
};

// The copy loop between the user's terminal and the child's pseudo-
// terminal. Keys from the terminal are decoded; a trigger key the
// resident holds a macro for (function 88h) is replaced by the macro's
// text, every other key passes as the very bytes the terminal sent, and
// so do the terminal's answers to the questions the child's output asked
// (never taken for keys). The child's output goes to the terminal
// unchanged, watched for the cursor-key mode and for those questions;
// after them comes vrterm's own question, whose answer tells that every
// earlier one has been answered (see TerminalQueries).
// Nothing waits on the terminal or on vr outside the one poll, so a
// signal that ends vrterm is seen even while the terminal takes no
// output.
class Relay {
public:
    // The longest a key waits on vr (its answer, or its watch made again),
    // so that a key reaches the command within 100 ms of its arrival even
    // when vr does not answer; the rest is left for the key's way through
    // vrterm and the pseudo-terminal on a busy machine.
    static constexpr int longest_vr_wait_ms = 80;

    struct Setup {
        int terminal_in;
        int terminal_out; // non-blocking
        int master;
        pid_t child;
        int signals;              // a signalfd for SIGCHLD, SIGWINCH and the stop signals
        SocketResident* resident; // asked for a trigger's text (function 88h)
        int vr_wait_ms;           // the time-out of vr's lookup and watch
        // The output goes to a terminal, which answers the child's
        // questions (and vrterm's own); the locale's characters are UTF-8.
        bool output_is_terminal;
        bool utf8;
        // The trigger keys and expansion, kept current by vr's watch: a
        // key that is no trigger passes without asking vr.
        VrWatch* watch;
        TriggerState triggers; // as the watch read them when it connected
        KeyDecoder decoder;
        ScanSequence scan_sequence;
        // Called for SIGTSTP: gives the terminal back, stops vrterm, and
        // takes the terminal again when it is continued.
        std::function<void()> suspend;
        // Recording at the keyboard: every key the user types goes through
        // it first (none: no recording).
        TermRecording* recording = nullptr;
    };

    explicit Relay(Setup setup);
    [[nodiscard]] RelayEnd run();

private:
    void take_keys(bool more_may_come);
    void pass_key(const DecodedKey& key, std::span<const uint8_t> bytes);
    [[nodiscard]] TermRecording::Verdict recording_verdict(const DecodedKey& key,
                                                           std::span<const uint8_t> bytes);
    [[nodiscard]] bool expanded(uint16_t code);
    [[nodiscard]] bool is_trigger(uint16_t trigger);
    [[nodiscard]] bool triggers_current();
    [[nodiscard]] bool take_change();
    [[nodiscard]] bool read_terminal();
    [[nodiscard]] bool read_child();
    void write_to_child();
    void pass_output(std::span<const uint8_t> output);
    void ask_own_question();
    void write_to_terminal();
    [[nodiscard]] bool signal_arrived(RelayEnd& end);
    void copy_window_size();
    [[nodiscard]] RelayEnd child_ended(int wait_status);
    [[nodiscard]] RelayEnd finish(RelayEnd end);
    [[nodiscard]] int poll_timeout_ms() const;

    Setup setup_;
    CursorKeyMode cursor_keys_;
    TerminalQueries queries_;
    std::string from_terminal_; // bytes read, not yet decoded
    std::string to_child_;      // bytes decoded, not yet written
    std::string to_terminal_;   // the child's output, not yet written
    // Since when the first bytes not yet decoded have waited for more, and
    // how long they may.
    int64_t incomplete_since_ms_ = -1;
    int64_t incomplete_wait_ms_ = 0;
    int64_t ask_again_at_ms_ = 0;     // no question to vr before this time
    int64_t connect_again_at_ms_ = 0; // no new watch before this time
    TriggerState triggers_;           // sorted; current while the watch is connected
    bool child_output_open_ = true;
    bool terminal_gone_ = false;
};
