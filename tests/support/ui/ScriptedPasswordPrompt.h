#pragma once

#include "platform/ui/PasswordPrompt.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tt::test {

// Answers the password prompt without a human: the queued answers in turn (a string is
// typed and confirmed, nullopt is Cancel); Cancel when none is left. Remembers every
// request.
class ScriptedPasswordPrompt : public tt::platform::PasswordPrompt {
public:
    std::deque<std::optional<std::string>> answers;
    std::vector<Request> asked;

    std::optional<tt::platform::Password> ask(const Request &request) override {
        asked.push_back(request);
        if (answers.empty())
            return std::nullopt;
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        if (!answer)
            return std::nullopt;
        return tt::platform::Password(*answer);
    }
};

} // namespace tt::test
