/*
 * Converts text between UTF-8 and Windows-1256 with iconv. Both directions run the same loop: the
 * converter goes as far as it can and stops at input it cannot convert, and the caller then throws
 * with the byte offset or adds a replacement, steps past that input and resumes. Output made
 * before a stop is kept, so good text around a bad spot survives.
 */
#include "platform/text/cp1256.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace velmora::text {

namespace {

// One descriptor per thread and direction; iconv_t is not safe to share between threads.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        // Throwing here means the destructor does not run, so iconv_close never gets the invalid
        // descriptor.
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw EncodingError(std::string("iconv cannot convert from ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as it can; returns 0 when all input is done, else errno (EILSEQ,
    // EINVAL) with in left at the offending input.
    int convert(const char*& in, std::size_t& inLeft, std::string& out) {
        // The descriptor is reused by later calls on the thread, and an earlier one may have
        // stopped in the middle of its input.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
        char buf[4096];
        while (inLeft > 0) {
            char* o = buf;
            std::size_t oLeft = sizeof buf;
            auto rc = iconv(cd_, const_cast<char**>(&in), &inLeft, &o, &oLeft);
            out.append(buf, static_cast<std::size_t>(o - buf));
            // E2BIG only says that buf is full; its bytes are already appended, so the loop goes
            // on with an empty buffer.
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return errno;
        }
        return 0;
    }

  private:
    iconv_t cd_;
};

Converter& toCp1256() {
    thread_local Converter c("WINDOWS-1256", "UTF-8");
    return c;
}

Converter& fromCp1256() {
    thread_local Converter c("UTF-8", "WINDOWS-1256");
    return c;
}

// Pads to at least four hex digits: 0x41 gives U+0041 and 0x1F600 gives U+1F600.
std::string codePointName(char32_t cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
}

}  // namespace

std::string Utf8ToCp1256(std::string_view utf8, OnInvalid mode, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    const char* in = utf8.data();
    std::size_t left = utf8.size();
    while (toCp1256().convert(in, left, out) != 0) {
        // convert has moved in to the first byte it could not convert, so the difference is that
        // byte's offset.
        auto offset = static_cast<std::size_t>(in - utf8.data());
        std::size_t next = offset;
        char32_t cp = NextCodePoint(utf8, next);
        // A real U+FFFD is three bytes; the decoder's stand-in for a bad byte is one.
        bool invalid = cp == kReplacementChar && next == offset + 1;
        if (mode == OnInvalid::Throw) {
            if (invalid) {
                throw EncodingError("invalid UTF-8 at offset " + std::to_string(offset));
            }
            std::string ch;
            AppendUtf8(ch, cp);
            throw EncodingError("the character '" + ch + "' (" + codePointName(cp) +
                                ") at offset " + std::to_string(offset) +
                                " has no Windows-1256 form");
        }
        // One replacement stands for the whole code point: a three-byte character at offset 1
        // moves next to 4 and adds a single replacement.
        out += replacement;
        in = utf8.data() + next;
        left = utf8.size() - next;
    }
    return out;
}

std::string Cp1256ToUtf8(std::string_view bytes, OnInvalid mode) {
    std::string out;
    // A starting size, not a limit: ASCII stays one byte and Arabic letters take two in UTF-8.
    out.reserve(bytes.size() * 2);
    const char* in = bytes.data();
    std::size_t left = bytes.size();
    while (fromCp1256().convert(in, left, out) != 0) {
        auto offset = static_cast<std::size_t>(in - bytes.data());
        if (mode == OnInvalid::Throw) {
            throw EncodingError("byte " + std::to_string(static_cast<unsigned char>(*in)) +
                                " at offset " + std::to_string(offset) +
                                " has no Windows-1256 character");
        }
        AppendUtf8(out, kReplacementChar);
        // Each Windows-1256 character is one byte, so skipping one byte reaches the next
        // character.
        ++in;
        --left;
    }
    return out;
}

}  // namespace velmora::text
