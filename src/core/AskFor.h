#pragma once

// The ask-for-value dialog: one text, or one whole number within bounds.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "library/R58_Classes.h"
#include "platform/ui/form.h"

namespace velmora::core {

class TUniFormAskFor : public ui::Form {
  public:
    enum class Mode { Text, Integer };

    explicit TUniFormAskFor(bool rightToLeft);

    ui::Label& Prompt_1;
    // Its text is the answer.
    ui::Edit& F1;
    Mode AskMode = Mode::Text;
    // Bounds of an integer answer, both included.
    double Min = 0;
    double Max = 0;
    library::Tr58MsgHolder Fx;

    // The answer's trimmed text as a whole number; none when it is not one.
    std::optional<std::int64_t> AnswerNumber() const;

  private:
    void okClicked();
};

// Receives the modal result (1 OK, 2 Cancel) and the closed dialog, to read F1.
using AskForDone = std::function<void(int modalResult, TUniFormAskFor& dialog)>;

// Both open the session's ask-for-value dialog and return at once. Without a logged-in
// user the dialog does not open and done receives Cancel.
void AskForString(AskForDone done, const std::string& caption, const std::string& prompt,
                  const std::string& initialText);
void AskForInteger(AskForDone done, const std::string& caption, const std::string& prompt,
                   std::int64_t initialValue, double min, double max);

}  // namespace velmora::core
