#include "platform/crypto/Secrets.h"

#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace velmora::crypto {

namespace {

constexpr const char* kPrefix = "enc1:";

void initSodium() {
    static const int rc = sodium_init();
    if (rc < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string toBase64(const unsigned char* data, std::size_t len) {
    std::string out(sodium_base64_encoded_len(len, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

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

}  // namespace

SecretBox::SecretBox(const std::filesystem::path& keyFile) {
    initSodium();
    namespace fs = std::filesystem;
    if (fs::exists(keyFile)) {
        std::ifstream in(keyFile, std::ios::binary);
        std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (key.size() != crypto_secretbox_KEYBYTES) {
            throw std::runtime_error("key file " + keyFile.string() + " is not a valid key");
        }
        key_ = std::move(key);
        return;
    }
    if (keyFile.has_parent_path()) {
        fs::create_directories(keyFile.parent_path());
        ::chmod(keyFile.parent_path().c_str(), 0700);
    }
    std::string key(crypto_secretbox_KEYBYTES, '\0');
    randombytes_buf(key.data(), key.size());
    // Write beside, then rename: a half-written key must never be taken for the key.
    auto tmp = keyFile;
    tmp += ".tmp";
    {
        mode_t old = ::umask(077);
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        ::umask(old);
        out.write(key.data(), static_cast<std::streamsize>(key.size()));
        out.flush();
        if (!out) throw std::runtime_error("cannot write key file " + tmp.string());
    }
    ::chmod(tmp.c_str(), 0600);
    std::error_code ec;
    // Another process may have created it meanwhile: keep the first one.
    if (::link(tmp.c_str(), keyFile.c_str()) != 0) {
        fs::remove(tmp, ec);
        *this = SecretBox(keyFile);
        return;
    }
    fs::remove(tmp, ec);
    key_ = std::move(key);
}

bool SecretBox::IsSealed(const std::string& stored) { return stored.rfind(kPrefix, 0) == 0; }

std::string SecretBox::Seal(const std::string& plain) const {
    std::vector<unsigned char> buf(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   plain.size());
    unsigned char* nonce = buf.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(buf.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          reinterpret_cast<const unsigned char*>(key_.data()));
    return kPrefix + toBase64(buf.data(), buf.size());
}

std::optional<std::string> SecretBox::Open(const std::string& stored) const {
    if (!IsSealed(stored)) return stored;
    auto bin = fromBase64(stored.substr(std::char_traits<char>::length(kPrefix)));
    if (!bin || bin->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        return std::nullopt;
    }
    std::string plain(bin->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   bin->data() + crypto_secretbox_NONCEBYTES,
                                   bin->size() - crypto_secretbox_NONCEBYTES, bin->data(),
                                   reinterpret_cast<const unsigned char*>(key_.data())) != 0) {
        return std::nullopt;
    }
    return plain;
}

std::filesystem::path DefaultKeyFile() {
    if (const char* env = std::getenv("VELMORA_KEY_FILE"); env && *env) return env;
    std::filesystem::path system = "/var/lib/velmora/secret.key";
    std::error_code ec;
    std::filesystem::create_directories(system.parent_path(), ec);
    if (!ec && ::access(system.parent_path().c_str(), W_OK) == 0) return system;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".local/share/velmora/secret.key";
}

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
    if (!IsPasswordHash(hash)) return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool IsPasswordHash(const std::string& stored) { return stored.rfind("$argon2id$", 0) == 0; }

bool PasswordNeedsRehash(const std::string& hash) {
    initSodium();
    return crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

}  // namespace velmora::crypto
