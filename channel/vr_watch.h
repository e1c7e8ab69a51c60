#pragma once
#include <cstdint>
#include <string>

#include "channel/trigger_list.h"
#include "channel/vr_client.h"

// A desktop macro player's line to vr: one connection waits on the watch
// (function 8Ah) and learns of every change of the table or of expansion
// without polling; another reads the triggers (8Bh, many per round trip)
// and looks up a trigger's text (88h). Both are checked as every vr
// client's connection is (directory, socket, the server's user).
class VrWatch {
public:
    explicit VrWatch(std::string socket_path);

    // Connects when not connected and reads the state into `state`; false
    // when no vr can be reached (or trusted). The watch is waiting in vr
    // before the state that is returned was read, so every later change
    // is told on fd().
    [[nodiscard]] bool connect(TriggerState& state);
    [[nodiscard]] bool connected() const { return watch_.is_open(); }
    // Readable when a change has come, or vr has gone (-1: not connected).
    [[nodiscard]] int fd() const { return watch_.fd(); }
    // Takes the change that made fd() readable and watches for the next
    // one; false when vr has gone away (everything is then closed).
    [[nodiscard]] bool take_change();
    // Reads the triggers, expansion state and record key as they are now; false when
    // vr has gone away. After take_change() the next watch is already on
    // its way, ahead of this question.
    [[nodiscard]] bool read(TriggerState& state);
    // The text of `trigger`: vr_channel::lookup_found (text in `text`),
    // lookup_not_held, lookup_off, or vr_lookup_absent when vr is gone.
    [[nodiscard]] uint16_t lookup(uint16_t trigger, TextBuffer& text);
    void close();
    // A time-out of the caller's own for the connects and calls from now
    // on, in place of $VR_TIMEOUT_MS.
    void set_timeout_ms(int ms);

private:
    [[nodiscard]] bool call(uint8_t function, uint16_t cx, TextBuffer& buffer, uint16_t& ax);
    [[nodiscard]] bool send_watch();
    // The record key (function 8Ch) into `key`; false when vr has gone.
    [[nodiscard]] bool read_record_key(uint16_t& key);

    VrConnection query_;
    VrConnection watch_;
    uint16_t count_ = 0; // the change count the watch waits on
    bool watching_ = false;
};
