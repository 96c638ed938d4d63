/*
 * Runs command-line tools as child processes and parses what they print. Every PDF helper goes
 * through RunCommand, which collects the child's standard output through a pipe and by default
 * turns a non-zero exit into an exception, so the parsers see output only from runs that
 * succeeded. Reading QR codes is the exception: it takes the exit code itself and goes by the
 * output alone.
 */
#include "support/pdf_tools.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/scratch.h"

namespace velmora::test {

std::string RunCommand(const std::vector<std::string>& argv, int* status, bool quiet) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(fds[1], 1);
        if (quiet) {
            int null = open("/dev/null", O_WRONLY);
            if (null >= 0) dup2(null, 2);
        }
        // Descriptor 1 now refers to the pipe, so both original ends can go; a read end left open
        // here would be passed on to the command.
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        // execvp needs a null pointer to mark the end of the argument list.
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only if the command could not be started. _exit skips the exit handlers and the
        // buffered output copied from the parent, and the parent sees status 127.
        _exit(127);
    }
    // While the parent holds a write end, read would never report the end of the output.
    close(fds[1]);
    std::string out;
    char buf[4096];
    // Read to the end before waiting: a child that fills the pipe blocks until someone reads, so
    // waiting first could hang.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int ws = 0;
    waitpid(pid, &ws, 0);
    // A child ended by a signal has no exit code and is reported as -1.
    int code = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    if (status) {
        *status = code;
    } else if (code != 0) {
        throw std::runtime_error(argv[0] + " failed with status " + std::to_string(code));
    }
    return out;
}

std::string PdfText(const std::filesystem::path& pdf, bool keepLayout) {
    std::vector<std::string> args{"pdftotext", "-enc", "UTF-8"};
    if (keepLayout) args.push_back("-layout");
    args.push_back(pdf.string());
    // A dash as the output name sends the text to standard output instead of a file.
    args.push_back("-");
    return RunCommand(args);
}

std::string PdfPageText(const std::filesystem::path& pdf, int page) {
    auto p = std::to_string(page);
    return RunCommand({"pdftotext", "-enc", "UTF-8", "-f", p, "-l", p, pdf.string(), "-"});
}

int PdfPageCount(const std::filesystem::path& pdf) {
    std::istringstream in(RunCommand({"pdfinfo", pdf.string()}));
    for (std::string line; std::getline(in, line);) {
        // In "Pages:   3" the text after the six characters of the label is "   3"; stoi skips the
        // blanks and gives 3. Without such a line the result is -1.
        if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
    }
    return -1;
}

std::vector<std::string> PdfFonts(const std::filesystem::path& pdf) {
    std::istringstream in(RunCommand({"pdffonts", pdf.string()}));
    std::vector<std::string> fonts;
    std::string line;
    // Two lines are dropped: the column titles and the dashes under them.
    std::getline(in, line);
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        // Counted from the end because a font type may be several words. In "ABCDEF+Sans CID
        // TrueType Identity-H yes yes yes 8 0" there are 9 words, and word 9 - 5 = 4, counting
        // from 0, is the embedded column.
        if (w.size() >= 6) fonts.push_back(w[0] + ":" + w[w.size() - 5]);
    }
    return fonts;
}

GreyImage RasterPage(const std::filesystem::path& pdf, int page, int dpi) {
    auto p = std::to_string(page);
    std::string pgm = RunCommand(
        {"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", p, "-l", p, pdf.string()});
    // Binary PGM: "P5\n<w> <h>\n255\n" then the pixels.
    std::istringstream in(pgm);
    std::string magic;
    GreyImage img;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    // Takes exactly the one whitespace byte after the maximum value. Skipping all whitespace could
    // swallow pixels whose values happen to be blanks or line ends.
    in.get();
    if (magic != "P5" || maxval != 255) throw std::runtime_error("unexpected pdftoppm output");
    img.pixels.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
    in.read(reinterpret_cast<char*>(img.pixels.data()),
            static_cast<std::streamsize>(img.pixels.size()));
    return img;
}

std::vector<std::string> DecodeQrCodes(const std::filesystem::path& pdf, int page, int dpi) {
    // Must live until zbarimg has read the image, as the page is rendered into this folder.
    TempDir dir;
    auto p = std::to_string(page);
    auto prefix = (dir.path() / "page").string();
    // With -singlefile the image is named just prefix.png, without a page number, which is the
    // name the next command opens.
    RunCommand({"pdftoppm", "-png", "-r", std::to_string(dpi), "-f", p, "-l", p, "-singlefile",
                pdf.string(), prefix});
    int status = 0;
    // Passing a status keeps a non-zero exit from throwing; zbarimg exits that way when it finds
    // no code, and the result is then an empty list.
    std::string out = RunCommand(
        {"zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", prefix + ".png"}, &status, true);
    std::vector<std::string> codes;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) codes.push_back(line);
    return codes;
}

std::string WithoutDirectionMarks(std::string text) {
    // Each of these marks takes three bytes in UTF-8, hence the erase length; U+202A, for one, is
    // E2 80 AA.
    for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E"}) {
        for (auto pos = text.find(mark); pos != std::string::npos; pos = text.find(mark))
            text.erase(pos, 3);
    }
    return text;
}

}  // namespace velmora::test
