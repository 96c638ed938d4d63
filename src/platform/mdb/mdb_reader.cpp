/*
 * Reads an Access database by running the mdbtools programs as child processes and parsing what
 * they print. ReadTable looks up the table's exact name through Tables, which keeps its list after
 * the first success, then streams the export through CsvReader, which hands over each row as soon
 * as it is complete. Rows therefore reach the caller before the tool's exit status is known, and a
 * failed export can throw after some were delivered.
 */
#include "platform/mdb/mdb_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/text/utf8.h"

extern char** environ;

namespace velmora::mdb {

namespace {

constexpr std::size_t kMaxErrorText = 4096;

// Owns both ends; closeEnd marks an end as -1 so that the destructor does not close it again. The
// close-on-exec flag keeps the original descriptors out of the child, while the copies made by
// dup2 stay open there as its output and error streams.
struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() {
        if (::pipe2(fd, O_CLOEXEC) != 0) throw MdbError(std::strerror(errno));
    }
    ~Pipe() {
        for (int f : fd)
            if (f >= 0) ::close(f);
    }
    void closeEnd(int i) {
        if (fd[i] >= 0) ::close(fd[i]);
        fd[i] = -1;
    }
};

// Death by a signal is reported as shells do it, 128 plus the signal number: SIGKILL (9) gives
// 137.
int exitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

}  // namespace

ToolRunner SystemToolRunner() {
    return [](const std::vector<std::string>& argv,
              const std::function<void(std::string_view)>& out, std::string& err) -> int {
        Pipe o, e;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, o.fd[1], 1);
        posix_spawn_file_actions_adddup2(&actions, e.fd[1], 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);

        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // The tools read the old 8-bit text in this code page.
        std::vector<std::string> envText;
        for (char** v = environ; *v; ++v) {
            // An inherited setting is dropped, so the one added below is the only one the tool
            // sees.
            if (std::strncmp(*v, "MDB_JET3_CHARSET=", 17) != 0) envText.emplace_back(*v);
        }
        envText.push_back(std::string("MDB_JET3_CHARSET=") + MdbFile::kOldTextCodePage);
        // The pointers are taken only once envText is complete, since growing the vector could
        // move the strings they point to.
        std::vector<char*> env;
        for (auto& v : envText) env.push_back(v.data());
        env.push_back(nullptr);

        pid_t pid = 0;
        // The spawn call returns its error number instead of setting errno, hence strerror(rc)
        // below.
        int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
            return 127;
        }
        // The parent must give up its write ends, or the reads below would never see the end of
        // the output and poll would wait forever.
        o.closeEnd(1);
        e.closeEnd(1);
        try {
            // Both streams are drained together; reading one to its end first could leave the tool
            // blocked on a full pipe of the other.
            pollfd fds[2] = {{o.fd[0], POLLIN, 0}, {e.fd[0], POLLIN, 0}};
            char buffer[65536];
            int open = 2;
            while (open > 0) {
                if (::poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    throw MdbError(std::strerror(errno));
                }
                for (int i = 0; i < 2; ++i) {
                    // A finished stream has fd -1, which poll ignores. A hang-up still leads to a
                    // read, because data may remain in the pipe; only a read of 0 or an error ends
                    // the stream.
                    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) {
                        fds[i].fd = -1;
                        --open;
                    } else if (i == 0) {
                        out(std::string_view(buffer, static_cast<std::size_t>(n)));
                    } else if (err.size() < kMaxErrorText) {
                        // Text beyond the limit is still read but dropped, so a tool with much to
                        // say does not block.
                        err.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n),
                                                                 kMaxErrorText - err.size()));
                    }
                }
            }
        } catch (...) {
            // The reader gave up half-way: the tool goes with it.
            ::kill(pid, SIGKILL);
            // Exceptions thrown by the out callback, such as from a caller's row handler, also
            // come this way. Waiting after the kill keeps the child from staying behind as a
            // zombie.
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            throw;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return 127;
        }
        return exitStatus(status);
    };
}

// All state lives in members, so a chunk may end anywhere, even between the two quotes of a
// doubled one.
void CsvReader::Feed(std::string_view chunk) {
    for (char c : chunk) {
        // A quote inside a quoted field is settled by the character after it: another quote means
        // a literal one, anything else closes the field and is then handled as usual. So "a""b"
        // yields a"b.
        if (quotePending_) {
            quotePending_ = false;
            if (c == '"') {
                field_ += '"';
                continue;
            }
            inQuotes_ = false;
        }
        if (inQuotes_) {
            if (c == '"') {
                quotePending_ = true;
            } else {
                field_ += c;
            }
            continue;
        }
        any_ = true;
        // A quote opens a quoted field only at its very start; later in an unquoted field it is
        // ordinary text.
        if (c == '"' && field_.empty() && !quoted_) {
            quoted_ = inQuotes_ = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\n') {
            endRow();
        } else if (c != '\r') {
            field_ += c;
        }
    }
}

// Delivers a last row that has no line end. After a final newline any_ is false and the field
// empty, so no extra row appears.
void CsvReader::Finish() {
    if (quotePending_) {
        quotePending_ = false;
        inQuotes_ = false;
    }
    if (any_ || !field_.empty()) endRow();
}

void CsvReader::endField() {
    // Tells a missing value from an empty one by the quotes: 1,,"" gives "1", null and an empty
    // string.
    if (quoted_ || !field_.empty()) {
        row_.emplace_back(std::move(field_));
    } else {
        row_.emplace_back(std::nullopt);
    }
    field_.clear();
    quoted_ = inQuotes_ = false;
}

void CsvReader::endRow() {
    endField();
    any_ = false;
    Row done;
    // The row is taken out before the callback runs, so the reader is ready for the next row even
    // if the callback throws.
    done.swap(row_);
    onRow_(std::move(done));
}

MdbFile::MdbFile(std::string path, ToolRunner runner)
    : path_(std::move(path)), runner_(std::move(runner)) {}

std::vector<std::string> MdbFile::Tables() {
    if (tables_) return *tables_;
    std::string listing, err;
    int status = runner_(
        {"mdb-tables", "-1", path_}, [&](std::string_view s) { listing += s; }, err);
    if (status != 0) {
        // Only the first line of the tool's error text goes into the message.
        throw MdbError("mdb-tables failed (" + std::to_string(status) +
                       "): " + err.substr(0, err.find('\n')));
    }
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < listing.size()) {
        std::size_t end = listing.find('\n', pos);
        if (end == std::string::npos) end = listing.size();
        std::string name = listing.substr(pos, end - pos);
        while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
        if (!name.empty()) names.push_back(std::move(name));
        pos = end + 1;
    }
    tables_ = names;
    return names;
}

bool MdbFile::ReadTable(const std::string& table,
                        const std::function<void(const std::vector<std::string>&)>& header,
                        const std::function<void(const Row&)>& row) {
    std::string actual;
    for (const auto& name : Tables()) {
        // The name is matched without regard to ASCII case, but the export gets the file's own
        // spelling. If several names match, the last one wins.
        if (text::EqualsIgnoreAsciiCase(name, table)) actual = name;
    }
    if (actual.empty()) return false;

    bool first = true;
    CsvReader csv([&](Row&& r) {
        // The first CSV row holds the column names and goes to header; the rest go to row.
        if (first) {
            first = false;
            std::vector<std::string> columns;
            for (auto& f : r) columns.push_back(f.value_or(""));
            header(columns);
            return;
        }
        row(r);
    });
    std::string err;
    // Dates as the new database's text form, binary columns left out (no column of the new
    // schema holds bytes), booleans as 0/1.
    int status = runner_(
        {"mdb-export", "-D", "%Y-%m-%d %H:%M:%S", "-T", "%Y-%m-%d %H:%M:%S", "-b", "strip", path_,
         actual},
        [&](std::string_view s) { csv.Feed(s); }, err);
    if (status != 0) {
        throw MdbError("mdb-export " + actual + " failed (" + std::to_string(status) +
                       "): " + err.substr(0, err.find('\n')));
    }
    // Runs only after a good exit status, so an unfinished last row of a failed export is not
    // delivered.
    csv.Finish();
    // An export without any output still calls header, with no columns, so a true result means
    // header was called once.
    if (first) header({});
    return true;
}

}  // namespace velmora::mdb
