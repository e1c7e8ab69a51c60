#include "platform/host/file_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "keys/cp437.h"

FileSource::~FileSource() = default;

std::size_t utf8_character(const uint8_t* p, std::size_t left, char32_t& c) {
    const uint8_t lead = p[0];
    std::size_t length = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, c = lead & 0x07;
    } else {
        return 0;
    }
    if (left < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            return 0;
        }
        c = c << 6 | (p[i] & 0x3F);
    }
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    return c < least || c > 0x10FFFF || surrogate ? 0 : length;
}

namespace {

constexpr uint8_t byte_order_mark[] = {0xEF, 0xBB, 0xBF};

// Where the first byte that is no part of a UTF-8 character stands in
// `raw` (its size when there is none); `beyond_ascii` tells whether a
// character before it is beyond ASCII.
std::size_t first_invalid(const std::vector<uint8_t>& raw, bool& beyond_ascii) {
    beyond_ascii = false;
    for (std::size_t at = 0; at < raw.size();) {
        char32_t c = 0;
        const std::size_t length = utf8_character(raw.data() + at, raw.size() - at, c);
        if (length == 0) {
            return at;
        }
        beyond_ascii = beyond_ascii || length > 1;
        at += length;
    }
    return raw.size();
}

// The place of byte `offset` of `raw`, counted as the load counts: lines
// end at line feeds, carriage returns take no column, and the characters
// before it (valid UTF-8) one column each.
Place place_of(const std::vector<uint8_t>& raw, std::size_t offset) {
    Place place{1, 1};
    for (std::size_t at = 0; at < offset;) {
        char32_t c = 0;
        const std::size_t length = utf8_character(raw.data() + at, offset - at, c);
        if (raw[at] == '\n') {
            place = {place.line + 1, 1};
        } else if (raw[at] != '\r') {
            ++place.column;
        }
        at += length == 0 ? 1 : length;
    }
    return place;
}

} // namespace

// Each character to its PC byte, counting places as the load does (lines
// end at line feeds, carriage returns take no column). A character with no
// PC byte becomes "?" and is noted; the load drops its definition.
void FileSource::decode(const std::vector<uint8_t>& raw) {
    Place place{1, 0};
    for (std::size_t at = 0; at < raw.size();) {
        char32_t c = 0;
        std::size_t length = utf8_character(raw.data() + at, raw.size() - at, c);
        uint8_t byte = raw[at];
        if (length == 0) {
            length = 1; // not UTF-8: the byte itself
        } else if (length > 1) {
            const auto pc = unicode_to_cp437(c);
            // The glyphs of a line feed, carriage return or end mark would
            // change the file's lines or end it: refused like the rest.
            if (pc && *pc != '\n' && *pc != '\r' && *pc != 0x1A) {
                byte = *pc;
            } else {
                byte = '?';
                rejections_.push_back(
                    {data_.size(), {place.line, static_cast<uint16_t>(place.column + 1)}, c});
            }
        }
        if (byte == '\n') {
            ++place.line;
            place.column = 0;
        } else if (byte != '\r') {
            ++place.column;
        }
        data_.push_back(byte);
        at += length;
    }
}

bool FileSource::read_all(int fd) {
    std::vector<uint8_t> raw;
    uint8_t block[block_size];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // What came before the failure is read; the failure comes after it.
            failure_ = errno;
            read_failed_ = true;
            break;
        }
        if (n == 0) {
            break;
        }
        if (raw.size() + static_cast<std::size_t>(n) > size_limit_) {
            too_large_ = true;
            failure_ = EFBIG;
            return false;
        }
        raw.insert(raw.end(), block, block + n);
    }
    if (raw.size() >= sizeof byte_order_mark &&
        std::equal(byte_order_mark, byte_order_mark + sizeof byte_order_mark, raw.begin())) {
        raw.erase(raw.begin(), raw.begin() + sizeof byte_order_mark);
    }
    bool beyond_ascii = false;
    const std::size_t invalid =
        decoding_ == Decoding::bytes ? raw.size() : first_invalid(raw, beyond_ascii);
    if (decoding_ == Decoding::utf8 && invalid != raw.size()) {
        invalid_utf8_ = true;
        invalid_place_ = place_of(raw, invalid);
        invalid_byte_ = raw[invalid];
        failure_ = EILSEQ;
        return false;
    }
    if (decoding_ == Decoding::automatic && invalid != raw.size() && on_read_as_bytes_) {
        on_read_as_bytes_(place_of(raw, invalid), raw[invalid]);
    }
    decoded_ = decoding_ == Decoding::utf8 ||
               (decoding_ == Decoding::automatic && invalid == raw.size() && beyond_ascii);
    if (decoded_) {
        decode(raw);
    } else {
        data_ = std::move(raw);
    }
    return true;
}

bool FileSource::open(const char* name) {
    name_ = name;
    failure_ = 0;
    too_large_ = odd_type_ = read_failed_ = decoded_ = invalid_utf8_ = false;
    data_.clear();
    rejections_.clear();
    position_ = next_rejection_ = 0;
    rejected_count_ = 0;
    int fd = -1;
    do {
        fd = ::open(name, O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failure_ = errno;
        return false;
    }
    struct stat info {};
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
        failure_ = errno;
    } else if (S_ISDIR(info.st_mode)) {
        failure_ = EISDIR;
        ok = false;
    } else if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode)) {
        // A device or socket may never end: /dev/zero would be read forever.
        failure_ = EINVAL;
        odd_type_ = true;
        ok = false;
    } else if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > size_limit_) {
        failure_ = EFBIG;
        too_large_ = true;
        ok = false;
    } else {
        ok = read_all(fd);
    }
    close(fd);
    return ok;
}

std::string FileSource::reason() const {
    if (too_large_) {
        return "larger than the limit of " + std::to_string(size_limit_) + " bytes";
    }
    if (odd_type_) {
        return "neither a regular file nor a pipe";
    }
    if (invalid_utf8_) {
        return "not valid UTF-8";
    }
    return failure_ == 0 ? std::string() : std::strerror(failure_);
}

int32_t FileSource::read_block(const uint8_t*& block) {
    std::size_t end = data_.size();
    if (next_rejection_ < rejections_.size()) {
        const Rejection& next = rejections_[next_rejection_];
        if (next.offset == position_) {
            // The character goes alone, so that the count grows just as the
            // load takes it.
            ++rejected_count_;
            ++next_rejection_;
            if (on_rejected_) {
                on_rejected_(next.place, next.character);
            }
            end = position_ + 1;
        } else {
            end = next.offset;
        }
    }
    end = std::min(end, position_ + block_size);
    if (position_ == data_.size()) {
        return read_failed_ ? read_error : 0;
    }
    block = data_.data() + position_;
    const auto count = static_cast<int32_t>(end - position_);
    position_ = end;
    return count;
}

bool FileSource::names_file(const char* word) {
    struct stat info {};
    return stat(word, &info) == 0 && !S_ISDIR(info.st_mode);
}

std::string FileSource::invalid_utf8_line() const {
    char byte[8];
    std::snprintf(byte, sizeof byte, "%02Xh", static_cast<unsigned>(invalid_byte_));
    return name_ + ":" + std::to_string(invalid_place_.line) + ":" +
           std::to_string(invalid_place_.column) + ": error: byte " + byte +
           " is not UTF-8; the file is not read (--encoding=utf-8)";
}
