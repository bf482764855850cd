// Error chains and their two printed forms (one line, and the command-line report).
#include "core/result.h"

namespace zerel {

// Grows error chains and prints them. Adding context makes the new text the message and pushes the
// old message in front of the earlier causes, so both printed forms run from the outermost step to
// the root. The const form copies the error and hands the copy to the moving form, which empties
// its source.
Error Error::context(std::string context) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(context));
}

Error Error::context(std::string context) && {
    Error outer(std::move(context));
    outer.causes_.reserve(causes_.size() + 1);
    outer.causes_.push_back(std::move(message_));
    for (auto& cause : causes_) outer.causes_.push_back(std::move(cause));
    return outer;
}

std::string Error::one_line() const {
    std::string text = message_;
    for (const auto& cause : causes_) {
        text += ": ";
        text += cause;
    }
    return text;
}

namespace {

// Appends `text`, indenting every line after the first by `indent` spaces.
void append_indented(std::string& out, const std::string& text, size_t indent) {
    for (char c : text) {
        out += c;
        if (c == '\n') out.append(indent, ' ');
    }
}

}  // namespace

std::string Error::report() const {
    std::string out = "Error: ";
    append_indented(out, message_, 0);
    out += '\n';
    if (causes_.empty()) return out;
    out += "\nCaused by:\n";
    // A lone cause is printed without a number, and its further lines keep the same 4-space
    // indent.
    if (causes_.size() == 1) {
        out += "    ";
        append_indented(out, causes_[0], 4);
        out += '\n';
        return out;
    }
    for (size_t i = 0; i < causes_.size(); ++i) {
        // Five columns for the index plus ": " make 7 characters, the indent given to the cause's
        // further lines so that they align under its text.
        out += fmt::format("{:>5}: ", i);
        append_indented(out, causes_[i], 7);
        out += '\n';
    }
    return out;
}

}  // namespace zerel
