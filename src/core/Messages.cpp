/*
 * Puts error and information boxes before the session's user and appends lines to the application
 * log. Every box goes through one helper, which first releases transactions and then hands the
 * request to the session's current presenter without waiting for an answer. The Abort variants
 * post first and abort afterwards, so the message is already queued when the handler ends. With no
 * presenter nothing is shown, yet those variants still abort. The session's writing direction
 * chooses between Arabic and English texts.
 */
#include "core/Messages.h"

#include "library/R27_AdoDB.h"
#include "platform/ui/dialog.h"

namespace velmora::core {

namespace {

void post(ui::DialogIcon icon, const std::string& text) {
    // The message reaches the user only after the handler ends; the transaction it was
    // raised in is rolled back now all the same, so that its locks never outlast it.
    library::ReleaseTransactionsBeforeDialog(false);
    auto* p = ui::currentPresenter();
    if (!p) return;
    ui::DialogRequest r;
    r.icon = icon;
    r.text = text;
    r.rightToLeft = p->rightToLeft();
    r.caption = r.rightToLeft ? (icon == ui::DialogIcon::Error ? "خطأ" : "معلومات")
                              : (icon == ui::DialogIcon::Error ? "Error" : "Information");
    r.buttons = {ui::DialogButton::Ok};
    r.buttonCaptions = {r.rightToLeft ? "موافق" : "OK"};
    try {
        p->post(r);
    } catch (...) {
        // showing a message never fails the caller
    }
}

struct BiPair {
    const char* english;
    const char* arabic;
};
constexpr BiPair kBiMessages[] = {
    {"Port already used by another program", "رقم البورت مشغول بواسطة برنامج اخر"},
    {"You have no premission to do this task", "ليس لديك الصلاحية لتنفيذ هذا الامر"},
    {"Select directory", "اختيار مجلد"},
    {"You do not have permission to do this task", "ليس لديك الصلاحية لعمل هذه الوظيفة"},
    {"Data Already used.It will not be deleted", "البيان مستخدم بالفعل . لن يتم حذف البيان"},
};

}  // namespace

bool SessionRtl() {
    auto* p = ui::currentPresenter();
    return p && p->rightToLeft();
}

std::string BiText(const std::string& arabicText, const std::string& englishText) {
    return SessionRtl() ? arabicText : englishText;
}

void ShowMessageBox(const std::string& text) { post(ui::DialogIcon::Error, text); }

void ShowMessageAbort(const std::string& text) {
    ShowMessageBox(text);
    Abort();
}

void ShowInfoBox(const std::string& text) {
    post(ui::DialogIcon::Information, text);
}

void ShowInfoAbort(const std::string& text) {
    ShowInfoBox(text);
    Abort();
}

void ShowMessageAbortBi(const std::string& text) {
    if (SessionRtl()) {
        // ShowMessageAbort does not return, so the first match ends the loop. The call below gets
        // the text unchanged when no entry equals it exactly, letter case included.
        for (const auto& m : kBiMessages) {
            if (text == m.english) ShowMessageAbort(m.arabic);
        }
    }
    ShowMessageAbort(text);
}

}  // namespace velmora::core

#include <fstream>
#include <mutex>

#include "platform/log.h"

namespace velmora::core {

namespace {
std::mutex appLogMutex;
}

void WriteAppLog(const std::filesystem::path& storageRoot, const std::string& line) {
    try {
        // Held for the whole open, write and close: out is destroyed before lock, so the line is
        // flushed and the file closed before another thread can append.
        std::lock_guard lock(appLogMutex);
        std::ofstream out(storageRoot / kAppLogFileName, std::ios::app | std::ios::binary);
        if (out) out << EscapeLogText(line) << "\r\n";
    } catch (...) {
    }
}

std::string EscapeForLog(const std::string& text) {
    return EscapeLogText(text);
}

}  // namespace velmora::core
