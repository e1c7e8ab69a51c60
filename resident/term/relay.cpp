#include "resident/term/relay.h"

#include "channel/vr_channel.h"
#include "platform/host/monotonic_clock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A lone Esc is told from the start of a key sequence by this pause.
constexpr int escape_delay_ms = 25;
// The start of an owed answer holds the keys behind it this long at most,
// counted from its first byte: then what has come is judged as it is.
constexpr int answer_delay_ms = 20;
constexpr std::size_t read_size = 65536;
// Past this much input the child has not taken yet, the terminal is not
// read until it takes some: a paste never piles up without end.
constexpr std::size_t to_child_limit = 1 << 16;
// Past this much output the terminal has not taken yet, the child is not
// read until the terminal takes some.
constexpr std::size_t to_terminal_limit = 1 << 16;

// A lookup with no answer within its time-out (Setup::vr_wait_ms) was a
// vr that does not answer: stopped, or overloaded. Its question stays with
// vr, keys pass without asking until vr answers it, and the relay waits
// for that answer beside everything else. A vr that could not even be
// reached in that time is not asked again for a while.
constexpr int64_t unreachable_vr_pause_ms = 1000;

[[nodiscard]] std::span<const uint8_t> bytes_of(const std::string& text, std::size_t from) {
    return {reinterpret_cast<const uint8_t*>(text.data()) + from, text.size() - from};
}

// The signals that end vrterm (any other one the relay takes is handled
// on the spot).
[[nodiscard]] bool ends_vrterm(uint32_t signo) {
    return signo != SIGWINCH && signo != SIGTSTP && signo != SIGCHLD;
}

} // namespace

Relay::Relay(Setup setup)
    : setup_(std::move(setup)), queries_(setup_.utf8), triggers_(std::move(setup_.triggers)) {
    std::sort(triggers_.triggers.begin(), triggers_.triggers.end());
}

RelayEnd Relay::run() {
    for (;;) {
        const bool read_child_now = child_output_open_ && to_terminal_.size() < to_terminal_limit;
        pollfd fds[6] = {
            {setup_.signals, POLLIN, 0},
            // A closed child end keeps reporting a hang-up: not polled then.
            {read_child_now || !to_child_.empty() ? setup_.master : -1,
             static_cast<short>((read_child_now ? POLLIN : 0) | (to_child_.empty() ? 0 : POLLOUT)),
             0},
            {setup_.terminal_in, static_cast<short>(to_child_.size() < to_child_limit ? POLLIN : 0),
             0},
            {to_terminal_.empty() ? -1 : setup_.terminal_out, POLLOUT, 0},
            {setup_.resident->late_answer_fd(), POLLIN, 0},
            {setup_.watch->fd(), POLLIN, 0},
        };
        const int ready = poll(fds, 6, poll_timeout_ms());
        if (ready < 0 && errno != EINTR) {
            return finish({0, SIGHUP});
        }
        RelayEnd end;
        if ((fds[0].revents & POLLIN) != 0 && signal_arrived(end)) {
            return finish(end);
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && read_child_now) {
            child_output_open_ = read_child();
        }
        if ((fds[1].revents & POLLOUT) != 0) {
            write_to_child();
        }
        if ((fds[3].revents & (POLLOUT | POLLHUP | POLLERR)) != 0) {
            write_to_terminal();
        }
        if ((fds[4].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            (void)setup_.resident->take_late_answer();
        }
        if ((fds[5].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            (void)take_change();
        }
        if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !read_terminal()) {
            terminal_gone_ = true;
        }
        if (incomplete_since_ms_ >= 0 && now_ms() - incomplete_since_ms_ >= incomplete_wait_ms_) {
            take_keys(false);
        }
        if (terminal_gone_) {
            return {0, SIGHUP};
        }
        write_to_child();
    }
}

int Relay::poll_timeout_ms() const {
    if (incomplete_since_ms_ < 0) {
        return -1;
    }
    const int64_t left = incomplete_wait_ms_ - (now_ms() - incomplete_since_ms_);
    return left > 0 ? static_cast<int>(left) : 0;
}

bool Relay::read_terminal() {
    char buffer[read_size];
    const ssize_t n = read(setup_.terminal_in, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false;
    }
    from_terminal_.append(buffer, static_cast<std::size_t>(n));
    take_keys(true);
    return true;
}

void Relay::take_keys(bool more_may_come) {
    using Kind = TerminalQueries::Answer::Kind;
    std::size_t at = 0;
    // The wait runs from the first byte of what waits: bytes coming after
    // it do not make it longer.
    const int64_t waiting_since = incomplete_since_ms_;
    incomplete_since_ms_ = -1;
    while (at < from_terminal_.size()) {
        const std::span<const uint8_t> input = bytes_of(from_terminal_, at);
        // The terminal's answers go to the child as they are, never as keys;
        // vrterm's own answer goes to no one.
        const TerminalQueries::Answer answer = setup_.decoder.in_paste()
                                                   ? TerminalQueries::Answer{}
                                                   : queries_.answer_at(input, more_may_come);
        if (answer.kind == Kind::answer) {
            to_child_.append(reinterpret_cast<const char*>(input.data()), answer.length);
        }
        if (answer.kind == Kind::answer || answer.kind == Kind::own) {
            at += answer.length;
            continue;
        }
        const bool answer_may_come = answer.kind == Kind::incomplete;
        const DecodedKey key = answer_may_come ? DecodedKey{.kind = KeyKind::incomplete}
                                               : setup_.decoder.next(input, more_may_come);
        if (key.kind == KeyKind::incomplete) {
            incomplete_since_ms_ = at == 0 && waiting_since >= 0 ? waiting_since : now_ms();
            incomplete_wait_ms_ = answer_may_come ? answer_delay_ms : escape_delay_ms;
            break;
        }
        pass_key(key, input.first(key.length));
        at += key.length;
    }
    from_terminal_.erase(0, at);
    // The answer to vrterm's question may make the next one due.
    ask_own_question();
    write_to_terminal();
}

void Relay::pass_key(const DecodedKey& key, std::span<const uint8_t> bytes) {
    const TermRecording::Verdict verdict = recording_verdict(key, bytes);
    if (verdict == TermRecording::Verdict::swallow) {
        return;
    }
    // Pasted text and keys the PC keyboard lacks are never triggers, nor
    // is any key while it is recorded.
    if (verdict == TermRecording::Verdict::expand_or_pass && key.kind == KeyKind::key &&
        !key.pasted && expanded(key.code)) {
        return;
    }
    to_child_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The recording's say on a key the user typed, with the record key vr
// holds now; what it shows goes to the terminal at once.
TermRecording::Verdict Relay::recording_verdict(const DecodedKey& key,
                                                std::span<const uint8_t> bytes) {
    TermRecording* recording = setup_.recording;
    if (recording == nullptr) {
        return TermRecording::Verdict::expand_or_pass;
    }
    if (triggers_current()) {
        recording->set_record_key(triggers_.record_key, to_terminal_);
    }
    const TermRecording::Verdict verdict = recording->key(key, bytes, to_terminal_);
    write_to_terminal();
    return verdict;
}

bool Relay::expanded(uint16_t code) {
    // A trigger is held with character code FFh turned into 00h.
    constexpr uint16_t marker_char = 0x00FF;
    const uint16_t trigger = (code & 0xFF) == marker_char ? code & 0xFF00 : code;
    // A key that is no trigger, or any key while expansion is off, passes
    // without a question to vr.
    if (!is_trigger(trigger) || now_ms() < ask_again_at_ms_) {
        return false;
    }
    TextBuffer text{};
    const int64_t asked_at = now_ms();
    const uint16_t answer = setup_.resident->lookup(trigger, text);
    if (answer == vr_lookup_absent && setup_.resident->late_answer_fd() < 0 &&
        now_ms() - asked_at >= setup_.vr_wait_ms) {
        ask_again_at_ms_ = now_ms() + unreachable_vr_pause_ms;
    }
    // One round trip: the text when the trigger is held and expansion is
    // on; anything else (not held, off, no vr) lets the key pass.
    if (answer != vr_channel::lookup_found) {
        return false;
    }
    // An empty macro swallows its key. The text goes straight to the child,
    // never back through the decoder, so its keys are not expanded again.
    type_macro_text(text, cursor_keys_.application(), setup_.scan_sequence, to_child_);
    return true;
}

bool Relay::is_trigger(uint16_t trigger) {
    return triggers_current() && triggers_.expanding &&
           std::binary_search(triggers_.triggers.begin(), triggers_.triggers.end(), trigger);
}

// Are the triggers kept those vr holds now? vr writes a watcher's answer
// before it answers the program that made the change, so a change made by
// a program that has returned (vorn, vr --off) is readable on the watch by
// the time its user presses the next key: it is taken here, without
// waiting, before the key is judged. Without a watch, one is made again
// (a vr restarted); false when none can be.
bool Relay::triggers_current() {
    VrWatch& watch = *setup_.watch;
    if (!watch.connected()) {
        const int64_t tried_at = now_ms();
        if (tried_at < connect_again_at_ms_) {
            return false;
        }
        if (!watch.connect(triggers_)) {
            // A vr that does not answer in time is not tried at every key.
            if (now_ms() - tried_at >= setup_.vr_wait_ms) {
                connect_again_at_ms_ = now_ms() + unreachable_vr_pause_ms;
            }
            return false;
        }
        std::sort(triggers_.triggers.begin(), triggers_.triggers.end());
        return true;
    }
    pollfd changed{watch.fd(), POLLIN, 0};
    while (poll(&changed, 1, 0) == 1 && (changed.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        if (!take_change()) {
            return false;
        }
        changed.fd = watch.fd();
    }
    return true;
}

// Takes the change the watch told of and reads the triggers again; false
// when vr has gone (the watch is then closed, and made again at a key).
bool Relay::take_change() {
    VrWatch& watch = *setup_.watch;
    if (!watch.take_change() || !watch.read(triggers_)) {
        return false;
    }
    std::sort(triggers_.triggers.begin(), triggers_.triggers.end());
    return true;
}

bool Relay::read_child() {
    char buffer[read_size];
    const ssize_t n = read(setup_.master, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (n <= 0) {
        return false; // every holder of the child's terminal has closed it
    }
    const std::span<const uint8_t> output{reinterpret_cast<const uint8_t*>(buffer),
                                          static_cast<std::size_t>(n)};
    cursor_keys_.scan(output);
    pass_output(output);
    write_to_terminal();
    return true;
}

// Queues the child's output for the terminal, with vrterm's own question
// after the child's questions. Output that goes to no terminal asks nobody.
void Relay::pass_output(std::span<const uint8_t> output) {
    while (!output.empty()) {
        const std::size_t read = setup_.output_is_terminal ? queries_.scan(output) : output.size();
        to_terminal_.append(reinterpret_cast<const char*>(output.data()), read);
        output = output.subspan(read);
        ask_own_question();
    }
}

void Relay::ask_own_question() {
    if (setup_.output_is_terminal && queries_.question_due()) {
        const auto& question = TerminalQueries::own_question;
        to_terminal_.append(reinterpret_cast<const char*>(question.data()), question.size());
        queries_.asked_own_question();
    }
}

void Relay::write_to_terminal() {
    while (!to_terminal_.empty()) {
        const ssize_t n = write(setup_.terminal_out, to_terminal_.data(), to_terminal_.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Full (EAGAIN): the rest goes when poll says the terminal
            // takes more.
            if (n == 0 || errno != EAGAIN) {
                terminal_gone_ = true;
                to_terminal_.clear();
            }
            return;
        }
        to_terminal_.erase(0, static_cast<std::size_t>(n));
    }
}

void Relay::write_to_child() {
    while (!to_child_.empty()) {
        const ssize_t n = write(setup_.master, to_child_.data(), to_child_.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // Full (EAGAIN): the rest goes when poll says the child reads.
            // Gone: the child's end shows at its exit.
            if (n < 0 && errno != EAGAIN) {
                to_child_.clear();
            }
            return;
        }
        to_child_.erase(0, static_cast<std::size_t>(n));
    }
}

bool Relay::signal_arrived(RelayEnd& end) {
    signalfd_siginfo info{};
    if (read(setup_.signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) {
        return false;
    }
    switch (info.ssi_signo) {
    case SIGWINCH:
        copy_window_size();
        return false;
    case SIGTSTP:
        setup_.suspend();
        copy_window_size(); // it may have changed meanwhile
        return false;
    case SIGCHLD: {
        int wait_status = 0;
        if (waitpid(setup_.child, &wait_status, WNOHANG) != setup_.child) {
            return false; // stopped or continued, or another child
        }
        end = child_ended(wait_status);
        return true;
    }
    default:
        end = {0, static_cast<int>(info.ssi_signo)};
        return true;
    }
}

void Relay::copy_window_size() {
    winsize size{};
    if (ioctl(setup_.terminal_in, TIOCGWINSZ, &size) == 0) {
        // The kernel tells the child's foreground group with SIGWINCH.
        (void)ioctl(setup_.master, TIOCSWINSZ, &size);
    }
}

RelayEnd Relay::child_ended(int wait_status) {
    // What the child wrote before it ended still goes to the terminal.
    write_to_child();
    // A descendant that still holds the child's terminal and writes on
    // does not keep vrterm from ending.
    constexpr int most_reads = 16;
    for (int reads = 0; child_output_open_ && reads < most_reads; ++reads) {
        pollfd pfd{setup_.master, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0 || (pfd.revents & (POLLIN | POLLHUP)) == 0) {
            break;
        }
        child_output_open_ = read_child();
    }
    if (WIFSIGNALED(wait_status)) {
        return {128 + WTERMSIG(wait_status), 0};
    }
    return {WEXITSTATUS(wait_status), 0};
}

RelayEnd Relay::finish(RelayEnd end) {
    // An end by a signal drops what the terminal has not taken: it may
    // never take it.
    if (end.die_of_signal != 0) {
        return end;
    }
    // The child's last output still goes to the terminal, unless a signal
    // ends vrterm first.
    while (!to_terminal_.empty() && !terminal_gone_) {
        pollfd fds[2] = {{setup_.signals, POLLIN, 0}, {setup_.terminal_out, POLLOUT, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            break;
        }
        signalfd_siginfo info{};
        if ((fds[0].revents & POLLIN) != 0 &&
            read(setup_.signals, &info, sizeof info) == static_cast<ssize_t>(sizeof info) &&
            ends_vrterm(info.ssi_signo)) {
            return {0, static_cast<int>(info.ssi_signo)};
        }
        if ((fds[1].revents & (POLLOUT | POLLHUP | POLLERR)) != 0) {
            write_to_terminal();
        }
    }
    return end;
}
