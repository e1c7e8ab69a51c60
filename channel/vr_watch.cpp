/*
 * Keeps a client's copy of vr's triggers current over two connections: query_ carries ordinary
 * round trips (trigger pages, record key, lookups), while watch_ holds one outstanding 8Ah request
 * that vr answers only when the table changes. connect() reads the state, sends the watch with
 * that change count, and reads again. After that, take_change() takes the watch's answer and sends
 * the next watch. count_ is the change count shared by reads and watches, and any failure closes
 * both connections.
 */
#include "channel/vr_watch.h"

#include "channel/vr_channel.h"

// query_ gets a copy because watch_ then takes the moved string.
VrWatch::VrWatch(std::string socket_path) : query_(socket_path), watch_(std::move(socket_path)) {}

void VrWatch::set_timeout_ms(int ms) {
    query_.set_timeout_ms(ms);
    watch_.set_timeout_ms(ms);
}

void VrWatch::close() {
    query_.close();
    watch_.close();
    watching_ = false;
}

bool VrWatch::call(uint8_t function, uint16_t cx, TextBuffer& buffer, uint16_t& ax) {
    // vr ends a connection left idle; the query line is made again then.
    if (query_.closed_while_idle() || !query_.is_open()) {
        if (!query_.open()) {
            return false;
        }
    }
    uint8_t request[vr_channel::request_size];
    uint8_t answer[vr_channel::answer_size];
    vr_channel::encode_request(function, cx, buffer, request);
    // A failed exchange has already closed query_, so the next call opens it anew.
    if (query_.exchange(request, sizeof request, answer, sizeof answer) !=
        VrConnection::Exchange::answered) {
        return false;
    }
    ax = vr_channel::decode_answer(answer, buffer);
    return true;
}

bool VrWatch::send_watch() {
    const TextBuffer empty{};
    uint8_t request[vr_channel::request_size];
    vr_channel::encode_request(vr_channel::fn_watch, count_, empty, request);
    // Only the send happens here; the answer stays owed on watch_ until take_change() receives it.
    watching_ = watch_.send_request(request, sizeof request) == VrConnection::Exchange::answered;
    return watching_;
}

bool VrWatch::connect(TriggerState& state) {
    if (connected()) {
        return read(state);
    }
    if (!query_.open() || !watch_.open()) {
        close();
        return false;
    }
    // The first read gives the change count to watch from; the second,
    // asked after the watch was sent, the state as it is once the watch
    // waits (vr takes a watch before the other questions of its turn). A
    // change between the two answers the watch at once.
    if (!read(state) || !send_watch() || !read(state)) {
        close();
        return false;
    }
    return true;
}

bool VrWatch::read(TriggerState& state) {
    // Pages of trigger keys; a change between two pages starts over.
    for (;;) {
        TriggerState fresh;
        uint16_t first = 0;
        uint16_t count = 0;
        bool same_count = true;
        for (;;) {
            TextBuffer buffer{};
            uint16_t ax = 0;
            if (!call(vr_channel::fn_triggers, first, buffer, ax) ||
                ax > vr_channel::triggers_per_answer) {
                close();
                return false;
            }
            // Each page carries the change count. A later page with another count means the table
            // changed mid-read, so the pages are read again from record 0.
            const auto page_count = static_cast<uint16_t>(buffer.bytes[0] | buffer.bytes[1] << 8);
            same_count = same_count && (first == 0 || page_count == count);
            count = page_count;
            fresh.expanding = buffer.bytes[2] != 0;
            for (uint16_t i = 0; i < ax; ++i) {
                fresh.triggers.push_back(
                    static_cast<uint16_t>(buffer.bytes[4 + 2 * i] | buffer.bytes[5 + 2 * i] << 8));
            }
            first = static_cast<uint16_t>(first + ax);
            // A short page is the last one. At 126 keys a page, 300 records take pages of 126, 126
            // and 48, while exactly 126 records end on a second, empty page.
            if (ax < vr_channel::triggers_per_answer) {
                break;
            }
        }
        if (same_count) {
            if (!read_record_key(fresh.record_key)) {
                return false;
            }
            state = fresh;
            // While a watch is out, count_ must stay the count it was sent with; take_change()
            // moves it on.
            if (!watching_) {
                count_ = count;
            }
            return true;
        }
    }
}

bool VrWatch::take_change() {
    uint8_t answer[vr_channel::answer_size];
    if (watch_.receive_answer(answer, sizeof answer) != VrConnection::Exchange::answered) {
        close();
        return false;
    }
    TextBuffer state{};
    // AX is the change count now, the count the next watch waits past.
    count_ = vr_channel::decode_answer(answer, state);
    watching_ = false;
    if (!send_watch()) {
        close();
        return false;
    }
    return true;
}

uint16_t VrWatch::lookup(uint16_t trigger, TextBuffer& text) {
    uint16_t ax = 0;
    text = TextBuffer{};
    if (!call(vr_channel::fn_lookup, trigger, text, ax)) {
        return vr_lookup_absent;
    }
    return ax;
}

bool VrWatch::read_record_key(uint16_t& key) {
    TextBuffer buffer{};
    if (!call(vr_channel::fn_record_key, vr_channel::record_key_asked, buffer, key)) {
        close();
        return false;
    }
    return true;
}
