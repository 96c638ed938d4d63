/*
 * Seals stored secrets with a key file and hashes user passwords, both through libsodium. The
 * SecretBox constructor reads the key or creates it, and also initialises the library, which Seal
 * and Open then rely on. Seal writes a prefix and the Base64 of nonce, authentication tag and
 * ciphertext; Open takes the same layout apart. The password functions do not use the key: salt
 * and cost settings travel inside the hash string itself.
 */
#include "platform/crypto/Secrets.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmora::crypto {

namespace {

constexpr const char* kPrefix = "enc1:";

void initSodium() {
    // The static runs sodium_init once, even with several threads. It returns 1 when the library
    // was already initialised, so only a negative value is a failure, and that throws on every
    // later call too.
    static const int rc = sodium_init();
    if (rc < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string toBase64(const unsigned char* data, std::size_t len) {
    // The encoded length counts the closing zero byte: 3 bytes need 5, of which 4 are text. The
    // resize below cuts the string back to the text.
    std::string out(sodium_base64_encoded_len(len, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// Decodes strictly. No characters are ignored and no end pointer is passed, so a stray character
// anywhere makes the whole text fail with nullopt.
std::optional<std::vector<unsigned char>> fromBase64(const std::string& text) {
    std::vector<unsigned char> out(text.size());
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

// The key held in an existing file; throws, naming the file, when it cannot be read or is
// not a key.
std::string readKey(const std::filesystem::path& keyFile) {
    // Takes the error number as an argument because the close that precedes some throws may change
    // errno.
    auto cannotRead = [&](int error) {
        return std::runtime_error("the key file " + keyFile.string() + " cannot be read (" +
                                  std::strerror(error) + ")");
    };
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw cannotRead(errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int error = errno;
        ::close(fd);
        throw cannotRead(error);
    }
    // Opening a directory for reading can succeed, so the type is checked on the open descriptor.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("the key file " + keyFile.string() + " is not a file");
    }
    // One byte more than a key, so that a file that is too long shows: a 33-byte file gives got =
    // 33 and is refused, instead of passing as its first 32 bytes.
    std::string key(crypto_secretbox_KEYBYTES + 1, '\0');
    std::size_t got = 0;
    while (got < key.size()) {
        ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        // A read interrupted by a signal is repeated; a short read just continues from got.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int error = errno;
            ::close(fd);
            throw cannotRead(error);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != crypto_secretbox_KEYBYTES) {
        // Wipes what was read before throwing, since it may be part of a real key.
        sodium_memzero(key.data(), key.size());
        throw std::runtime_error("the key file " + keyFile.string() + " is not a valid key (" +
                                 std::to_string(crypto_secretbox_KEYBYTES) + " bytes expected)");
    }
    key.resize(got);
    return key;
}

}  // namespace

// An existing key file is read and never replaced, because texts sealed with the old key would no
// longer open. A new key is written in full under a temporary name and then linked to its final
// one.
SecretBox::SecretBox(const std::filesystem::path& keyFile) {
    initSodium();
    namespace fs = std::filesystem;
    std::error_code ec;
    auto status = fs::status(keyFile, ec);
    // Only a missing file may lead to a new key. Any other error, such as a denied folder, throws
    // here.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw std::runtime_error("the key file " + keyFile.string() + " cannot be read (" +
                                 ec.message() + ")");
    }
    if (fs::exists(status)) {
        key_ = readKey(keyFile);
        return;
    }
    auto cannotCreate = [&](const std::string& why) {
        return std::runtime_error("the key file " + keyFile.string() + " cannot be created (" +
                                  why + ")");
    };
    if (keyFile.has_parent_path() && !fs::exists(keyFile.parent_path(), ec)) {
        fs::create_directories(keyFile.parent_path(), ec);
        if (ec) throw cannotCreate(ec.message());
        ::chmod(keyFile.parent_path().c_str(), 0700);
    }
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    // Write beside, then rename: a half-written key must never be taken for the key.
    auto tmp = keyFile;
    tmp += ".tmp";
    {
        // The mask makes the file private from the moment it is created. It applies to the whole
        // process, so it is put back right after the open, with errno saved first.
        mode_t old = ::umask(077);
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        int error = errno;
        ::umask(old);
        if (!out) throw cannotCreate(std::strerror(error));
        out.write(key.data(), static_cast<std::streamsize>(key.size()));
        // Flushing brings write errors out here, while the unfinished file can still be removed
        // and has not become the key.
        out.flush();
        if (!out) {
            fs::remove(tmp, ec);
            throw cannotCreate("write failed");
        }
    }
    ::chmod(tmp.c_str(), 0600);
    // Another process may have created it meanwhile: keep the first one.
    if (::link(tmp.c_str(), keyFile.c_str()) != 0) {
        int error = errno;
        fs::remove(tmp, ec);
        // link fails with EEXIST rather than replacing a file. The other process may already have
        // sealed with its key, so that one is read and the key made here is dropped.
        if (error != EEXIST) throw cannotCreate(std::strerror(error));
        key_ = readKey(keyFile);
        return;
    }
    // Removes only the temporary name; the data stays under the key file's name.
    fs::remove(tmp, ec);
    key_ = std::move(key);
}

bool SecretBox::IsSealed(const std::string& stored) { return stored.rfind(kPrefix, 0) == 0; }

// The buffer holds 24 bytes of nonce, 16 of tag and the ciphertext, which is as long as the plain
// text. Ten bytes make 50, or 68 Base64 characters, 73 with the prefix.
std::string SecretBox::Seal(const std::string& plain) const {
    std::vector<unsigned char> buf(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   plain.size());
    unsigned char* nonce = buf.data();
    // A fresh nonce for every call, as one must not repeat under the same key. Sealing a text
    // twice therefore gives different results, which cannot be compared for equality.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(buf.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key_.data()));
    return kPrefix + toBase64(buf.data(), buf.size());
}

std::optional<std::string> SecretBox::Open(const std::string& stored) const {
    if (!IsSealed(stored)) return stored;
    auto bin = fromBase64(stored.substr(std::char_traits<char>::length(kPrefix)));
    // Without this check the subtraction below would wrap around to a huge size. Exactly 40 bytes
    // is valid and opens to an empty text.
    if (!bin || bin->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    std::string plain(bin->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // The tag is verified before anything is decrypted, so a wrong key or a changed byte gives
    // nullopt, not garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   bin->data() + crypto_secretbox_NONCEBYTES,
                                   bin->size() - crypto_secretbox_NONCEBYTES, bin->data(),
                                   reinterpret_cast<const unsigned char*>(key_.data())) != 0) {
        return std::nullopt;
    }
    return plain;
}

std::filesystem::path KeyFileLocation(const std::filesystem::path& installed) {
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("VELMORA_KEY_FILE"); env && *env) return env;
    return installed;
}

// A random salt is drawn on each call, so the same password hashes differently each time; check it
// with VerifyPassword, not by comparing strings.
std::string HashPassword(const std::string& password) {
    initSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("out of memory while hashing a password");
    }
    return out;
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
    initSodium();
    // Anything that is not an Argon2id string, an empty one included, never matches a password.
    if (!IsPasswordHash(hash)) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool IsPasswordHash(const std::string& stored) { return stored.rfind("$argon2id$", 0) == 0; }

// True when the hash was made with other cost limits than HashPassword uses now, and also for a
// string libsodium cannot parse, since its -1 is not 0 either.
bool PasswordNeedsRehash(const std::string& hash) {
    initSodium();
    return crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

}  // namespace velmora::crypto
