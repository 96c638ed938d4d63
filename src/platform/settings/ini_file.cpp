/*
 * Reads and writes single values of a settings file, keeping none of its content in memory between
 * calls. A read loads the whole file, splits it into lines that are views into that text, and
 * finds the section and key by line index. A write repeats this for each entry, building a new
 * text from the previous one, and then swaps the finished text in through a temporary file. Names
 * are checked before the file is touched, and the read, change and swap run under a mutex found by
 * path, so separate IniFile objects on one path take turns.
 */
#include "platform/settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/text/utf8.h"

namespace velmora::settings {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fileError(const std::string& what, const fs::path& path, int err) {
    throw fs::filesystem_error(what, path, std::error_code(err, std::generic_category()));
}

// One mutex per settings file for the whole process.
std::mutex& writeMutexFor(const fs::path& file) {
    // Guards only the lookup; the caller locks the returned mutex afterwards. Entries are never
    // erased, so the reference stays valid once this lock is released.
    static std::mutex registryMutex;
    static std::map<std::string, std::unique_ptr<std::mutex>> registry;
    std::lock_guard lock(registryMutex);
    // The absolute, normalised path is the key, so conf/a.ini and conf/../conf/a.ini share one
    // mutex.
    auto& m = registry[fs::absolute(file).lexically_normal().string()];
    if (!m) m = std::make_unique<std::mutex>();
    return *m;
}

// The file's bytes; nullopt when it does not exist.
std::optional<std::string> readFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means a parent in the path is not a folder, so the file cannot exist either.
        // Other errors, such as a refused permission, are thrown and not taken for an absent file.
        if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
        fileError("cannot open settings file", file, errno);
    }
    std::string content;
    char buf[8192];
    while (true) {
        auto n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may overwrite errno, so the read error is kept first.
            int err = errno;
            ::close(fd);
            fileError("cannot read settings file", file, err);
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

// write may accept fewer bytes than offered, so done marks where the next call starts: after 4096
// of 10000 bytes it offers the remaining 5904.
void writeAll(int fd, const std::string& content, const fs::path& tmp) {
    std::size_t done = 0;
    while (done < content.size()) {
        auto n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fileError("cannot write settings file", tmp, errno);
        done += static_cast<std::size_t>(n);
    }
}

// Replaces the file by one holding content: a temporary file in the same folder, flushed,
// renamed over the target, and the folder flushed so the rename itself survives a crash.
void replaceFile(const fs::path& target, const std::string& content) {
    // The process id in the name keeps processes apart, and this counter keeps the threads of one
    // process apart.
    static std::atomic<unsigned long> counter{0};
    fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    fs::path tmp;
    int fd = -1;
    while (fd < 0) {
        tmp = dir / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                     std::to_string(counter++) + ".tmp");
        // O_EXCL refuses a name that already exists, such as a leftover of an earlier process with
        // the same id; the loop then tries the next counter value.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) fileError("cannot write settings file", target, errno);
    }
    try {
        writeAll(fd, content, tmp);
        struct stat st;
        // The new file takes the permission bits of the one it replaces, since its own count after
        // the rename. On a first write there is nothing to copy, and 0666 less the umask stands.
        if (::stat(target.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
        // The data is flushed before the rename; in the other order a crash could leave the target
        // name on an incomplete file.
        if (::fsync(fd) != 0) fileError("cannot flush settings file", tmp, errno);
        int rc = ::close(fd);
        // Cleared before rc is checked, so the handler below does not close the descriptor a
        // second time.
        fd = -1;
        if (rc != 0) fileError("cannot write settings file", tmp, errno);
        if (::rename(tmp.c_str(), target.c_str()) != 0) {
            fileError("cannot replace settings file", target, errno);
        }
    } catch (...) {
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

enum class LineKind { Other, Section, Key };

// The views point into the string given to parse and are valid only while that string lives
// unchanged.
struct Line {
    std::string_view text;  // with its line end
    std::string_view body;  // without it
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // trimmed, quotes removed
};

// Removes one outer pair, and only when both ends are the same quote character; a value that is a
// single quote character stays whole.
std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// The text fields of the lines, joined in order, give back content exactly; withValue relies on
// this to copy untouched lines.
std::vector<Line> parse(std::string_view content) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < content.size()) {
        auto nl = content.find('\n', pos);
        auto end = nl == std::string_view::npos ? content.size() : nl + 1;
        Line line;
        line.text = content.substr(pos, end - pos);
        line.body = line.text;
        if (!line.body.empty() && line.body.back() == '\n') line.body.remove_suffix(1);
        if (!line.body.empty() && line.body.back() == '\r') line.body.remove_suffix(1);
        std::string_view b = line.body;
        // A UTF-8 byte order mark may stand before the first line; left in place it would hide a
        // section header there.
        if (pos == 0 && b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
        auto t = text::TrimLeft(b);
        if (!t.empty() && t.front() == '[') {
            auto close = t.find(']');
            line.kind = LineKind::Section;
            // For "[Main]" close is 5, so four characters from index 1 are taken. Without a
            // closing bracket the rest of the line is the name.
            line.name =
                text::Trim(t.substr(1, close == std::string_view::npos ? t.npos : close - 1));
        } else if (auto eq = b.find('='); eq != std::string_view::npos) {
            // The first '=' divides the line: a=b=c has the name a and the value b=c. A semicolon
            // has no special meaning here, so ;a=1 is a key named ;a, which a search for a does
            // not match.
            line.kind = LineKind::Key;
            line.name = text::Trim(b.substr(0, eq));
            line.value = unquote(text::Trim(b.substr(eq + 1)));
        }
        lines.push_back(line);
        pos = end;
    }
    return lines;
}

struct Location {
    std::ptrdiff_t section = -1;      // header line of the first section of the name
    std::ptrdiff_t key = -1;          // first line of the key in that section
    std::ptrdiff_t lastContent = -1;  // last non-blank line of that section
};

// Gives line indexes, with -1 for what was not found. An empty key matches no line, so a caller
// can look for the section alone.
Location locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Location loc;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        if (l.kind == LineKind::Section) {
            // The next header of whatever name ends the search, so a later section of the same
            // name is not looked at.
            if (loc.section >= 0) break;
            if (text::EqualsIgnoreAsciiCase(l.name, section)) {
                loc.section = loc.lastContent = static_cast<std::ptrdiff_t>(i);
            }
            continue;
        }
        if (loc.section < 0) continue;
        if (!text::Trim(l.body).empty()) loc.lastContent = static_cast<std::ptrdiff_t>(i);
        if (l.kind == LineKind::Key && loc.key < 0 && !key.empty() &&
            text::EqualsIgnoreAsciiCase(l.name, key)) {
            loc.key = static_cast<std::ptrdiff_t>(i);
        }
    }
    return loc;
}

bool hasLineBreakOrNul(std::string_view s) {
    // The length 3 is given because the view would otherwise end at the NUL and not search for it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void checkNames(std::string_view section, std::string_view key, std::string_view value) {
    if (hasLineBreakOrNul(section) || section.find(']') != std::string_view::npos) {
        throw std::invalid_argument("settings section name not allowed: " + std::string(section));
    }
    auto k = text::Trim(key);
    // A key that begins with '[' would be read back as a section header.
    if (k.empty() || hasLineBreakOrNul(key) || key.find('=') != std::string_view::npos ||
        k.front() == '[') {
        throw std::invalid_argument("settings key name not allowed: " + std::string(key));
    }
    if (hasLineBreakOrNul(value)) {
        throw std::invalid_argument("settings value for " + std::string(key) +
                                    " holds a line break");
    }
}

// The value as written: quoted when reading it back would otherwise change it.
std::string encodeValue(std::string_view v) {
    // Reading trims blanks and removes one pair of quotes, so such values get an extra pair to
    // lose: "a" with its quotes is written as ""a"" and comes back as "a". Inner quotes need no
    // escaping, as only the outermost pair is removed.
    bool quote = !v.empty() && (static_cast<unsigned char>(v.front()) <= 0x20 ||
                                static_cast<unsigned char>(v.back()) <= 0x20 || unquote(v) != v);
    return quote ? "\"" + std::string(v) + "\"" : std::string(v);
}

}  // namespace

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
    // No lock: writes replace the file by a rename, so a read sees one whole version.
    auto content = readFile(file_);
    if (!content) return std::nullopt;
    auto lines = parse(*content);
    auto loc = locate(lines, text::Trim(section), text::Trim(key));
    if (loc.key < 0) return std::nullopt;
    // Copied into a string, because the view refers to content, which ends with this call.
    return std::string(lines[static_cast<std::size_t>(loc.key)].value);
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    auto v = Read(section, key);
    return v ? *v : std::string(defaultValue);
}

bool IniFile::SectionExists(std::string_view section) const {
    auto content = readFile(file_);
    if (!content) return false;
    return locate(parse(*content), text::Trim(section), {}).section >= 0;
}

void IniFile::WriteString(std::string_view section, std::string_view key,
                          std::string_view value) const {
    WriteValues({{std::string(section), std::string(key), std::string(value)}});
}

namespace {

// content with one key set: the key's line changed in place, added at the end of its
// section, or the section added at the end of the file.
std::string withValue(const std::string& content, std::string_view section, std::string_view key,
                      std::string_view value) {
    auto lines = parse(content);
    auto loc = locate(lines, section, key);

    auto crlf = content.find('\n');
    // The first line break in the file decides the ending of added lines; a file without one gets
    // a plain newline.
    std::string eol =
        crlf != std::string::npos && crlf > 0 && content[crlf - 1] == '\r' ? "\r\n" : "\n";
    auto terminated = [&](std::string_view text) {
        std::string s(text);
        if (s.empty() || s.back() != '\n') s += eol;
        return s;
    };
    std::string entry = std::string(key) + "=" + encodeValue(value);

    std::string out;
    out.reserve(content.size() + entry.size() + section.size() + 8);
    if (loc.key >= 0) {
        auto k = static_cast<std::size_t>(loc.key);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i != k) {
                out += lines[i].text;
                continue;
            }
            // Keep the key as spelled in the file and the line's own ending.
            out += std::string(lines[i].name) + "=" + encodeValue(value);
            // The part of text beyond body is the line's own ending, which is empty for a last
            // line without a break.
            out += lines[i].text.substr(lines[i].body.size());
        }
    } else if (loc.section >= 0) {
        // The new key goes after the last non-blank line, so blank lines before the next header
        // stay below it: x=1, blank, [B] becomes x=1, y=2, blank, [B]. In a section without
        // content this is the header line itself.
        auto after = static_cast<std::size_t>(loc.lastContent);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i != after) {
                out += lines[i].text;
                continue;
            }
            // The line may be the last of the file and lack a line break; without one the new
            // entry would be joined to it.
            out += terminated(lines[i].text);
            out += entry + eol;
        }
    } else {
        out = content.empty() ? content : terminated(content);
        out += "[" + std::string(section) + "]" + eol + entry + eol;
    }
    return out;
}

}  // namespace

void IniFile::WriteValues(const std::vector<Entry>& entries) const {
    if (file_.empty()) throw std::invalid_argument("no settings file named");
    // All entries are checked before the first change, so one bad name leaves the file as it was.
    for (const auto& e : entries) checkNames(e.section, e.key, e.value);
    if (entries.empty()) return;

    fs::path target = file_;
    // Write through a link to the file it names rather than replacing the link.
    std::error_code ec;
    // Resolved before the mutex is looked up, so writers through the link and through the real
    // path share one lock.
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target);

    // Read, change and replace under the one lock: a writer of other keys at the same time
    // cannot lose these, nor these theirs.
    std::lock_guard lock(writeMutexFor(target));
    std::string content = readFile(target).value_or(std::string());
    // Each entry is located in the text left by the one before. Two keys for the same new section
    // thus share one header, and of two values for the same key the later stays.
    for (const auto& e : entries) {
        content = withValue(content, text::Trim(e.section), text::Trim(e.key), e.value);
    }
    replaceFile(target, content);
}

}  // namespace velmora::settings
